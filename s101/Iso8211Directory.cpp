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
  if ( entrySize == 0 || size % entrySize != 0 )
    return false;

  const int count = static_cast<int>( size / entrySize );
  QList<int> newLengths;
  QList<int> newPositions;
  QList<std::string> newTags;
  newLengths.reserve( count );
  newPositions.reserve( count );
  newTags.reserve( count );

  Iso8211Cursor reader( bytes, size );
  for ( int i = 0; i < count; ++i )
  {
    newTags.append( reader.readFixedText( static_cast<quint32>( sizeOfFieldTag ) ) );
    newLengths.append( static_cast<int>( reader.readDigits( static_cast<quint32>( sizeOfFieldLength ) ) ) );
    newPositions.append( static_cast<int>( reader.readDigits( static_cast<quint32>( sizeOfFieldPosition ) ) ) );
  }
  if ( reader.failed() )
    return false;

  cursor = reader.position();
  lengths += newLengths;
  positions += newPositions;
  tags += newTags;
  recordCursor += cursor + 1;
  return true;
}
