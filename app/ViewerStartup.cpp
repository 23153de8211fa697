#include "app/ViewerStartup.h"

#include "app/LogsFolderClaim.h"
#include "app/MemoryRelease.h"
#include "app/VeskS101MainWin.h"
#include "diagnostics/CrashHandlers.h"
#include "diagnostics/CrashLogKeeper.h"
#include "diagnostics/DebugLogger.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QSysInfo>

#include <qgsapplication.h>

#include <memory>

namespace
{
QString rule( int width )
{
  return QString( width, QLatin1Char( '=' ) );
}

QString timestamp()
{
  return QDateTime::currentDateTime().toString( QStringLiteral( "yyyy-MM-dd HH:mm:ss" ) );
}

//! Empties the file and writes \a text as UTF-8; nothing when the file does not open.
void writeFresh( const QString &path, const QString &text )
{
  QFile file( path );
  if ( file.open( QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text ) )
    file.write( text.toUtf8() );
}

QString identitySection()
{
  QString user = qEnvironmentVariable( "USERNAME" );
  if ( user.isEmpty() )
    user = qEnvironmentVariable( "USER" );
  return rule( 80 ) + QStringLiteral( "\nVesk S-101 ENC Viewer  \u2014  Startup Diagnostics\n" ) + rule( 80 ) + QStringLiteral( "\n" )
         + QStringLiteral( "\n[APPLICATION IDENTITY]\n" )
         + QStringLiteral( "  Timestamp      : %1\n" ).arg( timestamp() )
         + QStringLiteral( "  Application    : %1\n" ).arg( QCoreApplication::applicationFilePath() )
         + QStringLiteral( "  App directory  : %1\n" ).arg( QCoreApplication::applicationDirPath() )
         + QStringLiteral( "  OS             : %1\n" ).arg( QSysInfo::prettyProductName() )
         + QStringLiteral( "  Architecture   : %1\n" ).arg( QSysInfo::currentCpuArchitecture() )
         + QStringLiteral( "  User           : %1\n" ).arg( user );
}

//! The start-up log's lines on the previous session's crash log and channel logs, when they were kept; else empty.
QString previousLogLines( const QString &keptPath, CrashLogKeeper::Ending ending, const QStringList &keptChannelLogs )
{
  if ( keptPath.isEmpty() )
    return QString();
  const QString why = ending == CrashLogKeeper::Ending::Crashed ? QStringLiteral( "the previous session crashed" )
                                                               : QStringLiteral( "the previous session did not end cleanly" );
  QString lines = QStringLiteral( "  Previous log   : %1 (kept: %2)\n" ).arg( keptPath, why );
  if ( !keptChannelLogs.isEmpty() )
    lines += QStringLiteral( "  Channel logs   : kept as %1\n" ).arg( keptChannelLogs.join( QStringLiteral( ", " ) ) );
  return lines;
}

QString pathSection( const QString &projLib, const QFileInfo &projDb, const QString &prefix, const QString &logsLine, const QString &previousLine )
{
  const QString status = projDb.exists() ? QStringLiteral( "EXISTS  (%1 bytes)" ).arg( projDb.size() )
                                         : QStringLiteral( "MISSING \u2014 PROJ will fail to initialise" );
  return QStringLiteral( "\n[PATH CONFIGURATION]\n" )
         + QStringLiteral( "  Logs folder    : %1\n" ).arg( logsLine ) + previousLine
         + QStringLiteral( "  PROJ_LIB       : %1\n" ).arg( projLib )
         + QStringLiteral( "  proj.db path   : %1\n" ).arg( projDb.filePath() )
         + QStringLiteral( "  proj.db status : %1\n" ).arg( status )
         + QStringLiteral( "  QGIS prefix    : %1\n" ).arg( prefix );
}

/**
 * Points PROJ at the proj.db beside the executable. Without one there,
 * PROJ_LIB is left as it is, so that PROJ still finds its own database.
 * Returns the PROJ_LIB in effect afterwards.
 */
QString configureProj( const QString &appDir, const QFileInfo &projDb )
{
  if ( projDb.exists() )
  {
    qputenv( "PROJ_LIB", appDir.toUtf8() );
    startupTrace( "PROJ_LIB set to app directory" );
  }
  else
  {
    startupTrace( "PROJ_LIB left unset: no proj.db in app directory" );
  }
  return qEnvironmentVariable( "PROJ_LIB" );
}
} // namespace

QString qgisPrefixPath()
{
  const QString fromEnvironment = qEnvironmentVariable( "QGIS_PREFIX_PATH" );
  return fromEnvironment.isEmpty() ? QStringLiteral( VESK_QGIS_PREFIX ) : fromEnvironment;
}

int runViewer( int &argc, char **argv, const ViewerRunHooks &hooks )
{
  // Before QGIS and Qt start their threads, so that their heaps are among the shared ones.
  keepFreedMemoryForReuse();
  qputenv( "QT_LOGGING_RULES", "qt.qpa.fonts=false" );
  // Held until the application object is gone: what Qt reports on its way out still goes to this viewer's logs.
  std::unique_ptr<LogsFolderClaim> logsFolder;
  QgsApplication app( argc, argv, true, QString(), QStringLiteral( "external" ) );

  QElapsedTimer startup;
  startup.start();

  // Named before any folder of the program's own is asked for; QGIS names its own later.
  QCoreApplication::setApplicationName( QStringLiteral( "vesk-s101-viewer" ) );
  // "logs" beside the program, else (an installed copy, a read-only folder, or a viewer already
  // running from that folder) "logs" in the user's folder for the program's own data.
  logsFolder = std::make_unique<LogsFolderClaim>( QCoreApplication::applicationDirPath() + QStringLiteral( "/logs" ),
                                                  QStandardPaths::writableLocation( QStandardPaths::AppLocalDataLocation ) + QStringLiteral( "/logs" ) );
  const QString logsDir = logsFolder->folder();
  DebugLogger::instance()->setLogsFolder( logsDir.toStdString() );
  crashLogPath = logsDir + QStringLiteral( "/crash.log" );
  startupLogPath = logsDir + QStringLiteral( "/startup.log" );

  // The report of a crash (or a session that never reached its end) outlives the restart.
  CrashLogKeeper::Ending previousEnding = CrashLogKeeper::Ending::Clean;
  const QString keptCrashLog = CrashLogKeeper::keepUncleanLog( crashLogPath, previousEnding );
  // What that session was doing is in its channel logs, which the main window would empty.
  const QStringList keptChannelLogs = keptCrashLog.isEmpty() ? QStringList() : CrashLogKeeper::keepChannelLogs( keptCrashLog, startupLogPath );
  writeFresh( crashLogPath, QStringLiteral( "\n" ) + rule( 52 ) + QStringLiteral( "\nSession start: " ) + timestamp() + QStringLiteral( "\n" ) + rule( 52 ) + QStringLiteral( "\n" ) );
  writeFresh( startupLogPath, identitySection() );

  // From here on, Qt's warnings, fatal signals, uncaught exceptions and pure
  // virtual calls leave a report in the crash log.
  qInstallMessageHandler( messageHandler );
  installCrashHandlers();

  const QString appDir = QCoreApplication::applicationDirPath();
  const QFileInfo projDb( appDir + QStringLiteral( "/proj.db" ) );
  const QString projLib = configureProj( appDir, projDb );

  const QString prefix = qgisPrefixPath();
  appendStartupLog( pathSection( projLib, projDb, prefix, logsFolder->description(), previousLogLines( keptCrashLog, previousEnding, keptChannelLogs ) ) );

  QgsApplication::setPrefixPath( prefix, true );
  startupTrace( "QGIS prefix path set" );

  startupTrace( "QgsApplication::init() start" );
  QElapsedTimer initTimer;
  initTimer.start();
  QgsApplication::init( QString() );
  const qint64 initMs = initTimer.elapsed();

  startupTrace( "QgsApplication::initQgis() start" );
  QElapsedTimer initQgisTimer;
  initQgisTimer.start();
  QgsApplication::initQgis();
  const qint64 initQgisMs = initQgisTimer.elapsed();
  // QGIS runs a child process for the user name the first time a map is drawn: asked now, while
  // the process is small and nothing waits, the first frame of a chart does not wait for it.
  QgsApplication::userLoginName();
  startupTrace( "QGIS initialised" );

  appendStartupLog( QStringLiteral( "\n[QGIS INITIALISATION]\n" )
                    + QStringLiteral( "  init()         : %1 ms\n" ).arg( initMs )
                    + QStringLiteral( "  initQgis()     : %1 ms\n" ).arg( initQgisMs ) );

  if ( !QApplication::setStyle( QStringLiteral( "windows11" ) ) )
    QApplication::setStyle( QStringLiteral( "Fusion" ) );
  QGuiApplication::setWindowIcon( QIcon( QStringLiteral( ":/VeskS101ViewerLogo64x64.png" ) ) );

  int exitCode = 0;
  {
    startupTrace( "main window construction start" );
    VeskS101MainWin window( nullptr );
    startupTrace( "main window shown" );
    window.showMaximized();

    appendStartupLog( QStringLiteral( "\n[STARTUP COMPLETE]\n" )
                      + QStringLiteral( "  Total elapsed  : %1 ms\n" ).arg( startup.elapsed() )
                      + rule( 80 ) + QStringLiteral( "\n" ) );

    if ( hooks.windowShown )
      hooks.windowShown( window );

    exitCode = app.exec();

    // QGIS goes first, then the window, then the application object.
    QgsApplication::exitQgis();
  }
  CrashLogKeeper::writeCleanEnd( crashLogPath, exitCode );
  return exitCode;
}
