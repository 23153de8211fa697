// Loads off the GUI thread: the window keeps its event loop while a cell loads,
// a second open waits for the first, and Close ENC, the Cancel button, a
// re-render asked for meanwhile and the window's end all meet a load under way.

#include "app/VeskS101MainWin.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <qgsmapcanvas.h>
#include <qgsmaplayer.h>
#include <qgsproject.h>

#include <memory>

class TestLoad : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void loadKeepsTheWindowResponsive();
    void secondOpenWaitsForTheFirst();
    void closeOrCancelDuringLoad_data();
    void closeOrCancelDuringLoad();
    void rerenderDuringLoadFollowsIt();
    void loadedChartDrawnInView_data();
    void loadedChartDrawnInView();
    void windowClosedDuringLoad();

  private:
    //! Waits for the window's loads to end and their chart to be drawn, closing any message box met meanwhile; the titles of those boxes.
    QStringList waitForLoads();
    QToolButton *cancelButton() const;
    //! Closes every dataset as Close ENC does, answering its question with Yes.
    void closeAll();

    std::unique_ptr<VeskS101MainWin> window;
    //! The largest cell: its load lasts long enough to act during it.
    QString large;
    QString small;
};

void TestLoad::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( QDir().mkpath( QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs" ) ) ) );
  large = TestData::path( QStringLiteral( "datasets/s101/101FR00471520.000" ) );
  small = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
}

void TestLoad::init()
{
  QVERIFY( !window->isLoading() );
  if ( QgsProject::instance()->mapLayers().isEmpty() )
    return;
  closeAll();
  QVERIFY( QgsProject::instance()->mapLayers().isEmpty() );
}

void TestLoad::closeAll()
{
  AppTest::handleModals( [&]() { WindowTest::toolbarAction( *window, QStringLiteral( "Close ENC" ) )->trigger(); },
                         { []( QWidget *widget ) { qobject_cast<QMessageBox *>( widget )->button( QMessageBox::Yes )->click(); } } );
}

void TestLoad::cleanupTestCase()
{
  window.reset();
}

QStringList TestLoad::waitForLoads()
{
  QStringList titles;
  QTimer closer;
  closer.setInterval( 0 );
  connect( &closer, &QTimer::timeout, [&titles]() {
    if ( QWidget *box = QApplication::activeModalWidget() )
    {
      titles << box->windowTitle();
      box->close();
    }
  } );
  closer.start();
  const bool ended = QTest::qWaitFor( [this]() { return WindowTest::loadedAndDrawn( *window ); }, 120000 );
  closer.stop();
  if ( !ended )
    titles << QStringLiteral( "still loading" );
  return titles;
}

QToolButton *TestLoad::cancelButton() const
{
  for ( QToolButton *button : window->statusBar()->findChildren<QToolButton *>() )
  {
    if ( button->text() == QLatin1String( "Cancel" ) )
      return button;
  }
  return nullptr;
}

void TestLoad::loadKeepsTheWindowResponsive()
{
  QSignalSpy finished( window.get(), &VeskS101MainWin::loadsFinished );
  window->loadS101File( large );
  // The open returns at once: the dataset is not there yet, the status bar says what is going on.
  QVERIFY( window->isLoading() );
  QVERIFY( !window->findDataset( large ) );
  QVERIFY( window->statusBar()->currentMessage().startsWith( QStringLiteral( "Loading 101FR00471520.000: " ) ) );
  QVERIFY( cancelButton() && cancelButton()->isVisible() );

  // Timers keep firing while the cell loads.
  int ticks = 0;
  int ticksWhileLoading = 0;
  QTimer ticker;
  ticker.setInterval( 10 );
  connect( &ticker, &QTimer::timeout, [&]() {
    ++ticks;
    ticksWhileLoading += window->isLoading() ? 1 : 0;
  } );
  ticker.start();
  QCOMPARE( waitForLoads(), QStringList() );
  ticker.stop();
  QVERIFY2( ticksWhileLoading > 1, qPrintable( QStringLiteral( "%1 of %2 ticks during the load" ).arg( ticksWhileLoading ).arg( ticks ) ) );

  QCOMPARE( finished.size(), 1 );
  QVERIFY( window->findDataset( large ) );
  QVERIFY( !window->mapCanvas()->layers().isEmpty() );
  QVERIFY( !cancelButton()->isVisible() );
  QCOMPARE( window->statusBar()->currentMessage(), QString() );
  QVERIFY( QGuiApplication::overrideCursor() == nullptr );
  // The layers were made on the load's thread and belong to the GUI thread now, with their providers.
  for ( QgsMapLayer *layer : window->mapCanvas()->layers() )
  {
    QCOMPARE( layer->thread(), window->thread() );
    QCOMPARE( layer->dataProvider()->thread(), window->thread() );
  }
}

void TestLoad::secondOpenWaitsForTheFirst()
{
  QSignalSpy finished( window.get(), &VeskS101MainWin::loadsFinished );
  window->loadS101File( large );
  window->loadS101File( small );
  QVERIFY( !window->findDataset( small ) );
  // A file under way or waiting is not taken a second time.
  QString refusal;
  AppTest::handleModals( [&]() { window->loadS101File( small ); }, { [&refusal]( QWidget *box ) {
                           refusal = box->windowTitle();
                           box->close();
                         } } );
  QCOMPARE( refusal, QStringLiteral( "Dataset Already Loaded" ) );

  QCOMPARE( waitForLoads(), QStringList() );
  QCOMPARE( finished.size(), 1 );
  QVERIFY( window->findDataset( large ) && window->findDataset( small ) );
  QCOMPARE( window->findChild<QTreeWidget *>()->topLevelItemCount(), 2 );
}

void TestLoad::closeOrCancelDuringLoad_data()
{
  QTest::addColumn<bool>( "byClose" );
  QTest::newRow( "Close ENC" ) << true;
  QTest::newRow( "Cancel button" ) << false;
}

void TestLoad::closeOrCancelDuringLoad()
{
  QFETCH( bool, byClose );
  QVERIFY( WindowTest::loadAndWait( *window, small ) );
  window->loadS101File( large );
  QVERIFY( window->isLoading() );
  if ( byClose )
  {
    closeAll();
  }
  else
  {
    QTest::mouseClick( cancelButton(), Qt::LeftButton );
  }
  QCOMPARE( waitForLoads(), QStringList() );

  // The large cell never arrives; Close ENC took the small one too, Cancel left it.
  QVERIFY( !window->findDataset( large ) );
  QCOMPARE( window->findDataset( small ) != nullptr, !byClose );
  QCOMPARE( QgsProject::instance()->mapLayers().isEmpty(), byClose );
  if ( !byClose )
    QCOMPARE( window->statusBar()->currentMessage(), QStringLiteral( "Loading 101FR00471520.000 cancelled" ) );

  // Given up, the file opens again.
  QVERIFY( WindowTest::loadAndWait( *window, large ) );
  QVERIFY( window->findDataset( large ) );
}

void TestLoad::rerenderDuringLoadFollowsIt()
{
  QVERIFY( WindowTest::loadAndWait( *window, small ) );
  const QList<QgsMapLayer *> before = window->mapCanvas()->layers();
  // By id: a new layer may take the address of one deleted.
  QStringList beforeIds;
  for ( QgsMapLayer *layer : before )
    beforeIds << layer->id();
  window->loadS101File( large );
  // The engine is the load's: the re-render waits, and then draws both cells.
  window->rerenderAllDatasets();
  QCOMPARE( window->mapCanvas()->layers(), before );
  QCOMPARE( waitForLoads(), QStringList() );
  QVERIFY( window->findDataset( large ) );
  QVERIFY( !beforeIds.isEmpty() );
  for ( QgsMapLayer *layer : window->mapCanvas()->layers() )
    QVERIFY( !beforeIds.contains( layer->id() ) );
}

void TestLoad::loadedChartDrawnInView_data()
{
  // What happens once the load has ended, while its chart is drawn; whether a frame comes.
  QTest::addColumn<QString>( "meanwhile" );
  QTest::addColumn<bool>( "framed" );
  QTest::newRow( "nothing" ) << QString() << true;
  QTest::newRow( "zoom, a newer frame" ) << QStringLiteral( "zoom" ) << true;
  QTest::newRow( "render stopped" ) << QStringLiteral( "stop" ) << false;
  QTest::newRow( "Close ENC" ) << QStringLiteral( "close" ) << false;
}

void TestLoad::loadedChartDrawnInView()
{
  QFETCH( QString, meanwhile );
  QFETCH( bool, framed );
  QgsMapCanvas *canvas = window->mapCanvas();
  const QProgressBar *progress = window->statusBar()->findChild<QProgressBar *>();
  QVERIFY( progress );

  // The load has ended, the frame of its chart is still to come: said, with the bar busy.
  QSignalSpy frames( canvas, &QgsMapCanvas::mapCanvasRefreshed );
  int framesBefore = -1;
  QString said;
  bool busy = false;
  bool cancellable = true;
  connect( window.get(), &VeskS101MainWin::loadsFinished, this, [&]() {
    framesBefore = frames.size();
    said = window->statusBar()->currentMessage();
    busy = progress->isVisible() && progress->maximum() == 0;
    cancellable = cancelButton()->isVisible();
    if ( meanwhile == QLatin1String( "close" ) )
      QTimer::singleShot( 0, this, [this]() { closeAll(); } );
    // Acted on once the chart's render has begun.
    connect( canvas, &QgsMapCanvas::renderStarting, this, [&]() {
      disconnect( canvas, &QgsMapCanvas::renderStarting, this, nullptr );
      if ( meanwhile == QLatin1String( "zoom" ) )
        QTimer::singleShot( 0, canvas, [canvas]() { canvas->zoomByFactor( 0.5 ); } );
      else if ( meanwhile == QLatin1String( "stop" ) )
        QTimer::singleShot( 0, canvas, &QgsMapCanvas::stopRendering );
    } );
  } );
  window->loadS101File( large );
  QVERIFY( QTest::qWaitFor( [this]() { return WindowTest::loadedAndDrawn( *window ); }, 120000 ) );
  disconnect( window.get(), &VeskS101MainWin::loadsFinished, this, nullptr );
  disconnect( canvas, &QgsMapCanvas::renderStarting, this, nullptr );

  QCOMPARE( said, QStringLiteral( "Loading 101FR00471520.000: drawing the chart..." ) );
  QVERIFY( busy );
  QVERIFY( !cancellable );
  // Ended with the frame, not with the one a zoom gave up for it.
  QCOMPARE( frames.size() > framesBefore, framed );
  QVERIFY( !canvas->isDrawing() || !framed );
  QCOMPARE( window->statusBar()->currentMessage(), QString() );
  QVERIFY( !progress->isVisible() );
}

void TestLoad::windowClosedDuringLoad()
{
  auto other = std::make_unique<VeskS101MainWin>();
  other->loadS101File( large );
  QVERIFY( other->isLoading() );
  // The window waits for the load's thread before its engine goes.
  other.reset();
  QVERIFY( window );
}

VESK_QGIS_TEST_MAIN( TestLoad )
#include "tst_app_load.moc"
