/*
 * Builds QGIS layers from S-101 datasets and checks which layers result, in what order, and with
 * which features, symbols and log lines. Most tests fill a dataset by hand or parse a real cell,
 * pass it to MemoryLayerBuilder::buildLayers with a PortrayalEngine or nullptr, and delete the
 * returned layers after comparing them. One temporary directory holds the generated catalogues,
 * edited cells and the render log opened in initTestCase. The log and the count of refused
 * features carry on from test to test, so a test that needs only its own share notes the log's
 * size or empties the count first.
 */
#include "catalogue/FeatureCatalogue.h"
#include "diagnostics/DebugLogger.h"
#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayerOrder.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/LayerFeatures.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/RenderLog.h"
#include "renderer/ViewingGroupFilter.h"
#include "s101/VeskS101Dataset.h"

#include "BrokenCells.h"
#include "Iso8211Writer.h"
#include "QgisTestMain.h"
#include "RendererFixture.h"
#include "TestData.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QDomDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <qgsfeatureiterator.h>
#include <qgsgeometry.h>
#include <qgsrenderer.h>
#include <qgsreadwritecontext.h>
#include <qgsrulebasedrenderer.h>
#include <qgssymbol.h>
#include <qgssymbollayer.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Returns nullptr when no layer has exactly this name, which can be the expected result as well as
// a failure. The first match decides: if it is not a vector layer, the cast gives nullptr too.
QgsVectorLayer *layerNamed( const QList<QgsMapLayer *> &layers, const QString &name )
{
  for ( QgsMapLayer *layer : layers )
  {
    if ( layer->name() == name )
      return qobject_cast<QgsVectorLayer *>( layer );
  }
  return nullptr;
}

// Gives one line per layer, such as "S-101 Feature Points=3", in list order, so that a single
// comparison covers names, order and counts. Every layer passed in has to be a vector layer.
QStringList summary( const QList<QgsMapLayer *> &layers )
{
  QStringList lines;
  for ( QgsMapLayer *layer : layers )
    lines << QStringLiteral( "%1=%2" ).arg( layer->name() ).arg( qobject_cast<QgsVectorLayer *>( layer )->featureCount() );
  return lines;
}

//! The marker files of the portrayed layer's symbol rules.
QStringList markerFiles( QgsVectorLayer *layer )
{
  QStringList files;
  // The cast gives nullptr for a missing layer and for one drawn by another kind of renderer; both
  // lead to an empty list.
  auto *renderer = dynamic_cast<S101Renderer::ChartStyleRenderer *>( layer ? layer->renderer() : nullptr );
  if ( !renderer )
    return files;
  // Goes through styles and not features, so a symbol shared by three points yields one file.
  // Styles without a symbol are passed over, and only the first symbol layer is looked at.
  for ( const S101Renderer::ChartStyleRenderer::Style *style : renderer->styles() )
  {
    if ( style->symbol && style->symbol->symbolLayer( 0 )->layerType() == QLatin1String( "SvgMarker" ) )
      files << style->symbol->symbolLayer( 0 )->properties().value( "name" ).toString();
  }
  return files;
}

// Point records 1..3, soundings of multipoint 4; a square on each point record.
void fillDataset( VeskS101Dataset &dataset )
{
  dataset.points.reserve( 6 );
  for ( int id = 1; id <= 3; ++id )
    dataset.points.addPoint( id, id, id );
  // Both soundings share record id 4 and differ from plain points by having a depth. 5.0 goes to
  // the integer layer as one feature; 5.4 goes to the decimal layer, where it takes two.
  dataset.points.appendPoint( 4, 10, 10, 5.0 );
  dataset.points.appendPoint( 4, 11, 11, 5.4 );
  for ( int id = 1; id <= 3; ++id )
    dataset.features.push_back( RendererFixture::pointFeature( 10 + id, "Square", id ) );
}
} // namespace

// QtTest runs initTestCase first and the other slots in the order declared here. If initTestCase
// fails no other slot runs, so they can count on an open render channel.
class TestLayerBuild : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void sortsFeaturesByGeometry();
    void viewingGroupsFilterRecords();
    void stackOrder();
    void renderLogOnlyForFailures();
    void drawingInterface();
    void badCatalogues_data();
    void badCatalogues();
    void unwritableCache();
    void realCellsWithoutPortrayal();
    void realCellPortrayed();
    void realCellStylesSurviveCloneAndSave();
    void refusedFeaturesCountedOthersKept();
    void longTextsKeepEveryFeature();
    void longNamesInRealCellKeepEveryFeature();
    void workerEnginesBuildTheSameLayers();

  private:
    //! The render-log lines written since \a offset, then \a offset moved to the end.
    QStringList renderLogLines( qint64 &offset );

    // Deleted with its contents together with the test object. Generated catalogues go into
    // subfolders of their own, so one test's missing or malformed files do not reach another.
    QTemporaryDir work;
};

QStringList TestLayerBuild::renderLogLines( qint64 &offset )
{
  // Lines may still be buffered in the logger. Without the flush they would be missing now and
  // turn up in a later read, under another step.
  DebugLogger::instance()->flushAll();
  QFile log( work.filePath( "render.log" ) );
  // When the log cannot be read the list is empty and offset stays where it was.
  if ( !log.open( QIODevice::ReadOnly ) || !log.seek( offset ) )
    return {};
  const QByteArray text = log.readAll();
  // Counts bytes and not characters, because seek() works in bytes and a UTF-8 character can take
  // several.
  offset += text.size();
  return QString::fromUtf8( text ).split( '\n', Qt::SkipEmptyParts );
}

void TestLayerBuild::initTestCase()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );
  QVERIFY( logger->openChannel( "render", work.filePath( "render.log" ).toStdString() ) );
}

void TestLayerBuild::sortsFeaturesByGeometry()
{
  VeskS101Dataset dataset;
  fillDataset( dataset );
  // A point that also has a surface; multipoint-only and geometry-less features; a curve without curves.
  // The soundings of multipoint 4 are drawn; multipoint 9 has no member, so nothing draws that one.
  S101Feature both = RendererFixture::pointFeature( 20, "Square", 1 );
  // Surface 70 is named by the feature but absent from the dataset, like curve 80 below. Both
  // features are counted by kind in the log, yet no surface or curve layer comes of them.
  both.addSpatialAssociation( PrimitiveKind::Surface, 70 );
  dataset.features.push_back( std::move( both ) );
  // Two features refer to multipoint 4 and one to multipoint 9. Soundings are drawn per sounding
  // and not per feature, so the two on multipoint 4 do not appear twice.
  for ( int i = 0; i < 3; ++i )
  {
    S101Feature sounding( 30 + i, 129, "Sounding" );
    sounding.addSpatialAssociation( PrimitiveKind::MultiPoint, i < 2 ? 4 : 9 );
    dataset.features.push_back( std::move( sounding ) );
  }
  dataset.features.push_back( S101Feature( 40, 5, "Meta" ) );
  S101Feature line( 41, 6, "Line" );
  line.addSpatialAssociation( PrimitiveKind::Curve, 80 );
  dataset.features.push_back( std::move( line ) );

  S101Renderer::MemoryLayerBuilder builder;
  builder.options.datasetId = "cell.000";
  // With no engine the builder makes plain layers, with one feature per point record: four point
  // features stand on three records, hence 3 here and 4 in the log.
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, nullptr );
  QCOMPARE( summary( layers ), QStringList( { "S-101 Feature Points=3", "S-101 Soundings (Integer)=1", "S-101 Soundings (Decimal)=2" } ) );
  // Sounding is counted for the feature on multipoint 9, Meta because it has no association at
  // all. The line whose curve is absent is not counted here.
  QCOMPARE( builder.noGeometryCounts, ( QHash<QString, int> { { "Sounding", 1 }, { "Meta", 1 } } ) );
  // The first feature of a point gives its type code.
  for ( const QgsFeature &feature : RendererFixture::features( layerNamed( layers, S101Renderer::LayerNames::FeaturePoints ) ) )
  {
    QCOMPARE( feature.attribute( "NFTC" ).toInt(), 106 );
    QCOMPARE( feature.attribute( "DATASET_ID" ).toString(), QStringLiteral( "cell.000" ) );
  }
  qDeleteAll( layers );

  DebugLogger::instance()->flushAll();
  QFile log( work.filePath( "render.log" ) );
  QVERIFY( log.open( QIODevice::ReadOnly ) );
  const QString text = QString::fromUtf8( log.readAll() );
  QVERIFY( text.contains( "[RENDER RESULT]\n  Feature categorization:\n    Point  features : 4\n    Curve  features : 1\n    Surface features: 1\n  QGIS layers built : 3\n" ) );
  QVERIFY( text.contains( "[WARNING] \n  [WARNING] 2 feature type(s) had no geometry and were not rendered:\n" ) );
  QVERIFY( text.contains( "[WARNING]     Meta                           : 1 instance(s)\n" ) );
  QVERIFY( text.contains( "Layer[1]: S-101 Soundings (Integer) (1 features)\n" ) );

  // Soundings, drawn without a rule, follow their viewing group.
  S101Renderer::MemoryLayerBuilder filtered;
  // The two filtered runs differ only in the sounding group: with it the result equals the
  // unfiltered one, without it both sounding layers are gone.
  filtered.options.enabledViewingGroups = QSet<QString>{ "1", S101Renderer::kSoundingViewingGroup };
  const QList<QgsMapLayer *> same = filtered.buildLayers( dataset, nullptr );
  QCOMPARE( summary( same ), QStringList( { "S-101 Feature Points=3", "S-101 Soundings (Integer)=1", "S-101 Soundings (Decimal)=2" } ) );
  qDeleteAll( same );
  filtered.options.enabledViewingGroups = QSet<QString>{ "1" };
  const QList<QgsMapLayer *> without = filtered.buildLayers( dataset, nullptr );
  QCOMPARE( summary( without ), QStringList( { "S-101 Feature Points=3" } ) );
  qDeleteAll( without );
}

void TestLayerBuild::viewingGroupsFilterRecords()
{
  // A text names its text group and its feature's group: it is drawn only while both are on.
  DrawingInstruction text;
  text.viewingGroups = QStringList { "23", "27070" };
  DrawingInstruction ungrouped;
  const struct
  {
    QSet<QString> enabled;
    bool textDrawn;
  } cases[] = { { { "23", "27070" }, true }, { { "27070" }, false }, { { "23" }, false }, { {}, false } };
  for ( const auto &c : cases )
  {
    QCOMPARE( S101Renderer::isInEnabledGroups( text, c.enabled ), c.textDrawn );
    // A record that names no group is drawn whatever is switched on, even with an empty set.
    QVERIFY( S101Renderer::isInEnabledGroups( ungrouped, c.enabled ) );
  }

  // Only the points of enabled groups are portrayed; with no group on, none.
  PortrayalEngine engine;
  QVERIFY( RendererFixture::setUp( engine, RendererFixture::writeCatalogue( work.filePath( "groups-pc" ) ) ) );
  VeskS101Dataset dataset;
  fillDataset( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 20, "Light", 1 ) );
  // Builds with one set of groups and returns the names of the portrayed points. If the layer was
  // not made the result is an empty set, the expected answer with every group off.
  const auto portrayedTypes = [&]( const QSet<QString> &enabled ) {
    S101Renderer::MemoryLayerBuilder builder;
    // An empty set differs from an option left alone: badCatalogues does not set it and gets all
    // three squares, while an empty set portrays none.
    builder.options.enabledViewingGroups = enabled;
    const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );
    QSet<QString> names;
    // A layer that would draw nothing is not made.
    if ( QgsVectorLayer *portrayed = layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed ) )
    {
      for ( const QgsFeature &feature : RendererFixture::features( portrayed ) )
        names << feature.attribute( "NAME" ).toString();
    }
    qDeleteAll( layers );
    return names;
  };
  QCOMPARE( portrayedTypes( { "1", "27070" } ), ( QSet<QString> { "Square", "Light" } ) );
  QCOMPARE( portrayedTypes( { "27070" } ), QSet<QString> { "Light" } );
  QCOMPARE( portrayedTypes( {} ), QSet<QString>() );
}

void TestLayerBuild::stackOrder()
{
  QList<QgsMapLayer *> layers;
  // The names go in out of order, together with one that is no chart layer; that one has to come
  // out last, behind the surfaces.
  for ( const QString &name : { S101Renderer::LayerNames::FeaturePoints, S101Renderer::LayerNames::Surfaces,
                                S101Renderer::LayerNames::SoundingsInteger, QStringLiteral( "Other" ),
                                S101Renderer::LayerNames::Curves, S101Renderer::LayerNames::FeaturePointsPortrayed,
                                S101Renderer::LayerNames::PointSectorLines, S101Renderer::LayerNames::SoundingsDecimal } )
    layers << new QgsVectorLayer( "Point?crs=epsg:4326", name, "memory" );
  QStringList names;
  for ( const QgsMapLayer *layer : S101Renderer::chartLayerStackOrder( layers ) )
    names << layer->name();
  QCOMPARE( names, QStringList( { S101Renderer::LayerNames::SoundingsDecimal, S101Renderer::LayerNames::SoundingsInteger,
                                  S101Renderer::LayerNames::FeaturePointsPortrayed, S101Renderer::LayerNames::FeaturePoints,
                                  S101Renderer::LayerNames::PointSectorLines, S101Renderer::LayerNames::Curves,
                                  S101Renderer::LayerNames::Surfaces, QStringLiteral( "Other" ) } ) );
  qDeleteAll( layers );
}

void TestLayerBuild::renderLogOnlyForFailures()
{
  PortrayalEngine engine;
  QVERIFY( RendererFixture::setUp( engine, RendererFixture::writeCatalogue( work.filePath( "gaps" ) ) ) );
  VeskS101Dataset dataset;
  dataset.curves.reserve( 1 );
  dataset.curves.addCurve( 5, { QPointF( 0, 0 ), QPointF( 1, 1 ) }, 0 );
  dataset.surfaces.reserve( 1 );
  dataset.surfaces.addSurface( 6, { QPointF( 0, 0 ), QPointF( 0, 1 ), QPointF( 1, 1 ), QPointF( 0, 0 ) }, {} );
  // Rules that draw nothing on purpose, on a curve and on a surface; a curve feature whose curve is missing.
  S101Feature curve( 50, 7, "Nothing" );
  curve.addSpatialAssociation( PrimitiveKind::Curve, 5 );
  // A drawable feature carries both the association by record id and the reference to the curve
  // that was found. The lost feature below has only the association, as there is no curve 99.
  curve.addCurveRef( dataset.curves.findCurve( 5 ) );
  S101Feature surface( 51, 7, "Nothing" );
  surface.addSpatialAssociation( PrimitiveKind::Surface, 6 );
  surface.addSurfaceRef( dataset.surfaces.findSurface( 6 ) );
  S101Feature lost( 52, 7, "Nothing" );
  lost.addSpatialAssociation( PrimitiveKind::Curve, 99 );
  dataset.features.push_back( std::move( curve ) );
  dataset.features.push_back( std::move( surface ) );
  dataset.features.push_back( std::move( lost ) );

  // Lines left in the buffer by earlier tests have to reach the file before its size is taken, or
  // they would be read as this test's own.
  DebugLogger::instance()->flushAll();
  const qint64 before = QFileInfo( work.filePath( "render.log" ) ).size();
  S101Renderer::MemoryLayerBuilder builder;
  qDeleteAll( builder.buildLayers( dataset, &engine ) );
  // A rule that never ran is a failure: an engine without its Lua state.
  PortrayalEngine unset;
  QList<DrawingInstruction> records;
  // An engine that was never set up answers false. FRID 50 is the feature that the working engine
  // has just passed without a line, so the failure alone makes the difference.
  QVERIFY( !unset.buildCurveDrawInstructions( dataset.features.front(), records ) );
  logPortrayalGap( unset, dataset.features.front(), "buildCurveDrawInstructions", false, curveLayerLog );

  DebugLogger::instance()->flushAll();
  QFile log( work.filePath( "render.log" ) );
  QVERIFY( log.open( QIODevice::ReadOnly ) && log.seek( before ) );
  QStringList lines;
  // Other output of the build, such as the result summary, is passed over; only lines of the curve
  // and surface layers are compared.
  for ( const QString &line : QString::fromUtf8( log.readAll() ).split( '\n' ) )
  {
    if ( line.startsWith( "[CurveLayer] " ) || line.startsWith( "[SurfaceLayer] " ) )
      lines << line;
  }
  // FRID 51 is absent, since drawing nothing is no failure. FRID 50 comes after 52 because its
  // line stems from the direct call and not from the build.
  QCOMPARE( lines, QStringList( { "[CurveLayer] FRID 52 (Nothing): none of its geometry records is in the dataset",
                                  "[CurveLayer] FRID 50 (Nothing): buildCurveDrawInstructions failed" } ) );
}

void TestLayerBuild::drawingInterface()
{
  const QString folder = RendererFixture::writeCatalogue( work.filePath( "drawing" ) );
  S101Renderer::MemoryLayerBuilder builder;
  builder.setSymbolPath( folder + "/Symbols" );
  builder.setExtent( QRectF( 0, 0, 2, 1 ) );
  QCOMPARE( builder.extent(), QRectF( 0, 0, 2, 1 ) );

  DrawingInstruction instruction;
  instruction.spatialId = 5;
  instruction.symbolName = "SQUARE1";
  instruction.text = "Name";
  builder.drawPoint( instruction, QPointF( 1, 1 ) ); // not begun: nothing
  builder.begin();
  // One point is too few for a line and two are too few for a polygon: the calls are dropped, and
  // the summary below shows no layer for either kind.
  builder.drawLine( instruction, { QPointF( 0, 0 ) } );
  builder.drawPolygon( instruction, { QPointF( 0, 0 ), QPointF( 1, 0 ) }, {} );
  builder.drawPoint( instruction, QPointF( 1, 1 ) );
  builder.drawSymbol( instruction, QPointF( 1, 1 ) );
  // A symbol without a file still gives a feature, so the symbol layer counts 2, but the renderer
  // gets no rule for it and has the one for SQUARE1 alone.
  instruction.symbolName = "NOSUCH";
  builder.drawSymbol( instruction, QPointF( 2, 2 ) );
  builder.drawText( instruction, QPointF( 1, 1 ) );
  builder.end();

  const QList<QgsMapLayer *> layers = builder.committedLayers();
  QCOMPARE( summary( layers ), QStringList( { "S-101 Points (IRenderer)=1", "S-101 Symbols (IRenderer)=2", "S-101 Text (IRenderer)=1" } ) );
  // The layer is known to exist at this point: the summary above listed it, and QCOMPARE leaves
  // the method on a mismatch.
  auto *symbols = dynamic_cast<QgsRuleBasedRenderer *>( layerNamed( layers, "S-101 Symbols (IRenderer)" )->renderer() );
  QVERIFY( symbols );
  QCOMPARE( symbols->rootRule()->children().size(), 1 );
  QCOMPARE( symbols->rootRule()->children().first()->filterExpression(), QStringLiteral( "\"SYMBOL_ID\" = 'SQUARE1'" ) );
  QVERIFY( layerNamed( layers, "S-101 Text (IRenderer)" )->labelsEnabled() );
  // Committed layers belong to the caller; clear() leaves them alone.
  builder.clear();
  QVERIFY( builder.committedLayers().isEmpty() );
  qDeleteAll( layers );
}

void TestLayerBuild::badCatalogues_data()
{
  QTest::addColumn<QStringList>( "skip" );
  QTest::addColumn<QByteArray>( "square" );
  // Where the drawn SVG has to come from: "catalogue" is the catalogue's own file, "copy" another
  // file with the same bytes, and "none" means no SVG marker at all.
  QTest::addColumn<QString>( "marker" );

  QTest::newRow( "no colour profile" ) << QStringList { "ColorProfiles/" } << QByteArray() << "catalogue";
  QTest::newRow( "no Symbols folder" ) << QStringList { "Symbols/" } << QByteArray() << "none";
  // The rect element is never closed, so the symbol is not well-formed XML.
  QTest::newRow( "malformed symbol" ) << QStringList() << QByteArray( "<svg><rect class=\"fCHRED\"></svg>" ) << "copy";
}

void TestLayerBuild::badCatalogues()
{
  QFETCH( QStringList, skip );
  QFETCH( QByteArray, square );
  QFETCH( QString, marker );

  const QString folder = RendererFixture::writeCatalogue( work.filePath( QTest::currentDataTag() ), skip );
  // Replaces the symbol that writeCatalogue has just written, so it has to come after that call
  // and before the layers are built.
  if ( !square.isEmpty() )
    TestFiles::writeFile( work, QStringLiteral( "%1/Symbols/SQUARE1.svg" ).arg( QTest::currentDataTag() ), square );
  PortrayalEngine engine;
  // None of these gaps stops the work: set-up succeeds, and all three points reach the portrayed
  // layer even when there is no symbol to show for them.
  QVERIFY( RendererFixture::setUp( engine, folder ) );
  VeskS101Dataset dataset;
  fillDataset( dataset );

  S101Renderer::MemoryLayerBuilder builder;
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );
  QgsVectorLayer *portrayed = layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed );
  QVERIFY( portrayed );
  QCOMPARE( portrayed->featureCount(), 3 );
  const QStringList files = markerFiles( portrayed );
  if ( marker == "none" )
  {
    QVERIFY( files.isEmpty() );
  }
  else
  {
    // The three squares share one symbol, so they yield a single marker file.
    QCOMPARE( files.size(), 1 );
    // Compares two truth values: the path must be the catalogue's file if the row says "catalogue"
    // and must be another one if it says "copy".
    QCOMPARE( files.first() == QFileInfo( folder + "/Symbols/SQUARE1.svg" ).filePath(), marker == "catalogue" );
    if ( marker == "copy" )
    {
      QFile copy( files.first() );
      QVERIFY( copy.open( QIODevice::ReadOnly ) );
      QCOMPARE( copy.readAll(), square );
    }
  }
  // Without a palette the soundings are black.
  if ( skip.contains( "ColorProfiles/" ) )
  {
    for ( const QgsFeature &feature : RendererFixture::features( layerNamed( layers, S101Renderer::LayerNames::SoundingsInteger ) ) )
      QCOMPARE( feature.attribute( "FONT_COLOR" ).toString(), QStringLiteral( "#000000" ) );
  }
  qDeleteAll( layers );
}

void TestLayerBuild::unwritableCache()
{
  const QString folder = RendererFixture::writeCatalogue( work.filePath( "cache" ) );
  PortrayalEngine engine;
  QVERIFY( RendererFixture::setUp( engine, folder ) );
  VeskS101Dataset dataset;
  fillDataset( dataset );

  // A cache below a regular file cannot be written: the catalogue's own files are drawn.
  const QByteArray cacheHome = qgetenv( "XDG_CACHE_HOME" );
  // On Linux Qt derives the cache folder from this variable. A path that names a regular file
  // cannot contain folders, so creating one below it fails.
  qputenv( "XDG_CACHE_HOME", TestFiles::writeFile( work, "cache-blocker", "a file" ).toLocal8Bit() );
  S101Renderer::MemoryLayerBuilder builder;
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );
  // Put back before the first check, because a failing QCOMPARE returns at once and would leave
  // the blocked cache to the tests that follow.
  qputenv( "XDG_CACHE_HOME", cacheHome );
  QCOMPARE( markerFiles( layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed ) ),
            QStringList { QFileInfo( folder + "/Symbols/SQUARE1.svg" ).filePath() } );
  qDeleteAll( layers );
}

void TestLayerBuild::realCellsWithoutPortrayal()
{
  VESK_REQUIRE_REAL_DATA();
  const QStringList files = TestData::datasets( "s101" ) + TestData::datasets( "s164" );
  // With an empty or partial data folder the loop would check little or nothing and still pass.
  QVERIFY( files.size() >= 10 );
  for ( const QString &file : files )
  {
    VeskS101Dataset dataset;
    QString error;
    QVERIFY2( dataset.parse( file, FeatureCatalogue::instance(), error ), qPrintable( error ) );
    int pointRecords = 0;
    int soundings = 0;
    // Point records and soundings stand in the same list; a finite z marks a sounding.
    for ( const PointPrimitive &point : dataset.points.items )
      std::isfinite( point.z ) ? ++soundings : ++pointRecords;

    S101Renderer::MemoryLayerBuilder builder;
    const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, nullptr );
    // A layer that was not built counts as zero, so a cell without soundings goes through the same
    // comparison as the others.
    const auto count = [&]( const QString &name ) {
      const QgsVectorLayer *layer = layerNamed( layers, name );
      return layer ? static_cast<int>( layer->featureCount() ) : 0;
    };
    const QString name = QFileInfo( file ).fileName();
    QVERIFY2( count( S101Renderer::LayerNames::FeaturePoints ) == pointRecords, qPrintable( name ) );
    // A sounding with decimals takes two features and a whole one takes one, so the decimal count
    // is halved: the two soundings of fillDataset would give 1 + 2 / 2 = 2.
    QVERIFY2( count( S101Renderer::LayerNames::SoundingsInteger ) + count( S101Renderer::LayerNames::SoundingsDecimal ) / 2 == soundings,
              qPrintable( name ) );
    // The comparisons above take both sides from the same parsed dataset, so records lost in
    // parsing would go unseen there. The known figures of one cell bring them to light.
    if ( name == QLatin1String( "101FR00471520.000" ) )
    {
      QCOMPARE( count( S101Renderer::LayerNames::FeaturePoints ), 6083 );
      QCOMPARE( soundings, 2255 );
      // Every sounding is drawn; what has no geometry are the aggregates.
      QCOMPARE( builder.noGeometryCounts, ( QHash<QString, int> { { "Bridge", 7 }, { "RangeSystem", 22 } } ) );
    }
    qDeleteAll( layers );
  }
}

void TestLayerBuild::realCellPortrayed()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  // The Feature Catalogue has to be loaded before the parse below, which takes it from
  // FeatureCatalogue::instance().
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
  PortrayalEngine engine;
  QVERIFY( RendererFixture::setUp( engine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );

  S101Renderer::MemoryLayerBuilder builder;
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );
  QgsVectorLayer *portrayed = layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed );
  QVERIFY( portrayed );
  auto *renderer = dynamic_cast<S101Renderer::ChartStyleRenderer *>( portrayed->renderer() );
  QVERIFY( renderer );
  QVERIFY( renderer->styles().size() > 1 );
  QVERIFY( portrayed->labelsEnabled() );

  // Every symbol stands on a point record; none on a sounding that shares its record id.
  QSet<QPair<double, double>> records;
  // Positions are compared as exact pairs of doubles, so the builder has to hand on the parsed
  // coordinates without rounding. A position may be in both sets when a sounding lies on a point
  // record.
  QSet<QPair<double, double>> soundings;
  for ( const PointPrimitive &point : dataset.points.items )
    ( std::isfinite( point.z ) ? soundings : records ).insert( qMakePair( point.x, point.y ) );
  int onRecords = 0;
  for ( const QgsFeature &feature : RendererFixture::features( portrayed ) )
  {
    const QgsPointXY at = feature.geometry().asPoint();
    const QPair<double, double> key( at.x(), at.y() );
    // Names the first feature that stands on a sounding alone. The count after the loop is
    // stricter, as it also catches a feature that stands on neither kind.
    QVERIFY2( records.contains( key ) || !soundings.contains( key ), qPrintable( feature.attribute( "NAME" ).toString() ) );
    onRecords += records.contains( key ) ? 1 : 0;
  }
  QCOMPARE( onRecords, static_cast<int>( portrayed->featureCount() ) );
  qDeleteAll( layers );
}

void TestLayerBuild::realCellStylesSurviveCloneAndSave()
{
  // Every feature of a real cell's chart layers takes the same styles from the built renderer, from
  // its clone (what each redraw uses) and from the renderer saved and read again.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  PortrayalEngine engine;
  QVERIFY2( RendererFixture::setUpReal( engine, error ), qPrintable( error ) );
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  S101Renderer::MemoryLayerBuilder builder;
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );

  using S101Renderer::ChartStyleRenderer;
  for ( const QString &name : { S101Renderer::LayerNames::FeaturePointsPortrayed, S101Renderer::LayerNames::Curves, S101Renderer::LayerNames::Surfaces } )
  {
    QgsVectorLayer *layer = layerNamed( layers, name );
    QVERIFY( layer );
    auto *built = dynamic_cast<ChartStyleRenderer *>( layer->renderer() );
    QVERIFY2( built, qPrintable( name ) );
    const std::unique_ptr<QgsFeatureRenderer> copy( built->clone() );
    QDomDocument document;
    QDomElement saved = built->save( document, QgsReadWriteContext() );
    // QGIS finds the class for a saved renderer by its type name in the renderer registry and
    // returns nullptr for an unknown type, so this also shows that the type is registered.
    const std::unique_ptr<QgsFeatureRenderer> loaded( QgsFeatureRenderer::load( saved, QgsReadWriteContext() ) );
    QVERIFY2( loaded && loaded->type() == ChartStyleRenderer::Type, qPrintable( name ) );
    // The order of drawing has to survive as well, or overlapping features could cover each other
    // differently after a reload.
    QCOMPARE( loaded->orderBy().first().expression().expression(), QStringLiteral( "PRIORITY" ) );
    QCOMPARE( static_cast<ChartStyleRenderer *>( loaded.get() )->styles().size(), built->styles().size() );

    // Counts the lookups whose first style is visible. Without this count a layer whose features
    // get no style at all would pass, since empty lists are equal.
    int styled = 0;
    for ( const QgsFeature &feature : RendererFixture::features( layer ) )
    {
      // The styles are looked up per scale, so an agreement at one scale would not prove the
      // others.
      for ( const double scale : { 0.0, 22000.0, 180000.0 } )
      {
        const QStringList labels = built->labelsFor( feature, scale );
        QCOMPARE( static_cast<ChartStyleRenderer *>( copy.get() )->labelsFor( feature, scale ), labels );
        QCOMPARE( static_cast<ChartStyleRenderer *>( loaded.get() )->labelsFor( feature, scale ), labels );
        styled += labels.isEmpty() || built->style( labels.first() )->invisible ? 0 : 1;
      }
    }
    QVERIFY2( styled > 0, qPrintable( name ) );
  }
  qDeleteAll( layers );
}

void TestLayerBuild::refusedFeaturesCountedOthersKept()
{
  // A field of five characters refuses the longer values; the provider alone would stop at the first.
  QgsVectorLayer layer( QStringLiteral( "Point?crs=epsg:4326&field=T:string(5)" ), QStringLiteral( "narrow" ), QStringLiteral( "memory" ) );
  QVERIFY( layer.isValid() );
  QgsFeatureList features;
  for ( const char *text : { "a", "too long", "b", "longer still", "c" } )
  {
    QgsFeature feature( layer.fields() );
    feature.setGeometry( QgsGeometry::fromPointXY( QgsPointXY( 1, 1 ) ) );
    feature.setAttribute( 0, QString::fromLatin1( text ) );
    features << feature;
  }
  // The call returns the running count and sets it back to zero; here it discards what earlier
  // tests may have left.
  S101Renderer::takeRefusedFeatures();
  qint64 offset = QFileInfo( work.filePath( "render.log" ) ).size();
  // "too long" has 8 characters and "longer still" 12, so 2 of the 5 are refused, while the
  // features between and after them are still added in their order.
  QCOMPARE( S101Renderer::addLayerFeatures( &layer, features, pointLayerLog ), 2 );
  QStringList kept;
  for ( const QgsFeature &feature : RendererFixture::features( &layer ) )
    kept << feature.attribute( 0 ).toString();
  QCOMPARE( kept, QStringList( { "a", "b", "c" } ) );
  const QStringList lines = renderLogLines( offset );
  // The two refusals share one line, which names the layer and gives the totals along with the
  // reason.
  QCOMPARE( lines.size(), 1 );
  QVERIFY2( lines.first().startsWith( "[PointLayer] narrow: 2 of 5 features refused by the layer, not drawn: " ), qPrintable( lines.first() ) );
  QCOMPARE( S101Renderer::takeRefusedFeatures(), 2 );
  QCOMPARE( S101Renderer::takeRefusedFeatures(), 0 );

  // A list the layer takes whole costs no line and no count.
  QgsFeatureList fine = { features.first() };
  // FID_NULL marks the copy as a new feature without an id of its own.
  fine.first().setId( FID_NULL );
  QCOMPARE( S101Renderer::addLayerFeatures( &layer, fine, pointLayerLog ), 0 );
  QVERIFY( renderLogLines( offset ).isEmpty() );
}

void TestLayerBuild::longTextsKeepEveryFeature()
{
  // A rule's text of a million characters, beside a symbol.
  PortrayalEngine engine;
  QVERIFY( RendererFixture::setUp( engine, RendererFixture::writeCatalogue( work.filePath( "huge" ) ) ) );
  VeskS101Dataset dataset;
  dataset.points.reserve( 2 );
  dataset.points.addPoint( 1, 1, 1 );
  dataset.points.addPoint( 2, 2, 2 );
  dataset.features.push_back( RendererFixture::pointFeature( 10, "Huge", 1 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 11, "Square", 2 ) );
  S101Renderer::takeRefusedFeatures();
  S101Renderer::MemoryLayerBuilder builder;
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );
  QgsVectorLayer *portrayed = layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed );
  QVERIFY( portrayed );
  // Keyed by FRID, so its size tells how many different dataset features were drawn, not how many
  // rows the layer has.
  QHash<int, QString> texts;
  for ( const QgsFeature &feature : RendererFixture::features( portrayed ) )
    texts.insert( feature.attribute( "FRID" ).toInt(), feature.attribute( "TEXT" ).toString() );
  QCOMPARE( texts.keys().size(), 2 );
  // The text has to arrive at its full length: cutting it would keep the feature but lose part of
  // what the rule wrote.
  QCOMPARE( texts.value( 10 ).size(), 1000000 );
  QCOMPARE( S101Renderer::takeRefusedFeatures(), 0 );
  qDeleteAll( layers );
}

void TestLayerBuild::longNamesInRealCellKeepEveryFeature()
{
  // A point's name and an area's name of 300 characters, each in a copy of a real cell: every
  // layer keeps every feature of the cell as it is.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  PortrayalEngine engine;
  QVERIFY2( RendererFixture::setUpReal( engine, error ), qPrintable( error ) );
  QFile original( TestData::path( "datasets/s101/101FR00471530.000" ) );
  QVERIFY( original.open( QIODevice::ReadOnly ) );
  const QByteArray cell = original.readAll();

  // Reports a failed parse through its return value, because the bare return inside QVERIFY does
  // not compile in a lambda that returns bool.
  const auto layerCounts = [&]( const QString &path, QStringList &counts ) {
    VeskS101Dataset dataset;
    QString parseError;
    if ( !dataset.parse( path, FeatureCatalogue::instance(), parseError ) )
      return false;
    S101Renderer::MemoryLayerBuilder builder;
    const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, &engine );
    counts = summary( layers );
    qDeleteAll( layers );
    return true;
  };
  QStringList expected;
  QVERIFY( layerCounts( original.fileName(), expected ) );
  // Makes sure that the unedited cell yields portrayed points and surfaces; equal counts further
  // down would mean little if the baseline had lost them too.
  QVERIFY( expected.contains( "S-101 Feature Points (Portrayed)=297" ) );
  QVERIFY( expected.contains( "S-101 SRID Surfaces=209" ) );

  S101Renderer::takeRefusedFeatures();
  for ( const QByteArray &name : { QByteArray( "Les Roches Douvres" ), QByteArray( "Plateau de Barnouic" ) } )
  {
    // Pads the name to 300 bytes: for "Les Roches Douvres" that is 18 bytes, one space and 281
    // times x.
    const QByteArray longName = name + ' ' + QByteArray( 300 - name.size() - 1, 'x' );
    int replaced = 0;
    // An ISO 8211 record states its own length and, in its directory, that of each field, so a
    // longer name cannot just be pasted into the file; the records are taken apart and written
    // anew. Each round starts from the untouched bytes, so a copy has only one of the two names
    // lengthened.
    const QByteArray edited = BrokenCells::rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
      for ( Iso8211Field &field : fields )
      {
        if ( field.tag == "ATTR" && field.bytes.contains( name ) )
        {
          field.bytes.replace( name, longName );
          ++replaced;
        }
      }
    } );
    // If nothing was replaced the copy would equal the original, and the comparison would pass
    // without testing a long name.
    QVERIFY2( replaced > 0, name.constData() );
    const QString path = work.filePath( "long.000" );
    QFile copy( path );
    QVERIFY( copy.open( QIODevice::WriteOnly ) && copy.write( edited ) == edited.size() );
    // Closing writes out the last buffered bytes before the parser opens the same path. The second
    // round overwrites the first copy.
    copy.close();
    QStringList counts;
    QVERIFY( layerCounts( path, counts ) );
    QCOMPARE( counts, expected );
  }
  QCOMPARE( S101Renderer::takeRefusedFeatures(), 0 );
}

void TestLayerBuild::workerEnginesBuildTheSameLayers()
{
  // The points, then also the curves, portrayed through engines of their own on threads of their
  // own: the same layers, in the same order, with the same features, attributes, geometries and
  // styles, living on this thread.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  PortrayalEngine engine;
  QVERIFY2( RendererFixture::setUpReal( engine, error ), qPrintable( error ) );
  // An engine runs its rules in a Lua state, and one state cannot be used by two threads at once,
  // so each thread needs an engine of its own.
  PortrayalEngine pointEngine;
  QVERIFY( RendererFixture::setUp( pointEngine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  PortrayalEngine curveEngine;
  QVERIFY( RendererFixture::setUp( curveEngine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );

  // Writes the layers out as text: name, renderer type and number of styles, then id, attributes
  // and geometry of each feature, with 7 decimals. A layer with another kind of renderer shows
  // styles=-1. Being text, the result outlives the layers, and a mismatch can be read.
  const auto contents = []( const QList<QgsMapLayer *> &layers ) {
    QStringList lines;
    for ( QgsMapLayer *mapLayer : layers )
    {
      auto *layer = qobject_cast<QgsVectorLayer *>( mapLayer );
      auto *styles = dynamic_cast<S101Renderer::ChartStyleRenderer *>( layer->renderer() );
      lines << QStringLiteral( "%1 %2 styles=%3" ).arg( layer->name(), layer->renderer()->type() ).arg( styles ? styles->styles().size() : -1 );
      for ( const QgsFeature &feature : RendererFixture::features( layer ) )
      {
        QStringList values;
        for ( const QVariant &value : feature.attributes() )
          values << value.toString();
        lines << QStringLiteral( "  %1 %2 %3" ).arg( feature.id() ).arg( values.join( '|' ), feature.geometry().asWkt( 7 ) );
      }
    }
    return lines;
  };

  S101Renderer::MemoryLayerBuilder single;
  const QList<QgsMapLayer *> one = single.buildLayers( dataset, &engine );
  QVERIFY( layerNamed( one, S101Renderer::LayerNames::FeaturePointsPortrayed ) );
  // The cell's range system stands without geometry, as the engine's Feature Catalogue permits.
  QVERIFY( std::any_of( dataset.features.begin(), dataset.features.end(), []( const S101Feature &feature ) {
    return feature.typeName == QLatin1String( "RangeSystem" ) && feature.spatialAssociations.empty();
  } ) );
  // Without an engine realCellsWithoutPortrayal sees range systems counted as lacking geometry.
  // Here the catalogue permits it, so nothing is counted; the check above proves that the cell
  // does contain such a feature.
  QCOMPARE( single.noGeometryCounts, ( QHash<QString, int>() ) );
  QVERIFY( layerNamed( one, S101Renderer::LayerNames::Curves ) );
  const QStringList expected = contents( one );
  qDeleteAll( one );
  // The first round passes no curve engine, so only the points have an engine apart; the second
  // round passes both. The cast gives the list a single element type.
  for ( PortrayalEngine *curves : { static_cast<PortrayalEngine *>( nullptr ), &curveEngine } )
  {
    S101Renderer::MemoryLayerBuilder apart;
    const QList<QgsMapLayer *> layers = apart.buildLayers( dataset, &engine, &pointEngine, curves );
    QCOMPARE( contents( layers ), expected );
    // The caller uses and deletes the layers here, so one made on another thread has to be moved
    // to this thread before it is handed out.
    for ( QgsMapLayer *layer : layers )
      QCOMPARE( layer->thread(), QThread::currentThread() );
    qDeleteAll( layers );
  }
}

VESK_QGIS_TEST_MAIN( TestLayerBuild )
#include "tst_renderer_layerbuild.moc"
