#pragma once

// Included by exactly one source of a fuzz target, whose libFuzzer start-up calls dropQtMessages():
// Qt's warnings about bad documents would cost more than the parses themselves.

#include <QtGlobal>

namespace
{
void dropQtMessage( QtMsgType, const QMessageLogContext &, const QString & )
{
}

void dropQtMessages()
{
  qInstallMessageHandler( dropQtMessage );
}
} // namespace
