/*
 * Drives one real main window through its construction log, toolbar, map tools, palette, logo
 * overlay, scale timer and open dialog. The window is built once and shared, and Qt Test runs the
 * slots in the order they are declared, so each test starts from the state the one before it left.
 * That is why tests put back what they change: the dock is reopened, the light palette set again,
 * Pan made active again. The checks on toolbar and map tools come before the last test, which is
 * the one that opens a cell. Toolbar actions are found by their visible text and logs are read
 * from the folder beside the program.
 */
#include "app/VeskCatalogView.h"
#include "app/VeskS101MainWin.h"
#include "diagnostics/DebugLogger.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>

#include <qgsmapcanvas.h>
#include <qgsmaptoolemitpoint.h>
#include <qgsmaptoolpan.h>
#include <qgsmaptoolzoom.h>

#include <memory>

namespace
{
// An empty name gives the logs folder itself, which is how initTestCase gets the path it creates.
QString logPath( const QString &name )
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs/" ) + name );
}

// A file that cannot be opened gives an empty list, so a missing log shows up in the caller's
// comparison or size check. Text ending in a newline gives a last, empty entry: "a\nb\n" becomes
// three.
QStringList logLines( const QString &name )
{
  QFile file( logPath( name ) );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return {};
  return QString::fromUtf8( file.readAll() ).split( QLatin1Char( '\n' ) );
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void constructionStepsAndChannels();
    void toolbarActions();
    void queryInfoReturnsToPan();
    void darkPaletteTintsToolbarIcons();
    void logoOverlayCoversCanvas();
    void scaleBurstGivesOneSoundingTimeout();
    void openDialogStartsInAFolderThatExists();

  private:
    // Separators are in the list too, with empty text. The toolbar is found by object name at each
    // call, so renaming it in the window breaks nearly every test here.
    QList<QAction *> navigationActions() const { return window->findChild<QToolBar *>( QStringLiteral( "navToolbar" ) )->actions(); }
    QAction *action( const QString &text ) const;

    std::unique_ptr<VeskS101MainWin> window;
};

void TestMainWindow::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  // main makes the logs folder and empties the crash log before the window exists.
  QVERIFY( QDir().mkpath( logPath( QString() ) ) );
  // The construction steps are compared as a whole list, so lines left by an earlier run would
  // count as extra steps. The result is ignored because on a first run there is no file to remove.
  QFile::remove( logPath( QStringLiteral( "crash.log" ) ) );
  window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
}

void TestMainWindow::cleanupTestCase()
{
  // Destroys the window while the application object still exists, as widgets need.
  window.reset();
}

// The text must match exactly, and the first match wins. Callers use the result without a null
// check, so pass only texts listed in toolbarActions.
QAction *TestMainWindow::action( const QString &text ) const
{
  for ( QAction *a : navigationActions() )
  {
    if ( a->text() == text )
      return a;
  }
  return nullptr;
}

void TestMainWindow::constructionStepsAndChannels()
{
  QStringList steps;
  for ( const QString &line : logLines( QStringLiteral( "crash.log" ) ) )
  {
    // The prefix is 14 characters long, bracket to trailing space, so mid( 14 ) leaves just the
    // step's text.
    if ( line.startsWith( QLatin1String( "[initMainWin] " ) ) )
      steps << line.mid( 14 );
  }
  const QStringList expected = {
    QStringLiteral( "start" ),
    QStringLiteral( "QgsMapCanvas construction" ),
    QStringLiteral( "QgsMapCanvas OK \u2014 building toolbar" ),
    QStringLiteral( "toolbar OK \u2014 creating map tools" ),
    QStringLiteral( "map tools OK \u2014 initialising debug logger" ),
    QStringLiteral( "debug logger OK \u2014 loading Feature Catalogue" ),
    QStringLiteral( "Feature Catalogue OK \u2014 loading Portrayal Catalogue" ),
    QStringLiteral( "Portrayal Catalogue OK \u2014 connecting signals" ),
    QStringLiteral( "initMainWin complete" ),
  };
  QCOMPARE( steps, expected );

  // Has to come before the channel files are read, so that they hold what was logged so far.
  DebugLogger::instance()->flushAll();
  for ( const char *channel : { "catalog", "enc_parse", "portrayal", "render" } )
  {
    const QStringList lines = logLines( QStringLiteral( "%1.log" ).arg( QLatin1String( channel ) ) );
    // Guards the fixed positions read below, the highest of which is index 7.
    QVERIFY2( lines.size() > 7, channel );
    QCOMPARE( lines.at( 1 ), QStringLiteral( "Vesk ENC Debug Log - Channel: %1" ).arg( QLatin1String( channel ) ) );
    QVERIFY( lines.at( 6 ).endsWith( QLatin1String( "] === Vesk S-101 ENC Viewer - Session Started ===" ) ) );
    QCOMPARE( lines.at( 7 ), QString() );
  }

  // Joined again because the entries looked for run over several lines. The two status texts
  // differ in their padding, so one entry cannot satisfy both checks.
  const QString catalog = logLines( QStringLiteral( "catalog.log" ) ).join( QLatin1Char( '\n' ) );
  QVERIFY( catalog.contains( QLatin1String( "[INFO] [FEATURE CATALOG]\n  Path: " ) ) );
  QVERIFY( catalog.contains( QLatin1String( "[INFO]   Status : OK\n" ) ) );
  // The counts belong to the installed Portrayal Catalogue and change with it.
  QVERIFY( catalog.contains( QLatin1String( "[INFO]   Status      : OK\n  Symbols     : 718\n  Line Styles : 59\n  Area Fills  : 25\n  Color Profile: Valid\n" ) ) );
}

void TestMainWindow::toolbarActions()
{
  struct Expected
  {
    // Empty marks a separator, whose other fields are not compared.
    QString text;
    bool checkable;
    bool checked = false;
  };
  const QList<Expected> expected = {
    { QStringLiteral( "Open S-101" ), false },
    { QStringLiteral( "Close ENC" ), false },
    { QStringLiteral( "Pan" ), false },
    { QStringLiteral( "Zoom In" ), false },
    { QStringLiteral( "Zoom Out" ), false },
    { QStringLiteral( "Full Extent" ), false },
    { QString(), false },
    { QStringLiteral( "Context Parameters" ), false },
    { QStringLiteral( "Preferences" ), false },
    { QStringLiteral( "Viewing Groups" ), false },
    { QString(), false },
    { QStringLiteral( "Query Info" ), true },
    { QStringLiteral( "Show Nodes" ), true },
    { QString(), false },
    { QStringLiteral( "Zoom to Object" ), true },
    { QStringLiteral( "Clear Selection" ), false },
    { QString(), false },
    // The docks' own switches: on while the dock is open.
    { QStringLiteral( "Catalog" ), true, true },
    { QStringLiteral( "Feature Information" ), true, true },
    { QString(), false },
    { QStringLiteral( "About" ), false },
  };
  const QList<QAction *> actions = navigationActions();
  // Compared first so that the loop can index both lists by the same position.
  QCOMPARE( actions.size(), expected.size() );

  QList<QImage> icons;
  for ( int i = 0; i < actions.size(); ++i )
  {
    QAction *a = actions.at( i );
    QCOMPARE( a->isSeparator(), expected.at( i ).text.isEmpty() );
    if ( a->isSeparator() )
      continue;
    QCOMPARE( a->text(), expected.at( i ).text );
    QCOMPARE( a->isCheckable(), expected.at( i ).checkable );
    QCOMPARE( a->isChecked(), expected.at( i ).checked );
    QVERIFY( a->shortcut().isEmpty() );
    QVERIFY( !a->toolTip().isEmpty() );
    // Icons cannot be compared with each other, but images compare by their pixels, which is what
    // finds a repeated icon.
    const QImage image = a->icon().pixmap( 32, 32 ).toImage();
    QVERIFY2( !image.isNull(), qPrintable( a->text() ) );
    QVERIFY2( !icons.contains( image ), qPrintable( a->text() + QStringLiteral( ": icon repeats another" ) ) );
    icons << image;
  }
  // 21 entries less 5 separators.
  QCOMPARE( icons.size(), 16 );

  // A closed dock comes back from its switch.
  QDockWidget *catalog = window->findChild<VeskCatalogView *>();
  catalog->close();
  QVERIFY( !action( QStringLiteral( "Catalog" ) )->isChecked() );
  action( QStringLiteral( "Catalog" ) )->trigger();
  QVERIFY( catalog->isVisible() );
  QVERIFY( action( QStringLiteral( "Catalog" ) )->isChecked() );
}

void TestMainWindow::queryInfoReturnsToPan()
{
  QgsMapCanvas *canvas = window->mapCanvas();
  QVERIFY( qobject_cast<QgsMapToolPan *>( canvas->mapTool() ) );

  action( QStringLiteral( "Zoom In" ) )->trigger();
  QVERIFY( qobject_cast<QgsMapToolZoom *>( canvas->mapTool() ) );
  // setChecked emits toggled but not triggered, so the window must follow the checked state and
  // not the click.
  action( QStringLiteral( "Query Info" ) )->setChecked( true );
  QVERIFY( qobject_cast<QgsMapToolEmitPoint *>( canvas->mapTool() ) );
  action( QStringLiteral( "Query Info" ) )->setChecked( false );
  QVERIFY( qobject_cast<QgsMapToolPan *>( canvas->mapTool() ) );

  // Picking another tool unchecks Query Info.
  action( QStringLiteral( "Query Info" ) )->setChecked( true );
  action( QStringLiteral( "Zoom Out" ) )->trigger();
  QVERIFY( !action( QStringLiteral( "Query Info" ) )->isChecked() );

  // No test has opened a cell yet, so switching Zoom to Object on must leave the view where it is.
  const QgsRectangle extent = canvas->extent();
  action( QStringLiteral( "Zoom to Object" ) )->setChecked( true );
  QCOMPARE( canvas->extent(), extent );
  action( QStringLiteral( "Zoom to Object" ) )->setChecked( false );
  action( QStringLiteral( "Pan" ) )->trigger();
}

void TestMainWindow::darkPaletteTintsToolbarIcons()
{
  const auto tintedActions = [this]() {
    QStringList tinted;
    for ( QAction *a : navigationActions() )
    {
      if ( !a->isSeparator() && AppTest::isTintedGrey( a->icon() ) )
        tinted << a->text();
    }
    return tinted;
  };

  window->setPalette( AppTest::paletteWithWindow( QColor( 35, 35, 40 ) ) );
  // Read straight after setPalette with no wait, so the icons must be redone within that call.
  const QStringList tinted = tintedActions();
  // All 16 actions but About, which keeps its own colours.
  QCOMPARE( tinted.size(), 15 );
  QVERIFY( !tinted.contains( QStringLiteral( "About" ) ) );

  window->setPalette( AppTest::paletteWithWindow( QColor( 239, 239, 239 ) ) );
  QCOMPARE( tintedActions(), QStringList() );
}

void TestMainWindow::logoOverlayCoversCanvas()
{
  QLabel *logo = nullptr;
  // Looked up again on each retry, since the overlay may not exist yet; the inner parentheses mark
  // the assignment as intended.
  QTRY_VERIFY( ( logo = window->findChild<QLabel *>( QStringLiteral( "logoOverlay" ) ) ) );
  QgsMapCanvas *canvas = window->mapCanvas();
  // Worked out anew at each call because a resize changes the canvas. The position is mapped to
  // the window, so it matches the geometry of an overlay whose parent is the window itself.
  const auto canvasRect = [&]() { return QRect( canvas->mapTo( window.get(), QPoint( 0, 0 ) ), canvas->size() ); };
  QVERIFY( logo->isVisible() );
#if QT_VERSION >= QT_VERSION_CHECK( 6, 0, 0 )
  QVERIFY( !logo->pixmap().isNull() );
#else
  // In Qt 5 the plain pixmap() returns a pointer; this overload returns a value as Qt 6 does.
  QVERIFY( !logo->pixmap( Qt::ReturnByValue ).isNull() );
#endif
  QCOMPARE( logo->geometry(), canvasRect() );

  window->resize( window->width() - 120, window->height() - 80 );
  QTRY_COMPARE( canvas->size(), canvasRect().size() );
  QCOMPARE( logo->geometry(), canvasRect() );
}

void TestMainWindow::scaleBurstGivesOneSoundingTimeout()
{
  QTimer *soundingTimer = nullptr;
  for ( QTimer *timer : window->findChildren<QTimer *>( QString(), Qt::FindDirectChildrenOnly ) )
  {
    // The timer has no name to go by, so it is known by being single-shot with 300 ms. Changing
    // that interval in the window means changing it here.
    if ( timer->interval() == 300 && timer->isSingleShot() )
      soundingTimer = timer;
  }
  QVERIFY( soundingTimer );
  QSignalSpy spy( soundingTimer, &QTimer::timeout );
  QgsMapCanvas *canvas = window->mapCanvas();
  // The signal is emitted by hand, so the canvas keeps its real scale. No events are processed
  // between the four emits, so the timer cannot fire before the count of 0 is checked.
  for ( double scale : { 1000.0, 2000.0, 4000.0, 8000.0 } )
    emit canvas->scaleChanged( scale );
  QCOMPARE( spy.count(), 0 );
  QTRY_COMPARE( spy.count(), 1 );
  // Longer than the 300 ms interval, so a second timeout still pending would be counted.
  QTest::qWait( 400 );
  QCOMPARE( spy.count(), 1 );
}

void TestMainWindow::openDialogStartsInAFolderThatExists()
{
  // Triggers the action, notes the folder the dialog opens in and rejects it, so no file is
  // chosen.
  const auto dialogFolder = [this]() {
    QString folder;
    AppTest::handleModals( [this]() { action( QStringLiteral( "Open S-101" ) )->trigger(); },
                           { [&folder]( QWidget *widget ) {
                             auto *dialog = qobject_cast<QFileDialog *>( widget );
                             QVERIFY( dialog );
                             folder = dialog->directory().absolutePath();
                             dialog->reject();
                           } } );
    return folder;
  };
  // The datasets beside the program; without them the home folder; then the folder of the last file opened.
  const QString beside = QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "datasets" ) );
  QVERIFY( QFileInfo( beside ).isDir() );
  QCOMPARE( dialogFolder(), beside );
  const QString away = beside + QStringLiteral( "-away" );
  QVERIFY( QFile::rename( beside, away ) );
  const QString withoutData = dialogFolder();
  // Put back before the comparison below, because a failing QCOMPARE returns at once and would
  // leave the datasets folder renamed for later runs.
  QVERIFY( QFile::rename( away, beside ) );
  QCOMPARE( withoutData, QDir::homePath() );

  const QString cell = TestData::path( QStringLiteral( "datasets/s164/101AA00DS0003.000" ) );
  // This test cell has rules that fail on its data and attribute values of the wrong type: the
  // window says both as the chart is drawn. The frame done under the first box takes the status of
  // the drawing with it.
  QStringList told;
  // Set up before the load so that no frame drawn under a box is missed.
  QSignalSpy frames( window->mapCanvas(), &QgsMapCanvas::mapCanvasRefreshed );
  const auto tell = [&]( QWidget *box ) {
    told << box->windowTitle();
    // Waits with the box still open; qWaitFor keeps processing events, so the drawing can finish
    // beneath it.
    QVERIFY( QTest::qWaitFor( [&]() { return !window->isDrawingLoadedChart(); }, 60000 ) );
    QVERIFY( !frames.isEmpty() );
    box->close();
  };
  AppTest::handleModals( [&]() { WindowTest::loadAndWait( *window, cell ); }, { tell, tell } );
  QCOMPARE( told, QStringList( { QStringLiteral( "S-101 Portrayal Rules" ), QStringLiteral( "S-101 Dataset Integrity" ) } ) );
  QCOMPARE( window->statusBar()->currentMessage(), QString() );
  QVERIFY( !window->statusBar()->findChild<QProgressBar *>()->isVisible() );
  QVERIFY( window->findDataset( cell ) );
  // The datasets folder is back in place by now, so this also shows that the last opened file's
  // folder is preferred to it.
  QCOMPARE( dialogFolder(), QFileInfo( cell ).absolutePath() );
}

VESK_QGIS_TEST_MAIN( TestMainWindow )
#include "tst_app_mainwindow.moc"
