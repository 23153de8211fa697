#pragma once

#include "portrayal/rules/DatasetAssociations.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct lua_State;
enum class LuaKey;
class FeatureCatalogue;
class S101Feature;
class VeskS101Dataset;

/**
 * The associations of the features as the rules see them: the feature-table
 * methods GetFlattenedSpatialAssociations, GetSpatialAssociation(s),
 * GetInformationAssociation(s) and GetFeatureAssociation(s), and the spatial
 * associations they hand out with AssociatedFeatures and their own information
 * associations.
 *
 * The tables of other features and of information records, and the flattened
 * spatial associations of each feature, are built on first use and kept until the
 * next dataset, so a rule that compares features finds the same table twice; the
 * feature being portrayed answers with its own table, a view of the same fields made for its
 * portrayal, which keeps the writes of its rules until it ends (beginFeature() to endFeature()).
 * The kept table of a feature is a guarded view (LuaSandbox::pushGuardedView) that refuses
 * writes; what it holds, the information records and the kept spatial
 * associations are read-only from the start (LuaTableWriter::TableShape), and what a rule writes
 * over in them is put back before they are handed out in another feature's portrayal, so no rule
 * changes what another feature is.
 * Nothing is built eagerly: an associated feature's associations wait for a call.
 *
 * Lives in the one Lua state of the bridge and is discarded with it.
 */
class LuaAssociations
{
  public:
    /**
     * Pushes a new table with the attributes, Code and PrimitiveType of a feature or information
     * record, then the log of the arrays in it, or nil (LuaTableWriter::endArrayLog()).
     */
    using TableFiller = std::function<void( const S101Feature &record, std::optional<PrimitiveKind> primitive )>;

    LuaAssociations( lua_State *state, TableFiller filler );
    ~LuaAssociations();

    LuaAssociations( const LuaAssociations & ) = delete;
    LuaAssociations &operator=( const LuaAssociations & ) = delete;

    /**
     * Indexes \a dataset afresh (null forgets it) and drops every table built for the previous one;
     * its information records' attributes resolve through \a catalogue, which may be null.
     */
    void setDataset( const VeskS101Dataset *dataset, const FeatureCatalogue *catalogue );

    const DatasetAssociations *index() const { return mIndex.get(); }

    /**
     * The hook of every feature table: gives the table at \a table (a guarded view, or the table
     * itself) the association methods of \a feature, portrayed as the drawn kind \a mode,
     * through the metatable of the table it reads, which is at \a fields when that is not 0.
     */
    void attach( int table, const S101Feature &feature, PrimitiveKind mode, int fields = 0 );

    //! Pushes the kept table of \a feature when it is one of the dataset's; false, pushing nothing, otherwise.
    bool pushDatasetFeatureTable( const S101Feature &feature );

    /**
     * Whether the kept table of \a feature holds PrimitiveType \a primitiveName from an earlier
     * portrayal (notePrimitiveType()): only the host writes it, and the rules' PrimitiveType
     * changes only with the dataset. False for a table built since.
     */
    bool holdsPrimitiveType( const S101Feature &feature, LuaKey primitiveName );
    void notePrimitiveType( const S101Feature &feature, LuaKey primitiveName );

    //! The table at \a table is the feature being portrayed until endFeature().
    void beginFeature( int table, const S101Feature &feature );
    void endFeature();

    //! Pushes the array of the tables of the dataset's features of type \a typeName (every feature for an empty name).
    void pushFeaturesOfType( const QString &typeName );

    // The work of the host functions; self is at stack index 1, the answer is pushed.
    int flattenedSpatialAssociations( lua_State *L );
    int spatialAssociations( lua_State *L, bool firstOnly );
    int featureInformation( lua_State *L, bool firstOnly );
    int featureAssociations( lua_State *L, bool firstOnly );
    int associationInformation( lua_State *L, bool firstOnly );
    int associatedFeatures( lua_State *L );
    //! The __index of spatial associations: AssociatedFeatures and the methods.
    int associationIndex( lua_State *L );

  private:
    /**
     * Pushes the cached table of the dataset's feature at \a position, building it on first
     * use, or with \a currentTable the table being portrayed for that feature; nil when there is none.
     */
    void pushFeatureTable( lua_State *L, int position, bool currentTable = true );
    //! The feature a feature table stands for, or null.
    const S101Feature *featureOf( lua_State *L, int table, PrimitiveKind *mode = nullptr ) const;
    //! Pushes a new array of the flattened spatial associations of \a feature (null: empty); read-only when \a shared.
    void pushFlattened( lua_State *L, const S101Feature *feature, PrimitiveKind mode, bool shared );
    //! Pushes a spatial association object.
    void pushSpatialAssociation( lua_State *L, const DatasetAssociations::SpatialRef &ref );
    /**
     * Pushes the catalogue's enumeration value Global[name], or a plain {Type = global, Name = name}
     * when the rules did not define it. A value of the sealed catalogue is kept for the dataset.
     */
    void pushEnumValue( lua_State *L, LuaKey global, LuaKey name );
    void pushInformationTable( lua_State *L, int index );
    //! Pushes the links matching the association and role names at stack 2 and 3 as an array, or the first one whose Code is at 4.
    int pushLinks( lua_State *L, const QVector<DatasetAssociations::Link> &links, bool features, bool firstOnly );
    void pushAssociatedFeatures( lua_State *L, int association );
    /**
     * Pushes the table mFiller makes for a record and keeps the log of its arrays under \a arraysKey:
     * a dataset feature's position + 1, or an information record's -(index + 1).
     */
    void fillTable( const S101Feature &record, std::optional<PrimitiveKind> primitive, int arraysKey );
    /**
     * A rule is handed the table of \a arraysKey (fillTable()): the first time in a feature's
     * portrayal, its arrays and records are put back as the data made them.
     */
    void handOut( int arraysKey );
    struct HandOut;
    //! The hand-out record of \a arraysKey, made on first use.
    HandOut &handOutOf( int arraysKey );
    //! Puts back the arrays of the tables of \a arraysKey that a rule changed.
    void restoreArrays( int arraysKey );
    /**
     * Pushes the cached value at registry slot \a ref, key \a position; builds it with \a build when
     * missing. A template: a std::function would be made on every hand-out, allocated.
     */
    template<typename Build>
    void pushCached( lua_State *L, int &ref, int position, const Build &build );
    void releaseCaches();
    //! Pushes one of the host functions, closed over this object.
    void pushFunction( lua_State *L, int which );

    lua_State *mState = nullptr;
    TableFiller mFiller;
    std::unique_ptr<DatasetAssociations> mIndex;
    int mFeatureCacheRef;
    int mInformationCacheRef;
    int mFlattenedCacheRef;
    //! The catalogue's SpatialType and Orientation values the spatial associations hold (pushEnumValue()).
    int mEnumValuesRef;
    //! The positions of the dataset's features by type name, as GetFeatures asked for them.
    QHash<QString, QVector<int>> mTypePositions;
    //! The read-only spatial association tables of the flattened associations, by kind, record and orientation.
    int mSharedSpatialRef;
    //! The logs of the arrays of the tables built, by fillTable()'s key.
    int mArraysRef;
    //! By key, the portrayal that last handed it out (mPortrayal), and whether it has a log: features at key, information records at -key.
    struct HandOut
    {
      quint32 portrayal = 0;
      bool logged = false;
      //! The PrimitiveType a feature's kept table holds as a portrayal wrote it; -1 when not known.
      int primitiveType = -1;
    };
    QVector<HandOut> mFeatureHandOuts;
    QVector<HandOut> mInformationHandOuts;
    quint32 mPortrayal = 1;
    //! Registry slot of the table being portrayed; false between features.
    int mCurrentTableRef;
    bool mHasCurrentTable = false;
    const S101Feature *mCurrentFeature = nullptr;
    int mCurrentPosition = -1;
    //! The host functions as closures over this object, and the metatable of spatial associations.
    std::array<int, 10> mFunctionRefs;
    int mAssociationMetatableRef;
    //! The metatable of feature tables, whose __index holds the association methods.
    int mFeatureMetatableRef;
};
