/*
 * Resolves symbol ids to files on disk. load() copies relative paths from the index, and
 * symbolFile() joins them to rootPath and checks the disk on first request, so load() has to come
 * first.
 */
#include "portrayal/catalogue/SymbolLibrary.h"

#include "portrayal/catalogue/PortrayalCatalogue.h"

#include <QDir>
#include <QFileInfo>

const QString SymbolLibrary::notFoundMarker = QStringLiteral( "__NOT_FOUND__" );

bool SymbolLibrary::load( const PortrayalCatalogue &catalogue, const QString &catalogueRoot )
{
  files.clear();
  // Cached paths were built from the old rootPath and must not survive a change of catalogue.
  cache.clear();
  rootPath = catalogueRoot;
  symbolsDir = catalogue.symbolsDir;

  if ( catalogue.symbols.isEmpty() )
    return false;

  for ( auto it = catalogue.symbols.constBegin(); it != catalogue.symbols.constEnd(); ++it )
    files.insert( it.key(), symbolsDir + it.value().fileName );
  return !files.isEmpty();
}

QString SymbolLibrary::symbolFile( const QString &id )
{
  const auto cached = cache.constFind( id );
  if ( cached != cache.constEnd() )
    return cached.value() == notFoundMarker ? QString() : cached.value();

  const auto listed = files.constFind( id );
  if ( listed != files.constEnd() )
  {
    const QString path = QDir( rootPath ).filePath( listed.value() );
    const QFileInfo info( path );
    if ( info.exists() && info.isFile() )
    {
      cache.insert( id, path );
      return path;
    }
  }
  // Unlisted ids and missing files are both remembered as misses, so repeated requests skip the
  // disk check.
  cache.insert( id, notFoundMarker );
  return QString();
}

QString SymbolLibrary::fallbackSymbolFile()
{
  // Goes through symbolFile(), so both names are cached like ordinary ids.
  QString path = symbolFile( QStringLiteral( "QUESMRK1" ) );
  if ( path.isEmpty() )
    path = symbolFile( QStringLiteral( "QUESMRK01" ) );
  return path;
}
