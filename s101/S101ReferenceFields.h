#pragma once

#include <QList>
#include <QtGlobal>

#include <string>

//! PTAS, CUCO and THAS: references to records, each with one code (topology, orientation or update instruction).
class ReferenceListField
{
  public:
    explicit ReferenceListField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint8> rrnm;
    QList<quint32> rrid;
    QList<quint8> code;
};

//! RIAS: the rings of a surface.
class RiasField
{
  public:
    explicit RiasField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint8> rrnm;
    QList<quint32> rrid;
    QList<quint8> ornt;
    QList<quint8> usag;
    QList<quint8> raui;
};

//! SPAS: the spatial associations of a feature.
class SpasField
{
  public:
    explicit SpasField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint8> rrnm;
    QList<quint32> rrid;
    QList<quint8> ornt;
    QList<quint32> smin;
    QList<quint32> smax;
    QList<quint8> saui;
};

//! MASK: spatial records masked for a feature.
class MaskField
{
  public:
    explicit MaskField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint8> rrnm;
    QList<quint32> rrid;
    QList<quint8> mind;
    QList<quint8> muin;
};
