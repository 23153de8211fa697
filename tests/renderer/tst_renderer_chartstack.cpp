#include "catalogue/FeatureCatalogue.h"
#include "renderer/ChartStack.h"
#include "renderer/DatasetCoverage.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "TestData.h"

#include <QtTest>

#include <cmath>

using S101Renderer::ChartStack;
using S101Renderer::DatasetCoverage;

namespace
{
QgsGeometry square( double x0, double y0, double size )
{
  return QgsGeometry::fromRect( QgsRectangle( x0, y0, x0 + size, y0 + size ) );
}

DatasetCoverage coverage( int scale, const QgsGeometry &area = square( 0, 0, 1 ) )
{
  return DatasetCoverage { scale, area, {}, 0 };
}

//! A dataset of coverage areas, each with its display scales.
DatasetCoverage ranged( const QVector<S101Renderer::CoverageArea> &areas )
{
  DatasetCoverage coverage;
  QVector<QgsGeometry> parts;
  for ( const S101Renderer::CoverageArea &area : areas )
  {
    if ( area.maximumDisplayScale > 0 && ( coverage.compilationScale == 0 || area.maximumDisplayScale < coverage.compilationScale ) )
      coverage.compilationScale = area.maximumDisplayScale;
    parts << area.area;
  }
  coverage.area = QgsGeometry::unaryUnion( parts );
  coverage.areas = areas;
  return coverage;
}

bool covers( const QgsGeometry &area, double x, double y )
{
  const QgsPointXY point( x, y );
  return area.contains( &point );
}

//! The datasets that hide part of \a key at \a scale, each once, in the order they were added.
QStringList hiders( const ChartStack &stack, const QString &key, double scale )
{
  QStringList keys;
  for ( const S101Renderer::StackCover::Part &part : stack.coverAt( key, scale ).parts )
  {
    if ( !keys.contains( part.key ) )
      keys << part.key;
  }
  return keys;
}

QgsFeature feature( const QString &wkt )
{
  QgsFeature f;
  f.setGeometry( QgsGeometry::fromWkt( wkt ) );
  return f;
}
} // namespace

class TestChartStack : public QObject
{
    Q_OBJECT

  private slots:
    void stackOrder_data();
    void stackOrder();
    void coveringAbove();
    void followsDisplayScale_data();
    void followsDisplayScale();
    void areaByArea();
    void clipOutside_data();
    void clipOutside();
    void clipMovesSurfaceAnchor();
    void realCoverages();
};

void TestChartStack::stackOrder_data()
{
  QTest::addColumn<QList<int>>( "scales" ); // in the order the datasets are added, named a, b, c, ...
  QTest::addColumn<QStringList>( "topFirst" );

  QTest::newRow( "coarse first" ) << QList<int> { 90000, 45000, 12000 } << QStringList { "c", "b", "a" };
  QTest::newRow( "detailed first" ) << QList<int> { 12000, 45000, 90000 } << QStringList { "a", "b", "c" };
  QTest::newRow( "mixed" ) << QList<int> { 45000, 90000, 12000 } << QStringList { "c", "a", "b" };
  QTest::newRow( "ties by load order" ) << QList<int> { 45000, 12000, 45000 } << QStringList { "b", "a", "c" };
  QTest::newRow( "no scale goes under" ) << QList<int> { 0, 90000, 0, 12000 } << QStringList { "d", "b", "a", "c" };
}

void TestChartStack::stackOrder()
{
  QFETCH( QList<int>, scales );
  QFETCH( QStringList, topFirst );
  ChartStack stack;
  for ( int i = 0; i < scales.size(); ++i )
    stack.add( QString( QChar( 'a' + i ) ), coverage( scales.at( i ) ) );
  QCOMPARE( stack.topFirst(), topFirst );

  // Removing one leaves the others in their order; adding it again puts it last among its equals.
  stack.remove( "a" );
  topFirst.removeAll( "a" );
  QCOMPARE( stack.topFirst(), topFirst );
}

void TestChartStack::coveringAbove()
{
  ChartStack stack;
  stack.add( "coarse", coverage( 90000, square( 0, 0, 3 ) ) );
  stack.add( "middle", coverage( 45000, square( 0, 0, 2 ) ) );
  stack.add( "twin", coverage( 45000, square( 1, 1, 2 ) ) );
  stack.add( "harbour", coverage( 12000, square( 0, 0, 1 ) ) );
  stack.add( "far", coverage( 12000, square( 10, 10, 1 ) ) );
  stack.add( "unscaled", coverage( 0, QgsGeometry() ) );

  // With no display scale known every area is in range.
  QCOMPARE( hiders( stack, "coarse", 0 ), ( QStringList { "middle", "twin", "harbour" } ) );
  // An equal scale never hides; a dataset far away neither.
  QCOMPARE( hiders( stack, "middle", 0 ), QStringList { "harbour" } );
  QCOMPARE( hiders( stack, "harbour", 0 ), QStringList() );
  // Without a scale and an area of its own, everything with a scale and an area lies above it.
  QCOMPARE( hiders( stack, "unscaled", 0 ), ( QStringList { "coarse", "middle", "twin", "harbour", "far" } ) );
  QCOMPARE( hiders( stack, "unknown", 0 ), QStringList() );

  const QgsGeometry covered = stack.areaOf( "coarse", stack.coverAt( "coarse", 0 ) );
  QVERIFY( std::abs( covered.area() - 7.0 ) < 1e-9 ); // two 2 x 2 squares overlapping by 1
  QVERIFY( stack.areaOf( "coarse", {} ).isNull() );
}

void TestChartStack::followsDisplayScale_data()
{
  // Three nested cells, as the SHOM cells of the Trieux estuary, and one without display scales.
  QTest::addColumn<double>( "scale" );
  QTest::addColumn<QStringList>( "topFirst" );
  QTest::addColumn<QStringList>( "drawAlone" ); // draw their whole area; the others hide where these cover
  QTest::addColumn<int>( "band" );

  QTest::newRow( "zoomed in beyond every cell" ) << 5000.0 << QStringList { "harbour", "approach", "coarse", "unscaled" } << QStringList { "harbour" } << 0;
  QTest::newRow( "in the harbour's range" ) << 20000.0 << QStringList { "harbour", "approach", "coarse", "unscaled" } << QStringList { "harbour" } << 0;
  QTest::newRow( "at the harbour's smallest scale" ) << 45000.0 << QStringList { "harbour", "approach", "coarse", "unscaled" } << QStringList { "harbour" } << 0;
  QTest::newRow( "harbour zoomed out" ) << 52600.0 << QStringList { "approach", "coarse", "harbour", "unscaled" } << QStringList { "approach" } << 1;
  QTest::newRow( "only the coarse cell in range" ) << 200000.0 << QStringList { "coarse", "approach", "harbour", "unscaled" } << QStringList { "coarse" } << 2;
  QTest::newRow( "every cell zoomed out" ) << 700000.0 << QStringList { "coarse", "approach", "harbour", "unscaled" } << QStringList { "coarse" } << 3;
}

void TestChartStack::followsDisplayScale()
{
  QFETCH( double, scale );
  QFETCH( QStringList, topFirst );
  QFETCH( QStringList, drawAlone );
  QFETCH( int, band );
  using S101Renderer::CoverageArea;
  ChartStack stack;
  stack.add( "harbour", ranged( { CoverageArea { square( 0, 0, 1 ), 12000, 45000 } } ) );
  stack.add( "coarse", ranged( { CoverageArea { square( 0, 0, 3 ), 90000, 350000 } } ) );
  stack.add( "unscaled", coverage( 0, square( 0, 0, 3 ) ) );
  stack.add( "approach", ranged( { CoverageArea { square( 0, 0, 2 ), 45000, 90000 } } ) );
  stack.add( "lone", ranged( { CoverageArea { square( 10, 10, 1 ), 12000, 45000 } } ) );

  QStringList order = stack.topFirst( scale );
  order.removeAll( "lone" );
  QCOMPARE( order, topFirst );
  QCOMPARE( stack.scaleBand( scale ), band );
  for ( const QString &key : drawAlone )
    QCOMPARE( hiders( stack, key, scale ), QStringList() );
  for ( const QString &key : { "harbour", "approach", "coarse" } )
  {
    if ( drawAlone.contains( key ) )
      continue;
    // Hidden at least where the one that draws alone covers, and only where some other cell covers.
    const QgsGeometry hidden = stack.areaOf( key, stack.coverAt( key, scale ) );
    QVERIFY2( !hidden.isNull(), qPrintable( key ) );
    QVERIFY2( covers( hidden, 0.5, 0.5 ), qPrintable( key ) );
  }
  // Whatever the scale, a cell without display scales lies beneath those with them, and a cell
  // that no other covers draws everywhere.
  QCOMPARE( hiders( stack, "unscaled", scale ), ( QStringList { "harbour", "coarse", "approach" } ) );
  QCOMPARE( hiders( stack, "lone", scale ), QStringList() );
}

void TestChartStack::areaByArea()
{
  using S101Renderer::CoverageArea;
  // Two areas of one dataset: the left one for 1:12,000 to 1:45,000, the right one for 1:45,000 to 1:90,000.
  ChartStack stack;
  stack.add( "two", ranged( { CoverageArea { square( 0, 0, 1 ), 12000, 45000 }, CoverageArea { square( 1, 0, 1 ), 45000, 90000 } } ) );
  stack.add( "coarse", ranged( { CoverageArea { square( 0, 0, 3 ), 90000, 350000 } } ) );

  struct Case
  {
    double scale;
    double twoHidden;    // area of "two" left to "coarse"
    double coarseHidden; // area of "coarse" left to "two"
  };
  for ( const Case &c : { Case { 30000.0, 0.0, 2.0 }, Case { 60000.0, 1.0, 1.0 }, Case { 200000.0, 2.0, 0.0 } } )
  {
    const QgsGeometry two = stack.areaOf( "two", stack.coverAt( "two", c.scale ) );
    const QgsGeometry coarse = stack.areaOf( "coarse", stack.coverAt( "coarse", c.scale ) );
    QCOMPARE( two.isNull() ? 0.0 : two.area(), c.twoHidden );
    QCOMPARE( coarse.isNull() ? 0.0 : coarse.area(), c.coarseHidden );
  }
  // At 1:60,000 the coarse cell draws where the left area is, "two" on its right.
  QVERIFY( covers( stack.areaOf( "two", stack.coverAt( "two", 60000.0 ) ), 0.5, 0.5 ) );
  QVERIFY( covers( stack.areaOf( "coarse", stack.coverAt( "coarse", 60000.0 ) ), 1.5, 0.5 ) );
}

void TestChartStack::clipOutside_data()
{
  QTest::addColumn<QString>( "wkt" );
  QTest::addColumn<QString>( "expected" ); // empty: the feature goes

  QTest::newRow( "point inside" ) << "Point (0.5 0.5)" << "";
  QTest::newRow( "point on the edge" ) << "Point (1 0.5)" << "";
  QTest::newRow( "point outside" ) << "Point (1.5 0.5)" << "Point (1.5 0.5)";
  QTest::newRow( "line across" ) << "LineString (0.5 0.5, 2 0.5)" << "LineString (1 0.5, 2 0.5)";
  QTest::newRow( "line inside" ) << "LineString (0.2 0.2, 0.8 0.8)" << "";
  QTest::newRow( "line outside" ) << "LineString (2 2, 3 3)" << "LineString (2 2, 3 3)";
  QTest::newRow( "polygon across" ) << "Polygon ((0.5 0, 2 0, 2 1, 0.5 1, 0.5 0))" << "Polygon ((1 0, 1 1, 2 1, 2 0, 1 0))";
  QTest::newRow( "polygon inside" ) << "Polygon ((0.2 0.2, 0.8 0.2, 0.8 0.8, 0.2 0.2))" << "";
  QTest::newRow( "polygon around: a hole" ) << "Polygon ((-1 -1, 2 -1, 2 2, -1 2, -1 -1))"
                                            << "Polygon ((-1 -1, -1 2, 2 2, 2 -1, -1 -1), (0 0, 1 0, 1 1, 0 1, 0 0))";
}

void TestChartStack::clipOutside()
{
  QFETCH( QString, wkt );
  QFETCH( QString, expected );
  QgsFeature input = feature( wkt );
  input.setId( 7 );
  const QgsFeatureList result = S101Renderer::clipOutside( { input }, square( 0, 0, 1 ) );
  if ( expected.isEmpty() )
  {
    QVERIFY2( result.isEmpty(), qPrintable( result.value( 0 ).geometry().asWkt() ) );
    return;
  }
  QCOMPARE( result.size(), 1 );
  QCOMPARE( result.first().id(), 7 );
  const QgsGeometry got = result.first().geometry();
  QVERIFY2( got.equals( QgsGeometry::fromWkt( expected ) ) || got.isGeosEqual( QgsGeometry::fromWkt( expected ) ), qPrintable( got.asWkt() ) );

  // Without an area nothing changes.
  QCOMPARE( S101Renderer::clipOutside( { input }, QgsGeometry() ).first().geometry().asWkt(), input.geometry().asWkt() );
}

void TestChartStack::clipMovesSurfaceAnchor()
{
  // A surface whose anchor lies in the covered part: its symbols follow the part that is left.
  QgsFields fields;
  fields.append( QgsField( QStringLiteral( "ANCHOR_X" ), QVariant::Double ) );
  fields.append( QgsField( QStringLiteral( "ANCHOR_Y" ), QVariant::Double ) );
  QgsFeature surface( fields );
  surface.setGeometry( QgsGeometry::fromWkt( QStringLiteral( "Polygon ((0.5 0, 1.5 0, 1.5 1, 0.5 1, 0.5 0))" ) ) );
  surface.setAttribute( 0, 0.75 );
  surface.setAttribute( 1, 0.5 );
  QgsFeature plain = surface;
  plain.setAttribute( 0, QVariant() );
  plain.setAttribute( 1, QVariant() );

  const QgsFeatureList result = S101Renderer::clipOutside( { surface, plain }, square( 0, 0, 1 ) );
  QCOMPARE( result.size(), 2 );
  const QgsPointXY anchor( result.first().attribute( 0 ).toDouble(), result.first().attribute( 1 ).toDouble() );
  QVERIFY2( result.first().geometry().contains( QgsGeometry::fromPointXY( anchor ) ), qPrintable( anchor.toString() ) );
  // A surface that draws nothing at its anchor gets none.
  QVERIFY( result.last().attribute( 0 ).isNull() );
}

void TestChartStack::realCoverages()
{
  VESK_REQUIRE_REAL_DATA();
  // The SHOM cells around the Trieux estuary: the harbour cell lies inside the approach cell's coverage.
  QList<DatasetCoverage> coverages;
  for ( const char *name : { "101FR00369300.000", "101FR00471520.000", "101FR00571260.000" } )
  {
    VeskS101Dataset dataset;
    QString error;
    QVERIFY2( dataset.parse( TestData::path( QStringLiteral( "datasets/s101/" ) + name ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
    coverages << S101Renderer::datasetCoverage( dataset );
    QVERIFY( !coverages.last().area.isNull() && coverages.last().area.isGeosValid() );
  }
  QCOMPARE( coverages.at( 0 ).compilationScale, 90000 );
  QCOMPARE( coverages.at( 1 ).compilationScale, 45000 );
  QCOMPARE( coverages.at( 2 ).compilationScale, 12000 );
  QVERIFY( coverages.at( 0 ).area.intersects( coverages.at( 2 ).area ) );
  QVERIFY( coverages.at( 1 ).area.intersects( coverages.at( 2 ).area ) );

  // Each coverage area with its range, largest-smallest: the French cells, a test dataset of two
  // areas, and one whose range is given the wrong way round (90000-22000).
  struct Case
  {
    const char *file;
    QList<QPair<int, int>> ranges;
    int swapped;
  };
  for ( const Case &c : { Case { "s101/101FR00369300.000", { { 90000, 350000 } }, 0 }, Case { "s101/101FR00471520.000", { { 45000, 90000 } }, 0 },
                          Case { "s101/101FR00571260.000", { { 12000, 45000 } }, 0 },
                          Case { "s164/101AA00DS0003.000", { { 22000, 90000 }, { 22000, 45000 } }, 0 },
                          Case { "s164/101AA00DS0007.000", { { 22000, 90000 } }, 1 } } )
  {
    VeskS101Dataset dataset;
    QString error;
    QVERIFY2( dataset.parse( TestData::path( QStringLiteral( "datasets/" ) + c.file ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
    const DatasetCoverage coverage = S101Renderer::datasetCoverage( dataset );
    QList<QPair<int, int>> ranges;
    for ( const S101Renderer::CoverageArea &area : coverage.areas )
    {
      ranges << qMakePair( area.maximumDisplayScale, area.minimumDisplayScale );
      QVERIFY2( !area.area.isNull(), c.file );
    }
    QCOMPARE( ranges, c.ranges );
    QCOMPARE( coverage.swappedRanges, c.swapped );
    QCOMPARE( coverage.compilationScale, c.ranges.first().first );
  }
}

VESK_QGIS_TEST_MAIN( TestChartStack )
#include "tst_renderer_chartstack.moc"
