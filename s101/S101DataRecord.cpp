/*
 * Routes each field of one data record to the record object it belongs to and counts what became
 * of it. The record tag selects the member; the identifier field creates the object there and
 * later fields go to that object's addField. Identifier fields must therefore come first, or the
 * fields before them are skipped.
 */
#include "s101/S101DataRecord.h"

#include "s101/S101FieldDispatch.h"

namespace
{
//! The record object from the identifier field, or the field handed to it; one record object per data record.
template<class Record, class... Factors>
FieldUse addToList( std::vector<std::unique_ptr<Record>> &list, bool isIdentifier, const quint8 *fieldBytes,
                    quint32 fieldLength, const std::string &fieldTag, Factors... factors )
{
  // Appending only to an empty list keeps the first object when the identifier field is repeated.
  if ( isIdentifier )
    return list.empty() ? appendField( list, fieldBytes, fieldLength, fieldTag ) : FieldUse::Repeated;
  if ( list.empty() )
    return FieldUse::Skipped;
  // Factors are passed with each field, so coordinates get those in force when the field arrives.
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
  // Stays in place for an unknown record tag and for a DSID or CSID field without its parent.
  FieldUse use = FieldUse::Skipped;
  if ( recordTag == "FRID" )
    use = addToList( frids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "PRID" )
    use = addToList( prids, isIdentifier, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( recordTag == "CRID" )
    use = addToList( crids, isIdentifier, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( recordTag == "MRID" )
    use = addToList( mrids, isIdentifier, fieldBytes, fieldLength, fieldTag, cmfx, cmfy, cmfz );
  else if ( recordTag == "SRID" )
    use = addToList( srids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "CCID" )
    use = addToList( ccids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "IRID" )
    use = addToList( irids, isIdentifier, fieldBytes, fieldLength, fieldTag );
  else if ( recordTag == "DSID" )
  {
    if ( isIdentifier )
      use = setSingleField( dsid, fieldBytes, fieldLength, fieldTag );
    else if ( dsid )
    {
      use = dsid->addField( fieldBytes, fieldLength, fieldTag );
      // DSSI replaces the factors this record was constructed with, so the public members show the
      // dataset's own from here on.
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
      use = setSingleField( csid, fieldBytes, fieldLength, fieldTag );
    else if ( csid )
      use = csid->addField( fieldBytes, fieldLength, fieldTag );
  }
  countField( use );
}

void S101DataRecord::countField( FieldUse use )
{
  // Fields that were read are not counted; the other outcomes each have their own counter.
  switch ( use )
  {
    case FieldUse::Read:
      break;
    case FieldUse::Malformed:
      ++failedFields;
      break;
    case FieldUse::Repeated:
      ++repeatedFields;
      break;
    case FieldUse::Skipped:
      ++skippedFields;
      break;
  }
}
