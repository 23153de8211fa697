// Two starts of the real viewer (through viewer-demo, which shares its start-up)
// in a folder of their own: the first with the catalogues and proj.db beside it
// and a dataset loaded, the second with an empty folder. Checks the start-up
// log, the crash log and the catalogue log of each, and that every start and
// shut-down ends cleanly (also under the sanitizers, whose reports would show
// on the standard error stream).

#include "TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
QString readText( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? QString::fromUtf8( file.readAll() ) : QString();
}

QString escaped( const QString &text )
{
  return QRegularExpression::escape( text );
}

//! No report of the address, leak or undefined-behaviour sanitizers, and no complaint of PROJ.
bool cleanRun( const QString &errors )
{
  return !errors.contains( QLatin1String( "Sanitizer" ) ) && !errors.contains( QLatin1String( "runtime error" ) )
         && !errors.contains( QLatin1String( "proj_create" ) );
}

//! The lines of the crash log written by start-up and window construction, in order.
QStringList breadcrumbs( const QString &crashLog )
{
  QStringList lines;
  for ( const QString &line : crashLog.split( QLatin1Char( '\n' ) ) )
  {
    if ( line.startsWith( QLatin1String( "[startup] " ) ) || line.startsWith( QLatin1String( "[initMainWin] " ) ) )
      lines << line;
  }
  return lines;
}

QStringList expectedBreadcrumbs( bool withData )
{
  const QString ok = withData ? QStringLiteral( "OK" ) : QStringLiteral( "FAILED" );
  return {
    withData ? QStringLiteral( "[startup] PROJ_LIB set to app directory" ) : QStringLiteral( "[startup] PROJ_LIB left unset: no proj.db in app directory" ),
    QStringLiteral( "[startup] QGIS prefix path set" ),
    QStringLiteral( "[startup] QgsApplication::init() start" ),
    QStringLiteral( "[startup] QgsApplication::initQgis() start" ),
    QStringLiteral( "[startup] QGIS initialised" ),
    QStringLiteral( "[startup] main window construction start" ),
    QStringLiteral( "[initMainWin] start" ),
    QStringLiteral( "[initMainWin] QgsMapCanvas construction" ),
    QStringLiteral( "[initMainWin] QgsMapCanvas OK \u2014 building toolbar" ),
    QStringLiteral( "[initMainWin] toolbar OK \u2014 creating map tools" ),
    QStringLiteral( "[initMainWin] map tools OK \u2014 initialising debug logger" ),
    QStringLiteral( "[initMainWin] debug logger OK \u2014 loading Feature Catalogue" ),
    QStringLiteral( "[initMainWin] Feature Catalogue %1 \u2014 loading Portrayal Catalogue" ).arg( ok ),
    QStringLiteral( "[initMainWin] Portrayal Catalogue %1 \u2014 connecting signals" ).arg( ok ),
    QStringLiteral( "[initMainWin] initMainWin complete" ),
    QStringLiteral( "[startup] main window shown" ),
  };
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void twoStarts();
    void shotOfARefusedFile();
    void logsOfARunningViewer();

  private:
    //! A folder of the work folder for the copy of the viewer that the next runs start.
    void useAppFolder( const QString &name );
    //! Runs the viewer copy in the folder; returns its exit code, -1 when it did not end.
    int runViewer( const QStringList &arguments, QString *errors, QString *output = nullptr );
    /**
     * \a previousLog: the start-up log's line on a kept crash log, a pattern; empty for none.
     * \a passedOver: why the logs are in \a logsFolder, a pattern; empty: the folder beside the
     * program cannot be written.
     */
    void checkStartupLog( const QString &projDbStatus, const QString &projLib, const QString &logsFolder = QString(),
                          const QString &previousLog = QString(), const QString &passedOver = QString() );

    QTemporaryDir work;
    QString appDir;
    QString viewer;
};

void TestStartup::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( work.isValid() );
  QVERIFY( QDir().mkpath( work.path() + QStringLiteral( "/runtime" ) ) );
  QFile::setPermissions( work.path() + QStringLiteral( "/runtime" ), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner );
  useAppFolder( QStringLiteral( "app" ) );
}

void TestStartup::useAppFolder( const QString &name )
{
  appDir = QDir( work.path() ).canonicalPath() + QLatin1Char( '/' ) + name;
  QVERIFY( QDir().mkpath( appDir ) );
  viewer = appDir + QStringLiteral( "/viewer-demo" );
  QVERIFY( QFile::copy( QStringLiteral( VESK_VIEWER_DEMO ), viewer ) );
}

int TestStartup::runViewer( const QStringList &arguments, QString *errors, QString *output )
{
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( QStringLiteral( "QT_QPA_PLATFORM" ), QStringLiteral( "offscreen" ) );
  environment.insert( QStringLiteral( "XDG_RUNTIME_DIR" ), work.path() + QStringLiteral( "/runtime" ) );
  environment.insert( QStringLiteral( "XDG_CACHE_HOME" ), work.path() + QStringLiteral( "/cache" ) );
  environment.insert( QStringLiteral( "XDG_DATA_HOME" ), work.path() + QStringLiteral( "/data" ) );
  environment.remove( QStringLiteral( "PROJ_LIB" ) );
  // A locale that is not UTF-8: the logs must stay UTF-8 all the same.
  environment.insert( QStringLiteral( "LC_ALL" ), QStringLiteral( "C" ) );
  process.setProcessEnvironment( environment );
  process.setWorkingDirectory( work.path() );
  process.start( viewer, arguments );
  const bool finished = process.waitForFinished( 120000 );
  if ( !finished )
  {
    process.kill();
    process.waitForFinished();
  }
  *errors = QString::fromLocal8Bit( process.readAllStandardError() );
  if ( output )
    *output = QString::fromLocal8Bit( process.readAllStandardOutput() );
  if ( !finished )
    return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestStartup::checkStartupLog( const QString &projDbStatus, const QString &projLib, const QString &logsFolder, const QString &previousLog,
                                   const QString &passedOver )
{
  const QString logs = logsFolder.isEmpty() ? appDir + QStringLiteral( "/logs" ) : logsFolder;
  const QString why = passedOver.isEmpty() ? escaped( appDir + QStringLiteral( "/logs cannot be written" ) ) : passedOver;
  const QString logsLine = logsFolder.isEmpty() ? escaped( logs ) : QStringLiteral( "%1 \\(%2\\)" ).arg( escaped( logs ), why );
  const QString rule( 80, QLatin1Char( '=' ) );
  const QString pattern = QStringLiteral( "^%1\nVesk S-101 ENC Viewer  \u2014  Startup Diagnostics\n%1\n"
                                          "\n\\[APPLICATION IDENTITY\\]\n"
                                          "  Timestamp      : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
                                          "  Application    : %2\n"
                                          "  App directory  : %3\n"
                                          "  OS             : .+\n"
                                          "  Architecture   : .+\n"
                                          "  User           : .*\n"
                                          "\n\\[PATH CONFIGURATION\\]\n"
                                          "  Logs folder    : %6\n"
                                          "%7"
                                          "  PROJ_LIB       : %4\n"
                                          "  proj.db path   : %3/proj\\.db\n"
                                          "  proj.db status : %5\n"
                                          "  QGIS prefix    : /.*\n"
                                          "\n\\[QGIS INITIALISATION\\]\n"
                                          "  init\\(\\)         : \\d+ ms\n"
                                          "  initQgis\\(\\)     : \\d+ ms\n"
                                          "\n\\[STARTUP COMPLETE\\]\n"
                                          "  Total elapsed  : \\d+ ms\n"
                                          "%1\n$" )
                            .arg( rule, escaped( viewer ), escaped( appDir ), escaped( projLib ), escaped( projDbStatus ), logsLine,
                                  previousLog.isEmpty() ? QString() : QStringLiteral( "  Previous log   : %1\n" ).arg( previousLog ) );
  const QString log = readText( logs + QStringLiteral( "/startup.log" ) );
  QVERIFY2( QRegularExpression( pattern ).match( log ).hasMatch(), qPrintable( log ) );
}

void TestStartup::shotOfARefusedFile()
{
  // Nobody answers a message in a run that only takes a shot: it used to wait for its OK for ever.
  QString errors;
  QString output;
  const QString shot = work.path() + QStringLiteral( "/refused.png" );
  const int exitCode = runViewer( { QStringLiteral( "--shot" ), shot, QStringLiteral( "no-such-cell.000" ) }, &errors, &output );
  QVERIFY2( exitCode == 0, qPrintable( output + errors ) );
  QVERIFY2( output.contains( QLatin1String( "dialog: Unsupported ENC Format: " ) ), qPrintable( output ) );
  QVERIFY2( output.contains( QLatin1String( "not_loaded: no-such-cell.000\n" ) ), qPrintable( output ) );
  QVERIFY( QFileInfo( shot ).size() > 0 );
}

void TestStartup::twoStarts()
{
  const QString binDir = QFileInfo( QStringLiteral( VESK_VIEWER_DEMO ) ).absolutePath();
  const QString projDb = appDir + QStringLiteral( "/proj.db" );
  QVERIFY( QFile::copy( binDir + QStringLiteral( "/proj.db" ), projDb ) );
  for ( const QString &catalogue : { QStringLiteral( "S-101FC" ), QStringLiteral( "S-101PC" ) } )
    QVERIFY( QFile::link( TestData::path( catalogue ), appDir + QLatin1Char( '/' ) + catalogue ) );

  // First start: catalogues, proj.db and a dataset.
  QString errors;
  const QString dataset = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  int exitCode = runViewer( { QStringLiteral( "--quit-after-ms" ), QStringLiteral( "2500" ), dataset }, &errors );
  QVERIFY2( exitCode == 0 && cleanRun( errors ), qPrintable( errors ) );
  checkStartupLog( QStringLiteral( "EXISTS  (%1 bytes)" ).arg( QFileInfo( projDb ).size() ), appDir );

  const QString crashLog = readText( appDir + QStringLiteral( "/logs/crash.log" ) );
  const QString bannerRule( 52, QLatin1Char( '=' ) );
  QVERIFY( QRegularExpression( QStringLiteral( "^\n%1\nSession start: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n%1\n" ).arg( bannerRule ) ).match( crashLog ).hasMatch() );
  QCOMPARE( breadcrumbs( crashLog ), expectedBreadcrumbs( true ) );
  QVERIFY( !crashLog.contains( QStringLiteral( "\u00e2\u20ac" ) ) );
  for ( const char *report : { "Unhandled SEH exception", "std::terminate()", "Pure virtual function call", "CRT invalid parameter" } )
    QVERIFY2( !crashLog.contains( QLatin1String( report ) ), report );
  // The last line says that the session ended by its own exit.
  QVERIFY2( QRegularExpression( QStringLiteral( "\n\\[shutdown\\] Session end: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(exit code 0\\)\n$" ) ).match( crashLog ).hasMatch(),
            qPrintable( crashLog.right( 300 ) ) );
  QVERIFY( !QFileInfo::exists( appDir + QStringLiteral( "/logs/crash.previous.log" ) ) );

  const QString catalog = readText( appDir + QStringLiteral( "/logs/catalog.log" ) );
  QVERIFY( catalog.contains( QLatin1String( "  Status : OK\n" ) ) );
  QVERIFY( catalog.contains( QLatin1String( "  Status      : OK\n  Symbols     : 718\n  Line Styles : 59\n  Area Fills  : 25\n  Color Profile: Valid\n" ) ) );
  // The engines set up beside the main one do not log the same steps again.
  QCOMPARE( catalog.count( QLatin1String( "[Step 3] Symbols: 718 loaded\n" ) ), 1 );

  // As if that session had crashed instead of ending: its log is kept when the next one starts,
  // and so are its channel logs.
  const QString encParse = readText( appDir + QStringLiteral( "/logs/enc_parse.log" ) );
  QVERIFY( encParse.contains( QLatin1String( "101FR00471530.000" ) ) );
  const QString crashed = crashLog.left( crashLog.lastIndexOf( QLatin1String( "[shutdown] " ) ) )
                          + QStringLiteral( "[2026-01-01 00:00:00.000] [CRASH] Unhandled SEH exception\n" );
  {
    QFile file( appDir + QStringLiteral( "/logs/crash.log" ) );
    QVERIFY( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
    file.write( crashed.toUtf8() );
  }
  // A crashed viewer leaves its lock of the folder behind, naming a process that is gone.
  {
    QProcess gone;
    gone.start( QStringLiteral( "true" ), QStringList() );
    QVERIFY( gone.waitForStarted() );
    const qint64 pid = gone.processId();
    QVERIFY( gone.waitForFinished() );
    QFile lock( appDir + QStringLiteral( "/logs/viewer.lock" ) );
    QVERIFY( lock.open( QIODevice::WriteOnly ) );
    lock.write( QByteArray::number( pid ) + "\nviewer-demo\n" + QSysInfo::machineHostName().toUtf8() + '\n' );
  }

  // Second start: nothing beside the executable, a dataset all the same (drawn without portrayal).
  // Only this start's logs remain.
  QVERIFY( QFile::remove( projDb ) );
  QVERIFY( QFile::remove( appDir + QStringLiteral( "/S-101FC" ) ) );
  QVERIFY( QFile::remove( appDir + QStringLiteral( "/S-101PC" ) ) );
  QString output;
  exitCode = runViewer( { QStringLiteral( "--quit-after-ms" ), QStringLiteral( "2500" ), dataset }, &errors, &output );
  QVERIFY2( exitCode == 0 && cleanRun( errors ), qPrintable( errors ) );
  QVERIFY2( output.contains( QStringLiteral( "loaded: " ) + dataset ), qPrintable( output ) );
  const QString kept = appDir + QStringLiteral( "/logs/crash.previous.log" );
  checkStartupLog( QStringLiteral( "MISSING \u2014 PROJ will fail to initialise" ), QString(), QString(),
                   escaped( kept ) + QStringLiteral( " \\(kept: the previous session crashed\\)\n"
                                                     "  Channel logs   : kept as catalog\\.previous\\.log, enc_parse\\.previous\\.log, "
                                                     "portrayal\\.previous\\.log, render\\.previous\\.log" ) );
  QCOMPARE( readText( kept ), crashed );
  QCOMPARE( readText( appDir + QStringLiteral( "/logs/enc_parse.previous.log" ) ), encParse );
  QVERIFY( readText( appDir + QStringLiteral( "/logs/catalog.previous.log" ) ).contains( QLatin1String( "  Status : OK\n" ) ) );

  const QString secondCrashLog = readText( appDir + QStringLiteral( "/logs/crash.log" ) );
  QCOMPARE( secondCrashLog.count( QLatin1String( "Session start: " ) ), 1 );
  QCOMPARE( breadcrumbs( secondCrashLog ), expectedBreadcrumbs( false ) );
  QVERIFY( secondCrashLog.contains( QLatin1String( "\n[shutdown] Session end: " ) ) );

  const QString secondCatalog = readText( appDir + QStringLiteral( "/logs/catalog.log" ) );
  QVERIFY( secondCatalog.contains( QLatin1String( "  Status : FAILED\n  Error  : Failed to open Feature Catalogue: " ) ) );
  QVERIFY( secondCatalog.contains( QLatin1String( "  Status      : FAILED\n" ) ) );
  QVERIFY( !secondCatalog.contains( QLatin1String( "Status : OK" ) ) );

  // Third start: the folder beside the program cannot take the logs (a file stands in its way):
  // they go to the user's data folder of the program, and the start-up log says so.
  QVERIFY( QDir( appDir + QStringLiteral( "/logs" ) ).removeRecursively() );
  QFile blocker( appDir + QStringLiteral( "/logs" ) );
  QVERIFY( blocker.open( QIODevice::WriteOnly ) );
  blocker.close();
  exitCode = runViewer( { QStringLiteral( "--quit-after-ms" ), QStringLiteral( "500" ) }, &errors );
  QVERIFY2( exitCode == 0 && cleanRun( errors ), qPrintable( errors ) );
  const QString ownLogs = work.path() + QStringLiteral( "/data/vesk-s101-viewer/logs" );
  checkStartupLog( QStringLiteral( "MISSING \u2014 PROJ will fail to initialise" ), QString(), ownLogs );
  QCOMPARE( breadcrumbs( readText( ownLogs + QStringLiteral( "/crash.log" ) ) ), expectedBreadcrumbs( false ) );
  QVERIFY( QFileInfo::exists( ownLogs + QStringLiteral( "/catalog.log" ) ) );
}

void TestStartup::logsOfARunningViewer()
{
  // Another viewer runs from the same folder (the test plays it, for an hour already): it holds
  // the logs beside the program, and a third one holds the user's folder of the program.
  useAppFolder( QStringLiteral( "shared" ) );
  const QString runningLogs = appDir + QStringLiteral( "/logs" );
  const QString ownLogs = work.path() + QStringLiteral( "/data/vesk-s101-viewer/logs" );
  QVERIFY( QDir().mkpath( runningLogs ) && QDir().mkpath( ownLogs ) );
  const QByteArray runningCrashLog = "\n====\nSession start: 2026-01-01 00:00:00\n====\n[startup] main window shown\n";
  const QByteArray runningRenderLog = "[PointLayer] FRID 7 (Light): PointInstruction failed\n";
  for ( const auto &file : { qMakePair( QStringLiteral( "crash.log" ), runningCrashLog ), qMakePair( QStringLiteral( "render.log" ), runningRenderLog ) } )
  {
    QFile log( runningLogs + QLatin1Char( '/' ) + file.first );
    QVERIFY( log.open( QIODevice::WriteOnly ) );
    log.write( file.second );
  }
  QLockFile running( runningLogs + QStringLiteral( "/viewer.lock" ) );
  QLockFile third( ownLogs + QStringLiteral( "/viewer.lock" ) );
  for ( QLockFile *lock : { &running, &third } )
  {
    lock->setStaleLockTime( 0 );
    QVERIFY( lock->tryLock( 0 ) );
  }
  {
    QFile lock( runningLogs + QStringLiteral( "/viewer.lock" ) );
    QVERIFY( lock.open( QIODevice::ReadOnly ) );
    QVERIFY( lock.setFileTime( QDateTime::currentDateTime().addSecs( -3600 ), QFileDevice::FileModificationTime ) );
  }

  // This viewer leaves both alone and writes every log of its own into the next folder.
  QString errors;
  const QString dataset = TestData::path( QStringLiteral( "datasets/s101/101FR00369300.000" ) );
  int exitCode = runViewer( { QStringLiteral( "--quit-after-ms" ), QStringLiteral( "500" ), dataset }, &errors );
  QVERIFY2( exitCode == 0 && cleanRun( errors ), qPrintable( errors ) );
  QCOMPARE( QDir( runningLogs ).entryList( QDir::Files ), QStringList( { "crash.log", "render.log", "viewer.lock" } ) );
  QCOMPARE( readText( runningLogs + QStringLiteral( "/crash.log" ) ).toUtf8(), runningCrashLog );
  QCOMPARE( readText( runningLogs + QStringLiteral( "/render.log" ) ).toUtf8(), runningRenderLog );

  const QString held = QStringLiteral( " is held by a running viewer, process %1" ).arg( QCoreApplication::applicationPid() );
  const QString ownLogs2 = ownLogs + QStringLiteral( "-2" );
  checkStartupLog( QStringLiteral( "MISSING \u2014 PROJ will fail to initialise" ), QString(), ownLogs2, QString(),
                   escaped( runningLogs + held + QStringLiteral( "; " ) + ownLogs + held ) );
  const QString crashLog = readText( ownLogs2 + QStringLiteral( "/crash.log" ) );
  QCOMPARE( breadcrumbs( crashLog ), expectedBreadcrumbs( false ) );
  QVERIFY( crashLog.contains( QLatin1String( "\n[shutdown] Session end: " ) ) );
  QVERIFY( readText( ownLogs2 + QStringLiteral( "/enc_parse.log" ) ).contains( QLatin1String( "101FR00369300.000" ) ) );

  // Once the other viewer has ended, the next start has the folder beside the program again, and
  // judges the log that viewer left there.
  running.unlock();
  exitCode = runViewer( { QStringLiteral( "--quit-after-ms" ), QStringLiteral( "500" ) }, &errors );
  QVERIFY2( exitCode == 0 && cleanRun( errors ), qPrintable( errors ) );
  checkStartupLog( QStringLiteral( "MISSING \u2014 PROJ will fail to initialise" ), QString(), QString(),
                   escaped( runningLogs + QStringLiteral( "/crash.previous.log" ) )
                     + QStringLiteral( " \\(kept: the previous session did not end cleanly\\)\n  Channel logs   : kept as render\\.previous\\.log" ) );
  QCOMPARE( readText( runningLogs + QStringLiteral( "/render.previous.log" ) ).toUtf8(), runningRenderLog );
}

QTEST_GUILESS_MAIN( TestStartup )
#include "tst_app_startup.moc"
