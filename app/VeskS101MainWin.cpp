// The main window's set-up: construction in logged steps, toolbar, map tools,
// catalogues, docks, the logo overlay and the toolbar icon tint.

#include "app/VeskS101MainWin.h"

#include "app/CanvasMemoryTrim.h"
#include "app/CanvasFrameWait.h"
#include "app/DatasetLoadJob.h"
#include "app/PaletteIcons.h"
#include "app/VeskAttributeTable.h"
#include "app/VeskCatalogView.h"
#include "catalogue/FeatureCatalogue.h"
#include "diagnostics/CrashHandlers.h"
#include "diagnostics/DebugLogger.h"
#include "portrayal/catalogue/CatalogueViewingGroups.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <qgsmapcanvas.h>
#include <qgsmaptoolemitpoint.h>
#include <qgsmaptoolpan.h>
#include <qgsmaptoolzoom.h>

#include <limits>

namespace
{
const char *const kDebugChannels[] = { "catalog", "enc_parse", "portrayal", "render" };

DebugLogger *enabledLogger()
{
  DebugLogger *logger = DebugLogger::instance();
  return logger->isEnabled() ? logger : nullptr;
}

//! A step line of the crash log with the outcome of the step before it.
QByteArray stepLine( const char *what, bool ok, const char *next )
{
  return QStringLiteral( "%1 %2 \u2014 %3" ).arg( QLatin1String( what ), ok ? QStringLiteral( "OK" ) : QStringLiteral( "FAILED" ), QLatin1String( next ) ).toUtf8();
}
} // namespace

void logInitStep( const char *step )
{
  // The start-up names the crash log; a window built without it (a test) writes beside the executable.
  QFile file( !crashLogPath.isEmpty() ? crashLogPath : QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs/crash.log" ) ) );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text ) )
    return;
  // Bytes, not a text stream: the step texts are UTF-8 whatever the locale.
  file.write( QByteArray( "[initMainWin] " ) + QByteArray( step ) + '\n' );
}

VeskS101MainWin::VeskS101MainWin( QWidget *parent )
  : QMainWindow( parent )
  , viewingGroupManager( nullptr )
{
  initMainWin();
}

VeskS101MainWin::~VeskS101MainWin()
{
  // A load under way uses the portrayal engine, a member: it ends before the members go.
  stopLoadThread();
  // The child widgets go after this window's members: what they emit on their way out (the canvas
  // unchecks the action of the active map tool) must not reach its slots.
  for ( QObject *child : findChildren<QObject *>() )
    QObject::disconnect( child, nullptr, this, nullptr );
}

void VeskS101MainWin::stopLoadThread()
{
  queuedLoads.clear();
  if ( !loadThread )
    return;
  loadJob->cancel();
  loadThread->wait();
}

void VeskS101MainWin::waitForPortrayalSetUp()
{
  pointPortrayalEngine.ready( portrayalEngine );
  curvePortrayalEngine.ready( portrayalEngine );
}

void VeskS101MainWin::initMainWin()
{
  logInitStep( "start" );
  setWindowTitle( tr( "Vesk S-101 Viewer" ) );
  resize( 1024, 768 );

  logInitStep( "QgsMapCanvas construction" );
  createCanvasAndStatusBar();

  logInitStep( "QgsMapCanvas OK \u2014 building toolbar" );
  createToolbar();
  updateToolbarIconsForPalette();

  logInitStep( "toolbar OK \u2014 creating map tools" );
  createMapTools();
  QTimer::singleShot( 0, this, &VeskS101MainWin::showLogoOverlay );

  logInitStep( "map tools OK \u2014 initialising debug logger" );
  initialiseDebugLogger();

  logInitStep( "debug logger OK \u2014 loading Feature Catalogue" );
  const bool featureCatalogueOk = loadFeatureCatalogue();

  logInitStep( stepLine( "Feature Catalogue", featureCatalogueOk, "loading Portrayal Catalogue" ).constData() );
  portrayalLoaded = loadPortrayalCatalogue();
  // The catalogue's own groups, so that what the dialog switches is what the rules draw.
  if ( portrayalLoaded )
    viewingGroupManager.registerGroups( catalogueViewingGroups( portrayalEngine.catalogue ) );

  logInitStep( stepLine( "Portrayal Catalogue", portrayalLoaded, "connecting signals" ).constData() );
  connectActions();
  createDocks();

  logInitStep( "initMainWin complete" );
}

void VeskS101MainWin::createCanvasAndStatusBar()
{
  canvas = new QgsMapCanvas( this );
  canvas->setCanvasColor( Qt::white );
  // A conformal map, so that bearings and circles are drawn true; the chart layers stay in degrees
  // and are projected as they are drawn. Without a CRS of its own the canvas would hand PROJ an
  // empty definition on every redraw.
  canvas->setDestinationCrs( S101Renderer::ChartProjection::displayCrs() );
  // The chart layers draw side by side, and a sounding refresh redraws only the sounding layers.
  canvas->setParallelRenderingEnabled( true );
  canvas->setCachingEnabled( true );
  // A frame is shown once it is complete. Each look at a frame still being drawn composes every
  // layer's image on the GUI thread (a stall of 100 ms and more at 1600x1000, and time taken from
  // the render threads); meanwhile the canvas keeps showing the last frame.
  canvas->setMapUpdateInterval( std::numeric_limits<int>::max() );
  // What the render threads freed goes back to the system once the canvas is idle.
  new CanvasMemoryTrim( canvas, this );
  setCentralWidget( canvas );

  latLabel = new QLabel( tr( "Lat: --" ), this );
  lonLabel = new QLabel( tr( "Lon: --" ), this );
  for ( QLabel *label : { latLabel, lonLabel } )
  {
    label->setFrameStyle( QFrame::Panel | QFrame::Sunken );
    statusBar()->addPermanentWidget( label, 0 );
  }
  connect( canvas, &QgsMapCanvas::xyCoordinates, this, &VeskS101MainWin::onMapMouseMoved );

  soundingTimer = new QTimer( this );
  soundingTimer->setSingleShot( true );
  soundingTimer->setInterval( 300 );
  connect( soundingTimer, &QTimer::timeout, this, &VeskS101MainWin::onSoundingRebuildTimeout );
  // Restarting a running timer makes a burst of scale changes give one time-out.
  connect( canvas, &QgsMapCanvas::scaleChanged, this, [this]( double scale ) {
    restackForScale( scale );
    if ( soundingTimer )
      soundingTimer->start();
  } );

  // Shown while a load runs: how far it is, and the way to give it up.
  loadProgress = new QProgressBar( this );
  loadProgress->setRange( 0, 4 );
  loadProgress->setTextVisible( false );
  loadProgress->setMaximumWidth( 160 );
  loadProgress->hide();
  statusBar()->addPermanentWidget( loadProgress, 0 );
  cancelLoadButton = new QToolButton( this );
  cancelLoadButton->setText( tr( "Cancel" ) );
  cancelLoadButton->setToolTip( tr( "Stop loading the chart" ) );
  cancelLoadButton->hide();
  statusBar()->addPermanentWidget( cancelLoadButton, 0 );
  connect( cancelLoadButton, &QToolButton::clicked, this, &VeskS101MainWin::cancelLoads );
  loadedChartFrame = new CanvasFrameWait( canvas, this );
  connect( loadedChartFrame, &CanvasFrameWait::ended, this, &VeskS101MainWin::endDrawingLoadedChart );
  // QGIS shuts down once the event loop has ended, before this window goes: a load must not outlive it.
  connect( qApp, &QCoreApplication::aboutToQuit, this, &VeskS101MainWin::stopLoadThread );
}

void VeskS101MainWin::createToolbar()
{
  QToolBar *toolbar = addToolBar( tr( "Navigation" ) );
  toolbar->setObjectName( QStringLiteral( "navToolbar" ) );

  const auto add = [this, toolbar]( const QString &icon, const QString &text, const QString &toolTip, bool tinted = true ) {
    QAction *action = toolbar->addAction( QIcon( icon ), text );
    action->setToolTip( toolTip );
    if ( tinted )
      toolbarIcons.append( qMakePair( action, icon ) );
    return action;
  };

  openAction = add( QStringLiteral( ":/Load64x64.png" ), tr( "Open S-101" ), tr( "Load S-101 ENC file" ) );
  closeAction = add( QStringLiteral( ":/Unload64x64.png" ), tr( "Close ENC" ), tr( "Unloads the ENC file" ) );
  panAction = add( QStringLiteral( ":/Pan32x32.png" ), tr( "Pan" ), tr( "Click and drag to pan in any direction" ) );
  zoomInAction = add( QStringLiteral( ":/ZoomIn32x32.png" ), tr( "Zoom In" ), tr( "Zoom In at the selected point" ) );
  zoomOutAction = add( QStringLiteral( ":/ZoomOut32x32.png" ), tr( "Zoom Out" ), tr( "Zoom out at the selected point" ) );
  fullExtentAction = add( QStringLiteral( ":/ZoomExtent32x32.png" ), tr( "Full Extent" ), tr( "View the full extent of the loaded ENC" ) );
  toolbar->addSeparator();
  contextParametersAction = add( QStringLiteral( ":/Settings_64x64.png" ), tr( "Context Parameters" ), tr( "Edit portrayal context parameters" ) );
  preferencesAction = add( QStringLiteral( ":/Prefrence_64x64.png" ), tr( "Preferences" ), tr( "Display preferences (symbol size, symbol type)" ) );
  viewingGroupsAction = add( QStringLiteral( ":/ViewingGroups_64x64.png" ), tr( "Viewing Groups" ), tr( "Switch viewing groups of the chart on and off" ) );
  toolbar->addSeparator();
  queryInfoAction = add( QStringLiteral( ":/Info64x64.png" ), tr( "Query Info" ), tr( "Click map to query intersecting ENC objects" ) );
  queryInfoAction->setCheckable( true );
  showNodesAction = add( QStringLiteral( ":/Node_64x64.png" ), tr( "Show Nodes" ), tr( "Toggle display of vertex/node markers on all layers" ) );
  showNodesAction->setCheckable( true );
  showNodesAction->setChecked( showNodes );
  connect( showNodesAction, &QAction::toggled, this, &VeskS101MainWin::slotToggleVertexMarkers );
  toolbar->addSeparator();
  zoomToObjectAction = add( QStringLiteral( ":/Select_64x64.png" ), tr( "Zoom to Object" ),
                            tr( "When checked, pressing this button zooms the map to the current highlighted feature extent" ) );
  zoomToObjectAction->setCheckable( true );
  zoomToObjectAction->setChecked( false );
  clearSelectionAction = add( QStringLiteral( ":/ClearHighlight_64x64.png" ), tr( "Clear Selection" ),
                              tr( "Clear the current feature selection and remove highlight from the map" ) );
  toolbar->addSeparator();
  // The logo keeps its colours on every palette.
  aboutAction = add( QStringLiteral( ":/VeskS101ViewerLogo64x64.png" ), tr( "About" ), tr( "About Vesk S-101 Viewer" ), false );
}

void VeskS101MainWin::createMapTools()
{
  panTool = new QgsMapToolPan( canvas );
  queryTool = new QgsMapToolEmitPoint( canvas );
  zoomInTool = new QgsMapToolZoom( canvas, false );
  zoomOutTool = new QgsMapToolZoom( canvas, true );
  panTool->setAction( panAction );
  queryTool->setAction( queryInfoAction );
  zoomInTool->setAction( zoomInAction );
  zoomOutTool->setAction( zoomOutAction );

  const auto selectTool = [this]( QgsMapTool *tool ) {
    return [this, target = QPointer<QgsMapTool>( tool )]() {
      if ( canvas && target )
        canvas->setMapTool( target );
    };
  };
  connect( panAction, &QAction::triggered, this, selectTool( panTool ) );
  connect( zoomInAction, &QAction::triggered, this, selectTool( zoomInTool ) );
  connect( zoomOutAction, &QAction::triggered, this, selectTool( zoomOutTool ) );
  connect( fullExtentAction, &QAction::triggered, this, [this]() {
    if ( canvas )
      canvas->zoomToFullExtent();
  } );

  canvas->setMapTool( panTool );
}

void VeskS101MainWin::initialiseDebugLogger()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );
  for ( const char *channel : kDebugChannels )
    logger->openDefaultChannel( channel );
  for ( const char *channel : kDebugChannels )
  {
    if ( DebugLogger *log = enabledLogger() )
      log->logRaw( channel, "=== Vesk S-101 ENC Viewer - Session Started ===\n\n" );
  }
}

bool VeskS101MainWin::loadFeatureCatalogue()
{
  const QString path = FeatureCatalogue::pathIn( QCoreApplication::applicationDirPath() );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, "catalog", "[FEATURE CATALOG]\n  Path: %s\n", path.toUtf8().constData() );

  QString error;
  const bool ok = FeatureCatalogue::loadGlobal( path, error );
  if ( DebugLogger *log = enabledLogger() )
  {
    if ( ok )
      log->log( LogLevel::Info, "catalog", "  Status : OK\n\n" );
    else
      log->log( LogLevel::Error, "catalog", "  Status : FAILED\n  Error  : %s\n\n", error.toUtf8().constData() );
  }
  return ok;
}

bool VeskS101MainWin::loadPortrayalCatalogue()
{
  const QString root = PortrayalCatalogue::folderIn( QCoreApplication::applicationDirPath() );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, "catalog", "[PORTRAYAL CATALOG]\n  Root: %s\n", root.toUtf8().constData() );

  portrayalEngine.rootPath = root;
  const bool ok = portrayalEngine.initialise( FeatureCatalogue::instance() );
  if ( ok )
  {
    pointPortrayalEngine.start( root, FeatureCatalogue::instance() );
    curvePortrayalEngine.start( root, FeatureCatalogue::instance() );
  }
  if ( DebugLogger *log = enabledLogger() )
  {
    if ( ok )
      log->log( LogLevel::Info, "catalog", "  Status      : OK\n  Symbols     : %d\n  Line Styles : %d\n  Area Fills  : %d\n  Color Profile: %s\n\n",
                static_cast<int>( portrayalEngine.symbolLibrary.files.size() ), static_cast<int>( portrayalEngine.lineStyles.styles.size() ),
                static_cast<int>( portrayalEngine.areaFills.fills.size() ),
                portrayalEngine.colorProfile.colors.isEmpty() ? "Invalid/Missing" : "Valid" );
    else
      log->log( LogLevel::Error, "catalog", "  Status      : FAILED\n\n" );
  }
  return ok;
}

void VeskS101MainWin::connectActions()
{
  connect( openAction, &QAction::triggered, this, &VeskS101MainWin::slotOpenS101File );
  connect( closeAction, &QAction::triggered, this, &VeskS101MainWin::slotCloseENC );
  connect( contextParametersAction, &QAction::triggered, this, &VeskS101MainWin::slotOpenContextParameters );
  connect( preferencesAction, &QAction::triggered, this, &VeskS101MainWin::slotOpenPreferences );
  connect( viewingGroupsAction, &QAction::triggered, this, &VeskS101MainWin::slotOpenViewingGroups );
  connect( aboutAction, &QAction::triggered, this, &VeskS101MainWin::slotShowAbout );
  connect( queryInfoAction, &QAction::toggled, this, &VeskS101MainWin::slotToggleQueryInfo );
  connect( zoomToObjectAction, &QAction::toggled, this, &VeskS101MainWin::slotZoomToObject );
  connect( clearSelectionAction, &QAction::triggered, this, &VeskS101MainWin::slotClearSelection );
  connect( queryTool, &QgsMapToolEmitPoint::canvasClicked, this, &VeskS101MainWin::onQueryMapClicked );
}

void VeskS101MainWin::createDocks()
{
  catalogView = new VeskCatalogView( this );
  addDockWidget( Qt::LeftDockWidgetArea, catalogView );

  attributeTable = new VeskAttributeTable( this );
  featureInfoDock = new QDockWidget( tr( "Feature Information" ), this );
  featureInfoDock->setWidget( attributeTable );
  addDockWidget( Qt::RightDockWidgetArea, featureInfoDock );

  if ( catalogView )
  {
    connect( catalogView, &VeskCatalogView::primitiveSelected, this, &VeskS101MainWin::onCatalogPrimitiveSelected );
    connect( catalogView, &VeskCatalogView::multiprimitivesSelected, this, &VeskS101MainWin::onCatalogMultiprimitivesSelected );
    connect( catalogView, &VeskCatalogView::featureSelected, this, &VeskS101MainWin::onCatalogFeatureSelected );
    connect( catalogView, &VeskCatalogView::clearHighlightRequested, this, &VeskS101MainWin::onCatalogClearHighlight );
    connect( catalogView, &VeskCatalogView::featureTypeVisibilityChanged, this, &VeskS101MainWin::onFeatureTypeVisibilityChanged );
    connect( catalogView, &VeskCatalogView::mridSelected, this, &VeskS101MainWin::onCatalogMridSelected );
    connect( catalogView, &VeskCatalogView::zoomToDatasetRequested, this, &VeskS101MainWin::onCatalogZoomToDataset );
    connect( catalogView, &VeskCatalogView::datasetPropertiesRequested, this, &VeskS101MainWin::onCatalogDatasetProperties );
    connect( catalogView, &VeskCatalogView::removeDatasetRequested, this, &VeskS101MainWin::onCatalogRemoveDataset );
  }
  if ( attributeTable )
    connect( attributeTable, &VeskAttributeTable::featureHighlightRequested, this, &VeskS101MainWin::onAttrFeatureHighlightRequested );
  addDockToggles();
}

void VeskS101MainWin::addDockToggles()
{
  // A closed dock comes back from the toolbar: each toggle shows whether its dock is open.
  QToolBar *toolbar = findChild<QToolBar *>( QStringLiteral( "navToolbar" ) );
  if ( !toolbar )
    return;
  const QList<QPair<QDockWidget *, QPair<QString, QString>>> docks = {
    { catalogView, { QStringLiteral( ":/CatalogDock_64x64.png" ), tr( "Show or hide the Catalog of the loaded datasets" ) } },
    { featureInfoDock, { QStringLiteral( ":/FeatureInfoDock_64x64.png" ), tr( "Show or hide the Feature Information" ) } },
  };
  QAction *before = aboutAction;
  for ( const auto &dock : docks )
  {
    if ( !dock.first )
      continue;
    QAction *toggle = dock.first->toggleViewAction();
    toggle->setIcon( PaletteIcons::icon( dock.second.first, PaletteIcons::isDark( palette() ) ) );
    toggle->setToolTip( dock.second.second );
    toolbar->insertAction( before, toggle );
    toolbarIcons.append( qMakePair( toggle, dock.second.first ) );
  }
  toolbar->insertSeparator( before );
}

void VeskS101MainWin::slotOpenS101File()
{
  // The folder of the last file opened, else the datasets beside the program, else home.
  const QString beside = QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "datasets" ) );
  QString startFolder = QDir::homePath();
  if ( !currentDirectory.isEmpty() && QFileInfo( currentDirectory ).isDir() )
    startFolder = currentDirectory;
  else if ( QFileInfo( beside ).isDir() )
    startFolder = beside;
  const QStringList paths = QFileDialog::getOpenFileNames( this, tr( "Select S-101 ENC File(s)" ), startFolder, tr( "S-101 Files (*.000);;All Files (*.*)" ) );
  for ( const QString &path : paths )
    loadS101File( path );
}

void VeskS101MainWin::slotToggleQueryInfo( bool checked )
{
  if ( !canvas )
    return;
  // Unchecking always returns to panning, whichever tool was active before.
  if ( checked && queryTool )
    canvas->setMapTool( queryTool );
  else if ( panTool )
    canvas->setMapTool( panTool );
}

void VeskS101MainWin::slotZoomToObject( bool checked )
{
  zoomToObject = checked;
  // Switched on with something selected: go to it now.
  if ( checked && ( highlightBand || !extraHighlightBands.isEmpty() ) )
    zoomToHighlight( highlightCentersOnly );
}

void VeskS101MainWin::showLogoOverlay()
{
  if ( logoLabel || !canvas )
    return;
  logoLabel = new QLabel( this );
  logoLabel->setObjectName( QStringLiteral( "logoOverlay" ) );
  logoLabel->setAlignment( Qt::AlignCenter );
  logoLabel->setAutoFillBackground( true );
  QPalette palette = logoLabel->palette();
  palette.setBrush( QPalette::All, QPalette::Window, QBrush( Qt::white ) );
  logoLabel->setPalette( palette );
  logoLabel->setPixmap( QPixmap( QStringLiteral( ":/VeskLogo.png" ) ) );
  positionLogoOverlay();
  logoLabel->raise();
  logoLabel->show();
}

void VeskS101MainWin::positionLogoOverlay()
{
  if ( !logoLabel || !canvas )
    return;
  logoLabel->setGeometry( QRect( canvas->mapTo( this, QPoint( 0, 0 ) ), canvas->size() ) );
}

void VeskS101MainWin::resizeEvent( QResizeEvent *event )
{
  QMainWindow::resizeEvent( event );
  positionLogoOverlay();
}

void VeskS101MainWin::changeEvent( QEvent *event )
{
  QMainWindow::changeEvent( event );
  if ( event->type() == QEvent::PaletteChange )
    updateToolbarIconsForPalette();
}

void VeskS101MainWin::updateToolbarIconsForPalette()
{
  const bool dark = PaletteIcons::isDark( palette() );
  for ( const auto &entry : qAsConst( toolbarIcons ) )
  {
    if ( entry.first )
      entry.first->setIcon( PaletteIcons::icon( entry.second, dark ) );
  }
}
