#include "portrayal/rules/LuaInstructionTexts.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
constexpr std::size_t InitialSlots = 1024;
} // namespace

void LuaInstructionTexts::clear()
{
  entries.clear();
  used = 0;
  bytes.clear();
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
  if ( slot->data && slot->length == length && std::memcmp( bytes.constData() + slot->offset, data, length ) == 0 )
    return slot->text;
  // New, or Lua freed the string that was here and made another at its address, whose bytes
  // before stay unread until the texts start afresh.
  if ( used >= MaxTexts || bytes.size() > MaxBytes - size )
  {
    clear();
    grow();
    slot = &slotOf( data );
  }
  else if ( !slot->data && 2 * ( used + 1 ) > static_cast<int>( entries.size() ) )
  {
    grow();
    slot = &slotOf( data );
  }
  if ( !slot->data )
  {
    ++used;
    slot->data = data;
  }
  slot->text = QString::fromUtf8( data, size );
  slot->offset = static_cast<quint32>( bytes.size() );
  slot->length = static_cast<quint32>( length );
  bytes.append( data, size );
  return slot->text;
}
