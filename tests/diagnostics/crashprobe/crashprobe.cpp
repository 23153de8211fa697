// Installs the crash hooks like main does, then fails in one way:
//   diagnostics_crashprobe MODE CRASH_LOG
// Before failing it prints "armed <CLOCK_MONOTONIC ns>" so the caller can time the report.

#include "diagnostics/CrashHandlers.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <thread>

namespace CrashProbe
{
// Volatile so the compiler can neither see the null pointers nor fold the faults away.
volatile int *volatile nullPointer = nullptr;
volatile int zero = 0;
volatile int sink = 0;

__attribute__( ( noinline ) ) int readNull()
{
  return *nullPointer;
}

__attribute__( ( noinline ) ) void writeNull()
{
  *nullPointer = 1;
}

__attribute__( ( noinline ) ) void jumpToData()
{
  void *page = mmap( nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0 );
  if ( page == MAP_FAILED )
    return;
  static_cast<unsigned char *>( page )[0] = 0xC3; // ret, never executed: the page is not executable
  reinterpret_cast<void ( * )()>( page )();
  sink = 1;
}

__attribute__( ( noinline ) ) void illegalInstruction()
{
  __builtin_trap();
}

__attribute__( ( noinline ) ) void breakpoint()
{
#if defined( __x86_64__ ) || defined( __i386__ )
  __asm__ volatile( "int3" );
#else
  __builtin_debugtrap();
#endif
  sink = 1;
}

// Two threads fault at the same moment; only one may write a report.
__attribute__( ( noinline ) ) void faultOnTwoThreads()
{
  std::atomic<int> ready { 0 };
  auto worker = [&ready] {
    ready.fetch_add( 1 );
    while ( ready.load() < 2 )
    {
    }
    sink = readNull();
  };
  std::thread first( worker );
  std::thread second( worker );
  first.join();
  second.join();
}

__attribute__( ( noinline ) ) int divide( int numerator )
{
  return numerator / zero;
}

__attribute__( ( noinline ) ) void throwUncaught()
{
  throw std::runtime_error( "crash probe" );
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__( ( noinline ) ) int recurse( int depth )
{
  volatile char pad[256];
  pad[0] = static_cast<char>( depth );
  return recurse( depth + 1 ) + pad[0];
}
#pragma GCC diagnostic pop

class Shape
{
  public:
    Shape();
    virtual ~Shape() = default;
    virtual int corners() const = 0;
};

// Calls through the vtable while it is still the abstract base's.
__attribute__( ( noinline ) ) int countCorners( const Shape *shape )
{
  return shape->corners();
}

Shape::Shape()
{
  sink = countCorners( this );
}

class Square : public Shape
{
  public:
    int corners() const override { return 4; }
};

__attribute__( ( noinline ) ) void pureCall()
{
  Square square;
  sink = square.corners();
}
} // namespace CrashProbe

namespace
{
void arm()
{
  timespec now {};
  clock_gettime( CLOCK_MONOTONIC, &now );
  std::printf( "armed %lld\n", static_cast<long long>( now.tv_sec ) * 1000000000LL + now.tv_nsec );
  std::fflush( stdout );
}
} // namespace

int main( int argc, char **argv )
{
  if ( argc < 3 )
  {
    std::fprintf( stderr, "usage: %s MODE CRASH_LOG\n", argv[0] );
    return 2;
  }
  const std::string mode = argv[1];
  crashLogPath = QString::fromLocal8Bit( argv[2] );

  // No core files from the deliberate crashes.
  prctl( PR_SET_DUMPABLE, 0, 0, 0, 0 );

  qInstallMessageHandler( messageHandler );
  installCrashHandlers();
  arm();

  if ( mode == "null-read" )
    CrashProbe::sink = CrashProbe::readNull();
  else if ( mode == "null-write" )
    CrashProbe::writeNull();
  else if ( mode == "execute-data" )
    CrashProbe::jumpToData();
  else if ( mode == "illegal-instruction" )
    CrashProbe::illegalInstruction();
  else if ( mode == "breakpoint" )
    CrashProbe::breakpoint();
  else if ( mode == "two-threads" )
    CrashProbe::faultOnTwoThreads();
  else if ( mode == "divide-by-zero" )
    CrashProbe::sink = CrashProbe::divide( 7 );
  else if ( mode == "terminate" )
    CrashProbe::throwUncaught();
  else if ( mode == "pure-call" )
    CrashProbe::pureCall();
  else if ( mode == "stack-overflow" )
    CrashProbe::sink = CrashProbe::recurse( 0 );
  else if ( mode == "qt-warning" )
    qWarning( "probe warning %d", 7 );
  else if ( mode == "qt-debug" )
    qDebug( "probe debug" );
  else if ( mode == "qt-fatal" )
    qFatal( "probe fatal" );
  else
  {
    std::fprintf( stderr, "unknown mode %s\n", mode.c_str() );
    return 2;
  }
  std::printf( "survived\n" );
  return 0;
}
