#pragma once

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransform.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

namespace S101Renderer
{
/**
 * The two coordinate systems of the chart: the chart layers keep longitude
 * and latitude in degrees of WGS 84, and the map is drawn in WGS 84 World
 * Mercator, which is conformal, so bearings and circles come out true
 * wherever the dataset lies. Everything the user reads is in degrees;
 * positions on the map are metres of the Mercator plane.
 */
class ChartProjection
{
  public:
    ChartProjection();

    //! EPSG:4326, the CRS of the chart layers.
    static QgsCoordinateReferenceSystem dataCrs();
    //! EPSG:3395, the CRS the chart is drawn in.
    static QgsCoordinateReferenceSystem displayCrs();

    QgsPointXY toMap( const QgsPointXY &degrees ) const;
    QgsPointXY toDegrees( const QgsPointXY &map ) const;
    //! The map box around \a degrees (its edges sampled, not only its corners).
    QgsRectangle toMap( const QgsRectangle &degrees ) const;
    QgsRectangle toDegrees( const QgsRectangle &map ) const;

    //! Metres of the map per degree of longitude, the same at every latitude.
    static double mapMetresPerDegree();
    /**
     * How much longer a degree of latitude is drawn than a degree of
     * longitude at \a latitude (1 at the equator, about 1.5 at 48.7 degrees).
     * Distances in degrees that should match distances on the screen scale
     * their latitude differences by it.
     */
    static double latitudeStretch( double latitude );

  private:
    QgsCoordinateTransform forward;
};
} // namespace S101Renderer
