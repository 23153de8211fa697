#pragma once

#include "s101/S101FieldUse.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <string>

//! CSAX: the axes of a coordinate reference system.
class CsaxField
{
  public:
    explicit CsaxField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint8> axty;
    QList<quint8> axum;
};

//! PROJ: projection method and parameters.
class ProjField
{
  public:
    explicit ProjField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    quint8 prom = 0;
    double prp1 = 0.0;
    double prp2 = 0.0;
    double prp3 = 0.0;
    double prp4 = 0.0;
    double prp5 = 0.0;
    double feas = 0.0;
    double fnor = 0.0;
};

//! GDAT: geodetic datum.
class GdatField
{
  public:
    explicit GdatField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    std::string dtnm;
    std::string elnm;
    double esma = 0.0;
    quint8 espt = 0;
    double espm = 0.0;
    std::string cmnm;
    double cmgl = 0.0;
};

//! VDAT: vertical datum.
class VdatField
{
  public:
    explicit VdatField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    std::string dtnm;
    std::string dtid;
    quint8 dtsr = 0;
    std::string scri;
};

//! CRSH: one coordinate reference system header with the fields that describe it further.
class CrshField
{
  public:
    explicit CrshField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    //! Takes one each of CSAX, PROJ, GDAT and VDAT; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    std::string tag;
    quint8 crix = 0;
    quint8 crst = 0;
    quint8 csty = 0;
    std::string crnm;
    std::string crsi;
    quint8 crss = 0;
    std::string scri;
    std::unique_ptr<CsaxField> csax;
    std::unique_ptr<ProjField> proj;
    std::unique_ptr<GdatField> gdat;
    std::unique_ptr<VdatField> vdat;
};
