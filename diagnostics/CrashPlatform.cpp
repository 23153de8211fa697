#include "diagnostics/CrashPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
// Frames of the reporting code and the signal trampoline that precede the
// context's own frame in a backtrace taken inside a handler.
constexpr int kOwnFrames = 48;
constexpr int kMaxRawFrames = 256;

// Faults this close to the stack pointer are taken as a stack overflow.
constexpr std::uint64_t kStackOverflowReach = 64 * 1024;

bool sameFunction( std::uint64_t a, std::uint64_t b )
{
  Dl_info infoA;
  Dl_info infoB;
  if ( !dladdr( reinterpret_cast<void *>( a ), &infoA ) || !infoA.dli_saddr )
    return false;
  if ( !dladdr( reinterpret_cast<void *>( b ), &infoB ) || !infoB.dli_saddr )
    return false;
  return infoA.dli_saddr == infoB.dli_saddr;
}

bool inSomeModule( std::uint64_t address )
{
  Dl_info info;
  return dladdr( reinterpret_cast<void *>( address ), &info ) && info.dli_fbase;
}

// Reads our own memory without faulting when it is not mapped.
bool readWord( std::uint64_t address, std::uint64_t &value )
{
  iovec local { &value, sizeof( value ) };
  iovec remote { reinterpret_cast<void *>( address ), sizeof( value ) };
  return process_vm_readv( getpid(), &local, 1, &remote, 1, 0 ) == static_cast<ssize_t>( sizeof( value ) );
}

// The exported symbol that holds \a address; a return address is looked up by
// the call before it, which may be the last instruction of its function.
bool symbolInfo( std::uint64_t address, bool returnAddress, Dl_info &info )
{
  const std::uint64_t lookup = returnAddress && address > 0 ? address - 1 : address;
  return dladdr( reinterpret_cast<void *>( lookup ), &info ) && info.dli_sname && info.dli_saddr;
}

struct ModuleWalk
{
  CrashPlatform::Module *modules = nullptr;
  int maxModules = 0;
  int count = 0;
};

int collectModule( dl_phdr_info *info, size_t, void *data )
{
  auto *walk = static_cast<ModuleWalk *>( data );
  if ( walk->count >= walk->maxModules )
    return 1;

  // The module starts at its lowest loadable segment.
  std::uint64_t lowest = ~std::uint64_t( 0 );
  for ( int i = 0; i < info->dlpi_phnum; ++i )
  {
    if ( info->dlpi_phdr[i].p_type == PT_LOAD )
      lowest = std::min<std::uint64_t>( lowest, info->dlpi_phdr[i].p_vaddr );
  }
  if ( lowest == ~std::uint64_t( 0 ) )
    lowest = 0;
  const std::uint64_t pageSize = static_cast<std::uint64_t>( getpagesize() );

  CrashPlatform::Module &module = walk->modules[walk->count++];
  module.base = ( info->dlpi_addr + lowest ) & ~( pageSize - 1 );
  // The program itself has no name in the list.
  module.path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : CrashPlatform::executablePath();
  return 0;
}
} // namespace

namespace CrashPlatform
{
void prepare()
{
  // The first backtrace loads the unwinder and the first local time reads the
  // time zone: both allocate, which a signal handler must not.
  void *frames[4];
  backtrace( frames, 4 );
  tzset();
  std::time_t now = std::time( nullptr );
  std::tm local {};
  localtime_r( &now, &local );
  Module module;
  moduleForAddress( reinterpret_cast<std::uint64_t>( &prepare ), module );
}

bool moduleForAddress( std::uint64_t address, Module &module )
{
  Dl_info info;
  link_map *map = nullptr;
  if ( !dladdr1( reinterpret_cast<void *>( address ), &info, reinterpret_cast<void **>( &map ), RTLD_DL_LINKMAP ) || !info.dli_fbase )
    return false;
  module.base = reinterpret_cast<std::uint64_t>( info.dli_fbase );
  // The program itself is unnamed in the linker's list (dladdr would give argv[0]).
  module.path = map && map->l_name && map->l_name[0] ? map->l_name : executablePath();
  return true;
}

bool symbolForAddress( std::uint64_t address, char *name, std::size_t nameSize, std::uint64_t &displacement, bool returnAddress, bool demangle )
{
  Dl_info info;
  if ( nameSize == 0 || !symbolInfo( address, returnAddress, info ) )
    return false;

  int status = -1;
  char *demangled = demangle ? abi::__cxa_demangle( info.dli_sname, nullptr, nullptr, &status ) : nullptr;
  const char *text = status == 0 && demangled ? demangled : info.dli_sname;
  const std::size_t length = std::min( std::strlen( text ), nameSize - 1 );
  std::memcpy( name, text, length );
  name[length] = '\0';
  std::free( demangled );

  displacement = address - reinterpret_cast<std::uint64_t>( info.dli_saddr );
  return true;
}

int stackFrames( const CpuContext &context, std::uint64_t *frames, int maxFrames )
{
  if ( maxFrames <= 0 )
    return 0;

  void *raw[kMaxRawFrames];
  const int rawCount = backtrace( raw, std::min( maxFrames + kOwnFrames, kMaxRawFrames ) );

  // A signal context's instruction pointer shows up as it is beyond the
  // trampoline; a captured context lies in a function that is on the stack.
  int start = -1;
  for ( int i = 0; i < rawCount && start < 0; ++i )
  {
    if ( reinterpret_cast<std::uint64_t>( raw[i] ) == context.rip )
      start = i;
  }
  // Other entries are return addresses: the call lies just before them (a call
  // to a function that does not return may be the last bytes of its caller).
  for ( int i = 0; i < rawCount && start < 0; ++i )
  {
    if ( sameFunction( reinterpret_cast<std::uint64_t>( raw[i] ) - 1, context.rip ) )
      start = i;
  }

  int count = 0;
  frames[count++] = context.rip;
  if ( start >= 0 )
  {
    for ( int i = start + 1; i < rawCount && count < maxFrames; ++i )
    {
      const std::uint64_t pc = reinterpret_cast<std::uint64_t>( raw[i] );
      if ( pc == 0 )
        break;
      frames[count++] = pc;
    }
  }

  // Execution outside any module (a call through a bad pointer) has no unwind
  // data: like a leaf function, its caller's return address is at the stack pointer.
  if ( count == 1 && count < maxFrames && !inSomeModule( context.rip ) )
  {
    std::uint64_t returnAddress = 0;
    if ( readWord( context.rsp, returnAddress ) && inSomeModule( returnAddress ) )
      frames[count++] = returnAddress;
  }
  return count;
}

bool allocatorOnStack( const std::uint64_t *frames, int count )
{
  static const char *const entryPoints[] = {
    "malloc", "free", "calloc", "realloc", "reallocarray", "memalign", "posix_memalign", "aligned_alloc",
    "valloc", "pvalloc", "malloc_trim", "__libc_malloc", "__libc_free", "__libc_calloc", "__libc_realloc",
    "__libc_memalign"
  };
  for ( int i = 0; i < count; ++i )
  {
    Dl_info info;
    // Beyond the first frame, addresses are return addresses.
    if ( !symbolInfo( frames[i], i > 0, info ) )
      continue;
    for ( const char *entryPoint : entryPoints )
    {
      if ( std::strcmp( info.dli_sname, entryPoint ) == 0 )
        return true;
    }
  }
  return false;
}

int loadedModules( Module *modules, int maxModules )
{
  if ( !modules || maxModules <= 0 )
    return 0;
  ModuleWalk walk;
  walk.modules = modules;
  walk.maxModules = maxModules;
  dl_iterate_phdr( &collectModule, &walk );
  return walk.count;
}

const char *executablePath()
{
  static char path[4096];
  const ssize_t length = readlink( "/proc/self/exe", path, sizeof( path ) - 1 );
  path[length > 0 ? length : 0] = '\0';
  return path;
}

CpuContext contextFromSignal( const void *ucontext )
{
  CpuContext context;
  if ( !ucontext )
    return context;
#if defined( __x86_64__ )
  const greg_t *registers = static_cast<const ucontext_t *>( ucontext )->uc_mcontext.gregs;
  context.rip = static_cast<std::uint64_t>( registers[REG_RIP] );
  context.rsp = static_cast<std::uint64_t>( registers[REG_RSP] );
  context.rbp = static_cast<std::uint64_t>( registers[REG_RBP] );
  context.rax = static_cast<std::uint64_t>( registers[REG_RAX] );
  context.rbx = static_cast<std::uint64_t>( registers[REG_RBX] );
  context.rcx = static_cast<std::uint64_t>( registers[REG_RCX] );
  context.rdx = static_cast<std::uint64_t>( registers[REG_RDX] );
  context.rsi = static_cast<std::uint64_t>( registers[REG_RSI] );
  context.rdi = static_cast<std::uint64_t>( registers[REG_RDI] );
#endif
  return context;
}

ExceptionRecord exceptionFromSignal( int signal, const siginfo_t *info, const void *ucontext, const CpuContext &context )
{
  ExceptionRecord record;
  record.address = context.rip;
  const int code = info ? info->si_code : SI_USER;
  const std::uint64_t faultAddress = info ? reinterpret_cast<std::uint64_t>( info->si_addr ) : 0;
  // A signal sent by a process carries no fault data.
  const bool fromKernel = code > 0;

  switch ( signal )
  {
    case SIGSEGV:
    {
      const std::uint64_t distance = faultAddress > context.rsp ? faultAddress - context.rsp : context.rsp - faultAddress;
      if ( fromKernel && context.rsp != 0 && distance <= kStackOverflowReach )
      {
        record.code = ExceptionCode::StackOverflow;
        break;
      }
      record.code = ExceptionCode::AccessViolation;
      if ( !fromKernel )
        break;

      std::uint64_t kind = AccessKind::Read;
#if defined( __x86_64__ )
      // The page-fault error code tells a write (bit 1) and an instruction fetch (bit 4).
      if ( ucontext )
      {
        const greg_t error = static_cast<const ucontext_t *>( ucontext )->uc_mcontext.gregs[REG_ERR];
        if ( error & 0x10 )
          kind = AccessKind::Execute;
        else if ( error & 0x2 )
          kind = AccessKind::Write;
      }
#endif
      if ( faultAddress == context.rip )
        kind = AccessKind::Execute;
      record.numberParameters = 2;
      record.parameters[0] = kind;
      record.parameters[1] = faultAddress;
      break;
    }
    case SIGBUS:
      record.code = code == BUS_ADRALN ? ExceptionCode::DatatypeMisalignment : ExceptionCode::InPageError;
      break;
    case SIGILL:
      record.code = ( code == ILL_PRVOPC || code == ILL_PRVREG ) ? ExceptionCode::PrivilegedInstruction : ExceptionCode::IllegalInstruction;
      break;
    case SIGFPE:
      switch ( code )
      {
        case FPE_INTDIV:
          record.code = ExceptionCode::IntegerDivideByZero;
          break;
        case FPE_INTOVF:
          record.code = ExceptionCode::IntegerOverflow;
          break;
        case FPE_FLTDIV:
          record.code = ExceptionCode::FloatDivideByZero;
          break;
        case FPE_FLTOVF:
          record.code = ExceptionCode::FloatOverflow;
          break;
        case FPE_FLTUND:
          record.code = ExceptionCode::FloatUnderflow;
          break;
        case FPE_FLTRES:
          record.code = ExceptionCode::FloatInexactResult;
          break;
        case FPE_FLTSUB:
          record.code = ExceptionCode::ArrayBoundsExceeded;
          break;
        default:
          record.code = ExceptionCode::FloatInvalidOperation;
          break;
      }
      break;
    case SIGTRAP:
      record.code = ExceptionCode::Breakpoint;
      break;
    default:
      break;
  }
  return record;
}
} // namespace CrashPlatform
