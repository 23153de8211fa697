/*
 * Decodes binary numbers, fixed-width text, decimal digits and terminated text from a borrowed
 * byte range, moving one position forward. Fixed-size reads first ask take(), which checks the
 * range before a byte is touched. Failure is sticky, so a caller can read a whole group of values
 * and ask once, through failed() or finishField(), whether they were good. The bytes must outlive
 * the cursor and any cursor that extractUntil() makes from it.
 */
#include "s101/Iso8211Cursor.h"

#include <cstring>

Iso8211Cursor::Iso8211Cursor( const quint8 *bytes, quint32 size )
  : mBytes( bytes )
  , mSize( bytes ? size : 0 )
{
}

bool Iso8211Cursor::take( quint32 count )
{
  // The position never passes mSize, so this subtraction cannot wrap, while mPosition + count
  // could for a huge count. With size 10 and position 8, a count of 3 fails because 2 bytes
  // remain.
  if ( mFailed || count > mSize - mPosition )
  {
    mFailed = true;
    mPosition = mSize;
    return false;
  }
  return true;
}

bool Iso8211Cursor::skip( quint32 count )
{
  if ( !take( count ) )
    return false;
  mPosition += count;
  return true;
}

quint8 Iso8211Cursor::readB11()
{
  if ( !take( 1 ) )
    return 0;
  return mBytes[mPosition++];
}

quint16 Iso8211Cursor::readB12()
{
  if ( !take( 2 ) )
    return 0;
  const quint8 *p = mBytes + mPosition;
  mPosition += 2;
  return static_cast<quint16>( p[0] | ( p[1] << 8 ) );
}

quint32 Iso8211Cursor::readB14()
{
  if ( !take( 4 ) )
    return 0;
  const quint8 *p = mBytes + mPosition;
  mPosition += 4;
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<quint32>( p[0] ) | ( static_cast<quint32>( p[1] ) << 8 ) | ( static_cast<quint32>( p[2] ) << 16 )
         | ( static_cast<quint32>( p[3] ) << 24 );
}

double Iso8211Cursor::readB48()
{
  if ( !take( 8 ) )
    return 0.0;
  quint64 bits = 0;
  // Starting at the highest byte puts the first byte lowest, whatever the host's byte order;
  // copying the bits then avoids an unaligned or aliased read.
  for ( int i = 7; i >= 0; --i )
    bits = ( bits << 8 ) | mBytes[mPosition + i];
  mPosition += 8;
  double value;
  std::memcpy( &value, &bits, sizeof value );
  return value;
}

std::string Iso8211Cursor::readFixedText( quint32 count )
{
  if ( !take( count ) )
    return std::string();
  std::string text( reinterpret_cast<const char *>( mBytes + mPosition ), count );
  mPosition += count;
  return text;
}

quint32 Iso8211Cursor::readDigits( quint32 width )
{
  if ( !take( width ) )
    return 0;
  const quint8 *p = mBytes + mPosition;
  mPosition += width;

  quint32 i = 0;
  while ( i < width && ( p[i] == ' ' || ( p[i] >= '\t' && p[i] <= '\r' ) ) )
    ++i;
  quint32 value = 0;
  bool anyDigit = false;
  for ( ; i < width; ++i )
  {
    if ( p[i] < '0' || p[i] > '9' )
    {
      // White space is accepted only in front: " 42" gives 42, but "42 " fails and returns 42, so
      // callers must check failed() rather than the value.
      mFailed = true;
      return value;
    }
    // Widths come from one-digit entry maps, so nine digits at most.
    value = value * 10 + static_cast<quint32>( p[i] - '0' );
    anyDigit = true;
  }
  if ( !anyDigit )
    mFailed = true;
  return value;
}

std::string Iso8211Cursor::readUnitText()
{
  if ( mFailed )
    return std::string();
  const quint8 *start = mBytes + mPosition;
  const void *hit = mPosition < mSize ? std::memchr( start, UnitTerminator, mSize - mPosition ) : nullptr;
  if ( !hit )
  {
    mFailed = true;
    mPosition = mSize;
    return std::string();
  }
  const quint32 length = static_cast<quint32>( static_cast<const quint8 *>( hit ) - start );
  // The extra one steps over the terminator, which the text leaves out. A terminator found at once
  // gives an empty text without failing.
  mPosition += length + 1;
  return std::string( reinterpret_cast<const char *>( start ), length );
}

int Iso8211Cursor::countAhead( quint8 byte ) const
{
  int count = 0;
  const quint8 *p = mBytes + mPosition;
  const quint8 *end = mBytes + mSize;
  while ( p < end && ( p = static_cast<const quint8 *>( std::memchr( p, byte, static_cast<std::size_t>( end - p ) ) ) ) )
  {
    ++count;
    ++p;
  }
  return count;
}

Iso8211Cursor Iso8211Cursor::extractUntil( quint8 terminator ) const
{
  const quint8 *start = mBytes + mPosition;
  const quint32 available = mSize - mPosition;
  const void *hit = available ? std::memchr( start, terminator, available ) : nullptr;
  const quint32 length = hit ? static_cast<quint32>( static_cast<const quint8 *>( hit ) - start ) : available;
  // The new cursor counts from zero, excludes the terminator and starts unfailed, even when this
  // one has failed.
  return Iso8211Cursor( start, length );
}

bool Iso8211Cursor::finishField()
{
  if ( mFailed )
    return false;
  if ( nextIs( FieldTerminator ) )
  {
    ++mPosition;
    // Bytes left after the terminator mean the field was not read to its end, so the result is
    // false.
    return mPosition == mSize;
  }
  // A field cut short may still fill its last group by reading its terminator as data.
  return mPosition == mSize && ( mSize == 0 || mBytes[mSize - 1] != FieldTerminator );
}
