#include "s101/S101FeatureRecords.h"

#include "s101/Iso8211Cursor.h"
#include "s101/S101FieldDispatch.h"

namespace
{
//! The identifier layout shared by IRID and FRID: RCNM, RCID, type code, RVER, RUIN.
template<class Record>
bool parseTypedIdentifier( Record &record, quint16 &typeCode, const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  record.rcnm = cursor.readB11();
  record.rcid = cursor.readB14();
  typeCode = cursor.readB12();
  record.rver = cursor.readB12();
  record.ruin = cursor.readB11();
  return cursor.finishField();
}
} // namespace

IridRecord::IridRecord( const std::string &tag )
  : tag( tag )
{
}

bool IridRecord::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  return parseTypedIdentifier( *this, nitc, fieldBytes, fieldLength );
}

bool IridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "ATTR" )
    return appendField( attrFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  return true;
}

FridRecord::FridRecord( const std::string &tag )
  : tag( tag )
{
}

bool FridRecord::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  return parseTypedIdentifier( *this, nftc, fieldBytes, fieldLength );
}

bool FridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "ATTR" )
    return appendField( attrFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "SPAS" )
    return appendField( spasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "FOID" )
    return replaceField( foid, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "FASC" )
    return appendField( fascFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "THAS" )
    return appendField( thasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "MASK" )
    return appendField( maskFields, fieldBytes, fieldLength, fieldTag );
  return true;
}
