/*
 * Prepares QGIS for a program without a window and draws chart layers into images. A QgisSession
 * has to exist before layers are loaded or drawn and has to outlive them, since its destructor
 * shuts QGIS down. mapSettings() fixes the CRS, extent, scale and expression context, and render()
 * or renderParallel() then draws them through one shared template that blocks until the image is
 * complete.
 */
#include "renderer/ChartRender.h"

#include "renderer/ChartProjection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <qgsapplication.h>
#include <qgsexpressioncontextutils.h>
#include <qgsmaplayer.h>
#include <qgsmaprendererparalleljob.h>
#include <qgsmaprenderersequentialjob.h>

namespace ChartRender
{
QgisSession::QgisSession( int &argc, char **argv )
{
  // Qt picks its platform plugin while the application object is built, so this comes before mApp
  // is created.
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  const QString projLib = qEnvironmentVariable( "PROJ_LIB" );
  if ( !projLib.isEmpty() && !QFileInfo::exists( QDir( projLib ).filePath( QStringLiteral( "proj.db" ) ) ) )
    qunsetenv( "PROJ_LIB" );
  // Qt keeps a reference to argc, so the caller's argc and argv must outlive the session.
  mApp = std::make_unique<QgsApplication>( argc, argv, true );
  const QString prefix = qEnvironmentVariableIsEmpty( "QGIS_PREFIX_PATH" ) ? QStringLiteral( "/usr" )
                                                                            : qEnvironmentVariable( "QGIS_PREFIX_PATH" );
  QgsApplication::setPrefixPath( prefix, true );
  QgsApplication::initQgis();
}

QgisSession::~QgisSession()
{
  QgsApplication::exitQgis();
}

QSize parseSize( const QString &text )
{
  // "800X600" gives 800 by 600, while "800", "800x0" and "800x20001" give an invalid size.
  const QStringList parts = text.toLower().split( 'x' );
  if ( parts.size() != 2 )
    return QSize();
  bool okWidth = false;
  bool okHeight = false;
  const int width = parts.at( 0 ).toInt( &okWidth );
  const int height = parts.at( 1 ).toInt( &okHeight );
  if ( !okWidth || !okHeight || width <= 0 || height <= 0 || width > 20000 || height > 20000 )
    return QSize();
  return QSize( width, height );
}

QgsMapSettings mapSettings( const QList<QgsMapLayer *> &layers, QSize size, double scale, const QgsPointXY *center )
{
  QgsMapSettings settings;
  settings.setLayers( layers );
  settings.setDestinationCrs( S101Renderer::ChartProjection::displayCrs() );
  settings.setOutputSize( size );
  settings.setBackgroundColor( Qt::white );
  settings.setFlag( Qgis::MapSettingsFlag::DrawLabeling, true );
  settings.setFlag( Qgis::MapSettingsFlag::Antialiasing, true );

  // The full extent comes in the destination CRS, so the layers and the CRS are set first. The box
  // that replaces an empty extent gives the scale computation below a real width.
  QgsRectangle extent = settings.fullExtent();
  if ( extent.isEmpty() )
    extent = QgsRectangle( -1, -1, 1, 1 );
  settings.setExtent( extent );

  if ( scale > 0.0 )
  {
    const QgsPointXY middle = center ? S101Renderer::ChartProjection().toMap( *center ) : extent.center();
    // The map is in metres: the scale follows the extent's size.
    const double factor = scale / settings.scale();
    // If the full extent is drawn at 1:100000 and 50000 is wanted, the factor is 0.5 and both
    // sides are halved.
    const double width = extent.width() * factor;
    const double height = extent.height() * factor;
    settings.setExtent( QgsRectangle( middle.x() - width / 2, middle.y() - height / 2, middle.x() + width / 2,
                                      middle.y() + height / 2 ) );
  }

  QgsExpressionContext context;
  // The scope takes the scale from the settings as they are now, so it is built after the last
  // change of extent.
  context << QgsExpressionContextUtils::globalScope() << QgsExpressionContextUtils::mapSettingsScope( settings );
  settings.setExpressionContext( context );
  return settings;
}

namespace
{
template <typename Job>
QImage renderWith( const QgsMapSettings &settings, qint64 *milliseconds )
{
  QElapsedTimer timer;
  timer.start();
  Job job( settings );
  job.start();
  job.waitForFinished();
  if ( milliseconds )
    *milliseconds = timer.elapsed();
  return job.renderedImage();
}
} // namespace

QImage render( const QgsMapSettings &settings, qint64 *milliseconds )
{
  return renderWith<QgsMapRendererSequentialJob>( settings, milliseconds );
}

QImage renderParallel( const QgsMapSettings &settings, qint64 *milliseconds )
{
  return renderWith<QgsMapRendererParallelJob>( settings, milliseconds );
}
} // namespace ChartRender
