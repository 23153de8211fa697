/*
 * Looks up a feature by record id through featureIndex, and a multipoint record by scanning the
 * decoded records; both answer null for an id they do not hold.
 */
#include "s101/VeskS101Dataset.h"

S101Feature *VeskS101Dataset::findFeature( int recordId )
{
  const auto it = featureIndex.constFind( recordId );
  // An index that is negative or past the end of features counts as not found.
  if ( it == featureIndex.constEnd() || it.value() < 0 || static_cast<std::size_t>( it.value() ) >= features.size() )
    return nullptr;
  return &features[static_cast<std::size_t>( it.value() )];
}

const MridRecord *VeskS101Dataset::findMultiPointRecord( int recordId ) const
{
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<MridRecord> &mrid : record->mrids )
    {
      if ( mrid && static_cast<qint32>( mrid->rcid ) == recordId )
        return mrid.get();
    }
  }
  return nullptr;
}
