#pragma once

#include <QList>
#include <QtGlobal>

#include <string>

// Coordinate fields. Y (latitude) always comes before X (longitude). Integer coordinates are
// divided by the multiplication factor of their axis, a factor that is not above 0 counting as 1;
// floating-point coordinates are stored as read.

//! C2IT: one 2-D integer coordinate.
class C2itField
{
  public:
    C2itField( const std::string &tag, double xFactor, double yFactor );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    double x() const;
    double y() const;

    std::string tag;
    double xFactor = 0.0;
    double yFactor = 0.0;
    qint32 ycoo = 0;
    qint32 xcoo = 0;
};

//! C3IT: one 3-D integer coordinate; keeps its raw values and factors only.
class C3itField
{
  public:
    C3itField( const std::string &tag, double xFactor, double yFactor, double zFactor );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double xFactor = 0.0;
    double yFactor = 0.0;
    double zFactor = 0.0;
    quint8 vcid = 0;
    qint32 ycoo = 0;
    qint32 xcoo = 0;
    qint32 zcoo = 0;
};

//! C2FT: one 2-D floating-point coordinate.
class C2ftField
{
  public:
    explicit C2ftField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double ycoo = 0.0;
    double xcoo = 0.0;
};

//! C3FT: one 3-D floating-point coordinate.
class C3ftField
{
  public:
    explicit C3ftField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    quint8 vcid = 0;
    double ycoo = 0.0;
    double xcoo = 0.0;
    double zcoo = 0.0;
};

//! C2IL: a list of 2-D integer coordinates, with the scaled values built once by parse.
class C2ilField
{
  public:
    C2ilField( const std::string &tag, double xFactor, double yFactor );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double xFactor = 0.0;
    double yFactor = 0.0;
    QList<qint32> ycoo;
    QList<qint32> xcoo;
    QList<double> y;
    QList<double> x;
};

//! C3IL: a list of 3-D integer coordinates, with the scaled values built once by parse.
class C3ilField
{
  public:
    C3ilField( const std::string &tag, double xFactor, double yFactor, double zFactor );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    double xFactor = 0.0;
    double yFactor = 0.0;
    double zFactor = 0.0;
    quint8 vcid = 0;
    QList<qint32> ycoo;
    QList<qint32> xcoo;
    QList<qint32> zcoo;
    QList<double> y;
    QList<double> x;
    QList<double> z;
};

//! C2FL: a list of 2-D floating-point coordinates.
class C2flField
{
  public:
    explicit C2flField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<double> ycoo;
    QList<double> xcoo;
};

//! C3FL: a list of 3-D floating-point coordinates.
class C3flField
{
  public:
    explicit C3flField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    quint8 vcid = 0;
    QList<double> ycoo;
    QList<double> xcoo;
    QList<double> zcoo;
};
