#pragma once

#include "s101/S101AttributeFields.h"

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

/**
 * What the information, feature and spatial records share: the tag of the field they come
 * from, the identifier field they begin with (RCNM, RCID, RVER, RUIN; the information and
 * feature records put their type code between RCID and RVER) and their information
 * associations (INAS).
 */
class S101RecordIdentity
{
  public:
    std::string tag;
    quint8 rcnm = 0;
    quint32 rcid = 0;
    quint16 rver = 0;
    quint8 ruin = 0;
    std::vector<std::unique_ptr<AssociationField>> inasFields;

  protected:
    explicit S101RecordIdentity( const std::string &tag );

    //! Reads the identifier field, with the type code into \a typeCode when given; true when it read whole.
    bool parseIdentity( const quint8 *fieldBytes, quint32 fieldLength, quint16 *typeCode = nullptr );
};

//! The spatial records' identifier field has no type code.
class S101SpatialRecord : public S101RecordIdentity
{
  public:
    //! Reads the identifier field; true when it read whole and exactly to its end.
    bool parse( const quint8 *fieldBytes, quint32 fieldLength ) { return parseIdentity( fieldBytes, fieldLength ); }

  protected:
    using S101RecordIdentity::S101RecordIdentity;
};
