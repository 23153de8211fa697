/*
 * Walks a crash report line by line against fixed texts and regular expressions, so a line out of
 * place gives an error instead of being skipped. readReport takes the head and the registers
 * itself, then passes the same pos on to readStackTrace and readModules, and the first non-empty
 * error text ends the walk. On an error, pos and the structs keep what was read up to then.
 * Frames, module lines and registers are appended, so the caller must pass in fresh structs.
 */
#pragma once

// Reads the blocks of the crash log back for the crash tests. Each reader
// starts at lines[pos], advances pos past its block and returns an empty
// error text, or a description of the first line that breaks the format.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace CrashLogReader
{
struct StackTrace
{
  QStringList frames; // whole frame lines
};

struct Modules
{
  // Stays -1 until the header line has been read, a value no line count can equal.
  int declared = -1;
  QStringList lines;
};

struct Report
{
  QString title;
  QString exception;   // "0x... (name)"
  QString violation;   // empty when the line is absent
  QString faultAddress; // hexadecimal digits
  QString faultLocation;
  QStringList registerValues; // hexadecimal digits, in the written order
  StackTrace stack;
  Modules modules;
};

// Past the end it yields a marker text that matches no expected line or pattern here, so a
// truncated log ends in an ordinary format error instead of an out-of-range access. pos must not
// be negative.
inline QString lineAt( const QStringList &lines, int pos )
{
  return pos < lines.size() ? lines.at( pos ) : QStringLiteral( "<end of file>" );
}

inline QString expectLine( const QStringList &lines, int &pos, const QString &expected )
{
  // pos moves only on a match. The message counts lines from 1, and both texts go into one arg()
  // call so that a "%3" inside the expected text is not taken for a placeholder.
  if ( lineAt( lines, pos ) != expected )
    return QStringLiteral( "line %1: expected \"%2\", got \"%3\"" ).arg( pos + 1 ).arg( expected, lineAt( lines, pos ) );
  ++pos;
  return QString();
}

inline QString readStackTrace( const QStringList &lines, int &pos, StackTrace &stack )
{
  QString error = expectLine( lines, pos, QString() );
  if ( error.isEmpty() )
    error = expectLine( lines, pos, QStringLiteral( "  Stack trace (innermost first):" ) );
  if ( !error.isEmpty() )
    return error;

  // Two forms of location: a name without blanks plus an offset of 8 or more digits, or a bare
  // address of 16 or more. The symbol in brackets is optional and its offset is decimal, as in "
  // [main + 12]".
  static const QRegularExpression frame( QStringLiteral( "^    #(\\d\\d)  (\\S+ \\+ 0x[0-9A-F]{8,}|0x[0-9A-F]{16,})(  \\[.+ \\+ \\d+\\])?$" ) );
  while ( pos < lines.size() && lines.at( pos ).startsWith( QLatin1String( "    #" ) ) )
  {
    const QRegularExpressionMatch match = frame.match( lines.at( pos ) );
    if ( !match.hasMatch() )
      return QStringLiteral( "line %1: not a frame line: \"%2\"" ).arg( pos + 1 ).arg( lines.at( pos ) );
    // The number must equal the count of frames stored so far: #00 comes first, and #03 after two
    // frames is an error. toInt() reads base 10, so "08" is 8.
    if ( match.captured( 1 ).toInt() != stack.frames.size() )
      return QStringLiteral( "line %1: frame number out of sequence" ).arg( pos + 1 );
    stack.frames << lines.at( pos++ );
  }
  if ( stack.frames.isEmpty() || stack.frames.size() > 64 )
    return QStringLiteral( "%1 frames" ).arg( stack.frames.size() );
  return QString();
}

inline QString readModules( const QStringList &lines, int &pos, Modules &modules )
{
  QString error = expectLine( lines, pos, QString() );
  if ( !error.isEmpty() )
    return error;
  static const QRegularExpression header( QStringLiteral( "^  Loaded modules \\((\\d+)\\):$" ) );
  const QRegularExpressionMatch match = header.match( lineAt( lines, pos ) );
  if ( !match.hasMatch() )
    return QStringLiteral( "line %1: not a module header: \"%2\"" ).arg( pos + 1 ).arg( lineAt( lines, pos ) );
  modules.declared = match.captured( 1 ).toInt();
  ++pos;

  static const QRegularExpression module( QStringLiteral( "^    0x[0-9A-F]{16}  .*$" ) );
  // A malformed line just ends the loop. The count check below then reports it: with 3 declared
  // and the third line broken, 2 lines were read.
  while ( pos < lines.size() && module.match( lines.at( pos ) ).hasMatch() )
    modules.lines << lines.at( pos++ );
  if ( modules.lines.size() != modules.declared )
    return QStringLiteral( "%1 module lines, header says %2" ).arg( modules.lines.size() ).arg( modules.declared );
  return QString();
}

inline QString readReport( const QStringList &lines, int &pos, Report &report )
{
  QString error = expectLine( lines, pos, QString() );
  if ( !error.isEmpty() )
    return error;

  static const QRegularExpression header( QStringLiteral( "^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[CRASH\\] (.+)$" ) );
  QRegularExpressionMatch match = header.match( lineAt( lines, pos ) );
  if ( !match.hasMatch() )
    return QStringLiteral( "line %1: not a report header: \"%2\"" ).arg( pos + 1 ).arg( lineAt( lines, pos ) );
  report.title = match.captured( 1 );
  ++pos;

  static const QRegularExpression code( QStringLiteral( "^  Exception code    : (0x[0-9A-F]+ \\(.+\\))$" ) );
  match = code.match( lineAt( lines, pos ) );
  if ( !match.hasMatch() )
    return QStringLiteral( "line %1: not an exception line: \"%2\"" ).arg( pos + 1 ).arg( lineAt( lines, pos ) );
  report.exception = match.captured( 1 );
  ++pos;

  // This line is optional: without a match pos stays put, and the same line is tried as the
  // faulting address next.
  static const QRegularExpression violation( QStringLiteral( "^  Violation type    : (.+)$" ) );
  match = violation.match( lineAt( lines, pos ) );
  if ( match.hasMatch() )
  {
    report.violation = match.captured( 1 );
    ++pos;
  }

  static const QRegularExpression fault( QStringLiteral( "^  Faulting address  : 0x([0-9A-F]+)  \\((.+)\\)$" ) );
  match = fault.match( lineAt( lines, pos ) );
  if ( !match.hasMatch() )
    return QStringLiteral( "line %1: not a faulting-address line: \"%2\"" ).arg( pos + 1 ).arg( lineAt( lines, pos ) );
  report.faultAddress = match.captured( 1 );
  report.faultLocation = match.captured( 2 );
  ++pos;

  error = expectLine( lines, pos, QString() );
  if ( error.isEmpty() )
    error = expectLine( lines, pos, QStringLiteral( "  CPU registers:" ) );
  if ( !error.isEmpty() )
    return error;
  // The order is fixed, so registerValues ends up with nine entries and RIP at index 0. The
  // pattern depends on the name and so is built anew in each round.
  for ( const char *name : { "RIP", "RSP", "RBP", "RAX", "RBX", "RCX", "RDX", "RSI", "RDI" } )
  {
    const QRegularExpression reg( QStringLiteral( "^    %1 = 0x([0-9A-F]+)$" ).arg( QLatin1String( name ) ) );
    match = reg.match( lineAt( lines, pos ) );
    if ( !match.hasMatch() )
      return QStringLiteral( "line %1: expected register %2: \"%3\"" ).arg( pos + 1 ).arg( QLatin1String( name ), lineAt( lines, pos ) );
    report.registerValues << match.captured( 1 );
    ++pos;
  }

  error = readStackTrace( lines, pos, report.stack );
  if ( error.isEmpty() )
    error = readModules( lines, pos, report.modules );
  // The report closes with a blank line of its own, after the module block.
  if ( error.isEmpty() )
    error = expectLine( lines, pos, QString() );
  return error;
}
} // namespace CrashLogReader
