#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <qgsmapsettings.h>
#include <qgspointxy.h>

#include <memory>

class QgsApplication;
class QgsMapLayer;

/**
 * The chart layers drawn into an image, headless, for the command-line
 * programs and the tests; the window draws them on its canvas instead.
 */
namespace ChartRender
{
/**
 * QGIS for a command-line program, headless: the offscreen platform unless
 * another is asked for, the QGIS prefix from QGIS_PREFIX_PATH else "/usr",
 * and PROJ_LIB dropped when it names a folder without proj.db.
 */
class QgisSession
{
  public:
    QgisSession( int &argc, char **argv );
    ~QgisSession();

    QgisSession( const QgisSession & ) = delete;
    QgisSession &operator=( const QgisSession & ) = delete;

  private:
    std::unique_ptr<QgsApplication> mApp;
};

//! "WxH" as a size; an invalid size when the text is not two positive numbers.
QSize parseSize( const QString &text );

/**
 * Map settings for \a layers (given top first) at \a size pixels, drawn in
 * the chart's Mercator: their full extent, or, with a \a scale above 0, that
 * scale centred on \a center (degrees; the full extent's centre when null). The expression
 * context holds the map-settings scope, so "@map_scale" filters work.
 */
QgsMapSettings mapSettings( const QList<QgsMapLayer *> &layers, QSize size, double scale = 0.0,
                            const QgsPointXY *center = nullptr );

//! The map drawn by QGIS's sequential renderer; \a milliseconds receives the time taken.
QImage render( const QgsMapSettings &settings, qint64 *milliseconds = nullptr );

//! The map drawn as the window's canvas draws it, a thread per layer; \a milliseconds receives the time taken.
QImage renderParallel( const QgsMapSettings &settings, qint64 *milliseconds = nullptr );
} // namespace ChartRender
