#pragma once

#include <QList>
#include <QtGlobal>

#include <string>

//! DSSI: dataset structure information with the coordinate multiplication factors and record counts.
class DssiField
{
  public:
    explicit DssiField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double dcox = 0.0;
    double dcoy = 0.0;
    double dcoz = 0.0;
    quint32 cmfx = 0;
    quint32 cmfy = 0;
    quint32 cmfz = 0;
    quint32 noir = 0;
    quint32 nopn = 0;
    quint32 nomn = 0;
    quint32 nocn = 0;
    quint32 noxn = 0;
    quint32 nosn = 0;
    quint32 nofr = 0;
};

//! ATCS, ITCS, FTCS, IACS, FACS, ARCS: pairs of a code text and its numeric code.
class CodeListField
{
  public:
    explicit CodeListField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    //! The name of the first pair whose numeric code is \a code; empty when none is.
    std::string nameOf( quint16 code ) const;

    std::string tag;
    QList<std::string> names;
    QList<quint16> codes;
};
