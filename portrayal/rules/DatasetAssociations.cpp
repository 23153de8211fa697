/*
 * Resolves which spatial, information and feature records of a dataset refer to which, so that a
 * feature's curves, the features that use a spatial and the links of either can be looked up. The
 * constructor reads the code names, then indexes the records, expands the composite curves into
 * flat runs of curves, and last walks each feature's spatials down to their parts. That order is
 * required: expansion reads the composite parts, and the walk reads the expansions and the surface
 * rings. Expansion and walk draw on one budget of entries, and mTruncated tells when it fell
 * short. The const queries afterwards only read what was built.
 */
#include "portrayal/rules/DatasetAssociations.h"

#include "s101/S101DataRecord.h"
#include "s101/S101Feature.h"
#include "s101/S101RecordNames.h"
#include "s101/VeskS101Dataset.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
constexpr quint8 kReversed = 2;
// Any other usage value counts as exterior, just as any orientation other than kReversed counts as
// forward.
constexpr quint8 kInteriorRing = 2;
// The expanded composites and the users of the parts of a dataset may hold this many entries per
// reference of its records. Real cells need one or two; only parts reused over and over come near.
constexpr qint64 kBudgetPerReference = 64;
// A flat allowance on top, so that a small dataset with heavily shared parts is not cut short.
constexpr qint64 kBudgetSlack = 1 << 16;

//! The kind of a spatial record name; none for anything else.
std::optional<PrimitiveKind> kindOf( quint8 rrnm )
{
  switch ( rrnm )
  {
    case S101RecordName::Point:
      return PrimitiveKind::Point;
    case S101RecordName::MultiPoint:
      return PrimitiveKind::MultiPoint;
    case S101RecordName::Curve:
      return PrimitiveKind::Curve;
    case S101RecordName::CompositeCurve:
      return PrimitiveKind::CompositeCurve;
    case S101RecordName::Surface:
      return PrimitiveKind::Surface;
    default:
      return std::nullopt;
  }
}

// A composite curve serves where curves are asked for, and points and multipoints stand in for
// each other.
bool fitsMode( PrimitiveKind kind, PrimitiveKind mode )
{
  switch ( mode )
  {
    case PrimitiveKind::Curve:
      return kind == PrimitiveKind::Curve || kind == PrimitiveKind::CompositeCurve;
    case PrimitiveKind::Surface:
      return kind == PrimitiveKind::Surface;
    default:
      return kind == PrimitiveKind::Point || kind == PrimitiveKind::MultiPoint;
  }
}

// Appends a link for each information association of a spatial record, whichever of the record
// types it is. An association to an information record that is not indexed is dropped, so the
// target of a link is always a usable index; a code without a name gives an empty string.
template <typename Record>
void addSpatialInformation( const Record &record, const QHash<qint32, int> &informationIndex,
                            const QHash<quint16, QString> &associationNames, const QHash<quint16, QString> &roleNames,
                            QVector<DatasetAssociations::Link> &out )
{
  for ( const std::unique_ptr<AssociationField> &field : record.inasFields )
  {
    if ( !field || field->rrnm != S101RecordName::Information )
      continue;
    // The index was keyed with the same narrowing to a signed id, so identifiers beyond the signed
    // range still match.
    const int target = informationIndex.value( static_cast<qint32>( field->rrid ), -1 );
    if ( target >= 0 )
      out.append( { associationNames.value( field->niac ), roleNames.value( field->narc ), target } );
  }
}
} // namespace

// Collects the code names of the lists tagged \a tag. A missing dataset record gives no names, and
// callers then read empty strings.
QHash<quint16, QString> DatasetAssociations::codeNames( const DsidRecord *dsid, const char *tag )
{
  QHash<quint16, QString> names;
  if ( !dsid )
    return names;
  for ( const std::unique_ptr<CodeListField> &list : dsid->codeLists )
  {
    if ( !list || list->tag != tag )
      continue;
    // Names and codes are parallel lists; pairing stops at the shorter one.
    const int n = std::min( list->names.size(), list->codes.size() );
    for ( int i = 0; i < n; ++i )
    {
      // The first name given for a code is kept, unlike repeated records, where the later one
      // replaces the earlier.
      if ( !names.contains( list->codes.at( i ) ) )
        names.insert( list->codes.at( i ), QString::fromStdString( list->names.at( i ) ) );
    }
  }
  return names;
}

DatasetAssociations::DatasetAssociations( const VeskS101Dataset &dataset, const FeatureCatalogue *catalogue )
  : mDataset( dataset )
{
  mInformationAssociationNames = codeNames( dataset.dsid, "IACS" );
  mFeatureAssociationNames = codeNames( dataset.dsid, "FACS" );
  mRoleNames = codeNames( dataset.dsid, "ARCS" );
  indexRecords( catalogue );
  // Also sets the budget that indexFeatures() goes on spending, so it must run even when there are
  // no composites.
  expandComposites();
  indexFeatures();
}

DatasetAssociations::~DatasetAssociations() = default;

void DatasetAssociations::indexRecords( const FeatureCatalogue *catalogue )
{
  const QHash<quint16, QString> typeNames = codeNames( mDataset.dsid, "ITCS" );
  const QHash<quint16, QString> attributeNames = codeNames( mDataset.dsid, "ATCS" );

  // Information records first: the spatial records refer to them.
  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<IridRecord> &irid : record->irids )
    {
      // Identifier 0 is treated as no record at all; the features are filtered the same way.
      if ( !irid || irid->rcid == 0 )
        continue;
      // Information records are held as S101Feature, so their attributes are read through the same
      // interface as a feature's.
      S101Feature information( static_cast<int>( irid->rcid ), irid->nitc, typeNames.value( irid->nitc ) );
      for ( const std::unique_ptr<AttrField> &field : irid->attrFields )
      {
        if ( !field )
          continue;
        // The attribute columns are parallel; only rows present in all five are read.
        const int n = std::min( { field->natc.size(), field->atix.size(), field->paix.size(), field->atin.size(), field->atvl.size() } );
        for ( int i = 0; i < n; ++i )
        {
          FeatureAttribute attribute;
          attribute.numericCode = field->natc.at( i );
          attribute.index = field->atix.at( i );
          attribute.parentIndex = field->paix.at( i );
          attribute.instruction = field->atin.at( i );
          attribute.value = QString::fromStdString( field->atvl.at( i ) );
          attribute.name = attributeNames.value( attribute.numericCode );
          information.addAttribute( attribute, catalogue );
        }
      }
      // The size before the push is the position the record is about to take. A repeated
      // identifier moves the index to the later record.
      mInformationIndex.insert( information.recordId, static_cast<int>( mInformation.size() ) );
      mInformation.push_back( std::move( information ) );
    }
  }

  // Links add up when an identifier occurs more than once, and a spatial without links gets no
  // entry.
  const auto addInformation = [this]( PrimitiveKind kind, quint32 id, const auto &spatialRecord ) {
    QVector<Link> links;
    addSpatialInformation( spatialRecord, mInformationIndex, mInformationAssociationNames, mRoleNames, links );
    if ( !links.isEmpty() )
      mSpatialInformation[key( kind, static_cast<qint32>( id ) )] += links;
  };

  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<PridRecord> &prid : record->prids )
      if ( prid )
        addInformation( PrimitiveKind::Point, prid->rcid, *prid );
    for ( const std::unique_ptr<MridRecord> &mrid : record->mrids )
      if ( mrid )
        addInformation( PrimitiveKind::MultiPoint, mrid->rcid, *mrid );
    for ( const std::unique_ptr<CridRecord> &crid : record->crids )
      if ( crid )
        addInformation( PrimitiveKind::Curve, crid->rcid, *crid );
    for ( const std::unique_ptr<CcidRecord> &ccid : record->ccids )
    {
      if ( !ccid )
        continue;
      addInformation( PrimitiveKind::CompositeCurve, ccid->rcid, *ccid );
      QVector<SpatialRef> parts;
      for ( const std::unique_ptr<ReferenceListField> &cuco : ccid->cucoFields )
      {
        if ( !cuco )
          continue;
        const int n = std::min( { cuco->rrnm.size(), cuco->rrid.size(), cuco->code.size() } );
        for ( int i = 0; i < n; ++i )
        {
          const std::optional<PrimitiveKind> kind = kindOf( cuco->rrnm.at( i ) );
          // An unknown record name gives an empty optional, which equals neither kind, so the
          // reference is dropped.
          if ( kind == PrimitiveKind::Curve || kind == PrimitiveKind::CompositeCurve )
            parts.append( { *kind, static_cast<qint32>( cuco->rrid.at( i ) ), cuco->code.at( i ) == kReversed } );
        }
      }
      // Stored even when no part was usable, so that the composite still gets an expansion, if an
      // empty one. A repeated identifier replaces the earlier parts.
      mCompositeParts.insert( static_cast<qint32>( ccid->rcid ), parts );
    }
    for ( const std::unique_ptr<SridRecord> &srid : record->srids )
    {
      if ( !srid )
        continue;
      addInformation( PrimitiveKind::Surface, srid->rcid, *srid );
      QVector<SpatialRef> exterior;
      QVector<SpatialRef> interior;
      for ( const std::unique_ptr<RiasField> &rias : srid->riasFields )
      {
        if ( !rias )
          continue;
        const int n = std::min( { rias->rrnm.size(), rias->rrid.size(), rias->ornt.size(), rias->usag.size() } );
        for ( int i = 0; i < n; ++i )
        {
          const std::optional<PrimitiveKind> kind = kindOf( rias->rrnm.at( i ) );
          if ( kind != PrimitiveKind::Curve && kind != PrimitiveKind::CompositeCurve )
            continue;
          const SpatialRef ring { *kind, static_cast<qint32>( rias->rrid.at( i ) ), rias->ornt.at( i ) == kReversed };
          ( rias->usag.at( i ) == kInteriorRing ? interior : exterior ).append( ring );
        }
      }
      // Exterior rings go first whatever order the record has: interior A, exterior B, interior C
      // is stored as B, A, C. flattened() keeps this order.
      mSurfaceRings.insert( static_cast<qint32>( srid->rcid ), exterior + interior );
    }
  }
}

// Builds two things: the spatials of each feature record with their orientation, for spatials(),
// and the reverse lookup from a spatial to the features that use it, for featuresUsing().
void DatasetAssociations::indexFeatures()
{
  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<FridRecord> &frid : record->frids )
    {
      if ( !frid || frid->rcid == 0 )
        continue;
      QVector<SpatialRef> spatials;
      for ( const std::unique_ptr<SpasField> &spas : frid->spasFields )
      {
        if ( !spas )
          continue;
        const int n = std::min( { spas->rrnm.size(), spas->rrid.size(), spas->ornt.size() } );
        for ( int i = 0; i < n; ++i )
        {
          const std::optional<PrimitiveKind> kind = kindOf( spas->rrnm.at( i ) );
          // Unlike the composite parts and rings above, a reference to identifier 0 is dropped
          // here.
          if ( kind && spas->rrid.at( i ) != 0 )
            spatials.append( { *kind, static_cast<qint32>( spas->rrid.at( i ) ), spas->ornt.at( i ) == kReversed } );
        }
      }
      // A repeated identifier names the later record, as the dataset's feature lookup does.
      mFeatureSpatials.insert( static_cast<qint32>( frid->rcid ), spatials );
    }
  }

  // Users are recorded by position in the dataset's features, not by identifier, so features
  // sharing an identifier stay apart. Orientation plays no part in who uses a spatial, hence the
  // false.
  for ( std::size_t i = 0; i < mDataset.features.size(); ++i )
  {
    const S101Feature &feature = mDataset.features[i];
    for ( const SpatialAssociation &association : feature.spatialAssociations )
      addUser( { association.kind, association.recordId, false }, static_cast<int>( i ) );
  }
  // featuresUsing() hands these lists out as they are: ascending, each feature once.
  for ( QVector<int> &users : mUsers )
  {
    std::sort( users.begin(), users.end() );
    users.erase( std::unique( users.begin(), users.end() ), users.end() );
  }
}

// Takes \a count entries from the budget or none. With 10 left, a request for 12 fails, sets
// mTruncated and leaves the 10, so a later request for 3 still succeeds and leaves 7.
bool DatasetAssociations::charge( qint64 count )
{
  if ( count > mBudget )
  {
    mTruncated = true;
    return false;
  }
  mBudget -= count;
  return true;
}

void DatasetAssociations::expandComposites()
{
  qint64 references = static_cast<qint64>( mDataset.features.size() );
  for ( const QVector<SpatialRef> &parts : qAsConst( mCompositeParts ) )
    references += parts.size();
  for ( const QVector<SpatialRef> &rings : qAsConst( mSurfaceRings ) )
    references += rings.size();
  // For example, 100 features, 20 composite parts and 30 rings make 150 references and a budget of
  // 64 * 150 + 65536 = 75136 entries.
  mBudget = kBudgetPerReference * references + kBudgetSlack;

  // Depth first without recursion, children before parents: a chain of composites may be as
  // long as the file. done[id] is false while id is being expanded, true once it is.
  QHash<qint32, bool> done;
  QSet<qint32> cyclic;
  QList<qint32> ids = mCompositeParts.keys();
  // Hash keys come in no fixed order. Sorting them makes the place where a cycle is cut, and what
  // a spent budget leaves out, the same on every run.
  std::sort( ids.begin(), ids.end() );
  for ( const qint32 root : qAsConst( ids ) )
  {
    // Already expanded as a part of an earlier root.
    if ( done.contains( root ) )
      continue;
    // Each entry is a composite and the position of the part to look at next.
    std::vector<std::pair<qint32, int>> stack { { root, 0 } };
    done.insert( root, false );
    while ( !stack.empty() )
    {
      const qint32 id = stack.back().first;
      // The id is always a key, since roots come from the keys and parts are pushed only when
      // contained, so this never inserts.
      const QVector<SpatialRef> &parts = mCompositeParts[id];
      bool descended = false;
      // The stack grows below: the position is written back before, never held by reference.
      for ( int next = stack.back().second; next < parts.size() && !descended; ++next )
      {
        const SpatialRef &part = parts.at( next );
        if ( part.kind != PrimitiveKind::CompositeCurve || !mCompositeParts.contains( part.id ) )
          continue;
        const auto state = done.constFind( part.id );
        if ( state == done.constEnd() )
        {
          // Resuming after the child avoids looking at it twice. With A made of c1, B, c2 and B of
          // c3, A stops at B with position 2, B is expanded and popped, and A goes on from c2; its
          // curves become c1, c3, c2.
          stack.back().second = next + 1;
          done.insert( part.id, false );
          stack.push_back( { part.id, 0 } );
          descended = true;
        }
        else if ( !state.value() )
        {
          // The part is still on the stack, so this reference leads back to it. The composite
          // holding the reference is the one noted: if 1 contains 2 and 2 contains 1, starting
          // from 1 notes 2.
          cyclic.insert( id );
        }
      }
      if ( descended )
        continue;
      // Runs while done[id] is still false, so that expandOne() also skips a composite that names
      // itself. Only then may the entry turn true, because true promises that the expansion
      // exists.
      mExpansions.insert( id, expandOne( id, done ) );
      done[id] = true;
      stack.pop_back();
    }
  }
  mCyclicComposites = QVector<qint32>( cyclic.begin(), cyclic.end() );
  std::sort( mCyclicComposites.begin(), mCyclicComposites.end() );
}

// Joins the curves of the parts in order. The children are already flat, so looking one level down
// is enough. The composites collected are those below \a id, without \a id itself.
DatasetAssociations::Expansion DatasetAssociations::expandOne( qint32 id, const QHash<qint32, bool> &done )
{
  Expansion expansion;
  for ( const SpatialRef &part : mCompositeParts.value( id ) )
  {
    if ( part.kind != PrimitiveKind::CompositeCurve )
    {
      // A spent budget ends the run here, and the expansion keeps the parts gathered so far.
      if ( !charge( 1 ) )
        break;
      expansion.curves.append( part );
      continue;
    }
    // A part still being expanded closes a cycle; an unknown one has nothing.
    if ( !done.value( part.id, false ) )
      continue;
    // Done means the expansion is stored, so this finds it and does not insert. The reference
    // stays good because the caller stores the new expansion only after this method returns.
    const Expansion &child = mExpansions[part.id];
    // Paid in full before copying, so a child goes in whole or not at all: one with 5 curves and 2
    // composites costs 8.
    if ( !charge( 1 + child.curves.size() + child.composites.size() ) )
      break;
    expansion.composites.append( part.id );
    expansion.composites += child.composites;
    // A reversed part runs its curves backwards, each turned round.
    for ( int i = 0; i < child.curves.size(); ++i )
    {
      SpatialRef curve = child.curves.at( part.reversed ? child.curves.size() - 1 - i : i );
      // Two reversals cancel out. A child running a forward, b reversed, inside a reversed part,
      // becomes b forward, a reversed.
      curve.reversed = curve.reversed != part.reversed;
      expansion.curves.append( curve );
    }
  }
  // A composite reached by two branches is listed once. The curves are left alone, since their
  // order and repeats are the run itself.
  std::sort( expansion.composites.begin(), expansion.composites.end() );
  expansion.composites.erase( std::unique( expansion.composites.begin(), expansion.composites.end() ), expansion.composites.end() );
  return expansion;
}

void DatasetAssociations::addOneUser( PrimitiveKind kind, qint32 id, int position )
{
  QVector<int> &users = mUsers[key( kind, id )];
  // A feature reaches a shared part once per path; the last entry shows the repeat cheaply.
  if ( !users.isEmpty() && users.constLast() == position )
    return;
  // Charged after the repeat check, so reaching the same part again costs nothing. Without budget
  // the feature is left out of the list and mTruncated is set.
  if ( charge( 1 ) )
    users.append( position );
}

// Registers the feature with the spatial and with everything it is built from. A surface whose
// ring is composite K with curve c registers the feature under the surface, K and c, so
// featuresUsing() finds it from any of them.
void DatasetAssociations::addUser( const SpatialRef &part, int position )
{
  addOneUser( part.kind, part.id, position );
  if ( part.kind == PrimitiveKind::CompositeCurve )
  {
    const auto it = mExpansions.constFind( part.id );
    if ( it == mExpansions.constEnd() )
      return;
    // The expansion already lists nested composites and their curves, so no recursion is needed,
    // however deep the nesting.
    for ( const qint32 composite : it.value().composites )
      addOneUser( PrimitiveKind::CompositeCurve, composite, position );
    for ( const SpatialRef &curve : it.value().curves )
      addOneUser( curve.kind, curve.id, position );
  }
  else if ( part.kind == PrimitiveKind::Surface )
  {
    // Recurses one step only: stored rings are curves or composites, never surfaces.
    for ( const SpatialRef &ring : mSurfaceRings.value( part.id ) )
      addUser( ring, position );
  }
}

void DatasetAssociations::appendCurves( const SpatialRef &part, QVector<SpatialRef> &out ) const
{
  // Points, multipoints and plain curves are passed on as they are, with their orientation.
  if ( part.kind != PrimitiveKind::CompositeCurve )
  {
    out.append( part );
    return;
  }
  // A composite with no record in the dataset contributes nothing.
  const auto it = mExpansions.constFind( part.id );
  if ( it == mExpansions.constEnd() )
    return;
  const QVector<SpatialRef> &curves = it.value().curves;
  // A reversed composite runs its curves backwards, each turned round.
  for ( int i = 0; i < curves.size(); ++i )
  {
    SpatialRef curve = curves.at( part.reversed ? curves.size() - 1 - i : i );
    curve.reversed = curve.reversed != part.reversed;
    out.append( curve );
  }
}

// Goes by address, not identifier: only an element of the dataset's own vector has a position, and
// a copy of it gives -1.
int DatasetAssociations::positionOf( const S101Feature &feature ) const
{
  const std::vector<S101Feature> &features = mDataset.features;
  if ( features.empty() )
    return -1;
  const S101Feature *first = features.data();
  if ( &feature < first || &feature >= first + features.size() )
    return -1;
  return static_cast<int>( &feature - first );
}

// The spatials as the feature itself lists them, for features without an indexed record.
// Orientation is not read here, so each counts as forward.
QVector<DatasetAssociations::SpatialRef> DatasetAssociations::ownSpatials( const S101Feature &feature, PrimitiveKind mode )
{
  QVector<SpatialRef> spatials;
  for ( const SpatialAssociation &association : feature.spatialAssociations )
  {
    if ( fitsMode( association.kind, mode ) )
      spatials.append( { association.kind, association.recordId, false } );
  }
  return spatials;
}

QVector<DatasetAssociations::SpatialRef> DatasetAssociations::spatials( const S101Feature &feature, PrimitiveKind mode ) const
{
  // The address check comes first so that a feature from elsewhere does not pick up the spatials
  // of a dataset feature that happens to have the same identifier.
  const auto known = positionOf( feature ) >= 0 ? mFeatureSpatials.constFind( feature.recordId ) : mFeatureSpatials.constEnd();
  if ( known == mFeatureSpatials.constEnd() )
    return ownSpatials( feature, mode );
  QVector<SpatialRef> spatials;
  for ( const SpatialRef &spatial : known.value() )
  {
    if ( fitsMode( spatial.kind, mode ) )
      spatials.append( spatial );
  }
  return spatials;
}

// The feature's spatials with composites and surfaces resolved: points for a point mode, single
// curves in running order for a curve or surface mode. A surface without a record is skipped.
QVector<DatasetAssociations::SpatialRef> DatasetAssociations::flattened( const S101Feature &feature, PrimitiveKind mode ) const
{
  QVector<SpatialRef> out;
  for ( const SpatialRef &spatial : spatials( feature, mode ) )
  {
    if ( spatial.kind != PrimitiveKind::Surface )
    {
      appendCurves( spatial, out );
      continue;
    }
    const auto rings = mSurfaceRings.constFind( spatial.id );
    if ( rings == mSurfaceRings.constEnd() )
      continue;
    // Copied on purpose, as the orientation is changed for this feature only and the stored rings
    // are shared.
    for ( SpatialRef ring : rings.value() )
    {
      // A reversed surface turns each ring round but keeps the order of the rings; a reversed ring
      // in a reversed surface comes out forward.
      ring.reversed = ring.reversed != spatial.reversed;
      appendCurves( ring, out );
    }
  }
  return out;
}

// Positions in the dataset's features, empty for an unused or unknown spatial. After truncation
// the list may lack features.
QVector<int> DatasetAssociations::featuresUsing( PrimitiveKind kind, qint32 id ) const
{
  return mUsers.value( key( kind, id ) );
}

QVector<DatasetAssociations::Link> DatasetAssociations::spatialInformation( PrimitiveKind kind, qint32 id ) const
{
  return mSpatialInformation.value( key( kind, id ) );
}

QVector<DatasetAssociations::Link> DatasetAssociations::featureInformation( const S101Feature &feature ) const
{
  QVector<Link> links;
  for ( const FeatureAssociationEntry &entry : feature.informationAssociations )
  {
    // Targets are positions for information(). An entry that names another record type, or an
    // identifier not indexed, is left out.
    const int target = entry.recordName == S101RecordName::Information ? mInformationIndex.value( static_cast<qint32>( entry.recordId ), -1 ) : -1;
    if ( target >= 0 )
      links.append( { mInformationAssociationNames.value( entry.associationCode ), mRoleNames.value( entry.roleCode ), target } );
  }
  return links;
}

QVector<DatasetAssociations::Link> DatasetAssociations::featureAssociations( const S101Feature &feature ) const
{
  QVector<Link> links;
  for ( const FeatureAssociationEntry &entry : feature.featureAssociations )
  {
    // Resolved through the dataset's own feature index, so these targets must not be passed to
    // information().
    const int target = entry.recordName == S101RecordName::Feature ? mDataset.featureIndex.value( static_cast<int>( entry.recordId ), -1 ) : -1;
    if ( target >= 0 )
      links.append( { mFeatureAssociationNames.value( entry.associationCode ), mRoleNames.value( entry.roleCode ), target } );
  }
  return links;
}

// Null for an index out of range, including the -1 of a failed lookup. The pointer goes into
// mInformation, which is filled only during construction, so it lasts as long as this object stays
// in place.
const S101Feature *DatasetAssociations::information( int index ) const
{
  if ( index < 0 || static_cast<std::size_t>( index ) >= mInformation.size() )
    return nullptr;
  return &mInformation[static_cast<std::size_t>( index )];
}
