// Overlapping cells on the canvas, offscreen: the cell of the larger scale is
// stacked on top whatever the load order, the cell beneath draws nothing where
// it is covered (no fill, line, symbol, text or sounding) and answers no query
// there, and a removal gives it back what was cut. Three cells opened at once,
// in either order: the harbour's views draw no text of the coarser cells, and
// no text twice over itself; with every viewing group off the canvas shows an
// empty chart, texts included.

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

#include <qgsgeometryengine.h>
#include <qgslabelingresults.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>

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

VESK_QGIS_TEST_MAIN( TestChartStack )
#include "tst_app_chartstack.moc"
