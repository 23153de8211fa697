#pragma once

#include "diagnostics/CrashContext.h"
#include "diagnostics/CrashTextStream.h"

#include <cstdint>

/**
 * Writers of the crash-report blocks. They may run inside a signal handler:
 * no heap allocation of their own, no locks.
 */

//! At most this many frames are written per stack trace.
constexpr int kMaxStackFrames = 64;

//! At most this many modules are listed.
constexpr int kMaxListedModules = 512;

//! A whole report: header, exception lines, registers, stack trace and modules.
void writeCrashReport( CrashTextStream &stream, const char *title, const ExceptionPointers *pointers );

//! "module + 0xOFFSET", or the bare address when no module holds it.
void writeAddressWithModule( CrashTextStream &stream, std::uint64_t address );

//! The stack-trace block of the stack from \a context outward.
void writeStackTrace( CrashTextStream &stream, const CpuContext &context );

//! The module block of the loaded modules.
void writeLoadedModules( CrashTextStream &stream );

//! The local time now as "yyyy-MM-dd HH:mm:ss.zzz".
void writeTimeStamp( CrashTextStream &stream );
