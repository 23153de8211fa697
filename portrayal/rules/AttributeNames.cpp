#include "portrayal/rules/AttributeNames.h"

// Lower-casing lengthens a name only by a combining mark, never to plain ASCII: other sizes differ.
bool isAttributeNamed( const QString &name, QLatin1String lowerName )
{
  if ( name.size() != lowerName.size() )
    return false;
  const QChar *chars = name.constData();
  for ( int i = 0; i < name.size(); ++i )
  {
    const ushort c = chars[i].unicode();
    if ( c >= 0x80 )
      return name.toLower() == lowerName;
    if ( ( c >= 'A' && c <= 'Z' ? c + ( 'a' - 'A' ) : c ) != static_cast<uchar>( lowerName.data()[i] ) )
      return false;
  }
  return true;
}
