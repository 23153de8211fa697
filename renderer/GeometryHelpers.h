#pragma once

#include "s101/DegenerateRing.h"

#include <QRectF>

#include <QList>
#include <QPointF>
#include <QVector>

#include <qgsgeometry.h>
#include <qgspointxy.h>

#include <vector>

/**
 * Clean-up of chart geometry before it reaches QGIS, and the conversion of
 * ground offsets around a point into degrees. Coordinates are EPSG:4326
 * degrees, x the longitude and y the latitude.
 */

//! \a points as a QGIS polyline.
QgsPolylineXY toPolylineXY( const QVector<QPointF> &points );

/**
 * Spread limit for regulariseNearCircle: a line is a digitised circle when
 * its radii about their mean centre vary by at most 0.1 % (standard deviation
 * over mean). Looser limits snap merely roundish lines, and surfaces that
 * share an edge with them, onto a circle.
 */
constexpr double NEAR_CIRCLE_SPREAD_LIMIT = 0.001;

/**
 * Replaces a line digitised as a circle by points on its mean circle, each
 * keeping its bearing from the centre. \a out is first set to \a in; returns
 * true when it was replaced. Needs at least 12 points; a closed input stays
 * closed and the point count never changes.
 */
bool regulariseNearCircle( const QgsPolylineXY &in, QgsPolylineXY &out, double spreadLimit );

//! simplifyPolyline starting from a tolerance of 1e-5 degrees.
QgsPolylineXY simplifyToMaxPoints( const QgsPolylineXY &line, int maxPoints );

/**
 * Douglas-Peucker simplification that doubles the tolerance (up to about
 * 1.3 degrees) until at most \a maxPoints points remain. Lines of 2 points or
 * fewer come back unchanged.
 */
QgsPolylineXY simplifyPolyline( const QgsPolylineXY &line, double tolerance, int maxPoints );

/**
 * Sets the keep flag of every vertex strictly between \a first and \a last
 * that Douglas-Peucker keeps at \a tolerance. Distances are measured in
 * degrees of latitude, longitudes scaled by the cosine of the latitude.
 * Works from an explicit stack, so very long lines need no deep recursion.
 */
void douglasPeuckerMark( const QgsPolylineXY &points, int first, int last, double tolerance, std::vector<bool> &keep );

/**
 * Offsets in metres east and north of an origin, as degrees: both axes are
 * divided by 110540 with no latitude correction. Fit only for offsets whose
 * direction does not matter; see groundOffsetsToDegrees.
 */
QgsPolylineXY offsetsToDegrees( double originX, double originY, const QList<QPointF> &offsetsMetres );

/**
 * Offsets in metres east and north of an origin, as degrees, with the metres
 * per degree of latitude and of longitude of the WGS 84 ellipsoid at the
 * origin's latitude. A leg of a given length and bearing thus keeps its
 * length and bearing on the ground among the charted features.
 */
QgsPolylineXY groundOffsetsToDegrees( double originX, double originY, const QList<QPointF> &offsetsMetres );

/**
 * \a surface as a valid polygon or multipolygon: as it is when GEOS finds it valid, else
 * repaired, keeping only the areas of the repair (the lines and points it may leave go). A
 * surface that cannot be repaired stays as it is.
 */
QgsGeometry validSurface( const QgsGeometry &surface );

/**
 * The point a surface's symbols are drawn at, made once so that a redraw never searches for
 * it: on its largest part, the centroid of the outer ring when that lies inside the ring (as
 * QGIS places a point on a surface), else a point inside the part. Empty for an empty or null
 * \a surface.
 */
QgsPointXY surfaceAnchor( const QgsGeometry &surface );

class QgsFeature;

//! Fields of a surface feature that hold its anchor (surfaceAnchor()), null where nothing is drawn there.
inline const QString SURFACE_ANCHOR_X_FIELD = QStringLiteral( "ANCHOR_X" );
inline const QString SURFACE_ANCHOR_Y_FIELD = QStringLiteral( "ANCHOR_Y" );

/**
 * Fields of a surface feature with a text: the text's size in millimetres on screen, its quadrant
 * about the anchor as QGIS numbers them (0 above left to 8 below right) and its offset in
 * millimetres (y downwards), and the largest scale (denominator) at which it lies inside the
 * surface (textFitScale()).
 */
inline const QString SURFACE_TEXT_WIDTH_FIELD = QStringLiteral( "TXT_WIDTH" );
inline const QString SURFACE_TEXT_HEIGHT_FIELD = QStringLiteral( "TXT_HEIGHT" );
inline const QString SURFACE_TEXT_QUADRANT_FIELD = QStringLiteral( "TXT_QUAD" );
inline const QString SURFACE_TEXT_OFFSET_X_FIELD = QStringLiteral( "TXT_OFF_X" );
inline const QString SURFACE_TEXT_OFFSET_Y_FIELD = QStringLiteral( "TXT_OFF_Y" );
inline const QString SURFACE_TEXT_FIT_SCALE_FIELD = QStringLiteral( "TXT_FIT_SCALE" );

/**
 * The box a text of \a width x \a height millimetres covers about its anchor (the origin), in
 * millimetres with y downwards, placed in \a quadrant and moved by \a offset.
 */
QRectF textBox( double width, double height, int quadrant, const QPointF &offset );

/**
 * The largest scale (denominator, up to 100,000,000) at which the text box \a box (textBox())
 * about \a anchor, drawn on the Mercator chart, lies inside \a surface (holes included); 0 when
 * it lies inside at no scale down to 1:100. The box shrinks towards the anchor as the scale
 * grows, so one search finds the limit.
 */
double textFitScale( const QgsGeometry &surface, const QgsPointXY &anchor, const QRectF &box );

/**
 * Sets the anchor fields of \a feature, when it has them, from its geometry, and with a text
 * size, the scale up to which its text fits at that anchor.
 */
void setSurfaceAnchor( QgsFeature &feature );
