// Overlapping cells on the canvas, offscreen: in its range of display scales
// the cell of the larger scale is stacked on top whatever the load order, the
// cell beneath draws nothing where it is covered (no fill, line, symbol, text or
// sounding) and answers no query there, and a removal gives it back what was
// cut. Zoomed out beyond its range a cell leaves the place to the cell of the
// smaller scale, which then draws, answers and shows its nodes as if alone. Three cells opened at once,
// in either order: the harbour's views draw no text of the coarser cells, and
// no text twice over itself; with every viewing group off the canvas shows an
// empty chart, texts included. After each change of what is shown (viewing
// groups either way, a feature type off and on) the canvas shows the texts a
// fresh render of its view shows, also when a frame begun before the change
// ends right after it.

#include "app/VeskAttributeTable.h"
#include "app/VeskS101MainWin.h"
#include "app/VeskViewingGroupDialog.h"
#include "catalogue/FeatureCatalogue.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartProjection.h"
#include "renderer/DatasetCoverage.h"

#include "AppTestSupport.h"
#include "ChartTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QThread>
#include <QTreeWidget>
#include <QWheelEvent>

#include <qgsgeometryengine.h>
#include <qgslabelingresults.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>

#include <functional>
#include <memory>

namespace
{
using namespace ChartTest;

//! Features of the chart layers of \a path by layer name (unfiltered), but the soundings: their thinning follows the scale.
QMap<QString, int> featureCounts( const QgsMapCanvas *canvas, const QString &path )
{
  QMap<QString, int> counts;
  for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), path ) )
  {
    if ( !layer->name().startsWith( QLatin1String( "S-101 Soundings" ) ) )
      counts.insert( layer->name(), static_cast<int>( layer->dataProvider()->featureCount() ) );
  }
  return counts;
}

void removeDataset( VeskS101MainWin *window, const QString &path )
{
  emit WindowTest::catalog( *window ).removeDatasetRequested( path );
}

/**
 * The first feature of \a path's layers that draws inside \a area, as "layer: geometry", or
 * empty. Fills may reach a few metres under the edge of the area: 100 m inside is the test.
 */
QString drawnInside( const QgsMapCanvas *canvas, const QString &path, const QgsGeometry &area )
{
  const QgsGeometry inner = area.buffer( -0.001, 4 );
  std::unique_ptr<QgsGeometryEngine> engine( QgsGeometry::createGeometryEngine( inner.constGet() ) );
  engine->prepareGeometry();
  for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), path ) )
  {
    QgsFeature feature;
    QgsFeatureIterator it = layer->dataProvider()->getFeatures();
    while ( it.nextFeature( feature ) )
    {
      if ( feature.hasGeometry() && engine->intersects( feature.geometry().constGet() ) )
        return layer->name() + QStringLiteral( ": " ) + feature.geometry().asWkt( 5 ).left( 80 );
    }
  }
  return QString();
}
/**
 * What the chart layers of \a path draw inside \a view (degrees): per layer, the number of
 * features and of their vertices, which a cut changes.
 */
QMap<QString, QPair<int, int>> drawnIn( const QgsMapCanvas *canvas, const QString &path, const QgsRectangle &view )
{
  QMap<QString, QPair<int, int>> drawn;
  const QgsGeometry box = QgsGeometry::fromRect( view );
  for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), path ) )
  {
    QPair<int, int> &counts = drawn[layer->name()];
    QgsFeature feature;
    QgsFeatureIterator it = layer->dataProvider()->getFeatures( QgsFeatureRequest().setFilterRect( view ) );
    while ( it.nextFeature( feature ) )
    {
      if ( !feature.hasGeometry() || !box.intersects( feature.geometry() ) )
        continue;
      ++counts.first;
      counts.second += feature.geometry().constGet()->nCoordinates();
    }
  }
  return drawn;
}

//! Waits for the frame of the view set last, and for the sounding refresh it starts.
void waitForFrame( QgsMapCanvas *canvas )
{
  for ( int pass = 0; pass < 2; ++pass )
  {
    QTest::qWait( 400 );
    QTest::qWaitFor( [canvas]() { return !canvas->isDrawing(); }, 30000 );
  }
}

/**
 * What is wrong with the texts of the last frame: a text of another cell than \a top inside
 * \a area (degrees), or a text drawn more than once at the same place; empty when none is.
 */
QStringList wrongTexts( const QgsMapCanvas *canvas, const QString &top, const QgsGeometry &area )
{
  QStringList wrong;
  QMap<QString, int> drawn;
  const S101Renderer::ChartProjection projection;
  for ( const QgsLabelPosition &label : canvas->labelingResults()->allLabels() )
  {
    const QString path = datasetOf( QgsProject::instance()->mapLayer( label.layerID ) );
    const QString what = QFileInfo( path ).fileName() + QStringLiteral( " \"" ) + label.labelText + QStringLiteral( "\" at " ) +
                         label.labelRect.toString( 0 );
    if ( path != top && area.intersects( projection.toDegrees( label.labelRect ) ) )
      wrong << QStringLiteral( "inside: " ) + what;
    if ( ++drawn[QString::number( label.featureId ) + label.layerID + what] == 2 )
      wrong << QStringLiteral( "twice: " ) + what;
  }
  return wrong;
}

//! The texts of the canvas's last frame, each with its feature, sorted.
QStringList shownTexts( const QgsMapCanvas *canvas )
{
  // Without the place: a text along a curve may settle a little apart from one frame to the next.
  QStringList texts;
  for ( const QgsLabelPosition &label : canvas->labelingResults()->allLabels() )
  {
    const QgsMapLayer *layer = QgsProject::instance()->mapLayer( label.layerID );
    texts << QStringLiteral( "%1 %2 #%3 \"%4\"" )
               .arg( QFileInfo( datasetOf( layer ) ).fileName(), layer ? layer->name() : QString() )
               .arg( label.featureId )
               .arg( label.labelText );
  }
  texts.sort();
  return texts;
}

//! The texts of a frame of the canvas's view drawn with nothing kept from before.
QStringList freshTexts( QgsMapCanvas *canvas )
{
  canvas->clearCache();
  canvas->refresh();
  waitForFrame( canvas );
  return shownTexts( canvas );
}

//! One step of the mouse wheel forward over the middle of the map.
void wheelIn( QgsMapCanvas *canvas )
{
  QWidget *viewport = canvas->viewport();
  const QPointF at( viewport->width() / 2.0, viewport->height() / 2.0 );
  QWheelEvent wheel( at, viewport->mapToGlobal( at.toPoint() ), QPoint(), QPoint( 0, 120 ), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false );
  QApplication::sendEvent( viewport, &wheel );
}

//! Has the canvas begin a frame that draws every layer anew; false when none began within 10 s.
bool beginFrame( QgsMapCanvas *canvas )
{
  // A frame under way ends first: the images it keeps would spare the new one drawing.
  if ( !QTest::qWaitFor( [canvas]() { return !canvas->isDrawing(); }, 30000 ) )
    return false;
  // Asked by the layers, as a refill of soundings asks: none of their images or texts is kept.
  for ( QgsMapLayer *layer : canvas->layers() )
    layer->triggerRepaint();
  bool began = false;
  const QMetaObject::Connection starting = QObject::connect( canvas, &QgsMapCanvas::renderStarting, [&began]() { began = true; } );
  canvas->refresh();
  QTest::qWaitFor( [&began]() { return began; }, 10000 );
  QObject::disconnect( starting );
  return began;
}

/**
 * Lets the frame under way end before the canvas can begin its next one: only the posted events
 * (the frame's own) are handled, not the timer that starts the next frame.
 */
void letFrameEnd( QgsMapCanvas *canvas )
{
  QElapsedTimer waited;
  waited.start();
  while ( canvas->isDrawing() && waited.elapsed() < 30000 )
  {
    QCoreApplication::sendPostedEvents();
    QThread::msleep( 5 );
  }
}

/**
 * The timing that left a re-render of every chart with the texts of a frame begun before its end:
 * a frame is under way once the last chart's new layers are in the project (the re-render waits
 * for events no more after that), and it ends right after the re-render, before the canvas's next
 * frame. The steps are read from the window's status bar.
 */
class FrameAcrossRerender : public QObject
{
  public:
    FrameAcrossRerender( VeskS101MainWin &window )
      : canvas( window.mapCanvas() )
    {
      connect( window.statusBar(), &QStatusBar::messageChanged, this, [this]( const QString &message ) {
        static const QRegularExpression lastChart( QStringLiteral( "\\((\\d+) of \\1\\): putting the layers on the map" ) );
        if ( lastChart.match( message ).hasMatch() )
          lastLayersDue = true;
        else if ( message.isEmpty() && std::exchange( held, false ) )
          letFrameEnd( canvas );
      } );
      connect( QgsProject::instance(), &QgsProject::layersAdded, this, [this]() {
        if ( !std::exchange( lastLayersDue, false ) )
          return;
        held = beginFrame( canvas );
        heldFrames += held;
      } );
    }

    //! How many re-renders had a frame held across their end.
    int heldFrames = 0;

  private:
    QgsMapCanvas *canvas = nullptr;
    bool lastLayersDue = false;
    bool held = false;
};
} // namespace

class TestChartStack : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void bothLoadOrders_data();
    void bothLoadOrders();
    void threeCellsTexts_data();
    void threeCellsTexts();
    void disableAllLeavesNoText();
    void changesOfWhatIsShownRedrawTexts();
    void followsDisplayScale_data();
    void followsDisplayScale();

  private:
    //! A window with the three cells of the estuary, opened together.
    std::unique_ptr<VeskS101MainWin> windowWithThreeCells( const QStringList &cells );

    QString harbour;
    QString coastal;
    QgsGeometry harbourArea;
    //! The coastal cell's features as built, from the row that loads it first.
    QMap<QString, int> coastalAlone;
};

void TestChartStack::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( QDir().mkpath( QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs" ) ) ) );
  // The Trieux estuary: a 1:12,000 harbour cell inside a 1:90,000 coastal one.
  harbour = TestData::path( QStringLiteral( "datasets/s101/101FR00571260.000" ) );
  coastal = TestData::path( QStringLiteral( "datasets/s101/101FR00369300.000" ) );
  VeskS101Dataset dataset;
  QString error;
  QVERIFY2( dataset.parse( harbour, FeatureCatalogue::instance(), error ), qPrintable( error ) );
  harbourArea = S101Renderer::datasetCoverage( dataset ).area;
  QVERIFY( !harbourArea.isNull() );
}

void TestChartStack::bothLoadOrders_data()
{
  QTest::addColumn<bool>( "harbourFirst" );
  QTest::newRow( "coastal cell first" ) << false;
  QTest::newRow( "harbour cell first" ) << true;
}

void TestChartStack::bothLoadOrders()
{
  QFETCH( bool, harbourFirst );
  auto window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  QgsMapCanvas *canvas = window->mapCanvas();

  for ( const QString &path : harbourFirst ? QStringList { harbour, coastal } : QStringList { coastal, harbour } )
  {
    QVERIFY( WindowTest::loadAndWait( *window, path ) );
    // Alone, the coastal cell draws inside the harbour's coverage.
    if ( path == coastal && !window->findDataset( harbour ) )
    {
      QVERIFY( !drawnInside( canvas, coastal, harbourArea ).isEmpty() );
      coastalAlone = featureCounts( canvas, coastal );
    }
  }
  QVERIFY( window->findDataset( harbour ) && window->findDataset( coastal ) );
  // In the harbour cell's range of display scales.
  canvas->setCenter( WindowTest::onMap( QgsPointXY( -3.2, 48.86 ) ) );
  canvas->zoomScale( 20000 );
  waitForFrame( canvas );

  QCOMPARE( canvasDatasetOrder( canvas->layers() ), ( QStringList { harbour, coastal } ) );
  const QString inside = drawnInside( canvas, coastal, harbourArea );
  QVERIFY2( inside.isEmpty(), qPrintable( inside ) );
  QVERIFY( featureCounts( canvas, coastal ).value( S101Renderer::LayerNames::Surfaces ) > 0 );
  QVERIFY( !drawnInside( canvas, harbour, harbourArea ).isEmpty() );

  // A query inside the harbour answers from the harbour cell alone.
  auto *table = window->findChild<VeskAttributeTable *>();
  QVERIFY( table );
  const QgsPointXY estuary( -3.2, 48.86 );
  QVERIFY( harbourArea.contains( &estuary ) );
  WindowTest::queryClick( *window, estuary );
  QStringList answered;
  for ( int i = 0; i < table->topLevelItemCount(); ++i )
    answered << table->topLevelItem( i )->data( 0, VeskAttributeTable::RoleDatasetPath ).toString();
  QCOMPARE( answered, QStringList { harbour } );

  // Without the harbour cell the coastal one draws everything it was built with again.
  removeDataset( window.get(), harbour );
  QCOMPARE( featureCounts( canvas, coastal ), coastalAlone );
  QVERIFY( !drawnInside( canvas, coastal, harbourArea ).isEmpty() );
}

void TestChartStack::threeCellsTexts_data()
{
  QTest::addColumn<QStringList>( "cells" );
  const QString approaches = TestData::path( QStringLiteral( "datasets/s101/101FR00471520.000" ) );
  QTest::newRow( "harbour first" ) << QStringList { harbour, coastal, approaches };
  QTest::newRow( "approaches first" ) << QStringList { approaches, coastal, harbour };
}

std::unique_ptr<VeskS101MainWin> TestChartStack::windowWithThreeCells( const QStringList &cells )
{
  auto window = std::make_unique<VeskS101MainWin>();
  window->resize( 1600, 1000 );
  window->show();
  if ( !QTest::qWaitForWindowExposed( window.get() ) )
    return nullptr;
  // Opened together, as the file dialog opens them.
  for ( const QString &path : cells )
    window->loadS101File( path );
  if ( !QTest::qWaitFor( [&window]() { return WindowTest::loadedAndDrawn( *window ); }, 120000 ) )
    return nullptr;
  return window;
}

void TestChartStack::threeCellsTexts()
{
  QFETCH( QStringList, cells );
  const std::unique_ptr<VeskS101MainWin> window = windowWithThreeCells( cells );
  QVERIFY( window );
  QgsMapCanvas *canvas = window->mapCanvas();
  canvas->setCenter( WindowTest::onMap( QgsPointXY( -3.2, 48.86 ) ) );
  canvas->zoomScale( 26000 );
  waitForFrame( canvas );
  for ( const QString &path : qAsConst( cells ) )
  {
    const QString inside = path == harbour ? QString() : drawnInside( canvas, path, harbourArea );
    QVERIFY2( inside.isEmpty(), qPrintable( inside ) );
  }

  // Views of the estuary at 1:26,000: which text the label engine would draw twice depends on the view.
  for ( const QgsPointXY &centre : { QgsPointXY( -3.24, 48.88 ), QgsPointXY( -3.2, 48.84 ), QgsPointXY( -3.16, 48.86 ),
                                     QgsPointXY( -3.16, 48.88 ) } )
  {
    canvas->setCenter( WindowTest::onMap( centre ) );
    canvas->zoomScale( 26000 );
    waitForFrame( canvas );
    QVERIFY( canvas->labelingResults() && !canvas->labelingResults()->allLabels().isEmpty() );
    const QStringList wrong = wrongTexts( canvas, harbour, harbourArea.buffer( -0.001, 4 ) );
    QVERIFY2( wrong.isEmpty(), qPrintable( centre.toString( 2 ) + QStringLiteral( ": " ) + wrong.join( QStringLiteral( "; " ) ) ) );
  }
}

void TestChartStack::disableAllLeavesNoText()
{
  const QString approaches = TestData::path( QStringLiteral( "datasets/s101/101FR00471520.000" ) );
  const std::unique_ptr<VeskS101MainWin> window = windowWithThreeCells( { harbour, coastal, approaches } );
  QVERIFY( window );
  QgsMapCanvas *canvas = window->mapCanvas();
  canvas->setCenter( WindowTest::onMap( QgsPointXY( -3.2, 48.86 ) ) );
  canvas->zoomScale( 26000 );
  waitForFrame( canvas );
  QVERIFY( !canvas->labelingResults()->allLabels().isEmpty() );

  QAction *groups = WindowTest::toolbarAction( *window, QStringLiteral( "Viewing Groups" ) );
  QVERIFY( groups );
  groups->trigger();
  auto *dialog = window->findChild<VeskViewingGroupDialog *>();
  QVERIFY( dialog );
  QPushButton *disableAll = nullptr;
  for ( QPushButton *button : dialog->findChildren<QPushButton *>() )
  {
    if ( button->text() == QLatin1String( "Disable All" ) )
      disableAll = button;
  }
  QVERIFY( disableAll );
  disableAll->click();
  waitForFrame( canvas );

  // What the canvas shows, not a render of its layers: a label image kept from before would show here.
  const QImage shown = canvas->viewport()->grab().toImage().convertToFormat( QImage::Format_RGB32 );
  const QRgb background = canvas->canvasColor().rgb();
  int marked = 0;
  for ( int y = 0; y < shown.height(); ++y )
  {
    for ( int x = 0; x < shown.width(); ++x )
      marked += shown.pixel( x, y ) != background;
  }
  QCOMPARE( marked, 0 );
  dialog->close();
}

void TestChartStack::changesOfWhatIsShownRedrawTexts()
{
  // As a user opens them: two cells together, then the harbour; its extent, two wheel steps in, a small pan.
  const QString approaches = TestData::path( QStringLiteral( "datasets/s101/101FR00471520.000" ) );
  auto window = std::make_unique<VeskS101MainWin>();
  window->resize( 1600, 1000 );
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  window->loadS101File( approaches );
  QVERIFY( WindowTest::loadAndWait( *window, coastal ) );
  QVERIFY( WindowTest::loadAndWait( *window, harbour ) );
  QgsMapCanvas *canvas = window->mapCanvas();
  emit WindowTest::catalog( *window ).zoomToDatasetRequested( harbour );
  wheelIn( canvas );
  wheelIn( canvas );
  const double pixel = canvas->mapUnitsPerPixel();
  canvas->setCenter( QgsPointXY( canvas->center().x() + 40 * pixel, canvas->center().y() - 20 * pixel ) );
  waitForFrame( canvas );
  QVERIFY( !shownTexts( canvas ).isEmpty() );

  QAction *groups = WindowTest::toolbarAction( *window, QStringLiteral( "Viewing Groups" ) );
  QVERIFY( groups );
  groups->trigger();
  QPointer<VeskViewingGroupDialog> dialog = window->findChild<VeskViewingGroupDialog *>();
  QVERIFY( dialog );
  QTreeWidget *tree = dialog->findChild<QTreeWidget *>();
  QVERIFY( tree );
  const auto press = [&dialog]( const QString &text ) {
    for ( QPushButton *button : dialog->findChildren<QPushButton *>() )
    {
      if ( button->text() == text )
        button->click();
    }
  };
  const auto switchGroup = [tree]( const QString &id, bool on ) {
    const QList<QTreeWidgetItem *> rows = tree->findItems( id, Qt::MatchExactly | Qt::MatchRecursive, 1 );
    if ( !rows.isEmpty() )
      rows.first()->setCheckState( 0, on ? Qt::Checked : Qt::Unchecked );
  };

  // A type with texts in this view, as the harbour's catalogue rows switch it.
  quint16 typeCode = 0;
  for ( const QgsLabelPosition &label : canvas->labelingResults()->allLabels() )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( QgsProject::instance()->mapLayer( label.layerID ) );
    if ( layer && datasetOf( layer ) == harbour && !layer->name().startsWith( QLatin1String( "S-101 Soundings" ) ) )
    {
      typeCode = static_cast<quint16>( layer->getFeature( label.featureId ).attribute( QStringLiteral( "NFTC" ) ).toUInt() );
      break;
    }
  }
  QVERIFY( typeCode != 0 );
  const auto switchType = [this, &window, typeCode, canvas]( bool visible ) {
    // Clicked while a frame is being drawn, which ends before the next one begins.
    QVERIFY( beginFrame( canvas ) );
    emit WindowTest::catalog( *window ).featureTypeVisibilityChanged( harbour, typeCode, visible );
    letFrameEnd( canvas );
  };

  FrameAcrossRerender timing( *window );
  const QList<std::pair<QString, std::function<void()>>> changes {
    { QStringLiteral( "Disable All" ), [&]() { press( QStringLiteral( "Disable All" ) ); } },
    { QStringLiteral( "Enable All" ), [&]() { press( QStringLiteral( "Enable All" ) ); } },
    { QStringLiteral( "group 25010 off (navigation lines)" ), [&]() { switchGroup( QStringLiteral( "25010" ), false ); } },
    { QStringLiteral( "group 25010 on" ), [&]() { switchGroup( QStringLiteral( "25010" ), true ); } },
    { QStringLiteral( "type off" ), [&]() { switchType( false ); } },
    { QStringLiteral( "type on" ), [&]() { switchType( true ); } },
  };
  QStringList wrong;
  for ( const auto &[name, change] : changes )
  {
    change();
    waitForFrame( canvas );
    const QStringList shown = shownTexts( canvas );
    const QStringList fresh = freshTexts( canvas );
    if ( shown != fresh )
      wrong << QStringLiteral( "%1: %2 texts shown, %3 in a fresh render" ).arg( name ).arg( shown.size() ).arg( fresh.size() );
  }
  dialog->close();
  QCOMPARE( timing.heldFrames, 4 );
  QVERIFY2( wrong.isEmpty(), qPrintable( wrong.join( QStringLiteral( "; " ) ) ) );
}

void TestChartStack::followsDisplayScale_data()
{
  QTest::addColumn<QString>( "alone" ); // the cell that should draw as if alone
  QTest::addColumn<QStringList>( "others" );
  QTest::addColumn<double>( "scale" ); // 0: the full extent
  QTest::addColumn<double>( "longitude" );
  QTest::addColumn<double>( "latitude" );

  const QString approaches = QStringLiteral( "101FR00471520.000" );
  const QString harbourCell = QStringLiteral( "101FR00571260.000" );
  QTest::newRow( "harbour zoomed out: the approaches draw" ) << approaches << QStringList { harbourCell } << 52600.0 << -3.175 << 48.92;
  QTest::newRow( "harbour in range: the harbour draws" ) << harbourCell << QStringList { approaches } << 20000.0 << -3.18 << 48.84;
  QTest::newRow( "only the coastal cell in range" ) << QStringLiteral( "101FR00369300.000" ) << QStringList { approaches, harbourCell } << 200000.0
                                                    << -3.45 << 48.9;
  QTest::newRow( "a lone cell at its full extent" ) << harbourCell << QStringList() << 0.0 << 0.0 << 0.0;
}

void TestChartStack::followsDisplayScale()
{
  QFETCH( QString, alone );
  QFETCH( QStringList, others );
  QFETCH( double, scale );
  QFETCH( double, longitude );
  QFETCH( double, latitude );
  const QString cells = QStringLiteral( "datasets/s101/" );
  const QString alonePath = TestData::path( cells + alone );

  auto window = std::make_unique<VeskS101MainWin>();
  window->resize( 1600, 1000 );
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  QgsMapCanvas *canvas = window->mapCanvas();
  const auto showView = [&]() {
    if ( scale > 0.0 )
    {
      canvas->setCenter( WindowTest::onMap( QgsPointXY( longitude, latitude ) ) );
      canvas->zoomScale( scale );
    }
    else
    {
      canvas->zoomToFullExtent();
    }
    waitForFrame( canvas );
    return S101Renderer::ChartProjection().toDegrees( canvas->extent() );
  };

  QVERIFY( WindowTest::loadAndWait( *window, alonePath ) );
  const QgsRectangle view = showView();
  const QMap<QString, QPair<int, int>> drawnAlone = drawnIn( canvas, alonePath, view );
  int features = 0;
  for ( const QPair<int, int> &counts : drawnAlone )
    features += counts.first;
  QVERIFY( features > 0 );

  for ( const QString &other : qAsConst( others ) )
    window->loadS101File( TestData::path( cells + other ) );
  QVERIFY( QTest::qWaitFor( [&window]() { return WindowTest::loadedAndDrawn( *window ); }, 120000 ) );
  QAction *nodes = WindowTest::toolbarAction( *window, QStringLiteral( "Show Nodes" ) );
  QVERIFY( nodes );
  nodes->setChecked( true );
  showView();

  // The cell draws everything it draws alone, and the others draw nothing where it covers.
  QCOMPARE( drawnIn( canvas, alonePath, view ), drawnAlone );
  VeskS101Dataset *dataset = window->findDataset( alonePath );
  QVERIFY( dataset );
  const QgsGeometry coverage = S101Renderer::datasetCoverage( *dataset ).area.intersection( QgsGeometry::fromRect( view ) );
  for ( const QString &other : qAsConst( others ) )
  {
    const QString inside = drawnInside( canvas, TestData::path( cells + other ), coverage );
    QVERIFY2( inside.isEmpty(), qPrintable( other + QStringLiteral( ": " ) + inside ) );
  }

  // The node markers there are the cell's own points.
  const QgsGeometry inner = coverage.buffer( -0.001, 4 );
  int ownPoints = 0;
  for ( const PointPrimitive &point : dataset->points.items )
  {
    const QgsPointXY at( point.x, point.y );
    ownPoints += inner.contains( &at );
  }
  QgsVectorLayer *nodeLayer = nullptr;
  for ( QgsMapLayer *layer : canvas->layers() )
  {
    if ( layer->name() == QLatin1String( "S-101 Nodes" ) )
      nodeLayer = qobject_cast<QgsVectorLayer *>( layer );
  }
  QVERIFY( nodeLayer );
  int markers = 0;
  QgsFeature marker;
  QgsFeatureIterator it = nodeLayer->dataProvider()->getFeatures( QgsFeatureRequest().setFilterRect( inner.boundingBox() ) );
  while ( it.nextFeature( marker ) )
    markers += inner.intersects( marker.geometry() );
  QCOMPARE( markers, ownPoints );

  // A query on a light of the cell answers with that light.
  const S101Feature *light = nullptr;
  QgsPointXY lightAt;
  for ( const S101Feature &feature : dataset->features )
  {
    if ( !feature.typeName.startsWith( QLatin1String( "Light" ) ) || feature.spatialAssociations.empty() ||
         feature.spatialAssociations.front().kind != PrimitiveKind::Point )
      continue;
    const PointPrimitive *point = dataset->points.findPoint( feature.spatialAssociations.front().recordId );
    if ( point && inner.contains( &( lightAt = QgsPointXY( point->x, point->y ) ) ) )
    {
      light = &feature;
      break;
    }
  }
  QVERIFY( light );
  WindowTest::queryClick( *window, lightAt );
  QStringList answered;
  bool listed = false;
  VeskAttributeTable &table = WindowTest::attributeTable( *window );
  for ( int i = 0; i < table.topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *datasetRow = table.topLevelItem( i );
    answered << QFileInfo( datasetRow->data( 0, VeskAttributeTable::RoleDatasetPath ).toString() ).fileName();
    for ( int j = 0; j < datasetRow->childCount(); ++j )
    {
      const QTreeWidgetItem *row = datasetRow->child( j );
      listed = listed || row->data( 0, VeskAttributeTable::RoleRecordId ).toUInt() == static_cast<quint32>( light->recordId );
    }
  }
  QCOMPARE( answered, QStringList { alone } );
  QVERIFY2( listed, qPrintable( light->typeName + QStringLiteral( " %1" ).arg( light->recordId ) ) );

  // A cell drawn over at this scale is zoomed to all the same.
  for ( const QString &other : qAsConst( others ) )
  {
    const QString path = TestData::path( cells + other );
    emit WindowTest::catalog( *window ).zoomToDatasetRequested( path );
    const QgsRectangle shown = S101Renderer::ChartProjection().toDegrees( canvas->extent() );
    QVERIFY2( shown.contains( S101Renderer::datasetCoverage( *window->findDataset( path ) ).area.boundingBox() ), qPrintable( other ) );
  }
}

VESK_QGIS_TEST_MAIN( TestChartStack )
#include "tst_app_chartstack.moc"
