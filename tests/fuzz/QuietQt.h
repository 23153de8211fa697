#pragma once

// Included by exactly one source of a fuzz target: its libFuzzer start-up drops Qt's messages,
// whose warnings about bad documents would cost more than the parses themselves.

#include <QtGlobal>

namespace
{
void dropQtMessage( QtMsgType, const QMessageLogContext &, const QString & )
{
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  qInstallMessageHandler( dropQtMessage );
  return 0;
}
