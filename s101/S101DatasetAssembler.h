#pragma once

#include "s101/CoordinateScreen.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QVector>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

class FeatureCatalogue;
class VeskS101Dataset;
class S101Feature;
class CcidRecord;
class SridRecord;
class FridRecord;
class CridRecord;
class MridRecord;
class PridRecord;
class RiasField;

/**
 * Builds a dataset's model (primitive tables, composite curves, surfaces and
 * features) from its decoded data records. Used once per parse; the working
 * tables are discarded with the assembler. The features' attributes resolve
 * through \a catalogue, which may be null.
 */
class S101DatasetAssembler
{
  public:
    S101DatasetAssembler( VeskS101Dataset &dataset, const FeatureCatalogue *catalogue );

    //! Replaces the dataset's model with one built from its records. Reports nothing but the
    //! counts below: broken geometry and references make the affected item disappear.
    void run();

    //! Rings whose parts did not close them in the last run (closed by a straight line, or dropped).
    int openRings() const { return mOpenRings; }
    //! The coordinates left out in the last run: beyond the earth's range, far outside the data coverage.
    const CoordinateScreen &coordinates() const { return mScreen; }
    //! Curve records left with fewer than 2 usable positions in the last run; not in the curve table.
    int unbuiltCurves() const { return mUnbuiltCurves; }
    //! Surface records whose outer ring could not be built in the last run, or encloses nothing.
    int unbuiltSurfaces() const { return mUnbuiltSurfaces; }
    //! Point records, and multipoint records, left without a usable position in the last run.
    int pointsWithoutCoordinates() const { return mPointsWithoutCoordinates; }

  private:
    //! Builds the model from the records once, with the coordinates that mScreen keeps.
    void assemble();
    void resetModel();
    void reserveTables();
    void addPoint( const PridRecord &record );
    void addMultiPoint( const MridRecord &record );
    void addCurve( const CridRecord &record );
    void addFeature( const FridRecord &record );
    void buildFeatureIndex();
    void buildCompositeCurves();
    void buildCompositeParts();
    void attachCompositeCurves();
    void buildSurfaces();
    void buildSurface( const SridRecord &record );
    void finishRing( std::vector<QPointF> &ring, int usage, QVector<QPointF> &outerRing, std::vector<QVector<QPointF>> &innerRings );

    //! The points of the part a CUCO or RIAS reference names (RRNM 120 curve, 125 composite curve); null when there are none.
    const QVector<QPointF> *partPoints( quint8 rrnm, quint32 rrid ) const;
    //! Charges \a count points to the budget of assembled geometry; false when it is spent.
    bool chargeBudget( int count );

    //! The names of the dataset's FTCS and ATCS code lists, decoded as UTF-8; empty without a DSID record.
    QString featureTypeName( quint16 code );
    QString attributeName( quint16 code );

    VeskS101Dataset &mDataset;
    const FeatureCatalogue *mCatalogue = nullptr;
    //! Composite-curve identifier -> its assembled points. Curve points are read from the curve table.
    QHash<int, QVector<QPointF>> mCompositePoints;
    std::vector<const CcidRecord *> mCompositeRecords;
    std::vector<const SridRecord *> mSurfaceRecords;
    //! Working buffer of the chain or ring being built.
    std::vector<QPointF> mScratch;
    QHash<quint16, QString> mFeatureTypeNames;
    QHash<quint16, QString> mAttributeNames;
    //! Points that composite chains and rings may still take (bounds reuse of parts).
    qint64 mBudget = 0;
    int mOpenRings = 0;
    CoordinateScreen mScreen;
    int mUnbuiltCurves = 0;
    int mUnbuiltSurfaces = 0;
    int mPointsWithoutCoordinates = 0;
};
