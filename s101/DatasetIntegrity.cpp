/*
 * Counts the faults of a parsed dataset and puts the counts into words. checkDatasetIntegrity()
 * makes an IntegrityCheck and runs it once; its steps read the raw records for identifiers,
 * references and factors, and the built features for attributes and types, and gather their counts
 * in one shared DatasetIntegrity. Identifiers must be collected before references are checked, as
 * references are looked up in the sets that step fills. The dataset itself is not changed.
 * isClean() and summary() then read the finished counts.
 */
#include "s101/DatasetIntegrity.h"

#include "s101/CoordinateScreen.h"
#include "s101/RealValue.h"
#include "s101/S101DataRecord.h"
#include "s101/S101DatasetFields.h"
#include "s101/S101DatasetRecords.h"
#include "s101/S101RecordNames.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
/**
 * Entries whose parent indices do not lead to the top level: an index naming the entry itself or
 * lying beyond the list (handed over at top level, away from the parent it meant), and the
 * entries on or under a cycle of parents (not handed over at all).
 */
int brokenParentChains( const QList<FeatureAttribute> &attributes )
{
  const int count = attributes.size();
  if ( std::all_of( attributes.cbegin(), attributes.cend(), []( const FeatureAttribute &a ) { return a.parentIndex == 0; } ) )
    return 0;
  // An entry is OnWalk only while the walk that met it is under way; afterwards it holds that
  // walk's outcome, which later walks reuse, so each entry is walked once and the work stays
  // proportional to the list.
  enum State : quint8
  {
    Unknown,
    OnWalk,
    ReachesTop,
    Lost
  };
  std::vector<State> state( static_cast<std::size_t>( count ), Unknown );
  std::vector<int> walk;
  int broken = 0;
  for ( int i = 0; i < count; ++i )
  {
    // Up the parents until the top, a known entry or an entry of this walk (a cycle).
    int at = i;
    State end = Unknown;
    while ( end == Unknown )
    {
      if ( state[at] != Unknown )
      {
        // Meeting an entry of the same walk closes a cycle; meeting one settled earlier takes over
        // its outcome.
        end = state[at] == OnWalk ? Lost : state[at];
        break;
      }
      state[at] = OnWalk;
      walk.push_back( at );
      // Parent indices count from 1, with 0 for the top level, so the entry at position at has
      // index at + 1 and its parent sits at position parent - 1.
      const int parent = attributes.at( at ).parentIndex;
      if ( parent == at + 1 || parent > count )
        ++broken;
      // A self-reference or an index past the end was counted just above and ends the walk as if
      // at the top, so the entries below it are not counted as broken too.
      if ( parent == 0 || parent == at + 1 || parent > count )
        end = ReachesTop;
      else
        at = parent - 1;
    }
    for ( const int entry : walk )
      state[entry] = end;
    // With parents 2, 1, 1 the first walk takes entries 0 and 1 and returns to 0, adding 2; entry
    // 1 then adds nothing, its walk being empty; entry 2 leads to the lost entry 0 and adds 1,
    // which makes 3.
    if ( end == Lost )
      broken += static_cast<int>( walk.size() );
    walk.clear();
  }
  return broken;
}

// Runs the checks for one dataset, sharing mIds and mResult between them. Neither is reset, so an
// object is good for a single run(): a second would count each stored identifier as a duplicate.
class IntegrityCheck
{
  public:
    explicit IntegrityCheck( const VeskS101Dataset &dataset )
      : mDataset( dataset )
    {
    }

    DatasetIntegrity run()
    {
      checkRecordFields();
      collectIdentifiers();
      // Needs mIds complete: a record may refer to one that comes later in the file.
      checkReferences();
      checkCompositeCycles();
      checkAttributeValues();
      checkFactors();
      checkFeatureTypes();
      return mResult;
    }

  private:
    // Caps a count at the largest int, which a plain cast could turn negative.
    static int clamped( quint64 count ) { return static_cast<int>( std::min<quint64>( count, std::numeric_limits<int>::max() ) ); }

    //! What the reader did not use as the data says, counted while it read the records.
    void checkRecordFields()
    {
      const RecordCounts counts = mDataset.countRecords();
      mResult.skippedFields = clamped( counts.skippedFields );
      mResult.malformedFields = clamped( counts.failedFields );
      // The dataset is read by its first DSID record; a CSID record is one per dataset as well.
      const quint64 laterDsids = counts.dsid > 1 ? counts.dsid - 1 : 0;
      const quint64 laterCsids = counts.csid > 1 ? counts.csid - 1 : 0;
      // Each such record after the first counts as one repeat, so three DSID records add 2.
      mResult.repeatedFields = clamped( counts.repeatedFields + laterDsids + laterCsids );
      mResult.undeclaredRecords = clamped( mDataset.recordsBeyondDeclared() );
    }

    // Identifiers are unique per kind of record: a point 5 and a curve 5 do not clash. An id of 0
    // is counted but not stored, so references to it count as missing. Three records of one kind
    // with the same id count as 2 duplicates.
    void addIdentifier( quint8 recordName, quint32 id )
    {
      if ( id == 0 )
      {
        ++mResult.zeroIds;
        return;
      }
      QSet<quint32> &ids = mIds[recordName];
      if ( ids.contains( id ) )
        ++mResult.duplicateIds;
      else
        ids.insert( id );
    }

    void collectIdentifiers()
    {
      for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
      {
        if ( !record )
          continue;
        for ( const auto &r : record->irids )
          if ( r )
            addIdentifier( S101RecordName::Information, r->rcid );
        for ( const auto &r : record->prids )
          if ( r )
            addIdentifier( S101RecordName::Point, r->rcid );
        for ( const auto &r : record->mrids )
          if ( r )
            addIdentifier( S101RecordName::MultiPoint, r->rcid );
        for ( const auto &r : record->crids )
          if ( r )
            addIdentifier( S101RecordName::Curve, r->rcid );
        for ( const auto &r : record->ccids )
          if ( r )
            addIdentifier( S101RecordName::CompositeCurve, r->rcid );
        for ( const auto &r : record->srids )
          if ( r )
            addIdentifier( S101RecordName::Surface, r->rcid );
        for ( const auto &r : record->frids )
          if ( r )
            addIdentifier( S101RecordName::Feature, r->rcid );
      }
    }

    //! One reference from the record (\a ownName, \a ownId) to (\a name, \a id); \a allowed lists the names it may take.
    void reference( quint8 ownName, quint32 ownId, quint8 name, quint32 id, std::initializer_list<quint8> allowed )
    {
      // A target of a kind not allowed here counts as missing even if the record exists. Only a
      // reference that resolves is compared with its owner, so each one adds to at most one count.
      // For a kind without records, value() gives an empty set and adds no entry to mIds.
      if ( std::find( allowed.begin(), allowed.end(), name ) == allowed.end() || !mIds.value( name ).contains( id ) )
        ++mResult.missingReferences;
      else if ( name == ownName && id == ownId )
        ++mResult.cyclicReferences;
    }

    template <typename Field>
    void references( quint8 ownName, quint32 ownId, const Field &field, std::initializer_list<quint8> allowed )
    {
      // The names and identifiers are parallel lists; where their lengths differ, only complete
      // pairs are checked: 3 names with 2 identifiers give 2 references.
      const int n = std::min( field.rrnm.size(), field.rrid.size() );
      for ( int i = 0; i < n; ++i )
        reference( ownName, ownId, field.rrnm.at( i ), field.rrid.at( i ), allowed );
    }

    void associations( quint8 ownName, quint32 ownId, const std::vector<std::unique_ptr<AssociationField>> &fields, quint8 target )
    {
      for ( const std::unique_ptr<AssociationField> &field : fields )
      {
        if ( field )
          reference( ownName, ownId, field->rrnm, field->rrid, { target } );
      }
    }

    template <typename Field>
    void referenceLists( quint8 ownName, quint32 ownId, const std::vector<std::unique_ptr<Field>> &fields,
                         std::initializer_list<quint8> allowed )
    {
      for ( const std::unique_ptr<Field> &field : fields )
      {
        if ( field )
          references( ownName, ownId, *field, allowed );
      }
    }

    // Walks the records with the targets each kind may have: an inasFields entry must lead to an
    // information record, a curve's ptas to points, the parts of composites and surfaces to curves
    // or composites, and a feature's spasFields to any of the five spatial kinds.
    void checkReferences()
    {
      const std::initializer_list<quint8> curves = { S101RecordName::Curve, S101RecordName::CompositeCurve };
      const std::initializer_list<quint8> geometry = { S101RecordName::Point, S101RecordName::MultiPoint, S101RecordName::Curve, S101RecordName::CompositeCurve,
                                                       S101RecordName::Surface };
      for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
      {
        if ( !record )
          continue;
        for ( const auto &r : record->irids )
          if ( r )
            associations( S101RecordName::Information, r->rcid, r->inasFields, S101RecordName::Information );
        for ( const auto &r : record->prids )
          if ( r )
            associations( S101RecordName::Point, r->rcid, r->inasFields, S101RecordName::Information );
        for ( const auto &r : record->mrids )
          if ( r )
            associations( S101RecordName::MultiPoint, r->rcid, r->inasFields, S101RecordName::Information );
        for ( const auto &r : record->crids )
        {
          if ( !r )
            continue;
          associations( S101RecordName::Curve, r->rcid, r->inasFields, S101RecordName::Information );
          if ( r->ptas )
            references( S101RecordName::Curve, r->rcid, *r->ptas, { S101RecordName::Point } );
        }
        for ( const auto &r : record->ccids )
        {
          if ( !r )
            continue;
          associations( S101RecordName::CompositeCurve, r->rcid, r->inasFields, S101RecordName::Information );
          referenceLists( S101RecordName::CompositeCurve, r->rcid, r->cucoFields, curves );
        }
        for ( const auto &r : record->srids )
        {
          if ( !r )
            continue;
          associations( S101RecordName::Surface, r->rcid, r->inasFields, S101RecordName::Information );
          referenceLists( S101RecordName::Surface, r->rcid, r->riasFields, curves );
        }
        for ( const auto &r : record->frids )
        {
          if ( !r )
            continue;
          associations( S101RecordName::Feature, r->rcid, r->inasFields, S101RecordName::Information );
          associations( S101RecordName::Feature, r->rcid, r->fascFields, S101RecordName::Feature );
          referenceLists( S101RecordName::Feature, r->rcid, r->spasFields, geometry );
          referenceLists( S101RecordName::Feature, r->rcid, r->thasFields, { S101RecordName::Feature } );
          referenceLists( S101RecordName::Feature, r->rcid, r->maskFields, curves );
        }
      }
    }

    /**
     * Composite curves that reach themselves through other composites (a reference to itself
     * is counted with the references): the strongly connected parts of more than one composite.
     */
    void checkCompositeCycles()
    {
      // Maps a composite's id to the other composites it names. Self-references are left out
      // because reference() has counted them, and they would not make a component larger than one
      // anyway. Records sharing an id pool their children under it.
      QHash<quint32, QVector<quint32>> parts;
      for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
      {
        if ( !record )
          continue;
        for ( const auto &r : record->ccids )
        {
          if ( !r || r->rcid == 0 )
            continue;
          QVector<quint32> &children = parts[r->rcid];
          for ( const auto &cuco : r->cucoFields )
          {
            if ( !cuco )
              continue;
            const int n = std::min( cuco->rrnm.size(), cuco->rrid.size() );
            for ( int i = 0; i < n; ++i )
            {
              if ( cuco->rrnm.at( i ) == S101RecordName::CompositeCurve && cuco->rrid.at( i ) != r->rcid )
                children.append( cuco->rrid.at( i ) );
            }
          }
        }
      }

      // Tarjan's components, with an explicit stack: a chain of composites may be as long as the file.
      struct Node
      {
        // Order of first visit, from 0; -1 means not visited yet.
        int index = -1;
        // Lowest index found reachable among composites still on the stack; equal to index at the
        // end when the node heads its component.
        int low = 0;
        bool onStack = false;
      };
      QHash<quint32, Node> nodes;
      std::vector<quint32> stack;
      int next = 0;
      QList<quint32> roots = parts.keys();
      // keys() comes in no fixed order; sorting makes the visits repeatable, though the count is
      // the same in any order.
      std::sort( roots.begin(), roots.end() );
      for ( const quint32 root : qAsConst( roots ) )
      {
        if ( nodes.value( root ).index >= 0 )
          continue;
        // Each entry pairs a composite with the position of its next unread child, so the loop can
        // resume a parent where it left off.
        std::vector<std::pair<quint32, int>> walk { { root, 0 } };
        while ( !walk.empty() )
        {
          const quint32 id = walk.back().first;
          Node &node = nodes[id];
          if ( walk.back().second == 0 && node.index < 0 )
          {
            node.index = node.low = next++;
            node.onStack = true;
            stack.push_back( id );
          }
          const QVector<quint32> children = parts.value( id );
          int &position = walk.back().second;
          bool descended = false;
          while ( position < children.size() )
          {
            const quint32 child = children.at( position++ );
            // Not a composite of this dataset: checkReferences() has already counted it as
            // missing.
            if ( !parts.contains( child ) )
              continue;
            const Node &target = nodes[child];
            if ( target.index < 0 )
            {
              // push_back() may move the storage that position refers to, so the position was
              // advanced beforehand and the loop is left at once.
              walk.push_back( { child, 0 } );
              descended = true;
              break;
            }
            // A target off the stack belongs to a finished component that cannot lead back here,
            // so it must not lower low. The entry is looked up again because nodes[child] may have
            // inserted, after which the earlier reference node is not to be relied on.
            if ( target.onStack )
              nodes[id].low = std::min( nodes[id].low, target.index );
          }
          if ( descended )
            continue;
          const Node finished = nodes.value( id );
          // Say 7 refers to 8 and 8 to 7. They get indices 0 and 1; 8 finds 7 on the stack, so its
          // low becomes 0 and it stays there; 7 takes over that low, finishes with low equal to
          // index, and pops both: size 2, which adds 2.
          if ( finished.low == finished.index )
          {
            int size = 0;
            quint32 member = 0;
            do
            {
              member = stack.back();
              stack.pop_back();
              nodes[member].onStack = false;
              ++size;
            } while ( member != id );
            if ( size > 1 )
              mResult.cyclicReferences += size;
          }
          walk.pop_back();
          if ( !walk.empty() )
          {
            // The step a recursive version would take on return: the parent can reach whatever its
            // child can.
            Node &parent = nodes[walk.back().first];
            parent.low = std::min( parent.low, finished.low );
          }
        }
      }
    }

    // Checks only the form of a value: an enumeration passes with any whole number, listed or not,
    // and 4.5 fails as an integer. Types not named here pass with any value.
    static bool readsAs( const QString &valueType, const QString &value )
    {
      bool ok = true;
      double real = 0.0;
      if ( valueType == QLatin1String( "integer" ) || valueType == QLatin1String( "enumeration" ) )
        value.toLongLong( &ok, 10 );
      else if ( valueType == QLatin1String( "real" ) )
        ok = readRealValue( value, real );
      else if ( valueType == QLatin1String( "boolean" ) )
        ok = value == QLatin1String( "1" ) || value == QLatin1String( "0" ) || value.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0
             || value.compare( QLatin1String( "false" ), Qt::CaseInsensitive ) == 0;
      return ok;
    }

    void checkAttributeValues()
    {
      for ( const S101Feature &feature : mDataset.features )
      {
        for ( const FeatureAttribute &attribute : feature.attributes )
        {
          // An empty value is an unknown one, which every type allows.
          if ( !attribute.value.isEmpty() && !readsAs( attribute.valueType, attribute.value ) )
            ++mResult.wrongValueTypes;
          // Tested apart from the value above, so one attribute may add to both counts.
          if ( attribute.name.isEmpty() && !attribute.derived )
            ++mResult.unresolvedAttributes;
        }
        mResult.brokenParentChains += brokenParentChains( feature.attributes );
      }
    }

    //! Whether any record holds 3-D integer coordinates (C3IT, C3IL), the only ones the Z factor scales.
    bool hasIntegerDepths() const
    {
      const auto hasLists = []( const auto &owner ) { return owner && !owner->c3ilFields.empty(); };
      for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
      {
        if ( !record )
          continue;
        if ( std::any_of( record->prids.cbegin(), record->prids.cend(), []( const auto &r ) { return r && r->c3it; } )
             || std::any_of( record->mrids.cbegin(), record->mrids.cend(), hasLists ) )
          return true;
        for ( const auto &r : record->crids )
        {
          if ( r && std::any_of( r->segments.cbegin(), r->segments.cend(), hasLists ) )
            return true;
        }
      }
      return false;
    }

    void checkFeatureTypes()
    {
      for ( const S101Feature &feature : mDataset.features )
      {
        if ( feature.typeName.isEmpty() )
          ++mResult.unresolvedFeatureTypes;
      }
    }

    // Each DSSI field adds up to 3: the x and y factors are held to the full 180 and 90 degrees,
    // the z factor to the 12000 m that CoordinateScreen accepts.
    void checkFactors()
    {
      for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
      {
        if ( !record || !record->dsid || !record->dsid->dssi )
          continue;
        const DssiField &dssi = *record->dsid->dssi;
        // A Z factor harms no coordinate where none has a Z; the records are walked only for a bad one.
        mResult.badFactors += ( DsidRecord::factorHoldsRange( dssi.cmfx, 180.0 ) ? 0 : 1 ) + ( DsidRecord::factorHoldsRange( dssi.cmfy, 90.0 ) ? 0 : 1 )
                              + ( DsidRecord::factorHoldsRange( dssi.cmfz, CoordinateScreen::kDepthRange ) || !hasIntegerDepths() ? 0 : 1 );
      }
    }

    const VeskS101Dataset &mDataset;
    //! Record name -> identifiers of its records.
    QHash<quint8, QSet<quint32>> mIds;
    // The steps above leave openRings, coordinatesOutOfRange, positionsOutsideCoverage,
    // unbuiltCurves, unbuiltSurfaces, repeatedReferences, pointsWithoutCoordinates and
    // identificationOddities at their defaults.
    DatasetIntegrity mResult;
};

} // namespace

// Tests the same counts that summary() lists, so a new count belongs in both.
// identificationOddities is not tested: a dataset with oddities alone passes here yet has a
// non-empty summary.
bool DatasetIntegrity::isClean() const
{
  return skippedFields == 0 && malformedFields == 0 && repeatedFields == 0 && undeclaredRecords == 0 && missingReferences == 0 && duplicateIds == 0 && zeroIds == 0 && cyclicReferences == 0 && openRings == 0 && wrongValueTypes == 0
         && unresolvedAttributes == 0 && brokenParentChains == 0 && badFactors == 0 && coordinatesOutOfRange == 0 && positionsOutsideCoverage == 0
         && unbuiltCurves == 0 && unbuiltSurfaces == 0 && repeatedReferences == 0 && pointsWithoutCoordinates == 0 && unresolvedFeatureTypes == 0;
}

// The order of the table is the order of the text. With duplicateIds 1, zeroIds 3 and nothing
// else, the result is "1 duplicate id, 3 records with id 0"; with all counts 0 and no oddities it
// is empty.
QString DatasetIntegrity::summary() const
{
  const auto tr = []( const char *text ) { return QCoreApplication::translate( "DatasetIntegrity", text ); };
  const struct
  {
    int count;
    QString one;
    QString many;
  } parts[] = {
    { skippedFields, tr( "1 field of an unknown tag or out of place, left out" ), tr( "%1 fields of unknown tags or out of place, left out" ) },
    { malformedFields, tr( "1 field cut short or malformed, read as far as it goes" ), tr( "%1 fields cut short or malformed, read as far as they go" ) },
    { repeatedFields, tr( "1 field given twice where one is allowed, the first used" ), tr( "%1 fields given twice where one is allowed, the first used" ) },
    { undeclaredRecords, tr( "1 record beyond the declared counts, read all the same" ), tr( "%1 records beyond the declared counts, read all the same" ) },
    { missingReferences, tr( "1 reference to a missing record" ), tr( "%1 references to missing records" ) },
    { duplicateIds, tr( "1 duplicate id" ), tr( "%1 duplicate ids" ) },
    { zeroIds, tr( "1 record with id 0" ), tr( "%1 records with id 0" ) },
    { cyclicReferences, tr( "1 self or cyclic reference" ), tr( "%1 self or cyclic references" ) },
    { openRings, tr( "1 ring that does not close" ), tr( "%1 rings that do not close" ) },
    { wrongValueTypes, tr( "1 attribute value of the wrong type" ), tr( "%1 attribute values of the wrong type" ) },
    { unresolvedAttributes, tr( "1 attribute with an unknown code" ), tr( "%1 attributes with unknown codes" ) },
    { brokenParentChains, tr( "1 attribute with a broken parent chain" ), tr( "%1 attributes with broken parent chains" ) },
    { badFactors, tr( "1 unusable coordinate multiplication factor" ), tr( "%1 unusable coordinate multiplication factors" ) },
    { coordinatesOutOfRange, tr( "1 coordinate beyond 180° or 90° or depth beyond 12,000 m" ),
      tr( "%1 coordinates beyond 180° or 90° or depths beyond 12,000 m" ) },
    { positionsOutsideCoverage, tr( "1 position far outside the data coverage" ), tr( "%1 positions far outside the data coverage" ) },
    { unbuiltCurves, tr( "1 curve with fewer than 2 positions" ), tr( "%1 curves with fewer than 2 positions" ) },
    { unbuiltSurfaces, tr( "1 surface without a usable outer ring" ), tr( "%1 surfaces without a usable outer ring" ) },
    { repeatedReferences, tr( "1 repeated geometry reference left out" ), tr( "%1 repeated geometry references left out" ) },
    { pointsWithoutCoordinates, tr( "1 point without coordinates" ), tr( "%1 points without coordinates" ) },
    { unresolvedFeatureTypes, tr( "1 feature with an unknown type code" ), tr( "%1 features with unknown type codes" ) },
  };
  QStringList texts;
  for ( const auto &part : parts )
  {
    // The singular text has its 1 written out and holds no %1, so arg() is applied to the plural
    // alone.
    if ( part.count == 1 )
      texts << part.one;
    else if ( part.count > 1 )
      texts << part.many.arg( part.count );
  }
  texts << identificationOddities;
  return texts.join( QLatin1String( ", " ) );
}

// Each call uses a new IntegrityCheck and so starts from empty identifier sets.
DatasetIntegrity checkDatasetIntegrity( const VeskS101Dataset &dataset )
{
  return IntegrityCheck( dataset ).run();
}
