/*
 * Locates the real data folder for tests and prepares copies of its rule files that a test may
 * change. The folder is worked out afresh on each call of dataDir(), and the other lookups go
 * through it, so they follow the environment variable. For a changed rule, copyPortrayalRules()
 * has to fill the target folder before editRule() rewrites a file there; the source folder is only
 * read.
 */
#include "TestData.h"

#include <QFile>
#include <QFileInfo>

namespace TestData
{
QString dataDir()
{
  const QByteArray env = qgetenv( "S101_DATA_DIR" );
  return env.isEmpty() ? QStringLiteral( VESK_DEFAULT_DATA_DIR ) : QString::fromLocal8Bit( env );
}

bool available()
{
  const QDir dir( dataDir() );
  return dir.exists( QStringLiteral( "S-101FC" ) ) && dir.exists( QStringLiteral( "S-101PC" ) )
         && dir.exists( QStringLiteral( "datasets" ) );
}

bool required()
{
  const QByteArray env = qgetenv( "S101_DATA_REQUIRED" );
  // Only an empty value and "0" mean no; "false" counts as yes.
  return !env.isEmpty() && env != "0";
}

QStringList datasets( const QString &sub )
{
  QDir dir( dataDir() + QStringLiteral( "/datasets/" ) + sub );
  QStringList result;
  const QStringList names = dir.entryList( { QStringLiteral( "*.000" ) }, QDir::Files, QDir::Name );
  for ( const QString &name : names )
    result << dir.absoluteFilePath( name );
  return result;
}

QString path( const QString &relative )
{
  return dataDir() + QLatin1Char( '/' ) + relative;
}

QString copyPortrayalRules( const QString &folder )
{
  const QDir source( path( QStringLiteral( "S-101PC/PortrayalCatalog" ) ) );
  if ( !QDir().mkpath( folder + QStringLiteral( "/Rules" ) ) )
    return QString();
  // QFile::copy() does not overwrite, so an older copy has to go first. A repeated call thus also
  // undoes earlier edits to the copied rules.
  QFile::remove( folder + QStringLiteral( "/portrayal_catalogue.xml" ) );
  if ( !QFile::copy( source.filePath( QStringLiteral( "portrayal_catalogue.xml" ) ), folder + QStringLiteral( "/portrayal_catalogue.xml" ) ) )
    return QString();
  const QDir rules( source.filePath( QStringLiteral( "Rules" ) ) );
  const QStringList names = rules.entryList( { QStringLiteral( "*.lua" ) }, QDir::Files, QDir::Name );
  for ( const QString &name : names )
  {
    const QString target = folder + QStringLiteral( "/Rules/" ) + name;
    QFile::remove( target );
    if ( !QFile::copy( rules.filePath( name ), target ) )
      return QString();
  }
  // A source without any Lua file counts as a failed copy.
  return names.isEmpty() ? QString() : folder;
}

bool editRule( const QString &folder, const QByteArray &rule, const QByteArray &before, const QByteArray &body, const QByteArray &after )
{
  QFile file( folder + QStringLiteral( "/Rules/" ) + QString::fromLatin1( rule ) + QStringLiteral( ".lua" ) );
  if ( !file.open( QIODevice::ReadOnly ) )
    return false;
  QByteArray source = file.readAll();
  file.close();
  // The match is exact, line feed included: other parameter names, other spacing or a CRLF line
  // end make the edit fail with the file unchanged.
  const QByteArray head = "function " + rule + "(feature, featurePortrayal, contextParameters)\n";
  if ( !source.contains( head ) )
    return false;
  // Only body gets a line feed added; before and after must bring their own.
  source.replace( head, before + head + body + "\n" );
  source += after;
  return file.open( QIODevice::WriteOnly | QIODevice::Truncate ) && file.write( source ) == source.size();
}
}
