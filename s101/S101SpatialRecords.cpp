#include "s101/S101SpatialRecords.h"

#include "s101/Iso8211Cursor.h"
#include "s101/S101FieldDispatch.h"

namespace
{
/**
 * The coordinate-list fields shared by multipoints and curve segments. Returns false when the
 * tag is none of them; \a whole then stays untouched.
 */
template<class Owner>
bool addCoordinateList( Owner &owner, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag,
                        double cmfx, double cmfy, double cmfz, bool &whole )
{
  if ( fieldTag == "C3IL" )
    whole = appendField( owner.c3ilFields, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( fieldTag == "C2IL" )
    whole = appendField( owner.c2ilFields, fieldBytes, fieldLength, fieldTag, cmfx, cmfy );
  else if ( fieldTag == "C2FL" )
    whole = appendField( owner.c2flFields, fieldBytes, fieldLength, fieldTag );
  else if ( fieldTag == "C3FL" )
    whole = appendField( owner.c3flFields, fieldBytes, fieldLength, fieldTag );
  else if ( fieldTag == "COCC" )
    whole = replaceField( owner.cocc, fieldBytes, fieldLength, fieldTag );
  else
    return false;
  return true;
}
} // namespace

PridRecord::PridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

bool PridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  if ( fieldTag == "C2IT" )
    return replaceField( c2it, fieldBytes, fieldLength, fieldTag, cmfx, cmfy );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "C3IT" )
    return replaceField( c3it, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  if ( fieldTag == "C2FT" )
    return replaceField( c2ft, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "C3FT" )
    return replaceField( c3ft, fieldBytes, fieldLength, fieldTag );
  return true;
}

MridRecord::MridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

bool MridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  bool whole = true;
  if ( addCoordinateList( *this, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz, whole ) )
    return whole;
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  return true;
}

CurveSegment::CurveSegment( const std::string &tag )
  : tag( tag )
{
}

bool CurveSegment::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  while ( cursor.beforeLastByte() )
  {
    const quint8 interpolation = cursor.readB11();
    if ( cursor.failed() )
      break;
    intp.append( interpolation );
  }
  return cursor.finishField();
}

bool CurveSegment::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  bool whole = true;
  if ( addCoordinateList( *this, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz, whole ) )
    return whole;
  if ( fieldTag == "CIPM" )
    return replaceField( cipm, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "ARPM" )
    return replaceField( arpm, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "SPLI" )
    return replaceField( spli, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "KNOT" )
    return replaceField( knot, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "PSPL" )
    return replaceField( pspl, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "DRVF" )
    return replaceField( drvf, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "DRVI" )
    return replaceField( drvi, fieldBytes, fieldLength, fieldTag );
  return true;
}

CridRecord::CridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

bool CridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz )
{
  if ( fieldTag == "SEGH" )
    return appendField( segments, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "PTAS" )
    return replaceField( ptas, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "SECC" )
    return replaceField( secc, fieldBytes, fieldLength, fieldTag );
  if ( segments.empty() )
    return true;
  return segments.back()->addField( fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
}

CcidRecord::CcidRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

bool CcidRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "CUCO" )
    return appendField( cucoFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "CCOC" )
    return replaceField( ccoc, fieldBytes, fieldLength, fieldTag );
  return true;
}

SridRecord::SridRecord( const std::string &tag )
  : S101SpatialRecord( tag )
{
}

bool SridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "RIAS" )
    return appendField( riasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  return true;
}
