#include "portrayal/rules/LuaInstructionTexts.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
constexpr std::size_t InitialSlots = 1024;

bool isAscii( const char *data, std::size_t length )
{
  for ( std::size_t i = 0; i < length; ++i )
  {
    if ( static_cast<unsigned char>( data[i] ) >= 0x80 )
      return false;
  }
  return true;
}
} // namespace

void LuaInstructionTexts::clear()
{
  entries.clear();
  used = 0;
}

LuaInstructionTexts::Slot &LuaInstructionTexts::slotOf( const char *data )
{
  const std::size_t mask = entries.size() - 1;
  // Lua's strings start at one offset into 16-byte aligned blocks: the low bits say nothing.
  const std::uint64_t block = reinterpret_cast<std::uintptr_t>( data ) >> 4;
  std::size_t i = static_cast<std::size_t>( block * UINT64_C( 0x9E3779B97F4A7C15 ) >> 32 ) & mask;
  while ( entries[i].data && entries[i].data != data )
    i = ( i + 1 ) & mask;
  return entries[i];
}

void LuaInstructionTexts::grow()
{
  const std::size_t size = entries.empty() ? InitialSlots : 2 * entries.size();
  std::vector<Slot> old = std::exchange( entries, std::vector<Slot>( size ) );
  for ( Slot &slot : old )
  {
    if ( slot.data )
      slotOf( slot.data ) = std::move( slot );
  }
}

QString LuaInstructionTexts::text( const char *data, std::size_t length )
{
  const int size = static_cast<int>( length );
  if ( length > MaxLength || !data )
    return QString::fromUtf8( data, size );
  if ( entries.empty() )
    grow();
  Slot *slot = &slotOf( data );
  if ( slot->data )
  {
    // An ASCII text equal to the bytes read as Latin-1 is what they convert to.
    if ( slot->bytes.isEmpty() ? slot->text == QLatin1String( data, size )
                               : slot->bytes.size() == size && std::memcmp( slot->bytes.constData(), data, length ) == 0 )
      return slot->text;
  }
  else
  {
    if ( used >= MaxTexts )
    {
      clear();
      grow();
      slot = &slotOf( data );
    }
    else if ( 2 * ( used + 1 ) > static_cast<int>( entries.size() ) )
    {
      grow();
      slot = &slotOf( data );
    }
    ++used;
    slot->data = data;
  }
  // New, or Lua freed the string that was here and made another at its address.
  slot->text = QString::fromUtf8( data, size );
  slot->bytes = isAscii( data, length ) ? QByteArray() : QByteArray( data, size );
  return slot->text;
}
