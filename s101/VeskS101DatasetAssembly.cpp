#include "s101/DatasetFileFormat.h"
#include "s101/DatasetIntegrity.h"
#include "s101/S101DatasetAssembler.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>

#include <limits>

bool VeskS101Dataset::parse( const QString &path, const FeatureCatalogue *catalogue, QString &errorText )
{
  // dsid points into the records that the reset destroys.
  dsid = nullptr;
  integrity = DatasetIntegrity();
  resetReader();
  const DatasetFileCheck check = identifyDatasetFile( path );
  if ( !check.isS101() )
  {
    errorText = check.reason;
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
  const DatasetFileCheck check = identifyDatasetBytes( bytes.data(), bytes.size() );
  if ( !check.isS101() )
  {
    errorText = check.reason;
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
    S101DatasetAssembler assembler( *this, catalogue );
  assembler.run();
  integrity = checkDatasetIntegrity( *this );
  integrity.openRings = assembler.openRings();

  errorText.clear();
  fileBytes.clear();
  fileBytes.shrink_to_fit();
  return true;
}
