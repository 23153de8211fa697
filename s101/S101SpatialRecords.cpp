/*
 * Sorts the fields of point, multipoint, curve, composite curve and surface records into typed
 * members by tag. Fields must arrive in file order for curves, because a curve passes coordinate
 * and parameter fields on to the segment opened by the latest SEGH. Multipoints and curve segments
 * share one template that relies on both having members of the same names. The factors reach only
 * C2IT, C3IT, C2IL and C3IL, and are fixed when the field object is created.
 */
#include "s101/S101SpatialRecords.h"

#include "s101/Iso8211Cursor.h"
#include "s101/S101FieldDispatch.h"

namespace
{
/**
 * The coordinate-list fields shared by multipoints and curve segments. Returns false when the
 * tag is none of them; \a use then stays untouched.
 */
template<class Owner>
bool addCoordinateList( Owner &owner, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag,
                        double cmfx, double cmfy, double cmfz, FieldUse &use )
{
  // The lists may repeat, COCC may not: a second one sets use to Repeated.
  if ( fieldTag == "C3IL" )
    use = appendField( owner.c3ilFields, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( fieldTag == "C2IL" )
    use = appendField( owner.c2ilFields, fieldBytes, fieldLength, fieldTag, cmfx, cmfy );
  else if ( fieldTag == "C2FL" )
    use = appendField( owner.c2flFields, fieldBytes, fieldLength, fieldTag );
  else if ( fieldTag == "C3FL" )
    use = appendField( owner.c3flFields, fieldBytes, fieldLength, fieldTag );
  else if ( fieldTag == "COCC" )
    use = setSingleField( owner.cocc, fieldBytes, fieldLength, fieldTag );
  else
    return false;
  // True means the tag was recognised, not that the field read well; a malformed C2IL also ends
  // here, with its verdict in use.
  return true;
}
} // namespace

PridRecord::PridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

FieldUse PridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  // Each coordinate tag has its own slot, so a record holding both C2IT and C3IT keeps both.
  if ( fieldTag == "C2IT" )
    return setSingleField( c2it, fieldBytes, fieldLength, fieldTag, cmfx, cmfy );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "C3IT" )
    return setSingleField( c3it, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  if ( fieldTag == "C2FT" )
    return setSingleField( c2ft, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "C3FT" )
    return setSingleField( c3ft, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}

MridRecord::MridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

FieldUse MridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  // This starting value is never returned, since use is handed back only after addCoordinateList()
  // has set it.
  FieldUse use = FieldUse::Read;
  if ( addCoordinateList( *this, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz, use ) )
    return use;
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}

CurveSegment::CurveSegment( const std::string &tag )
  : tag( tag )
{
}

bool CurveSegment::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // Leaves the closing byte to finishField(), so that it is not stored as an interpolation value.
  while ( cursor.beforeLastByte() )
  {
    const quint8 interpolation = cursor.readB11();
    // The value of a failed read is not stored, while those read before it stay in intp.
    if ( cursor.failed() )
      break;
    intp.append( interpolation );
  }
  return cursor.finishField();
}

FieldUse CurveSegment::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  FieldUse use = FieldUse::Read;
  if ( addCoordinateList( *this, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz, use ) )
    return use;
  // These slots belong to one segment: a second KNOT is Repeated here, but is taken again after
  // the next SEGH.
  if ( fieldTag == "CIPM" )
    return setSingleField( cipm, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "ARPM" )
    return setSingleField( arpm, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "SPLI" )
    return setSingleField( spli, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "KNOT" )
    return setSingleField( knot, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "PSPL" )
    return setSingleField( pspl, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "DRVF" )
    return setSingleField( drvf, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "DRVI" )
    return setSingleField( drvi, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}

CridRecord::CridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

FieldUse CridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  // The new segment is appended even when its SEGH is malformed, so the fields after it do not
  // land in the segment before.
  if ( fieldTag == "SEGH" )
    return appendField( segments, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  // PTAS, like INAS and SECC, belongs to the whole curve and must be tested before the hand-over
  // below, as a segment would skip it.
  if ( fieldTag == "PTAS" )
    return setSingleField( ptas, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "SECC" )
    return setSingleField( secc, fieldBytes, fieldLength, fieldTag );
  // Guards back(), which is undefined on an empty vector: a C2IL before the first SEGH is left
  // out.
  if ( segments.empty() )
    return FieldUse::Skipped;
  // The sequence SEGH, C2IL, SEGH, C2IL thus gives two segments with one list each.
  return segments.back()->addField( fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
}

CcidRecord::CcidRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

FieldUse CcidRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  // Each CUCO gets its own object, so reading all components means walking every entry of
  // cucoFields.
  if ( fieldTag == "CUCO" )
    return appendField( cucoFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "CCOC" )
    return setSingleField( ccoc, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}

SridRecord::SridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

FieldUse SridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  // Two RIAS fields of three rings each stay two entries, not one of six.
  if ( fieldTag == "RIAS" )
    return appendField( riasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}
