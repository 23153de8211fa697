#include "s101/S101DataRecord.h"

#include "s101/S101FieldDispatch.h"

namespace
{
//! A new record object from the identifier field, or the field handed to the newest one.
template<class Record, class... Factors>
bool addToList( std::vector<std::unique_ptr<Record>> &list, bool isIdentifier, const quint8 *fieldBytes,
                quint32 fieldLength, const std::string &fieldTag, Factors... factors )
{
  if ( isIdentifier )
    return appendField( list, fieldBytes, fieldLength, fieldTag );
  if ( list.empty() )
    return true;
  return list.back()->addField( fieldBytes, fieldLength, fieldTag, factors... );
}
} // namespace

S101DataRecord::S101DataRecord( double cmfx, double cmfy, double cmfz )
  : cmfx( cmfx )
  , cmfy( cmfy )
  , cmfz( cmfz )
{
}

void S101DataRecord::addField( const std::string &recordTag, const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  const bool isIdentifier = fieldTag == recordTag;
  bool whole = true;
  if ( recordTag == "FRID" )
    whole = addToList( frids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "PRID" )
    whole = addToList( prids, isIdentifier, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( recordTag == "CRID" )
    whole = addToList( crids, isIdentifier, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( recordTag == "MRID" )
    whole = addToList( mrids, isIdentifier, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( recordTag == "SRID" )
    whole = addToList( srids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "CCID" )
    whole = addToList( ccids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "IRID" )
    whole = addToList( irids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "DSID" )
  {
    if ( isIdentifier )
      whole = replaceField( dsid, fieldBytes, fieldLength, fieldTag );
    else if ( dsid )
    {
      whole = dsid->addField( fieldBytes, fieldLength, fieldTag );
      if ( fieldTag == "DSSI" )
      {
        cmfx = dsid->cmfx();
        cmfy = dsid->cmfy();
        cmfz = dsid->cmfz();
      }
    }
  }
  else if ( recordTag == "CSID" )
  {
    if ( isIdentifier )
      whole = replaceField( csid, fieldBytes, fieldLength, fieldTag );
    else if ( csid )
      whole = csid->addField( fieldBytes, fieldLength, fieldTag );
  }
  if ( !whole )
    ++failedFields;
}
