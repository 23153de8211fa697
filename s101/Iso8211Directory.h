#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

/**
 * The directory of one ISO/IEC 8211 record: tag, length and position of each field, in entry order.
 */
class Iso8211Directory
{
  public:
    Iso8211Directory( qint8 sizeOfFieldTag, qint8 sizeOfFieldLength, qint8 sizeOfFieldPosition );

    /**
     * Cuts \a size directory bytes (without their field terminator) into entries and advances
     * \a recordCursor past them and their terminator.
     *
     * Fails, leaving the lists unchanged, when an entry-map size is no digit, the entry size
     * is 0, the bytes are not a whole number of entries or a length or position is no number.
     */
    bool parse( const quint8 *bytes, quint32 size, quint32 &recordCursor );

    const std::vector<int> &fieldLengths() const { return lengths; }
    const std::vector<int> &fieldPositions() const { return positions; }
    const std::vector<std::string> &fieldTags() const { return tags; }

    qint8 sizeOfFieldTag = 0;
    qint8 sizeOfFieldLength = 0;
    qint8 sizeOfFieldPosition = 0;
    quint32 cursor = 0;
    // A directory is read for every record of a file: the tags stay in the strings themselves.
    std::vector<int> lengths;
    std::vector<int> positions;
    std::vector<std::string> tags;
};
