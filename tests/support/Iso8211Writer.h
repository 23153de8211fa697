#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

//! The bytes of one field, built subfield by subfield; binary values are little-endian.
class Iso8211Bytes
{
  public:
    Iso8211Bytes &b11( quint8 value );
    Iso8211Bytes &b12( quint16 value );
    Iso8211Bytes &b14( quint32 value );
    Iso8211Bytes &b24( qint32 value );
    Iso8211Bytes &b48( double value );
    //! The text followed by its unit terminator.
    Iso8211Bytes &text( const QByteArray &value );
    Iso8211Bytes &raw( const QByteArray &value );
    //! The field terminator.
    Iso8211Bytes &end();

    operator QByteArray() const { return mBytes; }
    QByteArray bytes() const { return mBytes; }

  private:
    QByteArray mBytes;
};

//! One field of a record: its directory tag and its bytes, taken as they are.
struct Iso8211Field
{
  QByteArray tag;
  QByteArray bytes;
};

/**
 * Writes ISO/IEC 8211 records for test fixtures: leader, directory and field area. The entry
 * map uses the fewest digits that hold the lengths and positions, as real files do.
 */
class Iso8211Writer
{
  public:
    //! A data record (leader " D     ").
    static QByteArray record( const QList<Iso8211Field> &fields );
    //! A descriptive record (leader "3LE1 09", field control length 9).
    static QByteArray descriptiveRecord( const QList<Iso8211Field> &fields );

    //! One DDR field: 9 field-control characters, name, labels and formats, each part terminated.
    static QByteArray fieldDescription( const QByteArray &controls, const QByteArray &name, const QByteArray &labels,
                                        const QByteArray &formats );

    //! A small DDR with the file control field and descriptions of DSID, DSSI, FTCS, ATCS, PRID, C2IT and FRID.
    static QByteArray s101Ddr();

  private:
    static QByteArray write( const QList<Iso8211Field> &fields, bool descriptive );
};

//! Field bytes that S-101 record fixtures share.
namespace Iso8211Fixture
{
//! A code list (FTCS, ATCS, ...): each name with its code.
QByteArray codes( const QList<QPair<QByteArray, quint16>> &pairs );

//! A spatial record identifier: RCNM, RCID, RVER 1, RUIN 1.
QByteArray spatialId( quint8 rcnm, quint32 rcid );
}
