/*
 * Collects text in a fixed member buffer and hands it to a file descriptor. The text and number
 * operators all end in write(), which flushes when the buffer is full or a line end has come in;
 * the destructor sends what is left.
 */
#include "diagnostics/CrashTextStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

CrashTextStream::CrashTextStream( int fd )
  : mFd( fd )
{
}

CrashTextStream::~CrashTextStream()
{
  flush();
}

CrashTextStream &CrashTextStream::operator<<( const char *text )
{
  if ( text )
    write( text, std::strlen( text ) );
  return *this;
}

CrashTextStream &CrashTextStream::operator<<( char c )
{
  return write( &c, 1 );
}

CrashTextStream &CrashTextStream::write( const char *data, std::size_t size )
{
  if ( mFd < 0 )
    return *this;

  while ( size > 0 )
  {
    if ( mUsed == sizeof( mBuffer ) )
      flush();
    const std::size_t chunk = std::min( size, sizeof( mBuffer ) - mUsed );
    std::memcpy( mBuffer + mUsed, data, chunk );
    mUsed += chunk;
    // A line end anywhere in the chunk sends the whole buffer, including text after it.
    if ( std::memchr( data, '\n', chunk ) )
      flush();
    data += chunk;
    size -= chunk;
  }
  return *this;
}

CrashTextStream &CrashTextStream::hex( std::uint64_t value, int minDigits )
{
  return number( value, 16, minDigits );
}

CrashTextStream &CrashTextStream::dec( std::uint64_t value, int minDigits )
{
  return number( value, 10, minDigits );
}

CrashTextStream &CrashTextStream::number( std::uint64_t value, unsigned base, int minDigits )
{
  static const char digits[] = "0123456789ABCDEF";
  char text[32];
  int length = 0;
  // Digits come out lowest first and are reversed below; the loop runs at least once, so zero
  // prints "0". A 64-bit value needs at most 20 decimal digits, which fits the 32 bytes.
  do
  {
    text[length++] = digits[value % base];
    value /= base;
  } while ( value != 0 );
  while ( length < minDigits && length < static_cast<int>( sizeof( text ) ) )
    text[length++] = '0';

  char ordered[32];
  for ( int i = 0; i < length; ++i )
    ordered[i] = text[length - 1 - i];
  return write( ordered, static_cast<std::size_t>( length ) );
}

void CrashTextStream::flush()
{
  std::size_t done = 0;
  while ( mFd >= 0 && done < mUsed )
  {
    // The system may accept only part of the data, so the loop goes on from the first unsent byte;
    // an interrupted call is repeated.
    const ssize_t written = ::write( mFd, mBuffer + done, mUsed - done );
    if ( written < 0 && errno == EINTR )
      continue;
    if ( written <= 0 )
      break; // A write error is ignored: there is nowhere to report it.
    done += static_cast<std::size_t>( written );
  }
  // Reset even after an error, or write() would find the buffer full forever and never finish.
  mUsed = 0;
}
