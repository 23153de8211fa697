#pragma once

#include "diagnostics/CrashContext.h"

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstdint>

/**
 * The process's reports about itself outside the debug channels: start-up
 * breadcrumbs and crash reports in the crash log, the start-up log, and the
 * Qt message handler.
 *
 * Every writer opens its file anew for each call and closes it before it
 * returns, so main may write the same files itself in between.
 */

//! Full path of the crash log; empty until main sets it.
extern QString crashLogPath;

//! Full path of the start-up log; empty until main sets it.
extern QString startupLogPath;

//! Appends "[startup] ", \a message and a line end to the crash log.
void startupTrace( const char *message );

//! Appends \a text unchanged, as UTF-8, to the start-up log.
void appendStartupLog( const QString &text );

//! The Qt message handler: warnings and worse go to the crash log, with a stack trace for a fatal message.
void messageHandler( QtMsgType type, const QMessageLogContext &context, const QString &message );

/**
 * Writes the report of an unhandled fault and returns 0, so that the fault
 * goes on to end the process. On Linux the fatal-signal handler calls it.
 */
long unhandledExceptionFilter( const ExceptionPointers *pointers );

//! Reports an uncaught C++ exception, then aborts.
[[noreturn]] void terminateHandler();

//! Reports a pure virtual call, then aborts.
[[noreturn]] void purecallHandler();

/**
 * Reports an invalid parameter passed to the runtime library, then aborts.
 * The signature is that of the Windows runtime's handler; the C library of
 * Linux has no such hook, so nothing calls it there.
 */
[[noreturn]] void invalidParameterHandler( const wchar_t *expression, const wchar_t *function, const wchar_t *file, unsigned int line, std::uintptr_t reserved );

//! The handler of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP).
void fatalSignalHandler( int signal, siginfo_t *info, void *ucontext );

/**
 * Installs the crash hooks: the fatal-signal handler on an alternate signal
 * stack of the calling thread, the terminate handler and the pure-call hook.
 * Call it after crashLogPath is set: the hooks write to the path it held then.
 * The Qt message handler is installed separately, with qInstallMessageHandler.
 */
void installCrashHandlers();
