/*
 * Builds the drawable model of a dataset, its points, curves, surfaces and features, from the
 * parsed records. Primitives and features are filled in one walk over the records; composites, and
 * then surfaces, are resolved afterwards, when all curves are known. Features keep addresses of
 * table items, so the tables must be reserved before they are filled. Composites and surface rings
 * share one scratch buffer and one point budget, and composites must be built first because rings
 * look their parts up among them.
 */
#include "s101/S101DatasetAssembler.h"

#include "s101/CoordinateScreen.h"
#include "s101/DegenerateRing.h"
#include "s101/EditionOneFeatures.h"
#include "s101/RealValue.h"
#include "s101/S101DataRecord.h"
#include "s101/S101RecordNames.h"
#include "s101/VeskS101Dataset.h"

#include <algorithm>
#include <cmath>

namespace
{
// Compared with the direction code of composite parts and ring parts; any other value, or a
// missing one, means forward.
constexpr quint8 kReversed = 2;
constexpr quint8 kExteriorRing = 1;
constexpr quint8 kInteriorRing = 2;

// Assembled chains and rings may hold this many times the points of all curves.
// Real cells take up to about 7 times (boundaries shared by several surfaces and
// composites), so the bound keeps a wide margin; only a file that reuses parts
// over and over comes near it, and would otherwise grow without limit.
constexpr qint64 kBudgetFactor = 64;
constexpr qint64 kBudgetSlack = 1 << 16;

// The tolerance applies to each axis on its own. In degrees of latitude 1e-8 is about 1 mm, so
// ends that differ only by rounding still count as the same point.
bool pointsMeet( const QPointF &a, const QPointF &b )
{
  return std::abs( a.x() - b.x() ) <= 1e-8 && std::abs( a.y() - b.y() ) <= 1e-8;
}

//! Shoelace area; positive for a counter-clockwise ring.
double signedArea( const std::vector<QPointF> &ring )
{
  // The sum does not wrap round, so the ring must repeat its first point at the end. For (0,0),
  // (1,0), (1,1), (0,1), (0,0) the terms are 0 + 1 + 1 + 0 = 2, an area of 1.
  double twiceArea = 0.0;
  for ( std::size_t i = 0; i + 1 < ring.size(); ++i )
    twiceArea += ring[i].x() * ring[i + 1].y() - ring[i + 1].x() * ring[i].y();
  return twiceArea / 2.0;
}

//! Appends \a part, reversed or not, optionally without its (oriented) first point.
void appendPart( std::vector<QPointF> &chain, const QVector<QPointF> &part, bool reversed, bool skipFirst )
{
  const int count = part.size() - ( skipFirst ? 1 : 0 );
  if ( count <= 0 )
    return;
  // For P0 to P3 with the first point skipped, count is 3. Forward copies P1, P2, P3; reversed
  // starts at P3, so dropping that one leaves P2, P1, P0.
  const QPointF *in = part.constData();
  if ( reversed )
    chain.insert( chain.end(), std::make_reverse_iterator( in + count ), std::make_reverse_iterator( in ) );
  else
    chain.insert( chain.end(), in + part.size() - count, in + part.size() );
}

//! An exactly sized copy of a working buffer.
QVector<QPointF> toVector( const std::vector<QPointF> &points )
{
  QVector<QPointF> result;
  result.resize( static_cast<int>( points.size() ) );
  std::copy( points.begin(), points.end(), result.data() );
  return result;
}

// The part must not be empty; partPoints hands out only parts that have points.
const QPointF &orientedFirst( const QVector<QPointF> &part, bool reversed )
{
  return reversed ? part.constLast() : part.constFirst();
}

const QPointF &orientedLast( const QVector<QPointF> &part, bool reversed )
{
  return reversed ? part.constFirst() : part.constLast();
}

// Ends the recursion of the variadic overload below.
template <typename T>
int smallest( const QList<T> &list )
{
  return list.size();
}

// Parallel lists are read by a common index, so the shortest one sets how many entries are
// complete.
template <typename T, typename... Rest>
int smallest( const QList<T> &list, const Rest &... rest )
{
  return std::min( list.size(), smallest( rest... ) );
}

//! The coordinate lists of a multipoint: the first C3FL field, else the first C3IL field.
struct MultiPointLists
{
  // These point into the record and own nothing. All three are set together, which is why count
  // tests only x.
  const QList<double> *x = nullptr;
  const QList<double> *y = nullptr;
  const QList<double> *z = nullptr;

  int count() const { return x ? std::min( { x->size(), y->size(), z->size() } ) : 0; }
};

MultiPointLists multiPointLists( const MridRecord &record )
{
  MultiPointLists lists;
  // Chosen by presence: an empty C3FL field does not fall back to C3IL.
  if ( !record.c3flFields.empty() && record.c3flFields.front() )
  {
    const C3flField &field = *record.c3flFields.front();
    lists.x = &field.xcoo;
    lists.y = &field.ycoo;
    lists.z = &field.zcoo;
  }
  else if ( !record.c3ilFields.empty() && record.c3ilFields.front() )
  {
    const C3ilField &field = *record.c3ilFields.front();
    lists.x = &field.x;
    lists.y = &field.y;
    lists.z = &field.z;
  }
  return lists;
}

//! Appends the first non-empty coordinate list of a segment; false when it has none.
template <typename Field>
bool appendFirstField( const std::vector<std::unique_ptr<Field>> &fields, QList<double> Field::*xs, QList<double> Field::*ys,
                       QVector<QPointF> &points, CoordinateScreen &screen )
{
  if ( fields.empty() || !fields.front() )
    return false;
  const Field &field = *fields.front();
  const QList<double> &x = field.*xs;
  const QList<double> &y = field.*ys;
  const int n = std::min( x.size(), y.size() );
  if ( n == 0 )
    return false;
  // Several segments append to one vector, so growth at least doubles instead of reallocating for
  // each. With capacity 100, 90 points and 20 to come, the new capacity is max( 200, 110 ) = 200.
  if ( points.size() + n > points.capacity() )
    points.reserve( std::max( 2 * points.capacity(), points.size() + n ) );
  for ( int i = 0; i < n; ++i )
  {
    // A refused position is just left out, so its two neighbours become joined directly.
    if ( screen.accepts( x.at( i ), y.at( i ) ) )
      points.append( QPointF( x.at( i ), y.at( i ) ) );
  }
  // True means that the field held coordinates, even if the screen refused them all; the caller
  // then does not try the next source.
  return true;
}

FeatureAttribute makeAttribute( quint16 natc, quint16 atix, quint16 paix, quint8 atin, const std::string &atvl, const QString &name )
{
  FeatureAttribute attribute;
  attribute.numericCode = natc;
  attribute.index = atix;
  attribute.parentIndex = paix;
  attribute.instruction = atin;
  // The bytes are taken as UTF-8.
  attribute.value = QString::fromStdString( atvl );
  attribute.name = name;
  return attribute;
}

//! The name of a code as the dataset's code list gives it, decoded once per code:
//! a cell names the same few codes thousands of times.
template <typename Lookup>
QString cachedName( QHash<quint16, QString> &cache, quint16 code, Lookup lookup )
{
  auto it = cache.constFind( code );
  // The result of a lookup is cached whatever it is, so a code is looked up once even if its name
  // is empty.
  if ( it == cache.constEnd() )
    it = cache.insert( code, QString::fromStdString( lookup( code ) ) );
  return it.value();
}

bool nameIs( const QString &name, QLatin1String candidate )
{
  return name.compare( candidate, Qt::CaseInsensitive ) == 0;
}

//! Sets the promoted members that this attribute entry names, when its value converts.
void promoteAttribute( S101Feature &feature, const FeatureAttribute &attribute )
{
  const QString name = attribute.name.trimmed();
  // Without a DSID record attributeName returns an empty name, and then nothing can be promoted.
  if ( name.isEmpty() )
    return;
  bool ok = false;
  if ( nameIs( name, QLatin1String( "visualProminence" ) ) || nameIs( name, QLatin1String( "VISPRM" ) ) )
  {
    const int value = attribute.value.toInt( &ok, 10 );
    // A value that is not a whole number leaves the member as it was; among several that convert,
    // the last one stays.
    if ( ok )
      feature.visualProminence = value;
  }
  else if ( nameIs( name, QLatin1String( "inTheWater" ) ) || nameIs( name, QLatin1String( "INWATE" ) )
            || nameIs( name, QLatin1String( "INWATR" ) ) )
  {
    // A boolean attribute: "true"/"false" in S-101 data, 1/0 in older encodings.
    const QString value = attribute.value.trimmed();
    // Words are tried before numbers: "0" gives false, "2" gives true, and text such as "yes"
    // changes nothing.
    if ( value.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 )
      feature.inTheWater = true;
    else if ( value.compare( QLatin1String( "false" ), Qt::CaseInsensitive ) == 0 )
      feature.inTheWater = false;
    else if ( const int number = value.toInt( &ok, 10 ); ok )
      feature.inTheWater = number != 0;
  }
  else if ( nameIs( name, QLatin1String( "function" ) ) || nameIs( name, QLatin1String( "FUNCTN" ) ) )
  {
    const int value = attribute.value.toInt( &ok, 10 );
    // Each entry that converts goes to addFunction instead of overwriting a single member.
    if ( ok )
      feature.addFunction( value );
  }
  else if ( nameIs( name, QLatin1String( "elevation" ) ) || nameIs( name, QLatin1String( "ELEVAT" ) ) )
  {
    double value = 0.0;
    // The number is read into a local, so a failed conversion cannot disturb an elevation already
    // set.
    if ( readRealValue( attribute.value, value ) )
      feature.elevation = value;
  }
}
}

S101DatasetAssembler::S101DatasetAssembler( VeskS101Dataset &dataset, const FeatureCatalogue *catalogue )
  : mDataset( dataset )
  , mCatalogue( catalogue )
{
}

void S101DatasetAssembler::run()
{
  assemble();
  // Positions far outside the data coverage are left out like those beyond the earth's range:
  // the rare file that has them is assembled once more.
  if ( mScreen.boundByCoverage( mDataset ) )
    assemble();
  // Must follow the last assemble, because another one would clear the features adapted here.
  EditionOneFeatures::adapt( mDataset, mCatalogue );
}

void S101DatasetAssembler::assemble()
{
  // The reset must come first: it replaces the tables with new ones, which would throw away any
  // reserved capacity.
  resetModel();
  reserveTables();

  // Within one record the primitives go in before the features, since addFeature looks points and
  // curves up straight away.
  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<PridRecord> &prid : record->prids )
      if ( prid )
        addPoint( *prid );
    for ( const std::unique_ptr<MridRecord> &mrid : record->mrids )
      if ( mrid )
        addMultiPoint( *mrid );
    for ( const std::unique_ptr<CridRecord> &crid : record->crids )
      if ( crid )
        addCurve( *crid );
    for ( const std::unique_ptr<FridRecord> &frid : record->frids )
      if ( frid )
        addFeature( *frid );
  }

  // The order matters. buildCompositeCurves collects the composite and surface records that later
  // steps read, attachCompositeCurves needs the part lists, and buildSurfaces needs the finished
  // composite points.
  buildFeatureIndex();
  buildCompositeCurves();
  buildCompositeParts();
  attachCompositeCurves();
  buildSurfaces();
}

// Puts the model back to empty so that assemble can run twice. The parsed records are left alone,
// as they are the input of both runs.
void S101DatasetAssembler::resetModel()
{
  mDataset.points = PrimitiveTable<PointPrimitive>();
  mDataset.curves = PrimitiveTable<CurvePrimitive>();
  mDataset.surfaces = PrimitiveTable<SurfacePrimitive>();
  mDataset.features.clear();
  mDataset.compositeCurveParts.clear();
  mDataset.featureIndex.clear();
  mDataset.dsid = nullptr;
  // Composites left from an earlier run would count as already built and keep their old points.
  mCompositePoints.clear();
  mOpenRings = 0;
  mUnbuiltCurves = 0;
  mUnbuiltSurfaces = 0;
  mPointsWithoutCoordinates = 0;
  mScreen.resetCounts();
  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    // The first DSID record wins. Without one the pointer stays null, and feature types and
    // attributes get empty names.
    if ( record && record->dsid )
    {
      mDataset.dsid = record->dsid.get();
      break;
    }
  }
}

void S101DatasetAssembler::reserveTables()
{
  // Features keep addresses of points and curves while the tables still grow,
  // so the tables get their final capacity before the first item.
  std::size_t pointCount = 0;
  // The counts are upper bounds: null entries and positions refused later are included. Too much
  // capacity costs memory only, while too little would move items whose addresses features hold.
  std::size_t curveCount = 0;
  std::size_t featureCount = 0;
  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    if ( !record )
      continue;
    pointCount += record->prids.size();
    // Each sounding becomes a point item of its own, so a multipoint counts with its number of
    // coordinates.
    for ( const std::unique_ptr<MridRecord> &mrid : record->mrids )
      if ( mrid )
        pointCount += static_cast<std::size_t>( multiPointLists( *mrid ).count() );
    curveCount += record->crids.size();
    featureCount += record->frids.size();
  }
  mDataset.points.reserve( pointCount );
  mDataset.curves.reserve( curveCount );
  mDataset.features.reserve( featureCount );
}

void S101DatasetAssembler::addPoint( const PridRecord &record )
{
  // Identifiers are stored as signed numbers. References go through the same cast, so values
  // beyond the signed range still match.
  const int id = static_cast<qint32>( record.rcid );
  // The choice is by presence: a C2FT position that the screen refuses does not fall back to C2IT,
  // and the record counts as a point without coordinates.
  if ( record.c2ft && mScreen.accepts( record.c2ft->xcoo, record.c2ft->ycoo ) )
    mDataset.points.addPoint( id, record.c2ft->xcoo, record.c2ft->ycoo );
  else if ( !record.c2ft && record.c2it && mScreen.accepts( record.c2it->x(), record.c2it->y() ) )
    mDataset.points.addPoint( id, record.c2it->x(), record.c2it->y() );
  else
    ++mPointsWithoutCoordinates;
}

void S101DatasetAssembler::addMultiPoint( const MridRecord &record )
{
  const int id = static_cast<qint32>( record.rcid );
  const MultiPointLists lists = multiPointLists( record );
  const int n = lists.count();
  bool kept = false;
  for ( int i = 0; i < n; ++i )
  {
    // A sounding with a wild depth is left out; the rest of the multipoint is drawn.
    if ( mScreen.accepts( lists.x->at( i ), lists.y->at( i ), lists.z->at( i ) ) )
    {
      // All soundings of the record are stored under the same identifier.
      mDataset.points.appendPoint( id, lists.x->at( i ), lists.y->at( i ), lists.z->at( i ) );
      kept = true;
    }
  }
  // Counted once for the whole record, and only if not a single sounding was kept.
  if ( !kept )
    ++mPointsWithoutCoordinates;
}

void S101DatasetAssembler::addCurve( const CridRecord &record )
{
  QVector<QPointF> points;
  // The points of all segments run into one list in segment order. Segments are not compared at
  // their joins, so a point given by both neighbours appears twice.
  for ( const std::unique_ptr<CurveSegment> &segment : record.segments )
  {
    if ( !segment )
      continue;
    // The first source with points wins; the Z of 3-D lists is dropped.
    appendFirstField( segment->c2flFields, &C2flField::xcoo, &C2flField::ycoo, points, mScreen )
      || appendFirstField( segment->c2ilFields, &C2ilField::x, &C2ilField::y, points, mScreen )
      || appendFirstField( segment->c3flFields, &C3flField::xcoo, &C3flField::ycoo, points, mScreen )
      || appendFirstField( segment->c3ilFields, &C3ilField::x, &C3ilField::y, points, mScreen );
  }
  // The curve table takes no curve of fewer than 2 points: the curve layer never sees it.
  if ( points.size() < 2 )
    ++mUnbuiltCurves;
  mDataset.curves.addCurve( static_cast<qint32>( record.rcid ), points, 0 );
}

QString S101DatasetAssembler::featureTypeName( quint16 code )
{
  const DsidRecord *dsid = mDataset.dsid;
  // Without a DSID record the cache is not touched.
  return dsid ? cachedName( mFeatureTypeNames, code, [dsid]( quint16 c ) { return dsid->featureTypeName( c ); } ) : QString();
}

QString S101DatasetAssembler::attributeName( quint16 code )
{
  const DsidRecord *dsid = mDataset.dsid;
  return dsid ? cachedName( mAttributeNames, code, [dsid]( quint16 c ) { return dsid->attributeName( c ); } ) : QString();
}

void S101DatasetAssembler::addFeature( const FridRecord &record )
{
  // Identifier 0 is not accepted as a feature, just as spatial references to 0 are ignored further
  // down.
  if ( record.rcid == 0 )
    return;
  S101Feature feature( static_cast<qint32>( record.rcid ), record.nftc, featureTypeName( record.nftc ) );

  if ( record.foid )
  {
    feature.foidAgency = record.foid->agen;
    feature.foidNumber = record.foid->fidn;
    feature.foidSubdivision = record.foid->fids;
  }

  for ( const std::unique_ptr<AttrField> &field : record.attrFields )
  {
    if ( !field )
      continue;
    const int n = smallest( field->natc, field->atix, field->paix, field->atin, field->atvl );
    for ( int i = 0; i < n; ++i )
    {
      const quint16 natc = field->natc.at( i );
      feature.addAttribute( makeAttribute( natc, field->atix.at( i ), field->paix.at( i ), field->atin.at( i ),
                                           field->atvl.at( i ), attributeName( natc ) ),
                            mCatalogue );
      // constLast relies on addAttribute having just appended this entry.
      promoteAttribute( feature, feature.attributes.constLast() );
    }
  }

  for ( const std::unique_ptr<SpasField> &field : record.spasFields )
  {
    if ( !field )
      continue;
    const int n = smallest( field->rrnm, field->rrid );
    for ( int i = 0; i < n; ++i )
    {
      const int id = static_cast<qint32>( field->rrid.at( i ) );
      if ( id == 0 )
        continue;
      // The lookups see only the primitives of the records before this one.
      switch ( field->rrnm.at( i ) )
      {
        case S101RecordName::Point:
          feature.addSpatialAssociation( PrimitiveKind::Point, id );
          feature.addPointRef( mDataset.points.findPoint( id ) );
          break;
        case S101RecordName::MultiPoint:
          feature.addSpatialAssociation( PrimitiveKind::MultiPoint, id );
          feature.addMultiPointId( id );
          break;
        case S101RecordName::Curve:
          feature.addSpatialAssociation( PrimitiveKind::Curve, id );
          feature.addCurveRef( mDataset.curves.findCurve( id ) );
          break;
        case S101RecordName::CompositeCurve:
          // Only the association is noted for composites and surfaces, since their geometry does
          // not exist yet. attachCompositeCurves and buildSurfaces add the references later.
          feature.addSpatialAssociation( PrimitiveKind::CompositeCurve, id );
          break;
        case S101RecordName::Surface:
          feature.addSpatialAssociation( PrimitiveKind::Surface, id );
          break;
        // References to other record types leave no trace in the feature.
        default:
          break;
      }
    }
  }

  // Shared by information and feature associations, whose fields have the same layout. Attributes
  // found here describe the link, so they are not promoted to members of the feature.
  const auto associationEntries = [this]( const std::vector<std::unique_ptr<AssociationField>> &fields ) {
    QList<FeatureAssociationEntry> entries;
    for ( const std::unique_ptr<AssociationField> &field : fields )
    {
      if ( !field )
        continue;
      FeatureAssociationEntry entry;
      entry.recordName = field->rrnm;
      entry.recordId = field->rrid;
      entry.associationCode = field->niac;
      entry.roleCode = field->narc;
      entry.updateInstruction = field->iuin;
      const int n = smallest( field->natc, field->atix, field->paix, field->atin, field->atvl );
      for ( int i = 0; i < n; ++i )
      {
        const quint16 natc = field->natc.at( i );
        entry.attributes.append( makeAttribute( natc, field->atix.at( i ), field->paix.at( i ), field->atin.at( i ),
                                                field->atvl.at( i ), attributeName( natc ) ) );
      }
      entries.append( entry );
    }
    return entries;
  };
  feature.informationAssociations = associationEntries( record.inasFields );
  feature.featureAssociations = associationEntries( record.fascFields );

  for ( const std::unique_ptr<ReferenceListField> &field : record.thasFields )
  {
    // Each field gives one entry that carries its whole lists. The braces fill the members in the
    // order in which the entry type declares them.
    if ( field )
      feature.themeAssociations.append( ThemeAssociationEntry { field->rrnm, field->rrid, field->code } );
  }
  for ( const std::unique_ptr<MaskField> &field : record.maskFields )
  {
    if ( field )
      feature.masks.append( MaskEntry { field->rrnm, field->rrid, field->mind, field->muin } );
  }

  // buildFeatureIndex refers to features by their position in this table, so the order must not
  // change afterwards.
  mDataset.features.push_back( std::move( feature ) );
}

void S101DatasetAssembler::buildFeatureIndex()
{
  mDataset.featureIndex.clear();
  mDataset.featureIndex.reserve( static_cast<int>( mDataset.features.size() ) );
  // insert replaces an earlier entry, so among features with the same identifier the last one is
  // found.
  for ( std::size_t i = 0; i < mDataset.features.size(); ++i )
    mDataset.featureIndex.insert( mDataset.features[i].recordId, static_cast<int>( i ) );
}

bool S101DatasetAssembler::chargeBudget( int count )
{
  // A part is charged whole or not at all. With 10 points left, a part of 12 is refused and costs
  // nothing, and a later part of 8 still fits and leaves 2.
  if ( count > mBudget )
    return false;
  mBudget -= count;
  return true;
}

// The result points into the curve table or the composite table and must not be kept while that
// table changes. Composites are inserted only after their chain is complete, so no part pointer is
// in use then.
const QVector<QPointF> *S101DatasetAssembler::partPoints( quint8 rrnm, quint32 rrid ) const
{
  const int id = static_cast<qint32>( rrid );
  const QVector<QPointF> *points = nullptr;
  if ( rrnm == S101RecordName::Curve )
  {
    // The curve table finds the last curve of an identifier, as a table of
    // curve points filled in item order would.
    if ( const CurvePrimitive *curve = mDataset.curves.findCurve( id ) )
      points = &curve->points;
  }
  else if ( rrnm == S101RecordName::CompositeCurve )
  {
    const auto it = mCompositePoints.constFind( id );
    if ( it != mCompositePoints.constEnd() )
      points = &it.value();
  }
  // An empty part is reported like an unknown one, so callers may read its first and last point
  // without a test.
  return points && !points->isEmpty() ? points : nullptr;
}

void S101DatasetAssembler::buildCompositeCurves()
{
  mDataset.surfaces = PrimitiveTable<SurfacePrimitive>();
  qint64 curvePointCount = 0;
  for ( const CurvePrimitive &curve : mDataset.curves.items )
    curvePointCount += curve.points.size();
  // With 1000 curve points the budget is 64 * 1000 + 65536 = 129536 points. It is set once per
  // assembly and used up by composites first, then by surface rings.
  mBudget = kBudgetFactor * curvePointCount + kBudgetSlack;

  // Both lists hold plain pointers to records owned by the dataset and are collected anew for each
  // assembly.
  mCompositeRecords.clear();
  mSurfaceRecords.clear();
  for ( const std::unique_ptr<S101DataRecord> &record : mDataset.records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<CcidRecord> &ccid : record->ccids )
      if ( ccid )
        mCompositeRecords.push_back( ccid.get() );
    for ( const std::unique_ptr<SridRecord> &srid : record->srids )
      if ( srid )
        mSurfaceRecords.push_back( srid.get() );
  }

  // A composite is assembled in the first pass in which any of its parts is
  // available; at most 10 passes, so reference cycles end.
  for ( int pass = 0; pass < 10 && !mCompositeRecords.empty(); ++pass )
  {
    // If A consists only of B and B comes later in the list, the first pass stores B and the
    // second one A. A pass that stores nothing cannot help a further one, so the loop ends.
    bool stored = false;
    for ( const CcidRecord *record : mCompositeRecords )
    {
      const int id = static_cast<qint32>( record->rcid );
      // Skips composites finished in an earlier pass; it also means that the first record with an
      // identifier supplies the points.
      if ( mCompositePoints.contains( id ) )
        continue;
      // The buffer is a member so that its capacity is reused from one composite to the next.
      std::vector<QPointF> &chain = mScratch;
      chain.clear();
      for ( const std::unique_ptr<ReferenceListField> &cuco : record->cucoFields )
      {
        if ( !cuco )
          continue;
        const int n = smallest( cuco->rrnm, cuco->rrid );
        for ( int i = 0; i < n; ++i )
        {
          const QVector<QPointF> *part = partPoints( cuco->rrnm.at( i ), cuco->rrid.at( i ) );
          // A part that is unknown or beyond the budget is passed over, and the chain goes on with
          // the next one.
          if ( !part || !chargeBudget( part->size() ) )
            continue;
          const bool reversed = i < cuco->code.size() && cuco->code.at( i ) == kReversed;
          // Shared end points (equal in the QPointF sense) are kept once.
          const bool joins = !chain.empty() && chain.back() == orientedFirst( *part, reversed );
          // Parts that do not meet are still appended, whole, which leaves a straight line across
          // the gap.
          appendPart( chain, *part, reversed, joins );
        }
      }
      // A composite without any points is not stored, so later passes try it again.
      if ( !chain.empty() )
      {
        mCompositePoints.insert( id, toVector( chain ) );
        stored = true;
      }
    }
    if ( !stored )
      break;
  }
}

void S101DatasetAssembler::buildCompositeParts()
{
  mDataset.compositeCurveParts.clear();
  for ( const CcidRecord *record : mCompositeRecords )
  {
    // Holds curve identifiers, not points: features refer to the single curves, while surface
    // rings use the joined points in mCompositePoints.
    QList<int> parts;
    for ( const std::unique_ptr<ReferenceListField> &cuco : record->cucoFields )
    {
      if ( !cuco )
        continue;
      const int n = smallest( cuco->rrnm, cuco->rrid );
      for ( int i = 0; i < n; ++i )
      {
        // Nested composites are not followed.
        if ( cuco->rrnm.at( i ) == S101RecordName::Curve )
          parts.append( static_cast<qint32>( cuco->rrid.at( i ) ) );
      }
    }
    if ( !parts.isEmpty() )
      mDataset.compositeCurveParts.insert( static_cast<qint32>( record->rcid ), parts );
  }
}

void S101DatasetAssembler::attachCompositeCurves()
{
  // This runs after all records are read, so a curve is found here even if it came after the
  // feature in the file.
  for ( S101Feature &feature : mDataset.features )
  {
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      if ( association.kind != PrimitiveKind::CompositeCurve )
        continue;
      const auto parts = mDataset.compositeCurveParts.constFind( association.recordId );
      if ( parts == mDataset.compositeCurveParts.constEnd() )
        continue;
      for ( const int curveId : parts.value() )
        feature.addCurveRef( mDataset.curves.findCurve( curveId ) );
    }
  }
}

void S101DatasetAssembler::buildSurfaces()
{
  // Reserved up front because the features below are given addresses of items in this table.
  mDataset.surfaces.reserve( mSurfaceRecords.size() );
  for ( const SridRecord *record : mSurfaceRecords )
    buildSurface( *record );

  // A separate walk once all surfaces exist, so the order of surface and feature records does not
  // matter here.
  for ( S101Feature &feature : mDataset.features )
  {
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      if ( association.kind == PrimitiveKind::Surface )
        feature.addSurfaceRef( mDataset.surfaces.findSurface( association.recordId ) );
    }
  }
}

void S101DatasetAssembler::buildSurface( const SridRecord &record )
{
  QVector<QPointF> outerRing;
  std::vector<QVector<QPointF>> innerRings;

  for ( const std::unique_ptr<RiasField> &rias : record.riasFields )
  {
    if ( !rias )
      continue;
    // Real files put all rings of a surface into one field and give the usage
    // per reference: a ring ends where the usage changes, where it has closed,
    // or where the next part does not connect.
    std::vector<QPointF> &ring = mScratch;
    ring.clear();
    // Matches neither usage, but it is read only when the ring has points, and by then it has been
    // set.
    int ringUsage = 0;
    const int n = smallest( rias->rrnm, rias->rrid );
    for ( int i = 0; i < n; ++i )
    {
      // A reference without a usage entry counts as part of an exterior ring.
      const int usage = i < rias->usag.size() ? rias->usag.at( i ) : kExteriorRing;
      if ( usage != kExteriorRing && usage != kInteriorRing )
        continue;
      const QVector<QPointF> *part = partPoints( rias->rrnm.at( i ), rias->rrid.at( i ) );
      // A single point adds no edge. The budget is tested last so that parts which cannot be used
      // are not charged.
      if ( !part || part->size() < 2 || !chargeBudget( part->size() ) )
        continue;
      const bool reversed = i < rias->ornt.size() && rias->ornt.at( i ) == kReversed;

      if ( !ring.empty() )
      {
        // With usages 1, 1, 2 and parts A to B, B to A and a closed curve C, the first two form
        // one ring. C then has another usage and finds the ring closed, so it starts a new one.
        const bool closed = ring.size() >= 3 && pointsMeet( ring.front(), ring.back() );
        if ( usage == ringUsage && !closed )
        {
          if ( pointsMeet( ring.back(), orientedFirst( *part, reversed ) ) )
          {
            appendPart( ring, *part, reversed, true );
            continue;
          }
          // If the far end of the part meets the ring instead, the part is turned against its
          // stated orientation, so a wrong code does not break the ring.
          if ( pointsMeet( ring.back(), orientedLast( *part, reversed ) ) )
          {
            appendPart( ring, *part, !reversed, true );
            continue;
          }
        }
        finishRing( ring, ringUsage, outerRing, innerRings );
      }
      // finishRing has emptied the buffer, so the part starts the new ring and keeps its first
      // point.
      appendPart( ring, *part, reversed, false );
      ringUsage = usage;
    }
    // The last ring has no following part to end it. Rings do not continue into the next field.
    if ( !ring.empty() )
      finishRing( ring, ringUsage, outerRing, innerRings );
  }

  // Without an outer ring the record yields no surface, and its inner rings go with it; one that
  // encloses nothing is kept in the model but the surface layer draws none.
  if ( outerRing.size() < 4 || isDegenerateRing( outerRing ) )
    ++mUnbuiltSurfaces;
  mDataset.surfaces.addSurface( static_cast<qint32>( record.rcid ), outerRing, innerRings );
}

void S101DatasetAssembler::finishRing( std::vector<QPointF> &ring, int usage, QVector<QPointF> &outerRing,
                                       std::vector<QVector<QPointF>> &innerRings )
{
  // Counts rings that were not closed in the data, including those that are closed just below and
  // those too short to keep.
  if ( ring.size() < 3 || !pointsMeet( ring.front(), ring.back() ) )
    ++mOpenRings;
  // An open A, B, C becomes A, B, C, A, which signedArea needs.
  if ( ring.size() >= 3 && !pointsMeet( ring.front(), ring.back() ) )
    ring.push_back( QPointF( ring.front() ) );
  // Four points are a triangle with its first point repeated; A, B, A encloses nothing and is
  // dropped.
  if ( ring.size() >= 4 )
  {
    const double area = signedArea( ring );
    if ( usage == kExteriorRing )
    {
      // Outer rings run clockwise; only the first exterior ring is kept.
      if ( outerRing.isEmpty() )
      {
        // A positive area means counter-clockwise, so the ring is turned round. An area of 0 is
        // left as it is.
        if ( area > 0 )
          std::reverse( ring.begin(), ring.end() );
        outerRing = toVector( ring );
      }
    }
    else
    {
      // Inner rings run the opposite way, counter-clockwise, and all of them are kept.
      if ( area < 0 )
        std::reverse( ring.begin(), ring.end() );
      innerRings.push_back( toVector( ring ) );
    }
  }
  // buildSurface relies on the empty buffer to start its next ring.
  ring.clear();
}
