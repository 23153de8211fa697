#pragma once

#include "s101/PrimitiveKind.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

class DsidRecord;
class FeatureCatalogue;
class S101Feature;
class VeskS101Dataset;

/**
 * What the features of one dataset share, indexed once when the dataset is set:
 * which features use each spatial record (directly, through a composite curve or
 * through a surface ring), the simple curves that make up composite curves and
 * surfaces with their orientation, and the information and feature associations
 * of features and spatial records under the names of the dataset's code lists.
 *
 * Holds a reference to the dataset, which must outlive it. Broken references
 * (unknown records, cycles of composite curves) are left out, never followed;
 * each composite curve is expanded once, and the expansions of a dataset have a
 * bounded size in all, so that a hostile file costs time in proportion to its size.
 */
class DatasetAssociations
{
  public:
    //! One spatial record as the rules see it: its kind, its id and its orientation.
    struct SpatialRef
    {
      PrimitiveKind kind = PrimitiveKind::Point;
      qint32 id = 0;
      bool reversed = false;
    };

    //! One association to an information record or a feature, with its names.
    struct Link
    {
      QString association;
      QString role;
      //! Position among information() for an information association, in the dataset's features for a feature association.
      int target = -1;
    };

    //! The information records' attributes resolve through \a catalogue, as the features' did in the parse; it may be null.
    DatasetAssociations( const VeskS101Dataset &dataset, const FeatureCatalogue *catalogue );
    ~DatasetAssociations();

    DatasetAssociations( const DatasetAssociations & ) = delete;
    DatasetAssociations &operator=( const DatasetAssociations & ) = delete;

    const VeskS101Dataset &dataset() const { return mDataset; }

    //! Position of \a feature in the dataset's features, -1 when it is not one of them.
    int positionOf( const S101Feature &feature ) const;

    //! The feature's own spatial associations of the geometry \a mode, with their orientation.
    QVector<SpatialRef> spatials( const S101Feature &feature, PrimitiveKind mode ) const;
    //! As spatials(), from the feature alone: every association forward.
    static QVector<SpatialRef> ownSpatials( const S101Feature &feature, PrimitiveKind mode );

    //! Numeric code -> name of the dataset record's code list \a tag ("ITCS", "ATCS", ...); the first name of a code counts.
    static QHash<quint16, QString> codeNames( const DsidRecord *dsid, const char *tag );

    /**
     * The feature's spatial associations of the drawn kind \a mode,
     * flattened: points, multipoints and curves as
     * they are, composite curves as their simple curves, surfaces as the simple curves
     * of the exterior ring and then of the interior rings.
     */
    QVector<SpatialRef> flattened( const S101Feature &feature, PrimitiveKind mode ) const;

    //! Positions of the features that use the spatial record, ascending; empty for an unused one.
    QVector<int> featuresUsing( PrimitiveKind kind, qint32 id ) const;

    //! Information associations of a spatial record.
    QVector<Link> spatialInformation( PrimitiveKind kind, qint32 id ) const;
    //! Information and feature associations of a feature of the dataset.
    QVector<Link> featureInformation( const S101Feature &feature ) const;
    QVector<Link> featureAssociations( const S101Feature &feature ) const;

    //! Information records as attribute holders (type name and attributes); null past the end.
    const S101Feature *information( int index ) const;

    //! Composite curves with a part that closes a cycle, ascending: each is used without that part.
    const QVector<qint32> &cyclicComposites() const { return mCyclicComposites; }
    //! True when some composite curve or feature had more parts than the bound lets through.
    bool truncated() const { return mTruncated; }

  private:
    static quint64 key( PrimitiveKind kind, qint32 id ) { return ( static_cast<quint64>( static_cast<quint32>( kind ) ) << 32 ) | static_cast<quint32>( id ); }

    //! A composite curve taken apart once: its simple curves in order, and the composites nested in it.
    struct Expansion
    {
      QVector<SpatialRef> curves;
      QVector<qint32> composites;
    };

    void indexRecords( const FeatureCatalogue *catalogue );
    void expandComposites();
    //! The expansion of composite \a id from its parts' expansions; parts still being expanded close a cycle and are left out.
    Expansion expandOne( qint32 id, const QHash<qint32, bool> &done );
    void indexFeatures();
    //! Appends the simple curves of a ring or composite part, reversed when \a reversed.
    void appendCurves( const SpatialRef &part, QVector<SpatialRef> &out ) const;
    //! Records \a position as a user of \a part and of everything it is made of.
    void addUser( const SpatialRef &part, int position );
    void addOneUser( PrimitiveKind kind, qint32 id, int position );
    //! Takes \a count entries from the budget of expanded parts; false, and truncated() from then on, when it is spent.
    bool charge( qint64 count );

    const VeskS101Dataset &mDataset;
    //! Composite curve id -> its parts in order.
    QHash<qint32, QVector<SpatialRef>> mCompositeParts;
    //! Composite curve id -> its expansion.
    QHash<qint32, Expansion> mExpansions;
    QVector<qint32> mCyclicComposites;
    //! Expanded parts and users that may still be recorded.
    qint64 mBudget = 0;
    bool mTruncated = false;
    //! Surface id -> its rings, exterior rings first.
    QHash<qint32, QVector<SpatialRef>> mSurfaceRings;
    //! Feature record id -> its spatial references with orientation, as written.
    QHash<qint32, QVector<SpatialRef>> mFeatureSpatials;
    //! Spatial record key -> positions of the features using it.
    QHash<quint64, QVector<int>> mUsers;
    //! Spatial record key -> its information associations.
    QHash<quint64, QVector<Link>> mSpatialInformation;
    //! Information records in file order, and their id -> position.
    std::vector<S101Feature> mInformation;
    QHash<qint32, int> mInformationIndex;
    //! Code list names of association, role and information type codes.
    QHash<quint16, QString> mInformationAssociationNames;
    QHash<quint16, QString> mFeatureAssociationNames;
    QHash<quint16, QString> mRoleNames;
};
