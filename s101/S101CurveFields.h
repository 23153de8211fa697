#pragma once

#include <QList>
#include <QtGlobal>

#include <array>
#include <string>

//! COCC, SECC and CCOC: update instruction, index and count of coordinates, segments or components.
class ControlField
{
  public:
    explicit ControlField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    quint8 updateInstruction = 0;
    quint16 index = 0;
    quint16 count = 0;
};

//! CIPM: circle parameters of a curve segment.
class CipmField
{
  public:
    explicit CipmField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double parameter = 0.0;
    quint8 code = 0;
};

//! ARPM: arc parameters of a curve segment.
class ArpmField
{
  public:
    explicit ArpmField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double parameter = 0.0;
    quint8 code = 0;
    double sbrg = 0.0;
    double angl = 0.0;
};

//! SPLI: spline codes of a curve segment.
class SpliField
{
  public:
    explicit SpliField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    std::array<quint8, 3> codes = { { 0, 0, 0 } };
};

//! KNOT: knot multiplicities and values of a spline.
class KnotField
{
  public:
    explicit KnotField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint8> kmul;
    QList<double> knotValue;
};

//! PSPL: polynomial spline codes and derivative counts.
class PsplField
{
  public:
    explicit PsplField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    std::array<quint8, 3> codes = { { 0, 0, 0 } };
    quint8 ndrv = 0;
    quint8 ndvi = 0;
};

//! DRVF: floating-point derivatives at one point.
class DrvfField
{
  public:
    explicit DrvfField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double ycoo = 0.0;
    double xcoo = 0.0;
    quint8 drvo = 0;
    QList<double> ydrv;
    QList<double> xdrv;
};

//! DRVI: integer derivatives at one point.
class DrviField
{
  public:
    explicit DrviField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    qint32 ycoo = 0;
    qint32 xcoo = 0;
    quint8 drvo = 0;
    QList<qint32> ydrv;
    QList<qint32> xdrv;
};
