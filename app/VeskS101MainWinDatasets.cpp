// The main window's datasets: opening, the chart layers per dataset, feature
// type filters, sounding refresh after zooming, zoom to a dataset, removal.

#include "app/VeskS101MainWin.h"

#include "app/CanvasFrameWait.h"
#include "app/CanvasMemoryTrim.h"
#include "app/CanvasRedraw.h"
#include "app/DatasetLoadJob.h"
#include "app/EncFileFormat.h"
#include "app/HeapPrefault.h"
#include "app/MapQueryGeometry.h"
#include "app/MemoryRelease.h"
#include "app/RuleFailureSummary.h"
#include "app/VeskAttributeTable.h"
#include "app/VeskCatalogView.h"
#include "app/VeskDisplayPreferences.h"
#include "catalogue/FeatureCatalogue.h"
#include "diagnostics/DebugLogger.h"
#include "renderer/ChartLayerOrder.h"
#include "renderer/ChartLayers.h"
#include "renderer/DatasetCoverage.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/PointLayerBuilder.h"
#include "s101/S101DatasetRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <utility>

namespace
{
DebugLogger *enabledLogger()
{
  DebugLogger *logger = DebugLogger::instance();
  return logger->isEnabled() ? logger : nullptr;
}

// The full path of the portrayal log, for the box that sends the user there.
QString portrayalLogPath()
{
  const std::string path = DebugLogger::instance()->channelPath( "portrayal" );
  return path.empty() ? QStringLiteral( "portrayal.log" ) : QFileInfo( QString::fromStdString( path ) ).absoluteFilePath();
}

QByteArray utf8( const QString &text )
{
  return text.toUtf8();
}

const char *const kRule = "--------------------------------------------------------------------------------\n";

void logUnload( const QString &encFilePath )
{
  if ( DebugLogger *log = enabledLogger() )
    log->logRaw( "enc_parse", "%s[ENC UNLOAD]\n  File : %s\n\n", kRule, utf8( QFileInfo( encFilePath ).fileName() ).constData() );
}

//! A file the window does not load, with the reason, so that the log shows every file the user chose.
void logRefusal( const QString &path, const QString &reason )
{
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Warning, "enc_parse", "[ENC REFUSED]\n  File   : %s\n  Path   : %s\n  Reason : %s\n\n",
              utf8( QFileInfo( path ).fileName() ).constData(), utf8( path ).constData(), utf8( reason ).constData() );
}

//! The integrity counts of a parsed dataset, as a warning when any is not 0.
void logIntegrity( DebugLogger &log, const DatasetIntegrity &integrity )
{
  log.log( integrity.isClean() ? LogLevel::Info : LogLevel::Warning, "enc_parse",
           "[DATASET INTEGRITY]\n"
           "  Skipped Fields     : %d\n  Malformed Fields   : %d\n  Repeated Fields    : %d\n  Undeclared Records : %d\n"
           "  Missing References : %d\n  Duplicate Ids      : %d\n  Zero Ids           : %d\n"
           "  Cyclic References  : %d\n  Open Rings         : %d\n  Wrong Value Types  : %d\n  Unknown Attributes : %d\n"
           "  Broken Parent Chain: %d\n  Bad Factors        : %d\n  Out-of-Range Coords: %d\n  Outside Coverage   : %d\n"
           "  Unbuilt Curves     : %d\n  Unbuilt Surfaces   : %d\n  Repeated References: %d\n  Points w/o Coords  : %d\n  Unknown Types      : %d\n\n",
           integrity.skippedFields, integrity.malformedFields, integrity.repeatedFields, integrity.undeclaredRecords,
           integrity.missingReferences, integrity.duplicateIds, integrity.zeroIds, integrity.cyclicReferences, integrity.openRings,
           integrity.wrongValueTypes, integrity.unresolvedAttributes, integrity.brokenParentChains, integrity.badFactors,
           integrity.coordinatesOutOfRange, integrity.positionsOutsideCoverage, integrity.unbuiltCurves, integrity.unbuiltSurfaces,
           integrity.repeatedReferences, integrity.pointsWithoutCoordinates, integrity.unresolvedFeatureTypes );
}

//! What the DSID of a dataset said against a base dataset of S-101 and the parse read past, one block each.
void logIdentificationOddities( DebugLogger &log, const QString &fileName, const QStringList &oddities )
{
  for ( const QString &oddity : oddities )
    log.log( LogLevel::Warning, "enc_parse", "[DSID ODDITY]\n  File   : %s\n  Oddity : %s\n  Read as an S-101 base dataset\n\n",
             utf8( fileName ).constData(), utf8( oddity ).constData() );
}

//! Sets the wait cursor for its lifetime, so every way out of an operation restores it.
class WaitCursor
{
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor( QCursor( Qt::WaitCursor ) ); }
    ~WaitCursor() { restore(); }
    WaitCursor( const WaitCursor & ) = delete;
    WaitCursor &operator=( const WaitCursor & ) = delete;

    void restore()
    {
      if ( active )
        QGuiApplication::restoreOverrideCursor();
      active = false;
    }

  private:
    bool active = true;
};

} // namespace

VeskS101Dataset *VeskS101MainWin::findDataset( const QString &encFilePath )
{
  const auto it = datasets.find( encFilePath );
  return it == datasets.end() ? nullptr : &it->second;
}

double VeskS101MainWin::liveSafetyDepth() const
{
  const QVariant value = portrayalEngine.contextValues.value( QStringLiteral( "SafetyDepth" ) );
  bool ok = false;
  const double depth = value.toDouble( &ok );
  return ok && std::isfinite( depth ) ? depth : 30.0;
}

void VeskS101MainWin::loadS101File( const QString &path )
{
  if ( path.isEmpty() || !canvas )
    return;

  // A file loaded, under way or waiting is not loaded again.
  const QString fileName = QFileInfo( path ).fileName();
  QStringList known;
  for ( const auto &entry : datasets )
    known << entry.first;
  if ( loadJob )
    known << loadJob->path();
  known << queuedLoads;
  for ( const QString &other : qAsConst( known ) )
  {
    if ( other == path || QFileInfo( other ).fileName().compare( fileName, Qt::CaseInsensitive ) == 0 )
    {
      showAlreadyLoaded( path, other );
      return;
    }
  }

  QString message;
  QString reason;
  if ( checkEncFileFormat( path, message, &reason ) != EncFileFormat::Accepted )
  {
    logRefusal( path, reason );
    QMessageBox::warning( this, tr( "Unsupported ENC Format" ), message, QMessageBox::Ok );
    return;
  }

  if ( attributeTable )
    attributeTable->clearTable();
  queuedLoads << path;
  startNextLoad();
}

bool VeskS101MainWin::isLoading() const
{
  return loadJob || !queuedLoads.isEmpty();
}

bool VeskS101MainWin::isDrawingLoadedChart() const
{
  return loadedChartFrame && loadedChartFrame->isWaiting();
}

void VeskS101MainWin::cancelLoads()
{
  queuedLoads.clear();
  if ( loadJob )
    loadJob->cancel();
}

void VeskS101MainWin::startNextLoad()
{
  if ( loadJob || queuedLoads.isEmpty() )
    return;
  const QString path = queuedLoads.takeFirst();
  const QString fileName = QFileInfo( path ).fileName();
  const QFileInfo info( path );
  const double sizeMb = info.exists() ? static_cast<double>( info.size() ) / 1048576.0 : 0.0;
  if ( DebugLogger *log = enabledLogger() )
    log->logRaw( "enc_parse", "%s[ENC LOAD]\n  File : %s\n  Path : %s\n  Size : %.2f MB\n\n", kRule, utf8( fileName ).constData(),
                 utf8( path ).constData(), sizeMb );

  // The same dataset under another file name is loaded already when its dataset name is.
  QHash<QString, QString> loadedNames;
  for ( const auto &entry : datasets )
  {
    if ( entry.second.dsid && !entry.second.dsid->dsnm.empty() )
      loadedNames.insert( QString::fromStdString( entry.second.dsid->dsnm ), entry.first );
  }
  // The message after the load counts the rule failures of this load, not of the re-renders before it.
  portrayalEngine.takeRuleFailures();
  pointPortrayalEngine.takeRuleFailures();
  curvePortrayalEngine.takeRuleFailures();
  loadJob = std::make_unique<DatasetLoadJob>( path, FeatureCatalogue::instance(), layerBuildOptions( path ), portrayalLoaded ? &portrayalEngine : nullptr, loadedNames,
                                             &pointPortrayalEngine, &curvePortrayalEngine );
  busyTitle = tr( "Loading %1" ).arg( fileName );
  ++loadSerial;
  showLoadStep( static_cast<int>( DatasetLoadJob::Step::Reading ) );
  loadTimer.start();

  // The steps are shown by the GUI thread, and only while this load is the one under way.
  DatasetLoadJob *job = loadJob.get();
  const int serial = loadSerial;
  QThread *guiThread = thread();
  loadThread = QThread::create( [this, job, serial, guiThread]() {
    job->run( guiThread, [this, serial]( DatasetLoadJob::Step step ) {
      QMetaObject::invokeMethod(
        this,
        [this, serial, step]() {
          if ( serial == loadSerial && loadJob )
            showLoadStep( static_cast<int>( step ) );
        },
        Qt::QueuedConnection );
    } );
  } );
  loadThread->setParent( this );
  connect( loadThread, &QThread::finished, this, &VeskS101MainWin::onLoadThreadFinished );
  // A release of the heaps' free pages now would take back the pages the load maps in for its parse.
  if ( CanvasMemoryTrim *trim = findChild<CanvasMemoryTrim *>() )
    trim->holdOff();
  QGuiApplication::setOverrideCursor( QCursor( Qt::BusyCursor ) );
  loadThread->start();
  // The chart's first frame allocates an image of the canvas's size per layer on this thread's
  // heap, and the render threads write every page of them for the first time. Mapped in now, while
  // this thread only waits for the load, the pages are no longer faulted in one by one by the frame.
  if ( !canvas )
    return;
  constexpr qint64 ImagesPerChart = 8;
  constexpr qint64 MostPrefaulted = 56 * 1024 * 1024;
  const qreal ratio = canvas->devicePixelRatioF();
  const qint64 imageBytes = static_cast<qint64>( canvas->width() * ratio ) * static_cast<qint64>( canvas->height() * ratio ) * 4;
  prefaultHeapInSteps( this, static_cast<std::size_t>( qMin( imageBytes * ImagesPerChart, MostPrefaulted ) ), static_cast<std::size_t>( imageBytes ) );
}

void VeskS101MainWin::showLoadStep( int step )
{
  using Step = DatasetLoadJob::Step;
  QString what;
  switch ( static_cast<Step>( step ) )
  {
    case Step::Reading:
      what = tr( "reading the file" );
      break;
    case Step::Points:
      what = tr( "portraying the points" );
      break;
    case Step::Surfaces:
      what = tr( "portraying the areas" );
      break;
    case Step::Curves:
      what = tr( "portraying the lines" );
      break;
    case Step::Done:
      what = tr( "putting the layers on the map" );
      break;
  }
  statusBar()->showMessage( QStringLiteral( "%1: %2..." ).arg( busyTitle, what ) );
  if ( loadProgress )
  {
    loadProgress->setRange( 0, static_cast<int>( Step::Done ) );
    loadProgress->setValue( step );
    loadProgress->show();
  }
  if ( cancelLoadButton )
    cancelLoadButton->show();
}

void VeskS101MainWin::showDrawingLoadedChart( const QString &title )
{
  loadedChartFrame->start();
  if ( !loadedChartFrame->isWaiting() )
  {
    statusBar()->clearMessage();
    return;
  }
  drawingStatus = QStringLiteral( "%1: %2..." ).arg( title, tr( "drawing the chart" ) );
  statusBar()->showMessage( drawingStatus );
  // How far a frame has got QGIS does not tell: the bar is only busy. Nothing to cancel either:
  // the chart is loaded, and a frame given up would leave the canvas blank.
  if ( loadProgress )
  {
    loadProgress->setRange( 0, 0 );
    loadProgress->show();
  }
  if ( cancelLoadButton )
    cancelLoadButton->hide();
}

void VeskS101MainWin::endDrawingLoadedChart()
{
  loadedChartFrame->stop();
  const QString shown = std::exchange( drawingStatus, QString() );
  // A load started meanwhile has the status bar now. (The job of the load just ended may still be
  // there: the frame can come while a message box of it is open.)
  if ( loadThread )
    return;
  hideLoadProgress();
  // Anything said since (a refused file, say) stays.
  if ( !shown.isEmpty() && statusBar()->currentMessage() == shown )
    statusBar()->clearMessage();
}

void VeskS101MainWin::hideLoadProgress()
{
  if ( loadProgress )
    loadProgress->hide();
  if ( cancelLoadButton )
    cancelLoadButton->hide();
}

void VeskS101MainWin::onLoadThreadFinished()
{
  if ( loadThread )
  {
    loadThread->deleteLater();
    loadThread = nullptr;
  }
  QGuiApplication::restoreOverrideCursor();
  hideLoadProgress();
  DatasetLoadJob &job = *loadJob;
  const QString fileName = QFileInfo( job.path() ).fileName();
  switch ( job.outcome() )
  {
    case DatasetLoadJob::Outcome::Loaded:
      finishLoad( job );
      break;
    case DatasetLoadJob::Outcome::ParseFailed:
      busyTitle.clear();
      if ( DebugLogger *log = enabledLogger() )
        log->log( LogLevel::Error, "enc_parse", "[PARSE RESULT]\n  Status : FAILED\n  Error  : %s\n  File   : %s\n", utf8( job.errorText() ).constData(),
                  utf8( fileName ).constData() );
      statusBar()->clearMessage();
      QMessageBox::critical( this, tr( "S-101 Parse Error" ), tr( "%1\n\nFile: %2" ).arg( job.errorText(), fileName ), QMessageBox::Ok );
      break;
    case DatasetLoadJob::Outcome::Refused:
      busyTitle.clear();
      logRefusal( job.path(), job.errorText() );
      statusBar()->clearMessage();
      QMessageBox::warning( this, tr( "Unsupported ENC Format" ), encRefusalMessage( job.path(), job.dataset().identification ), QMessageBox::Ok );
      break;
    case DatasetLoadJob::Outcome::AlreadyLoaded:
      busyTitle.clear();
      showAlreadyLoaded( job.path(), job.loadedPath() );
      break;
    case DatasetLoadJob::Outcome::Cancelled:
    case DatasetLoadJob::Outcome::NotRun:
      busyTitle.clear();
      logRefusal( job.path(), QStringLiteral( "the load was cancelled" ) );
      statusBar()->showMessage( tr( "Loading %1 cancelled" ).arg( fileName ), 4000 );
      break;
  }
  // Kept until here: a load asked for while a message box of this one is open waits for it.
  const bool loaded = job.outcome() == DatasetLoadJob::Outcome::Loaded;
  loadJob.reset();
  // A load that ended early leaves its dataset to the job. What a finished one freed goes back beside
  // the GUI thread once its chart is drawn (the canvas's idle release): until then the release would
  // hold up the frame.
  if ( !loaded )
    releaseFreedMemory();
  else if ( !loadedChartFrame->isWaiting() )
    releaseFreedMemoryAside();
  startNextLoad();
  if ( loadJob )
    return;
  if ( contextValuesPending )
  {
    contextValuesPending = false;
    portrayalEngine.contextValues = pendingContextValues;
    portrayalEngine.markContextChanged();
    rerenderAfterLoads = true;
  }
  if ( rerenderAfterLoads )
  {
    rerenderAfterLoads = false;
    if ( !datasets.empty() )
      rerenderAllDatasets();
  }
  emit loadsFinished();
}

void VeskS101MainWin::finishLoad( DatasetLoadJob &job )
{
  const QString path = job.path();
  const QString fileName = QFileInfo( path ).fileName();
  showLoadStep( static_cast<int>( DatasetLoadJob::Step::Done ) );
  // The dataset keeps its place in memory: the layers and the catalogue point into it.
  VeskS101Dataset &dataset = datasets.insert( job.takeDataset() ).position->second;
  if ( DebugLogger *log = enabledLogger() )
  {
    log->log( LogLevel::Info, "enc_parse",
              "[PARSE RESULT]\n  Status : OK\n\n[DATASET STATISTICS]\n  Feature Objects    : %d\n  Point Primitives   : %d\n"
              "  Curve Primitives   : %d\n  Surface Primitives : %d\n",
              static_cast<int>( dataset.features.size() ), static_cast<int>( dataset.points.items.size() ),
              static_cast<int>( dataset.curves.items.size() ), static_cast<int>( dataset.surfaces.items.size() ) );
    if ( dataset.dsid )
      log->log( LogLevel::Info, "enc_parse", "  Dataset Name       : %s\n", dataset.dsid->dsnm.c_str() );
    log->log( LogLevel::Info, "enc_parse", "\n" );
    logIntegrity( *log, dataset.integrity );
    logIdentificationOddities( *log, fileName, dataset.integrity.identificationOddities );
    if ( job.coverage().swappedRanges > 0 )
      log->log( LogLevel::Warning, "enc_parse", "[DATA COVERAGE]\n  File   : %s\n  Display scales the wrong way round in %d area(s), read as the range between them\n\n",
                utf8( fileName ).constData(), job.coverage().swappedRanges );
    log->log( LogLevel::Info, "render", "[PERF] buildLayers()    : %lldms\n", static_cast<long long>( job.buildMs() ) );
    log->log( LogLevel::Info, "render", "[PERF]   waiting for the worker engines : %lldms\n", static_cast<long long>( job.engineWaitMs() ) );
    log->log( LogLevel::Info, "render", "[PERF]   heap mapped before the parse : %.1f MB\n", static_cast<double>( job.prefaultedHeapBytes() ) / 1048576.0 );
    for ( const auto &[name, cost] : { std::make_pair( "parse", job.parseCost() ), std::make_pair( "build", job.buildCost() ) } )
      log->log( LogLevel::Info, "render", "[PERF]   load thread, %s : cpu=%lldms  faults=%lld/%lld  switches=%lld/%lld\n", name,
                static_cast<long long>( cost.cpuMs ), static_cast<long long>( cost.minorFaults ), static_cast<long long>( cost.majorFaults ),
                static_cast<long long>( cost.voluntarySwitches ), static_cast<long long>( cost.involuntarySwitches ) );
  }

  currentDataset = &dataset;
  currentFilePath = path;
  currentDirectory = QFileInfo( path ).absolutePath();
  setWindowTitle( tr( "Vesk S-101 Viewer" ) );

  DatasetViewState state;
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.typeName == QLatin1String( "Sounding" ) )
    {
      state.soundingCode = feature.typeCode;
      break;
    }
  }
  viewStates[path] = state;
  chartStack.add( path, job.coverage() );

  if ( catalogView )
    catalogView->populate( dataset, fileName, path );

  // The node layer marks every loaded dataset: a new one makes it stale.
  dropNodeLayer();
  putLayersOnCanvas( path, job.takeLayers(), RebuildView::ZoomToFullExtent );
  hideLoadProgress();
  if ( showNodes && !nodeLayer )
    buildNodeLayer();
  const QString title = std::exchange( busyTitle, QString() );
  if ( DebugLogger *log = enabledLogger() )
  {
    log->log( LogLevel::Info, "render", "[PERF] loadS101File     : parse=%lldms  layers=%lldms  total=%lldms  file=%s\n",
              static_cast<long long>( job.parseMs() ), static_cast<long long>( loadTimer.elapsed() - job.parseMs() ),
              static_cast<long long>( loadTimer.elapsed() ), utf8( fileName ).constData() );
    log->flushAll();
  }
  // The canvas draws the chart from here, a second or more for a large cell at full extent.
  if ( datasetLayers.count( path ) )
    showDrawingLoadedChart( title );
  else
    statusBar()->clearMessage();
  showStoppedRules( true );
  showRefusedFeatures( fileName );
  // Told once the chart is drawn: what the user sees may lack what the file lost. An identification
  // oddity alone loses nothing and opens no box: the log and the properties tell it.
  if ( !dataset.integrity.isClean() )
    QMessageBox::warning( this, tr( "S-101 Dataset Integrity" ),
                          tr( "%1: %2; the chart may be incomplete." ).arg( fileName, dataset.integrity.summary() ), QMessageBox::Ok );
}

void VeskS101MainWin::showProgress( const QString &text )
{
  statusBar()->showMessage( text );
  // Painted now: the work that follows holds the event loop, and the window would otherwise keep
  // the picture it had (the file dialog's, say) until the end. Input waits.
  QCoreApplication::processEvents( QEventLoop::ExcludeUserInputEvents );
}

void VeskS101MainWin::showAlreadyLoaded( const QString &path, const QString &loadedPath )
{
  logRefusal( path, QStringLiteral( "the dataset is loaded already from %1" ).arg( loadedPath ) );
  statusBar()->clearMessage();
  QMessageBox::information( this, tr( "Dataset Already Loaded" ),
                            tr( "This dataset is loaded already.\n\nChosen: %1\nLoaded from: %2" ).arg( QDir::toNativeSeparators( path ), QDir::toNativeSeparators( loadedPath ) ),
                            QMessageBox::Ok );
}

QString VeskS101MainWin::pathOfDatasetNamed( const VeskS101Dataset &dataset, const QString &path ) const
{
  if ( !dataset.dsid || dataset.dsid->dsnm.empty() )
    return QString();
  for ( const auto &entry : datasets )
  {
    const VeskS101Dataset &loaded = entry.second;
    if ( entry.first != path && loaded.dsid && loaded.dsid->dsnm == dataset.dsid->dsnm )
      return entry.first;
  }
  return QString();
}

void VeskS101MainWin::removeDatasetLayers( const QString &encFilePath, QList<QgsMapLayer *> &canvasLayers )
{
  const auto entry = datasetLayers.find( encFilePath );
  if ( entry == datasetLayers.end() )
    return;
  for ( QgsMapLayer *&layer : entry->second.layers )
  {
    if ( !layer )
      continue;
    canvasLayers.removeAll( layer );
    QgsProject::instance()->removeMapLayer( layer->id() );
    layer = nullptr;
  }
  datasetLayers.erase( entry );
  // What the cut kept belonged to those layers.
  clips.erase( encFilePath );
}

S101Renderer::LayerBuildOptions VeskS101MainWin::layerBuildOptions( const QString &path ) const
{
  S101Renderer::LayerBuildOptions options;
  // Once groups are known, what they switch off is not drawn; with every group off, nothing is.
  if ( !viewingGroupManager.groups.isEmpty() )
    options.enabledViewingGroups = viewingGroupManager.enabledGroupIds();
  options.setSymbolSizeMultiplier( static_cast<int>( VeskDisplayPreferences::instance()->symbolSize ) );
  options.safetyDepth = liveSafetyDepth();
  options.datasetId = path;
  return options;
}

void VeskS101MainWin::restackDatasets()
{
  QElapsedTimer timer;
  timer.start();
  const double scale = canvas ? canvas->scale() : 0.0;
  stackBand = chartStack.scaleBand( scale );
  int cut = 0;
  for ( const auto &entry : datasetLayers )
  {
    const S101Renderer::StackCover cover = chartStack.coverAt( entry.first, scale );
    DatasetClip &clip = clips[entry.first];
    if ( cover == clip.cover )
      continue;
    clip.apply( entry.second, cover, chartStack.areaOf( entry.first, cover ) );
    ++cut;
  }
  applyCanvasOrder();
  // The node markers show what the map draws.
  if ( cut > 0 && nodeLayer )
    replaceLayerFeatures( nodeLayer, nodeFeatures( nodeLayer->fields() ) );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, "render", "[PERF] restackDatasets : %lldms  (datasets cut anew=%d)\n", static_cast<long long>( timer.elapsed() ), cut );
}

void VeskS101MainWin::restackForScale( double scale )
{
  // Within a band nothing draws in another dataset's place that did not before: a wheel step costs nothing here.
  if ( chartStack.scaleBand( scale ) != stackBand )
    restackDatasets();
}

void VeskS101MainWin::applyCanvasOrder()
{
  if ( !canvas )
    return;
  QStringList keys = chartStack.topFirst( canvas->scale() );
  for ( const auto &entry : datasetLayers )
  {
    if ( !keys.contains( entry.first ) )
      keys << entry.first;
  }
  // First is on top.
  QList<QgsMapLayer *> ordered;
  if ( nodeLayer && showNodes )
    ordered << nodeLayer;
  for ( const QString &key : qAsConst( keys ) )
  {
    const auto entry = datasetLayers.find( key );
    if ( entry == datasetLayers.end() )
      continue;
    QList<QgsMapLayer *> own;
    for ( QgsMapLayer *layer : entry->second.layers )
    {
      if ( layer )
        own << layer;
    }
    ordered << S101Renderer::chartLayerStackOrder( own );
  }
  const QList<QgsMapLayer *> current = canvas->layers();
  for ( QgsMapLayer *layer : current )
  {
    if ( layer != nodeLayer && !ordered.contains( layer ) )
      ordered << layer;
  }
  if ( ordered != current )
    canvas->setLayers( ordered );
}

void VeskS101MainWin::rebuildLayersFromDataset( RebuildView view )
{
  if ( !canvas || !currentDataset )
    return;
  // The engine belongs to the load under way: the rebuild of every dataset follows it.
  if ( loadJob )
  {
    rerenderAfterLoads = true;
    return;
  }

  // The layers of a chart still being drawn for its load go: the frame of the new ones is a redraw.
  endDrawingLoadedChart();
  QElapsedTimer total;
  total.start();
  const QString path = currentFilePath;

  if ( datasetLayers.count( path ) )
  {
    QList<QgsMapLayer *> canvasLayers = canvas->layers();
    removeDatasetLayers( path, canvasLayers );
    canvas->setLayers( canvasLayers );
  }

  // Each part of the build is named in the status bar before it starts.
  const QString title = busyTitle.isEmpty() ? tr( "Drawing %1" ).arg( QFileInfo( path ).fileName() ) : busyTitle;
  S101Renderer::MemoryLayerBuilder builder( layerBuildOptions( path ) );
  builder.progress = [this, &title]( S101Renderer::MemoryLayerBuilder::BuildStep step ) {
    using Step = S101Renderer::MemoryLayerBuilder::BuildStep;
    const QString what = step == Step::Points ? tr( "portraying the points" ) : step == Step::Surfaces ? tr( "portraying the areas" ) : tr( "portraying the lines" );
    showProgress( QStringLiteral( "%1: %2..." ).arg( title, what ) );
  };

  QElapsedTimer buildTimer;
  buildTimer.start();
  PortrayalEngine *engine = portrayalLoaded ? &portrayalEngine : nullptr;
  const QList<QgsMapLayer *> layers = builder.buildLayers( *currentDataset, engine, engine ? pointPortrayalEngine.ready( *engine ) : nullptr,
                                                           engine ? curvePortrayalEngine.ready( *engine ) : nullptr );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, "render", "[PERF] buildLayers()    : %lldms\n", static_cast<long long>( buildTimer.elapsed() ) );
  if ( !layers.isEmpty() )
    showProgress( tr( "%1: putting the layers on the map..." ).arg( title ) );
  putLayersOnCanvas( path, layers, view );
  releaseFreedMemory();

  // A load or a re-render of every dataset clears the status bar when all of it is done.
  if ( busyTitle.isEmpty() )
    statusBar()->clearMessage();
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, "render", "[PERF] rebuildLayersFromDataset : total=%lldms\n", static_cast<long long>( total.elapsed() ) );
  showStoppedRules( false );
  showRefusedFeatures( QFileInfo( path ).fileName() );
}

void VeskS101MainWin::putLayersOnCanvas( const QString &path, const QList<QgsMapLayer *> &layers, RebuildView view )
{
  viewStates[path].lastSoundingScale = 0.0;
  if ( layers.isEmpty() )
  {
    statusBar()->clearMessage();
    QMessageBox::warning( this, tr( "S-101 Display" ),
                          tr( "S-101 file parsed successfully but no displayable layers were created yet.\n\nFile: %1" ).arg( QFileInfo( path ).fileName() ),
                          QMessageBox::Ok );
    return;
  }

  DatasetLayers &filed = datasetLayers[path];
  QList<QgsMapLayer *> added;
  for ( QgsMapLayer *layer : layers )
  {
    if ( !layer )
      continue;
    added << layer;
    if ( QgsMapLayer **slot = filed.slotFor( layer->name() ) )
    {
      *slot = layer;
      if ( auto *vector = qobject_cast<QgsVectorLayer *>( layer ) )
        vector->setSubsetString( QString() );
    }
  }
  if ( added.isEmpty() )
    return;
  // Together: the project tells its listeners once, not once per layer.
  QgsProject::instance()->addMapLayers( added, true, true );

  if ( logoLabel )
  {
    logoLabel->hide();
    logoLabel->deleteLater();
    logoLabel = nullptr;
  }
  // Layers that no slot files go at the bottom until the stack places them.
  QList<QgsMapLayer *> canvasLayers = canvas->layers();
  canvasLayers << added;
  canvas->setLayers( canvasLayers );
  applyViewState( path );
  // A re-render keeps what the user looks at; only a dataset just loaded is brought into view. The
  // stack follows the scale of the view: cut after the zoom, the layers are cut once.
  if ( view == RebuildView::ZoomToFullExtent )
    canvas->zoomToFullExtent();
  restackDatasets();
  refreshHighlightIcons();
  if ( showNodes && !nodeLayer )
    buildNodeLayer();
  // The build put every sounding in: thin them for the scale shown before the first frame is
  // drawn, also when the extent (and so the scale) stayed the same. The other cells follow
  // with the time-out of the zoom.
  const VeskS101Dataset *dataset = findDataset( path );
  if ( dataset && !dataset->points.items.empty() && canvas->scale() > 0.0 )
    rebuildSoundingLayersOnly( path );
  if ( soundingTimer )
    soundingTimer->start();
}

void VeskS101MainWin::showStoppedRules( bool afterLoad )
{
  // A rule stopped at a bound of its sandbox leaves its features to "Default" from now on.
  QStringList stopped = portrayalEngine.takeStoppedRules() + pointPortrayalEngine.takeStoppedRules() + curvePortrayalEngine.takeStoppedRules();
  // The engines that share out a dataset stop alike when its budget is spent: the box says it once.
  stopped.removeDuplicates();
  // The three engines load the same rules; each portrays its own share of the features.
  RuleFailureSummary failures;
  failures.add( portrayalEngine.takeRuleFailures() );
  failures.add( pointPortrayalEngine.takeRuleFailures() );
  failures.add( curvePortrayalEngine.takeRuleFailures() );
  QStringList parts;
  if ( !stopped.isEmpty() )
  {
    constexpr int listed = 10;
    if ( stopped.size() > listed )
      stopped = stopped.mid( 0, listed ) << tr( "... and %1 more (see portrayal.log)" ).arg( stopped.size() - listed );
    parts << tr( "These portrayal rules were stopped at a limit and are not run again; their features are drawn "
                 "with the default portrayal:\n\n%1" )
               .arg( stopped.join( QLatin1Char( '\n' ) ) );
  }
  // Rule failures are told once per load: a re-render would only repeat them.
  if ( afterLoad && !failures.isEmpty() )
    parts << failures.text( portrayalLogPath() );
  if ( parts.isEmpty() )
    return;
  QMessageBox::warning( this, tr( "S-101 Portrayal Rules" ), parts.join( QStringLiteral( "\n\n" ) ), QMessageBox::Ok );
}

void VeskS101MainWin::applyViewState( const QString &encFilePath )
{
  const auto layers = datasetLayers.find( encFilePath );
  const auto state = viewStates.find( encFilePath );
  if ( layers != datasetLayers.end() && state != viewStates.end() )
    state->second.applyTo( layers->second );
}

void VeskS101MainWin::onFeatureTypeVisibilityChanged( QString encFilePath, quint16 typeCode, bool visible )
{
  const auto state = viewStates.find( encFilePath );
  if ( state == viewStates.end() )
    return;
  if ( visible )
    state->second.hiddenCodes.remove( typeCode );
  else
    state->second.hiddenCodes.insert( typeCode );
  applyViewState( encFilePath );
  // Labels the canvas kept from the last frame would stay over the types just hidden.
  if ( canvas )
    redrawFromScratch( *canvas );
}

void VeskS101MainWin::onSoundingRebuildTimeout()
{
  if ( !canvas )
    return;
  // A refresh now would cancel the frame being drawn and start every layer anew, with a second set
  // of images beside the first until the cancelled threads stop: the frame is let finish first.
  if ( canvas->isDrawing() )
  {
    soundingTimer->start();
    return;
  }
  const double scale = canvas->scale();
  if ( !( scale > 0.0 ) )
    return;
  // Each dataset with layers is thinned on its own, against its own last refresh.
  QStringList due;
  for ( const auto &entry : datasetLayers )
  {
    const VeskS101Dataset *dataset = findDataset( entry.first );
    if ( !dataset || dataset->points.items.empty() )
      continue;
    const double last = viewStates[entry.first].lastSoundingScale;
    if ( last > 0.0 )
    {
      const double ratio = scale / last;
      if ( ratio > 2.0 / 3.0 && ratio < 1.5 )
        continue;
    }
    due << entry.first;
  }
  for ( const QString &path : qAsConst( due ) )
    rebuildSoundingLayersOnly( path );
}

void VeskS101MainWin::rebuildSoundingLayersOnly( const QString &encFilePath )
{
  const VeskS101Dataset *dataset = findDataset( encFilePath );
  if ( !canvas || !dataset )
    return;
  using namespace S101Renderer;

  QElapsedTimer timer;
  timer.start();
  LayerBuildOptions options = layerBuildOptions( encFilePath );
  // The thinning grid is in degrees: a pixel of the screen in degrees of longitude.
  options.setSoundingThinning( canvas->mapUnitsPerPixel() / S101Renderer::ChartProjection::mapMetresPerDegree() );
  PointLayerBuilder builder( &portrayalEngine, portrayalLoaded ? &portrayalEngine.colorProfile : nullptr, options );
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( *dataset, integerFeatures, decimalFeatures );

  const auto entry = datasetLayers.find( encFilePath );
  if ( entry == datasetLayers.end() )
    return;
  DatasetLayers &filed = entry->second;

  DatasetClip &clip = clips[encFilePath];
  bool created = false;
  const auto refill = [&]( const QString &name, const QList<QgsFeature> &built, bool decimal ) {
    // Where a dataset of a larger scale covers, no sounding of this one is drawn.
    const QgsFeatureList features = clip.refill( DatasetLayers::slotIndex( name ), built );
    QgsMapLayer **slot = filed.slotFor( name );
    if ( auto *layer = qobject_cast<QgsVectorLayer *>( *slot ) )
    {
      replaceLayerFeatures( layer, features );
      builder.applySoundingSymbols( layer, built );
      return;
    }
    if ( features.isEmpty() )
      return;
    QgsVectorLayer *layer = PointLayerBuilder::createSoundingLayer( decimal );
    if ( !layer )
      return;
    QgsFeatureList list = features;
    layer->dataProvider()->addFeatures( list );
    layer->updateExtents();
    builder.applySoundingSymbols( layer, built );
    layer->setReadOnly( true );
    QgsProject::instance()->addMapLayer( layer, true, true );
    *slot = layer;
    created = true;
  };
  refill( LayerNames::SoundingsInteger, integerFeatures, false );
  refill( LayerNames::SoundingsDecimal, decimalFeatures, true );

  if ( created )
    applyCanvasOrder();

  viewStates[encFilePath].lastSoundingScale = canvas->scale();
  // The refill restyled the labels: a hidden sounding type stays hidden.
  applyViewState( encFilePath );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, "render", "[PERF] rebuildSoundingLayersOnly : %lldms  (int=%d  dec=%d features)\n",
              static_cast<long long>( timer.elapsed() ), static_cast<int>( integerFeatures.size() ),
              static_cast<int>( decimalFeatures.size() ) );
  canvas->refresh();
}

void VeskS101MainWin::onCatalogZoomToDataset( QString encFilePath )
{
  const auto entry = datasetLayers.find( encFilePath );
  if ( !canvas || entry == datasetLayers.end() )
    return;
  // A layer of one point, or of one straight north-south line, has an extent of zero width: it counts.
  // A dataset that other datasets draw over at this scale is zoomed to all the same.
  const auto clip = clips.find( encFilePath );
  QgsRectangle box;
  bool hasBox = false;
  for ( int slot = 0; slot < DatasetLayers::SlotCount; ++slot )
  {
    QgsMapLayer *layer = entry->second.layers[slot];
    if ( !layer || !layer->isValid() )
      continue;
    const QgsRectangle extent = clip == clips.end() ? layer->extent() : clip->second.extentAsBuilt( slot, layer->extent() );
    if ( hasExtent( extent ) )
      addExtent( box, hasBox, projection.toMap( extent ) );
  }
  if ( !hasBox )
    return;
  const double margin = 0.05 * std::max( box.width(), box.height() );
  box.grow( margin > 0.0 ? margin : kPointHighlightRadius * S101Renderer::ChartProjection::mapMetresPerDegree() );
  canvas->setExtent( box );
  canvas->refresh();
}

void VeskS101MainWin::onCatalogRemoveDataset( QString encFilePath )
{
  if ( encFilePath.isEmpty() || !findDataset( encFilePath ) )
    return;
  endDrawingLoadedChart();
  statusBar()->showMessage( tr( "Removing dataset..." ) );
  WaitCursor waitCursor;
  logUnload( encFilePath );
  clearHighlight();

  if ( datasetLayers.count( encFilePath ) )
  {
    QList<QgsMapLayer *> canvasLayers = canvas ? canvas->layers() : QList<QgsMapLayer *>();
    removeDatasetLayers( encFilePath, canvasLayers );
    if ( canvas )
    {
      canvas->setLayers( canvasLayers );
      if ( !canvasLayers.isEmpty() )
        canvas->refresh();
    }
  }

  datasets.erase( encFilePath );
  viewStates.erase( encFilePath );
  // What it covered of the datasets beneath it shows again.
  chartStack.remove( encFilePath );
  restackDatasets();
  if ( catalogView )
    catalogView->removeDataset( encFilePath );

  if ( currentFilePath == encFilePath || !currentDataset )
  {
    if ( !datasets.empty() )
    {
      currentFilePath = datasets.begin()->first;
      currentDataset = &datasets.begin()->second;
    }
    else
    {
      currentFilePath.clear();
      currentDataset = nullptr;
      showLogoOverlay();
    }
  }

  // The node layer marks every loaded dataset: the removed one's points go with it.
  dropNodeLayer();
  if ( showNodes )
    buildNodeLayer();

  if ( attributeTable )
    attributeTable->clearTable();
  setWindowTitle( tr( "Vesk S-101 Viewer" ) );
  waitCursor.restore();
  statusBar()->clearMessage();
}

void VeskS101MainWin::slotCloseENC()
{
  if ( datasets.empty() )
    return;
  const int count = static_cast<int>( datasets.size() );
  const QString question = count == 1 ? tr( "Close the loaded ENC dataset?" ) : tr( "Close all %1 loaded ENC datasets?" ).arg( count );
  if ( QMessageBox::question( this, tr( "Close ENC" ), question, QMessageBox::Yes | QMessageBox::No ) != QMessageBox::Yes )
    return;

  // What is still loading goes too.
  cancelLoads();
  endDrawingLoadedChart();
  statusBar()->showMessage( tr( "Closing all ENC datasets..." ) );
  WaitCursor waitCursor;
  for ( const auto &entry : datasets )
    logUnload( entry.first );
  clearHighlight();
  if ( attributeTable )
    attributeTable->clearTable();

  // The layers go before the datasets they were built from.
  if ( canvas )
    canvas->setLayers( QList<QgsMapLayer *>() );
  QgsProject::instance()->removeAllMapLayers();
  datasetLayers.clear();
  nodeLayer = nullptr;
  currentDataset = nullptr;
  currentFilePath.clear();
  datasets.clear();
  viewStates.clear();
  chartStack.clear();
  clips.clear();
  setWindowTitle( tr( "Vesk S-101 Viewer" ) );
  if ( canvas )
    canvas->refresh();

  if ( catalogView )
  {
    for ( const QString &path : catalogView->allDatasetPaths() )
      catalogView->removeDataset( path );
  }
  showLogoOverlay();
  waitCursor.restore();
  statusBar()->clearMessage();
}
