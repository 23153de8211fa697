#pragma once

#include <QList>
#include <QtGlobal>

#include <string>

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

    const QList<int> &fieldLengths() const { return lengths; }
    const QList<int> &fieldPositions() const { return positions; }
    const QList<std::string> &fieldTags() const { return tags; }

    qint8 sizeOfFieldTag = 0;
    qint8 sizeOfFieldLength = 0;
    qint8 sizeOfFieldPosition = 0;
    quint32 cursor = 0;
    QList<int> lengths;
    QList<int> positions;
    QList<std::string> tags;
};
