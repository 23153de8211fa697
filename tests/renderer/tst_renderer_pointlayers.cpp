#include "diagnostics/DebugLogger.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/PointFeatureValues.h"
#include "renderer/PointLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "RendererFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <memory>
#include <optional>

namespace
{
// Point records 1..9 at (id, id); a multipoint record that reuses id 1, as real cells do.
void addPoints( VeskS101Dataset &dataset )
{
  dataset.points.reserve( 12 );
  for ( int id = 1; id <= 9; ++id )
    dataset.points.addPoint( id, id, id );
  dataset.points.appendPoint( 1, 50.0, 50.0, 12.5 );
  dataset.points.appendPoint( 1, 51.0, 51.0, 3.0 );
}

QList<qsizetype> allFeatures( const VeskS101Dataset &dataset )
{
  QList<qsizetype> indices;
  for ( size_t i = 0; i < dataset.features.size(); ++i )
    indices << static_cast<qsizetype>( i );
  return indices;
}

QgsVectorLayer *layerNamed( const QList<QgsMapLayer *> &layers, const QString &name )
{
  for ( QgsMapLayer *layer : layers )
  {
    if ( layer->name() == name )
      return qobject_cast<QgsVectorLayer *>( layer );
  }
  return nullptr;
}

} // namespace

class TestPointLayers : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void portrayedFeatures();
    void textsAndWrecks();
    void textOnceAmongSymbols();
    void colocatedTextsStackAndLightsShow();
    void sizesFollowTheMultiplier();
    void engineLendsTheDataset();
    void layersWithoutEngine();
    void buildOptions();

  private:
    //! What the render log got since the last call.
    QString renderLogSinceLastCall();
    //! The portrayed features by their FRID.
    QMultiHash<int, QgsFeature> portrayed( const VeskS101Dataset &dataset, int multiplier = 1 );

    QTemporaryDir work;
    qint64 renderLogRead = 0;
    std::unique_ptr<PortrayalEngine> engine;
};

void TestPointLayers::initTestCase()
{
  engine = std::make_unique<PortrayalEngine>();
  QVERIFY( RendererFixture::setUp( *engine, RendererFixture::writeCatalogue( work.filePath( "pc" ) ) ) );
  QVERIFY( DebugLogger::instance()->openChannel( "render", work.filePath( "render.log" ).toStdString() ) );
  renderLogSinceLastCall();
}

QString TestPointLayers::renderLogSinceLastCall()
{
  DebugLogger::instance()->flushAll();
  QFile file( work.filePath( "render.log" ) );
  if ( !file.open( QIODevice::ReadOnly ) || !file.seek( renderLogRead ) )
    return QString();
  const QByteArray text = file.readAll();
  renderLogRead += text.size();
  return QString::fromUtf8( text );
}

QMultiHash<int, QgsFeature> TestPointLayers::portrayed( const VeskS101Dataset &dataset, int multiplier )
{
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  builder.options.datasetId = "cell.000";
  builder.options.setSymbolSizeMultiplier( multiplier );
  QList<QgsFeature> features;
  std::unique_ptr<QgsVectorLayer> layer( builder.buildFeaturePointLayer( dataset, allFeatures( dataset ), features ) );
  QMultiHash<int, QgsFeature> byFrid;
  for ( const QgsFeature &feature : features )
    byFrid.insert( feature.attribute( "FRID" ).toInt(), feature );
  return byFrid;
}

void TestPointLayers::portrayedFeatures()
{
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 10, "Square", 1 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 11, "Light", 2 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 12, "Named", 3 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 13, "Unknown", 4 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 14, "Band", 5 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 1234, "Square", 56 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 15, "Square", 6 ) );
  renderLogSinceLastCall();

  const QMultiHash<int, QgsFeature> features = portrayed( dataset );
  QCOMPARE( features.size(), 6 );

  // The symbol sits on the point record, never on the multipoint member with the same id.
  const QgsFeature square = features.value( 10 );
  QCOMPARE( square.geometry().asPoint(), QgsPointXY( 1, 1 ) );
  QCOMPARE( square.attribute( "NFTC" ).toInt(), 106 );
  QCOMPARE( square.attribute( "NAME" ).toString(), QStringLiteral( "Square" ) );
  QCOMPARE( square.attribute( "SYMBOL_ID" ).toString(), QStringLiteral( "SQUARE1" ) );
  QCOMPARE( square.attribute( "HAS_SYMBOL" ).toInt(), 1 );
  QCOMPARE( square.attribute( "PRIORITY" ).toInt(), 12 );
  QCOMPARE( square.attribute( "DATASET_ID" ).toString(), QStringLiteral( "cell.000" ) );
  // Pivot at the centre, no band, no rotation, no text: those fields stay null.
  for ( const char *field : { "SCALE_MIN", "SCALE_MAX", "ROTATION", "OFFSET_X", "OFFSET_Y", "TEXT", "TXT_OFF_X", "TXT_HALIGN" } )
    QVERIFY2( square.attribute( field ).isNull(), field );

  // A flare 2 mm wide and 6 mm high whose pivot is its bottom edge: shifted up by half its height.
  const QgsFeature light = features.value( 11 );
  QCOMPARE( light.attribute( "ROTATION" ).toDouble(), 135.0 );
  QCOMPARE( light.attribute( "OFFSET_X" ).toDouble(), 0.0 );
  QCOMPARE( light.attribute( "OFFSET_Y" ).toDouble(), -3.0 );
  QCOMPARE( light.attribute( "SYM_OFFSET" ).toString(), QStringLiteral( "0,-3" ) );
  QCOMPARE( square.attribute( "SYM_OFFSET" ).toString(), QStringLiteral( "0,0" ) );
  QCOMPARE( light.attribute( "TEXT" ).toString(), QStringLiteral( "Fl R" ) );
  QCOMPARE( light.attribute( "TXT_OFF_X" ).toDouble(), 7.02 );
  QCOMPARE( light.attribute( "TXT_OFF_Y" ).toDouble(), 0.0 );
  QCOMPARE( light.attribute( "TXT_COLOR" ).toString(), QStringLiteral( "#ff0000" ) );
  QCOMPARE( light.attribute( "TXT_HALIGN" ).toString(), QStringLiteral( "Left" ) );
  QCOMPARE( light.attribute( "TXT_VALIGN" ).toString(), QStringLiteral( "Half" ) );
  QCOMPARE( light.attribute( "TXT_SIZE" ).toDouble(), 12.0 );

  // A feature without symbols gets one feature per text point, with its offset unchanged.
  const QgsFeature named = features.value( 12 );
  QCOMPARE( named.attribute( "HAS_SYMBOL" ).toInt(), 0 );
  QVERIFY( named.attribute( "SYMBOL_ID" ).isNull() );
  QVERIFY( named.attribute( "PRIORITY" ).isNull() );
  QCOMPARE( named.attribute( "TEXT" ).toString(), QStringLiteral( "Name" ) );
  QCOMPARE( named.attribute( "TXT_OFF_X" ).toDouble(), -3.0 );
  QCOMPARE( named.attribute( "TXT_OFF_Y" ).toDouble(), 2.0 );
  QCOMPARE( named.attribute( "TXT_HALIGN" ).toString(), QStringLiteral( "Right" ) );
  QCOMPARE( named.attribute( "TXT_VALIGN" ).toString(), QStringLiteral( "Bottom" ) );

  QCOMPARE( features.value( 13 ).attribute( "SYMBOL_ID" ).toString(), QStringLiteral( "NOSUCH1" ) );
  QCOMPARE( features.value( 14 ).attribute( "SCALE_MIN" ).toInt(), 50000 );

  // A missing point record costs one line of the render log; the features after it are still made.
  QVERIFY( !features.contains( 1234 ) );
  QVERIFY( features.contains( 15 ) );
  QCOMPARE( renderLogSinceLastCall(), QStringLiteral( "[PointLayer] FRID 1234 (Square): symbol PRID 56 not found in point collection\n" ) );
}

void TestPointLayers::textsAndWrecks()
{
  using RendererFixture::attribute;
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 20, "Wreck", 1, { attribute( "valueOfSounding", "3.46" ) } ) );
  dataset.features.push_back( RendererFixture::pointFeature( 21, "Wreck", 2, { attribute( "valueOfSounding", "3.46" ), attribute( "figures", "1" ) } ) );
  dataset.features.push_back( RendererFixture::pointFeature( 22, "Wreck", 3, { attribute( "CATWRK", "1" ), attribute( "WATLEV", "3" ) } ) );

  const QMultiHash<int, QgsFeature> features = portrayed( dataset );
  // The override, and the depth figure truncated like the catalogue's own.
  QCOMPARE( features.value( 20 ).attribute( "SYMBOL_ID" ).toString(), QStringLiteral( "DANGER01" ) );
  QCOMPARE( features.value( 20 ).attribute( "TEXT" ).toString(), QStringLiteral( "3.4" ) );
  // Beside the 5 mm default symbol (the fixture has no DANGER01 file), not over it.
  QCOMPARE( features.value( 20 ).attribute( "TXT_OFF_X" ).toDouble(), 3.5 );
  // A danger's depth never gives way to other texts.
  QCOMPARE( features.value( 20 ).attribute( "TXT_ALWAYS" ).toInt(), 1 );
  // Where the catalogue's rule drew its own depth figures, no second figure.
  const QList<QgsFeature> withFigures = features.values( 21 );
  QCOMPARE( withFigures.size(), 2 );
  for ( const QgsFeature &feature : withFigures )
    QVERIFY( feature.attribute( "TEXT" ).isNull() );
  QCOMPARE( features.value( 22 ).attribute( "SYMBOL_ID" ).toString(), QStringLiteral( "WRECKS04" ) );
  QVERIFY( features.value( 22 ).attribute( "TEXT" ).isNull() );
}

void TestPointLayers::textOnceAmongSymbols()
{
  // A light with a marker symbol: two symbols on one point, the light's text drawn once, with the first.
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 23, "Marked", 1 ) );
  const QList<QgsFeature> drawn = portrayed( dataset ).values( 23 );
  QCOMPARE( drawn.size(), 2 );
  QStringList texts;
  for ( const QgsFeature &feature : drawn )
    texts << feature.attribute( "SYMBOL_ID" ).toString() + '=' + feature.attribute( "TEXT" ).toString();
  texts.sort();
  QCOMPARE( texts, ( QStringList { "FLARE1=Fl R", "SQUARE1=" } ) );
}

void TestPointLayers::colocatedTextsStackAndLightsShow()
{
  // Two lights of one structure, a name beside them, and a light of its own.
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 30, "Light", 2 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 31, "Light", 2 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 32, "Named", 2 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 33, "Light", 3 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 34, "Light", 2 ) );
  const QMultiHash<int, QgsFeature> features = portrayed( dataset );

  // One 12 pt line apart, in the order they were portrayed; a text at another anchor or point stays.
  const double line = textLineHeight( 12.0 );
  QCOMPARE( features.value( 30 ).attribute( "TXT_OFF_Y" ).toDouble(), 0.0 );
  QCOMPARE( features.value( 31 ).attribute( "TXT_OFF_Y" ).toDouble(), -line );
  QCOMPARE( features.value( 34 ).attribute( "TXT_OFF_Y" ).toDouble(), -2 * line );
  QCOMPARE( features.value( 32 ).attribute( "TXT_OFF_Y" ).toDouble(), 2.0 );
  QCOMPARE( features.value( 33 ).attribute( "TXT_OFF_Y" ).toDouble(), 0.0 );
  // Texts of lights never give way; a name may.
  QCOMPARE( features.value( 30 ).attribute( "TXT_ALWAYS" ).toInt(), 1 );
  QVERIFY( features.value( 32 ).attribute( "TXT_ALWAYS" ).isNull() );
}

void TestPointLayers::sizesFollowTheMultiplier()
{
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 30, "Light", 2 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 31, "Square", 1 ) );
  const QMultiHash<int, QgsFeature> features = portrayed( dataset, 2 );
  QCOMPARE( features.value( 30 ).attribute( "OFFSET_Y" ).toDouble(), -6.0 );
  QCOMPARE( features.value( 30 ).attribute( "TXT_OFF_X" ).toDouble(), 7.02 );
}

void TestPointLayers::engineLendsTheDataset()
{
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 40, "Square", 1 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 41, "Square", 2 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 42, "Peek", 3 ) );

  S101Renderer::MemoryLayerBuilder builder;
  const QList<QgsMapLayer *> layers = builder.buildLayers( dataset, engine.get() );
  QgsVectorLayer *points = layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed );
  QVERIFY( points );
  bool seen = false;
  for ( const QgsFeature &feature : RendererFixture::features( points ) )
    seen = seen || feature.attribute( "TEXT" ).toString() == QLatin1String( "n=2" );
  QVERIFY( seen );
  qDeleteAll( layers );

  // Once the build is over the engine holds no dataset.
  QStringList strings;
  QVERIFY( engine->runPortrayalRule( "Peek", dataset.features[2], strings, PrimitiveKind::Point ) );
  QVERIFY( strings.join( ';' ).contains( "n=0" ) );
}

void TestPointLayers::layersWithoutEngine()
{
  VeskS101Dataset dataset;
  addPoints( dataset );
  dataset.features.push_back( RendererFixture::pointFeature( 50, "Square", 3 ) );
  QHash<int, quint16> typeCodes { { 3, 106 } };

  PointLayerBuilder builder( nullptr, nullptr );
  const QList<QgsMapLayer *> layers = builder.buildPointLayers( dataset, typeCodes, allFeatures( dataset ) );
  QStringList names;
  for ( const QgsMapLayer *layer : layers )
    names << layer->name();
  QCOMPARE( names, QStringList( { S101Renderer::LayerNames::FeaturePoints, S101Renderer::LayerNames::SoundingsInteger,
                                  S101Renderer::LayerNames::SoundingsDecimal } ) );

  // One feature per point record, none for the multipoint members; NFTC only where known.
  QgsVectorLayer *generic = layerNamed( layers, S101Renderer::LayerNames::FeaturePoints );
  QVERIFY( generic->readOnly() );
  QCOMPARE( generic->renderer()->type(), QStringLiteral( "nullSymbol" ) );
  // Never part of a frame, at any scale a chart is looked at.
  for ( const double scale : { 1.0, 1000.0, 20000.0, 229546.0, 1e7, 1e9 } )
    QVERIFY2( !generic->isInScaleRange( scale ), qPrintable( QString::number( scale ) ) );
  const QList<QgsFeature> features = RendererFixture::features( generic );
  QCOMPARE( features.size(), 9 );
  for ( const QgsFeature &feature : features )
  {
    const int id = feature.attribute( "RCID" ).toInt();
    QCOMPARE( feature.geometry().asPoint(), QgsPointXY( id, id ) );
    QCOMPARE( feature.attribute( "NFTC" ).isNull(), id != 3 );
    QVERIFY( feature.attribute( "DATASET_ID" ).isNull() );
  }
  qDeleteAll( layers );

  // Without any point record there is no generic layer.
  VeskS101Dataset soundingsOnly;
  soundingsOnly.points.appendPoint( 7, 1, 1, 5.0 );
  const QList<QgsMapLayer *> none = builder.buildPointLayers( soundingsOnly, {}, {} );
  QCOMPARE( none.size(), 1 );
  QCOMPARE( none.first()->name(), S101Renderer::LayerNames::SoundingsInteger );
  qDeleteAll( none );
}

void TestPointLayers::buildOptions()
{
  S101Renderer::LayerBuildOptions options;
  const QList<QPair<int, int>> multipliers { { -3, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 4 }, { 8, 4 } };
  for ( const auto &pair : multipliers )
  {
    options.setSymbolSizeMultiplier( pair.first );
    QCOMPARE( options.symbolSizeMultiplier, pair.second );
  }
  const QList<QPair<double, double>> thinnings { { -5.0, 0.0 }, { std::nan( "" ), 0.0 }, { 0.0, 0.0 }, { 0.25, 0.25 } };
  for ( const auto &pair : thinnings )
  {
    options.setSoundingThinning( pair.first );
    QCOMPARE( options.soundingThinning, pair.second );
  }

  // No filter draws every group; every group off is a filter too, which lets only the ungrouped through.
  DrawingInstruction grouped;
  grouped.viewingGroups = QStringList { "1", "2" };
  const DrawingInstruction ungrouped;
  const struct
  {
    std::optional<QSet<QString>> enabled;
    bool drawsGroup1;
    int kept;
  } cases[] = { { std::nullopt, true, 2 }, { QSet<QString> { "1", "2" }, true, 2 }, { QSet<QString> { "1" }, true, 1 },
                { QSet<QString> {}, false, 1 } };
  for ( const auto &c : cases )
  {
    options.enabledViewingGroups = c.enabled;
    QCOMPARE( options.drawsViewingGroup( "1" ), c.drawsGroup1 );
    QList<DrawingInstruction> instructions { grouped, ungrouped };
    options.removeHiddenInstructions( instructions );
    QCOMPARE( instructions.size(), c.kept );
  }
}

VESK_QGIS_TEST_MAIN( TestPointLayers )
#include "tst_renderer_pointlayers.moc"
