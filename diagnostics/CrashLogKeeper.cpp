#include "diagnostics/CrashLogKeeper.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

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
    banner = banner || line.startsWith( "Session start: " );
    cleanEnd = cleanEnd || line.startsWith( kCleanEndPrefix );
  }
  return banner && !cleanEnd ? Ending::Unclean : Ending::Clean;
}

QString keptPathFor( const QString &crashLogPath )
{
  return QFileInfo( crashLogPath ).absolutePath() + QStringLiteral( "/crash.previous.log" );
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
