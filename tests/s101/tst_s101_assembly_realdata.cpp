/*
 * Parses real S-101 datasets, and copies of them damaged on purpose, and checks the model the
 * parse assembles. The global feature catalogue is loaded once before the tests, and each parse
 * here is handed that same instance. Whole files are checked against their own records and
 * declared counts. For damaged copies, parseCopy fills two datasets, one from the file and one
 * from the edited bytes, and the tests compare their integrity counters and then their content.
 * Content is compared as lines of text, so that pointers, which differ between two datasets, are
 * replaced by record ids.
 */
#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include "BrokenCells.h"
#include "TestData.h"

#include <QFileInfo>
#include <QtEndian>
#include <QtTest/QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
// Shoelace formula: positive for a counter-clockwise ring with x to the right and y up, negative
// for a clockwise one. The unit square (0,0) (1,0) (1,1) (0,1) (0,0) gives 0 + 1 + 1 + 0 = 2,
// halved to 1.
double signedArea( const QVector<QPointF> &ring )
{
  double twiceArea = 0.0;
  // No edge is added from the last point back to the first, so the ring has to repeat its first
  // point at the end. An empty ring sums to 0, which passes neither of the orientation checks in
  // everyFile().
  for ( int i = 0; i + 1 < ring.size(); ++i )
    twiceArea += ring.at( i ).x() * ring.at( i + 1 ).y() - ring.at( i + 1 ).x() * ring.at( i ).y();
  return twiceArea / 2.0;
}

// Four points are the least for a closed ring: a triangle and its first point again. The size is
// tested first because constFirst() and constLast() must not be called on an empty vector.
bool closed( const QVector<QPointF> &ring )
{
  return ring.size() >= 4 && std::abs( ring.constFirst().x() - ring.constLast().x() ) <= 1e-8
         && std::abs( ring.constFirst().y() - ring.constLast().y() ) <= 1e-8;
}

//! The depths of every sounding of the model, sorted.
QList<double> soundingDepths( const VeskS101Dataset &dataset )
{
  QList<double> depths;
  for ( const PointPrimitive &point : dataset.points.items )
  {
    // A point without a finite z is not a sounding. Leaving it out also keeps NaN away from the
    // sort, which needs values that can be put in order.
    if ( std::isfinite( point.z ) )
      depths << point.z;
  }
  // brokenCopies() passes these lists to std::includes, which requires both to be sorted.
  std::sort( depths.begin(), depths.end() );
  return depths;
}

QString position( double x, double y )
{
  // Fifteen significant digits, where the default of six would print 48.1234567 as 48.1235 and
  // hide a shift in the later decimals.
  return QStringLiteral( "%1 %2" ).arg( x, 0, 'g', 15 ).arg( y, 0, 'g', 15 );
}

QString line( const QVector<QPointF> &points )
{
  QStringList positions;
  for ( const QPointF &p : points )
    positions << position( p.x(), p.y() );
  return positions.join( ',' );
}

//! What the chart is drawn from, one line per primitive and feature: types, attributes, associations and geometry.
QStringList modelLines( const VeskS101Dataset &dataset )
{
  // Lines follow the order of the model's own containers, so two models that hold the same items
  // in a different order compare as different. Text also makes two missing depths equal: both
  // print as "nan", while the NaN values themselves would compare unequal.
  QStringList lines;
  for ( const PointPrimitive &p : dataset.points.items )
    lines << QStringLiteral( "point %1 %2 %3" ).arg( p.id ).arg( position( p.x, p.y ) ).arg( p.z );
  for ( const CurvePrimitive &c : dataset.curves.items )
    lines << QStringLiteral( "curve %1 %2" ).arg( c.id ).arg( line( c.points ) );
  for ( const SurfacePrimitive &s : dataset.surfaces.items )
  {
    // The outer ring comes first and the inner rings follow it, so a ring that changes its role
    // changes the line.
    QStringList rings { line( s.outerRing ) };
    for ( const QVector<QPointF> &ring : s.innerRings )
      rings << line( ring );
    lines << QStringLiteral( "surface %1 %2" ).arg( s.id ).arg( rings.join( QLatin1String( " | " ) ) );
  }
  for ( const S101Feature &f : dataset.features )
  {
    QStringList parts { QStringLiteral( "feature %1 %2 %3/%4/%5" ).arg( f.recordId ).arg( f.typeName ).arg( f.foidAgency ).arg( f.foidNumber ).arg( f.foidSubdivision ) };
    // The index and parent index are written with the value, so an attribute that moves to another
    // parent shows even when its name and value stay the same.
    for ( const FeatureAttribute &a : f.attributes )
      parts << QStringLiteral( "%1[%2^%3]=%4" ).arg( a.name ).arg( a.index ).arg( a.parentIndex ).arg( a.value );
    for ( const SpatialAssociation &a : f.spatialAssociations )
      parts << QStringLiteral( "@%1:%2" ).arg( static_cast<int>( a.kind ) ).arg( a.recordId );
    // References are pointers into the dataset's own tables, so their addresses cannot match
    // between two datasets; the ids can.
    for ( const PointPrimitive *p : f.pointRefs )
      parts << QStringLiteral( "p%1" ).arg( p->id );
    for ( const CurvePrimitive *c : f.curveRefs )
      parts << QStringLiteral( "c%1" ).arg( c->id );
    for ( const SurfacePrimitive *s : f.surfaceRefs )
      parts << QStringLiteral( "s%1" ).arg( s->id );
    // Only the number of associations and masks is written. A change inside one of them that
    // leaves the number alone does not show here.
    parts << QStringLiteral( "associations %1 %2 %3 %4" )
               .arg( f.informationAssociations.size() )
               .arg( f.featureAssociations.size() )
               .arg( f.themeAssociations.size() )
               .arg( f.masks.size() );
    lines << parts.join( ' ' );
  }
  return lines;
}

//! Each feature's spatial associations and geometry, each surface's rings and each composite's parts, one line each.
QStringList geometryLines( const VeskS101Dataset &dataset )
{
  // Unlike modelLines(), this leaves out attributes and type names, so that a copy with a damaged
  // attribute value can still be expected to match the clean file line by line.
  QStringList lines;
  for ( const S101Feature &feature : dataset.features )
  {
    QStringList parts;
    for ( const SpatialAssociation &association : feature.spatialAssociations )
      parts << QStringLiteral( "%1:%2" ).arg( static_cast<int>( association.kind ) ).arg( association.recordId );
    // Points enter by number only. A rock whose one reference is repeated 5,000 times has to come
    // out with the same number as in the clean file.
    parts << QString::number( feature.pointRefs.size() );
    for ( const CurvePrimitive *curve : feature.curveRefs )
      parts << QStringLiteral( "c%1" ).arg( curve->id );
    for ( const SurfacePrimitive *surface : feature.surfaceRefs )
      parts << QStringLiteral( "s%1" ).arg( surface->id );
    lines << QStringLiteral( "feature %1: %2" ).arg( feature.recordId ).arg( parts.join( ' ' ) );
  }
  // Twelve significant digits are kept for each ring coordinate, again more than the default six.
  const auto ring = []( const QVector<QPointF> &points ) {
    QStringList xy;
    for ( const QPointF &p : points )
      xy << QStringLiteral( "%1,%2" ).arg( p.x(), 0, 'g', 12 ).arg( p.y(), 0, 'g', 12 );
    return xy.join( ' ' );
  };
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
  {
    lines << QStringLiteral( "surface %1: %2" ).arg( surface.id ).arg( ring( surface.outerRing ) );
    for ( const QVector<QPointF> &inner : surface.innerRings )
      lines << QStringLiteral( "surface %1 inner: %2" ).arg( surface.id ).arg( ring( inner ) );
  }
  // Sorting the ids gives both datasets the same line order, whatever order keys() returns them
  // in.
  QList<int> composites = dataset.compositeCurveParts.keys();
  std::sort( composites.begin(), composites.end() );
  // qAsConst keeps the range-for from detaching the implicitly shared list.
  for ( const int id : qAsConst( composites ) )
  {
    QStringList parts;
    for ( const int part : dataset.compositeCurveParts.value( id ) )
      parts << QString::number( part );
    lines << QStringLiteral( "composite %1: %2" ).arg( id ).arg( parts.join( ' ' ) );
  }
  return lines;
}

// Tells whether a pointer lies between the first element of the vector's storage and its end, the
// end excluded. A pointer into storage the vector has since given up, or into another dataset's
// table, falls outside that range.
template <typename T>
bool inTable( const T *item, const std::vector<T> &items )
{
  return !items.empty() && item >= items.data() && item < items.data() + items.size();
}
}

// Qt Test runs initTestCase() first and then the other slots, calling each _data function before
// the test of the same name to fill its table of rows. The test body then runs once per row.
class TestS101AssemblyRealData : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void everyFile_data();
    void everyFile();
    void interiorRings_data();
    void interiorRings();
    void brokenCopies_data();
    void brokenCopies();
    void droppedFields_data();
    void droppedFields();
    void repeatsAndNonNumbers_data();
    void repeatsAndNonNumbers();
    void s57CellIsNotS101();
};

void TestS101AssemblyRealData::initTestCase()
{
  // Without test data there is no catalogue to load. Each test body opens with
  // VESK_REQUIRE_REAL_DATA(), before it touches the catalogue.
  if ( !TestData::available() )
    return;
  QString error;
  // When this check fails Qt Test runs none of the tests, so no parse is tried with a catalogue
  // that did not load.
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
}

void TestS101AssemblyRealData::everyFile_data()
{
  QTest::addColumn<QString>( "path" );
  for ( const QString &sub : { QStringLiteral( "s101" ), QStringLiteral( "s164" ) } )
  {
    for ( const QString &path : TestData::datasets( sub ) )
      QTest::newRow( qPrintable( QFileInfo( path ).fileName() ) ) << path;
  }
  // The row with an empty path depends on the s101 folder alone, even if s164 has files. The test
  // body checks for real data before it fetches the path.
  if ( TestData::datasets( QStringLiteral( "s101" ) ).isEmpty() )
    QTest::newRow( "no data" ) << QString();
}

// Counts against the records, ring orientation and closure of every surface,
// and every geometry pointer inside the dataset's own tables.
void TestS101AssemblyRealData::everyFile()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, path );
  VeskS101Dataset dataset;
  // Filled beforehand so that the check below proves that a successful parse clears the text, and
  // not just that it never wrote one.
  QString error = QStringLiteral( "stale" );
  QVERIFY2( dataset.parse( path, FeatureCatalogue::instance(), error ), qPrintable( error ) );
  QVERIFY( error.isEmpty() );
  // The raw bytes must be gone once the parse is done; the records and the model have to stand
  // without them.
  QVERIFY( dataset.fileBytes.empty() );
  QVERIFY( dataset.dsid );

  std::size_t frids = 0;
  std::size_t srids = 0;
  std::size_t members = 0;
  // The expected numbers come from the raw records: one feature per FRID, one surface per SRID,
  // and one sounding per depth in a C3IL field. A single record can hold many soundings, so its z
  // values are counted and not the record.
  for ( const auto &record : dataset.records )
  {
    frids += record->frids.size();
    srids += record->srids.size();
    for ( const auto &mrid : record->mrids )
    {
      // Only the first C3IL field of a record counts. The emptiness check has to come before
      // front().
      if ( !mrid->c3ilFields.empty() )
        members += static_cast<std::size_t>( mrid->c3ilFields.front()->z.size() );
    }
  }
  // QVERIFY leaves the function when it fails, so the declared count below is read only if the
  // DSSI field is there.
  QVERIFY( dataset.dsid->dssi );
  QCOMPARE( frids, std::size_t( dataset.dsid->dssi->nofr ) );
  QCOMPARE( dataset.features.size(), frids );
  std::size_t soundings = 0;
  for ( const PointPrimitive &point : dataset.points.items )
  {
    // Points that are not soundings have to carry a z that is not finite, or this count would
    // exceed the number of depths in the records.
    if ( std::isfinite( point.z ) )
      ++soundings;
  }
  QCOMPARE( soundings, members );
  QCOMPARE( dataset.surfaces.items.size(), srids );

  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
  {
    const QByteArray id = QByteArray::number( surface.id );
    // Closure is checked before orientation because signedArea() does not add a missing closing
    // edge. Outer rings must run clockwise and inner rings counter-clockwise, so a unit square
    // gives -1 as an outer ring and 1 as a hole.
    QVERIFY2( closed( surface.outerRing ), id.constData() );
    QVERIFY2( signedArea( surface.outerRing ) < 0, id.constData() );
    for ( const QVector<QPointF> &ring : surface.innerRings )
    {
      QVERIFY2( closed( ring ), id.constData() );
      QVERIFY2( signedArea( ring ) > 0, id.constData() );
    }
  }

  int untyped = 0;
  for ( const S101Feature &feature : dataset.features )
  {
    // Features without a type name are only counted here and checked after the loop, so the
    // failure message gives their total.
    if ( feature.typeName.isEmpty() )
      ++untyped;
    for ( const PointPrimitive *p : feature.pointRefs )
      QVERIFY( inTable( p, dataset.points.items ) );
    for ( const CurvePrimitive *c : feature.curveRefs )
      QVERIFY( inTable( c, dataset.curves.items ) );
    for ( const SurfacePrimitive *s : feature.surfaceRefs )
      QVERIFY( inTable( s, dataset.surfaces.items ) );
    // A lookup by record id has to lead to a feature with that id, which covers the index as well
    // as the list.
    QCOMPARE( dataset.findFeature( feature.recordId )->recordId, feature.recordId );
  }
  QCOMPARE( untyped, 0 );
}

// Each number is the total over all surfaces of the file, so a hole that is lost, split or merged
// with another changes it.
void TestS101AssemblyRealData::interiorRings_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<int>( "innerRings" );
  QTest::newRow( "101FR00369300" ) << QStringLiteral( "101FR00369300.000" ) << 377;
  QTest::newRow( "101FR00471520" ) << QStringLiteral( "101FR00471520.000" ) << 1615;
  QTest::newRow( "101FR00471530" ) << QStringLiteral( "101FR00471530.000" ) << 139;
  QTest::newRow( "101FR00471540" ) << QStringLiteral( "101FR00471540.000" ) << 627;
  QTest::newRow( "101FR00571260" ) << QStringLiteral( "101FR00571260.000" ) << 1860;
}

void TestS101AssemblyRealData::interiorRings()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, file );
  QFETCH( int, innerRings );
  VeskS101Dataset dataset;
  QString error;
  QVERIFY2( dataset.parse( TestData::path( QStringLiteral( "datasets/s101/" ) + file ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  int count = 0;
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
    count += static_cast<int>( surface.innerRings.size() );
  QCOMPARE( count, innerRings );
}

using CellEdit = std::function<QByteArray( const QByteArray & )>;
// QTest::addColumn needs the type known to the meta-type system. The macro has to stand at global
// scope, outside the unnamed namespaces, and before the first use of the type as a column.
Q_DECLARE_METATYPE( CellEdit )

namespace
{
//! Parses the real \a file into \a clean and its copy through \a edit into \a broken; what went wrong, or nothing.
QString parseCopy( const QString &file, const CellEdit &edit, VeskS101Dataset &clean, VeskS101Dataset &broken )
{
  QFile real( TestData::path( QStringLiteral( "datasets/" ) + file ) );
  if ( !real.open( QIODevice::ReadOnly ) )
    return QStringLiteral( "cannot read " ) + file;
  const QByteArray bytes = real.readAll();
  // The edit works on the bytes in memory and returns a new array; the file on disk is opened for
  // reading only.
  const QByteArray copy = edit( bytes );
  // An edit that changed nothing would let the test compare the file with itself, so it is
  // reported as a failure.
  if ( copy == bytes )
    return QStringLiteral( "the copy is the file" );
  QString error;
  // The clean file is parsed first, and if that fails the copy is not tried. Both calls write to
  // the same error text, which then belongs to whichever parse failed. Callers take an empty
  // result as success.
  if ( !clean.parseBytes( std::vector<quint8>( bytes.cbegin(), bytes.cend() ), FeatureCatalogue::instance(), error )
       || !broken.parseBytes( std::vector<quint8>( copy.cbegin(), copy.cend() ), FeatureCatalogue::instance(), error ) )
    return error;
  return QString();
}
} // namespace

void TestS101AssemblyRealData::brokenCopies_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<CellEdit>( "edit" );
  //! What the copy's integrity counts more than the file's: bad factors, coordinates out of range, broken parent chains.
  QTest::addColumn<int>( "badFactors" );
  QTest::addColumn<int>( "outOfRange" );
  QTest::addColumn<int>( "brokenParentChains" );
  //! Soundings of the file that the copy leaves out.
  QTest::addColumn<int>( "lostSoundings" );

  // Every depth would be drawn at about 0 m.
  QTest::newRow( "Z factor 0xFFFFFFFF" ) << QStringLiteral( "s101/101FR00471520.000" )
                                        << CellEdit( []( const QByteArray &cell ) { return BrokenCells::withZFactor( cell, 0xFFFFFFFF ); } ) << 1 << 0 << 0 << 0;
  // A drying height, or a depth, of hundreds of kilometres.
  QTest::newRow( "sounding at -2^31" ) << QStringLiteral( "s101/101FR00571260.000" ) << CellEdit( []( const QByteArray &cell ) {
    // The lowest value of a signed 32-bit integer. The row expects one coordinate counted as out
    // of range and one sounding missing, while the other depths stay as they were.
    return BrokenCells::withFirstSoundingDepth( cell, std::numeric_limits<qint32>::min() );
  } ) << 0 << 1 << 0 << 1;
  // The highest value is tested as well, because a limit checked on one side only would let the
  // other through.
  QTest::newRow( "sounding at 2^31-1" ) << QStringLiteral( "s101/101FR00571260.000" ) << CellEdit( []( const QByteArray &cell ) {
    return BrokenCells::withFirstSoundingDepth( cell, std::numeric_limits<qint32>::max() );
  } ) << 0 << 1 << 0 << 1;
  // A landmark drawn with TOWERS01 that would lose its attributes, and be drawn with POSGEN01, without a word.
  QTest::newRow( "attributes naming each other as parents" )
    << QStringLiteral( "s164/101AA00DS0007.000" )
    << CellEdit( []( const QByteArray &cell ) { return BrokenCells::withAttributeParentCycle( cell, 31 ); } ) << 0 << 0 << 3 << 0;
}

// Broken copies of real files: each fault counted, and no depth drawn that the file does not have.
void TestS101AssemblyRealData::brokenCopies()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, file );
  QFETCH( CellEdit, edit );
  QFETCH( int, badFactors );
  QFETCH( int, outOfRange );
  QFETCH( int, brokenParentChains );
  QFETCH( int, lostSoundings );
  VeskS101Dataset clean;
  VeskS101Dataset broken;
  const QString failure = parseCopy( file, edit, clean, broken );
  QVERIFY2( failure.isEmpty(), qPrintable( failure ) );

  // The expected numbers are added to those of the clean file, so a real file with faults of its
  // own can still be used.
  QCOMPARE( broken.integrity.badFactors, clean.integrity.badFactors + badFactors );
  QCOMPARE( broken.integrity.coordinatesOutOfRange, clean.integrity.coordinatesOutOfRange + outOfRange );
  QCOMPARE( broken.integrity.brokenParentChains, clean.integrity.brokenParentChains + brokenParentChains );
  QVERIFY( !broken.integrity.isClean() );

  const QList<double> cleanDepths = soundingDepths( clean );
  const QList<double> brokenDepths = soundingDepths( broken );
  // Inclusion alone would accept a copy that lost too many soundings, so the sizes are compared
  // first. With 1, 2, 2, 5 in the file and one sounding lost, 2, 2, 5 passes; 0, 2, 5 has the
  // right size but fails below.
  QCOMPARE( brokenDepths.size(), cleanDepths.size() - lostSoundings );
  QVERIFY( std::includes( cleanDepths.cbegin(), cleanDepths.cend(), brokenDepths.cbegin(), brokenDepths.cend() ) );
}

void TestS101AssemblyRealData::repeatsAndNonNumbers_data()
{
  // Each summary is compared word for word, singular and plural included. The edits in the loop at
  // the end capture a pointer to a string literal, which stays valid after the loop has ended.
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<CellEdit>( "edit" );
  //! What the summary of the copy says; the clean files have nothing to say.
  QTest::addColumn<QString>( "summary" );

  // Coastline 312 runs along composite 102, whose first part would be drawn 8,000 times.
  QTest::newRow( "composite naming a part 8,000 times" ) << QStringLiteral( "s101/101FR00369300.000" ) << CellEdit( []( const QByteArray &cell ) {
    // The first reference is the one to keep, so 8,000 of them leave 7,999 to report.
    return BrokenCells::withFirstReferenceRepeated( cell, "CCID", 102, 8000 );
  } ) << "7999 repeated geometry references left out";
  // An underwater rock that would stack a symbol per reference.
  QTest::newRow( "point named 5,000 times" ) << QStringLiteral( "s101/101FR00471530.000" ) << CellEdit( []( const QByteArray &cell ) {
    return BrokenCells::withFirstReferenceRepeated( cell, "FRID", 43, 5000 );
  } ) << "4999 repeated geometry references left out";
  // Depth area 1750, which would have no area left and move the rocks in it to deeper water.
  QTest::newRow( "outer ring also an inner ring" ) << QStringLiteral( "s101/101FR00471530.000" )
                                                   << CellEdit( []( const QByteArray &cell ) { return BrokenCells::withOuterRingAlsoInner( cell, 17 ); } )
                                                   << "1 repeated geometry reference left out";
  // valueOfDepthContour (47) of depth contour 155.
  for ( const char *value : { "nan", "-inf", "+INF" } )
    QTest::newRow( qPrintable( QStringLiteral( "depth contour of %1" ).arg( value ) ) )
      << QStringLiteral( "s101/101FR00471530.000" )
      << CellEdit( [value]( const QByteArray &cell ) { return BrokenCells::withAttributeValue( cell, 155, 47, value ); } )
      << "1 attribute value of the wrong type";
}

// Repeated references and values that are no number are told, and the model reads as the clean file's.
void TestS101AssemblyRealData::repeatsAndNonNumbers()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, file );
  QFETCH( CellEdit, edit );
  QFETCH( QString, summary );
  VeskS101Dataset clean;
  VeskS101Dataset broken;
  const QString failure = parseCopy( file, edit, clean, broken );
  QVERIFY2( failure.isEmpty(), qPrintable( failure ) );

  // The clean file has to be silent, or the summary of the copy could contain remarks that the
  // edit did not cause.
  QCOMPARE( clean.integrity.summary(), QString() );
  QCOMPARE( broken.integrity.summary(), summary );
  const QStringList expected = geometryLines( clean );
  const QStringList lines = geometryLines( broken );
  // The sizes are compared first so that the loop cannot index past the end of the expected lines.
  // Comparing line by line then names the first feature, surface or composite that differs.
  QCOMPARE( lines.size(), expected.size() );
  for ( int i = 0; i < lines.size(); ++i )
    QCOMPARE( lines[i], expected[i] );
  // geometryLines() leaves attributes out, so the rows about attribute values need a check of
  // their own. The -1 is the fallback passed to attributeDouble(): the clean contour gives 10, the
  // broken one gives the fallback.
  if ( summary.contains( QLatin1String( "attribute" ) ) )
  {
    // Read as absent: the contour has no depth rather than one that is no number.
    QCOMPARE( clean.findFeature( 155 )->attributeDouble( QStringLiteral( "valueOfDepthContour" ), -1 ), 10.0 );
    QCOMPARE( broken.findFeature( 155 )->attributeDouble( QStringLiteral( "valueOfDepthContour" ), -1 ), -1.0 );
  }
}

// Every row expects exactly one of the four counters to be 1 and the others 0, so a fault counted
// under two headings fails. Only the rows with something repeated expect the model to equal the
// file's.
void TestS101AssemblyRealData::droppedFields_data()
{
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<CellEdit>( "edit" );
  //! What the copy's integrity counts more than the file's.
  QTest::addColumn<int>( "skipped" );
  QTest::addColumn<int>( "malformed" );
  QTest::addColumn<int>( "repeated" );
  QTest::addColumn<int>( "undeclared" );
  //! Whether the copy's model is the file's: where one of two is used, the chart is the file's.
  QTest::addColumn<bool>( "asClean" );

  const QString cell = QStringLiteral( "s101/101FR00471530.000" );
  using namespace BrokenCells;
  // Faults that lose part of the chart: a foul area, a rock's attributes, a depth contour, a rock's position.
  QTest::newRow( "SPAS renamed SPAX" ) << cell << CellEdit( []( const QByteArray &c ) { return withFieldRenamed( c, "FRID", 2047, "SPAS", "SPAX" ); } )
                                       << 1 << 0 << 0 << 0 << false;
  QTest::newRow( "ATTR renamed ATTX" ) << cell << CellEdit( []( const QByteArray &c ) { return withFieldRenamed( c, "FRID", 98, "ATTR", "ATTX" ); } )
                                       << 1 << 0 << 0 << 0 << false;
  QTest::newRow( "entry beyond the record" ) << cell << CellEdit( []( const QByteArray &c ) { return withLastFieldBeyondRecord( c, "FRID", 178 ); } )
                                             << 1 << 0 << 0 << 0 << false;
  // The tag is still a known one here, so the field counts as malformed, while the renamed fields
  // above count as skipped.
  QTest::newRow( "SPAS cut short" ) << cell << CellEdit( []( const QByteArray &c ) { return withFieldCutShort( c, "FRID", 98, "SPAS", 2 ); } )
                                    << 0 << 1 << 0 << 0 << false;
  // A record the declared counts leave out: an extra foul area.
  QTest::newRow( "feature beyond the counts" ) << cell << CellEdit( []( const QByteArray &c ) { return withFeatureAppended( c, 2047, 900000 ); } )
                                               << 0 << 0 << 0 << 1 << false;
  // Given twice where one is allowed: the first is used, and the chart is the file's.
  QTest::newRow( "second C2IT, 0.01 degrees away" ) << cell << CellEdit( []( const QByteArray &c ) {
    // The coordinates are two little-endian 32-bit integers at bytes 0 and 4. Adding 100,000 to
    // each is 0.01 degrees at 10,000,000 units to the degree. If this field were used, a position
    // of 48.5 would read 48.51 and the model lines would differ.
    return withFieldRepeated( c, "PRID", 80, "C2IT", []( QByteArray &bytes ) {
      for ( int at : { 0, 4 } )
        qToLittleEndian<qint32>( qFromLittleEndian<qint32>( bytes.constData() + at ) + 100000, bytes.data() + at );
    } );
  } ) << 0 << 0 << 1 << 0 << true;
  QTest::newRow( "second DSID record" ) << cell << CellEdit( []( const QByteArray &c ) { return withSecondDsidRecord( c, 11000000, 11000000 ); } )
                                        << 0 << 0 << 1 << 0 << true;
  // The edit leaves the bytes alone, so the repetition itself must be counted even when both
  // fields say the same.
  QTest::newRow( "second FRID field" ) << cell << CellEdit( []( const QByteArray &c ) {
    return withFieldRepeated( c, "FRID", 98, "FRID", []( QByteArray & ) {} );
  } ) << 0 << 0 << 1 << 0 << true;
  QTest::newRow( "second DSSI, CMFZ 100" ) << QStringLiteral( "s101/101FR00571260.000" ) << CellEdit( []( const QByteArray &c ) {
    // Offset 32 lies behind three 8-byte origin values and two 4-byte factors, which makes this
    // the factor for depths. The first DSSI field has to stay in force.
    return withFieldRepeated( c, "DSID", 1, "DSSI", []( QByteArray &bytes ) { qToLittleEndian<quint32>( 100, bytes.data() + 32 ); } );
  } ) << 0 << 0 << 1 << 0 << true;
}

// Fields the reader does not use as the data says, and records beyond the declared counts: each counted.
void TestS101AssemblyRealData::droppedFields()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, file );
  QFETCH( CellEdit, edit );
  QFETCH( bool, asClean );
  VeskS101Dataset clean;
  VeskS101Dataset broken;
  const QString failure = parseCopy( file, edit, clean, broken );
  QVERIFY2( failure.isEmpty(), qPrintable( failure ) );
  // Starting from a clean file lets the counters below be compared with the expected numbers
  // directly, without adding a base.
  QVERIFY( clean.integrity.isClean() );

  QVERIFY( !broken.integrity.isClean() );
  // QTEST compares the value with the named column of the current row, so these four columns need
  // no QFETCH.
  QTEST( broken.integrity.skippedFields, "skipped" );
  QTEST( broken.integrity.malformedFields, "malformed" );
  QTEST( broken.integrity.repeatedFields, "repeated" );
  QTEST( broken.integrity.undeclaredRecords, "undeclared" );
  // This checks both directions: rows marked false must really lose or gain something in the
  // model, and rows marked true must not differ in a single line.
  QCOMPARE( modelLines( broken ) == modelLines( clean ), asClean );
}

void TestS101AssemblyRealData::s57CellIsNotS101()
{
  VESK_REQUIRE_REAL_DATA();
  // S-57 is ISO/IEC 8211 as well: the parse refuses it by its vector records before reading any.
  VeskS101Dataset dataset;
  QString error;
  QVERIFY( !dataset.parse( TestData::path( QStringLiteral( "datasets/s57/US5MA1BO.000" ) ), FeatureCatalogue::instance(), error ) );
  // Comparing the whole message makes sure that the refusal has this cause; a file that could not
  // be read would fail here.
  QCOMPARE( error, QStringLiteral( "Error: Not an S-101 format file: it is an S-57 cell" ) );
  // A refused file must leave neither records nor features behind in the dataset.
  QVERIFY( dataset.records.empty() );
  QVERIFY( dataset.features.empty() );
}

// The main function uses QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN( TestS101AssemblyRealData )
#include "tst_s101_assembly_realdata.moc"
