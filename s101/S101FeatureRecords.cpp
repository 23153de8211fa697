/*
 * Sorts the fields of information and feature records into typed members by comparing their
 * four-letter tags. parse() fills the record's identity from its own field, while addField() takes
 * one further field per call and returns what became of it. The fields are parsed as they are
 * added and owned by the record.
 */
#include "s101/S101FeatureRecords.h"

#include "s101/S101FieldDispatch.h"

IridRecord::IridRecord( const std::string &tag )
  : S101RecordIdentity( tag )
{
}

bool IridRecord::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  // The address of nitc makes parseIdentity() read two more bytes between rcid and rver; without
  // it rver and ruin would come from the wrong offsets.
  return parseIdentity( fieldBytes, fieldLength, &nitc );
}

FieldUse IridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "ATTR" )
    return appendField( attrFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}

FridRecord::FridRecord( const std::string &tag )
  : S101RecordIdentity( tag )
{
}

bool FridRecord::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  return parseIdentity( fieldBytes, fieldLength, &nftc );
}

FieldUse FridRecord::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "ATTR" )
    return appendField( attrFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "SPAS" )
    return appendField( spasFields, fieldBytes, fieldLength, fieldTag );
  // foid is the only single slot here: a second FOID gives Repeated, even when the first one was
  // malformed.
  if ( fieldTag == "FOID" )
    return setSingleField( foid, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "INAS" )
    return appendField( inasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "FASC" )
    return appendField( fascFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "THAS" )
    return appendField( thasFields, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "MASK" )
    return appendField( maskFields, fieldBytes, fieldLength, fieldTag );
  return FieldUse::Skipped;
}
