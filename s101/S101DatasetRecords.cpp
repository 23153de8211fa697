/*
 * Decodes the dataset's general-information and coordinate reference system records. In both
 * classes parse reads the record's own field, and addField then takes the fields that follow it,
 * reporting through FieldUse what became of each. The name lookups and multiplication factors are
 * worked out on request from the stored fields, with empty names or default factors where the file
 * gives nothing usable.
 */
#include "s101/S101DatasetRecords.h"

#include "s101/CoordinateScreen.h"
#include "s101/Iso8211Cursor.h"
#include "s101/S101FieldDispatch.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr double DefaultFactorXY = 10000000.0;
constexpr double DefaultFactorZ = 10.0;

bool isCodeList( const std::string &tag )
{
  return tag == "ATCS" || tag == "ITCS" || tag == "FTCS" || tag == "IACS" || tag == "FACS" || tag == "ARCS";
}
} // namespace

DsidRecord::DsidRecord( const std::string &tag )
  : tag( tag )
{
}

bool DsidRecord::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  const quint8 name = cursor.readB11();
  // When even the first byte can't be read, rcnm keeps its initial value of 10.
  if ( !cursor.failed() )
    rcnm = name;
  rcid = cursor.readB14();
  ensp = cursor.readUnitText();
  ened = cursor.readUnitText();
  prsp = cursor.readUnitText();
  pred = cursor.readUnitText();
  prof = cursor.readUnitText();
  dsnm = cursor.readUnitText();
  dstl = cursor.readUnitText();
  dsrd = cursor.readFixedText( 8 );
  dslg = cursor.readUnitText();
  dsab = cursor.readUnitText();
  dsed = cursor.readUnitText();
  // The list has no count of its own: single bytes are taken until the terminator, the end of the
  // data or a failed read.
  while ( !cursor.failed() && !cursor.atEnd() && !cursor.nextIs( Iso8211Cursor::FieldTerminator ) )
    dstc.append( cursor.readB11() );
  return cursor.finishField();
}

FieldUse DsidRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "DSSI" )
    return setSingleField( dssi, fieldBytes, fieldLength, fieldTag );
  if ( !isCodeList( fieldTag ) )
    return FieldUse::Skipped;
  // Each code list comes once; a second one of a tag would rename the codes the first named.
  if ( std::any_of( codeLists.cbegin(), codeLists.cend(), [&fieldTag]( const auto &list ) { return list->tag == fieldTag; } ) )
    return FieldUse::Repeated;

  const FieldUse use = appendField( codeLists, fieldBytes, fieldLength, fieldTag );
  // These pointers own nothing. They address objects held through unique_ptr, so they stay valid
  // when codeLists grows and moves its elements.
  if ( fieldTag == "ATCS" )
    attributeCodes = codeLists.back().get();
  else if ( fieldTag == "FTCS" )
    featureTypeCodes = codeLists.back().get();
  return use;
}

std::string DsidRecord::featureTypeName( quint16 code ) const
{
  return featureTypeCodes ? featureTypeCodes->nameOf( code ) : std::string();
}

std::string DsidRecord::attributeName( quint16 code ) const
{
  return attributeCodes ? attributeCodes->nameOf( code ) : std::string();
}

double DsidRecord::cmfx() const
{
  // The test of dssi comes first, so a record without that field gets the default and is never
  // dereferenced.
  return dssi && factorHoldsRange( dssi->cmfx, 180.0 ) ? static_cast<double>( dssi->cmfx ) : DefaultFactorXY;
}

double DsidRecord::cmfy() const
{
  return dssi && factorHoldsRange( dssi->cmfy, 90.0 ) ? static_cast<double>( dssi->cmfy ) : DefaultFactorXY;
}

bool DsidRecord::factorHoldsRange( quint32 factor, double range )
{
  // The product is formed in double because it can exceed 32 bits. The limit is 2147483647: a
  // factor of 10000000 over 180 degrees needs 1800000000 and passes, while 20000000 needs
  // 3600000000 and fails. Over 90 degrees 20000000 still passes, so the same factor can be kept
  // for Y and replaced for X.
  return factor != 0 && static_cast<double>( factor ) * range <= static_cast<double>( std::numeric_limits<qint32>::max() );
}

double DsidRecord::cmfz() const
{
  return dssi && factorHoldsRange( dssi->cmfz, CoordinateScreen::kDepthRange ) ? static_cast<double>( dssi->cmfz ) : DefaultFactorZ;
}

CsidRecord::CsidRecord( const std::string &tag )
  : tag( tag )
{
}

bool CsidRecord::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  rcnm = cursor.readB11();
  rcid = cursor.readB14();
  ncrc = cursor.readB11();
  return cursor.finishField();
}

FieldUse CsidRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "CRSH" )
    return appendField( crshFields, fieldBytes, fieldLength, fieldTag );
  // back() needs at least one header, so this test must stay ahead of the call below.
  if ( crshFields.empty() )
    return FieldUse::Skipped;
  return crshFields.back()->addField( fieldBytes, fieldLength, fieldTag );
}
