// Runs the crash probe in a child process per failure mode and reads its crash log.

#include "CrashLogReader.h"
#include "diagnostics/CrashLogKeeper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. posix_spawn gets it so that the child runs with
// the test's own environment.
extern char **environ;

namespace
{
// Its newline closes the line, so the report starts on the next one. Tests compare with the
// trimmed text, because splitting the log drops the newline.
const char *const kBanner = "session banner written by main\n";

// A child that has not ended by then has hung in its report.
constexpr qint64 kKillAfterMs = 10000;
// Limit for a report that runs through without hanging. It is far below the kill limit, so a slow
// report and a hung one fail on different checks.
constexpr qint64 kReportBudgetMs = 2000;

// Outcome of one child process. The defaults describe a run that never got going, and runProbe
// returns early with whatever is known by then, so tests check started and hung before they trust
// the other fields.
struct ProbeRun
{
  bool started = false;
  // Set only when runProbe had to kill the child; signaled, signal, reportMs and logLines then
  // keep their defaults.
  bool hung = false;
  bool signaled = false;
  int signal = 0;
  // Stays -1 for a child ended by a signal, so it can't be mistaken for a successful exit.
  int exitCode = -1;
  // Stays -1 if the child never printed its "armed" line, which is why the tests check for >= 0 as
  // well as for the upper limit.
  qint64 reportMs = -1; // from "armed" to the end of the process
  // Split at newlines, so a log that ends in a newline has an empty string as its last entry.
  QStringList logLines;
};

// Must read the same clock as the probe's arm(). CLOCK_MONOTONIC is shared by all processes of the
// system, so the two values can be subtracted.
qint64 monotonicNs()
{
  timespec now {};
  clock_gettime( CLOCK_MONOTONIC, &now );
  return static_cast<qint64>( now.tv_sec ) * 1000000000LL + now.tv_nsec;
}

// Runs the probe in \a mode on a crash log that main has already headed.
ProbeRun runProbe( const QString &mode, const QString &folder, bool headLog = true, const QByteArray &program = VESK_CRASHPROBE )
{
  ProbeRun run;
  // Both names follow from the mode alone: a second run of a mode in the same folder overwrites
  // the first, and hungReportStillEnds relies on this name to put its own file there.
  const QString logPath = folder + "/" + mode + ".crash.log";
  const QString outPath = folder + "/" + mode + ".out";
  // Without headLog the log is neither written here nor read at the end. That matters for a FIFO,
  // where either open could block the test or wake the child.
  if ( headLog )
  {
    // The file is closed at the end of this block, so the banner is on disk before the child
    // starts.
    QFile log( logPath );
    if ( !log.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
      return run;
    log.write( kBanner );
  }

  // Named variables, because argv only holds pointers into these arrays and they must live until
  // posix_spawn has returned.
  const QByteArray modeBytes = mode.toLocal8Bit();
  const QByteArray logBytes = logPath.toLocal8Bit();
  const QByteArray outBytes = outPath.toLocal8Bit();
  char *argv[] = { const_cast<char *>( program.constData() ), const_cast<char *>( modeBytes.constData() ),
                   const_cast<char *>( logBytes.constData() ), nullptr };

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init( &actions );
  // Standard output goes to a file instead of a pipe, so nobody has to read it while the loop
  // below waits.
  posix_spawn_file_actions_addopen( &actions, STDOUT_FILENO, outBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644 );
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not report through errno. The program
  // path also serves as argv[0], so a probe started through a link sees the link's name.
  const int spawned = posix_spawn( &pid, program.constData(), &actions, nullptr, argv, environ );
  posix_spawn_file_actions_destroy( &actions );
  if ( spawned != 0 )
    return run;
  run.started = true;

  // Used for the kill limit only. The report time is counted from the child's own "armed" stamp,
  // which leaves out process start and loading.
  const qint64 startNs = monotonicNs();
  int status = 0;
  qint64 endNs = 0;
  for ( ;; )
  {
    // WNOHANG returns 0 while the child still runs, its pid once it has ended, and -1 on an error.
    // An interrupted call is simply tried again.
    const pid_t done = waitpid( pid, &status, WNOHANG );
    if ( done == pid )
    {
      endNs = monotonicNs();
      break;
    }
    if ( done < 0 && errno != EINTR )
      return run;
    if ( monotonicNs() - startNs > kKillAfterMs * 1000000LL )
    {
      kill( pid, SIGKILL );
      // Blocks until the killed child is reaped, so no zombie is left. The status is dropped on
      // purpose: SIGKILL came from the test and says nothing about the probe.
      waitpid( pid, &status, 0 );
      run.hung = true;
      return run;
    }
    // 2 ms between polls, to spare the processor the child needs for its report. The end is thus
    // noticed about 2 ms late at worst, plus scheduling, which is little against the 2000 ms
    // budget.
    const timespec pause { 0, 2 * 1000 * 1000 };
    nanosleep( &pause, nullptr );
  }

  // WTERMSIG and WEXITSTATUS have a meaning only after their matching test, hence the fixed values
  // in the other case.
  run.signaled = WIFSIGNALED( status );
  run.signal = run.signaled ? WTERMSIG( status ) : 0;
  run.exitCode = WIFEXITED( status ) ? WEXITSTATUS( status ) : -1;

  QFile out( outPath );
  if ( out.open( QIODevice::ReadOnly ) )
  {
    // With the multiline option ^ and $ match at every line, so the stamp is found even when
    // "survived" follows it. Armed at 5000000000 ns and ended at 5120000000 ns gives 120 ms.
    const QRegularExpressionMatch armed = QRegularExpression( QStringLiteral( "^armed (\\d+)$" ), QRegularExpression::MultilineOption ).match( QString::fromUtf8( out.readAll() ) );
    if ( armed.hasMatch() )
      run.reportMs = ( endNs - armed.captured( 1 ).toLongLong() ) / 1000000LL;
  }
  QFile log( logPath );
  if ( headLog && log.open( QIODevice::ReadOnly ) )
    run.logLines = QString::fromUtf8( log.readAll() ).split( QLatin1Char( '\n' ) );
  return run;
}

// The log goes in last, so a "%1" in its text is not replaced by a later arg(). A crash by signal
// 11 reads "signal 11, exit -1".
QString describe( const ProbeRun &run )
{
  return QStringLiteral( "signal %1, exit %2, log:\n%3" ).arg( run.signal ).arg( run.exitCode ).arg( run.logLines.join( '\n' ) );
}
} // namespace

// Qt Test runs the private slots in the order they are declared here, and a slot with a matching
// _data function once per row. The tests share one folder and partly the same modes, so a test
// that leaves something unusual under a mode's log name can disturb the ones after it.
class TestDiagnosticsCrash : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void crashReport_data();
    void crashReport();
    void qtMessages();
    void oneReportForTwoThreads();
    void hungReportStillEnds();
    void hangingReportKeepsItsLines();
    void faultInsideAllocator();
    void programStartedThroughLink();
    void previousLogKept_data();
    void previousLogKept();
    void channelLogsKept();

  private:
    // Deleted with its whole content when the test object goes.
    QTemporaryDir mDir;
};

// A failure here makes Qt Test skip all the test functions, so a probe that was not built shows up
// as one clear error.
void TestDiagnosticsCrash::initTestCase()
{
  QVERIFY( mDir.isValid() );
  // VESK_CRASHPROBE has to expand to a plain string literal: it is used here as a C string and
  // elsewhere inside QStringLiteral.
  QVERIFY2( QFile::exists( VESK_CRASHPROBE ), VESK_CRASHPROBE );
}

// The values of a row must follow the order and types of these columns, and crashReport fetches
// them by the same names. Symbols are compared up to the " + " before the offset, so they need the
// full demangled signature: changing a parameter type of a probe function or a hook breaks its
// row.
void TestDiagnosticsCrash::crashReport_data()
{
  QTest::addColumn<QString>( "mode" );
  QTest::addColumn<QString>( "title" );
  QTest::addColumn<QString>( "exception" );
  QTest::addColumn<QString>( "violation" );   // start of the violation line; empty: no such line
  QTest::addColumn<int>( "signal" );
  QTest::addColumn<QString>( "firstSymbol" ); // symbol of frame #00; empty: a bare address there
  QTest::addColumn<QString>( "ownFunction" ); // the probe's function some frame must name

  const QString fault = QStringLiteral( "Unhandled SEH exception" );
  const QString access = QStringLiteral( "0xC0000005 (Access Violation)" );
  QTest::newRow( "null read" ) << "null-read" << fault << access << "READ at 0x0" << SIGSEGV
                               << "CrashProbe::readNull()" << "CrashProbe::readNull()";
  QTest::newRow( "null write" ) << "null-write" << fault << access << "WRITE at 0x0" << SIGSEGV
                                << "CrashProbe::writeNull()" << "CrashProbe::writeNull()";
  // The address of the mapped page is not known beforehand, so the row holds only the start of the
  // line and crashReport compares the rest with the faulting address. The page belongs to no
  // module, hence no symbol in frame #00.
  QTest::newRow( "execute data" ) << "execute-data" << fault << access << "EXECUTE (DEP) at 0x" << SIGSEGV
                                  << QString() << "CrashProbe::jumpToData()";
  QTest::newRow( "divide by zero" ) << "divide-by-zero" << fault << "0xC0000094 (Integer Divide by Zero)" << QString() << SIGFPE
                                    << "CrashProbe::divide(int)" << "CrashProbe::divide(int)";
  QTest::newRow( "illegal instruction" ) << "illegal-instruction" << fault << "0xC000001D (Illegal Instruction)" << QString() << SIGILL
                                         << "CrashProbe::illegalInstruction()" << "CrashProbe::illegalInstruction()";
  // A breakpoint does not fault again on return: the handler must end the process itself.
  QTest::newRow( "breakpoint" ) << "breakpoint" << fault << "0x80000003 (Breakpoint)" << QString() << SIGTRAP
                                << "CrashProbe::breakpoint()" << "CrashProbe::breakpoint()";
  // Ends by the same signal as the access violations, so only the exception code tells the two
  // apart.
  QTest::newRow( "stack overflow" ) << "stack-overflow" << fault << "0xC00000FD (Stack Overflow)" << QString() << SIGSEGV
                                    << "CrashProbe::recurse(int)" << "CrashProbe::recurse(int)";
  // No faulting instruction here: the hook itself is frame #00. throwUncaught can be among the
  // frames only if the stack was not unwound before terminate ran. The title has non-ASCII bytes
  // in UTF-8, the encoding runProbe also uses to read the log.
  QTest::newRow( "terminate" ) << "terminate" << QString::fromUtf8( "std::terminate() \xE2\x80\x94 uncaught C++ exception" )
                               << "0xE0000001 (Unknown)" << QString() << SIGABRT << "terminateHandler()" << "CrashProbe::throwUncaught()";
  // The call happens in Shape's constructor, before the object has become a Square, so
  // countCorners is the function to look for and not Square::corners.
  QTest::newRow( "pure call" ) << "pure-call" << "Pure virtual function call" << "0xE0000002 (Unknown)" << QString() << SIGABRT
                               << "purecallHandler()" << "CrashProbe::countCorners(CrashProbe::Shape const*)";
  QTest::newRow( "invalid parameter" ) << "invalid-parameter" << "CRT invalid parameter" << "0xE0000003 (Unknown)" << QString() << SIGABRT
                                       << "invalidParameterHandler(wchar_t const*, wchar_t const*, wchar_t const*, unsigned int, unsigned long)"
                                       << "CrashProbe::invalidParameter()";
}

// Checks how the child ended and how long it took first, then the layout, then the values. Each
// failing check leaves the function, so a hang or a wrong signal is reported as such and not as a
// parse error that follows from it.
void TestDiagnosticsCrash::crashReport()
{
  QFETCH( QString, mode );
  QFETCH( QString, title );
  QFETCH( QString, exception );
  QFETCH( QString, violation );
  QFETCH( int, signal );
  QFETCH( QString, firstSymbol );
  QFETCH( QString, ownFunction );

  const ProbeRun run = runProbe( mode, mDir.path() );
  QVERIFY( run.started );
  QVERIFY2( !run.hung, "the child did not end within 10 s" );
  QVERIFY2( run.signaled && run.signal == signal, qPrintable( describe( run ) ) );
  QVERIFY2( run.reportMs >= 0 && run.reportMs <= kReportBudgetMs, qPrintable( QStringLiteral( "report took %1 ms" ).arg( run.reportMs ) ) );

  // The report is appended after what main wrote, and there is exactly one.
  const QStringList &lines = run.logLines;
  QCOMPARE( CrashLogReader::lineAt( lines, 0 ), QString::fromLatin1( kBanner ).trimmed() );
  QCOMPARE( lines.filter( QStringLiteral( "] [CRASH] " ) ).size(), 1 );

  int pos = 1;
  CrashLogReader::Report report;
  const QString error = CrashLogReader::readReport( lines, pos, report );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + lines.join( '\n' ) ) );
  QCOMPARE( pos, lines.size() - 1 ); // only the split's empty tail is left
  QCOMPARE( lines.last(), QString() );

  QCOMPARE( report.title, title );
  QCOMPARE( report.exception, exception );
  if ( violation.isEmpty() )
    QVERIFY2( report.violation.isEmpty(), qPrintable( report.violation ) );
  else
    QVERIFY2( report.violation.startsWith( violation ), qPrintable( report.violation ) );
  // Here the address that was accessed is also the instruction pointer. The comparison is textual,
  // so both must be written with the same number of digits.
  if ( mode == QLatin1String( "execute-data" ) )
    QCOMPARE( report.violation, QStringLiteral( "EXECUTE (DEP) at 0x" ) + report.faultAddress );

  // The faulting address is the context's instruction pointer, and frame #00.
  QCOMPARE( report.registerValues.value( 0 ), report.faultAddress );
  QVERIFY2( report.stack.frames.at( 0 ).startsWith( QStringLiteral( "    #00  " ) + report.faultLocation ), qPrintable( report.stack.frames.at( 0 ) ) );
  // A bracket would mean that a symbol was found for an address outside every module.
  if ( firstSymbol.isEmpty() )
    QVERIFY2( !report.stack.frames.at( 0 ).contains( '[' ), qPrintable( report.stack.frames.at( 0 ) ) );
  else
    QVERIFY2( report.stack.frames.at( 0 ).contains( "  [" + firstSymbol + " + " ), qPrintable( report.stack.frames.join( '\n' ) ) );

  // Symbols of our own code resolve.
  QVERIFY2( !report.stack.frames.filter( "  [" + ownFunction + " + " ).isEmpty(), qPrintable( report.stack.frames.join( '\n' ) ) );

  // The probe itself is the first module.
  QVERIFY2( report.modules.lines.value( 0 ).endsWith( QStringLiteral( "/diagnostics_crashprobe" ) ), qPrintable( report.modules.lines.value( 0 ) ) );
}

void TestDiagnosticsCrash::qtMessages()
{
  // Escaped for use inside the patterns below: it stands for a time stamp such as [2026-01-01
  // 00:00:00.000].
  const QString stamp = QStringLiteral( "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\]" );
  const QString banner = QString::fromLatin1( kBanner ).trimmed();

  // A warning: one line, and the program goes on.
  ProbeRun run = runProbe( QStringLiteral( "qt-warning" ), mDir.path() );
  QVERIFY( run.started && !run.hung );
  QVERIFY2( !run.signaled && run.exitCode == 0, qPrintable( describe( run ) ) );
  // Banner, message and the empty tail of the split. Checked first, so that the at() calls below
  // stay in range.
  QCOMPARE( run.logLines.size(), 3 );
  QCOMPARE( run.logLines.at( 0 ), banner );
  // The "(file:line)" part is optional because Qt fills in the message's source position only in
  // builds that enable it.
  QVERIFY2( QRegularExpression( "^" + stamp + " \\[WARNING\\] probe warning 7(  \\(.+:\\d+\\))?$" ).match( run.logLines.at( 1 ) ).hasMatch(), qPrintable( run.logLines.at( 1 ) ) );
  QCOMPARE( run.logLines.at( 2 ), QString() );

  // A debug message: nothing.
  run = runProbe( QStringLiteral( "qt-debug" ), mDir.path() );
  QVERIFY( run.started && !run.hung );
  QVERIFY2( !run.signaled && run.exitCode == 0, qPrintable( describe( run ) ) );
  QCOMPARE( run.logLines, QStringList( { banner, QString() } ) );

  // A fatal message: its line and a stack trace, no module block; Qt then aborts
  // and the abort writes no report of its own.
  run = runProbe( QStringLiteral( "qt-fatal" ), mDir.path() );
  QVERIFY( run.started && !run.hung );
  QVERIFY2( run.signaled && run.signal == SIGABRT, qPrintable( describe( run ) ) );
  QVERIFY2( run.reportMs >= 0 && run.reportMs <= kReportBudgetMs, qPrintable( QStringLiteral( "report took %1 ms" ).arg( run.reportMs ) ) );
  QCOMPARE( run.logLines.at( 0 ), banner );
  QVERIFY2( QRegularExpression( "^" + stamp + " \\[FATAL\\] probe fatal(  \\(.+:\\d+\\))?$" ).match( run.logLines.value( 1 ) ).hasMatch(), qPrintable( run.logLines.value( 1 ) ) );
  int pos = 2;
  CrashLogReader::StackTrace stack;
  const QString error = CrashLogReader::readStackTrace( run.logLines, pos, stack );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + run.logLines.join( '\n' ) ) );
  // Ends at the opening parenthesis, so the parameter list of the handler does not matter.
  QVERIFY2( stack.frames.at( 0 ).contains( QStringLiteral( "  [messageHandler(" ) ), qPrintable( stack.frames.at( 0 ) ) );
  // Unlike a crash report, this block has no closing blank line: right after the last frame comes
  // the split's empty tail.
  QCOMPARE( pos, run.logLines.size() - 1 );
  QVERIFY( run.logLines.filter( QStringLiteral( "Loaded modules" ) ).isEmpty() );
  QVERIFY( run.logLines.filter( QStringLiteral( "[CRASH]" ) ).isEmpty() );
}

// Either thread may win the race, but both fault in readNull, so the expected frame is the same.
// Parsing the whole block as well as counting the headers also shows that the second thread wrote
// nothing in between the lines of the first.
void TestDiagnosticsCrash::oneReportForTwoThreads()
{
  const ProbeRun run = runProbe( QStringLiteral( "two-threads" ), mDir.path() );
  QVERIFY( run.started );
  QVERIFY2( !run.hung, "the child did not end within 10 s" );
  QVERIFY2( run.signaled && run.signal == SIGSEGV, qPrintable( describe( run ) ) );
  QCOMPARE( run.logLines.filter( QStringLiteral( "] [CRASH] " ) ).size(), 1 );

  int pos = 1;
  CrashLogReader::Report report;
  const QString error = CrashLogReader::readReport( run.logLines, pos, report );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + run.logLines.join( '\n' ) ) );
  QVERIFY( !report.stack.frames.filter( QStringLiteral( "  [CrashProbe::readNull() + " ) ).isEmpty() );
}

void TestDiagnosticsCrash::hungReportStillEnds()
{
  // A crash log nobody reads from blocks the report at its open: the process
  // must still end, by its own signal, before the test gives up on it.
  const QString fifo = mDir.path() + "/null-read.crash.log";
  // crashReport has left a regular file of that name, and mkfifo fails if the name exists.
  QFile::remove( fifo );
  QVERIFY( mkfifo( QFile::encodeName( fifo ).constData(), 0600 ) == 0 );
  // Opening a FIFO for writing blocks until a reader comes. The last argument keeps runProbe from
  // opening it at either end.
  const ProbeRun run = runProbe( QStringLiteral( "null-read" ), mDir.path(), false );
  // Removed before the checks, because a failing check returns at once. programStartedThroughLink
  // uses the same log name and would block while writing its banner into a left-over FIFO.
  QFile::remove( fifo );
  QVERIFY( run.started );
  QVERIFY2( !run.hung, "the child did not end within 10 s" );
  QVERIFY2( run.signaled && run.signal == SIGSEGV, qPrintable( describe( run ) ) );
}

void TestDiagnosticsCrash::hangingReportKeepsItsLines()
{
  // Another thread holds the module list, so the report hangs there: the
  // watchdog ends the process, and the lines written before stay in the log.
  const ProbeRun run = runProbe( QStringLiteral( "modules-locked" ), mDir.path() );
  QVERIFY( run.started );
  QVERIFY2( !run.hung, "the child did not end within 10 s" );
  QVERIFY2( run.signaled && run.signal == SIGSEGV, qPrintable( describe( run ) ) );

  const QStringList &lines = run.logLines;
  // Banner, blank line, then the report header at 2. value() gives an empty string if the log is
  // shorter, so the check fails with the log shown.
  QVERIFY2( lines.value( 2 ).endsWith( QStringLiteral( "] [CRASH] Unhandled SEH exception" ) ), qPrintable( describe( run ) ) );
  // All nine register names are an R and two more capitals, RIP to RDI.
  QCOMPARE( lines.filter( QRegularExpression( QStringLiteral( "^    R[A-Z]{2} = 0x[0-9A-F]+$" ) ) ).size(), 9 );
  // readStackTrace wants the blank line before the heading, hence the -1. If the heading is
  // missing, indexOf gives -1 and pos becomes -2, which the next check catches. readReport is no
  // use here, since it demands the module block.
  int pos = lines.indexOf( QStringLiteral( "  Stack trace (innermost first):" ) ) - 1;
  QVERIFY2( pos > 0, qPrintable( describe( run ) ) );
  CrashLogReader::StackTrace stack;
  const QString error = CrashLogReader::readStackTrace( lines, pos, stack );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + lines.join( '\n' ) ) );
  QVERIFY2( !stack.frames.filter( QStringLiteral( "  [CrashProbe::faultWhileModulesLocked() + " ) ).isEmpty(), qPrintable( stack.frames.join( '\n' ) ) );
}

void TestDiagnosticsCrash::faultInsideAllocator()
{
  // The allocator's lock stays held: the report must not allocate, and still
  // be whole and on time. Names then stay as linked.
  const ProbeRun run = runProbe( QStringLiteral( "allocator-fault" ), mDir.path() );
  QVERIFY( run.started );
  QVERIFY2( !run.hung, "the child did not end within 10 s" );
  // Some versions of the allocator notice the broken list link and abort before any fault occurs.
  // Only an abort without a report counts as that; an abort with a report fails the next check.
  if ( run.signaled && run.signal == SIGABRT && run.logLines.filter( QStringLiteral( "[CRASH]" ) ).isEmpty() )
    QSKIP( "this C library caught the corrupted heap itself" );
  QVERIFY2( run.signaled && run.signal == SIGSEGV, qPrintable( describe( run ) ) );
  QVERIFY2( run.reportMs >= 0 && run.reportMs <= kReportBudgetMs, qPrintable( QStringLiteral( "report took %1 ms" ).arg( run.reportMs ) ) );

  int pos = 1;
  CrashLogReader::Report report;
  const QString error = CrashLogReader::readReport( run.logLines, pos, report );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + run.logLines.join( '\n' ) ) );
  QCOMPARE( pos, run.logLines.size() - 1 );
  QCOMPARE( report.exception, QStringLiteral( "0xC0000005 (Access Violation)" ) );
  const QString frames = report.stack.frames.join( '\n' );
  // An unmangled C name, so the pattern can demand it exactly, with or without the library's
  // internal prefix.
  QVERIFY2( frames.contains( QRegularExpression( "  \\[(__libc_)?malloc \\+ \\d+\\]" ) ), qPrintable( frames ) );
  // Demangling would allocate, so the name may appear as _ZN10CrashProbe16faultInAllocatorEv. The
  // bare function name is contained in both forms.
  QVERIFY2( frames.contains( QStringLiteral( "faultInAllocator" ) ), qPrintable( frames ) );
}

void TestDiagnosticsCrash::programStartedThroughLink()
{
  // Frames name the module by its file, as the module block does, not by the
  // name the program was started with.
  const QString link = mDir.path() + "/linked-probe";
  // QFile::link does not replace an existing file.
  QFile::remove( link );
  QVERIFY( QFile::link( QStringLiteral( VESK_CRASHPROBE ), link ) );
  const ProbeRun run = runProbe( QStringLiteral( "null-read" ), mDir.path(), true, QFile::encodeName( link ) );
  QVERIFY( run.started && !run.hung );
  QVERIFY2( run.signaled && run.signal == SIGSEGV, qPrintable( describe( run ) ) );

  int pos = 1;
  CrashLogReader::Report report;
  const QString error = CrashLogReader::readReport( run.logLines, pos, report );
  QVERIFY2( error.isEmpty(), qPrintable( error + "\n" + run.logLines.join( '\n' ) ) );
  QVERIFY2( report.faultLocation.startsWith( QStringLiteral( "diagnostics_crashprobe + 0x" ) ), qPrintable( report.faultLocation ) );
  QVERIFY2( report.stack.frames.at( 0 ).startsWith( QStringLiteral( "    #00  diagnostics_crashprobe + 0x" ) ), qPrintable( report.stack.frames.at( 0 ) ) );
}

// The ending travels as an int, so the enum needs no metatype for the test table. The last two
// rows run the same mode and differ only in the clean-end line: "killed" is acted out by leaving
// that line away.
void TestDiagnosticsCrash::previousLogKept_data()
{
  QTest::addColumn<QString>( "mode" );
  QTest::addColumn<bool>( "cleanEnd" );
  QTest::addColumn<int>( "ending" );

  using CrashLogKeeper::Ending;
  QTest::newRow( "crash report" ) << "null-read" << false << static_cast<int>( Ending::Crashed );
  QTest::newRow( "uncaught exception" ) << "terminate" << false << static_cast<int>( Ending::Crashed );
  QTest::newRow( "fatal message" ) << "qt-fatal" << false << static_cast<int>( Ending::Crashed );
  QTest::newRow( "warnings, then the clean end" ) << "qt-warning" << true << static_cast<int>( Ending::Clean );
  QTest::newRow( "no clean end: killed" ) << "qt-warning" << false << static_cast<int>( Ending::Unclean );
}

void TestDiagnosticsCrash::previousLogKept()
{
  QFETCH( QString, mode );
  QFETCH( bool, cleanEnd );
  QFETCH( int, ending );

  // The previous session's log as main heads it, what the probe wrote, and the clean-end line.
  const QString folder = mDir.path() + QStringLiteral( "/kept-" ) + QString::fromLatin1( QTest::currentDataTag() ).replace( ' ', '-' ).remove( ',' ).remove( ':' );
  QVERIFY( QDir().mkpath( folder ) );
  const ProbeRun run = runProbe( mode, folder );
  QVERIFY( run.started && !run.hung );
  const QString log = folder + QLatin1Char( '/' ) + mode + QStringLiteral( ".crash.log" );
  QByteArray previous;
  {
    QFile file( log );
    QVERIFY( file.open( QIODevice::ReadOnly ) );
    // The session header goes in front of what the probe's run left. These bytes are also the
    // content expected in the kept file later on.
    previous = "\n====\nSession start: 2026-01-01 00:00:00\n====\n" + file.readAll();
  }
  {
    // The inner blocks close each file before the next step opens it, so CrashLogKeeper finds the
    // complete text on disk.
    QFile file( log );
    QVERIFY( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
    file.write( previous );
  }
  if ( cleanEnd )
  {
    CrashLogKeeper::writeCleanEnd( log, 0 );
    QFile file( log );
    QVERIFY( file.open( QIODevice::ReadOnly ) );
    previous = file.readAll();
    QVERIFY( previous.endsWith( " (exit code 0)\n" ) && previous.contains( "\n[shutdown] Session end: " ) );
  }
  // A log kept from an earlier crash, which only a newer one replaces.
  const QString kept = CrashLogKeeper::keptPathFor( log );
  QCOMPARE( kept, folder + QStringLiteral( "/crash.previous.log" ) );
  {
    QFile file( kept );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    file.write( "older\n" );
  }

  // Starts as Clean, so the rows that expect Crashed or Unclean pass only if the call really sets
  // it.
  CrashLogKeeper::Ending found = CrashLogKeeper::Ending::Clean;
  const QString keptAt = CrashLogKeeper::keepUncleanLog( log, found );
  QCOMPARE( static_cast<int>( found ), ending );
  QFile keptFile( kept );
  QVERIFY( keptFile.open( QIODevice::ReadOnly ) );
  // After a clean end nothing may change: no path is returned, the log stays where it is and the
  // older kept log survives. Otherwise the log has moved to the kept name and replaced the older
  // content byte for byte.
  if ( ending == static_cast<int>( CrashLogKeeper::Ending::Clean ) )
  {
    QCOMPARE( keptAt, QString() );
    QVERIFY( QFile::exists( log ) );
    QCOMPARE( keptFile.readAll(), QByteArray( "older\n" ) );
  }
  else
  {
    QCOMPARE( keptAt, kept );
    QVERIFY( !QFile::exists( log ) );
    QCOMPARE( keptFile.readAll(), previous );
  }

  // No log at all: nothing to keep.
  QCOMPARE( CrashLogKeeper::keepUncleanLog( folder + QStringLiteral( "/none.log" ), found ), QString() );
  QCOMPARE( found, CrashLogKeeper::Ending::Clean );
}

void TestDiagnosticsCrash::channelLogsKept()
{
  // The folder of a killed session: its crash log, the channel logs it wrote, one it never opened
  // (an older session's), its start-up log, and the logs kept of an older crash.
  const QString folder = mDir.path() + QStringLiteral( "/channels" );
  QVERIFY( QDir().mkpath( folder ) );
  // A minute back, so the files written below are clearly newer than the session start, even
  // though the crash log gives that in whole seconds only.
  const QDateTime start = QDateTime::currentDateTime().addSecs( -60 );
  // The two .previous.log files test different things: enc_parse has a new log to replace the old
  // one, while portrayal has none and its old copy must still go.
  const QList<QPair<QString, QByteArray>> files {
    { "crash.log", "\n====\nSession start: " + start.toString( "yyyy-MM-dd HH:mm:ss" ).toLatin1() + "\n====\n[startup] main window shown\n" },
    { "enc_parse.log", "[ENC LOAD] 101FR00471520.000\n" },
    { "render.log", "[PointLayer] FRID 7\n" },
    { "catalog.log", "an older session's\n" },
    { "startup.log", "[STARTUP COMPLETE]\n" },
    { "enc_parse.previous.log", "older crash\n" },
    { "portrayal.previous.log", "older crash\n" },
  };
  for ( const auto &entry : files )
  {
    QFile file( folder + QLatin1Char( '/' ) + entry.first );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    file.write( entry.second );
    // Flushed first, because a later write of buffered data would renew the time. The log ends up
    // two minutes old, a minute before the session start.
    if ( entry.first == QLatin1String( "catalog.log" ) )
      QVERIFY( file.flush() && file.setFileTime( start.addSecs( -60 ), QFileDevice::FileModificationTime ) );
  }

  CrashLogKeeper::Ending found = CrashLogKeeper::Ending::Clean;
  const QString kept = CrashLogKeeper::keepUncleanLog( folder + QStringLiteral( "/crash.log" ), found );
  QCOMPARE( found, CrashLogKeeper::Ending::Unclean );
  // Takes the path returned for the kept crash log, so keepUncleanLog has to come first. The
  // result lists bare file names in this order.
  QCOMPARE( CrashLogKeeper::keepChannelLogs( kept, folder + QStringLiteral( "/startup.log" ) ),
            QStringList( { "enc_parse.previous.log", "render.previous.log" } ) );
  // catalog.log and startup.log keep their names, the two channel logs are renamed, and the old
  // portrayal copy is gone. entryList sorts by name by default, so the order is fixed.
  QCOMPARE( QDir( folder ).entryList( QDir::Files ),
            QStringList( { "catalog.log", "crash.previous.log", "enc_parse.previous.log", "render.previous.log", "startup.log" } ) );
  // The name alone does not show which session the file is from; its content must be the new one,
  // not "older crash".
  QFile encParse( folder + QStringLiteral( "/enc_parse.previous.log" ) );
  QVERIFY( encParse.open( QIODevice::ReadOnly ) );
  QCOMPARE( encParse.readAll(), QByteArray( "[ENC LOAD] 101FR00471520.000\n" ) );
}

// Creates a QCoreApplication only, so the test runs without a display. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN( TestDiagnosticsCrash )
#include "tst_diagnostics_crash.moc"
