#pragma once

#include <QPointF>
#include <QString>
#include <QVector>

#include <qgsgeometry.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

class MridRecord;
struct CurvePrimitive;
struct SurfacePrimitive;

/**
 * Geometry tests of the map query and the texts of the coordinate read-out.
 * Coordinates are degrees of EPSG:4326, x the longitude.
 */

//! Radius of the circle that highlights a point record, in degrees; also the least half-size of a zoom box.
constexpr double kPointHighlightRadius = 0.0005;

//! \a points as a QGIS polyline.
QgsPolylineXY polylineOf( const QVector<QPointF> &points );

//! The surface's outer ring followed by every non-empty inner ring.
QgsPolygonXY surfacePolygon( const SurfacePrimitive &surface );

/**
 * Widens \a box to take in \a extent when that holds an extent (see hasExtent());
 * \a box starts out null.
 */
void addExtent( QgsRectangle &box, bool &hasBox, const QgsRectangle &extent );

//! True when \a rect holds an extent, even one of zero width or height (a point, a straight meridian line).
bool hasExtent( const QgsRectangle &rect );

//! True when \a mapPoint lies in the surface or on one of its rings; a point in a hole is outside.
bool surfaceContainsPoint( const QgsPointXY &mapPoint, const SurfacePrimitive *surface );

/**
 * True when some segment of the curve lies within \a tolerance of \a mapPoint,
 * latitude differences counted \a latitudeStretch times (as the map draws
 * them); never for fewer than 2 points.
 */
bool curveNearPoint( const QgsPointXY &mapPoint, const CurvePrimitive *curve, double tolerance, double latitudeStretch = 1.0 );

/**
 * The member positions of a multipoint record: its first 3-D float coordinate
 * list, else its first 3-D integer one (already scaled); the shorter of the
 * longitude and latitude lists decides the count. Empty for a null record.
 */
QVector<QPointF> multiPointMemberPositions( const MridRecord *record );

/**
 * A coordinate as degrees, minutes and seconds with a hemisphere letter, e.g.
 * "12° 30' 0.00\" N". The seconds are rounded to hundredths before the
 * minutes and degrees are taken, so 60.00 seconds never appear.
 */
QString formatDMS( double value, bool isLatitude );
