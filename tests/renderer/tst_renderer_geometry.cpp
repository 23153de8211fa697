/*
 * Tests the renderer's free geometry helpers: rounding of near-circles, line simplification,
 * conversion of metre offsets to degrees, repair of surfaces and the placing of a text within a
 * surface. QtTest runs a slot once per row of the table filled by its _data partner, where it has
 * one, and QFETCH reads that row. Expected values are worked out by hand from small shapes or, for
 * ground offsets, measured by QGIS on the ellipsoid. The tests share constants and two line
 * builders but no state, so they can run alone or in any order.
 */
#include "renderer/GeometryHelpers.h"

#include "QgisTestMain.h"

#include <qgsfeature.h>

#include <QThread>
#include <QtTest/QtTest>

#include <qgscoordinatereferencesystem.h>
#include <qgsdistancearea.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double CENTRE_X = -4.5;
constexpr double CENTRE_Y = 48.0;
constexpr double RADIUS = 0.01; // degrees of latitude

// Length of a degree of longitude at the centre, in degrees of latitude: about 0.669 at 48 N.
// Differences in x are divided by it to build a ring and multiplied by it to measure one, so
// RADIUS is 0.01 degrees northwards and about 0.01494 degrees eastwards.
double cosine()
{
  return std::cos( CENTRE_Y * M_PI / 180.0 );
}

/**
 * Points on a circle about the centre, every 360/count degrees, with radii
 * alternating R(1 + spread) and R(1 - spread): an even count has exactly that
 * spread (standard deviation over mean) about the same centre.
 */
QgsPolylineXY ring( int count, double spread, bool closed )
{
  QgsPolylineXY line;
  for ( int i = 0; i < count; ++i )
  {
    const double angle = 2.0 * M_PI * i / count;
    // With spread 0.0009 the radii are 0.010009 and 0.009991; an odd count would have one long
    // radius too many and a mean above RADIUS.
    const double r = RADIUS * ( i % 2 == 0 ? 1.0 + spread : 1.0 - spread );
    line.append( QgsPointXY( CENTRE_X + std::sin( angle ) * r / cosine(), CENTRE_Y + std::cos( angle ) * r ) );
  }
  if ( closed )
    line.append( line.first() );
  return line;
}

/**
 * A zigzag of growing amplitude followed by a long straight run: Douglas-Peucker
 * splits the zigzag one vertex from its end each time, so a recursive form nests
 * once per zigzag vertex.
 */
QgsPolylineXY deepLine( int zigzag, int total )
{
  QgsPolylineXY line;
  line.reserve( total );
  // Vertex 0 lies at +0.0001, vertex 1 at -0.0002 and vertex 9999 at -1.0, so the last vertex of
  // the zigzag is the farthest from the chord and the next to be split off.
  for ( int i = 0; i < zigzag; ++i )
    line.append( QgsPointXY( i * 1e-4, ( i % 2 == 0 ? 1.0 : -1.0 ) * ( 1 + i ) * 1e-4 ) );
  for ( int i = zigzag; i < total; ++i )
    line.append( QgsPointXY( i * 1e-4, 0.0 ) );
  return line;
}
} // namespace

class TestRendererGeometry : public QObject
{
    Q_OBJECT

  private slots:
    void nearCircle_data();
    void nearCircle();
    void simplification_data();
    void simplification();
    void simplificationNeedsNoDeepStack();
    void offsets();
    void groundOffsetsKeepLengthAndBearing();
    void validSurface_data();
    void validSurface();
    void textFitScale_data();
    void textFitScale();
    void surfaceTextPlacement_data();
    void surfaceTextPlacement();
};

// The rows pin the spread limit between 0.0009 and 0.0011, and the smallest count at 12: 11 points
// are refused even on a true circle.
void TestRendererGeometry::nearCircle_data()
{
  QTest::addColumn<QgsPolylineXY>( "line" );
  QTest::addColumn<bool>( "regularised" );

  QTest::newRow( "12 points, spread 0.0009" ) << ring( 12, 0.0009, false ) << true;
  QTest::newRow( "12 points, spread 0.0011" ) << ring( 12, 0.0011, false ) << false;
  QTest::newRow( "closed ring of 13, spread 0.0005" ) << ring( 12, 0.0005, true ) << true;
  QTest::newRow( "11 points, a true circle" ) << ring( 11, 0.0, false ) << false;
  QTest::newRow( "roughly round, spread 0.03" ) << ring( 40, 0.03, true ) << false;
  QgsPolylineXY withNan = ring( 12, 0.0, false );
  withNan[3] = QgsPointXY( std::numeric_limits<double>::quiet_NaN(), CENTRE_Y );
  QTest::newRow( "NaN coordinate" ) << withNan << false;
  QgsPolylineXY huge = ring( 12, 0.0, false );
  // The square of 1e308 overflows a double to infinity, so statistics on squared distances are no
  // longer finite and the line has to be refused.
  huge[5] = QgsPointXY( 1e308, -1e308 );
  QTest::newRow( "huge coordinate" ) << huge << false;
  // The mean radius is zero here, which makes deviation over mean 0 / 0.
  QTest::newRow( "all points equal" ) << QgsPolylineXY( 12, QgsPointXY( CENTRE_X, CENTRE_Y ) ) << false;
}

void TestRendererGeometry::nearCircle()
{
  QFETCH( QgsPolylineXY, line );
  QFETCH( bool, regularised );

  QgsPolylineXY out;
  QCOMPARE( regulariseNearCircle( line, out, NEAR_CIRCLE_SPREAD_LIMIT ), regularised );
  // The output has one point per input point in either case, and a refused line comes back
  // unchanged, so a caller can use it without looking at the result.
  QCOMPARE( out.size(), line.size() );
  if ( !regularised )
  {
    QCOMPARE( out, line );
    return;
  }

  // The repeated closing point is left out of the loop and compared with the first at the end: the
  // ring must still close exactly after its points have moved.
  const bool closed = line.first() == line.last();
  const int n = closed ? line.size() - 1 : line.size();
  for ( int i = 0; i < n; ++i )
  {
    const double dx = ( out.at( i ).x() - CENTRE_X ) * cosine();
    const double dy = out.at( i ).y() - CENTRE_Y;
    QVERIFY2( std::fabs( std::hypot( dx, dy ) - RADIUS ) < 1e-12, qPrintable( QStringLiteral( "point %1 off the mean circle" ).arg( i ) ) );
    // A point may move only along its own radius, so its bearing from the centre has to stay what
    // it was in the input.
    const double inBearing = std::atan2( ( line.at( i ).x() - CENTRE_X ) * cosine(), line.at( i ).y() - CENTRE_Y );
    QVERIFY( std::fabs( std::atan2( dx, dy ) - inBearing ) < 1e-9 );
  }
  if ( closed )
    QCOMPARE( out.last(), out.first() );
}

void TestRendererGeometry::simplification_data()
{
  QTest::addColumn<QgsPolylineXY>( "line" );
  QTest::addColumn<int>( "maxPoints" );
  QTest::addColumn<int>( "points" ); // -1: more than maxPoints

  QgsPolylineXY straight;
  for ( int i = 0; i < 10000; ++i )
    straight.append( QgsPointXY( -4.0 + i * 1e-5, 48.0 + i * 2e-5 ) );
  QTest::newRow( "10,000 collinear points" ) << straight << 5000 << 2;
  // Coincident ends give a chord of zero length; both points are kept all the same.
  QTest::newRow( "two points" ) << QgsPolylineXY { QgsPointXY( 1, 1 ), QgsPointXY( 1, 1 ) } << 5000 << 2;
  QTest::newRow( "one point" ) << QgsPolylineXY { QgsPointXY( 1, 1 ) } << 5000 << 1;

  // A wiggle of 2e-4 degrees on every vertex: everything stays under the cap,
  // the cap forces a coarser tolerance.
  QgsPolylineXY wiggle;
  for ( int i = 0; i < 3000; ++i )
    wiggle.append( QgsPointXY( i * 1e-3, 45.0 + ( i % 2 ) * 2e-4 ) );
  QTest::newRow( "wiggle under no pressure" ) << wiggle << 5000 << 3000;
  // Once the tolerance exceeds 2e-4 no vertex is far enough from the chord between the ends, so
  // the result falls from 3000 points to 2, far below the cap.
  QTest::newRow( "wiggle capped" ) << wiggle << 1000 << 2;

  // Teeth of 10 degrees survive even the coarsest tolerance: the cap cannot be met.
  QgsPolylineXY teeth;
  for ( int i = 0; i < 1500; ++i )
    teeth.append( QgsPointXY( i * 0.01, ( i % 2 ) * 10.0 ) );
  // The cap is a goal and not a guarantee: callers must be ready for a result longer than
  // maxPoints.
  QTest::newRow( "teeth beyond the tolerance limit" ) << teeth << 1000 << -1;
}

void TestRendererGeometry::simplification()
{
  QFETCH( QgsPolylineXY, line );
  QFETCH( int, maxPoints );
  QFETCH( int, points );

  const QgsPolylineXY out = simplifyToMaxPoints( line, maxPoints );
  if ( points < 0 )
    QVERIFY( out.size() > maxPoints );
  else
    QCOMPARE( out.size(), points );
  // The ends stay whatever is dropped, so lines that meet at an end still meet after
  // simplification.
  QCOMPARE( out.first(), line.first() );
  QCOMPARE( out.last(), line.last() );
}

void TestRendererGeometry::simplificationNeedsNoDeepStack()
{
  // 200,000 vertices whose first 10,000 nest 10,000 splits deep, marked on a
  // thread with a 128 KiB stack (a recursive form needs several times that).
  const QgsPolylineXY line = deepLine( 10000, 200000 );
  std::vector<bool> keep( static_cast<std::size_t>( line.size() ), false );
  // The caller marks the two ends; the call adds the vertices to keep between them.
  keep.front() = true;
  keep.back() = true;
  QThread *thread = QThread::create( [&]() { douglasPeuckerMark( line, 0, line.size() - 1, 1e-5, keep ); } );
  // The stack size takes effect only if it is set before start().
  thread->setStackSize( 128 * 1024 );
  thread->start();
  // Once wait() returns true the worker is done with line and keep, which the lambda holds by
  // reference; only then can keep be read here.
  QVERIFY( thread->wait( 120000 ) );
  delete thread;

  // Every zigzag vertex, the first vertex of the straight run and the last one.
  QCOMPARE( static_cast<int>( std::count( keep.begin(), keep.end(), true ) ), 10002 );
  // Zigzag vertices 0 to 9999, vertex 10000 and vertex 199999 make 10,002. Vertex 10001 lies on
  // the straight line between the last two and is dropped.
  QVERIFY( keep[9999] && keep[10000] && !keep[10001] );
}

void TestRendererGeometry::offsets()
{
  // Both axes take 110,540 metres to the degree, with no allowance for latitude: that distance
  // east of longitude 10 gives 11 even at 50 N.
  const QgsPolylineXY line = offsetsToDegrees( 10, 50, { QPointF( 0, 110540 ), QPointF( 110540, 0 ) } );
  QCOMPARE( line, ( QgsPolylineXY { QgsPointXY( 10, 51 ), QgsPointXY( 11, 50 ) } ) );
  QVERIFY( groundOffsetsToDegrees( 10, 50, {} ).isEmpty() );
}

void TestRendererGeometry::groundOffsetsKeepLengthAndBearing()
{
  QgsDistanceArea geodesic;
  geodesic.setSourceCrs( QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ), QgsCoordinateTransformContext() );
  QVERIFY( geodesic.setEllipsoid( QStringLiteral( "WGS84" ) ) );

  // A 12 NM sector leg on bearing 45 from latitude 48, and one of 375 m due west from 60 S.
  struct Leg
  {
    double x, y, bearing, metres;
  };
  const Leg legs[] = { { -4.5, 48.0, 45.0, 12 * 1852.0 }, { 170.0, -60.0, 270.0, 375.0 } };
  for ( const Leg &leg : legs )
  {
    const double theta = leg.bearing * M_PI / 180.0;
    // Bearings run clockwise from north, so the sine gives the east offset and the cosine the
    // north offset. The first leg, 22,224 m at 45 degrees, is about 15,715 m each way. The zero
    // offset in front must give the anchor itself.
    const QgsPolylineXY line = groundOffsetsToDegrees( leg.x, leg.y, { QPointF( 0, 0 ), QPointF( leg.metres * std::sin( theta ), leg.metres * std::cos( theta ) ) } );
    QCOMPARE( line.first(), QgsPointXY( leg.x, leg.y ) );
    const double length = geodesic.measureLine( line.first(), line.last() );
    double bearing = geodesic.bearing( line.first(), line.last() ) * 180.0 / M_PI;
    // QGIS gives bearings between -180 and 180 degrees, so due west comes as -90 and becomes 270
    // to match the leg.
    if ( bearing < 0 )
      bearing += 360.0;
    QVERIFY2( std::fabs( length / leg.metres - 1.0 ) < 0.005, qPrintable( QStringLiteral( "length %1 m" ).arg( length ) ) );
    QVERIFY2( std::fabs( bearing - leg.bearing ) < 0.25, qPrintable( QStringLiteral( "bearing %1" ).arg( bearing ) ) );
  }
}

VESK_QGIS_TEST_MAIN( TestRendererGeometry )

void TestRendererGeometry::validSurface_data()
{
  QTest::addColumn<QString>( "wkt" );
  QTest::addColumn<double>( "area" ); // of the valid surface

  // A square of 4 less a triangular hole of 0.5 * 0.5 / 2 = 0.125.
  QTest::newRow( "valid, kept" ) << "Polygon ((0 0, 2 0, 2 2, 0 2, 0 0),(0.5 0.5, 1 0.5, 1 1, 0.5 0.5))" << 3.875;
  // The diagonals cross at ( 1, 1 ) and leave two triangles of base 2 and height 1, each of area
  // 1.
  QTest::newRow( "bow tie: two triangles" ) << "Polygon ((0 0, 2 2, 2 0, 0 2, 0 0))" << 2.0;
  // The part of the hole outside the outer ring counts as area, as GEOS repairs it.
  QTest::newRow( "hole across the outer ring" ) << "Polygon ((0 0, 2 0, 2 2, 0 2, 0 0),(1 1, 3 1, 3 1.5, 1 1.5, 1 1))" << 4.0;
  // A square of 9 less a notch of 1 x 2 gives 7. The centroid, about ( 1.5, 1.36 ), falls into the
  // notch, so using it as the anchor would fail the test's last check.
  QTest::newRow( "U shape: its centroid outside" ) << "Polygon ((0 0, 3 0, 3 3, 2 3, 2 1, 1 1, 1 3, 0 3, 0 0))" << 7.0;
  // The detour to x = -1 and back encloses nothing; the repaired shape must be a polygon without a
  // leftover line.
  QTest::newRow( "spike: the area alone" ) << "Polygon ((0 0, 1 0, 1 1, 0 1, 0 0.5, -1 0.5, 0 0.5, 0 0))" << 1.0;
}

void TestRendererGeometry::validSurface()
{
  QFETCH( QString, wkt );
  QFETCH( double, area );
  // The leading :: picks the free function, since inside this class the plain name means the test
  // slot.
  const QgsGeometry valid = ::validSurface( QgsGeometry::fromWkt( wkt ) );
  QVERIFY2( valid.isGeosValid(), qPrintable( valid.asWkt() ) );
  QCOMPARE( valid.type(), QgsWkbTypes::PolygonGeometry );
  QVERIFY2( std::abs( valid.area() - area ) < 1e-9, qPrintable( valid.asWkt() ) );
  // Its anchor lies inside its outer ring (as QGIS places it, also in a hole).
  QVERIFY( valid.removeInteriorRings().intersects( QgsGeometry::fromPointXY( surfaceAnchor( valid ) ) ) );
}

void TestRendererGeometry::textFitScale_data()
{
  QTest::addColumn<QString>( "wkt" );
  QTest::addColumn<QPointF>( "anchor" );
  QTest::addColumn<QRectF>( "box" ); // millimetres about the anchor, y downwards
  // A scale denominator: the larger it is, the further one can zoom out with the text still
  // inside. 0 means that it fits at no scale.
  QTest::addColumn<double>( "scale" );

  // 0.05 degrees of longitude are 5,566 Mercator metres: a box 10 mm from the anchor reaches the
  // side at 1:556,600.
  const QString square = QStringLiteral( "Polygon ((0 0, 0.1 0, 0.1 0.1, 0 0.1, 0 0))" );
  QTest::newRow( "centred" ) << square << QPointF( 0.05, 0.05 ) << ::textBox( 20, 4, 4, {} ) << 556600.0;
  QTest::newRow( "right of the anchor" ) << square << QPointF( 0.05, 0.05 ) << ::textBox( 20, 4, 5, {} ) << 278300.0;
  // A 10 mm box moved by 15 mm spans 10 to 20 mm from the anchor. The far edge decides: 5,566 m /
  // 0.020 m = 278,300.
  QTest::newRow( "moved right" ) << square << QPointF( 0.05, 0.05 ) << ::textBox( 10, 4, 4, { 15, 0 } ) << 278300.0;
  // From the lower right corner the box opens into the square and has 0.1 degrees, about 11,132 m,
  // for its 20 mm.
  QTest::newRow( "above left, from a corner" ) << square << QPointF( 0.1, 0.0 ) << ::textBox( 20, 4, 0, {} ) << 556600.0;
  QTest::newRow( "below right, from a corner" ) << square << QPointF( 0.1, 0.0 ) << ::textBox( 20, 4, 8, {} ) << 0.0;
  // At 60 degrees north a Mercator metre is half as many degrees of latitude.
  QTest::newRow( "tall, at 60 N" ) << QStringLiteral( "Polygon ((0 60, 0.1 60, 0.1 60.1, 0 60.1, 0 60))" ) << QPointF( 0.05, 60.05 )
                                   << ::textBox( 4, 20, 4, {} ) << 1114800.0;
  // Zoomed in, the box lies within the hole, and zoomed out it covers the hole, so no scale fits.
  QTest::newRow( "over a hole" ) << QStringLiteral( "Polygon ((0 0, 0.1 0, 0.1 0.1, 0 0.1, 0 0),(0.04 0.04, 0.06 0.04, 0.06 0.06, 0.04 0.06, 0.04 0.04))" )
                                 << QPointF( 0.05, 0.05 ) << ::textBox( 2, 2, 4, {} ) << 0.0;
}

void TestRendererGeometry::textFitScale()
{
  QFETCH( QString, wkt );
  QFETCH( QPointF, anchor );
  QFETCH( QRectF, box );
  QFETCH( double, scale );
  const double found = ::textFitScale( QgsGeometry::fromWkt( wkt ), QgsPointXY( anchor ), box );
  // No relative error can be taken against 0, so that case asks for the exact value.
  if ( scale == 0.0 )
    QCOMPARE( found, 0.0 );
  else
    QVERIFY2( std::abs( found / scale - 1.0 ) < 0.03, qPrintable( QString::number( found ) ) );
}

void TestRendererGeometry::surfaceTextPlacement_data()
{
  QTest::addColumn<int>( "quadrant" );
  QTest::addColumn<QPointF>( "offset" );
  QTest::addColumn<int>( "placedQuadrant" );
  QTest::addColumn<QPointF>( "placedOffset" );
  QTest::addColumn<double>( "scale" );

  // A 20 x 4 mm text in the 0.1 degree square, anchored at its centre (see textFitScale).
  QTest::newRow( "centred by its rule" ) << 4 << QPointF() << 4 << QPointF() << 556600.0;
  // The text stays centred sideways and reaches only 4 mm down, so its half width of 10 mm still
  // sets the limit.
  QTest::newRow( "below, fits as far out as centred" ) << 7 << QPointF() << 7 << QPointF() << 556600.0;
  // Beside the anchor the text would reach 20 mm and fit only to 1:278,300, half as far out as
  // when centred.
  QTest::newRow( "right of the anchor: centred instead" ) << 5 << QPointF() << 4 << QPointF() << 556600.0;
  // The offset would push the far edge to 25 mm, about 1:222,600; centring the text also clears
  // the offset.
  QTest::newRow( "moved right: centred instead" ) << 4 << QPointF( 15, 0 ) << 4 << QPointF() << 556600.0;
}

void TestRendererGeometry::surfaceTextPlacement()
{
  QFETCH( int, quadrant );
  QFETCH( QPointF, offset );
  QFETCH( int, placedQuadrant );
  QFETCH( QPointF, placedOffset );
  QFETCH( double, scale );

  // setSurfaceAnchor works on the feature in place: it reads size, quadrant and offset from the
  // attributes and writes the chosen quadrant, offset and fit scale back. The fields must exist
  // beforehand, as setting an attribute under an unknown name does nothing.
  QgsFields fields;
  for ( const QString &name : { SURFACE_ANCHOR_X_FIELD, SURFACE_ANCHOR_Y_FIELD, SURFACE_TEXT_WIDTH_FIELD, SURFACE_TEXT_HEIGHT_FIELD,
                                SURFACE_TEXT_OFFSET_X_FIELD, SURFACE_TEXT_OFFSET_Y_FIELD, SURFACE_TEXT_FIT_SCALE_FIELD } )
    fields.append( QgsField( name, QVariant::Double ) );
  fields.append( QgsField( SURFACE_TEXT_QUADRANT_FIELD, QVariant::Int ) );
  QgsFeature feature( fields );
  feature.setGeometry( QgsGeometry::fromWkt( QStringLiteral( "Polygon ((0 0, 0.1 0, 0.1 0.1, 0 0.1, 0 0))" ) ) );
  feature.setAttribute( SURFACE_TEXT_WIDTH_FIELD, 20.0 );
  feature.setAttribute( SURFACE_TEXT_HEIGHT_FIELD, 4.0 );
  feature.setAttribute( SURFACE_TEXT_QUADRANT_FIELD, quadrant );
  feature.setAttribute( SURFACE_TEXT_OFFSET_X_FIELD, offset.x() );
  feature.setAttribute( SURFACE_TEXT_OFFSET_Y_FIELD, offset.y() );

  setSurfaceAnchor( feature );
  QCOMPARE( feature.attribute( SURFACE_TEXT_QUADRANT_FIELD ).toInt(), placedQuadrant );
  QCOMPARE( QPointF( feature.attribute( SURFACE_TEXT_OFFSET_X_FIELD ).toDouble(), feature.attribute( SURFACE_TEXT_OFFSET_Y_FIELD ).toDouble() ),
            placedOffset );
  const double found = feature.attribute( SURFACE_TEXT_FIT_SCALE_FIELD ).toDouble();
  QVERIFY2( std::abs( found / scale - 1.0 ) < 0.03, qPrintable( QString::number( found ) ) );
}

#include "tst_renderer_geometry.moc"
