#pragma once

#include <cstddef>
#include <cstdint>

/**
 * The text stream crash reports are written through.
 *
 * It formats into a fixed buffer and writes with plain system calls: no heap,
 * no locks, so it can be used inside a signal handler. Text is passed through
 * byte for byte (UTF-8 stays UTF-8). Each line is written once it is complete,
 * so a report cut short by a hang or a second fault keeps the lines before.
 */
class CrashTextStream
{
  public:
    //! Writes to \a fd, which the stream does not own; a negative \a fd writes nothing.
    explicit CrashTextStream( int fd );

    //! Flushes what is buffered.
    ~CrashTextStream();

    CrashTextStream( const CrashTextStream & ) = delete;
    CrashTextStream &operator=( const CrashTextStream & ) = delete;

    CrashTextStream &operator<<( const char *text );
    CrashTextStream &operator<<( char c );

    //! Writes \a size bytes of \a data.
    CrashTextStream &write( const char *data, std::size_t size );

    //! Upper-case hexadecimal without prefix, padded with "0" to \a minDigits.
    CrashTextStream &hex( std::uint64_t value, int minDigits = 0 );

    //! Decimal, padded with "0" to \a minDigits.
    CrashTextStream &dec( std::uint64_t value, int minDigits = 0 );

    void flush();

    bool isOpen() const { return mFd >= 0; }

  private:
    CrashTextStream &number( std::uint64_t value, unsigned base, int minDigits );

    int mFd = -1;
    std::size_t mUsed = 0;
    char mBuffer[2048];
};
