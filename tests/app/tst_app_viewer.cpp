// The viewer's main road on real cells, offscreen: loading with its logs and
// layers, bad files, the map query, highlights and zoom to object, sounding
// refresh on zoom, per-dataset feature-type filters, the node layer, removal
// and Close ENC.

#include "app/MapQueryGeometry.h"
#include "app/VeskAttributeTable.h"
#include "app/VeskCatalogView.h"
#include "app/VeskDatasetPropertiesDialog.h"
#include "app/VeskS101MainWin.h"
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/PortrayalEngine.h"
#include "diagnostics/DebugLogger.h"
#include "renderer/ChartLayers.h"

#include "AppTestSupport.h"
#include "BrokenCells.h"
#include "ChartTestSupport.h"
#include "QgisTestMain.h"
#include "S101FileFixture.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QAction>
#include <QFile>
#include <QGraphicsScene>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgsmapcanvas.h>
#include <qgsmaptopixel.h>
#include <qgsproject.h>
#include <qgsrubberband.h>
#include <qgsvectorlayer.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using namespace S101Renderer;
using namespace ChartTest;

const QString kPerfSoundings = QStringLiteral( "[PERF] rebuildSoundingLayersOnly" );

int soundingCount( const VeskS101Dataset &dataset )
{
  int count = 0;
  for ( const PointPrimitive &point : dataset.points.items )
    count += std::isfinite( point.z ) ? 1 : 0;
  return count;
}
} // namespace

class TestViewer : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loadTwoCells();
    void badInputs_data();
    void badInputs();
    void brokenCells_data();
    void brokenCells();
    void nothingToDraw();
    void stoppedRules();
    void ruleFailures();
    void mapQuery();
    void queryHitsDrawnSymbol();
    void highlights();
    void soundingRefresh();
    void filtersPerDataset();
    void safetyDepthColours();
    void nodeLayer();
    void removalAndClose();

  private:
    //! Loads \a path, answering any message box; returns the title and text of the box, if one opened.
    QPair<QString, QString> load( const QString &path );
    void closeAll();
    QString copyOf( const QString &source, const QString &name );
    QList<QgsRubberBand *> bands() const;
    QTimer *soundingTimer() const;
    QAction *action( const QString &text ) const { return WindowTest::toolbarAction( *window, text ); }
    QTreeWidget *catalogTree() const { return window->findChild<VeskCatalogView *>()->findChild<QTreeWidget *>(); }
    VeskAttributeTable *table() const { return window->findChild<VeskAttributeTable *>(); }
    //! The FRID numbers listed under the table's row of the dataset file \a fileName.
    QSet<quint32> tableHits( const QString &fileName ) const;
    bool logoShown() const;
    //! True when exactly \a expectedNew sounding refreshes follow, and no more after a pause.
    bool soundingsRefreshed( int before, int expectedNew );

    QTemporaryDir work;
    std::unique_ptr<VeskS101MainWin> window;
    QgsMapCanvas *canvas = nullptr;
    QString cellA;
    QString cellB;
};

void TestViewer::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( work.isValid() );
  QVERIFY( QDir().mkpath( QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs" ) ) ) );
  cellA = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  cellB = TestData::path( QStringLiteral( "datasets/s101/101FR00471540.000" ) );
  window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  canvas = window->mapCanvas();
  QCoreApplication::processEvents();
}

void TestViewer::init()
{
  closeAll();
  window->portrayal().contextValues.remove( QStringLiteral( "SafetyDepth" ) );
  window->portrayal().markContextChanged();
  if ( action( "Show Nodes" )->isChecked() )
    action( "Show Nodes" )->trigger();
  if ( action( "Zoom to Object" )->isChecked() )
    action( "Zoom to Object" )->trigger();
}

void TestViewer::cleanupTestCase()
{
  if ( window )
    closeAll();
  window.reset();
}

QPair<QString, QString> TestViewer::load( const QString &path )
{
  QPair<QString, QString> box;
  AppTest::handleModals( [&]() { WindowTest::loadAndWait( *window, path ); },
                         { [&]( QWidget *widget ) {
                           auto *message = qobject_cast<QMessageBox *>( widget );
                           if ( message )
                             box = qMakePair( message->windowTitle(), message->text() );
                           widget->close();
                         } } );
  return box;
}

void TestViewer::closeAll()
{
  if ( catalogTree()->topLevelItemCount() == 0 && QgsProject::instance()->mapLayers().isEmpty() )
    return;
  AppTest::handleModals( [&]() { action( "Close ENC" )->trigger(); },
                         { []( QWidget *widget ) {
                           if ( auto *box = qobject_cast<QMessageBox *>( widget ) )
                             box->button( QMessageBox::Yes )->click();
                         } } );
}

QString TestViewer::copyOf( const QString &source, const QString &name )
{
  const QString path = work.filePath( name );
  QDir().mkpath( QFileInfo( path ).absolutePath() );
  QFile::remove( path );
  QFile::copy( source, path );
  return path;
}

QList<QgsRubberBand *> TestViewer::bands() const
{
  QList<QgsRubberBand *> result;
  for ( QGraphicsItem *item : canvas->scene()->items() )
  {
    if ( auto *band = dynamic_cast<QgsRubberBand *>( item ) )
      result << band;
  }
  return result;
}

QTimer *TestViewer::soundingTimer() const
{
  for ( QTimer *timer : window->findChildren<QTimer *>() )
  {
    if ( timer->interval() == 300 && timer->isSingleShot() )
      return timer;
  }
  return nullptr;
}

QSet<quint32> TestViewer::tableHits( const QString &fileName ) const
{
  QSet<quint32> hits;
  for ( int i = 0; i < table()->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *row = table()->topLevelItem( i );
    if ( row->text( 0 ) != fileName )
      continue;
    for ( int j = 0; j < row->childCount(); ++j )
      hits.insert( row->child( j )->data( 0, Qt::UserRole ).toUInt() );
  }
  return hits;
}

bool TestViewer::logoShown() const
{
  // A hidden overlay may wait for its deletion.
  for ( const QLabel *logo : window->findChildren<QLabel *>( QStringLiteral( "logoOverlay" ) ) )
  {
    if ( logo->isVisible() )
      return true;
  }
  return false;
}

bool TestViewer::soundingsRefreshed( int before, int expectedNew )
{
  QElapsedTimer waited;
  waited.start();
  while ( logCount( "render.log", kPerfSoundings ) < before + expectedNew && waited.elapsed() < 5000 )
    QTest::qWait( 20 );
  // Nothing further follows the one time-out.
  QTest::qWait( 400 );
  const int count = logCount( "render.log", kPerfSoundings );
  if ( count != before + expectedNew )
    qWarning( "%d sounding refreshes, expected %d", count - before, expectedNew );
  return count == before + expectedNew;
}

void TestViewer::loadTwoCells()
{
  const int loads = logCount( "enc_parse.log", "[ENC LOAD]" );
  const int builds = logCount( "render.log", "[PERF] buildLayers()    : " );
  const int perfLoads = logCount( "render.log", "[PERF] loadS101File     : parse=" );
  const int soundings = logCount( "render.log", kPerfSoundings );
  QVERIFY( logoShown() );
  QSignalSpy said( window->statusBar(), &QStatusBar::messageChanged );
  QCOMPARE( load( cellA ).first, QString() );
  // Each step of the load is named before it starts, the first frame of the chart too, and the
  // status bar is clear once that frame is drawn.
  QStringList steps;
  for ( const QList<QVariant> &message : qAsConst( said ) )
    steps << message.first().toString();
  const QString title = QStringLiteral( "Loading %1: " ).arg( QFileInfo( cellA ).fileName() );
  QCOMPARE( steps, ( QStringList { title + QStringLiteral( "reading the file..." ), title + QStringLiteral( "portraying the points..." ),
                                   title + QStringLiteral( "portraying the areas..." ), title + QStringLiteral( "portraying the lines..." ),
                                   title + QStringLiteral( "putting the layers on the map..." ),
                                   title + QStringLiteral( "drawing the chart..." ), QString() } ) );
  QCOMPARE( load( cellB ).first, QString() );
  QVERIFY( !logoShown() );
  QVERIFY( QGuiApplication::overrideCursor() == nullptr );

  const QString encParse = logText( "enc_parse.log" );
  QCOMPARE( encParse.count( "[ENC LOAD]" ), loads + 2 );
  for ( const QString &path : { cellA, cellB } )
  {
    VeskS101Dataset parsed;
    QString error;
    QVERIFY( parsed.parse( path, FeatureCatalogue::instance(), error ) );
    const QString block = QStringLiteral( "[ENC LOAD]\n  File : %1\n  Path : %2\n  Size : %3 MB\n\n" )
                            .arg( QFileInfo( path ).fileName(), path )
                            .arg( QFileInfo( path ).size() / 1048576.0, 0, 'f', 2 );
    QVERIFY2( encParse.contains( block ), qPrintable( block ) );
    const QString statistics = QStringLiteral( "[PARSE RESULT]\n  Status : OK\n\n[DATASET STATISTICS]\n  Feature Objects    : %1\n"
                                               "  Point Primitives   : %2\n  Curve Primitives   : %3\n  Surface Primitives : %4\n" )
                                 .arg( parsed.features.size() )
                                 .arg( parsed.points.items.size() )
                                 .arg( parsed.curves.items.size() )
                                 .arg( parsed.surfaces.items.size() );
    QVERIFY2( encParse.contains( statistics ), qPrintable( statistics ) );
    QVERIFY( encParse.contains( QStringLiteral( "[INFO]   Dataset Name       : %1\n" ).arg( QFileInfo( path ).fileName() ) ) );
  }
  QCOMPARE( logCount( "render.log", "[PERF] buildLayers()    : " ), builds + 2 );
  QCOMPARE( logCount( "render.log", "[PERF] loadS101File     : parse=" ), perfLoads + 2 );
  // Both cells are thinned once the time-out after the last build has come.
  QVERIFY( soundingsRefreshed( soundings, 2 ) );

  // Every chart layer is in the project and on the canvas: of two cells of one scale the first
  // loaded on top, each cell's layers with the soundings on top and the surfaces beneath.
  const QList<QgsMapLayer *> onCanvas = canvas->layers();
  QCOMPARE( onCanvas.size(), QgsProject::instance()->mapLayers().size() );
  const QStringList stackOrder = { LayerNames::SoundingsDecimal, LayerNames::SoundingsInteger, LayerNames::FeaturePointsPortrayed,
                                   LayerNames::FeaturePoints, LayerNames::PointSectorLines, LayerNames::Curves,
                                   LayerNames::Surfaces };
  QStringList seen;
  for ( QgsMapLayer *layer : onCanvas )
  {
    const QString path = datasetOf( layer );
    QVERIFY2( path == cellA || path == cellB, qPrintable( layer->name() ) );
    QVERIFY( stackOrder.contains( layer->name() ) );
    seen << QFileInfo( path ).fileName() + '|' + layer->name();
  }
  QStringList expected;
  for ( const QString &path : { cellA, cellB } )
  {
    for ( const QString &name : stackOrder )
    {
      if ( seen.contains( QFileInfo( path ).fileName() + '|' + name ) )
        expected << QFileInfo( path ).fileName() + '|' + name;
    }
  }
  QCOMPARE( seen, expected );
  QVERIFY( expected.contains( QFileInfo( cellA ).fileName() + '|' + LayerNames::FeaturePointsPortrayed ) );
  QVERIFY( expected.contains( QFileInfo( cellB ).fileName() + '|' + LayerNames::SoundingsDecimal ) );
  QCOMPARE( catalogTree()->topLevelItemCount(), 2 );
}

void TestViewer::badInputs_data()
{
  QTest::addColumn<QString>( "path" );
  QTest::addColumn<QString>( "title" );
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<QString>( "status" );
  //! What enc_parse.log says of the file: its refusal with the reason, or the parse error.
  QTest::addColumn<QString>( "logged" );

  const auto write = [&]( const QString &name, const QByteArray &bytes ) {
    const QString path = work.filePath( name );
    QFile file( path );
    file.open( QIODevice::WriteOnly );
    file.write( bytes );
    return path;
  };
  QByteArray s57 = QByteArray( "005123LE1 0900200   3404" ) + QByteArray( "0001VRID0120000\x1eVRID\x1f\x1e", 21 );
  s57 += QByteArray( 512 - s57.size(), 'a' );
  QByteArray s63 = s57;
  for ( int i = 250; i < 260; ++i )
    s63[i] = '\x05';
  QFile real( TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) ) );
  real.open( QIODevice::ReadOnly );
  const QString folder = work.filePath( QStringLiteral( "folder.000" ) );
  QDir().mkpath( folder );

  const QString unsupported = QStringLiteral( "Unsupported ENC Format" );
  const QString notEnc = QStringLiteral( "The selected file is not a valid ENC file.\n\nIt does not have an ISO 8211 structure and cannot be loaded.\n\nFile: %1" );
  const QString s57Text = QStringLiteral( "The selected file is an S-57 ENC file, not S-101.\n\nThis viewer supports S-101 ENC files only. S-57 files use a different data model and cannot be loaded.\n\nFile: %1" );
  const QString refused = QStringLiteral( "[ENC REFUSED]\n  File   : %1\n  Path   : %2\n  Reason : %3\n" );
  const auto refusal = [&refused]( const QString &path, const QString &reason ) {
    return refused.arg( QFileInfo( path ).fileName(), path, reason );
  };
  const QString notS101 = QStringLiteral( "Error: Not an S-101 format file: %1" );
  const QString unreadable = QStringLiteral( "Error reading S-101 file: %1" );

  const QString synthetic = write( "s57.000", s57 );
  QTest::newRow( "synthetic S-57" ) << synthetic << unsupported << s57Text.arg( "s57.000" ) << QString()
                                    << refusal( synthetic, notS101.arg( "it is an S-57 cell" ) );
  const QString s63Path = write( "s63.000", s63 );
  QTest::newRow( "S-63-like" ) << s63Path << unsupported
                               << QStringLiteral( "The selected file appears to be an S-63 ENC file (encrypted S-57).\n\nS-63 decryption is not supported by this viewer. Only S-101 ENC files can be loaded.\n\nFile: s63.000" )
                               << QString() << refusal( s63Path, notS101.arg( "it appears to be an S-63 (encrypted S-57) cell" ) );
  const QString text = write( "note.txt", "0123456789" );
  QTest::newRow( "10-byte text" ) << text << unsupported << notEnc.arg( "note.txt" ) << QString()
                                  << refusal( text, notS101.arg( "it has no ISO/IEC 8211 structure" ) );
  const QString png = write( "image.png", QByteArray( "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16 ) + QByteArray( 64, '\0' ) );
  QTest::newRow( "PNG" ) << png << unsupported << notEnc.arg( "image.png" ) << QString()
                         << refusal( png, notS101.arg( "it has no ISO/IEC 8211 structure" ) );
  const QString empty = write( "empty.000", QByteArray() );
  QTest::newRow( "empty file" ) << empty << unsupported << notEnc.arg( "empty.000" ) << QString()
                                << refusal( empty, unreadable.arg( "the file is empty" ) );
  const QString missing = work.filePath( QStringLiteral( "nowhere/none.000" ) );
  QTest::newRow( "missing path" ) << missing << unsupported << QStringLiteral( "Cannot open file:\n%1\n\nThe file does not exist." ).arg( missing )
                                  << QString() << refusal( missing, unreadable.arg( "the file does not exist" ) );
  QTest::newRow( "folder" ) << folder << unsupported << QStringLiteral( "Cannot open file:\n%1\n\nThe path is a folder, not a file." ).arg( folder )
                            << QString() << refusal( folder, unreadable.arg( "the path is a folder, not a file" ) );
  const QString s57Cell = TestData::path( QStringLiteral( "datasets/s57/US5MA1BO.000" ) );
  QTest::newRow( "real S-57 cell" ) << s57Cell << unsupported << s57Text.arg( "US5MA1BO.000" ) << QString()
                                    << refusal( s57Cell, notS101.arg( "it is an S-57 cell" ) );
  QTest::newRow( "first 100 kB of a cell" ) << write( "101FR00471599.000", real.read( 100 * 1024 ) ) << QStringLiteral( "S-101 Parse Error" )
                                            << QStringLiteral( "Error: could not read the entire S-101 file\n\nFile: 101FR00471599.000" ) << QString()
                                            << QStringLiteral( "  Status : FAILED\n  Error  : Error: could not read the entire S-101 file\n"
                                                               "  File   : 101FR00471599.000\n" );
  // ISO/IEC 8211 files that are no S-101 dataset, refused once the parse has read their DSID.
  const QString notDataset = QStringLiteral( "The selected file cannot be loaded: %1.\n\nThis viewer loads S-101 ENC base datasets only.\n\nFile: %2" );
  const QString noDsid = QStringLiteral( "not an S-101 dataset: no DSID" );
  const QString update = QStringLiteral( "an S-101 update file: updates are not applied" );
  const QString catalogue = write( "CATALOG.031", S101FileFixture::exchangeCatalogue() );
  QTest::newRow( "exchange-set catalogue" ) << catalogue << unsupported << notDataset.arg( noDsid, "CATALOG.031" ) << QString()
                                            << refusal( catalogue, noDsid );
  const QString withoutDsid = write( "no-dsid.000", S101FileFixture::File().point( 1, -3.2, 48.8 ).bytes() );
  QTest::newRow( "no DSID" ) << withoutDsid << unsupported << notDataset.arg( noDsid, "no-dsid.000" ) << QString() << refusal( withoutDsid, noDsid );
  const QString updateFile = write( "101FR00471530.001",
                                    S101FileFixture::File().dsidOf( "INT.IHO.S-101.1.1", "2", "101FR00471530.001" ).point( 1, -3.2, 48.8 ).bytes() );
  QTest::newRow( "update file" ) << updateFile << unsupported << notDataset.arg( update, "101FR00471530.001" ) << QString()
                                 << refusal( updateFile, update );
  // A dataset loaded already is named in a box with both paths: the same file, the same file name
  // in another case, the same dataset name (DSID) under another file name.
  const QString already = QStringLiteral( "Dataset Already Loaded" );
  const QString both = QStringLiteral( "This dataset is loaded already.\n\nChosen: %1\nLoaded from: %2" );
  const QString loadedFrom = QStringLiteral( "the dataset is loaded already from %1" ).arg( cellA );
  QTest::newRow( "same file twice" ) << cellA << already << both.arg( cellA, cellA ) << QString() << refusal( cellA, loadedFrom );
  const QString otherCase = copyOf( cellA, QStringLiteral( "other/101fr00471530.000" ) );
  QTest::newRow( "copy, name in other case" ) << otherCase << already << both.arg( otherCase, cellA ) << QString()
                                              << refusal( otherCase, loadedFrom );
  const QString renamed = copyOf( cellA, QStringLiteral( "other/harbour-approach.000" ) );
  QTest::newRow( "copy under another name" ) << renamed << already << both.arg( renamed, cellA ) << QString() << refusal( renamed, loadedFrom );
}

void TestViewer::badInputs()
{
  QFETCH( QString, path );
  QFETCH( QString, title );
  QFETCH( QString, text );
  QFETCH( QString, status );
  QFETCH( QString, logged );
  QCOMPARE( load( cellA ).first, QString() );
  const int layers = QgsProject::instance()->mapLayers().size();
  const int before = logCount( "enc_parse.log", logged );

  const QPair<QString, QString> box = load( path );
  QCOMPARE( box.first, title );
  QCOMPARE( box.second, text );
  QCOMPARE( window->statusBar()->currentMessage(), status );
  QCOMPARE( logCount( "enc_parse.log", logged ), before + 1 );
  QVERIFY( QGuiApplication::overrideCursor() == nullptr );
  QCOMPARE( catalogTree()->topLevelItemCount(), 1 );
  QCOMPARE( QgsProject::instance()->mapLayers().size(), layers );
  QVERIFY( window->findDataset( cellA ) );
  QCOMPARE( window->findDataset( path ) != nullptr, path == cellA );
}

void TestViewer::brokenCells_data()
{
  QTest::addColumn<QString>( "name" );
  //! Whether the integrity box opens, with the summary of the Integrity row of the dataset's properties.
  QTest::addColumn<bool>( "box" );
  QTest::addColumn<QString>( "integrity" );
  //! What enc_parse.log tells once more after the load.
  QTest::addColumn<QString>( "logged" );

  QFile real( cellA );
  QVERIFY( real.open( QIODevice::ReadOnly ) );
  const QByteArray bytes = real.readAll();
  const auto write = [&]( const QString &name, const QByteArray &cell ) {
    QFile file( work.filePath( name ) );
    file.open( QIODevice::WriteOnly );
    file.write( cell );
    return name;
  };
  const QString oddity = QStringLiteral( "[DSID ODDITY]\n  File   : %1\n  Oddity : %2\n  Read as an S-101 base dataset\n" );
  QTest::newRow( "every reference missing" ) << write( "101FR00471530_missing.000", BrokenCells::withEveryReferenceMissing( bytes ) )
                                             << true << "5012 references to missing records, 209 surfaces without a usable outer ring"
                                             << "  Missing References : 5012\n";
  // Building the chart of this cell never ended.
  QTest::newRow( "composite of itself" ) << write( "101FR00471530_cyclic.000", BrokenCells::withSelfContainingComposite( bytes, 16 ) )
                                         << true << "16 self or cyclic references" << "  Cyclic References  : 16\n";
  // One coordinate some 13 degrees off: left out, not drawn as a spike across the sea.
  QTest::newRow( "coordinate far off" ) << write( "101FR00471530_spike.000", BrokenCells::withOneCoordinateFlipped( bytes ) )
                                        << true << "1 position far outside the data coverage" << "  Outside Coverage   : 1\n";
  // The soundings' depths use the Z factor; a file without 3-D coordinates never does.
  QTest::newRow( "Z factor 0" ) << write( "101FR00471530_z0.000", BrokenCells::withZFactor( bytes, 0 ) )
                                << true << "1 unusable coordinate multiplication factor" << "  Bad Factors        : 1\n";
  QFile flat( TestData::path( QStringLiteral( "datasets/s164/101AA00DS0005.000" ) ) );
  QVERIFY( flat.open( QIODevice::ReadOnly ) );
  QTest::newRow( "Z factor 0, no soundings" ) << write( "101AA00DS0005_z0.000", BrokenCells::withZFactor( flat.readAll(), 0 ) ) << false
                                              << "No faults found" << "  Bad Factors        : 0\n";
  // Base datasets whose DSID is odd but names nothing else: read and the oddity told, in no box of
  // its own since nothing of the chart is lost; the box of a fault names it too.
  const QString named = QStringLiteral( "a base dataset named 101FR00471530.012, like an update" );
  QTest::newRow( "base named like an update" )
    << write( "101FR00471530_named.000", BrokenCells::withIdentification( bytes, "INT.IHO.S-101.1.1", "1", "101FR00471530.012" ) ) << false
    << named << oddity.arg( "101FR00471530_named.000", named );
  const QString noProduct = QStringLiteral( "no product specification in the DSID" );
  QTest::newRow( "no product" ) << write( "101FR00471530_product.000", BrokenCells::withIdentification( bytes, "", "1", "101FR00471530.000" ) )
                                << false << noProduct << oddity.arg( "101FR00471530_product.000", noProduct );
  const QString spelt = QStringLiteral( "the product specification spelt INT.IHO.S101.1.1" );
  const QByteArray unhyphenated = BrokenCells::withIdentification( bytes, "INT.IHO.S101.1.1", "1", "101FR00471530.000" );
  QTest::newRow( "S101 without hyphen" ) << write( "101FR00471530_S101.000", unhyphenated ) << false << spelt
                                         << oddity.arg( "101FR00471530_S101.000", spelt );
  QTest::newRow( "coordinate far off, S101 without hyphen" )
    << write( "101FR00471530_spike_S101.000", BrokenCells::withOneCoordinateFlipped( unhyphenated ) )
    << true << "1 position far outside the data coverage, " + spelt << oddity.arg( "101FR00471530_spike_S101.000", spelt );
  // The 29th curve cut to one point: it bounds no surface, and the chart has one curve less.
  QTest::newRow( "curve of one point" ) << write( "101FR00471530_cut.000", BrokenCells::withCurveCutShort( bytes, 28, 1 ) )
                                        << true << "1 curve with fewer than 2 positions" << "  Unbuilt Curves     : 1\n";
  // A sounding of 214 km is left out of the chart, and with it its multipoint of one.
  QTest::newRow( "sounding far too deep" )
    << write( "101FR00471530_deep.000", BrokenCells::withFirstSoundingDepth( bytes, std::numeric_limits<qint32>::max() ) ) << true
    << "1 coordinate beyond 180° or 90° or depth beyond 12,000 m, 1 point without coordinates" << "  Out-of-Range Coords: 1\n";
  // A landmark's three attributes name each other as parents: none of them reaches its rule.
  QFile landmarks( TestData::path( QStringLiteral( "datasets/s164/101AA00DS0007.000" ) ) );
  QVERIFY( landmarks.open( QIODevice::ReadOnly ) );
  QTest::newRow( "attributes naming each other as parents" )
    << write( "101AA00DS0007_cycle.000", BrokenCells::withAttributeParentCycle( landmarks.readAll(), 31 ) ) << true
    << "3 attributes with broken parent chains" << "  Broken Parent Chain: 3\n";
  // Fields the reader does not use as they stand, and a record the counts leave out.
  QTest::newRow( "SPAS renamed" ) << write( "101FR00471530_spax.000", BrokenCells::withFieldRenamed( bytes, "FRID", 2047, "SPAS", "SPAX" ) ) << true
                                  << "1 field of an unknown tag or out of place, left out" << "  Skipped Fields     : 1\n";
  QTest::newRow( "SPAS cut short" ) << write( "101FR00471530_spas_cut.000", BrokenCells::withFieldCutShort( bytes, "FRID", 98, "SPAS", 2 ) ) << true
                                    << "1 field cut short or malformed, read as far as it goes" << "  Malformed Fields   : 1\n";
  QTest::newRow( "second DSID record" ) << write( "101FR00471530_dsid2.000", BrokenCells::withSecondDsidRecord( bytes, 11000000, 11000000 ) ) << true
                                        << "1 field given twice where one is allowed, the first used" << "  Repeated Fields    : 1\n";
  QTest::newRow( "feature beyond the counts" ) << write( "101FR00471530_extra.000", BrokenCells::withFeatureAppended( bytes, 2047, 900000 ) ) << true
                                               << "1 record beyond the declared counts, read all the same" << "  Undeclared Records : 1\n";
  // An underwater rock that named its point 5,000 times, drawn once; a depth contour that is no number, drawn without one.
  QTest::newRow( "point named 5,000 times" ) << write( "101FR00471530_repeated.000", BrokenCells::withFirstReferenceRepeated( bytes, "FRID", 43, 5000 ) )
                                             << true << "4999 repeated geometry references left out" << "  Repeated References: 4999\n";
  QTest::newRow( "depth contour of nan" ) << write( "101FR00471530_nan.000", BrokenCells::withAttributeValue( bytes, 155, 47, "nan" ) ) << true
                                          << "1 attribute value of the wrong type" << "  Wrong Value Types  : 1\n";
}

void TestViewer::brokenCells()
{
  QFETCH( QString, name );
  QFETCH( bool, box );
  QFETCH( QString, integrity );
  QFETCH( QString, logged );
  const QString path = work.filePath( name );
  const int before = logCount( "enc_parse.log", logged );

  // The chart is drawn and the user told, once; a box only for what the chart may lack.
  const QPair<QString, QString> shown = load( path );
  if ( box )
    QCOMPARE( shown, qMakePair( QStringLiteral( "S-101 Dataset Integrity" ), QStringLiteral( "%1: %2; the chart may be incomplete." ).arg( name, integrity ) ) );
  else
    QCOMPARE( shown, qMakePair( QString(), QString() ) );
  const VeskS101Dataset *dataset = window->findDataset( path );
  QVERIFY( dataset );
  QVERIFY( !QgsProject::instance()->mapLayers().isEmpty() );
  QCOMPARE( logCount( "enc_parse.log", logged ), before + 1 );

  std::unique_ptr<QTreeWidget> tree( VeskDatasetPropertiesDialog::buildPropertyTree( path, dataset, nullptr ) );
  const QList<QTreeWidgetItem *> rows = tree->findItems( QStringLiteral( "Integrity" ), Qt::MatchExactly );
  QCOMPARE( rows.size(), 1 );
  QCOMPARE( rows.first()->text( 1 ), integrity );
}

void TestViewer::nothingToDraw()
{
  // A dataset of its DSID alone is loaded, and the box says which file drew nothing.
  QFile file( work.filePath( QStringLiteral( "dsid-only.000" ) ) );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.write( S101FileFixture::File().dsid().bytes() );
  file.close();
  const QPair<QString, QString> box = load( file.fileName() );
  QCOMPARE( box.first, QStringLiteral( "S-101 Display" ) );
  QCOMPARE( box.second, QStringLiteral( "S-101 file parsed successfully but no displayable layers were created yet.\n\nFile: dsid-only.000" ) );
  QVERIFY( window->findDataset( file.fileName() ) );
}

void TestViewer::stoppedRules()
{
  // Every rule runs out of a budget of one instruction at once.
  PortrayalEngine &engine = window->portrayal();
  engine.luaBridge->setInstructionBudget( 1 );
  const QPair<QString, QString> box = load( cellA );
  engine.luaBridge->setInstructionBudget( LuaBridge::DefaultInstructionBudget );
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );

  QCOMPARE( box.first, QStringLiteral( "S-101 Portrayal Rules" ) );
  QVERIFY2( box.second.startsWith( "These portrayal rules were stopped at a limit and are not run again" ), qPrintable( box.second ) );
  // Each stop names the dataset it happened in, in the box and in the log.
  const QString name = QFileInfo( cellA ).fileName();
  QVERIFY2( box.second.contains( QRegularExpression( "\\nDefault: \\S*Default.lua:\\d+: instruction budget of 1 exceeded \\(in " +
                                                     QRegularExpression::escape( name ) + "\\)" ) ),
            qPrintable( box.second ) );
  QVERIFY( window->findDataset( cellA ) );
  QVERIFY( logText( "portrayal.log" ).contains( "[LUA STOPPED] Rule 'Default' in dataset '" + name + "' reached a limit" ) );
}

void TestViewer::ruleFailures()
{
  // A copy of the catalogue in which the depth areas' module has a syntax error on line 13 and the
  // rules of five other area types fail.
  const QString folder = TestData::copyPortrayalRules( work.filePath( QStringLiteral( "failing-rules" ) ) );
  QVERIFY( !folder.isEmpty() );
  QList<QPair<QString, QByteArray>> rules { { "DepthArea", QByteArray( "--\n" ).repeated( 12 ) + "function DepthArea(feature) local = 1 end\n" } };
  for ( const char *rule : { "FisheryZone", "LandArea", "Obstruction", "RestrictedArea", "SeabedArea" } )
    rules.append( { rule, QByteArray( "function " ) + rule + "(feature, featurePortrayal, contextParameters) return feature.nothing + 1 end\n" } );
  for ( const auto &rule : qAsConst( rules ) )
  {
    QFile file( folder + "/Rules/" + rule.first + ".lua" );
    QVERIFY( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
    file.write( rule.second );
  }
  PortrayalEngine &engine = window->portrayal();
  const QString rootPath = engine.rootPath;
  engine.rootPath = folder;
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );
  const int logBefore = logText( "portrayal.log" ).size();
  const QPair<QString, QString> box = load( cellA );
  // A second dataset beside the first, with the same rules failing.
  const QPair<QString, QString> boxB = load( cellB );
  engine.rootPath = rootPath;
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );

  // The module and the first five rules by name with file and line, under the dataset they failed
  // on; the log by its full path.
  const QString nameA = QFileInfo( cellA ).fileName();
  const QString nameB = QFileInfo( cellB ).fileName();
  const QString log = QFileInfo( QDir( QCoreApplication::applicationDirPath() ).filePath( "logs/portrayal.log" ) ).absoluteFilePath();
  const QString nilField = QStringLiteral( ".lua:1: attempt to perform arithmetic on field 'nothing' (a nil value)\n" );
  QCOMPARE( box.first, QStringLiteral( "S-101 Portrayal Rules" ) );
  QCOMPARE( box.second, "Portrayal rules failed: rule modules that did not load: 1; features drawn with the default portrayal because "
                        "their rule failed: 178 (see " + log + ").\n\n"
                        "Rule modules that did not load:\n"
                        "DepthArea: DepthArea.lua:13: '<name>' expected near '='\n\n"
                        "Rules that failed in " + nameA + ":\n"
                        "DepthArea (135 features): 'DepthArea' is not a Lua function\n"
                        "FisheryZone (3 features): FisheryZone" + nilField
                        + "LandArea (7 features): LandArea" + nilField
                        + "Obstruction (14 features): Obstruction" + nilField
                        + "RestrictedArea (8 features): RestrictedArea" + nilField
                        + "... and 1 more" );
  QVERIFY( QFileInfo( log ).isFile() );
  QVERIFY( window->findDataset( cellA ) );
  QCOMPARE( boxB.first, QStringLiteral( "S-101 Portrayal Rules" ) );
  QVERIFY2( boxB.second.contains( "\n\nRules that failed in " + nameB + ":\nDepthArea (" ) && !boxB.second.contains( nameA ), qPrintable( boxB.second ) );

  // Every rule failure in portrayal.log names its dataset, and each dataset's are told.
  const QString portrayalLog = logText( "portrayal.log" ).mid( logBefore );
  const QRegularExpression failureLine( "\\[LUA ERROR\\] Rule '\\w+' failed for feature '\\w+' \\(FRID \\d+\\)(.*)\\n" );
  QSet<QString> named;
  for ( auto match = failureLine.globalMatch( portrayalLog ); match.hasNext(); )
    named << match.next().captured( 1 );
  QCOMPARE( named, QSet<QString>( { " in dataset '" + nameA + "'", " in dataset '" + nameB + "'" } ) );
  for ( const QString &name : { nameA, nameB } )
    QVERIFY2( portrayalLog.contains( QRegularExpression( "\\[LUA ERROR\\] Rule 'DepthArea' failed for feature 'DepthArea' \\(FRID \\d+\\) in dataset '"
                                                         + QRegularExpression::escape( name ) + "'\\n  Error: 'DepthArea' is not a Lua function" ) ),
              qPrintable( portrayalLog ) );
  // Told once per load: the same rules on another load say so again, a sound catalogue says nothing.
  closeAll();
  QCOMPARE( load( cellA ).first, QString() );
}

void TestViewer::mapQuery()
{
  // Two datasets over the same sea: the cell and a copy under another file and dataset name.
  const QString twin = copyOf( cellA, QStringLiteral( "twin/101FR00471539.000" ) );
  QFile file( twin );
  QVERIFY( file.open( QIODevice::ReadWrite ) );
  QByteArray bytes = file.readAll();
  QVERIFY( bytes.contains( "101FR00471530" ) );
  bytes.replace( "101FR00471530", "101FR00471539" );
  QVERIFY( file.seek( 0 ) && file.write( bytes ) == bytes.size() );
  file.close();
  QCOMPARE( load( cellA ).first, QString() );
  QCOMPARE( load( twin ).first, QString() );
  VeskS101Dataset *dataset = window->findDataset( cellA );
  QVERIFY( dataset );

  // A feature on a point record, drawn without a symbol (a symbol is hit wherever it is drawn),
  // alone within 6 pixels of it at 1:20,000.
  QSet<int> withSymbol;
  for ( QgsMapLayer *layer : QgsProject::instance()->mapLayersByName( LayerNames::FeaturePointsPortrayed ) )
  {
    QgsFeatureIterator drawn = qobject_cast<QgsVectorLayer *>( layer )->getFeatures();
    QgsFeature symbol;
    while ( drawn.nextFeature( symbol ) )
    {
      if ( symbol.attribute( QStringLiteral( "HAS_SYMBOL" ) ).toInt() == 1 )
        withSymbol.insert( symbol.attribute( QStringLiteral( "FRID" ) ).toInt() );
    }
  }
  QVERIFY( !withSymbol.isEmpty() );
  const S101Feature *pointFeature = nullptr;
  const PointPrimitive *point = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    if ( feature.spatialAssociations.size() == 1 && feature.spatialAssociations.front().kind == PrimitiveKind::Point
         && !withSymbol.contains( feature.recordId ) )
    {
      pointFeature = &feature;
      point = dataset->points.findPoint( feature.spatialAssociations.front().recordId );
      if ( point )
        break;
    }
  }
  QVERIFY( point );
  canvas->zoomScale( 20000 );
  const QgsPointXY pointOnMap = WindowTest::onMap( QgsPointXY( point->x, point->y ) );
  canvas->setCenter( pointOnMap );
  const double mupp = canvas->mapUnitsPerPixel();
  QVERIFY( mupp > 0 );

  action( "Query Info" )->setChecked( true );
  const QPoint at = WindowTest::pixelAt( *canvas, QgsPointXY( point->x, point->y ) );
  const auto clickAt = [&]( int dx ) {
    QTest::mouseClick( canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint( dx, 0 ) );
    QCoreApplication::processEvents();
  };
  const quint32 frid = static_cast<quint32>( pointFeature->recordId );
  clickAt( 3 );
  QVERIFY( tableHits( QFileInfo( cellA ).fileName() ).contains( frid ) );
  // Both datasets, the one drawn on top first: of one scale, the one loaded first.
  QCOMPARE( table()->topLevelItemCount(), 2 );
  QCOMPARE( table()->topLevelItem( 0 )->data( 0, Qt::UserRole + 2 ).toString(), cellA );
  QVERIFY( tableHits( QFileInfo( twin ).fileName() ).contains( frid ) );
  // The first feature listed is marked on the map with a ring, and the view stays.
  QCOMPARE( table()->firstListedFeature(), qMakePair( cellA, frid ) );
  QCOMPARE( bands().size(), 1 );
  QCOMPARE( bands().first()->icon(), QgsRubberBand::ICON_CIRCLE );
  QCOMPARE( *bands().first()->getPoint( 0, 0 ), pointOnMap );
  QCOMPARE( canvas->center(), pointOnMap );
  clickAt( 5 );
  QVERIFY( !tableHits( QFileInfo( cellA ).fileName() ).contains( frid ) );
  clickAt( -3 );
  QVERIFY( tableHits( QFileInfo( cellA ).fileName() ).contains( frid ) );
  // Just inside and just outside four pixels, up the screen as across it.
  const S101Renderer::ChartProjection projection;
  WindowTest::queryClick( *window, projection.toDegrees( QgsPointXY( pointOnMap.x(), pointOnMap.y() + 3.99 * mupp ) ) );
  QVERIFY( tableHits( QFileInfo( cellA ).fileName() ).contains( frid ) );
  WindowTest::queryClick( *window, projection.toDegrees( QgsPointXY( pointOnMap.x(), pointOnMap.y() + 4.01 * mupp ) ) );
  QVERIFY( !tableHits( QFileInfo( cellA ).fileName() ).contains( frid ) );
  // Another button does nothing.
  table()->clearTable();
  WindowTest::queryClick( *window, QgsPointXY( point->x, point->y ), Qt::RightButton );
  QCOMPARE( table()->topLevelItemCount(), 0 );

  // A surface with a hole: a click in the hole misses it, one in the surface hits it.
  const S101Feature *surfaceFeature = nullptr;
  const SurfacePrimitive *surface = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      const SurfacePrimitive *candidate = association.kind == PrimitiveKind::Surface ? dataset->surfaces.findSurface( association.recordId ) : nullptr;
      if ( candidate && !candidate->innerRings.empty() && feature.spatialAssociations.size() == 1 )
      {
        surfaceFeature = &feature;
        surface = candidate;
      }
    }
    if ( surface )
      break;
  }
  QVERIFY( surface );
  QgsPolylineXY hole;
  for ( const QPointF &p : surface->innerRings.front() )
    hole << QgsPointXY( p.x(), p.y() );
  QgsPolygonXY whole;
  for ( const auto &points : { surface->outerRing } )
  {
    QgsPolylineXY ring;
    for ( const QPointF &p : points )
      ring << QgsPointXY( p.x(), p.y() );
    whole << ring;
  }
  whole << hole;
  const QgsPointXY inHole = QgsGeometry::fromPolygonXY( { hole } ).pointOnSurface().asPoint();
  const QgsPointXY inSurface = QgsGeometry::fromPolygonXY( whole ).pointOnSurface().asPoint();
  const quint32 surfaceFrid = static_cast<quint32>( surfaceFeature->recordId );
  WindowTest::queryClick( *window, inHole );
  QVERIFY( !tableHits( QFileInfo( cellA ).fileName() ).contains( surfaceFrid ) );
  WindowTest::queryClick( *window, inSurface );
  QVERIFY( tableHits( QFileInfo( cellA ).fileName() ).contains( surfaceFrid ) );
  QVERIFY( tableHits( QFileInfo( twin ).fileName() ).contains( surfaceFrid ) );

  // The status bar reads the position under the mouse in degrees, minutes and seconds.
  WindowTest::mouseOver( *window, QgsPointXY( -2.5, 48.75 ) );
  QStringList readOut;
  for ( const QLabel *label : window->statusBar()->findChildren<QLabel *>() )
    readOut << label->text();
  QVERIFY( readOut.contains( QStringLiteral( "Lat: 48%1 45' 0.00\" N" ).arg( QChar( 0x00B0 ) ) ) );
  QVERIFY( readOut.contains( QStringLiteral( "Lon: 2%1 30' 0.00\" W" ).arg( QChar( 0x00B0 ) ) ) );

  // Nothing there: the table says so for the current dataset.
  WindowTest::queryClick( *window, QgsPointXY( 100, 80 ) );
  QCOMPARE( table()->topLevelItemCount(), 1 );
  QCOMPARE( table()->topLevelItem( 0 )->text( 0 ), QStringLiteral( "No objects found" ) );

  // A failed load leaves the current dataset current: the empty result still has its row.
  table()->clearTable();
  QFile cut( work.filePath( QStringLiteral( "101FR00471598.000" ) ) );
  QFile source( cellA );
  QVERIFY( cut.open( QIODevice::WriteOnly ) && source.open( QIODevice::ReadOnly ) );
  cut.write( source.read( 100 * 1024 ) );
  cut.close();
  QCOMPARE( load( cut.fileName() ).first, QStringLiteral( "S-101 Parse Error" ) );
  WindowTest::queryClick( *window, QgsPointXY( 100, 80 ) );
  QCOMPARE( table()->topLevelItemCount(), 1 );
  QCOMPARE( table()->topLevelItem( 0 )->text( 0 ), QStringLiteral( "No objects found" ) );
  action( "Query Info" )->setChecked( false );
}

void TestViewer::queryHitsDrawnSymbol()
{
  QCOMPARE( load( cellA ).first, QString() );
  VeskS101Dataset *dataset = window->findDataset( cellA );
  QVERIFY( dataset );
  // A buoy on a point of its own: its symbol stands on the point, its body above it.
  const S101Feature *buoy = nullptr;
  const PointPrimitive *point = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    if ( feature.typeName.endsWith( QLatin1String( "Buoy" ) ) && feature.spatialAssociations.size() == 1
         && feature.spatialAssociations.front().kind == PrimitiveKind::Point )
    {
      buoy = &feature;
      point = dataset->points.findPoint( feature.spatialAssociations.front().recordId );
      break;
    }
  }
  QVERIFY( buoy && point );
  canvas->zoomScale( 20000 );
  canvas->setCenter( WindowTest::onMap( QgsPointXY( point->x, point->y ) ) );
  const quint32 frid = static_cast<quint32>( buoy->recordId );
  const QString fileName = QFileInfo( cellA ).fileName();

  action( "Query Info" )->setChecked( true );
  const QPoint dot = WindowTest::pixelAt( *canvas, QgsPointXY( point->x, point->y ) );
  const auto clickAt = [&]( const QPoint &offset ) {
    QTest::mouseClick( canvas->viewport(), Qt::LeftButton, Qt::NoModifier, dot + offset );
    QCoreApplication::processEvents();
  };
  // On the body, 6 pixels above the dot: the buoy; points are listed first, and the first is ringed.
  clickAt( QPoint( 0, -6 ) );
  QVERIFY( tableHits( fileName ).contains( frid ) );
  const S101Feature *first = dataset->findFeature( static_cast<int>( table()->firstListedFeature().second ) );
  QVERIFY( first && first->spatialAssociations.front().kind == PrimitiveKind::Point );
  QCOMPARE( bands().size(), 1 );
  QCOMPARE( bands().first()->icon(), QgsRubberBand::ICON_CIRCLE );
  // 6 pixels below the dot nothing of the symbol is drawn.
  clickAt( QPoint( 0, 6 ) );
  QVERIFY( !tableHits( fileName ).contains( frid ) );
  action( "Query Info" )->setChecked( false );

  // An area as large as the cell, picked at this scale: outlined, the chart beneath not washed.
  const S101Feature *largest = nullptr;
  double largestArea = 0.0;
  for ( const S101Feature &feature : dataset->features )
  {
    const SpatialAssociation &first = feature.spatialAssociations.empty() ? SpatialAssociation() : feature.spatialAssociations.front();
    const SurfacePrimitive *surface = first.kind == PrimitiveKind::Surface ? dataset->surfaces.findSurface( first.recordId ) : nullptr;
    if ( !surface || surface->outerRing.isEmpty() || !feature.multiPointIds.isEmpty() )
      continue;
    const double area = QgsGeometry::fromPolygonXY( { polylineOf( surface->outerRing ) } ).boundingBox().area();
    if ( area > largestArea )
    {
      largestArea = area;
      largest = &feature;
    }
  }
  QVERIFY( largest );
  emit WindowTest::attributeTable( *window ).featureHighlightRequested( cellA, quint32( largest->recordId ) );
  QCOMPARE( bands().size(), 1 );
  QCOMPARE( bands().first()->fillColor().alpha(), 0 );
  QCOMPARE( bands().first()->strokeColor(), QColor( 255, 0, 0 ) );
  QVERIFY( !canvas->extent().contains( bands().first()->asGeometry().boundingBox() ) );
}

void TestViewer::highlights()
{
  QCOMPARE( load( cellA ).first, QString() );
  VeskS101Dataset *dataset = window->findDataset( cellA );
  QTRY_VERIFY( !soundingTimer()->isActive() );

  // A point record id that also names a multipoint record: a point pick draws the point.
  int sharedId = 0;
  for ( const PointPrimitive &point : dataset->points.items )
  {
    if ( !std::isfinite( point.z ) && dataset->findMultiPointRecord( point.id ) )
    {
      sharedId = point.id;
      break;
    }
  }
  QVERIFY( sharedId );
  const PointPrimitive *shared = dataset->points.findPoint( sharedId );
  emit WindowTest::catalog( *window ).multiprimitivesSelected( cellA, 0, { quint32( sharedId ) } );
  QCOMPARE( bands().size(), 1 );
  // A ring of 9 mm on the screen around the point, at every scale, untouched by the node switch.
  QgsRubberBand *band = bands().first();
  const QgsPointXY sharedOnMap = WindowTest::onMap( QgsPointXY( shared->x, shared->y ) );
  QCOMPARE( *band->getPoint( 0, 0 ), sharedOnMap );
  QCOMPARE( band->icon(), QgsRubberBand::ICON_CIRCLE );
  QCOMPARE( band->iconSize(), qRound( 9.0 * canvas->logicalDpiX() / 25.4 ) );
  QCOMPARE( band->fillColor(), QColor( Qt::transparent ) );
  QCOMPARE( band->strokeColor(), QColor( 255, 0, 0 ) );
  QCOMPARE( band->width(), 3 );
  action( "Show Nodes" )->trigger();
  action( "Show Nodes" )->trigger();
  QCOMPARE( band->icon(), QgsRubberBand::ICON_CIRCLE );
  QCOMPARE( band->iconSize(), qRound( 9.0 * canvas->logicalDpiX() / 25.4 ) );

  // Zoom to Object switched on with the point already picked: the map goes to it at once.
  canvas->zoomToFullExtent();
  QVERIFY( canvas->center().distance( sharedOnMap ) > 1.0 );
  action( "Zoom to Object" )->trigger();
  QVERIFY( canvas->center().distance( sharedOnMap ) < 1e-6 );
  action( "Zoom to Object" )->trigger();
  QTRY_VERIFY( !soundingTimer()->isActive() );

  // Zoom to Object: a point pick centres the map at the same map units per pixel, and refreshes no
  // soundings.
  action( "Zoom to Object" )->trigger();
  const double mupp = canvas->mapUnitsPerPixel();
  const int soundingsBefore = logCount( "render.log", kPerfSoundings );
  emit WindowTest::catalog( *window ).primitiveSelected( cellA, 0, quint32( sharedId ) );
  QVERIFY( canvas->center().distance( sharedOnMap ) < 1e-6 );
  QVERIFY( std::abs( canvas->mapUnitsPerPixel() - mupp ) < 1e-9 * mupp );
  QVERIFY( soundingsRefreshed( soundingsBefore, 0 ) );

  // A feature of soundings: one small circle per member, the map centred on them.
  const S101Feature *soundingFeature = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    if ( !feature.multiPointIds.isEmpty() )
    {
      soundingFeature = &feature;
      break;
    }
  }
  QVERIFY( soundingFeature );
  emit WindowTest::catalog( *window ).featureSelected( cellA, quint32( soundingFeature->recordId ) );
  int members = 0;
  for ( const int id : soundingFeature->multiPointIds )
  {
    for ( const PointPrimitive &point : dataset->points.items )
      members += ( point.id == id && std::isfinite( point.z ) ) ? 1 : 0;
  }
  QCOMPARE( bands().size(), members );
  for ( QgsRubberBand *member : bands() )
  {
    // 0.0006 degrees of longitude across, round on the map.
    const QgsRectangle circle = member->asGeometry().boundingBox();
    QVERIFY( std::abs( circle.width() / ( 0.0006 * S101Renderer::ChartProjection::mapMetresPerDegree() ) - 1.0 ) < 1e-6 );
    QVERIFY( std::abs( circle.height() / circle.width() - 1.0 ) < 0.01 );
    QCOMPARE( member->partSize( 0 ), 17 );
    QCOMPARE( member->fillColor(), QColor( 255, 255, 0, 180 ) );
  }
  QVERIFY( table()->topLevelItemCount() == 1 );

  // A surface with holes keeps them; its zoom grows the box by 0.4 of its width on each side and
  // then refreshes the soundings for the new scale.
  const S101Feature *surfaceFeature = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    const SpatialAssociation &first = feature.spatialAssociations.empty() ? SpatialAssociation() : feature.spatialAssociations.front();
    const SurfacePrimitive *surface = first.kind == PrimitiveKind::Surface ? dataset->surfaces.findSurface( first.recordId ) : nullptr;
    if ( surface && !surface->innerRings.empty() && feature.multiPointIds.isEmpty() )
    {
      surfaceFeature = &feature;
      break;
    }
  }
  QVERIFY( surfaceFeature );
  canvas->zoomToFullExtent();
  QTRY_VERIFY( !soundingTimer()->isActive() );
  const int soundings = logCount( "render.log", kPerfSoundings );
  emit WindowTest::attributeTable( *window ).featureHighlightRequested( cellA, quint32( surfaceFeature->recordId ) );
  QCOMPARE( bands().size(), 1 );
  band = bands().first();
  QCOMPARE( band->fillColor(), QColor( 255, 0, 0, 80 ) );
  QCOMPARE( band->width(), 3 );
  const QgsGeometry shape = band->asGeometry();
  const QgsPolygonXY polygon = shape.isMultipart() ? shape.asMultiPolygon().value( 0 ) : shape.asPolygon();
  const SurfacePrimitive *surface = dataset->surfaces.findSurface( surfaceFeature->spatialAssociations.front().recordId );
  QCOMPARE( polygon.size(), 1 + static_cast<int>( surface->innerRings.size() ) );
  const QgsRectangle box = shape.boundingBox();
  QVERIFY( canvas->extent().contains( box ) );
  QVERIFY( std::abs( canvas->extent().center().x() - box.center().x() ) < 1e-6 );
  // The canvas shows the grown box, 1.8 times as wide, fitted to its own shape.
  const double requestedWidth = 1.8 * box.width();
  const double requestedHeight = box.height() + 0.8 * box.width();
  QVERIFY( std::abs( std::min( canvas->extent().width() / requestedWidth, canvas->extent().height() / requestedHeight ) - 1.0 ) < 0.01 );
  QVERIFY( soundingsRefreshed( soundings, 1 ) );
  // Switched off and on again over the whole chart, it zooms to the surface picked before.
  const QgsRectangle zoomed = canvas->extent();
  action( "Zoom to Object" )->trigger();
  canvas->zoomToFullExtent();
  action( "Zoom to Object" )->trigger();
  QVERIFY( std::abs( canvas->extent().width() - zoomed.width() ) < 1e-6 * zoomed.width() );
  QVERIFY( canvas->extent().contains( box ) );

  // A curve along a parallel or a meridian has a box of no height or width: it zooms all the same.
  const CurvePrimitive *straight = nullptr;
  for ( const CurvePrimitive &curve : dataset->curves.items )
  {
    bool sameX = true;
    bool sameY = true;
    for ( const QPointF &p : curve.points )
    {
      sameX = sameX && p.x() == curve.points.first().x();
      sameY = sameY && p.y() == curve.points.first().y();
    }
    if ( sameX != sameY )
    {
      straight = &curve;
      break;
    }
  }
  if ( straight )
  {
    canvas->zoomToFullExtent();
    const QgsRectangle before = canvas->extent();
    emit WindowTest::catalog( *window ).primitiveSelected( cellA, 1, quint32( straight->id ) );
    QCOMPARE( bands().size(), 1 );
    QCOMPARE( bands().first()->strokeColor(), QColor( 0, 255, 255, 255 ) );
    QCOMPARE( bands().first()->width(), 4 );
    QVERIFY( canvas->extent().width() < before.width() / 2 );
    QVERIFY( canvas->extent().contains( bands().first()->asGeometry().boundingBox() ) );
  }
  else
  {
    qWarning( "no straight curve in the cell: zero-size zoom box not checked" );
  }

  // A composite curve: one band per part, all in the further bands.
  const S101Feature *composite = nullptr;
  for ( const S101Feature &feature : dataset->features )
  {
    if ( feature.multiPointIds.isEmpty() && !feature.spatialAssociations.empty()
         && feature.spatialAssociations.front().kind == PrimitiveKind::CompositeCurve
         && dataset->compositeCurveParts.value( feature.spatialAssociations.front().recordId ).size() > 1 )
    {
      composite = &feature;
      break;
    }
  }
  QVERIFY( composite );
  emit WindowTest::catalog( *window ).featureSelected( cellA, quint32( composite->recordId ) );
  QCOMPARE( bands().size(), dataset->compositeCurveParts.value( composite->spatialAssociations.front().recordId ).size() );

  // Show Nodes gives every band vertex circles; Clear Selection removes them all.
  action( "Show Nodes" )->trigger();
  for ( QgsRubberBand *part : bands() )
  {
    QCOMPARE( part->icon(), QgsRubberBand::ICON_CIRCLE );
    QCOMPARE( part->iconSize(), 5 );
  }
  action( "Clear Selection" )->trigger();
  QCOMPARE( bands().size(), 0 );

  // Several surfaces: one red band each, no zoom.
  QList<quint32> ids;
  for ( int i = 0; i < 3; ++i )
    ids << quint32( dataset->surfaces.items[i].id );
  const QgsRectangle extent = canvas->extent();
  emit WindowTest::catalog( *window ).multiprimitivesSelected( cellA, 2, ids );
  QCOMPARE( bands().size(), 3 );
  QCOMPARE( canvas->extent(), extent );
}

void TestViewer::soundingRefresh()
{
  const int start = logCount( "render.log", kPerfSoundings );
  QCOMPARE( load( cellA ).first, QString() );
  QCOMPARE( load( cellB ).first, QString() );
  // Each build thins its own cell before its first frame; the zoom to both cells' extent then
  // thins the first again, each on its own.
  QTRY_VERIFY( logCount( "render.log", kPerfSoundings ) >= start + 2 );
  QTRY_VERIFY_WITH_TIMEOUT( !soundingTimer()->isActive(), 3000 );
  QTest::qWait( 100 );
  for ( const QString &path : { cellA, cellB } )
  {
    const QList<QgsVectorLayer *> layers = chartLayersOf( canvas->layers(), path );
    const QgsVectorLayer *integer = layerNamed( layers, LayerNames::SoundingsInteger );
    const QgsVectorLayer *decimal = layerNamed( layers, LayerNames::SoundingsDecimal );
    QVERIFY( integer && decimal );
    const long long shown = integer->featureCount() + decimal->featureCount() / 2;
    QVERIFY2( shown > 0 && shown < soundingCount( *window->findDataset( path ) ) / 2, qPrintable( path ) );
  }

  // A burst of four scale changes gives one time-out, which refreshes both cells at one scale.
  const double fullScale = canvas->scale();
  int before = logCount( "render.log", kPerfSoundings );
  for ( const double factor : { 0.5, 0.4, 0.3, 0.2 } )
  {
    canvas->zoomScale( fullScale * factor );
    QTest::qWait( 60 );
  }
  QVERIFY( soundingsRefreshed( before, 2 ) );

  // Against the scale of the last refresh: 0.8 of it is too close, 0.64 is not.
  const double scale = canvas->scale();
  before = logCount( "render.log", kPerfSoundings );
  canvas->zoomScale( scale * 0.8 );
  QVERIFY( soundingsRefreshed( before, 0 ) );
  canvas->zoomScale( scale * 0.64 );
  QVERIFY( soundingsRefreshed( before, 2 ) );

  // A time-out while a frame is drawn leaves the frame to finish (a refresh would cancel it and
  // draw every layer again) and refreshes once it is on the screen.
  QTRY_VERIFY( !soundingTimer()->isActive() && !canvas->isDrawing() );
  canvas->zoomScale( canvas->scale() * 0.5 );
  soundingTimer()->stop();
  QTRY_VERIFY( canvas->isDrawing() );
  QSignalSpy cancelled( canvas, &QgsMapCanvas::mapRefreshCanceled );
  QSignalSpy drawn( canvas, &QgsMapCanvas::mapCanvasRefreshed );
  before = logCount( "render.log", kPerfSoundings );
  QVERIFY( QMetaObject::invokeMethod( window.get(), "onSoundingRebuildTimeout", Qt::DirectConnection ) );
  QCOMPARE( logCount( "render.log", kPerfSoundings ), before );
  QVERIFY( soundingTimer()->isActive() );
  QVERIFY( soundingsRefreshed( before, 2 ) );
  QCOMPARE( cancelled.count(), 0 );
  QVERIFY( drawn.count() >= 1 );

  // A full rebuild at the scale already shown: its time-out always refreshes the rebuilt cell.
  canvas->zoomToFullExtent();
  QTRY_VERIFY( !soundingTimer()->isActive() );
  before = logCount( "render.log", kPerfSoundings );
  window->rebuildLayersFromDataset();
  QVERIFY( soundingsRefreshed( before, 1 ) );
}

void TestViewer::filtersPerDataset()
{
  QCOMPARE( load( cellA ).first, QString() );
  QCOMPARE( load( cellB ).first, QString() );
  const auto group = [&]( const QString &path, const QString &type ) -> QTreeWidgetItem * {
    for ( int i = 0; i < catalogTree()->topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *root = catalogTree()->topLevelItem( i );
      if ( root->data( 0, Qt::UserRole + 4 ).toString() != path )
        continue;
      for ( int j = 0; j < root->childCount(); ++j )
      {
        if ( root->child( j )->text( 0 ).startsWith( type + QStringLiteral( " [" ) ) )
          return root->child( j );
      }
    }
    return nullptr;
  };
  const QStringList filtered = { LayerNames::FeaturePointsPortrayed, LayerNames::FeaturePoints, LayerNames::PointSectorLines,
                                 LayerNames::Curves, LayerNames::Surfaces };
  const auto subsets = [&]( const QString &path ) {
    QStringList texts;
    for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), path ) )
    {
      if ( filtered.contains( layer->name() ) )
        texts << layer->subsetString();
    }
    texts.removeDuplicates();
    return texts;
  };

  // Hiding a type in the second cell filters its layers only, by its own code.
  QTreeWidgetItem *seabed = group( cellB, QStringLiteral( "SeabedArea" ) );
  QVERIFY( seabed );
  const int code = seabed->data( 0, Qt::UserRole + 2 ).toInt();
  seabed->setCheckState( 0, Qt::Unchecked );
  const QString seabedHidden = QStringLiteral( "\"NFTC\" NOT IN (%1)" ).arg( code );
  QCOMPARE( subsets( cellB ), QStringList( seabedHidden ) );
  QCOMPARE( subsets( cellA ), QStringList( QString() ) );

  // Soundings of the second cell hidden; the first cell's stay.
  QTreeWidgetItem *soundings = group( cellB, QStringLiteral( "Sounding" ) );
  QVERIFY( soundings );
  soundings->setCheckState( 0, Qt::Unchecked );
  const auto soundingState = [&]( const QString &path ) {
    QStringList states;
    for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), path ) )
    {
      if ( layer->name() == LayerNames::SoundingsInteger || layer->name() == LayerNames::SoundingsDecimal )
        states << layer->subsetString() + ( layer->labelsEnabled() ? "|labels" : "|none" );
    }
    states.removeDuplicates();
    return states;
  };
  QCOMPARE( soundingState( cellB ), QStringList( "1=0|none" ) );
  QCOMPARE( soundingState( cellA ), QStringList( "|labels" ) );
  const int soundingCode = soundings->data( 0, Qt::UserRole + 2 ).toInt();
  const QString bothHidden = QStringLiteral( "\"NFTC\" NOT IN (%1,%2)" ).arg( std::min( code, soundingCode ) ).arg( std::max( code, soundingCode ) );
  QCOMPARE( subsets( cellB ), QStringList( bothHidden ) );

  // A sounding refresh and a full rebuild keep the cell's filter, whose check boxes stay off.
  const int before = logCount( "render.log", kPerfSoundings );
  canvas->zoomScale( canvas->scale() / 3 );
  QVERIFY( soundingsRefreshed( before, 2 ) );
  QCOMPARE( soundingState( cellB ), QStringList( "1=0|none" ) );
  window->rebuildLayersFromDataset();
  QCOMPARE( subsets( cellB ), QStringList( bothHidden ) );
  QCOMPARE( soundingState( cellB ), QStringList( "1=0|none" ) );
  QCOMPARE( subsets( cellA ), QStringList( QString() ) );
  QCOMPARE( soundingState( cellA ), QStringList( "|labels" ) );

  // Shown again: no filter left, and the refills while hidden left no feature behind.
  seabed->setCheckState( 0, Qt::Checked );
  soundings->setCheckState( 0, Qt::Checked );
  QCOMPARE( subsets( cellB ), QStringList( QString() ) );
  QCOMPARE( soundingState( cellB ), QStringList( "|labels" ) );
  QgsVectorLayer *integer = layerNamed( chartLayersOf( canvas->layers(), cellB ), LayerNames::SoundingsInteger );
  QVERIFY( integer );
  QSet<QString> distinct;
  QgsFeature feature;
  QgsFeatureIterator features = integer->getFeatures();
  while ( features.nextFeature( feature ) )
    distinct.insert( feature.geometry().asWkt( 7 ) );
  QCOMPARE( static_cast<long long>( distinct.size() ), integer->featureCount() );

  // Zoom to a dataset: its layers with a margin of 5 % of the larger side.
  QgsRectangle layersBox;
  for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), cellA ) )
    layersBox.combineExtentWith( S101Renderer::ChartProjection().toMap( layer->extent() ) );
  canvas->zoomScale( canvas->scale() / 10 );
  emit WindowTest::catalog( *window ).zoomToDatasetRequested( cellA );
  QgsRectangle grown = layersBox;
  grown.grow( 0.05 * std::max( layersBox.width(), layersBox.height() ) );
  // Map metres: allow for the last bit of the fit.
  QgsRectangle view = canvas->extent();
  view.grow( 1e-6 );
  QVERIFY( view.contains( grown ) );
  QVERIFY( std::abs( canvas->extent().center().y() - grown.center().y() ) < 1e-6 );
}

void TestViewer::safetyDepthColours()
{
  QCOMPARE( load( cellA ).first, QString() );
  const QString deep = window->portrayal().colorProfile.color( QStringLiteral( "SNDG1" ), QColor() ).name();
  const QString shoal = window->portrayal().colorProfile.color( QStringLiteral( "SNDG2" ), QColor() ).name();
  QVERIFY( deep != shoal );
  // Colour of the soundings between 10 and 30 m; every other must follow the safety depth too.
  const auto colours = [&]( double safety ) {
    QSet<QString> between;
    for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), cellA ) )
    {
      if ( layer->name() != LayerNames::SoundingsInteger && layer->name() != LayerNames::SoundingsDecimal )
        continue;
      QgsFeature feature;
      QgsFeatureIterator it = layer->getFeatures();
      while ( it.nextFeature( feature ) )
      {
        const double depth = feature.attribute( QStringLiteral( "DEPTH" ) ).toDouble();
        const QString colour = feature.attribute( QStringLiteral( "FONT_COLOR" ) ).toString();
        if ( colour != ( depth <= safety ? shoal : deep ) )
          return QStringLiteral( "wrong colour at %1 m" ).arg( depth );
        if ( depth > 10 && depth < 30 )
          between.insert( colour );
      }
    }
    return QStringList( between.values() ).join( ',' );
  };
  QTRY_VERIFY( !soundingTimer()->isActive() );
  canvas->zoomScale( canvas->scale() / 4 );
  QTRY_VERIFY( !soundingTimer()->isActive() );
  QCOMPARE( colours( 30.0 ), shoal );

  window->portrayal().contextValues.insert( QStringLiteral( "SafetyDepth" ), 10.0 );
  window->portrayal().markContextChanged();
  const int before = logCount( "render.log", kPerfSoundings );
  window->rebuildLayersFromDataset();
  QCOMPARE( colours( 10.0 ), deep );
  QVERIFY( soundingsRefreshed( before, 1 ) );
  QCOMPARE( colours( 10.0 ), deep );
}

void TestViewer::nodeLayer()
{
  const auto nodes = [&]() -> QgsVectorLayer * {
    const QList<QgsMapLayer *> named = QgsProject::instance()->mapLayersByName( QStringLiteral( "S-101 Nodes" ) );
    return named.size() == 1 ? qobject_cast<QgsVectorLayer *>( named.first() ) : nullptr;
  };
  action( "Show Nodes" )->trigger();
  QVERIFY( QgsProject::instance()->mapLayersByName( QStringLiteral( "S-101 Nodes" ) ).isEmpty() );

  QCOMPARE( load( cellA ).first, QString() );
  const long long pointsA = static_cast<long long>( window->findDataset( cellA )->points.items.size() );
  QVERIFY( nodes() );
  QCOMPARE( nodes()->featureCount(), pointsA );
  QCOMPARE( canvas->layers().first(), nodes() );

  // Every loaded dataset is marked, and the layer stays on top.
  QCOMPARE( load( cellB ).first, QString() );
  const long long pointsB = static_cast<long long>( window->findDataset( cellB )->points.items.size() );
  QCOMPARE( nodes()->featureCount(), pointsA + pointsB );
  QCOMPARE( canvas->layers().first(), nodes() );
  window->rebuildLayersFromDataset();
  QCOMPARE( canvas->layers().first(), nodes() );

  // Off takes it off the canvas only; on brings back the same layer.
  QgsVectorLayer *layer = nodes();
  action( "Show Nodes" )->trigger();
  QVERIFY( !canvas->layers().contains( layer ) );
  QCOMPARE( nodes(), layer );
  action( "Show Nodes" )->trigger();
  QCOMPARE( canvas->layers().first(), layer );

  // A removed dataset's points go with it.
  emit WindowTest::catalog( *window ).removeDatasetRequested( cellA );
  QVERIFY( nodes() );
  QCOMPARE( nodes()->featureCount(), pointsB );
  QCOMPARE( canvas->layers().first(), nodes() );
  QVERIFY( chartLayersOf( QgsProject::instance()->mapLayers().values(), cellA ).isEmpty() );
}

void TestViewer::removalAndClose()
{
  const QString cellC = TestData::path( QStringLiteral( "datasets/s101/101FR00369300.000" ) );
  for ( const QString &path : { cellA, cellB, cellC } )
    QCOMPARE( load( path ).first, QString() );
  const auto layerIds = [&]( const QString &path ) {
    QStringList ids;
    for ( QgsVectorLayer *layer : chartLayersOf( canvas->layers(), path ) )
      ids << layer->id();
    return ids;
  };

  // The current (last loaded) cell goes: the one whose path sorts first becomes current, without a rebuild.
  const QStringList idsA = layerIds( cellA );
  const QStringList idsB = layerIds( cellB );
  QVERIFY( !idsA.isEmpty() );
  emit WindowTest::catalog( *window ).removeDatasetRequested( cellC );
  QVERIFY( !window->findDataset( cellC ) );
  QVERIFY( layerIds( cellC ).isEmpty() );
  QCOMPARE( layerIds( cellA ), idsA );
  QCOMPARE( catalogTree()->topLevelItemCount(), 2 );
  window->rebuildLayersFromDataset();
  QVERIFY( !layerIds( cellA ).isEmpty() );
  QVERIFY( layerIds( cellA ) != idsA );
  QCOMPARE( layerIds( cellB ), idsB );
  QVERIFY( QGuiApplication::overrideCursor() == nullptr );

  // The last one goes: the logo comes back.
  emit WindowTest::catalog( *window ).removeDatasetRequested( cellA );
  QVERIFY( !logoShown() );
  emit WindowTest::catalog( *window ).removeDatasetRequested( cellB );
  QVERIFY( logoShown() );
  QVERIFY( QgsProject::instance()->mapLayers().isEmpty() );
  QCOMPARE( catalogTree()->topLevelItemCount(), 0 );

  // Close ENC asks first; No keeps everything, Yes closes all three.
  for ( const QString &path : { cellA, cellB, cellC } )
    QCOMPARE( load( path ).first, QString() );
  const int unloads = logCount( "enc_parse.log", "[ENC UNLOAD]" );
  QString question;
  AppTest::handleModals( [&]() { action( "Close ENC" )->trigger(); },
                         { [&]( QWidget *widget ) {
                           auto *box = qobject_cast<QMessageBox *>( widget );
                           question = box->windowTitle() + '|' + box->text();
                           box->button( QMessageBox::No )->click();
                         } } );
  QCOMPARE( question, QStringLiteral( "Close ENC|Close all 3 loaded ENC datasets?" ) );
  QCOMPARE( catalogTree()->topLevelItemCount(), 3 );
  closeAll();
  QVERIFY( QgsProject::instance()->mapLayers().isEmpty() );
  QVERIFY( canvas->layers().isEmpty() );
  QVERIFY( logoShown() );
  QCOMPARE( catalogTree()->topLevelItemCount(), 0 );
  const QString encParse = logText( "enc_parse.log" );
  QCOMPARE( encParse.count( "[ENC UNLOAD]" ), unloads + 3 );
  for ( const QString &path : { cellA, cellB, cellC } )
    QVERIFY( encParse.contains( QStringLiteral( "[ENC UNLOAD]\n  File : %1\n\n" ).arg( QFileInfo( path ).fileName() ) ) );
  QVERIFY( QGuiApplication::overrideCursor() == nullptr );

  QCOMPARE( load( cellA ).first, QString() );
  AppTest::handleModals( [&]() { action( "Close ENC" )->trigger(); },
                         { [&]( QWidget *widget ) {
                           auto *box = qobject_cast<QMessageBox *>( widget );
                           question = box->text();
                           box->button( QMessageBox::Yes )->click();
                         } } );
  QCOMPARE( question, QStringLiteral( "Close the loaded ENC dataset?" ) );
  QVERIFY( QgsProject::instance()->mapLayers().isEmpty() );
}

VESK_QGIS_TEST_MAIN( TestViewer )
#include "tst_app_viewer.moc"
