#pragma once

#include <QList>
#include <QtGlobal>

#include <string>

//! ATTR: attribute entries, one per repetition; complex attributes nest through the parent index.
class AttrField
{
  public:
    explicit AttrField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    QList<quint16> natc;
    QList<quint16> atix;
    QList<quint16> paix;
    QList<quint8> atin;
    QList<std::string> atvl;
};

//! INAS and FASC: one information or feature association with its own attributes.
class AssociationField
{
  public:
    explicit AssociationField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    quint8 rrnm = 0;
    quint32 rrid = 0;
    quint16 niac = 0;
    quint16 narc = 0;
    quint8 iuin = 0;
    QList<quint16> natc;
    QList<quint16> atix;
    QList<quint16> paix;
    QList<quint8> atin;
    QList<std::string> atvl;
};

//! FOID: the feature object identifier.
class FoidField
{
  public:
    explicit FoidField( const std::string &tag );
    bool parse( const quint8 *fieldBytes, quint32 fieldLength );

    std::string tag;
    quint16 agen = 0;
    quint32 fidn = 0;
    quint16 fids = 0;
};
