#include "diagnostics/CrashHandlers.h"

#include "diagnostics/CrashPlatform.h"
#include "diagnostics/CrashReport.h"
#include "diagnostics/CrashTextStream.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

QString crashLogPath;
QString startupLogPath;

// The runtime calls this for a pure virtual call; defining it here routes that
// call to purecallHandler (the C++ runtime has no hook of its own for it).
extern "C" [[noreturn]] void __cxa_pure_virtual() noexcept;

namespace
{
constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP };

// A report that hangs (a lock held by the crashed code) is cut off after this.
constexpr unsigned kWatchdogSeconds = 3;

constexpr std::size_t kAlternateStackSize = 256 * 1024;
alignas( 16 ) char s_alternateStack[kAlternateStackSize];

// The crash log's path as bytes, ready for a signal handler.
char s_crashLogFile[4096];

std::atomic<bool> s_installed { false };
// The thread writing the one report of this process, 0 while none is.
std::atomic<long> s_reportingThread { 0 };
volatile sig_atomic_t s_dyingSignal = SIGABRT;

long currentThreadId()
{
  return static_cast<long>( syscall( SYS_gettid ) );
}

int openForAppend( const char *path )
{
  if ( !path || !path[0] )
    return -1;
  return ::open( path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644 );
}

// Appends one report to the crash log; nothing when the log does not open.
void appendCrashReport( const char *title, const ExceptionPointers *pointers )
{
  const int fd = openForAppend( s_crashLogFile );
  if ( fd < 0 )
    return;
  {
    CrashTextStream stream( fd );
    writeCrashReport( stream, title, pointers );
  }
  ::close( fd );
}

/**
 * Claims the single report of the process. Returns false when a report is
 * already being written: on another thread, after giving it time to finish
 * (the process is about to end anyway); on this thread at once, since that is
 * a crash inside the report itself.
 */
bool claimReport()
{
  const long self = currentThreadId();
  long expected = 0;
  if ( s_reportingThread.compare_exchange_strong( expected, self ) )
    return true;

  if ( expected != self )
  {
    const timespec pause { 0, 50 * 1000 * 1000 };
    for ( unsigned i = 0; i < ( kWatchdogSeconds + 1 ) * 20; ++i )
      nanosleep( &pause, nullptr );
  }
  return false;
}

// Ends the process by \a signal with its default action.
void dieBy( int signal )
{
  struct sigaction action;
  std::memset( &action, 0, sizeof( action ) );
  action.sa_handler = SIG_DFL;
  sigemptyset( &action.sa_mask );
  sigaction( signal, &action, nullptr );

  sigset_t unblock;
  sigemptyset( &unblock );
  sigaddset( &unblock, signal );
  pthread_sigmask( SIG_UNBLOCK, &unblock, nullptr );
  raise( signal );
}

void watchdogExpired( int )
{
  dieBy( s_dyingSignal );
  _exit( 128 + s_dyingSignal );
}

void startWatchdog( int dyingSignal )
{
  s_dyingSignal = dyingSignal;
  struct sigaction action;
  std::memset( &action, 0, sizeof( action ) );
  action.sa_handler = &watchdogExpired;
  sigemptyset( &action.sa_mask );
  sigaction( SIGALRM, &action, nullptr );
  alarm( kWatchdogSeconds );
}

[[noreturn]] void reportAndAbort( std::uint32_t code, const char *title, const CpuContext &context )
{
  if ( claimReport() )
  {
    startWatchdog( SIGABRT );
    ExceptionRecord record;
    record.code = code;
    record.address = context.rip;
    const ExceptionPointers pointers { &record, &context };
    appendCrashReport( title, &pointers );
  }
  // SIGABRT has no handler of ours: the abort writes no second report.
  std::abort();
}

const char *messageTag( QtMsgType type )
{
  switch ( type )
  {
    case QtWarningMsg:
      return "WARNING";
    case QtCriticalMsg:
      return "CRITICAL";
    case QtFatalMsg:
      return "FATAL";
    default:
      return nullptr;
  }
}

bool appendToFile( const QString &path, const QByteArray &bytes )
{
  QFile file( path );
  if ( path.isEmpty() || !file.open( QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text ) )
    return false;
  file.write( bytes );
  return true;
}
} // namespace

void startupTrace( const char *message )
{
  QByteArray line( "[startup] " );
  if ( message )
    line.append( message );
  line.append( '\n' );
  appendToFile( crashLogPath, line );
}

void appendStartupLog( const QString &text )
{
  appendToFile( startupLogPath, text.toUtf8() );
}

void messageHandler( QtMsgType type, const QMessageLogContext &context, const QString &message )
{
  const char *tag = messageTag( type );
  if ( !tag || crashLogPath.isEmpty() )
    return;

  const int fd = openForAppend( QFile::encodeName( crashLogPath ).constData() );
  if ( fd < 0 )
    return;
  {
    CrashTextStream stream( fd );
    stream << "[";
    writeTimeStamp( stream );
    stream << "] [" << tag << "] ";
    const QByteArray text = message.toUtf8();
    stream.write( text.constData(), static_cast<std::size_t>( text.size() ) );
    if ( context.file && context.file[0] )
    {
      stream << "  (" << context.file << ":";
      if ( context.line < 0 )
        stream << "-";
      stream.dec( static_cast<std::uint64_t>( context.line < 0 ? -static_cast<std::int64_t>( context.line ) : context.line ) ) << ")";
    }
    stream << "\n";

    if ( type == QtFatalMsg )
    {
      CpuContext here;
      captureCpuContext( here );
      writeStackTrace( stream, here );
      stream.flush();
    }
  }
  ::close( fd );
}

long unhandledExceptionFilter( const ExceptionPointers *pointers )
{
  appendCrashReport( "Unhandled SEH exception", pointers );
  return 0; // Go on searching: the fault ends the process as it would have.
}

void terminateHandler()
{
  CpuContext context;
  captureCpuContext( context );
  reportAndAbort( ExceptionCode::Terminate, "std::terminate() \xE2\x80\x94 uncaught C++ exception", context );
}

void purecallHandler()
{
  CpuContext context;
  captureCpuContext( context );
  reportAndAbort( ExceptionCode::PureCall, "Pure virtual function call", context );
}

void invalidParameterHandler( const wchar_t *, const wchar_t *, const wchar_t *, unsigned int, std::uintptr_t )
{
  CpuContext context;
  captureCpuContext( context );
  reportAndAbort( ExceptionCode::InvalidParameter, "CRT invalid parameter", context );
}

void fatalSignalHandler( int signal, siginfo_t *info, void *ucontext )
{
  const int savedErrno = errno;
  if ( claimReport() )
  {
    startWatchdog( signal );
    const CpuContext context = CrashPlatform::contextFromSignal( ucontext );
    const ExceptionRecord record = CrashPlatform::exceptionFromSignal( signal, info, ucontext, context );
    const ExceptionPointers pointers { &record, &context };
    unhandledExceptionFilter( &pointers );
  }
  // Die as without the handler: the default action, by the same signal.
  dieBy( signal );
  errno = savedErrno;
}

void installCrashHandlers()
{
  const QByteArray path = QFile::encodeName( crashLogPath );
  if ( static_cast<std::size_t>( path.size() ) < sizeof( s_crashLogFile ) )
    std::memcpy( s_crashLogFile, path.constData(), static_cast<std::size_t>( path.size() ) + 1 );
  else
    s_crashLogFile[0] = '\0';

  if ( s_installed.exchange( true ) )
    return;

  CrashPlatform::prepare();

  // A stack overflow leaves no stack for the handler: it runs on its own.
  stack_t alternate {};
  alternate.ss_sp = s_alternateStack;
  alternate.ss_size = sizeof( s_alternateStack );
  sigaltstack( &alternate, nullptr );

  struct sigaction action;
  std::memset( &action, 0, sizeof( action ) );
  action.sa_sigaction = &fatalSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A fault inside the handler then ends the process at once.
  sigemptyset( &action.sa_mask );
  for ( const int signal : kFatalSignals )
    sigaddset( &action.sa_mask, signal );
  for ( const int signal : kFatalSignals )
    sigaction( signal, &action, nullptr );

  std::set_terminate( &terminateHandler );
}

extern "C" void __cxa_pure_virtual() noexcept
{
  if ( s_installed )
    purecallHandler();

  // Not installed: what the C++ runtime does itself.
  static const char message[] = "pure virtual method called\n";
  [[maybe_unused]] const ssize_t written = ::write( STDERR_FILENO, message, sizeof( message ) - 1 );
  std::terminate();
}
