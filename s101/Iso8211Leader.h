#pragma once

#include <QtGlobal>

#include <array>
#include <string>

/**
 * The 24-byte leader that starts every ISO/IEC 8211 record.
 *
 * Parsing validates nothing but the numbers: a data record's leader may hold blanks where
 * the descriptive record has its field control length.
 */
class Iso8211Leader
{
  public:
    static constexpr quint32 Size = 24;

    Iso8211Leader() = default;

    //! Reads the first 24 of \a size bytes and returns the cursor afterwards (24).
    quint32 parse( const quint8 *bytes, quint32 size );

    quint32 baseAddress() const { return fieldAreaAddress; }
    int fieldControlLength() const;
    quint8 sizeOfFieldLength() const { return static_cast<quint8>( entryMap[0] - '0' ); }
    quint8 sizeOfFieldPosition() const { return static_cast<quint8>( entryMap[1] - '0' ); }
    quint8 sizeOfFieldTag() const { return static_cast<quint8>( entryMap[3] - '0' ); }

    quint32 cursor = 0;
    quint32 recordLength = 0;
    char interchangeLevel = '3';
    char leaderIdentifier = 'L';
    char inlineCodeExtensionIndicator = 'E';
    char versionNumber = '1';
    char applicationIndicator = ' ';
    std::string fieldControlLengthText;
    quint32 fieldAreaAddress = 0;
    std::string extendedCharacterSet;
    std::array<char, 4> entryMap = { { 0, 0, 0, 0 } };
    //! False when the record length or the base address is no decimal number.
    bool numbersValid = true;
};

//! The sanity check of a file's first leader: digits where the format puts numbers.
bool checkIso8211Leader( const quint8 *bytes, quint32 size );
