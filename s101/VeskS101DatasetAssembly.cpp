#include "s101/DatasetFileFormat.h"
#include "s101/DatasetIntegrity.h"
#include "s101/RepeatedReferences.h"
#include "s101/S101DatasetAssembler.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>

#include <limits>
#include <vector>

namespace
{
//! The dataset's general information: the DSID record of the first data record that has one.
const DsidRecord *firstDsidRecord( const std::vector<std::unique_ptr<S101DataRecord>> &records )
{
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( record && record->dsid )
      return record->dsid.get();
  }
  return nullptr;
}
} // namespace

bool VeskS101Dataset::parse( const QString &path, const FeatureCatalogue *catalogue, QString &errorText )
{
  // dsid points into the records that the reset destroys.
  dsid = nullptr;
  integrity = DatasetIntegrity();
  resetReader();
  identification = identifyDatasetFile( path );
  if ( !identification.isS101() )
  {
    errorText = identification.reason;
    return false;
  }
  if ( !readFile( path, &errorText ) )
    return false;
  return parseLoadedBytes( catalogue, errorText );
}

bool VeskS101Dataset::parseBytes( std::vector<quint8> bytes, const FeatureCatalogue *catalogue, QString &errorText )
{
  dsid = nullptr;
  integrity = DatasetIntegrity();
  resetReader();
  identification = identifyDatasetBytes( bytes.data(), bytes.size() );
  if ( !identification.isS101() )
  {
    errorText = identification.reason;
    return false;
  }
  if ( bytes.size() > static_cast<std::size_t>( std::numeric_limits<int>::max() ) )
  {
    errorText = QCoreApplication::translate( "VeskS101Dataset", "Error reading S-101 file: the file is larger than 2 GiB" );
    return false;
  }
  fileSize = static_cast<quint32>( bytes.size() );
  fileBytes = std::move( bytes );
  return parseLoadedBytes( catalogue, errorText );
}

bool VeskS101Dataset::parseLoadedBytes( const FeatureCatalogue *catalogue, QString &errorText )
{
  if ( !readRecords( errorText ) )
    return false;
  // An exchange catalogue, another product or an update holds no chart of its own.
  identification = identifyDatasetRecord( firstDsidRecord( records ) );
  if ( !identification.isS101() )
  {
    errorText = identification.reason;
    return false;
  }
  // A file cut exactly between two records reads as whole records; only the counts it declares show the loss.
  const QString missing = missingDeclaredRecords();
  if ( !missing.isEmpty() )
  {
    errorText = QCoreApplication::translate( "VeskS101Dataset", "Error: the file holds fewer records than it declares: %1" ).arg( missing );
    return false;
  }

  if ( isCancelled() )
  {
    errorText = QCoreApplication::translate( "VeskS101Dataset", "The load was cancelled" );
    return false;
  }
  // Before the model and the rules read them: each piece of geometry once.
  const int repeatedReferences = dropRepeatedReferences( records );
    S101DatasetAssembler assembler( *this, catalogue );
  assembler.run();
  integrity = checkDatasetIntegrity( *this );
  integrity.openRings = assembler.openRings();
  integrity.coordinatesOutOfRange = assembler.coordinates().outOfRange();
  integrity.positionsOutsideCoverage = assembler.coordinates().outsideCoverage();
  integrity.identificationOddities = identification.oddities;
  integrity.unbuiltCurves = assembler.unbuiltCurves();
  integrity.unbuiltSurfaces = assembler.unbuiltSurfaces();
  integrity.repeatedReferences = repeatedReferences;
  integrity.pointsWithoutCoordinates = assembler.pointsWithoutCoordinates();

  errorText.clear();
  fileBytes.clear();
  fileBytes.shrink_to_fit();
  releaseAssembledRecordParts();
  return true;
}

namespace
{
//! Empties a vector and gives its storage back.
template<typename T>
void release( std::vector<T> &items )
{
  std::vector<T>().swap( items );
}
} // namespace

void VeskS101Dataset::releaseAssembledRecordParts()
{
  // The reader's per-record leaders and directories served the decoding only.
  release( drLeaders );
  release( drDirectories );
  // What the model now holds a copy of: point and curve coordinates, the features' attributes,
  // identities and associations. The rest stays for what reads the records after the parse: the
  // dataset record, information records, multipoints, composite curves, surface rings, the
  // features' spatial references and every record's information associations.
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<PridRecord> &prid : record->prids )
    {
      if ( !prid )
        continue;
      prid->c2it.reset();
      prid->c3it.reset();
      prid->c2ft.reset();
      prid->c3ft.reset();
    }
    for ( const std::unique_ptr<CridRecord> &crid : record->crids )
    {
      if ( !crid )
        continue;
      crid->ptas.reset();
      crid->secc.reset();
      release( crid->segments );
    }
    for ( const std::unique_ptr<FridRecord> &frid : record->frids )
    {
      if ( !frid )
        continue;
      frid->foid.reset();
      release( frid->attrFields );
      release( frid->fascFields );
      release( frid->thasFields );
      release( frid->maskFields );
    }
  }
}
