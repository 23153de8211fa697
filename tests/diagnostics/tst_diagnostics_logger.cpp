/*
 * Checks the debug logger by what ends up on disk: a logger test opens a channel on a file, sends
 * messages, then reads the file back as lines, with bodyLines() skipping the banner. These tests
 * share one DebugLogger instance, so the enabled flag, the level and the open channels carry over
 * from one slot to the next. Qt Test runs the slots in the order they are declared, and
 * freshLoggerWritesNothing() has to stay first because it expects a logger that nobody has enabled
 * yet. The last slots cover the home folder expansion and the default log folder beside the
 * executable.
 */
#include "diagnostics/DebugLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace
{
// A regular expression, not literal text: it matches a stamp such as "[2000-01-01 00:00:00]"
// without the space that follows it, so patterns built on it add that space themselves.
const QString kStamp = QStringLiteral( "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\]" );

// Splitting at "\n" leaves an empty last element when the file ends with a line end: "a\nb\n"
// gives three elements, not two. The sizes expected in the tests count that element. A file that
// cannot be opened gives an empty list.
QStringList fileLines( const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return {};
  return QString::fromUtf8( file.readAll() ).split( QLatin1Char( '\n' ) );
}

// The lines after the six-line banner.
QStringList bodyLines( const QString &path )
{
  // A file shorter than the banner gives an empty list here, so the size checks in the tests fail
  // before an element is read.
  return fileLines( path ).mid( 6 );
}
} // namespace

class TestDiagnosticsLogger : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void freshLoggerWritesNothing();
    void bannerAndLineForms();
    void threshold_data();
    void threshold();
    void rawIgnoresThreshold();
    void channelsClosedAndReopened();
    void failedOpenLeavesChannelClosed();
    void messagesWithoutLineEndRunOn();
    void longMessagesAreCut();
    void linesOnDiskAsWritten();
    void expandHome_data();
    void expandHome();
    void expandHomeWithoutHome();
    void defaultChannelBesideExecutable();

  private:
    QString tempPath( const QString &name ) const { return mDir.filePath( name ); }
    std::string uniqueChannel( const char *prefix );

    QTemporaryDir mDir;
    int mChannelCounter = 0;
};

// Opening a known channel again returns its first file, so a test that runs once per data row
// needs a new name each time: "threshold_1", "threshold_2" and so on.
std::string TestDiagnosticsLogger::uniqueChannel( const char *prefix )
{
  return std::string( prefix ) + "_" + std::to_string( ++mChannelCounter );
}

void TestDiagnosticsLogger::initTestCase()
{
  QVERIFY( mDir.isValid() );
}

void TestDiagnosticsLogger::freshLoggerWritesNothing()
{
  DebugLogger *logger = DebugLogger::instance();
  QVERIFY( logger );
  // The other tests fetch the instance anew and rely on getting this same object.
  QCOMPARE( DebugLogger::instance(), logger );
  QVERIFY( !logger->isEnabled() );

  const QString path = tempPath( "fresh.log" );
  // A channel can be opened while logging is disabled, and its banner is written all the same.
  // Only the messages are dropped, the raw one and the one at level 0 included.
  QVERIFY( logger->openChannel( "fresh", path.toStdString() ) );
  logger->log( 0, "fresh", "dropped %d\n", 1 );
  logger->logRaw( "fresh", "dropped raw\n" );
  logger->flushAll();

  const QStringList lines = fileLines( path );
  QCOMPARE( lines.size(), 7 ); // banner, empty line, and the empty rest after the last "\n"
  QCOMPARE( lines.at( 1 ), QStringLiteral( "Vesk ENC Debug Log - Channel: fresh" ) );
  QVERIFY( bodyLines( path ).join( QString() ).isEmpty() );
}

void TestDiagnosticsLogger::bannerAndLineForms()
{
  DebugLogger *logger = DebugLogger::instance();
  // Both settings outlive the test, so they are set here rather than taken from whichever slot ran
  // before.
  logger->setEnabled( true );
  logger->setLevel( 3 );

  const QString path = tempPath( "forms.log" );
  QVERIFY( logger->openChannel( "forms", path.toStdString() ) );
  logger->log( 2, "forms", "levelled %d %s\n", 42, "text" );
  logger->log( LogLevel::Warning, "forms", "named level\n" );
  logger->logRaw( "forms", "raw %s\nsecond line\n", "text" );
  logger->flushAll();

  const QStringList lines = fileLines( path );
  // Guards the at() calls below, which must not go past the end, and prints the whole file if
  // lines are missing.
  QVERIFY2( lines.size() >= 11, qPrintable( lines.join( '\n' ) ) );
  const QString rule( 80, QLatin1Char( '=' ) );
  QCOMPARE( lines.at( 0 ), rule );
  QCOMPARE( lines.at( 1 ), QStringLiteral( "Vesk ENC Debug Log - Channel: forms" ) );
  QCOMPARE( lines.at( 2 ), QStringLiteral( "File: " ) + path );
  QVERIFY2( QRegularExpression( "^Created: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$" ).match( lines.at( 3 ) ).hasMatch(), qPrintable( lines.at( 3 ) ) );
  QCOMPARE( lines.at( 4 ), rule );
  QCOMPARE( lines.at( 5 ), QString() );

  QVERIFY2( QRegularExpression( "^" + kStamp + " \\[INFO\\] levelled 42 text$" ).match( lines.at( 6 ) ).hasMatch(), qPrintable( lines.at( 6 ) ) );
  QVERIFY2( QRegularExpression( "^" + kStamp + " \\[WARNING\\] named level$" ).match( lines.at( 7 ) ).hasMatch(), qPrintable( lines.at( 7 ) ) );
  // A raw message gets the stamp but no level tag.
  QVERIFY2( QRegularExpression( "^" + kStamp + " raw text$" ).match( lines.at( 8 ) ).hasMatch(), qPrintable( lines.at( 8 ) ) );
  // Only the first line of a message carries the stamp.
  QCOMPARE( lines.at( 9 ), QStringLiteral( "second line" ) );
  QCOMPARE( lines.at( 10 ), QString() );
  // Six banner lines, four message lines and the empty rest after the last "\n" make 11, so
  // nothing else was written.
  QCOMPARE( lines.size(), 11 );
}

// A message passes when its level is not above the threshold. The levels 0 to 3 have names; a
// level outside them is still written if it passes, as -1 does under 3 and 7 under 100, but is
// tagged [UNKNOWN].
void TestDiagnosticsLogger::threshold_data()
{
  QTest::addColumn<int>( "threshold" );
  QTest::addColumn<int>( "level" );
  QTest::addColumn<QString>( "tag" ); // empty: dropped

  QTest::newRow( "error" ) << 3 << 0 << "[ERROR]";
  QTest::newRow( "warning" ) << 3 << 1 << "[WARNING]";
  QTest::newRow( "info" ) << 3 << 2 << "[INFO]";
  QTest::newRow( "debug" ) << 3 << 3 << "[DEBUG]";
  QTest::newRow( "above threshold" ) << 3 << 4 << QString();
  QTest::newRow( "negative level" ) << 3 << -1 << "[UNKNOWN]";
  QTest::newRow( "info above 1" ) << 1 << 2 << QString();
  QTest::newRow( "warning at 1" ) << 1 << 1 << "[WARNING]";
  QTest::newRow( "unknown below threshold" ) << 100 << 7 << "[UNKNOWN]";
}

void TestDiagnosticsLogger::threshold()
{
  QFETCH( int, threshold );
  QFETCH( int, level );
  QFETCH( QString, tag );

  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( threshold );

  const std::string channel = uniqueChannel( "threshold" );
  const QString path = tempPath( QString::fromStdString( channel ) + ".log" );
  QVERIFY( logger->openChannel( channel, path.toStdString() ) );
  logger->log( level, channel, "message\n" );
  logger->flushAll();
  // Put back before the comparisons, since a failing one leaves the function at once and would
  // hand this row's threshold to the next test.
  logger->setLevel( 3 );

  const QString body = bodyLines( path ).join( '\n' );
  if ( tag.isEmpty() )
    QCOMPARE( body, QString() );
  else
    QVERIFY2( QRegularExpression( "^" + kStamp + " " + QRegularExpression::escape( tag ) + " message\n$" ).match( body ).hasMatch(), qPrintable( body ) );
}

void TestDiagnosticsLogger::rawIgnoresThreshold()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  // Below even the error level 0, so log() drops everything named while logRaw(), which has no
  // level, still writes.
  logger->setLevel( -5 );

  const QString path = tempPath( "raw.log" );
  QVERIFY( logger->openChannel( "raw", path.toStdString() ) );
  logger->log( 0, "raw", "levelled\n" );
  logger->logRaw( "raw", "raw\n" );
  logger->flushAll();
  logger->setLevel( 3 );

  const QStringList body = bodyLines( path );
  // One line and the empty rest: the levelled message is missing, and the check below shows that
  // the survivor is the raw one.
  QCOMPARE( body.size(), 2 );
  QVERIFY2( QRegularExpression( "^" + kStamp + " raw$" ).match( body.at( 0 ) ).hasMatch(), qPrintable( body.at( 0 ) ) );
}

void TestDiagnosticsLogger::channelsClosedAndReopened()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );

  // Never opened: returns normally, writes no file anywhere.
  const QStringList before = QDir( mDir.path() ).entryList( QDir::Files );
  logger->log( 0, "never_opened", "lost\n" );
  logger->logRaw( "never_opened", "lost\n" );
  logger->flushAll();
  QCOMPARE( QDir( mDir.path() ).entryList( QDir::Files ), before );

  // Opening again returns the same file, keeps what was written and writes no second banner.
  const QString path = tempPath( "twice.log" );
  LogFile *first = logger->openChannel( "twice", path.toStdString() );
  QVERIFY( first );
  logger->log( 2, "twice", "one\n" );
  // The second path is ignored while the channel is open: the same LogFile comes back and
  // other.log is never created.
  LogFile *second = logger->openChannel( "twice", tempPath( "other.log" ).toStdString() );
  QCOMPARE( second, first );
  logger->log( 2, "twice", "two\n" );
  logger->flushAll();

  QVERIFY( !QFile::exists( tempPath( "other.log" ) ) );
  const QStringList lines = fileLines( path );
  // Counts the lines containing the title, so a second banner further down the file would be found
  // too.
  QCOMPARE( lines.filter( QStringLiteral( "Vesk ENC Debug Log" ) ).size(), 1 );
  const QStringList body = bodyLines( path );
  QCOMPARE( body.size(), 3 );
  QVERIFY( body.at( 0 ).endsWith( QStringLiteral( "[INFO] one" ) ) );
  QVERIFY( body.at( 1 ).endsWith( QStringLiteral( "[INFO] two" ) ) );
}

void TestDiagnosticsLogger::failedOpenLeavesChannelClosed()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );

  // The parent folders do not exist and openChannel() is expected not to create them, which makes
  // this a dependable way to get a failed open.
  const QString badPath = tempPath( "missing/folder/late.log" );
  QVERIFY( !logger->openChannel( "late", badPath.toStdString() ) );
  logger->log( 0, "late", "dropped\n" );
  QVERIFY( !QFile::exists( badPath ) );

  // The failure left no entry: a later open tries again and succeeds.
  const QString goodPath = tempPath( "late.log" );
  QVERIFY( logger->openChannel( "late", goodPath.toStdString() ) );
  logger->log( 0, "late", "kept\n" );
  logger->flushAll();
  const QStringList body = bodyLines( goodPath );
  // Only "kept" and the empty rest: the message sent after the failed open was not held back for
  // the later file.
  QCOMPARE( body.size(), 2 );
  QVERIFY( body.at( 0 ).endsWith( QStringLiteral( "[ERROR] kept" ) ) );
}

// The logger adds no line end of its own and puts the stamp and tag before each message, not each
// line. Two calls without a "\n" between them therefore share one line, with the second stamp in
// its middle.
void TestDiagnosticsLogger::messagesWithoutLineEndRunOn()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );

  const QString path = tempPath( "runon.log" );
  QVERIFY( logger->openChannel( "runon", path.toStdString() ) );
  logger->log( 2, "runon", "first" );
  logger->log( 2, "runon", "second\n" );
  logger->flushAll();

  const QStringList body = bodyLines( path );
  QCOMPARE( body.size(), 2 );
  QVERIFY2( QRegularExpression( "^" + kStamp + " \\[INFO\\] first" + kStamp + " \\[INFO\\] second$" ).match( body.at( 0 ) ).hasMatch(), qPrintable( body.at( 0 ) ) );
}

void TestDiagnosticsLogger::longMessagesAreCut()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );

  const QString path = tempPath( "long.log" );
  QVERIFY( logger->openChannel( "long", path.toStdString() ) );
  // Longer than the 4095 characters that fit, so both calls below are cut.
  const std::string text( 5000, 'x' );
  logger->log( 2, "long", "%s", text.c_str() );
  logger->logRaw( "long", "\n" );
  logger->logRaw( "long", "%s", text.c_str() );
  logger->flushAll();

  const QStringList body = bodyLines( path );
  // Two and not three: the raw message lost nothing but has no line end either, so no empty rest
  // follows it.
  QCOMPARE( body.size(), 2 );
  // Levelled: the whole line is cut at 4095 characters and, without its line end,
  // runs on into the stamp of the "\n" message.
  const int stampSize = QStringLiteral( "[2000-01-01 00:00:00] " ).size();
  // The stamp with its space takes 22 characters and "[INFO] " another 7, so 4066 of the 5000
  // letters survive in the first 4095 characters. The stamp of the "\n" message brings the line to
  // 4117.
  QCOMPARE( body.at( 0 ).size(), 4095 + stampSize );
  QVERIFY( body.at( 0 ).at( 4094 ) == QLatin1Char( 'x' ) );
  QVERIFY( QRegularExpression( "^" + kStamp + " $" ).match( body.at( 0 ).mid( 4095 ) ).hasMatch() );
  // Raw: the message itself is cut at 4095 characters, behind its stamp.
  QCOMPARE( body.at( 1 ).size(), stampSize + 4095 );
}

void TestDiagnosticsLogger::linesOnDiskAsWritten()
{
  // Nothing flushes here: what a killed process leaves is what the file holds now.
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );
  const QString path = tempPath( "ondisk.log" );
  QVERIFY( logger->openChannel( "ondisk", path.toStdString() ) );
  // Read through a second handle, so text still held in the logger's own buffer would not show.
  // The banner has to be there before any message is sent.
  QCOMPARE( fileLines( path ).value( 1 ), QStringLiteral( "Vesk ENC Debug Log - Channel: ondisk" ) );
  logger->logRaw( "ondisk", "[ENC LOAD]\n" );
  logger->log( LogLevel::Error, "ondisk", "rule froze\n" );
  const QStringList lines = bodyLines( path );
  // The size is tested first, so the at() calls are not reached when lines are missing.
  QVERIFY2( lines.size() == 3 && lines.at( 0 ).endsWith( "[ENC LOAD]" ) && lines.at( 1 ).endsWith( "[ERROR] rule froze" ),
            qPrintable( lines.join( '\n' ) ) );
}

// The tilde is replaced only when it is the first character and stands alone or before a slash or
// backslash. The separator is kept as given, and "~user" is left alone rather than looked up as
// another user's home.
void TestDiagnosticsLogger::expandHome_data()
{
  QTest::addColumn<QString>( "path" );
  QTest::addColumn<QString>( "expected" );

  const QString home = QStringLiteral( "/home/tester" );
  QTest::newRow( "tilde alone" ) << "~" << home;
  QTest::newRow( "tilde slash" ) << "~/logs/a.log" << home + "/logs/a.log";
  QTest::newRow( "tilde backslash" ) << "~\\logs" << home + "\\logs";
  QTest::newRow( "tilde letter" ) << "~user/a.log" << "~user/a.log";
  QTest::newRow( "tilde inside" ) << "/tmp/~/a.log" << "/tmp/~/a.log";
  QTest::newRow( "empty" ) << "" << "";
}

void TestDiagnosticsLogger::expandHome()
{
  QFETCH( QString, path );
  QFETCH( QString, expected );

  const QByteArray saved = qgetenv( "HOME" );
  qputenv( "HOME", "/home/tester" );
  const std::string result = expandHomePath( path.toStdString() );
  // Restored before the comparison, because a failing QCOMPARE returns at once and would leave the
  // made-up home to the later tests.
  qputenv( "HOME", saved );
  QCOMPARE( QString::fromStdString( result ), expected );
}

void TestDiagnosticsLogger::expandHomeWithoutHome()
{
  const QByteArray saved = qgetenv( "HOME" );
  qunsetenv( "HOME" );
  const std::string alone = expandHomePath( "~" );
  const std::string slash = expandHomePath( "~/a.log" );
  // A HOME that is set but empty counts as no home. Otherwise "~/a.log" would turn into "/a.log",
  // at the root of the file system.
  qputenv( "HOME", "" );
  const std::string empty = expandHomePath( "~/a.log" );
  qputenv( "HOME", saved );

  QCOMPARE( alone, std::string( "~" ) );
  QCOMPARE( slash, std::string( "~/a.log" ) );
  QCOMPARE( empty, std::string( "~/a.log" ) );
}

void TestDiagnosticsLogger::defaultChannelBesideExecutable()
{
  const QString appDir = QCoreApplication::applicationDirPath();
  QCOMPARE( QString::fromStdString( executableDirectory() ), appDir + "/" );
  QCOMPARE( QString::fromStdString( logsDirectory() ), appDir + "/logs/" );
  QVERIFY( QDir( appDir + "/logs" ).exists() );

  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  // The process id keeps test runs going on at the same time from sharing a file, since this
  // channel lies in the common logs folder and not in the temporary one.
  const std::string channel = uniqueChannel( "tst_default" ) + "_" + std::to_string( QCoreApplication::applicationPid() );
  const QString expected = appDir + "/logs/" + QString::fromStdString( channel ) + ".log";
  // A file left by an earlier process with the same id would otherwise mix with the banner read
  // below.
  QFile::remove( expected );
  LogFile *file = logger->openDefaultChannel( channel );
  QVERIFY( file );
  logger->flushAll();
  QCOMPARE( QString::fromStdString( file->path() ), expected );
  QCOMPARE( fileLines( expected ).value( 2 ), QStringLiteral( "File: " ) + expected );
  // The temporary folder's clean-up does not reach this file, so the test removes it itself.
  QFile::remove( expected );
}

// Creates a QCoreApplication, which applicationDirPath() needs, without asking for a display.
QTEST_GUILESS_MAIN( TestDiagnosticsLogger )
#include "tst_diagnostics_logger.moc"
