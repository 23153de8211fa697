#include "portrayal/rules/LuaInstructionTexts.h"

#include <cstring>

QString LuaInstructionTexts::text( const char *data, std::size_t length )
{
  const int size = static_cast<int>( length );
  if ( length > MaxLength )
    return QString::fromUtf8( data, size );
  auto it = texts.find( data );
  if ( it != texts.end() )
  {
    if ( it->bytes.size() == size && std::memcmp( it->bytes.constData(), data, length ) == 0 )
      return it->text;
    // Lua freed the string that was here and made another at its address.
    it->bytes = QByteArray( data, size );
    it->text = QString::fromUtf8( data, size );
    return it->text;
  }
  if ( texts.size() >= MaxTexts )
    texts.clear();
  return texts.insert( data, { QByteArray( data, size ), QString::fromUtf8( data, size ) } )->text;
}
