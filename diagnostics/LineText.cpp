#include "diagnostics/LineText.h"

namespace
{
void appendEscape( QByteArray &out, uint code )
{
  static const char digits[] = "0123456789abcdef";
  switch ( code )
  {
    case '\n':
      out.append( "\\n" );
      return;
    case '\r':
      out.append( "\\r" );
      return;
    case '\t':
      out.append( "\\t" );
      return;
    default:
      break;
  }
  const int width = code < 0x80 ? 2 : 4;
  out.append( width == 2 ? "\\x" : "\\u" );
  for ( int shift = ( width - 1 ) * 4; shift >= 0; shift -= 4 )
    out.append( digits[( code >> shift ) & 0xf] );
}
} // namespace

QByteArray LineText::escaped( const QByteArray &utf8, Tabs tabs )
{
  const auto *bytes = reinterpret_cast<const unsigned char *>( utf8.constData() );
  const int size = utf8.size();
  QByteArray out;
  // Bytes before this one are in out.
  int copied = 0;
  for ( int i = 0; i < size; )
  {
    const unsigned char byte = bytes[i];
    int length = 0;
    uint code = byte;
    if ( ( byte < 0x20 && ( byte != '\t' || tabs == Tabs::Escape ) ) || byte == 0x7f )
      length = 1;
    // The C1 controls U+0080 to U+009F, NEL among them.
    else if ( byte == 0xc2 && i + 1 < size && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9f )
    {
      length = 2;
      code = bytes[i + 1];
    }
    // U+2028 and U+2029, which text layouts break lines at.
    else if ( byte == 0xe2 && i + 2 < size && bytes[i + 1] == 0x80 && ( bytes[i + 2] == 0xa8 || bytes[i + 2] == 0xa9 ) )
    {
      length = 3;
      code = 0x2000u + ( bytes[i + 2] - 0x80u );
    }
    if ( length == 0 )
    {
      ++i;
      continue;
    }
    if ( copied == 0 )
      out.reserve( size + 16 );
    out.append( utf8.constData() + copied, i - copied );
    appendEscape( out, code );
    i += length;
    copied = i;
  }
  if ( copied == 0 )
    return utf8;
  out.append( utf8.constData() + copied, size - copied );
  return out;
}

QString LineText::escaped( const QString &text, Tabs tabs )
{
  const QByteArray utf8 = text.toUtf8();
  const QByteArray line = escaped( utf8, tabs );
  // Escaping only lengthens: the same size means nothing to escape, and the text stays as given.
  return line.size() == utf8.size() ? text : QString::fromUtf8( line );
}
