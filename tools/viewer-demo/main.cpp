// viewer-demo [--shot OUT.png] [--quit-after-ms N] [--scale N [--center LON,LAT]]
// [DATASET...]: runs the real viewer, with the same start-up as vesk-s101-viewer,
// and for development loads the given datasets into it. --scale zooms the map
// to 1:N after loading, centred on --center (degrees) when given. --shot grabs
// the window into a PNG once the event loop has settled (and quits then, unless
// --quit-after-ms is given); --quit-after-ms ends the event loop N ms after the
// datasets have loaded.
// Prints "key: value" lines ("scale" and "extent" of the map, in degrees, when the shot is
// taken; "dialog" with the title and text of a message the viewer showed, which a --shot run
// answers itself, as there is nobody at the screen to do it); the exit status is the viewer's, or 1 when the shot could not be
// written, or 2 for a bad command line.

#include "app/VeskS101MainWin.h"
#include "app/ViewerStartup.h"
#include "renderer/ChartProjection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <qgsmapcanvas.h>

#include <cstdio>

namespace
{
struct Options
{
  QString shot;
  int quitAfterMs = -1;
  double scale = 0.0;
  bool hasCenter = false;
  QgsPointXY center;
  QStringList datasets;
};

bool parseOptions( int argc, char **argv, Options &options )
{
  for ( int i = 1; i < argc; ++i )
  {
    const QString arg = QString::fromLocal8Bit( argv[i] );
    if ( arg == QLatin1String( "--shot" ) && i + 1 < argc )
      options.shot = QString::fromLocal8Bit( argv[++i] );
    else if ( arg == QLatin1String( "--quit-after-ms" ) && i + 1 < argc )
    {
      bool ok = false;
      options.quitAfterMs = QString::fromLocal8Bit( argv[++i] ).toInt( &ok );
      if ( !ok || options.quitAfterMs < 0 )
        return false;
    }
    else if ( arg == QLatin1String( "--scale" ) && i + 1 < argc )
    {
      bool ok = false;
      options.scale = QString::fromLocal8Bit( argv[++i] ).toDouble( &ok );
      if ( !ok || !( options.scale > 0.0 ) )
        return false;
    }
    else if ( arg == QLatin1String( "--center" ) && i + 1 < argc )
    {
      const QStringList parts = QString::fromLocal8Bit( argv[++i] ).split( QLatin1Char( ',' ) );
      bool okX = false;
      bool okY = false;
      if ( parts.size() != 2 )
        return false;
      options.center = QgsPointXY( parts.at( 0 ).toDouble( &okX ), parts.at( 1 ).toDouble( &okY ) );
      if ( !okX || !okY )
        return false;
      options.hasCenter = true;
    }
    else if ( arg.startsWith( QLatin1Char( '-' ) ) )
      return false;
    else
      options.datasets << arg;
  }
  return true;
}

void printLine( const char *key, const QString &value )
{
  std::printf( "%s: %s\n", key, value.toLocal8Bit().constData() );
  std::fflush( stdout );
}

//! Takes the shot once: the window as it is now, into the PNG file.
class ShotTaker
{
  public:
    explicit ShotTaker( const QString &path )
      : path( path )
    {}

    bool pending() const { return !path.isEmpty() && !taken; }
    bool failed() const { return taken && !written; }

    void take( VeskS101MainWin &window )
    {
      if ( !pending() )
        return;
      taken = true;
      const QPixmap pixmap = window.grab();
      written = pixmap.save( path, "PNG" );
      printLine( written ? "shot" : "shot_error", path );
      if ( written )
        printLine( "shot_size", QStringLiteral( "%1x%2" ).arg( pixmap.width() ).arg( pixmap.height() ) );
    }

  private:
    QString path;
    bool taken = false;
    bool written = false;
};
} // namespace

int main( int argc, char **argv )
{
  Options options;
  if ( !parseOptions( argc, argv, options ) )
  {
    std::fprintf( stderr, "usage: viewer-demo [--shot OUT.png] [--quit-after-ms N] [--scale N [--center LON,LAT]] [DATASET...]\n" );
    return 2;
  }

  // The viewer gets the program name only: the options above are the demo's.
  int viewerArgc = 1;
  char *viewerArgv[] = { argv[0], nullptr };

  ShotTaker shot( options.shot );
  QElapsedTimer sinceLoad;
  ViewerRunHooks hooks;
  hooks.windowShown = [&]( VeskS101MainWin &window ) {
    // Without a window manager (a bare Xvfb) "maximised" is never applied: give
    // the shot the whole screen, as a maximised window would have.
    if ( shot.pending() && window.screen() )
    {
      const QRect screen = window.screen()->availableGeometry();
      if ( window.width() < screen.width() && window.height() < screen.height() )
        window.setGeometry( screen );
    }
    // A shot is taken where nobody is at the screen: a message the viewer shows (a file it
    // refuses, say) is printed and answered, or it would wait for its OK for ever.
    if ( shot.pending() )
    {
      QTimer *answer = new QTimer( &window );
      QObject::connect( answer, &QTimer::timeout, &window, []() {
        if ( QMessageBox *box = qobject_cast<QMessageBox *>( QApplication::activeModalWidget() ) )
        {
          printLine( "dialog", QStringLiteral( "%1: %2" ).arg( box->windowTitle(), box->text() ) );
          box->done( QMessageBox::Ok );
        }
      } );
      answer->start( 200 );
    }
    // The files load one after the other off the GUI thread; the view is set, and the time to
    // quit counted, once all have.
    const auto afterLoads = [&]() {
      if ( options.quitAfterMs >= 0 )
      {
        QTimer::singleShot( options.quitAfterMs, &window, [&shot, &window]() {
          shot.take( window );
          QCoreApplication::quit();
        } );
      }
      for ( const QString &path : qAsConst( options.datasets ) )
        printLine( window.findDataset( path ) ? "loaded" : "not_loaded", path );
      if ( options.scale > 0.0 )
      {
        QgsMapCanvas *canvas = window.mapCanvas();
        if ( options.hasCenter )
          canvas->setCenter( S101Renderer::ChartProjection().toMap( options.center ) );
        canvas->zoomScale( options.scale );
      }
      sinceLoad.start();
      if ( !shot.pending() )
        return;

      // Settled: the canvas has finished drawing and a second has passed (the
      // soundings are thinned 300 ms after the last scale change, then drawn again).
      QTimer *settle = new QTimer( &window );
      settle->setInterval( 100 );
      QObject::connect( settle, &QTimer::timeout, &window, [&, settle]() {
        if ( sinceLoad.elapsed() < 1000 || window.mapCanvas()->isDrawing() )
          return;
        settle->stop();
        const QgsMapCanvas *canvas = window.mapCanvas();
        const QgsRectangle extent = S101Renderer::ChartProjection().toDegrees( canvas->extent() );
        printLine( "scale", QString::number( canvas->scale(), 'f', 0 ) );
        printLine( "extent", QStringLiteral( "%1,%2,%3,%4" )
                               .arg( extent.xMinimum(), 0, 'f', 5 )
                               .arg( extent.yMinimum(), 0, 'f', 5 )
                               .arg( extent.xMaximum(), 0, 'f', 5 )
                               .arg( extent.yMaximum(), 0, 'f', 5 ) );
        shot.take( window );
        if ( options.quitAfterMs < 0 )
          QCoreApplication::quit();
      } );
      settle->start();
    };
    QTimer::singleShot( 0, &window, [&, afterLoads]() {
      QObject::connect( &window, &VeskS101MainWin::loadsFinished, &window, afterLoads );
      for ( const QString &path : qAsConst( options.datasets ) )
        window.loadS101File( path );
      // Files refused at once leave nothing to wait for.
      if ( !window.isLoading() )
        afterLoads();
    } );
  };

  const int exitCode = runViewer( viewerArgc, viewerArgv, hooks );
  printLine( "exit_code", QString::number( exitCode ) );
  return shot.failed() ? 1 : exitCode;
}
