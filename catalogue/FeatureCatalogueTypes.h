#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Plain value records of the S-100 Feature Catalogue. Their Qt members are
// implicitly shared, so handing out copies is cheap.

struct ListedValue
{
  QString code;
  QString label;
  QString definition;
};

struct SimpleAttribute
{
  QString name;
  QString definition;
  QString code;
  QString alias;
  QString valueType;
  //! Listed values by their code text.
  QMap<QString, ListedValue> listedValues;
  QString uomName;
  QString uomSymbol;
};

struct Multiplicity
{
  qint32 lower = 0;
  qint32 upper = 1;
  bool infinite = false;
};

struct AttributeBinding
{
  //! Code of the bound attribute.
  QString attributeRef;
  Multiplicity multiplicity;
  QStringList permittedValues;
  bool privateVisibility = false;
  bool sequential = false;
};

struct ComplexAttribute
{
  QString name;
  QString code;
  QString definition;
  QList<AttributeBinding> subAttributeBindings;
};

//! A feature binding or an information binding.
struct AssociationBinding
{
  QString association;
  QString role;
  //! The referenced feature type or information type.
  QString targetType;
  Multiplicity multiplicity;
};

struct FeatureType
{
  //! Bits of permittedPrimitives.
  enum PrimitiveBit : quint8
  {
    PointBit = 1,
    CurveBit = 2,
    SurfaceBit = 4,
    //! The type may stand without any geometry (an aggregate, a meta feature).
    NoGeometryBit = 8,
  };

  QString name;
  QString code;
  //! The first non-empty alias.
  QString alias;
  QString definition;
  quint8 permittedPrimitives = 0;
  bool isAbstract = false;
  QString featureUseType;
  QList<AttributeBinding> attributeBindings;
  QList<AssociationBinding> featureBindings;
  QList<AssociationBinding> informationBindings;
};

struct InformationType
{
  QString name;
  QString code;
  QString definition;
  bool isAbstract = false;
  QList<AttributeBinding> attributeBindings;
};

struct Role
{
  QString name;
  QString code;
  QString definition;
};

//! A feature association or an information association.
struct AssociationType
{
  QString name;
  QString code;
  QString definition;
  bool isAbstract = false;
  //! Role codes.
  QStringList roles;
};
