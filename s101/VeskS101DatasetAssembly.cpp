#include "s101/S101DatasetAssembler.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>

#include <limits>

bool VeskS101Dataset::parse( const QString &path, QString &errorText )
{
  // dsid points into the records that the reset destroys.
  dsid = nullptr;
  resetReader();
  if ( !readFile( path ) )
  {
    errorText = QCoreApplication::translate( "VeskS101Dataset", "Error reading S-101 file" );
    return false;
  }
  return parseLoadedBytes( errorText );
}

bool VeskS101Dataset::parseBytes( std::vector<quint8> bytes, QString &errorText )
{
  dsid = nullptr;
  resetReader();
  if ( bytes.empty() || bytes.size() > std::numeric_limits<quint32>::max() )
  {
    errorText = QCoreApplication::translate( "VeskS101Dataset", "Error reading S-101 file" );
    return false;
  }
  fileSize = static_cast<quint32>( bytes.size() );
  fileBytes = std::move( bytes );
  return parseLoadedBytes( errorText );
}

bool VeskS101Dataset::parseLoadedBytes( QString &errorText )
{
  if ( !readRecords( errorText ) )
    return false;
  // A file cut exactly between two records reads as whole records; only the counts it declares show the loss.
  if ( !hasDeclaredRecords() )
  {
    errorText = QCoreApplication::translate( "VeskS101Dataset", "Error: could not read the entire S-101 file" );
    return false;
  }

  S101DatasetAssembler( *this ).run();

  errorText.clear();
  fileBytes.clear();
  fileBytes.shrink_to_fit();
  return true;
}
