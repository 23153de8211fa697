// The report writers, the start-up writers and the message handler, in process.

#include "CrashLogReader.h"

#include "diagnostics/CrashHandlers.h"
#include "diagnostics/CrashReport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Matches the shape of a stamp such as [2024-01-31 09:05:07.123], not its value, so month 99 would
// match too. The brackets are escaped because callers splice this into larger patterns, and it has
// no anchors, so each caller adds its own.
const QString kStamp = QStringLiteral( "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\]" );

// A file that is missing or can't be opened reads as empty, the same as one with no content. The
// tests that expect no output rely on this, since they needn't care whether the log was ever
// created.
QByteArray readAll( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

// Runs \a write on a stream into a fresh file and returns the text written.
template<typename Writer>
QString writeToText( const QString &path, Writer write )
{
  // O_TRUNC lets tests reuse one path, as the address and report tests do, without text from an
  // earlier call showing up in the result.
  const int fd = ::open( QFile::encodeName( path ).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644 );
  if ( fd < 0 )
    return QString();
  {
    // The stream lives in an inner scope so that it is destroyed while the descriptor is still
    // open; only then is the descriptor closed and the file read back.
    CrashTextStream stream( fd );
    write( stream );
  }
  ::close( fd );
  return QString::fromUtf8( readAll( path ) );
}
} // namespace

// Exported (the test programs export their symbols) so the stack trace can name them.
__attribute__( ( noinline ) ) int deepFrames( int depth, const QString &path, QString &text );
// Calls itself until depth reaches 0, and only the innermost call writes the trace into text. A
// start depth of n puts n + 1 of these frames on the stack, so 100 gives 101. The sum of levels
// returned is of no interest to the caller.
__attribute__( ( noinline ) ) int deepFrames( int depth, const QString &path, QString &text )
{
  // A volatile read after the call keeps every level a frame of its own.
  volatile int level = depth;
  if ( depth > 0 )
    return deepFrames( depth - 1, path, text ) + level;
  // The context is captured in this frame, before the lambda and writeToText are entered, so the
  // trace starts at deepFrames and shows neither of those helpers.
  CpuContext context;
  captureCpuContext( context );
  text = writeToText( path, [&context]( CrashTextStream &stream ) { writeStackTrace( stream, context ); } );
  return 0;
}

// Qt Test runs the private slots in the order declared, with initTestCase first and cleanup after
// each test function and data row. The tests share the global log paths, which each one sets for
// itself when it needs them, and one temporary directory for every file written.
class TestDiagnosticsCrashReport : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();
    void startupWritersAppend();
    void messageHandlerLines_data();
    void messageHandlerLines();
    void fatalMessageHasStackTrace();
    void exceptionLines_data();
    void exceptionLines();
    void addressWithAndWithoutModule();
    void stackTraceStopsAt64Frames();
    void moduleBlock();

  private:
    QString path( const QString &name ) const { return mDir.filePath( name ); }
    // Removed with all the logs in it when the test object is destroyed.
    QTemporaryDir mDir;
};

// A failure here makes Qt Test skip the remaining test functions, none of which could write its
// files without the directory.
void TestDiagnosticsCrashReport::initTestCase()
{
  QVERIFY( mDir.isValid() );
}

// Clearing both globals stops a message raised between tests from landing in the previous test's
// log. It is also called by hand in startupWritersAppend to get the state with no paths.
void TestDiagnosticsCrashReport::cleanup()
{
  crashLogPath.clear();
  startupLogPath.clear();
}

void TestDiagnosticsCrashReport::startupWritersAppend()
{
  crashLogPath = path( "startup-crash.log" );
  startupLogPath = path( "startup.log" );

  startupTrace( "PROJ_LIB set to app directory" );
  // main writes the same file between calls: the writer must not hold it open.
  {
    QFile file( crashLogPath );
    QVERIFY( file.open( QIODevice::Append ) );
    file.write( "[initMainWin] canvas\n" );
  }
  startupTrace( "QGIS initialised" );
  QCOMPARE( readAll( crashLogPath ), QByteArray( "[startup] PROJ_LIB set to app directory\n[initMainWin] canvas\n[startup] QGIS initialised\n" ) );

  // A file replaced between calls is written anew.
  QVERIFY( QFile::remove( crashLogPath ) );
  startupTrace( "after" );
  QCOMPARE( readAll( crashLogPath ), QByteArray( "[startup] after\n" ) );

  // The start-up log gets the text unchanged, as UTF-8, without a line end added.
  appendStartupLog( QString::fromUtf8( "Vesk \xE2\x80\x94 start-up\n" ) );
  // The two pieces must join into "no line end | next", which shows that no line end is slipped in
  // between calls.
  appendStartupLog( QStringLiteral( "no line end" ) );
  appendStartupLog( QStringLiteral( " | next\n" ) );
  QCOMPARE( readAll( startupLogPath ), QByteArray( "Vesk \xE2\x80\x94 start-up\nno line end | next\n" ) );

  // No paths: nothing is written and nothing fails.
  cleanup();
  startupTrace( "lost" );
  appendStartupLog( QStringLiteral( "lost" ) );
  // The null text is tried only while no path is set; like the two calls above, it just has to
  // return.
  startupTrace( nullptr );
}

void TestDiagnosticsCrashReport::messageHandlerLines_data()
{
  // The message type travels as an int column and is cast back to QtMsgType in the test, which
  // saves registering the enum with the meta-type system.
  QTest::addColumn<int>( "type" );
  QTest::addColumn<QByteArray>( "file" );
  QTest::addColumn<int>( "line" );
  QTest::addColumn<QString>( "expected" ); // pattern of the one line written; empty: nothing

  // With no file in the context the line ends after the text. The rows with a file expect two
  // spaces and then (file:line).
  QTest::newRow( "warning" ) << int( QtWarningMsg ) << QByteArray() << 0 << "\\[WARNING\\] hello \xC3\xBC";
  QTest::newRow( "warning with file" ) << int( QtWarningMsg ) << QByteArray( "chart.cpp" ) << 42 << "\\[WARNING\\] hello \xC3\xBC  \\(chart.cpp:42\\)";
  QTest::newRow( "critical" ) << int( QtCriticalMsg ) << QByteArray( "a/b.cpp" ) << 7 << "\\[CRITICAL\\] hello \xC3\xBC  \\(a/b.cpp:7\\)";
  // A file and line are given here on purpose: the type alone decides that nothing is written.
  QTest::newRow( "debug" ) << int( QtDebugMsg ) << QByteArray( "chart.cpp" ) << 1 << QString();
  QTest::newRow( "info" ) << int( QtInfoMsg ) << QByteArray() << 0 << QString();
}

void TestDiagnosticsCrashReport::messageHandlerLines()
{
  QFETCH( int, type );
  QFETCH( QByteArray, file );
  QFETCH( int, line );
  QFETCH( QString, expected );

  // Each row gets its own log, so "warning with file" writes to messages-warning-with-file.log.
  crashLogPath = path( QStringLiteral( "messages-%1.log" ).arg( QTest::currentDataTag() ).replace( ' ', '-' ) );
  QFile::remove( crashLogPath );
  // QMessageLogContext keeps the raw pointer and copies nothing, so the byte array must outlive
  // the handler call. An empty name is passed as null, as Qt does when it has no file information.
  const QMessageLogContext context( file.isEmpty() ? nullptr : file.constData(), line, "function", "category" );
  messageHandler( static_cast<QtMsgType>( type ), context, QString::fromUtf8( "hello \xC3\xBC" ) );

  const QString text = QString::fromUtf8( readAll( crashLogPath ) );
  if ( expected.isEmpty() )
    QCOMPARE( text, QString() );
  else
    QVERIFY2( QRegularExpression( "^" + kStamp + " " + expected + "\n$" ).match( text ).hasMatch(), qPrintable( text ) );
}

void TestDiagnosticsCrashReport::fatalMessageHasStackTrace()
{
  crashLogPath = path( "fatal.log" );
  const QMessageLogContext context;
  // Called directly: Qt would abort after the handler returns.
  messageHandler( QtFatalMsg, context, QStringLiteral( "fatal text" ) );

  // The text ends in a line end, so split leaves one empty string as the last element. The closing
  // check on pos counts on that element.
  const QStringList lines = QString::fromUtf8( readAll( crashLogPath ) ).split( '\n' );
  QVERIFY2( QRegularExpression( "^" + kStamp + " \\[FATAL\\] fatal text$" ).match( lines.value( 0 ) ).hasMatch(), qPrintable( lines.value( 0 ) ) );
  int pos = 1;
  CrashLogReader::StackTrace stack;
  const QString error = CrashLogReader::readStackTrace( lines, pos, stack );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + lines.join( '\n' ) ) );
  // Frame 0 must be the handler, so the trace starts there and not in the writers it calls. The
  // calling test then has to appear somewhere in the list.
  QVERIFY2( stack.frames.at( 0 ).contains( "  [messageHandler(" ), qPrintable( stack.frames.at( 0 ) ) );
  QVERIFY2( !stack.frames.filter( "  [TestDiagnosticsCrashReport::fatalMessageHasStackTrace() + " ).isEmpty(), qPrintable( stack.frames.join( '\n' ) ) );
  QCOMPARE( pos, lines.size() - 1 ); // no module block follows
}

void TestDiagnosticsCrashReport::exceptionLines_data()
{
  QTest::addColumn<uint>( "code" );
  QTest::addColumn<uint>( "parameterCount" );
  QTest::addColumn<qulonglong>( "kind" );
  QTest::addColumn<QString>( "exception" );
  QTest::addColumn<QString>( "violation" ); // empty: no violation line

  QTest::newRow( "read" ) << 0xC0000005u << 2u << Q_UINT64_C( 0 ) << "0xC0000005 (Access Violation)" << "READ at 0xDEAD0";
  QTest::newRow( "write" ) << 0xC0000005u << 2u << Q_UINT64_C( 1 ) << "0xC0000005 (Access Violation)" << "WRITE at 0xDEAD0";
  QTest::newRow( "execute" ) << 0xC0000005u << 2u << Q_UINT64_C( 8 ) << "0xC0000005 (Access Violation)" << "EXECUTE (DEP) at 0xDEAD0";
  // Kinds other than 0 and 1 are reported as EXECUTE, so 5 gives the same text as 8.
  QTest::newRow( "other kind" ) << 0xC0000005u << 2u << Q_UINT64_C( 5 ) << "0xC0000005 (Access Violation)" << "EXECUTE (DEP) at 0xDEAD0";
  // The violation line needs two parameters, the kind and the address. With fewer it is left out,
  // even though the test fills both array slots in every row.
  QTest::newRow( "one parameter" ) << 0xC0000005u << 1u << Q_UINT64_C( 0 ) << "0xC0000005 (Access Violation)" << QString();
  QTest::newRow( "no parameters" ) << 0xC0000005u << 0u << Q_UINT64_C( 0 ) << "0xC0000005 (Access Violation)" << QString();
  // Two parameters alone aren't enough: only the access violation code gets a violation line.
  QTest::newRow( "other code with parameters" ) << 0xC0000094u << 2u << Q_UINT64_C( 0 ) << "0xC0000094 (Integer Divide by Zero)" << QString();
  QTest::newRow( "misalignment" ) << 0x80000002u << 0u << Q_UINT64_C( 0 ) << "0x80000002 (Datatype Misalignment)" << QString();
  QTest::newRow( "float divide" ) << 0xC000008Eu << 0u << Q_UINT64_C( 0 ) << "0xC000008E (Float Divide by Zero)" << QString();
  QTest::newRow( "gs" ) << 0xC0000409u << 0u << Q_UINT64_C( 0 ) << "0xC0000409 (Buffer Overrun (GS))" << QString();
  QTest::newRow( "c++ throw" ) << 0xE06D7363u << 0u << Q_UINT64_C( 0 ) << "0xE06D7363 (C++ Exception (throw))" << QString();
  QTest::newRow( "pure call" ) << 0xE0000002u << 0u << Q_UINT64_C( 0 ) << "0xE0000002 (Unknown)" << QString();
  QTest::newRow( "invalid parameter" ) << 0xE0000003u << 0u << Q_UINT64_C( 0 ) << "0xE0000003 (Unknown)" << QString();
  QTest::newRow( "unknown" ) << 0x12345678u << 0u << Q_UINT64_C( 0 ) << "0x12345678 (Unknown)" << QString();
}

void TestDiagnosticsCrashReport::exceptionLines()
{
  QFETCH( uint, code );
  QFETCH( uint, parameterCount );
  QFETCH( qulonglong, kind );
  QFETCH( QString, exception );
  QFETCH( QString, violation );

  CpuContext context;
  captureCpuContext( context );
  ExceptionRecord record;
  record.code = code;
  // Using the captured instruction pointer as the fault address makes the report's location fall
  // inside this function, which the checks at the end depend on.
  record.address = context.rip;
  record.numberParameters = parameterCount;
  record.parameters[0] = kind;
  record.parameters[1] = 0xDEAD0;
  // Holds plain pointers to the two locals, so both must stay alive until the report is written.
  const ExceptionPointers pointers { &record, &context };

  const QString text = writeToText( path( "report.log" ), [&pointers]( CrashTextStream &stream ) { writeCrashReport( stream, "Test title \xE2\x80\x94 x", &pointers ); } );
  const QStringList lines = text.split( '\n' );
  int pos = 0;
  CrashLogReader::Report report;
  const QString error = CrashLogReader::readReport( lines, pos, report );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + text ) );
  QCOMPARE( pos, lines.size() - 1 );

  QCOMPARE( report.title, QString::fromUtf8( "Test title \xE2\x80\x94 x" ) );
  QCOMPARE( report.exception, exception );
  QCOMPARE( report.violation, violation );

  // Registers as captured, in the written order.
  const quint64 values[] = { context.rip, context.rsp, context.rbp, context.rax, context.rbx, context.rcx, context.rdx, context.rsi, context.rdi };
  // Checked before the loop because at() must not be called with an index out of range.
  QCOMPARE( report.registerValues.size(), 9 );
  // QString::number gives no leading zeros, so a register holding 0x2a0 is compared as 2A0.
  for ( int i = 0; i < 9; ++i )
    QCOMPARE( report.registerValues.at( i ), QString::number( values[i], 16 ).toUpper() );

  // The faulting address lies in this test function: module and symbol resolve.
  const QString exeName = QFileInfo( QCoreApplication::applicationFilePath() ).fileName();
  QVERIFY2( report.faultLocation.startsWith( exeName + " + 0x" ), qPrintable( report.faultLocation ) );
  QVERIFY2( report.stack.frames.at( 0 ).contains( "  [TestDiagnosticsCrashReport::exceptionLines() + " ), qPrintable( report.stack.frames.at( 0 ) ) );
}

void TestDiagnosticsCrashReport::addressWithAndWithoutModule()
{
  // The offset is taken from the base the module block lists for this program.
  const QString modules = writeToText( path( "modules.log" ), []( CrashTextStream &stream ) { writeLoadedModules( stream ); } );
  const QString exePath = QCoreApplication::applicationFilePath();
  // The path is escaped because it may hold characters special to a pattern, and the multiline
  // option lets ^ and $ match at each line of the block.
  const QRegularExpressionMatch own = QRegularExpression( "^    0x([0-9A-F]{16})  " + QRegularExpression::escape( exePath ) + "$", QRegularExpression::MultilineOption ).match( modules );
  QVERIFY2( own.hasMatch(), qPrintable( modules ) );
  const quint64 base = own.captured( 1 ).toULongLong( nullptr, 16 );

  // Three bytes past the entry, so the offset has to come from the address itself and not from the
  // start of the symbol. With a base of 0x400000 and an address of 0x401233 the expected text ends
  // in 0x00001233; only the digits are upper-cased, not the 0x.
  const quint64 address = reinterpret_cast<quint64>( &deepFrames ) + 3;
  const QString expected = QFileInfo( exePath ).fileName() + " + 0x" + QStringLiteral( "%1" ).arg( address - base, 8, 16, QLatin1Char( '0' ) ).toUpper();
  QCOMPARE( writeToText( path( "address.log" ), [address]( CrashTextStream &stream ) { writeAddressWithModule( stream, address ); } ), expected );

  // Nothing is mapped at the bottom of the address space.
  QCOMPARE( writeToText( path( "address.log" ), []( CrashTextStream &stream ) { writeAddressWithModule( stream, 0x10 ); } ), QStringLiteral( "0x0000000000000010" ) );
  QCOMPARE( writeToText( path( "address.log" ), []( CrashTextStream &stream ) { writeAddressWithModule( stream, 0 ); } ), QStringLiteral( "0x0000000000000000" ) );
}

void TestDiagnosticsCrashReport::stackTraceStopsAt64Frames()
{
  QString text;
  // 101 nested frames exceed the limit of 64, so the trace must be cut while still inside the
  // recursion. That is why every listed frame can be required to name deepFrames.
  deepFrames( 100, path( "deep.log" ), text );
  const QStringList lines = text.split( '\n' );
  int pos = 0;
  CrashLogReader::StackTrace stack;
  const QString error = CrashLogReader::readStackTrace( lines, pos, stack );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + text ) );
  QCOMPARE( stack.frames.size(), 64 );
  // Numbering starts at 0, which makes #63 the last of 64.
  QVERIFY( stack.frames.last().startsWith( "    #63  " ) );
  for ( const QString &frame : stack.frames )
    QVERIFY2( frame.contains( "  [deepFrames(int, QString const&, QString&) + " ), qPrintable( frame ) );
}

void TestDiagnosticsCrashReport::moduleBlock()
{
  const QStringList lines = writeToText( path( "modules.log" ), []( CrashTextStream &stream ) { writeLoadedModules( stream ); } ).split( '\n' );
  int pos = 0;
  CrashLogReader::Modules modules;
  const QString error = CrashLogReader::readModules( lines, pos, modules );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + lines.join( '\n' ) ) );
  QCOMPARE( pos, lines.size() - 1 );
  // The program itself has to be the first module listed.
  QVERIFY( modules.lines.value( 0 ).endsWith( "  " + QCoreApplication::applicationFilePath() ) );
  // Accepts the bare library name and versioned ones such as libQt5Core.so.5; the test program
  // must therefore link Qt dynamically.
  QVERIFY( !modules.lines.filter( QRegularExpression( "/libQt5Core\\.so[.0-9]*$" ) ).isEmpty() );
}

// Creates a QCoreApplication, which applicationFilePath needs, without requiring a display.
QTEST_GUILESS_MAIN( TestDiagnosticsCrashReport )
#include "tst_diagnostics_crashreport.moc"
