/*
 * Narrows UTF-16 units to bytes while they are ASCII, and converts the whole text at the first one
 * that is not.
 */
#include "portrayal/rules/Utf8Text.h"

#include <QByteArray>

#include <algorithm>

Utf8Text::Utf8Text( const QString &text, char prefix )
{
  const int offset = prefix ? 1 : 0;
  const int size = text.size();
  chars.resize( offset + size + 1 );
  if ( prefix )
    chars[0] = prefix;
  const QChar *units = text.constData();
  for ( int i = 0; i < size; ++i )
  {
    const ushort c = units[i].unicode();
    if ( c >= 0x80 )
    {
      // Overwrites the bytes copied so far but keeps the prefix: "é" after "!" gives three bytes
      // and the NUL.
      const QByteArray utf8 = text.toUtf8();
      chars.resize( offset + utf8.size() + 1 );
      std::copy( utf8.constData(), utf8.constData() + utf8.size(), chars.data() + offset );
      chars[offset + utf8.size()] = 0;
      return;
    }
    chars[offset + i] = static_cast<char>( c );
  }
  chars[offset + size] = 0;
}
