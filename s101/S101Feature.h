#pragma once

#include "s101/PrimitiveKind.h"
#include "s101/PrimitiveTable.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

class FeatureCatalogue;

//! A feature's reference to its geometry.
struct SpatialAssociation
{
  PrimitiveKind kind = PrimitiveKind::Point;
  //! Identifier of the referenced spatial record; never 0.
  qint32 recordId = 0;
};

//! One attribute entry (ATTR) of a feature or an association.
struct FeatureAttribute
{
  //! NATC.
  quint16 numericCode = 0;
  //! ATIX: position among attributes of the same code and parent, from 1.
  quint16 index = 0;
  //! PAIX: position of the parent complex attribute, 0 at top level.
  quint16 parentIndex = 0;
  //! ATIN.
  quint8 instruction = 0;
  //! ATVL as text.
  QString value;
  //! The attribute's code name from the dataset's ATCS list; empty when not listed.
  QString name;
  //! The catalogue's code for the name; empty when unresolved.
  QString code;
  //! The catalogue's value type, or "complex"; empty when unresolved.
  QString valueType;
  //! Not in the file: supplied when the dataset was read (the seabed depths of an edition-1 danger).
  bool derived = false;
};

//! One information association (INAS) or feature association (FASC).
struct FeatureAssociationEntry
{
  quint8 recordName = 0;
  quint32 recordId = 0;
  //! NIAC of an INAS field, NFAC of a FASC field.
  quint16 associationCode = 0;
  quint16 roleCode = 0;
  //! IUIN of an INAS field, FAUI of a FASC field.
  quint8 updateInstruction = 0;
  //! Named from ATCS but not resolved through the catalogue.
  QList<FeatureAttribute> attributes;
};

//! One theme association field (THAS).
struct ThemeAssociationEntry
{
  QList<quint8> recordNames;
  QList<quint32> recordIds;
  QList<quint8> updateInstructions;
};

//! One mask field (MASK).
struct MaskEntry
{
  QList<quint8> recordNames;
  QList<quint32> recordIds;
  QList<quint8> maskIndicators;
  QList<quint8> updateInstructions;
};

/**
 * One feature of a dataset. The geometry pointers address items of the owning
 * dataset's primitive tables and live as long as the dataset.
 */
class S101Feature
{
  public:
    S101Feature( int recordId, quint16 typeCode, const QString &typeName );

    /**
     * Resolves code and value type through \a catalogue and appends the attribute; without a
     * catalogue both stay as they are (a hand-made attribute, or no catalogue loaded).
     */
    void addAttribute( const FeatureAttribute &attribute, const FeatureCatalogue *catalogue = nullptr );

    // Lookups by attribute name, ignoring letter case. Entries whose value does
    // not convert are passed over in favour of the next one of the same name.
    double attributeDouble( const QString &name, double defaultValue ) const;
    int attributeInt( const QString &name, int defaultValue ) const;
    QList<int> attributeIntList( const QString &name ) const;

    /**
     * The one geometry the feature is shown with: a point when any association is a
     * point, else a surface, else a curve (curve or composite curve), else a point.
     */
    PrimitiveKind primitive() const;

    /**
     * True when an association is drawn as \a drawn (point, curve or surface): the feature
     * goes into the work list of each drawn kind it has, and is portrayed once for each.
     */
    bool hasDrawnKind( PrimitiveKind drawn ) const;

    //! The type name as lists show it: "LateralBeacon (BeaconLateral)" for a renamed type, else typeName.
    QString displayTypeName() const;

    /**
     * Makes the index of the attributes by name, which lookups otherwise make on first use:
     * features read from several threads at once need it made before.
     */
    void buildAttributeIndex() const;

    // Builders used by the dataset assembly.
    void addSpatialAssociation( PrimitiveKind kind, int id );
    void addPointRef( const PointPrimitive *point );
    void addCurveRef( const CurvePrimitive *curve );
    void addSurfaceRef( const SurfacePrimitive *surface );
    void addMultiPointId( int id );
    void addFunction( int value );

    qint32 recordId = 0;
    quint16 typeCode = 0;
    //! The type's code name from the dataset's FTCS list (e.g. "Sounding"), or the name of the
    //! type that succeeded it when the file's type is an older one; may be empty.
    QString typeName;
    //! The name in the file's FTCS list when typeName is its successor (e.g. "BeaconLateral"); else empty.
    QString fileTypeName;
    std::vector<SpatialAssociation> spatialAssociations;
    QList<FeatureAttribute> attributes;
    //! Each once, in reference order; never null.
    QList<const PointPrimitive *> pointRefs;
    //! Direct curves, then the direct curve parts of referenced composite curves; each once.
    QList<const CurvePrimitive *> curveRefs;
    QList<const SurfacePrimitive *> surfaceRefs;
    QList<int> multiPointIds;
    QSet<const PointPrimitive *> pointRefSet;
    QSet<const CurvePrimitive *> curveRefSet;
    QSet<const SurfacePrimitive *> surfaceRefSet;
    QSet<int> multiPointIdSet;

    // Promoted attributes; an absent attribute leaves the default.
    bool inTheWater = false;
    qint32 visualProminence = 0;
    QList<int> function;
    double elevation = 0.0;

    quint16 foidAgency = 0;
    quint32 foidNumber = 0;
    quint16 foidSubdivision = 0;

    QList<FeatureAssociationEntry> informationAssociations;
    QList<FeatureAssociationEntry> featureAssociations;
    QList<ThemeAssociationEntry> themeAssociations;
    QList<MaskEntry> masks;

  private:
    static void resolveAttributeKind( FeatureAttribute &attribute, const FeatureCatalogue *catalogue );
    //! Positions of the entries named \a name (any case), or null.
    const QList<int> *attributePositions( const QString &name ) const;

    //! Lower-case attribute name -> positions in attributes; rebuilt on demand.
    mutable QHash<QString, QList<int>> attributeIndex;
    mutable bool attributeIndexValid = false;
};
