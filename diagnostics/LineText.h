#pragma once

#include <QByteArray>
#include <QString>

/**
 * Text that the program did not write itself (a rule's error, print or drawing instruction), made
 * fit for one line of a log, of a tool's output or of a message box: line ends, other control
 * characters and the Unicode line separators are written visibly ("\n", "\r", "\t", "\x00",
 * "\u2028"), so that the text neither ends its line nor passes for lines of its own. Everything
 * else, backslashes included, stays as it is: ordinary text comes back unchanged, and escaping
 * twice changes nothing more.
 */
namespace LineText
{
enum class Tabs
{
  Keep,
  //! Where tabs separate the fields of the line.
  Escape,
};

//! \a utf8 with what would break its line escaped; bytes that are no valid UTF-8 pass unchanged.
QByteArray escaped( const QByteArray &utf8, Tabs tabs = Tabs::Keep );
QString escaped( const QString &text, Tabs tabs = Tabs::Keep );
} // namespace LineText
