#pragma once

#include "s101/S101AttributeFields.h"
#include "s101/S101CoordinateFields.h"
#include "s101/S101CurveFields.h"
#include "s101/S101FieldUse.h"
#include "s101/S101RecordIdentity.h"
#include "s101/S101ReferenceFields.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

// The spatial records. Each begins with its identifier field (S101SpatialRecord) and takes INAS
// fields; the coordinate fields they create keep the factors of the data record at that moment.

//! A point record (PRID).
class PridRecord : public S101SpatialRecord
{
  public:
    explicit PridRecord( const std::string &tag );

    //! Takes INAS and one each of C2IT, C3IT, C2FT and C3FT; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz );

    std::unique_ptr<C2itField> c2it;
    std::unique_ptr<C3itField> c3it;
    std::unique_ptr<C2ftField> c2ft;
    std::unique_ptr<C3ftField> c3ft;
};

//! A multipoint record (MRID); soundings come as C3IL or C3FL lists.
class MridRecord : public S101SpatialRecord
{
  public:
    explicit MridRecord( const std::string &tag );

    //! Takes INAS, one COCC, C2IL, C3IL, C2FL and C3FL; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz );

    std::unique_ptr<ControlField> cocc;
    std::vector<std::unique_ptr<C2ilField>> c2ilFields;
    std::vector<std::unique_ptr<C3ilField>> c3ilFields;
    std::vector<std::unique_ptr<C2flField>> c2flFields;
    std::vector<std::unique_ptr<C3flField>> c3flFields;
};

//! One segment of a curve: its SEGH field and the fields that follow it.
class CurveSegment
{
  public:
    explicit CurveSegment( const std::string &tag );

    //! Reads the SEGH field.
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );
    //! Takes one COCC, the coordinate lists and one of each segment parameter field; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz );

    std::string tag;
    QList<quint8> intp;
    std::unique_ptr<ControlField> cocc;
    std::vector<std::unique_ptr<C2ilField>> c2ilFields;
    std::vector<std::unique_ptr<C3ilField>> c3ilFields;
    std::vector<std::unique_ptr<C2flField>> c2flFields;
    std::vector<std::unique_ptr<C3flField>> c3flFields;
    std::unique_ptr<CipmField> cipm;
    std::unique_ptr<ArpmField> arpm;
    std::unique_ptr<SpliField> spli;
    std::unique_ptr<KnotField> knot;
    std::unique_ptr<PsplField> pspl;
    std::unique_ptr<DrvfField> drvf;
    std::unique_ptr<DrviField> drvi;
};

//! A curve record (CRID): segments of coordinates.
class CridRecord : public S101SpatialRecord
{
  public:
    explicit CridRecord( const std::string &tag );

    //! Takes INAS, one PTAS, one SECC and SEGH; other fields go to the newest segment and are skipped before the first.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag, double cmfx, double cmfy, double cmfz );

    std::unique_ptr<ReferenceListField> ptas;
    std::unique_ptr<ControlField> secc;
    std::vector<std::unique_ptr<CurveSegment>> segments;
};

//! A composite curve record (CCID): curve components with their orientation.
class CcidRecord : public S101SpatialRecord
{
  public:
    explicit CcidRecord( const std::string &tag );

    //! Takes INAS, one CCOC and CUCO; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    std::unique_ptr<ControlField> ccoc;
    std::vector<std::unique_ptr<ReferenceListField>> cucoFields;
};

//! A surface record (SRID): its rings.
class SridRecord : public S101SpatialRecord
{
  public:
    explicit SridRecord( const std::string &tag );

    //! Takes INAS and RIAS; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    std::vector<std::unique_ptr<RiasField>> riasFields;
};
