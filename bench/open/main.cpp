// open-bench [--canvas WxH] [--rebuilds N] [RUNS] [DATASET...]: opens the datasets
// (default: the largest cell of datasets/s101 under S101_DATA_DIR) RUNS times
// (default 5), each in a fresh process that runs the viewer's real start-up. Each
// run measures the time from the process start to the first complete full-extent
// frame of the chart on the canvas (the files are opened together once the window
// has its final layout, as a user would open them), the time from that open action
// to the frame, and the longest stall of the GUI thread's event loop meanwhile (the
// lateness of a 10 ms timer); then the time of a redraw of every layer at full
// extent and at 1:20,000 (median of 5 each), also with the labels switched off
// (the floor under them), and the peak resident memory of the process. With --rebuilds N the layers of every dataset are then built N times
// more and the resident memory before and after is reported. The canvas is
// 1600x1000 unless --canvas says otherwise. Without a display the viewer runs
// offscreen. Prints "key: value" lines.

#include "app/VeskS101MainWin.h"
#include "app/ViewerStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTimer>

#include <qgsmapcanvas.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>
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

//! Resident memory of the process now, in MB (0 where /proc is missing).
double currentRssMb()
{
  QFile statm( QStringLiteral( "/proc/self/statm" ) );
  if ( !statm.open( QIODevice::ReadOnly ) )
    return 0.0;
  const QList<QByteArray> fields = statm.readAll().split( ' ' );
  return fields.size() > 1 ? fields.at( 1 ).toDouble() * static_cast<double>( sysconf( _SC_PAGESIZE ) ) / 1048576.0 : 0.0;
}

//! What one run in this process is asked to do.
struct ChildOptions
{
  qint64 spawnNs = 0;
  int rebuilds = 0;
  QSize canvasSize;
  QStringList datasets;
};

//! One run in this process: the viewer with the datasets, the times printed as key: value lines.
int child( char **argv, const ChildOptions &options )
{
  int viewerArgc = 1;
  char *viewerArgv[] = { argv[0], nullptr };
  ViewerRunHooks hooks;
  int status = 1;
  hooks.windowShown = [&]( VeskS101MainWin &window ) {
    QTimer::singleShot( 0, &window, [&]() {
      QgsMapCanvas *canvas = window.mapCanvas();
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
          // The window takes the size that gives the canvas the one asked for.
          if ( options.canvasSize.isValid() && size != options.canvasSize )
            window.resize( window.size() + options.canvasSize - size );
        }
        else if ( options.canvasSize.isValid() && size != options.canvasSize && stable.elapsed() > 50 )
        {
          window.resize( window.size() + options.canvasSize - size );
          stable.restart();
        }
      }

      // The loads end with a zoom to the full extent; the first frame started after the last of
      // them is the first complete chart.
      bool loaded = false;
      bool started = false;
      bool first = false;
      qint64 loadedNs = 0;
      QObject::connect( &window, &VeskS101MainWin::loadsFinished, &window, [&]() {
        loaded = true;
        loadedNs = monotonicNs();
      } );
      QObject::connect( canvas, &QgsMapCanvas::renderStarting, &window, [&]() { started = started || loaded; } );
      QObject::connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, &window, [&]() { first = first || ( started && !canvas->layers().isEmpty() ); } );

      // The GUI thread's longest stall: how late a 10 ms timer fires, from the open action to the frame.
      QTimer ticker;
      ticker.setTimerType( Qt::PreciseTimer );
      ticker.setInterval( 10 );
      QElapsedTimer sinceTick;
      double longestStallMs = 0.0;
      qint64 openNs = 0;
      QObject::connect( &ticker, &QTimer::timeout, &window, [&]() {
        longestStallMs = std::max( longestStallMs, sinceTick.nsecsElapsed() / 1e6 - 10.0 );
        sinceTick.restart();
      } );

      const double shownMs = ( monotonicNs() - options.spawnNs ) / 1e6;
      openNs = monotonicNs();
      sinceTick.start();
      ticker.start();
      for ( const QString &dataset : options.datasets )
        window.loadS101File( dataset );
      std::printf( "window_shown_ms: %.0f\n", shownMs );
      // Sleeps between events: a polling loop would take a core from the load and the render threads.
      while ( !first )
        QCoreApplication::processEvents( QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents );
      ticker.stop();
      const qint64 frameNs = monotonicNs();
      std::printf( "loaded_ms: %.0f\n", ( loadedNs - options.spawnNs ) / 1e6 );
      std::printf( "first_frame_ms: %.0f\n", ( frameNs - options.spawnNs ) / 1e6 );
      std::printf( "open_to_frame_ms: %.0f\n", ( frameNs - openNs ) / 1e6 );
      std::printf( "longest_stall_ms: %.0f\n", std::max( 0.0, longestStallMs ) );
      QObject::disconnect( canvas, &QgsMapCanvas::mapCanvasRefreshed, &window, nullptr );
      QObject::disconnect( canvas, &QgsMapCanvas::renderStarting, &window, nullptr );
      QObject::disconnect( &window, &VeskS101MainWin::loadsFinished, &window, nullptr );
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
      if ( options.rebuilds > 0 )
      {
        // Every dataset drawn anew, as a change of the settings does.
        const double before = currentRssMb();
        for ( int i = 0; i < options.rebuilds; ++i )
          window.rerenderAllDatasets();
        settle( canvas );
        const double after = currentRssMb();
        std::printf( "rss_before_rebuilds_mb: %.1f\nrss_after_rebuilds_mb: %.1f\n", before, after );
      }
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
  if ( argc >= 6 && QByteArray( argv[1] ) == "--child" )
  {
    ChildOptions options;
    options.spawnNs = QByteArray( argv[2] ).toLongLong();
    options.rebuilds = QByteArray( argv[3] ).toInt();
    const QList<QByteArray> size = QByteArray( argv[4] ).split( 'x' );
    if ( size.size() == 2 )
      options.canvasSize = QSize( size.at( 0 ).toInt(), size.at( 1 ).toInt() );
    for ( int i = 5; i < argc; ++i )
      options.datasets << QString::fromLocal8Bit( argv[i] );
    return child( argv, options );
  }

  QCoreApplication app( argc, argv );
  QStringList args = app.arguments().mid( 1 );
  QString canvasSize = QStringLiteral( "1600x1000" );
  int rebuilds = 0;
  bool usage = false;
  while ( !args.isEmpty() && args.first().startsWith( QLatin1String( "--" ) ) )
  {
    const QString option = args.takeFirst();
    if ( args.isEmpty() )
      usage = true;
    else if ( option == QLatin1String( "--canvas" ) )
      canvasSize = args.takeFirst();
    else if ( option == QLatin1String( "--rebuilds" ) )
      rebuilds = args.takeFirst().toInt();
    else
      usage = true;
  }
  const int runs = args.isEmpty() ? 5 : args.takeFirst().toInt();
  QStringList datasets;
  for ( const QString &arg : qAsConst( args ) )
    datasets << QFileInfo( arg ).absoluteFilePath();
  if ( datasets.isEmpty() && !largestCell().isEmpty() )
    datasets << largestCell();
  for ( const QString &dataset : qAsConst( datasets ) )
    usage = usage || !QFileInfo::exists( dataset );
  if ( usage || runs < 1 || datasets.isEmpty() || rebuilds < 0 || !QRegularExpression( QStringLiteral( "^\\d+x\\d+$" ) ).match( canvasSize ).hasMatch() )
  {
    std::fprintf( stderr, "usage: open-bench [--canvas WxH] [--rebuilds N] [RUNS] [DATASET...]\n" );
    return 2;
  }
  if ( qEnvironmentVariableIsEmpty( "DISPLAY" ) && qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );

  qint64 bytes = 0;
  for ( const QString &dataset : qAsConst( datasets ) )
  {
    std::printf( "dataset: %s\n", qPrintable( dataset ) );
    bytes += QFileInfo( dataset ).size();
  }
  std::printf( "dataset_bytes: %lld\n", static_cast<long long>( bytes ) );
  std::vector<double> first, openToFrame, stall, full, zoomed, rss, growth, fullFloor, zoomedFloor;
  for ( int i = 1; i <= runs; ++i )
  {
    QProcess process;
    process.setProcessChannelMode( QProcess::SeparateChannels );
    const qint64 spawn = monotonicNs();
    process.start( QCoreApplication::applicationFilePath(),
                   QStringList { QStringLiteral( "--child" ), QString::number( spawn ), QString::number( rebuilds ), canvasSize } + datasets );
    if ( !process.waitForFinished( 600000 ) || process.exitCode() != 0 )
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
    QString rebuilt;
    if ( rebuilds > 0 )
    {
      const double before = values.value( "rss_before_rebuilds_mb" ).toDouble();
      const double after = values.value( "rss_after_rebuilds_mb" ).toDouble();
      growth.push_back( before > 0.0 ? 100.0 * ( after - before ) / before : 0.0 );
      rebuilt = QStringLiteral( " rss_before_rebuilds=%1MB rss_after_rebuilds=%2MB" ).arg( before, 0, 'f', 1 ).arg( after, 0, 'f', 1 );
    }
    std::printf( "run_%d: window_shown=%sms loaded=%sms first_frame=%sms redraw_full=%sms redraw_20000=%sms peak_rss=%sMB canvas=%s full_scale=%s "
                 "open_to_frame=%sms longest_stall=%sms redraw_full_nolabels=%sms redraw_20000_nolabels=%sms%s\n",
                 i, qPrintable( values.value( "window_shown_ms" ) ), qPrintable( values.value( "loaded_ms" ) ),
                 qPrintable( values.value( "first_frame_ms" ) ), qPrintable( values.value( "redraw_full_ms" ) ),
                 qPrintable( values.value( "redraw_20000_ms" ) ), qPrintable( values.value( "peak_rss_mb" ) ),
                 qPrintable( values.value( "canvas_size" ) ), qPrintable( values.value( "full_scale" ) ),
                 qPrintable( values.value( "open_to_frame_ms" ) ), qPrintable( values.value( "longest_stall_ms" ) ),
                 qPrintable( values.value( "redraw_full_nolabels_ms" ) ), qPrintable( values.value( "redraw_20000_nolabels_ms" ) ), qPrintable( rebuilt ) );
    first.push_back( values.value( "first_frame_ms" ).toDouble() );
    openToFrame.push_back( values.value( "open_to_frame_ms" ).toDouble() );
    stall.push_back( values.value( "longest_stall_ms" ).toDouble() );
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
  std::printf( "open_to_frame_ms_median: %.0f\n", median( openToFrame ) );
  std::printf( "longest_stall_ms_max: %.0f\n", *std::max_element( stall.begin(), stall.end() ) );
  std::printf( "redraw_full_ms_median: %.1f\n", median( full ) );
  std::printf( "redraw_20000_ms_median: %.1f\n", median( zoomed ) );
  std::printf( "redraw_full_nolabels_ms_median: %.1f\n", median( fullFloor ) );
  std::printf( "redraw_20000_nolabels_ms_median: %.1f\n", median( zoomedFloor ) );
  std::printf( "peak_rss_mb_median: %.1f\n", median( rss ) );
  std::printf( "peak_rss_mb_max: %.1f\n", *std::max_element( rss.begin(), rss.end() ) );
  if ( rebuilds > 0 )
    std::printf( "rebuilds: %d\nrss_growth_after_rebuilds_pct_median: %.1f\n", rebuilds, median( growth ) );
  return 0;
}
