// The viewer's main road once, as a user walks it: two cells loaded, a query
// click, a pick in the catalogue dock and in the attribute table, node markers,
// the first cell removed and the second re-rendered after a settings change,
// Close ENC. Its point is the sanitizer run: no report on any step.

#include "app/VeskAttributeTable.h"
#include "app/VeskCatalogView.h"
#include "app/VeskS101MainWin.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QToolBar>
#include <QTreeWidget>

#include <qgsmapcanvas.h>
#include <qgsmaptopixel.h>
#include <qgsproject.h>
#include <qgsrubberband.h>

#include <memory>

class TestRoad : public QObject
{
    Q_OBJECT

  private slots:
    void road();

  private:
    int bandCount( QgsMapCanvas *canvas ) const;
};

int TestRoad::bandCount( QgsMapCanvas *canvas ) const
{
  int count = 0;
  for ( QGraphicsItem *item : canvas->scene()->items() )
    count += dynamic_cast<QgsRubberBand *>( item ) ? 1 : 0;
  return count;
}

void TestRoad::road()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( QDir().mkpath( QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs" ) ) ) );
  const QString first = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  const QString second = TestData::path( QStringLiteral( "datasets/s101/101FR00369300.000" ) );
  auto window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  QgsMapCanvas *canvas = window->mapCanvas();

  window->loadS101File( first );
  QVERIFY( WindowTest::loadAndWait( *window, second ) );
  QVERIFY( window->findDataset( first ) && window->findDataset( second ) );
  QTest::qWait( 600 );

  // A query click where the first cell has a point feature.
  const VeskS101Dataset *dataset = window->findDataset( first );
  const PointPrimitive *point = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    if ( !feature.spatialAssociations.empty() && feature.spatialAssociations.front().kind == PrimitiveKind::Point )
      point = dataset->points.findPoint( feature.spatialAssociations.front().recordId );
    if ( point )
      break;
  }
  QVERIFY( point );
  canvas->zoomScale( 20000 );
  canvas->setCenter( WindowTest::onMap( QgsPointXY( point->x, point->y ) ) );
  WindowTest::toolbarAction( *window, QStringLiteral( "Query Info" ) )->setChecked( true );
  QTest::mouseClick( canvas->viewport(), Qt::LeftButton, Qt::NoModifier, WindowTest::pixelAt( *canvas, QgsPointXY( point->x, point->y ) ) );
  auto *table = window->findChild<VeskAttributeTable *>();
  QVERIFY( table->topLevelItemCount() >= 1 && table->topLevelItem( 0 )->childCount() >= 1 );

  // A feature row of the table highlights its feature, with Zoom to Object on.
  WindowTest::toolbarAction( *window, QStringLiteral( "Zoom to Object" ) )->setChecked( true );
  QTreeWidgetItem *featureRow = table->topLevelItem( 0 )->child( 0 );
  table->scrollToItem( featureRow );
  QTest::mouseClick( table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualItemRect( featureRow ).center() );
  QVERIFY( bandCount( canvas ) >= 1 );

  // A feature row of the catalogue dock.
  auto *tree = window->findChild<VeskCatalogView *>()->findChild<QTreeWidget *>();
  QTreeWidgetItem *root = tree->topLevelItem( 0 );
  root->setExpanded( true );
  QTreeWidgetItem *group = root->child( root->childCount() - 1 );
  group->setExpanded( true );
  QTreeWidgetItem *row = group->child( 0 );
  tree->scrollToItem( row );
  QTest::mouseClick( tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect( row ).center() );
  QCOMPARE( table->topLevelItemCount(), 1 );
  WindowTest::toolbarAction( *window, QStringLiteral( "Show Nodes" ) )->trigger();
  QTest::qWait( 400 );

  // The first cell goes; the second is drawn again after a change of the portrayal settings.
  emit WindowTest::catalog( *window ).removeDatasetRequested( first );
  QCOMPARE( bandCount( canvas ), 0 );
  window->portrayal().contextValues.insert( QStringLiteral( "SafetyDepth" ), 10.0 );
  window->portrayal().markContextChanged();
  window->rebuildLayersFromDataset();
  QVERIFY( !QgsProject::instance()->mapLayers().isEmpty() );
  QTest::qWait( 600 );

  const int boxes = AppTest::handleModals( [&]() { WindowTest::toolbarAction( *window, QStringLiteral( "Close ENC" ) )->trigger(); },
                                           { []( QWidget *widget ) {
                                             qobject_cast<QMessageBox *>( widget )->button( QMessageBox::Yes )->click();
                                           } } );
  QCOMPARE( boxes, 1 );
  QVERIFY( QgsProject::instance()->mapLayers().isEmpty() );
  window.reset();
}

VESK_QGIS_TEST_MAIN( TestRoad )
#include "tst_app_road.moc"
