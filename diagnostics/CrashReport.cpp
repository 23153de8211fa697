/*
 * Turns an exception record and a register context into the text of a crash report on a
 * CrashTextStream. The header, the exception lines and the registers need only the data passed in
 * and come first; the stack walk and the module list, which ask CrashPlatform for more, follow.
 * The fault line and each stack frame print their address through writeAddressWithModule, so they
 * show the same module-relative form and can be compared between runs that loaded a module at
 * different bases. Text comes from literals, fixed arrays or the platform layer, so nothing here
 * allocates by itself.
 */
#include "diagnostics/CrashReport.h"

#include "diagnostics/CrashPlatform.h"

#include <cstring>
#include <ctime>

namespace
{
// Symbol names longer than this are cut.
constexpr std::size_t kMaxSymbolName = 2000;

// Kinds other than read and write fall into the execute case, so an unexpected value is also
// reported as an execute fault.
const char *violationKind( std::uint64_t kind )
{
  switch ( kind )
  {
    case AccessKind::Read:
      return "READ";
    case AccessKind::Write:
      return "WRITE";
    default:
      return "EXECUTE (DEP)";
  }
}

// Returns a pointer into the given path rather than a copy, so it lives only as long as that path:
// "/usr/lib/libm.so" gives "libm.so". A path without a slash comes back whole; null is not
// accepted.
const char *fileNameOf( const char *path )
{
  const char *slash = std::strrchr( path, '/' );
  return slash ? slash + 1 : path;
}
} // namespace

// A code without a case yields "Unknown"; writeCrashReport prints the raw number beside the name,
// so the information is not lost.
const char *exceptionName( std::uint32_t code )
{
  switch ( code )
  {
    case ExceptionCode::AccessViolation:
      return "Access Violation";
    case ExceptionCode::DatatypeMisalignment:
      return "Datatype Misalignment";
    case ExceptionCode::Breakpoint:
      return "Breakpoint";
    case ExceptionCode::IllegalInstruction:
      return "Illegal Instruction";
    case ExceptionCode::ArrayBoundsExceeded:
      return "Array Bounds Exceeded";
    case ExceptionCode::FloatDivideByZero:
      return "Float Divide by Zero";
    case ExceptionCode::FloatOverflow:
      return "Float Overflow";
    case ExceptionCode::FloatStackCheck:
      return "Float Stack Check";
    case ExceptionCode::FloatUnderflow:
      return "Float Underflow";
    case ExceptionCode::IntegerDivideByZero:
      return "Integer Divide by Zero";
    case ExceptionCode::IntegerOverflow:
      return "Integer Overflow";
    case ExceptionCode::PrivilegedInstruction:
      return "Privileged Instruction";
    case ExceptionCode::StackOverflow:
      return "Stack Overflow";
    case ExceptionCode::BufferOverrun:
      return "Buffer Overrun (GS)";
    case ExceptionCode::CppException:
      return "C++ Exception (throw)";
    default:
      return "Unknown";
  }
}

void writeTimeStamp( CrashTextStream &stream )
{
  timespec now {};
  clock_gettime( CLOCK_REALTIME, &now );
  std::tm local {};
  localtime_r( &now.tv_sec, &local );
  // tm_year counts from 1900 and tm_mon from 0, so stored values of 124 and 0 print as "2024-01".
  // The digit counts keep the stamp at a fixed width.
  stream.dec( static_cast<std::uint64_t>( local.tm_year + 1900 ), 4 ) << '-';
  stream.dec( static_cast<std::uint64_t>( local.tm_mon + 1 ), 2 ) << '-';
  stream.dec( static_cast<std::uint64_t>( local.tm_mday ), 2 ) << ' ';
  stream.dec( static_cast<std::uint64_t>( local.tm_hour ), 2 ) << ':';
  stream.dec( static_cast<std::uint64_t>( local.tm_min ), 2 ) << ':';
  stream.dec( static_cast<std::uint64_t>( local.tm_sec ), 2 ) << '.';
  // Nanoseconds are cut, not rounded, to milliseconds: 7654321 becomes 7 and prints as "007".
  stream.dec( static_cast<std::uint64_t>( now.tv_nsec / 1000000 ), 3 );
}

void writeCrashReport( CrashTextStream &stream, const char *title, const ExceptionPointers *pointers )
{
  // The leading line end puts the header on a line of its own even when the output before it
  // stopped in mid-line.
  stream << "\n[";
  writeTimeStamp( stream );
  stream << "] [CRASH] " << title << "\n";

  // Either pointer, or the whole pair, may be missing. The default-constructed objects then take
  // their place, so the report keeps its full layout and the code below needs no null tests.
  const ExceptionRecord noRecord;
  const CpuContext noContext;
  const ExceptionRecord &record = pointers && pointers->record ? *pointers->record : noRecord;
  const CpuContext &context = pointers && pointers->context ? *pointers->context : noContext;

  stream << "  Exception code    : 0x";
  stream.hex( record.code ) << " (" << exceptionName( record.code ) << ")\n";
  // Only an access violation carries these parameters: the first is the kind, the second the
  // address accessed. A write through a null pointer reads "WRITE at 0x0". The address printed
  // after this block is that of the faulting instruction instead.
  if ( record.code == ExceptionCode::AccessViolation && record.numberParameters >= 2 )
  {
    stream << "  Violation type    : " << violationKind( record.parameters[0] ) << " at 0x";
    stream.hex( record.parameters[1] ) << "\n";
  }
  stream << "  Faulting address  : 0x";
  stream.hex( record.address ) << "  (";
  writeAddressWithModule( stream, record.address );
  stream << ")\n";

  stream << "\n  CPU registers:\n";
  const struct
  {
    const char *label;
    std::uint64_t value;
  } registers[] = {
    { "    RIP = 0x", context.rip },
    { "    RSP = 0x", context.rsp },
    { "    RBP = 0x", context.rbp },
    { "    RAX = 0x", context.rax },
    { "    RBX = 0x", context.rbx },
    { "    RCX = 0x", context.rcx },
    { "    RDX = 0x", context.rdx },
    { "    RSI = 0x", context.rsi },
    { "    RDI = 0x", context.rdi },
  };
  for ( const auto &reg : registers )
  {
    stream << reg.label;
    stream.hex( reg.value ) << "\n";
  }

  // By now the lines above have been flushed, as each ended in a line end, so a hang or second
  // fault during the stack walk costs only the later blocks.
  writeStackTrace( stream, context );
  writeLoadedModules( stream );
  stream << "\n";
}

void writeAddressWithModule( CrashTextStream &stream, std::uint64_t address )
{
  CrashPlatform::Module module;
  if ( CrashPlatform::moduleForAddress( address, module ) )
  {
    stream << fileNameOf( module.path ) << " + 0x";
    // The 8 digits are a minimum: base 0x7F0000000000 and address 0x7F0000001234 give "00001234",
    // while a larger offset prints in full.
    stream.hex( address - module.base, 8 );
  }
  else
  {
    stream << "0x";
    stream.hex( address, 16 );
  }
}

void writeStackTrace( CrashTextStream &stream, const CpuContext &context )
{
  // The heading goes out before the walk starts, so a report that ends here shows which step it
  // had reached.
  stream << "\n  Stack trace (innermost first):\n";

  std::uint64_t frames[kMaxStackFrames];
  const int count = CrashPlatform::stackFrames( context, frames, kMaxStackFrames );
  // A fault inside the allocator may leave its lock held, and demangling
  // allocates: such a trace shows the names as linked rather than hang.
  const bool demangle = !CrashPlatform::allocatorOnStack( frames, count );
  // One extra byte for the terminator. The buffer is reused for every frame and read only after a
  // successful lookup.
  char symbol[kMaxSymbolName + 1];
  for ( int i = 0; i < count; ++i )
  {
    stream << "    #";
    stream.dec( static_cast<std::uint64_t>( i ), 2 ) << "  ";
    writeAddressWithModule( stream, frames[i] );
    // The displacement is decimal while the module offset is hexadecimal, as in "#03  libm.so +
    // 0x00001234  [sin + 20]". A frame without a symbol keeps just its module part.
    std::uint64_t displacement = 0;
    // Beyond the first frame, addresses are return addresses.
    if ( CrashPlatform::symbolForAddress( frames[i], symbol, sizeof( symbol ), displacement, i > 0, demangle ) )
    {
      stream << "  [" << symbol << " + ";
      stream.dec( displacement ) << "]";
    }
    stream << "\n";
  }
}

void writeLoadedModules( CrashTextStream &stream )
{
  // Static storage keeps the 512 entries off the stack, which may be small or nearly used up in a
  // signal handler. Each call overwrites the same table.
  static CrashPlatform::Module modules[kMaxListedModules];
  const int count = CrashPlatform::loadedModules( modules, kMaxListedModules );
  if ( count <= 0 )
    return;

  stream << "\n  Loaded modules (";
  stream.dec( static_cast<std::uint64_t>( count ) ) << "):\n";
  for ( int i = 0; i < count; ++i )
  {
    stream << "    0x";
    stream.hex( modules[i].base, 16 ) << "  " << modules[i].path << "\n";
  }
}
