/*
 * Checks the point layer that PointLayerBuilder makes from portrayed features: its style table,
 * its label rules and the pixels it renders. initTestCase writes a small catalogue, sets up the
 * engine and builds one layer of seven features, which most tests read as shared state. A test
 * that needs another renderer, filter or label switch works on a clone, so the shared layer stays
 * as built. Rendering tests draw a single feature on a small map and judge the box of its ink. Two
 * tests build layers of their own, one from four further features and one from a real cell.
 */
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartProjection.h"
#include "renderer/ChartRender.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/SvgColorizer.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "RendererFixture.h"
#include "TestData.h"

#include <QTemporaryDir>
#include <QtTest>

#include <qgsexpression.h>
#include <qgsexpressioncontextutils.h>
#include <qgsmaptopixel.h>
#include <qgsmarkersymbol.h>
#include <qgsnullsymbolrenderer.h>
#include <qgspallabeling.h>
#include <qgsproperty.h>
#include <qgsrenderer.h>
#include <qgsrulebasedlabeling.h>
#include <qgssymbollayer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <memory>

using S101Renderer::ChartStyleRenderer;

namespace
{
// Ink of a rendered image: the box of its pixels that are not near white.
QRect inkBox( const QImage &image )
{
  // A null box united with a pixel becomes that pixel, so a blank image leaves the box empty.
  // Callers read an empty box as nothing drawn.
  QRect box;
  for ( int y = 0; y < image.height(); ++y )
  {
    for ( int x = 0; x < image.width(); ++x )
    {
      const QColor color = image.pixelColor( x, y );
      // One dark channel is enough: pure red (255, 0, 0) counts through its green and blue, while
      // a faint antialiased edge of (220, 220, 220) does not.
      if ( color.red() < 200 || color.green() < 200 || color.blue() < 200 )
        box |= QRect( x, y, 1, 1 );
    }
  }
  return box;
}

// Declared ahead because labelSettingsFor calls it before its definition.
QVariant evaluate( const QString &text, const QgsFeature &feature );

// Gives the first layer of that name, still owned by whoever owns the list, or null, which callers
// must check.
QgsMapLayer *layerNamed( const QList<QgsMapLayer *> &layers, const QString &name )
{
  for ( QgsMapLayer *layer : layers )
  {
    if ( layer->name() == name )
      return layer;
  }
  return nullptr;
}

// The label settings of the rule that labels \a feature; null when none does.
const QgsPalLayerSettings *labelSettingsFor( const QgsVectorLayer *layer, const QgsFeature &feature )
{
  // The cast gives null both for a layer without labeling and for labeling that is not rule-based.
  const auto *labeling = dynamic_cast<const QgsRuleBasedLabeling *>( layer->labeling() );
  if ( !labeling )
    return nullptr;
  // Looks at the direct children of the root only, and the first rule whose filter holds wins. The
  // pointer returned belongs to the layer's labeling and lives no longer than it.
  for ( const QgsRuleBasedLabeling::Rule *rule : labeling->rootRule()->children() )
  {
    if ( rule->settings() && evaluate( rule->filterExpression(), feature ).toBool() )
      return rule->settings();
  }
  return nullptr;
}

// Evaluates the expression with the feature and its fields as the whole context. No global,
// project or map scope is added, so a filter checked here can depend on the feature's attributes
// but not on the map's scale.
QVariant evaluate( const QString &text, const QgsFeature &feature )
{
  QgsExpression expression( text );
  if ( expression.hasParserError() )
    return QStringLiteral( "parser error: %1" ).arg( expression.parserErrorString() );
  QgsExpressionContext context;
  context.setFeature( feature );
  context.setFields( feature.fields() );
  return expression.evaluate( &context );
}
} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase before and
// cleanupTestCase after the tests. A slot ending in _data fills the table of rows for the test of
// the same name.
class TestPointRenderer : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void styleTable();
    void nullInstructionsAndNoVariants();
    void eachSymbolDrawnOnceInItsBand();
    void labelSettings();
    void textsAroundAPoint_data();
    void textsAroundAPoint();
    void mustShowTextDrawnOnceOverObstacle();
    void scaleMinimumRendered_data();
    void scaleMinimumRendered();
    void textsKeepTheirBands();

  private:
    //! The portrayed layer of the fixture dataset, filled.
    QgsVectorLayer *buildLayer();
    // The feature of the shared layer with this FRID, or an invalid feature when there is none.
    QgsFeature featureOf( int frid );

    // Holds the catalogue the fixture writes; the directory is removed when the test object is
    // destroyed.
    QTemporaryDir work;
    std::unique_ptr<PortrayalEngine> engine;
    VeskS101Dataset dataset;
    // Built once in initTestCase and read by the tests; clone it before changing anything on it.
    std::unique_ptr<QgsVectorLayer> layer;
};

// A check that fails here stops the whole run, so the tests may rely on the engine and the layer
// being there.
void TestPointRenderer::initTestCase()
{
  engine = std::make_unique<PortrayalEngine>();
  QVERIFY( RendererFixture::setUp( *engine, RendererFixture::writeCatalogue( work.filePath( "pc" ) ) ) );
  // Features far apart (0.1 degree), so that each renders alone in a small map.
  const QStringList types { "Square", "Band", "Null", "Unknown", "Light", "Named", "Above" };
  dataset.points.reserve( types.size() );
  for ( int i = 0; i < types.size(); ++i )
  {
    // Point ids count from 1 and feature ids from 10, in the order of the types: Band is 11, Light
    // 14, Named 15 and Above 16. The tests use these numbers directly, so a new type belongs at
    // the end of the list.
    dataset.points.addPoint( i + 1, 2.0 + i * 0.1, 48.0 );
    dataset.features.push_back( RendererFixture::pointFeature( 10 + i, types.at( i ), i + 1 ) );
  }
  layer.reset( buildLayer() );
  QVERIFY( layer );
}

// Frees the layer while the engine and the dataset it was built from still exist.
void TestPointRenderer::cleanupTestCase()
{
  layer.reset();
}

// Portrays every feature of the dataset. The builder hands back the layer and its features
// separately, so they are added here; the caller owns the result, which is null when the build
// fails.
QgsVectorLayer *TestPointRenderer::buildLayer()
{
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  QList<qsizetype> indices;
  for ( size_t i = 0; i < dataset.features.size(); ++i )
    indices << static_cast<qsizetype>( i );
  QList<QgsFeature> features;
  QgsVectorLayer *built = builder.buildFeaturePointLayer( dataset, indices, features );
  if ( built )
  {
    // addFeatures takes a list it may modify, so it gets a copy.
    QgsFeatureList list = features;
    built->dataProvider()->addFeatures( list );
    // Features added through the provider bypass the layer, whose extent has to be refreshed by
    // hand.
    built->updateExtents();
  }
  return built;
}

QgsFeature TestPointRenderer::featureOf( int frid )
{
  for ( const QgsFeature &feature : RendererFixture::features( layer.get() ) )
  {
    if ( feature.attribute( "FRID" ).toInt() == frid )
      return feature;
  }
  return QgsFeature();
}

void TestPointRenderer::styleTable()
{
  auto *renderer = dynamic_cast<ChartStyleRenderer *>( layer->renderer() );
  QVERIFY( renderer );
  QVERIFY( renderer->orderByEnabled() );
  // Ascending order draws higher priorities later and so on top of lower ones.
  QCOMPARE( renderer->orderBy().first().expression().expression(), QStringLiteral( "PRIORITY" ) );
  QVERIFY( renderer->orderBy().first().ascending() );

  const QList<const ChartStyleRenderer::Style *> rules = renderer->styles();
  // A label reads symbol id, scale minimum and scale maximum, with 0 for no limit:
  // SQUARE1_50000_0_ is the square that has a minimum of 50000 and no maximum.
  QStringList labels;
  for ( const ChartStyleRenderer::Style *rule : rules )
    labels << rule->label;
  // One style per variant in key order, then the hidden rest.
  QCOMPARE( labels, QStringList( { "FLARE1_0_0_", "NOSUCH1_0_0_", "SQUARE1_0_0_", "SQUARE1_50000_0_", "Other Points (hidden)" } ) );
  // The catch-all for features that no variant takes has to stand last and draw nothing.
  QVERIFY( rules.last()->invisible );

  // The band the right way round: shown from 1:50,000 inwards.
  QCOMPARE( rules.at( 3 )->band.scaleMinimum, 50000 );
  QCOMPARE( rules.at( 3 )->band.scaleMaximum, 0 );
  // With 0 at both ends, as in SQUARE1_0_0_, the band sets no limit at all.
  QVERIFY( rules.at( 2 )->band.isUnbounded() );

  // Markers: the recoloured copy, the catalogue width in millimetres, angle and offset per feature.
  const QgsSymbolLayer *square = rules.at( 2 )->symbol->symbolLayer( 0 );
  QCOMPARE( square->layerType(), QStringLiteral( "SvgMarker" ) );
  const QVariantMap properties = square->properties();
  QVERIFY2( properties.value( "name" ).toString().contains( "/S101ColorizedSVG/SQUARE1_" ), qPrintable( properties.value( "name" ).toString() ) );
  QCOMPARE( properties.value( "size" ).toDouble(), 4.0 );
  QCOMPARE( properties.value( "size_unit" ).toString(), QStringLiteral( "MM" ) );
  QCOMPARE( properties.value( "offset_unit" ).toString(), QStringLiteral( "MM" ) );
  QCOMPARE( square->dataDefinedProperties().property( QgsSymbolLayer::PropertyAngle ).field(), QStringLiteral( "ROTATION" ) );
  QCOMPARE( square->dataDefinedProperties().property( QgsSymbolLayer::PropertyOffset ).field(), QStringLiteral( "SYM_OFFSET" ) );
  // The marker's path alone would not prove the recolouring, so the file it names is opened and
  // searched for the fill it should have received, (200, 0, 200) in hexadecimal.
  QFile copy( properties.value( "name" ).toString() );
  QVERIFY( copy.open( QIODevice::ReadOnly ) );
  QVERIFY( copy.readAll().contains( "fill=\"#c800c8\"" ) );

  // An unknown symbol is drawn with the question mark.
  const QString unknown = rules.at( 1 )->symbol->symbolLayer( 0 )->properties().value( "name" ).toString();
  QVERIFY2( unknown.contains( "/QUESMRK1_" ), qPrintable( unknown ) );
}

// Applies the renderer to a clone with a hand-made table of one symbol variant and two
// null-instruction types, then asks which styles a feature would reach. No map is rendered.
void TestPointRenderer::nullInstructionsAndNoVariants()
{
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  std::unique_ptr<QgsVectorLayer> target( layer->clone() );
  SymbolVariant variant;
  variant.symbolId = "SQUARE1";
  // The types go in as 104 and 7 and come out as 7 and 104, after the symbol styles and before the
  // hidden one.
  builder.applySvgSymbolRenderer( target.get(), { { makeSymbolKey( variant ), variant } }, { 104, 7 } );
  auto *renderer = dynamic_cast<ChartStyleRenderer *>( target->renderer() );
  QVERIFY( renderer );
  QStringList labels;
  for ( const ChartStyleRenderer::Style *rule : renderer->styles() )
    labels << rule->label;
  QCOMPARE( labels, QStringList( { "SQUARE1_0_0_", "NullInstruction NFTC 7", "NullInstruction NFTC 104", "Other Points (hidden)" } ) );

  // A symbol's features by id and band (an unset band field reads as 0), a null instruction's by
  // type; the rest fall to the hidden style.
  struct Case
  {
    // Variants rather than plain values, so that a row can leave a field null.
    QVariant symbolId;
    QVariant scaleMinimum;
    int nftc;
    QStringList labels;
  };
  // In the second row the symbol and type 104 both match, so two styles are reported. The third
  // has a band of 50000 that the table does not hold, and the fourth shows that symbol ids are
  // compared with their case; both end in the hidden style.
  const QList<Case> cases {
    { "SQUARE1", QVariant(), 1, { "SQUARE1_0_0_" } },
    { "SQUARE1", 0, 104, { "SQUARE1_0_0_", "NullInstruction NFTC 104" } },
    { "SQUARE1", 50000, 1, { "Other Points (hidden)" } },
    { "square1", QVariant(), 1, { "Other Points (hidden)" } },
    { QVariant(), QVariant(), 7, { "NullInstruction NFTC 7" } },
  };
  for ( const Case &test : cases )
  {
    // The feature is never added to the layer: only its attributes are matched.
    QgsFeature feature( target->fields() );
    feature.setAttribute( "SYMBOL_ID", test.symbolId );
    feature.setAttribute( "SCALE_MIN", test.scaleMinimum );
    feature.setAttribute( "NFTC", test.nftc );
    QCOMPARE( renderer->labelsFor( feature, 20000 ), test.labels );
  }

  // An empty table draws nothing.
  builder.applySvgSymbolRenderer( target.get(), {}, { 104 } );
  // Asks the layer for its renderer again, because the pointer taken above belonged to the
  // renderer just replaced.
  QCOMPARE( target->renderer()->type(), QStringLiteral( "nullSymbol" ) );
}

// Two matching styles would draw a symbol twice and none would lose it, so each feature with a
// symbol must match exactly one.
void TestPointRenderer::eachSymbolDrawnOnceInItsBand()
{
  auto *renderer = dynamic_cast<ChartStyleRenderer *>( layer->renderer() );
  QVERIFY( renderer );
  for ( const QgsFeature &feature : RendererFixture::features( layer.get() ) )
  {
    if ( feature.attribute( "HAS_SYMBOL" ).toInt() != 1 )
      continue;
    const QStringList inside = renderer->labelsFor( feature, 0 );
    // The underscore tells a variant's label from the hidden style's, which has none; landing in
    // the hidden style therefore fails the test.
    QVERIFY2( inside.size() == 1 && inside.first().contains( '_' ), qPrintable( feature.attribute( "NAME" ).toString() ) );
  }
}

// Reads the label rules without rendering: the settings of a light's and a name's text, the choice
// of rule by attributes, and the fields behind the data-defined values.
void TestPointRenderer::labelSettings()
{
  QVERIFY( layer->labelsEnabled() );
  // A light's text must show, over any other label; a name may give way.
  const QgsPalLayerSettings *light = labelSettingsFor( layer.get(), featureOf( 14 ) );
  const QgsPalLayerSettings *name = labelSettingsFor( layer.get(), featureOf( 15 ) );
  // Different pointers show that the two texts are handled by separate rules.
  QVERIFY( light && name && light != name );
  QVERIFY( light->displayAll );
  QVERIFY( !name->displayAll );
  const QgsPalLayerSettings settings = *light;
  QVERIFY( !settings.isExpression );
  QCOMPARE( settings.fieldName, QStringLiteral( "TEXT" ) );
  QCOMPARE( settings.placement, QgsPalLayerSettings::OverPoint );
  QCOMPARE( settings.wrapChar, QStringLiteral( "\n" ) );
  QCOMPARE( settings.priority, 5 );
  // The style of the first text: the light's, sans serif red 12 pt with its offset.
  QCOMPARE( settings.format().color(), QColor( 255, 0, 0 ) );
  QCOMPARE( settings.format().size(), 12.0 );
  QCOMPARE( settings.format().font().weight(), int( QFont::Normal ) );
  QCOMPARE( settings.xOffset, 7.02 );
  QVERIFY( !settings.format().buffer().enabled() );

  // Each feature reaches one rule: one that must show (a light's symbol too), a text that may give
  // way, or a point without a text as an obstacle alone, which keeps the texts off its symbol
  // without computing a label.
  struct Case
  {
    // Null and empty texts count alike as no text, and a null or 0 in the always field alike as
    // not forced.
    QVariant text;
    QVariant always;
    QString rule;
  };
  const QList<Case> cases {
    { "Fl R", 1, "must show" }, { "Name", QVariant(), "may give way" }, { "Name", 0, "may give way" },
    { QVariant(), 1, "must show" }, { "", QVariant(), "obstacles" }, { QVariant(), QVariant(), "obstacles" },
  };
  const auto *labeling = dynamic_cast<const QgsRuleBasedLabeling *>( layer->labeling() );
  QVERIFY( labeling );
  for ( const Case &test : cases )
  {
    QgsFeature feature( layer->fields() );
    feature.setAttribute( "TEXT", test.text );
    feature.setAttribute( "TXT_ALWAYS", test.always );
    // Gathers every rule that matches, not just the first, so overlapping filters fail as surely
    // as a gap between them.
    QStringList matched;
    for ( const QgsRuleBasedLabeling::Rule *rule : labeling->rootRule()->children() )
    {
      if ( evaluate( rule->filterExpression(), feature ).toBool() )
        matched << rule->description();
    }
    QCOMPARE( matched, QStringList { test.rule } );
  }
  // Relies on the obstacle rule being the last child of the root.
  const QgsPalLayerSettings *obstacle = labeling->rootRule()->children().last()->settings();
  QVERIFY( obstacle && !obstacle->drawLabels );
  QVERIFY( obstacle->obstacleSettings().isObstacle() );
  // A point weighs the same as an obstacle whether or not it has a text.
  QCOMPARE( obstacle->obstacleSettings().factor(), name->obstacleSettings().factor() );
  QVERIFY( !obstacle->dataDefinedProperties().hasActiveProperties() );

  // Every value of a text is read straight from a field of the layer, none computed per feature on
  // a redraw; a field the layer lacks would silently do nothing.
  const QgsPropertyCollection &properties = settings.dataDefinedProperties();
  for ( const QgsPalLayerSettings::Property key :
        { QgsPalLayerSettings::Size, QgsPalLayerSettings::Color, QgsPalLayerSettings::OffsetXY, QgsPalLayerSettings::OffsetQuad,
          QgsPalLayerSettings::Hali, QgsPalLayerSettings::Vali, QgsPalLayerSettings::Bold, QgsPalLayerSettings::Italic,
          QgsPalLayerSettings::Priority, QgsPalLayerSettings::AlwaysShow, QgsPalLayerSettings::ZIndex } )
  {
    const QgsProperty property = properties.property( key );
    QVERIFY( property.isActive() );
    // An expression would also be active, so the type is checked as well as the presence.
    QCOMPARE( property.propertyType(), QgsProperty::FieldBasedProperty );
    QVERIFY2( layer->fields().indexOf( property.field() ) >= 0, qPrintable( property.field() ) );
  }
  // The light's text as the engine reads it: its size, colour, rank and offset (y down) from its fields.
  QgsExpressionContext context;
  context.setFeature( featureOf( 14 ) );
  context.setFields( layer->fields() );
  // The fallback values differ from the expected ones, for example 0 against a size of 12, so a
  // failed lookup cannot pass for a right answer.
  QCOMPARE( properties.valueAsDouble( QgsPalLayerSettings::Size, context, 0.0 ), 12.0 );
  QCOMPARE( properties.valueAsColor( QgsPalLayerSettings::Color, context ), QColor( 255, 0, 0 ) );
  QCOMPARE( properties.valueAsInt( QgsPalLayerSettings::Priority, context, 0 ), 10 );
  QCOMPARE( properties.valueAsString( QgsPalLayerSettings::OffsetXY, context ), QStringLiteral( "7.02,0" ) );
}

// Each row gives the feature, the side of the point where its ink must lie and the quadrant its
// TXT_QUAD field must hold. The side names are matched as text in the test, where any other name
// is treated as above.
void TestPointRenderer::textsAroundAPoint_data()
{
  QTest::addColumn<int>( "frid" );
  QTest::addColumn<QString>( "side" );
  QTest::addColumn<int>( "quadrant" );

  QTest::newRow( "start, centre: right, level" ) << 14 << "right" << int( QgsPalLayerSettings::QuadrantRight );
  QTest::newRow( "end, bottom: left, above" ) << 15 << "left above" << int( QgsPalLayerSettings::QuadrantAboveLeft );
  QTest::newRow( "centred, 5 mm up: above" ) << 16 << "above" << int( QgsPalLayerSettings::QuadrantOver );
}

// Checks the stored quadrant first, then renders the label by itself and compares its ink with the
// pixel of the point.
void TestPointRenderer::textsAroundAPoint()
{
  QFETCH( int, frid );
  QFETCH( QString, side );
  QFETCH( int, quadrant );

  const QgsFeature feature = featureOf( frid );
  QVERIFY( feature.isValid() );
  const QgsPalLayerSettings *labeling = labelSettingsFor( layer.get(), feature );
  QVERIFY( labeling );
  QCOMPARE( feature.attribute( "TXT_QUAD" ).toInt(), quadrant );

  // Labels only, one feature alone on a small map centred on its point.
  std::unique_ptr<QgsVectorLayer> alone( layer->clone() );
  // Without symbols the ink is the label's alone. The layer takes ownership of the renderer.
  alone->setRenderer( new QgsNullSymbolRenderer() );
  alone->setSubsetString( QStringLiteral( "\"FRID\" = %1" ).arg( frid ) );
  const QgsPointXY point = feature.geometry().asPoint();
  const QgsMapSettings settings = ChartRender::mapSettings( { alone.get() }, QSize( 300, 300 ), 50000.0, &point );
  const QImage image = ChartRender::render( settings );
  // The point is in degrees, so it is projected to the chart's coordinates before it is turned
  // into a pixel.
  const QPointF at = settings.mapToPixel().transform( S101Renderer::ChartProjection().toMap( point ) ).toQPointF();
  const QRect ink = inkBox( image );
  QVERIFY2( !ink.isEmpty(), "no label drawn" );

  // Pixel rows count downwards, so above the point means a smaller y. An offset of 7.02 mm is 7.02
  // x 96 / 25.4 = 26.5 pixels, and the limit of 20 leaves room for the shape of the letters.
  if ( side == "right" )
  {
    // 7 mm to the right at 96 dpi, and across the point's height.
    QVERIFY2( ink.left() > at.x() + 20, qPrintable( QStringLiteral( "ink %1 point %2" ).arg( ink.left() ).arg( at.x() ) ) );
    QVERIFY( ink.top() < at.y() && ink.bottom() > at.y() );
  }
  else if ( side == "left above" )
  {
    QVERIFY( ink.right() < at.x() );
    QVERIFY( ink.bottom() < at.y() );
  }
  else
  {
    QVERIFY( ink.bottom() < at.y() );
    // Centred text must reach to both sides of the point.
    QVERIFY( ink.left() < at.x() && ink.right() > at.x() );
  }
}

// Renders the texts with the soundings, the texts alone and the soundings alone, then compares the
// three images pixel by pixel. Skips nothing silently: both layers must be found in the build.
void TestPointRenderer::mustShowTextDrawnOnceOverObstacle()
{
  // Lights' texts of the largest cell that decimal soundings cover (as "Q W 28m14M"): forced to
  // show over them, they must not be drawn a second time over themselves, heavier than the others.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  PortrayalEngine real;
  QVERIFY2( RendererFixture::setUpReal( real, error ), qPrintable( error ) );
  VeskS101Dataset cell;
  QVERIFY2( cell.parse( TestData::path( "datasets/s101/101FR00471520.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  S101Renderer::MemoryLayerBuilder build;
  const QList<QgsMapLayer *> layers = build.buildLayers( cell, &real );
  auto *texts = qobject_cast<QgsVectorLayer *>( layerNamed( layers, S101Renderer::LayerNames::FeaturePointsPortrayed ) );
  QgsMapLayer *soundings = layerNamed( layers, S101Renderer::LayerNames::SoundingsDecimal );
  QVERIFY( texts && soundings );
  // The extent is fixed here from both layers. Later renders only swap the layers, so a pixel has
  // the same place in all three images.
  QgsMapSettings settings = ChartRender::mapSettings( { texts, soundings }, QSize( 1600, 1000 ) );
  const QImage both = ChartRender::render( settings );
  settings.setLayers( { texts } );
  const QImage alone = ChartRender::render( settings );
  settings.setLayers( { soundings } );
  const QImage figures = ChartRender::render( settings );
  // The images no longer need the layers; texts and soundings must not be used after this.
  qDeleteAll( layers );

  // Away from the figures, a text drawn twice is darker at the edges of its strokes.
  int text = 0;
  int darker = 0;
  for ( int y = 0; y < alone.height(); ++y )
  {
    for ( int x = 0; x < alone.width(); ++x )
    {
      const int gray = qGray( alone.pixel( x, y ) );
      // Leaves out the background and every pixel the figures touch, where darkening would come
      // from the figures themselves.
      if ( gray > 250 || qGray( figures.pixel( x, y ) ) < 255 )
        continue;
      ++text;
      // Black covering half a pixel gives a grey of about 128, and drawn twice about 64, far more
      // than the 30 levels allowed for noise.
      if ( qGray( both.pixel( x, y ) ) < gray - 30 )
        ++darker;
    }
  }
  QVERIFY( text > 0 );
  // Fewer than one pixel in 200 may be darker: of 10,000 text pixels, at most 49. The division is
  // in whole numbers, so under 200 text pixels the limit is 0 and the check fails.
  QVERIFY2( darker < text / 200, qPrintable( QStringLiteral( "%1 of %2 text pixels darker" ).arg( darker ).arg( text ) ) );
}

// One scale on either side of the feature's minimum of 1:50,000.
void TestPointRenderer::scaleMinimumRendered_data()
{
  QTest::addColumn<double>( "scale" );
  QTest::addColumn<bool>( "drawn" );

  QTest::newRow( "1:20,000" ) << 20000.0 << true;
  QTest::newRow( "1:100,000" ) << 100000.0 << false;
}

void TestPointRenderer::scaleMinimumRendered()
{
  QFETCH( double, scale );
  QFETCH( bool, drawn );

  // The band's square alone (scale minimum 50000), without labels.
  std::unique_ptr<QgsVectorLayer> alone( layer->clone() );
  // Labels are not under test here and would leave ink of their own.
  alone->setLabelsEnabled( false );
  alone->setSubsetString( QStringLiteral( "\"FRID\" = 11" ) );
  const QgsPointXY point = featureOf( 11 ).geometry().asPoint();
  const QgsMapSettings settings = ChartRender::mapSettings( { alone.get() }, QSize( 200, 200 ), scale, &point );
  // If the map missed the wanted scale, the check below would say nothing about the band. One
  // percent is 200 at 1:20,000.
  QVERIFY( qAbs( settings.scale() - scale ) / scale < 0.01 );
  QCOMPARE( !inkBox( ChartRender::render( settings ) ).isEmpty(), drawn );
}

// Builds its own layer of four features, compares the stored limits of each, then renders it at
// three scales.
void TestPointRenderer::textsKeepTheirBands()
{
  // Symbols and texts alone, with and without a band; a text's band is its leading text's
  // (BandNamed: "Far" leads "Near", and only "Far" has limits).
  VeskS101Dataset cell;
  const QStringList types { "Square", "Band", "Named", "BandNamed" };
  cell.points.reserve( types.size() );
  for ( int i = 0; i < types.size(); ++i )
  {
    cell.points.addPoint( i + 1, 2.0 + i * 0.1, 48.0 );
    // Ids run from 20 to 23 in the order of the types, and the cases below refer to them.
    cell.features.push_back( RendererFixture::pointFeature( 20 + i, types.at( i ), i + 1 ) );
  }
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  QList<QgsFeature> features;
  std::unique_ptr<QgsVectorLayer> built( builder.buildFeaturePointLayer( cell, { 0, 1, 2, 3 }, features ) );
  QVERIFY( built );
  QgsFeatureList list = features;
  QVERIFY( built->dataProvider()->addFeatures( list ) );

  struct Case
  {
    int frid;
    // Null stands for no limit.
    QVariant scaleMinimum, scaleMaximum;
    QList<bool> drawnAt5k20k100k;
  };
  const QVariant none;
  // Feature 23 has both limits, 1:50,000 and 1:10,000: 5,000 is too far in, 20,000 lies between
  // them and 100,000 is too far out.
  const QList<Case> cases {
    { 20, none, none, { true, true, true } },
    { 21, 50000, none, { true, true, false } },
    { 22, none, none, { true, true, true } },
    { 23, 50000, 10000, { false, true, false } },
  };
  const QList<double> scales { 5000.0, 20000.0, 100000.0 };
  for ( const Case &test : cases )
  {
    std::unique_ptr<QgsVectorLayer> alone( built->clone() );
    alone->setSubsetString( QStringLiteral( "\"FRID\" = %1" ).arg( test.frid ) );
    QgsFeature feature;
    QVERIFY( alone->getFeatures().nextFeature( feature ) );
    const QByteArray name = feature.attribute( "NAME" ).toString().toUtf8();
    // An unset limit has to be null in the field as well; a stored 0 does not pass for it.
    const auto same = []( const QVariant &field, const QVariant &expected ) {
      return expected.isNull() ? field.isNull() : !field.isNull() && field.toInt() == expected.toInt();
    };
    QVERIFY2( same( feature.attribute( "SCALE_MIN" ), test.scaleMinimum ), name );
    QVERIFY2( same( feature.attribute( "SCALE_MAX" ), test.scaleMaximum ), name );
    const QgsPointXY point = feature.geometry().asPoint();
    for ( int i = 0; i < scales.size(); ++i )
    {
      const QgsMapSettings settings = ChartRender::mapSettings( { alone.get() }, QSize( 200, 200 ), scales.at( i ), &point );
      // Symbols and labels both stay switched on, so a blank image proves that neither strays
      // outside the band.
      const bool drawn = !inkBox( ChartRender::render( settings ) ).isEmpty();
      QVERIFY2( drawn == test.drawnAt5k20k100k.at( i ), name + " at 1:" + QByteArray::number( scales.at( i ) ) );
    }
  }
}

VESK_QGIS_TEST_MAIN( TestPointRenderer )
#include "tst_renderer_pointrenderer.moc"
