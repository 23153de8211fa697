#pragma once

#include "Iso8211Writer.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QVector>

// Builders of small S-101 files record by record, behind the small DDR of the writer.
// Integer coordinates are written under the default factors (10000000 for x and y,
// 10 for z), so the fixtures give them in degrees.
namespace S101FileFixture
{
//! A reference to a record with its orientation (1 forward, 2 reverse) and ring usage (1 exterior, 2 interior).
struct Ref
{
  quint8 rrnm;
  quint32 rrid;
  quint8 ornt = 1;
  quint8 usag = 1;
};

//! One attribute entry at top level.
struct Attr
{
  quint16 natc;
  QByteArray value;
};

//! Coordinates in degrees as the writer stores them.
qint32 scaled( double degrees );
QByteArray c2il( const QVector<QPointF> &points );
QByteArray attrField( const QList<Attr> &attrs );
QByteArray spasField( const QList<Ref> &refs );
//! A DSSI field with these multiplication factors and record counts of 0.
QByteArray dssiField( quint32 cmfx, quint32 cmfy, quint32 cmfz );
//! An INAS field to the information record \a rrid with association code \a niac and role code \a narc.
QByteArray inasField( quint32 rrid, quint16 niac, quint16 narc );

//! An ISO/IEC 8211 file shaped like an exchange-set catalogue: a DDR of 0001 and CATD, one CATD record.
QByteArray exchangeCatalogue();

class File
{
  public:
    //! The DSID record with the feature type and attribute code lists of the model tests.
    File &dsid();
    //! A DSID record with the given code lists (FTCS, ATCS, ITCS, IACS, FACS, ARCS, ...) and product edition (PRED).
    File &dsid( const QList<Iso8211Field> &codeLists, const QByteArray &productEdition = "1.0" );
    //! The DSID record of dsid() with another product specification (PRSP), application profile (PROF) and dataset name (DSNM).
    File &dsidOf( const QByteArray &product, const QByteArray &profile, const QByteArray &datasetName );
    File &point( quint32 rcid, double x, double y );
    File &curve( quint32 rcid, const QVector<QPointF> &points, const QList<Iso8211Field> &extra = {} );
    File &composite( quint32 rcid, const QList<Ref> &refs );
    //! One RIAS field per list.
    File &surface( quint32 rcid, const QList<QList<Ref>> &fields );
    File &feature( quint32 rcid, quint16 nftc, const QList<Ref> &spas, const QList<Attr> &attrs = {},
                   const QList<Iso8211Field> &extra = {} );
    File &information( quint32 rcid, quint16 nitc, const QList<Attr> &attrs );
    File &record( const QList<Iso8211Field> &fields );

    QByteArray bytes() const { return Iso8211Writer::s101Ddr() + mBytes; }

  private:
    QByteArray mBytes;
};
} // namespace S101FileFixture
