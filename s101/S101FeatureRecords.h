#pragma once

#include "s101/S101AttributeFields.h"
#include "s101/S101ReferenceFields.h"

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

//! An information type record (IRID).
class IridRecord
{
  public:
    explicit IridRecord( const std::string &tag );

    bool parse( const quint8 *fieldBytes, quint32 fieldLength );
    //! Takes ATTR and INAS; other tags are ignored. False when the field did not read whole.
    bool addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    std::string tag;
    quint8 rcnm = 0;
    quint32 rcid = 0;
    quint16 nitc = 0;
    quint16 rver = 0;
    quint8 ruin = 0;
    std::vector<std::unique_ptr<AttrField>> attrFields;
    std::vector<std::unique_ptr<AssociationField>> inasFields;
};

//! A feature type record (FRID) with its attributes, spatial references and associations.
class FridRecord
{
  public:
    explicit FridRecord( const std::string &tag );

    bool parse( const quint8 *fieldBytes, quint32 fieldLength );
    //! Takes FOID, ATTR, INAS, SPAS, FASC, THAS and MASK; other tags are ignored.
    bool addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    std::string tag;
    quint8 rcnm = 0;
    quint32 rcid = 0;
    quint16 nftc = 0;
    quint16 rver = 0;
    quint8 ruin = 0;
    std::unique_ptr<FoidField> foid;
    std::vector<std::unique_ptr<AttrField>> attrFields;
    std::vector<std::unique_ptr<AssociationField>> inasFields;
    std::vector<std::unique_ptr<SpasField>> spasFields;
    std::vector<std::unique_ptr<AssociationField>> fascFields;
    std::vector<std::unique_ptr<ReferenceListField>> thasFields;
    std::vector<std::unique_ptr<MaskField>> maskFields;
};
