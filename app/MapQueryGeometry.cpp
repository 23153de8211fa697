/*
 * Converts decoded S-101 geometry to QGIS types and runs the hit tests of a map click on it.
 * Surfaces are tested as one polygon with holes, curves segment by segment. The functions keep no
 * state; addExtent() alone works on variables of its caller, which must pass the same box and flag
 * through a whole series of calls.
 */
#include "app/MapQueryGeometry.h"

#include "s101/PrimitiveTable.h"
#include "s101/S101SpatialRecords.h"

#include <qgsgeometry.h>
#include <qgslinestring.h>

#include <cmath>

QgsPolylineXY polylineOf( const QVector<QPointF> &points )
{
  QgsPolylineXY line;
  line.reserve( points.size() );
  for ( const QPointF &p : points )
    line << QgsPointXY( p.x(), p.y() );
  return line;
}

QgsPolygonXY surfacePolygon( const SurfacePrimitive &surface )
{
  QgsPolygonXY polygon;
  polygon << polylineOf( surface.outerRing );
  for ( const QVector<QPointF> &ring : surface.innerRings )
  {
    if ( !ring.isEmpty() )
      polygon << polylineOf( ring );
  }
  return polygon;
}

void addExtent( QgsRectangle &box, bool &hasBox, const QgsRectangle &extent )
{
  if ( !hasExtent( extent ) )
    return;
  // The first extent replaces the box, so the box's starting value never enters the result.
  if ( hasBox )
    box.combineExtentWith( extent );
  else
    box = extent;
  hasBox = true;
}

bool hasExtent( const QgsRectangle &rect )
{
  // QGIS gives an empty layer an all-zero or a minimal (inverted) rectangle.
  return !rect.isNull() && rect.isFinite() && rect.xMinimum() <= rect.xMaximum() && rect.yMinimum() <= rect.yMaximum();
}

bool surfaceContainsPoint( const QgsPointXY &mapPoint, const SurfacePrimitive *surface )
{
  if ( !surface || surface->outerRing.isEmpty() )
    return false;
  const QgsGeometry geometry = QgsGeometry::fromPolygonXY( surfacePolygon( *surface ) );
  // intersects() also accepts a point on a ring, which contains() would leave out.
  return !geometry.isNull() && geometry.intersects( QgsGeometry::fromPointXY( mapPoint ) );
}

bool curveNearPoint( const QgsPointXY &mapPoint, const CurvePrimitive *curve, double tolerance, double latitudeStretch )
{
  if ( !curve || curve->points.size() < 2 )
    return false;
  // The click and the curve are stretched alike, so the tolerance is in degrees of longitude. With
  // a stretch of 2, a latitude difference of 0.001 counts as 0.002.
  const QgsGeometry click = QgsGeometry::fromPointXY( QgsPointXY( mapPoint.x(), mapPoint.y() * latitudeStretch ) );
  for ( int i = 1; i < curve->points.size(); ++i )
  {
    const QPointF &a = curve->points.at( i - 1 );
    const QPointF &b = curve->points.at( i );
    // The geometry takes ownership of the line string.
    const QgsGeometry segment( new QgsLineString( QVector<QgsPointXY> { QgsPointXY( a.x(), a.y() * latitudeStretch ),
                                                                         QgsPointXY( b.x(), b.y() * latitudeStretch ) } ) );
    if ( !segment.isNull() && segment.distance( click ) <= tolerance )
      return true;
  }
  return false;
}

QVector<QPointF> multiPointMemberPositions( const MridRecord *record )
{
  QVector<QPointF> positions;
  if ( !record )
    return positions;
  const QList<double> *longitudes = nullptr;
  const QList<double> *latitudes = nullptr;
  // A float list that is present but holds no coordinates still wins: the integer list is then not
  // looked at and the result is empty.
  if ( !record->c3flFields.empty() && record->c3flFields.front() )
  {
    longitudes = &record->c3flFields.front()->xcoo;
    latitudes = &record->c3flFields.front()->ycoo;
  }
  else if ( !record->c3ilFields.empty() && record->c3ilFields.front() )
  {
    longitudes = &record->c3ilFields.front()->x;
    latitudes = &record->c3ilFields.front()->y;
  }
  if ( !longitudes || !latitudes )
    return positions;
  const int count = qMin( longitudes->size(), latitudes->size() );
  positions.reserve( count );
  for ( int k = 0; k < count; ++k )
    positions << QPointF( longitudes->at( k ), latitudes->at( k ) );
  return positions;
}

QString formatDMS( double value, bool isLatitude )
{
  // Taken from the signed value, before fabs() drops the sign: -0.000000001 reads as zero, but
  // with S or W.
  const QChar hemisphere = isLatitude ? ( value >= 0.0 ? QLatin1Char( 'N' ) : QLatin1Char( 'S' ) )
                                      : ( value >= 0.0 ? QLatin1Char( 'E' ) : QLatin1Char( 'W' ) );
  // Whole hundredths of a second first, so that rounding carries into the minutes and degrees.
  const double v = std::fabs( value );
  // 12.5 gives 4500000 hundredths: 12 degrees, 750 % 60 = 30 minutes, 0 seconds. 1.99999999 rounds
  // to 720000 and so reads as 2 degrees, not as 1 degree 59 minutes 60.00 seconds. NaN and
  // infinity, for which llround() has no defined result, read as 0.
  const qint64 hundredths = std::isfinite( v ) ? static_cast<qint64>( std::llround( v * 360000.0 ) ) : 0;
  const qint64 degrees = hundredths / 360000;
  const int minutes = static_cast<int>( ( hundredths / 6000 ) % 60 );
  const double seconds = static_cast<double>( hundredths % 6000 ) / 100.0;
  return QStringLiteral( "%1%2 %3%4 %5%6 %7" )
    .arg( degrees )
    .arg( QChar( 0x00B0 ) )
    .arg( minutes, 2, 10, QLatin1Char( '0' ) )
    .arg( QLatin1Char( '\'' ) )
    .arg( seconds, 0, 'f', 2 )
    .arg( QLatin1Char( '"' ) )
    .arg( hemisphere );
}
