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
  return DatasetCoverage { scale, area };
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

  QCOMPARE( stack.coveringAbove( "coarse" ), ( QStringList { "harbour", "middle", "twin" } ) );
  // An equal scale never hides; a dataset far away neither.
  QCOMPARE( stack.coveringAbove( "middle" ), QStringList { "harbour" } );
  QCOMPARE( stack.coveringAbove( "harbour" ), QStringList() );
  // Without a scale and an area of its own, everything with a scale and an area lies above it.
  QCOMPARE( stack.coveringAbove( "unscaled" ), ( QStringList { "harbour", "far", "middle", "twin", "coarse" } ) );
  QCOMPARE( stack.coveringAbove( "unknown" ), QStringList() );

  const QgsGeometry covered = stack.areaOf( stack.coveringAbove( "coarse" ) );
  QVERIFY( std::abs( covered.area() - 7.0 ) < 1e-9 ); // two 2 x 2 squares overlapping by 1
  QVERIFY( stack.areaOf( {} ).isNull() );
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
}

VESK_QGIS_TEST_MAIN( TestChartStack )
#include "tst_renderer_chartstack.moc"
