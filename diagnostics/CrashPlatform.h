#pragma once

#include "diagnostics/CrashContext.h"

#include <csignal>
#include <cstddef>
#include <cstdint>

/**
 * The operating-system side of crash reports: modules, symbols, stack frames
 * and signal contexts. Everything here may run inside a signal handler, so it
 * uses fixed buffers and no locks of its own.
 */
namespace CrashPlatform
{
struct Module
{
  //! Full path of the module file (never null; may be empty).
  const char *path = "";
  std::uint64_t base = 0;
};

//! Loads what the first stack walk and time stamp would otherwise load lazily.
void prepare();

//! The module that holds \a address.
bool moduleForAddress( std::uint64_t address, Module &module );

/**
 * The symbol that holds \a address, demangled unless \a demangle is false, cut
 * to fit \a nameSize, and the displacement of the address from its start.
 * Only symbols the dynamic linker can see resolve (executables are linked with
 * their symbols exported). A \a returnAddress is looked up by the call before
 * it, which may be the last instruction of its function. Demangling is the one
 * step here that allocates.
 */
bool symbolForAddress( std::uint64_t address, char *name, std::size_t nameSize, std::uint64_t &displacement, bool returnAddress = false, bool demangle = true );

/**
 * Whether one of the \a frames (as from stackFrames) lies in the memory
 * allocator: it may hold its lock, so allocating would hang.
 */
bool allocatorOnStack( const std::uint64_t *frames, int count );

/**
 * The code addresses of the stack from \a context outward, innermost first,
 * at most \a maxFrames; returns how many. The first is the context's
 * instruction pointer.
 */
int stackFrames( const CpuContext &context, std::uint64_t *frames, int maxFrames );

//! The loaded modules in load order, at most \a maxModules; returns how many.
int loadedModules( Module *modules, int maxModules );

//! Full path of the running executable (a static buffer; empty when unknown).
const char *executablePath();

//! The registers of a signal context (the third argument of a SA_SIGINFO handler).
CpuContext contextFromSignal( const void *ucontext );

/**
 * The exception a fatal signal stands for: its code, the faulting
 * instruction and, for an access violation, the kind and the address.
 */
ExceptionRecord exceptionFromSignal( int signal, const siginfo_t *info, const void *ucontext, const CpuContext &context );
} // namespace CrashPlatform
