// open-bench [RUNS] [DATASET]: opens the dataset (default: the largest cell of
// datasets/s101 under S101_DATA_DIR) RUNS times (default 5), each in a fresh
// process that runs the viewer's real start-up. Each run measures the time from
// the process start to the first complete full-extent frame of the chart on the
// canvas (the file is opened once the window has its final layout, as a user
// would open it), then the time of a redraw of every layer at full extent and at
// 1:20,000 (median of 5 each), also with the labels switched off (the floor under them), and the
// peak resident memory of the process. The window is sized so that the canvas is 1600x1000.
// Without a display the viewer runs offscreen. Prints "key: value" lines.

#include "app/VeskS101MainWin.h"
#include "app/ViewerStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <qgsmapcanvas.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace
{
qint64 monotonicNs()
{
  timespec now {};
  clock_gettime( CLOCK_MONOTONIC, &now );
  return static_cast<qint64>( now.tv_sec ) * 1000000000LL + now.tv_nsec;
}

double median( std::vector<double> values )
{
  if ( values.empty() )
    return -1.0;
  std::sort( values.begin(), values.end() );
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : ( values[n / 2 - 1] + values[n / 2] ) / 2.0;
}

//! Runs the event loop until the canvas has finished a frame; milliseconds, or -1 after 60 s.
double waitForFrame( QgsMapCanvas *canvas, const std::function<void()> &start )
{
  QEventLoop loop;
  QElapsedTimer timer;
  bool done = false;
  const QMetaObject::Connection connection = QObject::connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, &loop, [&]() {
    done = true;
    loop.quit();
  } );
  QTimer::singleShot( 60000, &loop, &QEventLoop::quit );
  timer.start();
  start();
  if ( !done )
    loop.exec();
  QObject::disconnect( connection );
  return done ? timer.nsecsElapsed() / 1e6 : -1.0;
}

//! Lets timers and pending frames run out (the sounding refresh after a zoom and its frame).
void settle( QgsMapCanvas *canvas )
{
  QElapsedTimer quiet;
  quiet.start();
  QObject::connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, canvas, [&]() { quiet.restart(); } );
  while ( quiet.elapsed() < 1000 || canvas->isDrawing() )
    QCoreApplication::processEvents( QEventLoop::AllEvents, 50 );
  QObject::disconnect( canvas, &QgsMapCanvas::mapCanvasRefreshed, canvas, nullptr );
}

double redrawMedian( QgsMapCanvas *canvas )
{
  std::vector<double> times;
  for ( int i = 0; i < 5; ++i )
    times.push_back( waitForFrame( canvas, [canvas]() { canvas->refreshAllLayers(); } ) );
  return median( times );
}

//! The redraw median without labels: the floor under them. The canvas draws its labels again afterwards.
double unlabelledRedrawMedian( QgsMapCanvas *canvas )
{
  const Qgis::MapSettingsFlags flags = canvas->mapSettings().flags();
  canvas->setMapSettingsFlags( flags & ~Qgis::MapSettingsFlags( Qgis::MapSettingsFlag::DrawLabeling ) );
  settle( canvas );
  const double ms = redrawMedian( canvas );
  canvas->setMapSettingsFlags( flags );
  settle( canvas );
  return ms;
}

//! The canvas size the runs draw at, as on a common desktop screen.
constexpr QSize kCanvasSize( 1600, 1000 );

//! Resizes the window until its canvas has \a size (its docks and bars keep theirs).
void sizeCanvas( VeskS101MainWin &window, QgsMapCanvas *canvas, QSize size )
{
  window.showNormal();
  for ( int round = 0; round < 5 && canvas->size() != size; ++round )
  {
    window.resize( window.size() + size - canvas->size() );
    QElapsedTimer wait;
    wait.start();
    while ( wait.elapsed() < 100 )
      QCoreApplication::processEvents( QEventLoop::AllEvents, 20 );
  }
}

//! One run in this process: the viewer with the dataset, the times printed as key: value lines.
int child( int argc, char **argv, const QString &dataset, qint64 spawnNs )
{
  int viewerArgc = 1;
  char *viewerArgv[] = { argv[0], nullptr };
  Q_UNUSED( argc )
  ViewerRunHooks hooks;
  int status = 1;
  hooks.windowShown = [&]( VeskS101MainWin &window ) {
    QTimer::singleShot( 0, &window, [&]() {
      QgsMapCanvas *canvas = window.mapCanvas();
      // The load ends with a zoom to the full extent; the first frame started after it is the
      // first complete chart.
      bool first = false;
      bool started = false;
      QObject::connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, &window, [&]() {
        if ( first || !started || canvas->layers().isEmpty() )
          return;
        first = true;
        std::printf( "first_frame_ms: %.0f\n", ( monotonicNs() - spawnNs ) / 1e6 );
      } );
      sizeCanvas( window, canvas, kCanvasSize );
      // A user opens a file in a window that has its final layout: wait until the canvas keeps its size.
      QSize size = canvas->size();
      QElapsedTimer stable;
      stable.start();
      while ( stable.elapsed() < 100 )
      {
        QCoreApplication::processEvents( QEventLoop::AllEvents, 20 );
        if ( canvas->size() != size )
        {
          size = canvas->size();
          stable.restart();
        }
      }
      const double shownMs = ( monotonicNs() - spawnNs ) / 1e6;
      window.loadS101File( dataset );
      QObject::connect( canvas, &QgsMapCanvas::renderStarting, &window, [&]() { started = true; } );
      std::printf( "window_shown_ms: %.0f\nloaded_ms: %.0f\n", shownMs, ( monotonicNs() - spawnNs ) / 1e6 );
      // Sleeps between events: a polling loop would take a core from the render threads.
      while ( !first )
        QCoreApplication::processEvents( QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents );
      QObject::disconnect( canvas, &QgsMapCanvas::mapCanvasRefreshed, &window, nullptr );
      QObject::disconnect( canvas, &QgsMapCanvas::renderStarting, &window, nullptr );
      settle( canvas );
      std::printf( "canvas_size: %dx%d\n", canvas->width(), canvas->height() );
      std::printf( "full_scale: %.0f\n", canvas->scale() );
      std::printf( "redraw_full_ms: %.1f\n", redrawMedian( canvas ) );
      std::printf( "redraw_full_nolabels_ms: %.1f\n", unlabelledRedrawMedian( canvas ) );
      canvas->zoomScale( 20000 );
      settle( canvas );
      std::printf( "redraw_20000_ms: %.1f\n", redrawMedian( canvas ) );
      std::printf( "redraw_20000_nolabels_ms: %.1f\n", unlabelledRedrawMedian( canvas ) );
      rusage usage {};
      getrusage( RUSAGE_SELF, &usage );
      std::printf( "peak_rss_mb: %.1f\n", usage.ru_maxrss / 1024.0 );
      std::fflush( stdout );
      status = 0;
      QCoreApplication::quit();
    } );
  };
  const int exitCode = runViewer( viewerArgc, viewerArgv, hooks );
  return exitCode == 0 ? status : exitCode;
}

QString largestCell()
{
  // The catalogue link beside the program leads to the data folder.
  const QString linked = QFileInfo( QCoreApplication::applicationDirPath() + QStringLiteral( "/S-101FC" ) ).symLinkTarget();
  const QString root = qEnvironmentVariableIsEmpty( "S101_DATA_DIR" ) ? QFileInfo( linked ).absolutePath() : qEnvironmentVariable( "S101_DATA_DIR" );
  const QString data = root + QStringLiteral( "/datasets/s101" );
  const QFileInfoList cells = QDir( data ).entryInfoList( { QStringLiteral( "*.000" ) }, QDir::Files, QDir::Size );
  return cells.isEmpty() ? QString() : cells.first().absoluteFilePath();
}
} // namespace

int main( int argc, char **argv )
{
  if ( argc == 4 && QByteArray( argv[1] ) == "--child" )
    return child( argc, argv, QString::fromLocal8Bit( argv[2] ), QByteArray( argv[3] ).toLongLong() );

  QCoreApplication app( argc, argv );
  const QStringList args = app.arguments();
  const int runs = args.size() > 1 ? args.at( 1 ).toInt() : 5;
  const QString dataset = args.size() > 2 ? QFileInfo( args.at( 2 ) ).absoluteFilePath() : largestCell();
  if ( runs < 1 || dataset.isEmpty() || !QFileInfo::exists( dataset ) )
  {
    std::fprintf( stderr, "usage: open-bench [RUNS] [DATASET]\n" );
    return 2;
  }
  if ( qEnvironmentVariableIsEmpty( "DISPLAY" ) && qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );

  std::printf( "dataset: %s\n", qPrintable( dataset ) );
  std::printf( "dataset_bytes: %lld\n", static_cast<long long>( QFileInfo( dataset ).size() ) );
  std::vector<double> first, full, zoomed, rss, fullFloor, zoomedFloor;
  for ( int i = 1; i <= runs; ++i )
  {
    QProcess process;
    process.setProcessChannelMode( QProcess::SeparateChannels );
    const qint64 spawn = monotonicNs();
    process.start( QCoreApplication::applicationFilePath(), { QStringLiteral( "--child" ), dataset, QString::number( spawn ) } );
    if ( !process.waitForFinished( 300000 ) || process.exitCode() != 0 )
    {
      std::printf( "error: run %d failed\n", i );
      return 1;
    }
    QHash<QString, QString> values;
    for ( const QString &line : QString::fromLocal8Bit( process.readAllStandardOutput() ).split( QLatin1Char( '\n' ) ) )
    {
      const int colon = line.indexOf( QLatin1String( ": " ) );
      if ( colon > 0 )
        values.insert( line.left( colon ), line.mid( colon + 2 ) );
    }
    std::printf( "run_%d: window_shown=%sms loaded=%sms first_frame=%sms redraw_full=%sms redraw_20000=%sms peak_rss=%sMB canvas=%s full_scale=%s"
                 " redraw_full_nolabels=%sms redraw_20000_nolabels=%sms\n",
                 i, qPrintable( values.value( "window_shown_ms" ) ), qPrintable( values.value( "loaded_ms" ) ),
                 qPrintable( values.value( "first_frame_ms" ) ), qPrintable( values.value( "redraw_full_ms" ) ),
                 qPrintable( values.value( "redraw_20000_ms" ) ), qPrintable( values.value( "peak_rss_mb" ) ),
                 qPrintable( values.value( "canvas_size" ) ), qPrintable( values.value( "full_scale" ) ),
                 qPrintable( values.value( "redraw_full_nolabels_ms" ) ), qPrintable( values.value( "redraw_20000_nolabels_ms" ) ) );
    first.push_back( values.value( "first_frame_ms" ).toDouble() );
    full.push_back( values.value( "redraw_full_ms" ).toDouble() );
    zoomed.push_back( values.value( "redraw_20000_ms" ).toDouble() );
    fullFloor.push_back( values.value( "redraw_full_nolabels_ms" ).toDouble() );
    zoomedFloor.push_back( values.value( "redraw_20000_nolabels_ms" ).toDouble() );
    rss.push_back( values.value( "peak_rss_mb" ).toDouble() );
  }
  std::printf( "runs: %d\n", runs );
  std::printf( "platform: %s\n", qgetenv( "QT_QPA_PLATFORM" ).isEmpty() ? "xcb" : qgetenv( "QT_QPA_PLATFORM" ).constData() );
  std::printf( "first_frame_ms_median: %.0f\n", median( first ) );
  std::printf( "first_frame_ms_max: %.0f\n", *std::max_element( first.begin(), first.end() ) );
  std::printf( "redraw_full_ms_median: %.1f\n", median( full ) );
  std::printf( "redraw_20000_ms_median: %.1f\n", median( zoomed ) );
  std::printf( "redraw_full_nolabels_ms_median: %.1f\n", median( fullFloor ) );
  std::printf( "redraw_20000_nolabels_ms_median: %.1f\n", median( zoomedFloor ) );
  std::printf( "peak_rss_mb_median: %.1f\n", median( rss ) );
  std::printf( "peak_rss_mb_max: %.1f\n", *std::max_element( rss.begin(), rss.end() ) );
  return 0;
}
