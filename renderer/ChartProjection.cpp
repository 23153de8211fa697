/*
 * Converts points and boxes between degrees and the Mercator map plane, and gives the scale
 * factors of that plane. One transform serves both directions, reversed for toDegrees. Failed
 * transforms are caught here and come back as default-constructed values, so callers see no
 * QgsCsException.
 */
#include "renderer/ChartProjection.h"

#include <qgsexception.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_E2 = 0.0066943799901413165;
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
// Mercator has no place for the poles; the datasets never reach this far.
constexpr double LATITUDE_LIMIT = 89.5;
} // namespace

namespace S101Renderer
{
ChartProjection::ChartProjection()
  : forward( dataCrs(), displayCrs(), QgsCoordinateTransformContext() )
{
}

QgsCoordinateReferenceSystem ChartProjection::dataCrs()
{
  return QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) );
}

QgsCoordinateReferenceSystem ChartProjection::displayCrs()
{
  return QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:3395" ) );
}

QgsPointXY ChartProjection::toMap( const QgsPointXY &degrees ) const
{
  // x is the longitude and y the latitude; only the latitude is limited.
  const QgsPointXY clamped( degrees.x(), std::clamp( degrees.y(), -LATITUDE_LIMIT, LATITUDE_LIMIT ) );
  try
  {
    return forward.transform( clamped );
  }
  catch ( const QgsCsException & )
  {
    return QgsPointXY();
  }
}

QgsPointXY ChartProjection::toDegrees( const QgsPointXY &map ) const
{
  try
  {
    return forward.transform( map, Qgis::TransformDirection::Reverse );
  }
  catch ( const QgsCsException & )
  {
    return QgsPointXY();
  }
}

QgsRectangle ChartProjection::toMap( const QgsRectangle &degrees ) const
{
  // Both edges are clamped, so a box from 89.7 to 90 degrees collapses to zero height at 89.5.
  QgsRectangle clamped = degrees;
  clamped.setYMinimum( std::clamp( degrees.yMinimum(), -LATITUDE_LIMIT, LATITUDE_LIMIT ) );
  clamped.setYMaximum( std::clamp( degrees.yMaximum(), -LATITUDE_LIMIT, LATITUDE_LIMIT ) );
  try
  {
    return forward.transformBoundingBox( clamped );
  }
  catch ( const QgsCsException & )
  {
    return QgsRectangle();
  }
}

QgsRectangle ChartProjection::toDegrees( const QgsRectangle &map ) const
{
  try
  {
    return forward.transformBoundingBox( map, Qgis::TransformDirection::Reverse );
  }
  catch ( const QgsCsException & )
  {
    return QgsRectangle();
  }
}

double ChartProjection::mapMetresPerDegree()
{
  // Metres of easting per degree of longitude, about 111,319.5, the same at every latitude.
  return WGS84_A * DEGREES_TO_RADIANS;
}

double ChartProjection::latitudeStretch( double latitude )
{
  // The northing of the ellipsoidal Mercator grows by a (1 - e^2) / ((1 - e^2 sin^2) cos) per
  // radian of latitude, the easting by a per radian of longitude.
  const double phi = std::clamp( latitude, -LATITUDE_LIMIT, LATITUDE_LIMIT ) * DEGREES_TO_RADIANS;
  // The result is about 0.9933 at the equator and 1.9966 at 60 degrees; times mapMetresPerDegree()
  // it gives the metres of northing per degree of latitude there. The clamp above keeps the
  // cosine, and so the divisor, away from zero.
  const double sine = std::sin( phi );
  return ( 1.0 - WGS84_E2 ) / ( ( 1.0 - WGS84_E2 * sine * sine ) * std::cos( phi ) );
}
} // namespace S101Renderer
