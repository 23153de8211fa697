// Installs the crash hooks like main does, then fails in one way:
//   diagnostics_crashprobe MODE CRASH_LOG
// Before failing it prints "armed <CLOCK_MONOTONIC ns>" so the caller can time the report.

#include "diagnostics/CrashHandlers.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <link.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace CrashProbe
{
// Volatile so the compiler can neither see the null pointers nor fold the faults away.
volatile int *volatile nullPointer = nullptr;
volatile int zero = 0;
volatile int sink = 0;
void *volatile sinkPointer = nullptr;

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

/**
 * Faults inside the allocator while it holds its lock, as heap corruption
 * does: a freed chunk's list link is pointed at nothing, and the next
 * allocation that walks the list follows it. Relies on glibc's allocator.
 */
__attribute__( ( noinline ) ) void faultInAllocator()
{
  // From the first thread on, the allocator locks its arena.
  std::thread( [] {} ).join();
  // Empty the per-thread caches, so that any allocation of the report would need that lock.
  for ( std::size_t size = 8; size <= 1100; size += 8 )
  {
    for ( int i = 0; i < 8; ++i )
      sinkPointer = std::malloc( size );
  }
  // Three neighbours (chunks of 0x510 bytes), so that the middle one, freed,
  // goes to the unsorted list without merging. Volatile: the compiler would
  // drop the unused blocks and the store into freed memory.
  char *volatile chunks[3] = {};
  for ( int attempt = 0; attempt < 1000; ++attempt )
  {
    for ( char *volatile &chunk : chunks )
      chunk = static_cast<char *>( std::malloc( 0x500 ) );
    if ( chunks[1] == chunks[0] + 0x510 && chunks[2] == chunks[1] + 0x510 )
      break;
  }
  std::free( chunks[1] );
  *reinterpret_cast<void *volatile *>( chunks[1] + sizeof( void * ) ) = reinterpret_cast<void *>( 0x10 ); // its back link
  sinkPointer = std::malloc( 0x600 );
}

// Another thread holds the dynamic linker's module list while this one faults:
// the report cannot list the modules and is cut off by its watchdog.
__attribute__( ( noinline ) ) void faultWhileModulesLocked()
{
  static std::atomic<bool> locked { false };
  std::thread( [] {
    dl_iterate_phdr(
      []( dl_phdr_info *, std::size_t, void * ) -> int {
        locked = true;
        for ( ;; )
          pause();
      },
      nullptr );
  } ).detach();
  while ( !locked )
  {
  }
  sink = readNull();
}

// Nothing in the C library calls this hook; the program may.
__attribute__( ( noinline ) ) void invalidParameter()
{
  invalidParameterHandler( nullptr, nullptr, nullptr, 0, 0 );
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
  else if ( mode == "allocator-fault" )
    CrashProbe::faultInAllocator();
  else if ( mode == "modules-locked" )
    CrashProbe::faultWhileModulesLocked();
  else if ( mode == "divide-by-zero" )
    CrashProbe::sink = CrashProbe::divide( 7 );
  else if ( mode == "terminate" )
    CrashProbe::throwUncaught();
  else if ( mode == "invalid-parameter" )
    CrashProbe::invalidParameter();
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
