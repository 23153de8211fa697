/*
 * Cuts a record's directory into entries of tag, length and position, whose widths are given to
 * the constructor, and appends them to three parallel lists. parse() either adds all entries of a
 * call or leaves the lists and recordCursor as they were.
 */
#include "s101/Iso8211Directory.h"

#include "s101/Iso8211Cursor.h"

Iso8211Directory::Iso8211Directory( qint8 sizeOfFieldTag, qint8 sizeOfFieldLength, qint8 sizeOfFieldPosition )
  : sizeOfFieldTag( sizeOfFieldTag )
  , sizeOfFieldLength( sizeOfFieldLength )
  , sizeOfFieldPosition( sizeOfFieldPosition )
{
}

bool Iso8211Directory::parse( const quint8 *bytes, quint32 size, quint32 &recordCursor )
{
  // Entry-map characters that are no digits give sizes outside 0-9; an entry of no bytes
  // could never be cut into entries.
  auto isDigitSize = []( qint8 s ) { return s >= 0 && s <= 9; };
  if ( !isDigitSize( sizeOfFieldTag ) || !isDigitSize( sizeOfFieldLength ) || !isDigitSize( sizeOfFieldPosition ) )
    return false;
  const quint32 entrySize = static_cast<quint32>( sizeOfFieldTag + sizeOfFieldLength + sizeOfFieldPosition );
  // Only whole entries are accepted: widths 4, 3 and 4 make 11 bytes, so a size of 33 gives three
  // entries and 34 is refused.
  if ( entrySize == 0 || size % entrySize != 0 )
    return false;

  const std::size_t count = size / entrySize;
  const std::size_t before = tags.size();
  tags.reserve( before + count );
  lengths.reserve( before + count );
  positions.reserve( before + count );

  Iso8211Cursor reader( bytes, size );
  for ( std::size_t i = 0; i < count; ++i )
  {
    tags.push_back( reader.readFixedText( static_cast<quint32>( sizeOfFieldTag ) ) );
    lengths.push_back( static_cast<int>( reader.readDigits( static_cast<quint32>( sizeOfFieldLength ) ) ) );
    positions.push_back( static_cast<int>( reader.readDigits( static_cast<quint32>( sizeOfFieldPosition ) ) ) );
  }
  if ( reader.failed() )
  {
    // Cutting all three lists back to their earlier length keeps them parallel and preserves the
    // entries of former calls.
    tags.resize( before );
    lengths.resize( before );
    positions.resize( before );
    return false;
  }

  cursor = reader.position();
  // The added one steps over the byte that follows the entries: 33 bytes of entries move
  // recordCursor by 34.
  recordCursor += cursor + 1;
  return true;
}
