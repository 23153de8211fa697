#include "diagnostics/CrashLogKeeper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
const QLatin1String keptSuffix( ".previous.log" );
const QByteArray sessionStartPrefix( "Session start: " );

//! The start the banner of the crash log at \a path gives; invalid without one.
QDateTime sessionStartOf( const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return QDateTime();
  // The banner heads the log: a few lines are enough.
  for ( int i = 0; i < 8 && !file.atEnd(); ++i )
  {
    const QByteArray line = file.readLine( 256 ).trimmed();
    if ( line.startsWith( sessionStartPrefix ) )
      return QDateTime::fromString( QString::fromLatin1( line.mid( sessionStartPrefix.size() ) ), QStringLiteral( "yyyy-MM-dd HH:mm:ss" ) );
  }
  return QDateTime();
}
} // namespace

namespace CrashLogKeeper
{
const char *const kCleanEndPrefix = "[shutdown] Session end: ";

Ending endingOf( const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return Ending::Clean;
  bool banner = false;
  bool cleanEnd = false;
  // Line by line: a long session's log of warnings is never read whole.
  while ( !file.atEnd() )
  {
    const QByteArray line = file.readLine( 64 * 1024 );
    if ( line.contains( "] [CRASH] " ) || line.contains( "] [FATAL] " ) )
      return Ending::Crashed;
    banner = banner || line.startsWith( sessionStartPrefix );
    cleanEnd = cleanEnd || line.startsWith( kCleanEndPrefix );
  }
  return banner && !cleanEnd ? Ending::Unclean : Ending::Clean;
}

QString keptPathFor( const QString &crashLogPath )
{
  return QFileInfo( crashLogPath ).absolutePath() + QStringLiteral( "/crash" ) + keptSuffix;
}

QString keepUncleanLog( const QString &crashLogPath, Ending &ending )
{
  ending = endingOf( crashLogPath );
  if ( ending == Ending::Clean )
    return QString();
  const QString kept = keptPathFor( crashLogPath );
  QFile::remove( kept );
  return QFile::rename( crashLogPath, kept ) ? kept : QString();
}

QStringList keepChannelLogs( const QString &keptCrashLog, const QString &startupLogPath )
{
  const QFileInfo crashLog( keptCrashLog );
  QDir folder = crashLog.absoluteDir();
  // Those of an older session would be taken for this one's.
  for ( const QString &name : folder.entryList( { QStringLiteral( "*" ) + keptSuffix }, QDir::Files ) )
  {
    if ( name != crashLog.fileName() )
      folder.remove( name );
  }
  // A session that died before it opened its channels left them as the session before wrote them.
  const QDateTime start = sessionStartOf( keptCrashLog );
  const QString startupLog = QFileInfo( startupLogPath ).absoluteFilePath();
  QStringList kept;
  for ( const QFileInfo &log : folder.entryInfoList( { QStringLiteral( "*.log" ) }, QDir::Files, QDir::Name ) )
  {
    if ( log.fileName().endsWith( keptSuffix ) || log.absoluteFilePath() == startupLog || ( start.isValid() && log.lastModified() < start ) )
      continue;
    const QString name = log.completeBaseName() + keptSuffix;
    if ( QFile::rename( log.absoluteFilePath(), folder.filePath( name ) ) )
      kept << name;
  }
  return kept;
}

void writeCleanEnd( const QString &crashLogPath, int exitCode )
{
  QFile file( crashLogPath );
  if ( crashLogPath.isEmpty() || !file.open( QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text ) )
    return;
  const QString line = QString::fromLatin1( kCleanEndPrefix ) + QDateTime::currentDateTime().toString( QStringLiteral( "yyyy-MM-dd HH:mm:ss" ) )
                       + QStringLiteral( " (exit code %1)\n" ).arg( exitCode );
  file.write( line.toUtf8() );
}
} // namespace CrashLogKeeper
