/*
 * Prepares chart geometry in longitude and latitude degrees for drawing: lines are rounded to
 * circles or thinned, metre offsets become degrees, and surfaces are repaired and given an anchor
 * and a text scale. The functions share constants but keep no state between calls.
 * simplifyToMaxPoints() runs simplifyPolyline(), which calls douglasPeuckerMark() once for each
 * tolerance it tries. setSurfaceAnchor() joins the surface steps: the point comes from
 * surfaceAnchor(), the box from textBox() and the scale from textFitScale(), and all are written
 * into the feature's fields. It does not call validSurface(), so any repair has to come before it.
 */
#include "renderer/GeometryHelpers.h"

#include <qgsfeature.h>
#include <qgscurve.h>
#include <qgsgeometrycollection.h>
#include <qgsgeometryengine.h>
#include <qgsrectangle.h>
#include <qgspolygon.h>

#include <memory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr double DEGREES_TO_RADIANS = M_PI / 180.0;
//! Longitudes are scaled by the cosine of the latitude, never by less than this.
constexpr double MIN_COSINE = 0.01;
// In degrees, about a tenth of a millimetre on the ground: end points this near count as one
// point.
constexpr double CLOSED_EPSILON = 1e-9;
constexpr int MIN_CIRCLE_POINTS = 12;
// In degrees. Doubling stops at the first tolerance that reaches this: from 1e-5, 17 doublings end
// at 1.31072.
constexpr double MAX_TOLERANCE = 1.0;
constexpr double METRES_PER_DEGREE = 110540.0;
// Equatorial radius in metres and, below it, the squared eccentricity of the WGS 84 ellipsoid.
constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_E2 = 0.0066943799901413165;

double cosineOfLatitude( double latitude )
{
  // Callers divide by this value, so it must not reach 0 at the poles. The floor takes over beyond
  // about 89.4 degrees.
  return std::max( MIN_COSINE, std::cos( latitude * DEGREES_TO_RADIANS ) );
}
} // namespace

QgsPolylineXY toPolylineXY( const QVector<QPointF> &points )
{
  QgsPolylineXY line;
  line.reserve( points.size() );
  for ( const QPointF &point : points )
    line.append( QgsPointXY( point.x(), point.y() ) );
  return line;
}

bool regulariseNearCircle( const QgsPolylineXY &in, QgsPolylineXY &out, double spreadLimit )
{
  out = in;
  if ( in.size() < MIN_CIRCLE_POINTS )
    return false;

  const bool closed = std::fabs( in.first().x() - in.last().x() ) <= CLOSED_EPSILON
                      && std::fabs( in.first().y() - in.last().y() ) <= CLOSED_EPSILON;
  // The repeated closing point is left out, or it would count twice and pull the mean centre
  // towards itself.
  const int n = closed ? in.size() - 1 : in.size();

  double meanX = 0.0;
  double meanY = 0.0;
  for ( int i = 0; i < n; ++i )
  {
    meanX += in.at( i ).x();
    meanY += in.at( i ).y();
  }
  meanX /= n;
  meanY /= n;
  // One cosine, taken at the centre, serves the whole line. It scales longitudes down to measure
  // radii and is divided out again below: at 60 degrees it is 0.5, so a radius of 0.01 degrees
  // reaches 0.02 degrees of longitude to each side.
  const double c = cosineOfLatitude( meanY );

  std::vector<double> radii( static_cast<std::size_t>( n ) );
  double meanRadius = 0.0;
  for ( int i = 0; i < n; ++i )
  {
    // A plain root: coordinates are degrees, far from where hypot's care for overflow matters.
    const double dy = in.at( i ).y() - meanY;
    const double dx = ( in.at( i ).x() - meanX ) * c;
    radii[static_cast<std::size_t>( i )] = std::sqrt( dx * dx + dy * dy );
    meanRadius += radii[static_cast<std::size_t>( i )];
  }
  meanRadius /= n;
  // Also false for NaN and infinite coordinates.
  if ( !( meanRadius >= 1e-12 ) || !std::isfinite( meanRadius ) )
    return false;

  double sumSquares = 0.0;
  for ( const double r : radii )
    sumSquares += ( r - meanRadius ) * ( r - meanRadius );
  // Relative to the radius, so the limit suits circles of any size: a deviation of 0.000005 about
  // a mean radius of 0.01 gives 0.0005.
  const double spread = std::sqrt( sumSquares / n ) / meanRadius;
  if ( !( spread <= spreadLimit ) )
    return false;

  QgsPolylineXY circle;
  circle.reserve( in.size() );
  for ( int i = 0; i < n; ++i )
  {
    // With east as the first argument the angle is a bearing from north, hence the sine for x and
    // the cosine for y below.
    const double angle = std::atan2( ( in.at( i ).x() - meanX ) * c, in.at( i ).y() - meanY );
    circle.append( QgsPointXY( meanX + std::sin( angle ) * meanRadius / c, meanY + std::cos( angle ) * meanRadius ) );
  }
  if ( closed )
    circle.append( circle.first() );
  out = circle;
  return true;
}

void douglasPeuckerMark( const QgsPolylineXY &points, int first, int last, double tolerance, std::vector<bool> &keep )
{
  // A range outside the line or a keep list that is too short leaves the flags untouched.
  if ( first < 0 || last >= points.size() || static_cast<std::size_t>( points.size() ) > keep.size() )
    return;

  // Ranges still to examine; the most recent split's left part comes first,
  // the order the recursive form would visit them in.
  std::vector<std::pair<int, int>> pending;
  pending.emplace_back( first, last );
  while ( !pending.empty() )
  {
    const auto [from, to] = pending.back();
    pending.pop_back();
    // Neighbouring vertices have nothing between them to keep.
    if ( to - from < 2 )
      continue;

    const QgsPointXY &a = points.at( from );
    const QgsPointXY &b = points.at( to );
    int farthest = -1;
    double farthestDistance = -1.0;
    for ( int i = from + 1; i < to; ++i )
    {
      const QgsPointXY &p = points.at( i );
      // The cosine follows the mean latitude of the chord's ends and this vertex, so the chord is
      // scaled anew for each vertex.
      const double c = cosineOfLatitude( ( a.y() + b.y() + p.y() ) / 3.0 );
      const double chordX = ( b.x() - a.x() ) * c;
      const double chordY = b.y() - a.y();
      const double lengthSquared = chordX * chordX + chordY * chordY;
      const double px = ( p.x() - a.x() ) * c;
      const double py = p.y() - a.y();
      // The ends of a closed ring coincide and give no direction to measure from, so the distance
      // to that point is used instead of dividing by 0. Otherwise it is the distance to the
      // endless line through the chord: for a chord of (3, 4) and a vertex at (3, 0), |3 * 0 - 4 *
      // 3| / 5 = 2.4.
      double distance;
      if ( lengthSquared < 1e-20 )
        distance = std::hypot( px, py );
      else
        distance = std::fabs( chordX * py - chordY * px ) / std::sqrt( lengthSquared );
      if ( distance > farthestDistance )
      {
        farthestDistance = distance;
        farthest = i;
      }
    }
    // farthest stays -1 when every distance is NaN. The negated test also stops at a NaN
    // tolerance.
    if ( farthest < 0 || !( farthestDistance > tolerance ) )
      continue;
    keep[static_cast<std::size_t>( farthest )] = true;
    // Both parts share the kept vertex as an end and are shorter than the range they came from, so
    // the loop comes to an end.
    pending.emplace_back( farthest, to );
    pending.emplace_back( from, farthest );
  }
}

QgsPolylineXY simplifyPolyline( const QgsPolylineXY &line, double tolerance, int maxPoints )
{
  if ( line.size() <= 2 )
    return line;

  const int last = line.size() - 1;
  std::vector<bool> keep( static_cast<std::size_t>( line.size() ), false );
  int kept = 0;
  // Each pass starts from cleared flags, or vertices kept at a finer tolerance would stay. The two
  // ends are always kept, so the result has at least 2 points even when maxPoints is less.
  const auto mark = [&]() {
    std::fill( keep.begin(), keep.end(), false );
    keep.front() = true;
    keep.back() = true;
    douglasPeuckerMark( line, 0, last, tolerance, keep );
    kept = static_cast<int>( std::count( keep.begin(), keep.end(), true ) );
  };
  mark();
  // A tolerance of 0 or NaN would never grow: one pass only.
  while ( kept > maxPoints && tolerance > 0.0 && tolerance < MAX_TOLERANCE )
  {
    // mark() reads the tolerance by reference and so sees the doubled value. If the cap is reached
    // first, more than maxPoints points can remain.
    tolerance *= 2.0;
    mark();
  }

  QgsPolylineXY simplified;
  simplified.reserve( kept );
  for ( int i = 0; i <= last; ++i )
  {
    if ( keep[static_cast<std::size_t>( i )] )
      simplified.append( line.at( i ) );
  }
  return simplified;
}

QgsPolylineXY simplifyToMaxPoints( const QgsPolylineXY &line, int maxPoints )
{
  return simplifyPolyline( line, 1e-5, maxPoints );
}

QgsPolylineXY offsetsToDegrees( double originX, double originY, const QList<QPointF> &offsetsMetres )
{
  // An offset of 1105.4 m becomes 0.01 degrees on either axis, though at 60 degrees of latitude
  // the eastward one covers only about half that distance on the ground.
  QgsPolylineXY line;
  line.reserve( offsetsMetres.size() );
  for ( const QPointF &offset : offsetsMetres )
    line.append( QgsPointXY( originX + offset.x() / METRES_PER_DEGREE, originY + offset.y() / METRES_PER_DEGREE ) );
  return line;
}

QgsPolylineXY groundOffsetsToDegrees( double originX, double originY, const QList<QPointF> &offsetsMetres )
{
  // Radii of curvature of the ellipsoid along the meridian and the parallel.
  const double sine = std::sin( originY * DEGREES_TO_RADIANS );
  // At the equator w is 1, which gives about 110574 m per degree north and 111319 m per degree
  // east. The cosine's floor keeps the eastward divisor above 0 at the poles.
  const double w = 1.0 - WGS84_E2 * sine * sine;
  const double metresPerDegreeNorth = WGS84_A * ( 1.0 - WGS84_E2 ) / ( w * std::sqrt( w ) ) * DEGREES_TO_RADIANS;
  const double metresPerDegreeEast = WGS84_A / std::sqrt( w ) * cosineOfLatitude( originY ) * DEGREES_TO_RADIANS;

  QgsPolylineXY line;
  line.reserve( offsetsMetres.size() );
  for ( const QPointF &offset : offsetsMetres )
    line.append( QgsPointXY( originX + offset.x() / metresPerDegreeEast, originY + offset.y() / metresPerDegreeNorth ) );
  return line;
}

QgsGeometry validSurface( const QgsGeometry &surface )
{
  if ( surface.isNull() || surface.isEmpty() || surface.isGeosValid() )
    return surface;
  const QgsGeometry repaired = surface.makeValid();
  if ( repaired.isNull() || repaired.isEmpty() )
    return surface;
  // True of a multipolygon as well. What goes on is a mixed collection, or lines or points alone,
  // which hold no area and so return the input.
  if ( repaired.type() == QgsWkbTypes::PolygonGeometry )
    return repaired;
  // A collection: its areas only.
  QVector<QgsGeometry> areas;
  for ( const QgsGeometry &part : repaired.asGeometryCollection() )
  {
    if ( part.type() == QgsWkbTypes::PolygonGeometry && !part.isEmpty() )
      areas << part;
  }
  if ( areas.isEmpty() )
    return surface;
  return areas.size() == 1 ? areas.first() : QgsGeometry::collectGeometry( areas );
}

QgsPointXY surfaceAnchor( const QgsGeometry &surface )
{
  if ( surface.isNull() || surface.isEmpty() )
    return QgsPointXY();
  // The largest part of a collection.
  const QgsAbstractGeometry *shape = surface.constGet();
  if ( const auto *parts = qgsgeometry_cast<const QgsGeometryCollection *>( shape ) )
  {
    // Cleared so that a collection without parts ends as an empty point. Starting from -1 lets a
    // part of area 0 be chosen, and of equal parts the first wins. Areas are in square degrees.
    shape = nullptr;
    double largest = -1.0;
    for ( int i = 0; i < parts->numGeometries(); ++i )
    {
      if ( parts->geometryN( i )->area() > largest )
      {
        largest = parts->geometryN( i )->area();
        shape = parts->geometryN( i );
      }
    }
  }
  const auto *polygon = qgsgeometry_cast<const QgsCurvePolygon *>( shape );
  if ( !polygon || !polygon->exteriorRing() )
    return QgsPointXY();
  // Where QGIS puts a point on a surface: the centroid of the outer ring when it lies inside
  // that ring, else GEOS's point on the surface.
  auto outer = std::make_unique<QgsPolygon>();
  // The new polygon takes ownership of its ring, so it gets a copy.
  outer->setExteriorRing( polygon->exteriorRing()->clone() );
  const QgsGeometry outerOnly( std::move( outer ) );
  const QgsGeometry centroid = outerOnly.centroid();
  if ( !centroid.isNull() && outerOnly.contains( centroid ) )
    return centroid.asPoint();
  // This search uses the whole part with its holes, while the centroid was tested against the
  // outer ring alone and may lie in a hole.
  const QgsGeometry point = QgsGeometry( polygon->clone() ).pointOnSurface();
  return point.isNull() || point.isEmpty() ? QgsPointXY() : point.asPoint();
}

QRectF textBox( double width, double height, int quadrant, const QPointF &offset )
{
  // Column 0 ends the text at the anchor, 2 starts it there; row 0 lies above the anchor, 2 below.
  const int column = std::clamp( quadrant, 0, 8 ) % 3;
  // Quadrants run row by row, three to a row: 5 gives column 2 and row 1. Values out of range go
  // to the nearest end, so 12 counts as 8.
  const int row = std::clamp( quadrant, 0, 8 ) / 3;
  // For a text of 20 x 4, quadrant 0 puts the top left corner at (-20, -4), 4 at (-10, -2) and 8
  // at (0, 0), before the offset is added.
  const double left = column == 0 ? -width : column == 1 ? -width / 2.0 : 0.0;
  const double top = row == 0 ? -height : row == 1 ? -height / 2.0 : 0.0;
  return QRectF( left + offset.x(), top + offset.y(), width, height );
}

double textFitScale( const QgsGeometry &surface, const QgsPointXY &anchor, const QRectF &box )
{
  if ( surface.isNull() || surface.isEmpty() || box.isEmpty() || anchor.isEmpty() )
    return 0.0;
  std::unique_ptr<QgsGeometryEngine> engine( QgsGeometry::createGeometryEngine( surface.constGet() ) );
  // Up to 12 containment tests follow on the same surface, which preparing it once makes cheaper.
  engine->prepareGeometry();
  // A millimetre on screen at 1:scale is scale / 1000 Mercator metres; near the anchor a Mercator
  // metre is 1 / R radians of longitude and cos(latitude) / R radians of latitude.
  constexpr double kEquatorRadius = 6378137.0;
  const double degreesPerMetreX = 180.0 / M_PI / kEquatorRadius;
  const double degreesPerMetreY = degreesPerMetreX * std::cos( anchor.y() * M_PI / 180.0 );
  const auto fits = [&]( double scale ) {
    // At 1:50000 a text 20 mm wide covers 1000 Mercator metres, about 0.009 degrees of longitude.
    const double metres = scale / 1000.0;
    // The box's y runs downwards and latitude upwards, so its bottom edge is subtracted to give
    // the southern side.
    const QgsRectangle rectangle( anchor.x() + box.left() * metres * degreesPerMetreX, anchor.y() - box.bottom() * metres * degreesPerMetreY,
                                  anchor.x() + box.right() * metres * degreesPerMetreX, anchor.y() - box.top() * metres * degreesPerMetreY );
    const QgsGeometry shape = QgsGeometry::fromRect( rectangle );
    return engine->contains( shape.constGet() );
  };
  constexpr double kSmallest = 100.0;
  constexpr double kLargest = 1e8;
  if ( !fits( kSmallest ) )
    return 0.0;
  // Past this test the smallest scale fits and the largest does not, which the search below relies
  // on.
  if ( fits( kLargest ) )
    return kLargest;
  // On the logarithm of the scale, to a few per cent.
  double low = std::log( kSmallest );
  double high = std::log( kLargest );
  // low always stands for a scale that fits and high for one that does not. The first middle is
  // 1:100000, and ten halvings bring the gap down to about 0.013, or 1.4 per cent. Returning low
  // keeps the text inside.
  while ( high - low > 0.02 )
  {
    const double middle = ( low + high ) / 2.0;
    ( fits( std::exp( middle ) ) ? low : high ) = middle;
  }
  return std::exp( low );
}

void setSurfaceAnchor( QgsFeature &feature )
{
  const QgsFields fields = feature.fields();
  const int xField = fields.lookupField( SURFACE_ANCHOR_X_FIELD );
  const int yField = fields.lookupField( SURFACE_ANCHOR_Y_FIELD );
  if ( xField < 0 || yField < 0 )
    return;
  const QgsPointXY anchor = surfaceAnchor( feature.geometry() );
  feature.setAttribute( xField, anchor.isEmpty() ? QVariant() : QVariant( anchor.x() ) );
  feature.setAttribute( yField, anchor.isEmpty() ? QVariant() : QVariant( anchor.y() ) );

  const int fitField = fields.lookupField( SURFACE_TEXT_FIT_SCALE_FIELD );
  const QVariant width = feature.attribute( SURFACE_TEXT_WIDTH_FIELD );
  // A null width means there is no text; the anchor is already set and the fit scale is left as it
  // was.
  if ( fitField < 0 || width.isNull() )
    return;
  // A null height reads as 0, which makes the box empty and the fit scale 0.
  const double height = feature.attribute( SURFACE_TEXT_HEIGHT_FIELD ).toDouble();
  const QRectF box = textBox( width.toDouble(), height, feature.attribute( SURFACE_TEXT_QUADRANT_FIELD ).toInt(),
                              QPointF( feature.attribute( SURFACE_TEXT_OFFSET_X_FIELD ).toDouble(),
                                       feature.attribute( SURFACE_TEXT_OFFSET_Y_FIELD ).toDouble() ) );
  const double fitScale = textFitScale( feature.geometry(), anchor, box );
  // The rules align area texts as they would a point's; in a small area that puts the text half
  // outside, where it would never show. Centred on the anchor it still shows wherever it fits.
  constexpr int centred = 4;
  const double centredFitScale = textFitScale( feature.geometry(), anchor, textBox( width.toDouble(), height, centred, QPointF() ) );
  // On a tie, also when neither placement fits, the text keeps the quadrant and offset it was
  // given.
  if ( centredFitScale > fitScale )
  {
    // The scale holds only for the placement it was tested with, so quadrant, offsets and scale
    // change together.
    feature.setAttribute( SURFACE_TEXT_QUADRANT_FIELD, centred );
    feature.setAttribute( SURFACE_TEXT_OFFSET_X_FIELD, 0.0 );
    feature.setAttribute( SURFACE_TEXT_OFFSET_Y_FIELD, 0.0 );
    feature.setAttribute( fitField, centredFitScale );
    return;
  }
  feature.setAttribute( fitField, fitScale );
}
