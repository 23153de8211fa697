#pragma once

#include <cstddef>
#include <cstdint>

/**
 * The CPU state and exception data a crash report is written from.
 *
 * The codes and the layout follow the crash-log format, which names Windows
 * exception codes; on Linux a fatal signal is mapped onto them.
 */

//! The registers a crash report shows, in the order it shows them.
struct CpuContext
{
  std::uint64_t rip = 0;
  std::uint64_t rsp = 0;
  std::uint64_t rbp = 0;
  std::uint64_t rax = 0;
  std::uint64_t rbx = 0;
  std::uint64_t rcx = 0;
  std::uint64_t rdx = 0;
  std::uint64_t rsi = 0;
  std::uint64_t rdi = 0;
};

struct ExceptionRecord
{
  std::uint32_t code = 0;
  //! The instruction that faulted.
  std::uint64_t address = 0;
  std::uint32_t numberParameters = 0;
  //! For an access violation: the kind (0 read, 1 write, 8 execute) and the inaccessible address.
  std::uint64_t parameters[2] = { 0, 0 };
};

struct ExceptionPointers
{
  const ExceptionRecord *record = nullptr;
  const CpuContext *context = nullptr;
};

namespace ExceptionCode
{
constexpr std::uint32_t AccessViolation = 0xC0000005;
constexpr std::uint32_t InPageError = 0xC0000006;
constexpr std::uint32_t DatatypeMisalignment = 0x80000002;
constexpr std::uint32_t Breakpoint = 0x80000003;
constexpr std::uint32_t IllegalInstruction = 0xC000001D;
constexpr std::uint32_t ArrayBoundsExceeded = 0xC000008C;
constexpr std::uint32_t FloatDivideByZero = 0xC000008E;
constexpr std::uint32_t FloatInexactResult = 0xC000008F;
constexpr std::uint32_t FloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t FloatOverflow = 0xC0000091;
constexpr std::uint32_t FloatStackCheck = 0xC0000092;
constexpr std::uint32_t FloatUnderflow = 0xC0000093;
constexpr std::uint32_t IntegerDivideByZero = 0xC0000094;
constexpr std::uint32_t IntegerOverflow = 0xC0000095;
constexpr std::uint32_t PrivilegedInstruction = 0xC0000096;
constexpr std::uint32_t StackOverflow = 0xC00000FD;
constexpr std::uint32_t BufferOverrun = 0xC0000409;
constexpr std::uint32_t CppException = 0xE06D7363;

// Synthetic codes of the hooks that have no real exception.
constexpr std::uint32_t Terminate = 0xE0000001;
constexpr std::uint32_t PureCall = 0xE0000002;
constexpr std::uint32_t InvalidParameter = 0xE0000003;
} // namespace ExceptionCode

//! Kinds of an access violation (the first exception parameter).
namespace AccessKind
{
constexpr std::uint64_t Read = 0;
constexpr std::uint64_t Write = 1;
constexpr std::uint64_t Execute = 8;
} // namespace AccessKind

//! The name a crash report gives \a code; "Unknown" for any code without one.
const char *exceptionName( std::uint32_t code );

/**
 * Captures the registers at the point of the call: the instruction pointer
 * lies in the calling function, as a hook's report needs it. Always inlined
 * for that reason.
 */
#if defined( __GNUC__ )
__attribute__( ( always_inline ) )
#endif
inline void captureCpuContext( CpuContext &context )
{
#if defined( __x86_64__ )
  static_assert( offsetof( CpuContext, rip ) == 0 && offsetof( CpuContext, rdi ) == 64, "layout used by the capture" );
  __asm__ volatile(
    "movq %%rax, 24(%0)\n\t"
    "movq %%rsp, 8(%0)\n\t"
    "movq %%rbp, 16(%0)\n\t"
    "movq %%rbx, 32(%0)\n\t"
    "movq %%rcx, 40(%0)\n\t"
    "movq %%rdx, 48(%0)\n\t"
    "movq %%rsi, 56(%0)\n\t"
    "movq %%rdi, 64(%0)\n\t"
    "leaq 0(%%rip), %%rax\n\t"
    "movq %%rax, 0(%0)\n\t"
    :
    : "r"( &context )
    : "rax", "memory" );
#else
  // Registers are read on x86-64 only; elsewhere the report shows the frame alone.
  context = CpuContext();
  context.rbp = reinterpret_cast<std::uint64_t>( __builtin_frame_address( 0 ) );
#endif
}
