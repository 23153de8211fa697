/*
 * Reads the fixed-width leader front to back with a cursor and offers a stricter test of the raw
 * bytes. parse() tolerates bad numbers and reports them through numbersValid, while
 * checkIso8211Leader() rejects them and needs no parsed object.
 */
#include "s101/Iso8211Leader.h"

#include "s101/Iso8211Cursor.h"

quint32 Iso8211Leader::parse( const quint8 *bytes, quint32 size )
{
  Iso8211Cursor reader( bytes, qMin( size, Size ) );
  recordLength = reader.readDigits( 5 );
  const bool lengthValid = !reader.failed();
  const std::string indicators = reader.readFixedText( 5 );
  if ( indicators.size() == 5 )
  {
    interchangeLevel = indicators[0];
    leaderIdentifier = indicators[1];
    inlineCodeExtensionIndicator = indicators[2];
    versionNumber = indicators[3];
    applicationIndicator = indicators[4];
  }
  fieldControlLengthText = reader.readFixedText( 2 );
  // A cursor of its own keeps a malformed base address from marking reader as failed; reader then
  // skips the same five bytes to reach the character set.
  Iso8211Cursor address( reader.current(), reader.remaining() );
  fieldAreaAddress = address.readDigits( 5 );
  reader.skip( 5 );
  extendedCharacterSet = reader.readFixedText( 3 );
  const std::string map = reader.readFixedText( 4 );
  for ( std::size_t i = 0; i < map.size(); ++i )
    entryMap[i] = map[i];
  numbersValid = lengthValid && !address.failed() && !reader.failed();
  cursor = reader.position();
  return cursor;
}

// Stops at the first character that is no digit: "09" gives 9, two blanks give 0.
int Iso8211Leader::fieldControlLength() const
{
  int value = 0;
  for ( const char c : fieldControlLengthText )
  {
    if ( c < '0' || c > '9' )
      break;
    value = value * 10 + ( c - '0' );
  }
  return value;
}

bool checkIso8211Leader( const quint8 *bytes, quint32 size )
{
  if ( !bytes || size < Iso8211Leader::Size )
    return false;
  auto digits = [bytes]( int from, int to ) {
    for ( int i = from; i <= to; ++i )
    {
      if ( bytes[i] < '0' || bytes[i] > '9' )
        return false;
    }
    return true;
  };
  // Bytes 20, 21 and 23 are entryMap[0], [1] and [3], the entry sizes; byte 22 is not used as a
  // size and only has to be no control character.
  return digits( 0, 4 ) && digits( 10, 11 ) && digits( 12, 16 ) && digits( 20, 21 ) && bytes[22] >= 0x20
         && digits( 23, 23 );
}
