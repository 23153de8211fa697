#pragma once

#include "s101/S101CrsFields.h"
#include "s101/S101DatasetFields.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

/**
 * The dataset's general-information record (DSID) with its structure information and the code
 * lists that name the numeric feature-type and attribute codes of the other records.
 */
class DsidRecord
{
  public:
    explicit DsidRecord( const std::string &tag );

    //! Reads the DSID field itself; true when it was read whole and exactly to its end.
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    //! Takes one DSSI and one of each code list; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    //! The name of a feature type code from the FTCS field; empty when unknown.
    std::string featureTypeName( quint16 code ) const;
    //! The name of an attribute code from the ATCS field; empty when unknown.
    std::string attributeName( quint16 code ) const;

    /**
     * The multiplication factors of the DSSI field, with 10000000, 10000000 and 10 for absent or 0.
     * An X or Y factor too large for any coordinate to reach 180° or 90° (factorHoldsRange), or a
     * Z factor too large for any depth to reach CoordinateScreen::kDepthRange, is no factor a file
     * can mean either, and gets the default too.
     */
    double cmfx() const;
    double cmfy() const;
    double cmfz() const;
    //! A factor, not 0, with which the signed 32-bit coordinates reach \a range (degrees, or metres of depth) either way.
    static bool factorHoldsRange( quint32 factor, double range );

    std::string tag;
    quint8 rcnm = 10;
    quint32 rcid = 0;
    std::string ensp;
    std::string ened;
    std::string prsp;
    std::string pred;
    std::string prof;
    std::string dsnm;
    std::string dstl;
    std::string dsrd;
    std::string dslg;
    std::string dsab;
    std::string dsed;
    QList<quint8> dstc;
    std::unique_ptr<DssiField> dssi;
    std::vector<std::unique_ptr<CodeListField>> codeLists;
    const CodeListField *attributeCodes = nullptr;
    const CodeListField *featureTypeCodes = nullptr;
};

//! The coordinate reference system record (CSID).
class CsidRecord
{
  public:
    explicit CsidRecord( const std::string &tag );

    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    //! CRSH starts a new header; the other fields go to the newest header and are skipped before the first.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    std::string tag;
    quint8 rcnm = 0;
    quint32 rcid = 0;
    quint8 ncrc = 0;
    std::vector<std::unique_ptr<CrshField>> crshFields;
};
