/*
 * Writes the files that tests need into a temporary folder.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestFiles
{
QString writeFile( const QTemporaryDir &dir, const QString &name, const QByteArray &content )
{
  const QString path = dir.filePath( name );
  // QFile::open() creates no folders, so a name such as "a/b.txt" needs its parent made first.
  QDir().mkpath( QFileInfo( path ).absolutePath() );
  QFile file( path );
  if ( !file.open( QIODevice::WriteOnly ) || file.write( content ) != content.size() )
    qFatal( "cannot write fixture %s", qPrintable( path ) );
  return path;
}
}
