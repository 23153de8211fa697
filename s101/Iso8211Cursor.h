#pragma once

#include <QtGlobal>

#include <string>

/**
 * A read position over one byte range: a leader, a directory, a field or a whole file.
 *
 * Every read checks the range. A read that does not fit returns its default value, moves the
 * position to the end and marks the cursor as failed, so nothing ever touches a byte outside
 * the range and the caller learns that its field was cut short. Binary values are little-endian.
 */
class Iso8211Cursor
{
  public:
    static constexpr quint8 FieldTerminator = 0x1e;
    static constexpr quint8 UnitTerminator = 0x1f;

    Iso8211Cursor( const quint8 *bytes, quint32 size );

    quint32 position() const { return mPosition; }
    quint32 size() const { return mSize; }
    quint32 remaining() const { return mSize - mPosition; }
    bool atEnd() const { return mPosition >= mSize; }

    //! True once a read did not fit, a text had no unit terminator or digits were malformed.
    bool failed() const { return mFailed; }

    //! True when the byte at the position exists and equals \a byte.
    bool nextIs( quint8 byte ) const { return mPosition < mSize && mBytes[mPosition] == byte; }

    //! The repetition rule of most repeating groups: a group may follow while the position is
    //! before the last byte, which is the field terminator of a well-formed field.
    bool beforeLastByte() const { return !mFailed && mPosition + 1 < mSize; }

    //! How many groups of \a groupSize bytes fit between the position and the last byte; for reserving lists.
    int groupsBeforeLastByte( quint32 groupSize ) const
    {
      return !mFailed && mPosition + 1 < mSize ? static_cast<int>( ( mSize - 1 - mPosition ) / groupSize ) : 0;
    }

    //! How often \a byte occurs from the position to the end.
    int countAhead( quint8 byte ) const;

    //! True when \a count more bytes fit before the last byte (the C2IL and C3IL rule).
    bool fitsBeforeLastByte( quint32 count ) const
    {
      return !mFailed && mSize > 0 && count <= mSize - 1 && mPosition <= mSize - 1 - count;
    }

    quint8 readB11();
    quint16 readB12();
    quint32 readB14();
    qint32 readB24() { return static_cast<qint32>( readB14() ); }
    double readB48();
    std::string readFixedText( quint32 count );

    /**
     * Reads \a width characters as a decimal number. Leading white space is skipped; anything
     * else that is not a digit, or no digit at all, marks the cursor as failed (the value is
     * then that of the digits before it).
     */
    quint32 readDigits( quint32 width );

    /**
     * Reads the bytes up to the next unit terminator and moves past it. Without a terminator
     * before the end the text is empty, the position moves to the end and the cursor fails.
     */
    std::string readUnitText();

    //! The bytes from the position up to the first \a terminator, or to the end; the position stays.
    Iso8211Cursor extractUntil( quint8 terminator ) const;

    const quint8 *current() const { return mBytes + mPosition; }

    //! Moves \a count bytes on; fails when they are not there.
    bool skip( quint32 count );

    /**
     * Ends the reading of a field: steps over the field terminator at the position and tells
     * whether the field was read whole and exactly to its end; a terminator at the end that was
     * read as a subfield does not count as read whole.
     */
    bool finishField();

  private:
    bool take( quint32 count );

    const quint8 *mBytes = nullptr;
    quint32 mSize = 0;
    quint32 mPosition = 0;
    bool mFailed = false;
};
