#pragma once

#include "s101/S101AttributeFields.h"
#include "s101/S101FieldUse.h"
#include "s101/S101RecordIdentity.h"
#include "s101/S101ReferenceFields.h"

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

//! An information type record (IRID).
class IridRecord : public S101RecordIdentity
{
  public:
    explicit IridRecord( const std::string &tag );

    bool parse( const quint8 *fieldBytes, quint32 fieldLength );
    //! Takes ATTR and INAS; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    quint16 nitc = 0;
    std::vector<std::unique_ptr<AttrField>> attrFields;
};

//! A feature type record (FRID) with its attributes, spatial references and associations.
class FridRecord : public S101RecordIdentity
{
  public:
    explicit FridRecord( const std::string &tag );

    bool parse( const quint8 *fieldBytes, quint32 fieldLength );
    //! Takes FOID (one), ATTR, INAS, SPAS, FASC, THAS and MASK; other tags are skipped.
    FieldUse addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag );

    quint16 nftc = 0;
    std::unique_ptr<FoidField> foid;
    std::vector<std::unique_ptr<AttrField>> attrFields;
    std::vector<std::unique_ptr<SpasField>> spasFields;
    std::vector<std::unique_ptr<AssociationField>> fascFields;
    std::vector<std::unique_ptr<ReferenceListField>> thasFields;
    std::vector<std::unique_ptr<MaskField>> maskFields;
};
