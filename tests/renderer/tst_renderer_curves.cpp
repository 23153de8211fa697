/*
 * Checks how curve records become a styled and labelled line layer, from single symbols up to
 * whole datasets. A small portrayal catalogue is written to a temporary folder, and its Lua rules
 * emit fixed instructions, so each expected style, priority and label can be traced back to a rule
 * text. The shared engine is initialised from that folder before the other tests run. Tests that
 * run rules build a dataset, derive its work lists, set the dataset on the engine, call the
 * builder and then clear the engine again, because the dataset is local to the test. Other tests
 * feed hand-made style entries straight to the builder.
 */
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/CurveLayerBuilder.h"
#include "renderer/LayerWorkLists.h"
#include "renderer/MemoryLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "RendererFixture.h"
#include "TestData.h"
#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <qgslinesymbol.h>
#include <qgslinesymbollayer.h>
#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgsrulebasedlabeling.h>
#include <qgsrulebasedrenderer.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>

#include <limits>
#include <memory>

namespace
{
const QByteArray SVG_WITH_VIEWBOX = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-1 -0.5 4 2"><path class="sCHBLK" d="M0,0 L1,1"/></svg>)";
const QByteArray SVG_WITHOUT_VIEWBOX = R"(<svg xmlns="http://www.w3.org/2000/svg"><path class="sCHBLK" d="M0,0 L1,1"/></svg>)";
// A width of 0 gives no usable size: svgMarkers expects a size of 5 and no offset for this one,
// other than for a drawing with no viewBox at all.
const QByteArray SVG_ZERO_WIDTH = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 3"><path d="M0,0 L1,1"/></svg>)";

// A rule's id, its file name and its Lua function share the name that the tests pass to addFeature
// as the feature type. A new type therefore needs an entry here as well as its text in RULES.
const QByteArray CATALOGUE = R"(<?xml version="1.0" encoding="utf-8"?>
<pc:portrayalCatalog xmlns:pc="urn:pc" productId="TEST" version="1.0">
  <colorProfiles><colorProfile id="1"><fileName>colorProfile.xml</fileName></colorProfile></colorProfiles>
  <symbols>
    <symbol id="QUESMRK1"><fileName>QUESMRK1.svg</fileName></symbol>
    <symbol id="ARROW1"><fileName>ARROW1.svg</fileName></symbol>
    <symbol id="PLAIN1"><fileName>PLAIN1.svg</fileName></symbol>
    <symbol id="FLAT1"><fileName>FLAT1.svg</fileName></symbol>
  </symbols>
  <lineStyles>
    <lineStyle id="PATTERN1"><fileName>PATTERN1.xml</fileName></lineStyle>
    <lineStyle id="DOUBLE1"><fileName>DOUBLE1.xml</fileName></lineStyle>
  </lineStyles>
  <context><parameter id="Flag"><type>Boolean</type><default>false</default></parameter></context>
  <rules>
    <ruleFile id="main"><fileName>main.lua</fileName><ruleType>TopLevelTemplate</ruleType></ruleFile>
    <ruleFile id="Default"><fileName>Default.lua</fileName></ruleFile>
    <ruleFile id="DepthContour"><fileName>DepthContour.lua</fileName></ruleFile>
    <ruleFile id="SafetyLine"><fileName>SafetyLine.lua</fileName></ruleFile>
    <ruleFile id="Coastline"><fileName>Coastline.lua</fileName></ruleFile>
    <ruleFile id="Cable"><fileName>Cable.lua</fileName></ruleFile>
    <ruleFile id="Mystery"><fileName>Mystery.lua</fileName></ruleFile>
    <ruleFile id="Marked"><fileName>Marked.lua</fileName></ruleFile>
    <ruleFile id="Tilted"><fileName>Tilted.lua</fileName></ruleFile>
  </rules>
</pc:portrayalCatalog>
)";

// initTestCase checks for exactly four tokens. NOSUCH and DEPSC are missing from the palette,
// which the tests for unknown colours and for referenced records rely on. The expected hex colours
// are these values: CHMGD 197, 69, 195 is #c545c3, and DEPDW 201, 237, 255 is #c9edff.
const QByteArray COLOURS = R"(<?xml version="1.0" encoding="UTF-8"?>
<colorProfile><palette name="Day">
  <item token="CHBLK"><srgb><red>0</red><green>0</green><blue>0</blue></srgb></item>
  <item token="DEPCN"><srgb><red>118</red><green>118</green><blue>118</blue></srgb></item>
  <item token="CHMGD"><srgb><red>197</red><green>69</green><blue>195</blue></srgb></item>
  <item token="DEPDW"><srgb><red>201</red><green>237</green><blue>255</blue></srgb></item>
</palette></colorProfile>
)";

// The dash fills 0 to 3.6 of the 5.4 interval, so the gap runs from 3.6 to 5.4 and the symbol at
// 4.5 sits in its middle.
const QByteArray PATTERN_STYLE = R"(<lineStyle><intervalLength>5.4</intervalLength><pen width="0.64"><color>CHMGD</color></pen>
<dash><start>0</start><length>3.6</length></dash><symbol reference="ARROW1"><position>4.5</position></symbol></lineStyle>)";
// The second component has a colour that the palette lacks, so a symbol made from this style has
// two layers, not three. The third has its dash from 1 to 2 within an interval of 3, so it starts
// with a gap.
const QByteArray DOUBLE_STYLE = R"(<compositeLineStyle>
<lineStyle><pen width="1.28"><color>CHBLK</color></pen></lineStyle>
<lineStyle><offset>0.5</offset><pen width="0.32"><color>NOSUCH</color></pen></lineStyle>
<lineStyle><intervalLength>3</intervalLength><pen width="0.32"><color>CHMGD</color></pen><dash><start>1</start><length>1</length></dash></lineStyle>
</compositeLineStyle>)";

// Every rule emits fixed strings, as the catalogue's rules do for one case each.
const QList<QPair<QString, QByteArray>> RULES = {
  { "main.lua", "PrimitiveType = { Point = { Name = 'Point' }, Curve = { Name = 'Curve' }, Surface = { Name = 'Surface' } }\n" },
  { "Default.lua", "function Default(feature, fp, cp)\n  fp:AddInstructions('PointInstruction:QUESMRK1')\nend\n" },
  { "DepthContour.lua", "function DepthContour(feature, fp, cp)\n"
                        "  fp:AddInstructions('ViewingGroup:33020;DrawingPriority:24;SimpleLineStyle:solid,0.32,DEPCN')\n"
                        "  fp:AddInstructions('LineInstruction:_simple_')\n"
                        "  fp:AddInstructions('ViewingGroup:33020;DrawingPriority:24;LinePlacement:Relative,0.5,,true;PointInstruction:SAFCON01')\n"
                        "end\n" },
  // A contour line drawn without depth figures, as the safety contour is.
  { "SafetyLine.lua", "function SafetyLine(feature, fp, cp)\n"
                      "  fp:AddInstructions('DrawingPriority:30;SimpleLineStyle:solid,0.64,DEPCN')\n"
                      "  fp:AddInstructions('LineInstruction:_simple_')\n"
                      "end\n" },
  { "Coastline.lua", "function Coastline(feature, fp, cp)\n"
                     "  fp:AddInstructions('ViewingGroup:12410;DrawingPriority:18;LineInstruction:PATTERN1')\n"
                     "  fp:AddInstructions('DrawingPriority:18;FontColor:CHMGD;FontSize:10;TextInstruction:Shore')\n"
                     "  fp:AddInstructions('DrawingPriority:20;TextInstruction:Cliff')\n"
                     "  fp:AddInstructions('DrawingPriority:18;LinePlacement:Absolute,3;PointInstruction:ARROW1')\n"
                     "end\n" },
  { "Cable.lua", "function Cable(feature, fp, cp)\n"
                 "  fp:AddInstructions('ViewingGroup:26050;DrawingPriority:12;ScaleMinimum:50000;LineInstruction:DOUBLE1')\n"
                 "end\n" },
  { "Mystery.lua", "function Mystery(feature, fp, cp)\n  fp:AddInstructions('DrawingPriority:9;LineInstruction:NOSUCHSTYLE')\nend\n" },
  // An arrow along the line, then an information mark after the reset that holds it upright.
  { "Marked.lua", "function Marked(feature, fp, cp)\n"
                  "  fp:AddInstructions('DrawingPriority:12;SimpleLineStyle:dash,0.32,CHBLK')\n"
                  "  fp:AddInstructions('LineInstruction:_simple_')\n"
                  "  fp:AddInstructions('PointInstruction:ARROW1')\n"
                  "  fp:AddInstructions('LinePlacement:Relative,0.5;Rotation:PortrayalCRS,0;ClearGeometry')\n"
                  "  fp:AddInstructions('DrawingPriority:24;PointInstruction:QUESMRK1')\n"
                  "end\n" },
  { "Tilted.lua", "function Tilted(feature, fp, cp)\n  fp:AddInstructions('Rotation:PortrayalCRS,30;PointInstruction:QUESMRK1')\nend\n" },
};

// A zigzag of points 0.001 apart in x, with every second one raised by 0.0005. line( 1, 48.0 )
// gives (1, 48), (1.001, 48.0005) and (1.002, 48). The tests pass the curve's id as x0, which
// keeps the curves apart.
QVector<QPointF> line( double x0, double y0, int points = 3 )
{
  QVector<QPointF> out;
  for ( int i = 0; i < points; ++i )
    out << QPointF( x0 + i * 0.001, y0 + ( i % 2 ) * 0.0005 );
  return out;
}

// The curves have to be in the dataset before the feature is added: an id that findCurve does not
// know still gets its spatial association, but no curve reference.
void addFeature( VeskS101Dataset &dataset, int id, quint16 code, const QString &type, const QList<int> &curves,
                 const QList<QPair<QString, QString>> &attributes = {} )
{
  S101Feature feature( id, code, type );
  for ( const int curve : curves )
  {
    feature.addSpatialAssociation( PrimitiveKind::Curve, curve );
    if ( const CurvePrimitive *primitive = dataset.curves.findCurve( curve ) )
      feature.addCurveRef( primitive );
  }
  for ( const auto &attribute : attributes )
  {
    FeatureAttribute a;
    a.name = attribute.first;
    a.value = attribute.second;
    feature.addAttribute( a );
  }
  dataset.features.push_back( feature );
}

// Keyed by RCID, so a second feature with the same record id would replace the first. A size that
// equals the number of curves thus also shows that the ids are distinct.
QHash<int, QgsFeature> featuresByRcid( QgsVectorLayer *layer )
{
  QHash<int, QgsFeature> out;
  QgsFeature feature;
  QgsFeatureIterator it = layer->getFeatures();
  while ( it.nextFeature( feature ) )
    out.insert( feature.attribute( "RCID" ).toInt(), feature );
  return out;
}

using S101Renderer::ChartStyleRenderer;

// Gives the labels in the order the renderer holds its styles. A renderer of another kind yields
// an empty list rather than a failure, so compare with a list that is not empty.
QStringList ruleLabels( QgsFeatureRenderer *renderer )
{
  QStringList labels;
  if ( auto *styles = dynamic_cast<ChartStyleRenderer *>( renderer ) )
  {
    for ( const ChartStyleRenderer::Style *style : styles->styles() )
      labels << style->label;
  }
  return labels;
}

// Gives null for a renderer of another kind. The style belongs to the renderer, so the pointer
// must not be used after the layer has been given a new one.
const ChartStyleRenderer::Style *ruleByLabel( QgsFeatureRenderer *renderer, const QString &label )
{
  auto *styles = dynamic_cast<ChartStyleRenderer *>( renderer );
  return styles ? styles->style( label ) : nullptr;
}
using RendererFixture::styleLabels;

// Holds no features. It has the two fields, record id and type, that the tests vary when they ask
// which styles a curve takes.
std::unique_ptr<QgsVectorLayer> emptyLineLayer()
{
  return std::make_unique<QgsVectorLayer>( QStringLiteral( "LineString?crs=epsg:4326&field=RCID:integer&field=NFTC:integer" ), "t", "memory" );
}

// The cast is needed because subSymbol() is not const. The marker stays with the symbol layer, so
// do not delete it; the result is null if the layer has no marker symbol beneath it.
QgsMarkerSymbol *markerOf( const QgsSymbolLayer *layer )
{
  return dynamic_cast<QgsMarkerSymbol *>( const_cast<QgsSymbolLayer *>( layer )->subSymbol() );
}
} // namespace

class TestRendererCurves : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();

    void ruleTree();
    void lineSymbols();
    void placements_data();
    void placements();
    void svgMarkers_data();
    void svgMarkers();
    void noPalette();
    void uprightSymbols();

    void builtLayer();
    void depthLabels_data();
    void depthLabels();
    void badInput();
    void referencedRecords();

    void realCells();

  private:
    // Members are destroyed in reverse order, so the folder outlives the engine whose root path
    // lies inside it. Keep it declared first.
    QTemporaryDir folder;
    QString catalogue;
    PortrayalEngine engine;
};

// Qt Test runs this before the other slots, and a failure here skips them. The files have to be on
// disk before the engine is initialised, since it reads the catalogue from rootPath.
void TestRendererCurves::initTestCase()
{
  catalogue = folder.filePath( "PortrayalCatalog" );
  TestFiles::writeFile( folder, "PortrayalCatalog/portrayal_catalogue.xml", CATALOGUE );
  TestFiles::writeFile( folder, "PortrayalCatalog/ColorProfiles/colorProfile.xml", COLOURS );
  TestFiles::writeFile( folder, "PortrayalCatalog/LineStyles/PATTERN1.xml", PATTERN_STYLE );
  TestFiles::writeFile( folder, "PortrayalCatalog/LineStyles/DOUBLE1.xml", DOUBLE_STYLE );
  TestFiles::writeFile( folder, "PortrayalCatalog/Symbols/QUESMRK1.svg", SVG_WITH_VIEWBOX );
  TestFiles::writeFile( folder, "PortrayalCatalog/Symbols/ARROW1.svg", SVG_WITH_VIEWBOX );
  TestFiles::writeFile( folder, "PortrayalCatalog/Symbols/PLAIN1.svg", SVG_WITHOUT_VIEWBOX );
  TestFiles::writeFile( folder, "PortrayalCatalog/Symbols/FLAT1.svg", SVG_ZERO_WIDTH );
  // Not listed in the index: found in the symbol folder by its id.
  TestFiles::writeFile( folder, "PortrayalCatalog/Symbols/LOOSE1.svg", SVG_WITHOUT_VIEWBOX );
  for ( const auto &rule : RULES )
    TestFiles::writeFile( folder, "PortrayalCatalog/Rules/" + rule.first, rule.second );

  engine.rootPath = catalogue;
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );
  QCOMPARE( engine.colorProfile.colors.size(), 4 );
  // Shows that the file with several components was read as a composite; lineSymbols goes through
  // its components without a check of its own.
  QVERIFY( engine.lineStyles.find( "DOUBLE1" ) && engine.lineStyles.find( "DOUBLE1" )->composite );
}

void TestRendererCurves::ruleTree()
{
  CurveLayerBuilder builder( &engine, &engine.colorProfile );

  CurveStyleEntry dashed;
  dashed.styleName = "dash";
  dashed.colorToken = "DEPCN";
  // The ids are a set of curve records. The copies made below inherit them, and the banded style
  // then replaces them with curve 4 alone.
  dashed.rcids = { 9, 3, 5 };
  CurveStyleEntry unknownColour = dashed;
  unknownColour.colorToken = "NOSUCH";
  CurveStyleEntry banded = dashed;
  banded.scaleMinimum = 50000;
  banded.scaleMaximum = 5000;
  banded.rcids = { 4 };
  CurveStylesByNftc styles;
  // The style with the unknown colour stands at index 1 and gives no rule. The next one is still
  // called style2, so the labels for type 42 jump from style0 to style2.
  styles[42] = { dashed, unknownColour, banded };
  styles[7] = { dashed };

  CurveSymbolEntry arrow;
  arrow.symbolName = "ARROW1";
  CurveSymbolsByRcid symbols;
  symbols[12] = { arrow, arrow };
  symbols[2] = { arrow };

  auto layer = emptyLineLayer();
  // The third argument holds the types with a null instruction. Type 42 is among them but also has
  // styles, and no null rule is expected for it; 8 and 99 have no styles and get one each.
  builder.applyLineStyleRenderer( layer.get(), styles, { 42, 99, 8 }, symbols );

  // Groups in order, each sorted by key; a style that gives no rule keeps its position in the labels.
  QCOMPARE( ruleLabels( layer->renderer() ),
            ( QStringList { "CurveSymbol_RCID_2", "CurveSymbol_RCID_12", "Curve_NFTC_7_style0", "Curve_NFTC_42_style0", "Curve_NFTC_42_style2",
                            "NullInstruction_NFTC_8", "NullInstruction_NFTC_99", "Other Curves" } ) );

  const ChartStyleRenderer::Style *symbolRule = ruleByLabel( layer->renderer(), "CurveSymbol_RCID_12" );
  // Curve 12 was given the arrow twice, which makes 1 + 2 = 3 layers.
  QCOMPARE( symbolRule->symbol->symbolLayerCount(), 3 ); // a transparent line and one marker line per symbol
  QCOMPARE( symbolRule->symbol->symbolLayer( 1 )->layerType(), QStringLiteral( "MarkerLine" ) );

  // Scale minimum 50000: drawn from 1:50,000 inwards down to the scale maximum 1:5,000.
  const ChartStyleRenderer::Style *bandRule = ruleByLabel( layer->renderer(), "Curve_NFTC_42_style2" );
  QCOMPARE( bandRule->band.scaleMinimum, 50000 );
  QCOMPARE( bandRule->band.scaleMaximum, 5000 );
  QCOMPARE( ruleByLabel( layer->renderer(), "NullInstruction_NFTC_99" )->symbol->color().alpha(), 0 );
  QVERIFY( ruleByLabel( layer->renderer(), "NullInstruction_NFTC_99" )->invisible );
  QCOMPARE( ruleByLabel( layer->renderer(), "Other Curves" )->symbol->color().alpha(), 0 );

  // A curve takes every style of its record id and its type's null instruction, in order; a style
  // outside its band does not draw it (nor does anything else), and a curve that nothing takes falls to
  // the invisible rest.
  const QList<RendererFixture::StyleCase> cases {
    { 12, 1, 20000, { "CurveSymbol_RCID_12" } },
    { 3, 42, 20000, { "Curve_NFTC_7_style0", "Curve_NFTC_42_style0" } },
    { 9, 99, 20000, { "Curve_NFTC_7_style0", "Curve_NFTC_42_style0", "NullInstruction_NFTC_99" } },
    { 4, 42, 20000, { "Curve_NFTC_42_style2" } },
    { 4, 42, 100000, {} },
    { 4, 42, 2000, {} },
    { 4, 8, 2000, { "NullInstruction_NFTC_8" } },
    { 77, 7, 20000, { "Other Curves" } },
  };
  for ( const RendererFixture::StyleCase &test : cases )
    QCOMPARE( styleLabels( layer.get(), test.rcid, test.nftc, test.scale ), test.labels );
}

// Goes through the three kinds of line symbol: simple, pattern and composite. The builder returns
// a raw pointer that the caller owns, so one unique_ptr is reset from kind to kind, and the
// properties are read anew after each reset.
void TestRendererCurves::lineSymbols()
{
  CurveLayerBuilder builder( &engine, &engine.colorProfile );

  // Simple: the dash name decides the pen style.
  CurveStyleEntry simple;
  // The dash name and the colour token are looked up without regard to case: DashDot becomes
  // QGIS's "dash dot", and chmgd finds CHMGD.
  simple.styleName = "DashDot";
  simple.width = 0.64;
  simple.colorToken = "chmgd";
  simple.capStyle = 2;
  simple.joinStyle = 0;
  std::unique_ptr<QgsLineSymbol> symbol( builder.simpleLineSymbol( simple ) );
  QVariantMap p = symbol->symbolLayer( 0 )->properties();
  QCOMPARE( p.value( "line_style" ).toString(), QStringLiteral( "dash dot" ) );
  QCOMPARE( p.value( "line_width" ).toDouble(), 0.64 );
  QCOMPARE( p.value( "capstyle" ).toString(), QStringLiteral( "round" ) );
  QCOMPARE( p.value( "joinstyle" ).toString(), QStringLiteral( "bevel" ) );
  QCOMPARE( symbol->color().name(), QStringLiteral( "#c545c3" ) );

  // Pattern: a dashed pen and the symbols repeated at their interval positions.
  CurveStyleEntry pattern;
  pattern.colorToken = "CHMGD";
  pattern.intervalLength = 5.4;
  pattern.dashes = { { 0, 3.6 } };
  // The numbers after the name are the position along the interval and the rotation: 4.5 comes
  // back as the offset along the line and 90 as the marker's angle.
  pattern.symbols = { { "ARROW1", 4.5, 90, 1.0 }, { "NOWHERE", 1.0, 0, 1.0 } };
  symbol.reset( builder.patternLineSymbol( pattern ) );
  QCOMPARE( symbol->symbolLayerCount(), 3 ); // the unknown symbol falls back to QUESMRK1
  p = symbol->symbolLayer( 0 )->properties();
  // The custom dash holds the drawn length and then the rest of the interval: 5.4 - 3.6 = 1.8.
  QCOMPARE( p.value( "customdash" ).toString(), QStringLiteral( "3.6;1.8" ) );
  QCOMPARE( p.value( "use_custom_dash" ).toString(), QStringLiteral( "1" ) );
  const auto *markers = dynamic_cast<QgsMarkerLineSymbolLayer *>( symbol->symbolLayer( 1 ) );
  QVERIFY( markers );
  QCOMPARE( markers->placement(), QgsTemplatedLineSymbolLayerBase::Interval );
  QCOMPARE( markers->interval(), 5.4 );
  QCOMPARE( markers->offsetAlongLine(), 4.5 );
  QCOMPARE( markerOf( markers )->angle(), 90.0 );

  // Composite: its components in order, those without a palette colour left out.
  CurveStyleEntry composite;
  composite.colorToken = "CHBLK";
  composite.isComposite = true;
  composite.components = engine.lineStyles.find( "DOUBLE1" ) ? QList<CurveStyleEntry>() : QList<CurveStyleEntry>();
  // Copies the parsed components into the entry form that the builder takes. The colour stays a
  // token here, so the lookup that rejects NOSUCH happens while the symbol is built.
  for ( const LineStyle &part : engine.lineStyles.find( "DOUBLE1" )->components )
  {
    CurveStyleEntry component;
    component.colorToken = part.penColor;
    component.width = part.penWidth;
    component.offset = part.offset;
    component.intervalLength = part.intervalLength;
    component.dashes = part.dashes;
    composite.components << component;
  }
  symbol.reset( builder.compositeLineSymbol( composite ) );
  QCOMPARE( symbol->symbolLayerCount(), 2 );
  QCOMPARE( symbol->symbolLayer( 0 )->properties().value( "line_width" ).toDouble(), 1.28 );
  // A custom dash list has to begin with a dash, but this pattern begins with a gap. A dash of
  // 0.01 stands in front, then come the gap of 1 up to the start, the dash of 1 and the remaining
  // gap of 3 - 2 = 1.
  QCOMPARE( symbol->symbolLayer( 1 )->properties().value( "customdash" ).toString(), QStringLiteral( "0.01;1;1;1" ) );
  for ( CurveStyleEntry &component : composite.components )
    component.colorToken = "NOSUCH";
  // With no component left that has a colour there is no symbol at all, not an empty one.
  QVERIFY( !builder.compositeLineSymbol( composite ) );
}

// The first three columns and the symbol name go into the entry; the last three are what QGIS
// should report for the marker line.
void TestRendererCurves::placements_data()
{
  QTest::addColumn<bool>( "relative" );
  QTest::addColumn<double>( "offset" );
  QTest::addColumn<bool>( "rotate" );
  QTest::addColumn<QString>( "symbolName" );
  QTest::addColumn<int>( "placement" );
  QTest::addColumn<double>( "along" );
  QTest::addColumn<bool>( "rotates" );

  const int central = QgsTemplatedLineSymbolLayerBase::CentralPoint;
  const int first = QgsTemplatedLineSymbolLayerBase::FirstVertex;
  const int last = QgsTemplatedLineSymbolLayerBase::LastVertex;
  QTest::newRow( "relative 0.5" ) << true << 0.5 << true << "ARROW1" << central << 0.0 << true;
  QTest::newRow( "relative 0" ) << true << 0.0 << true << "ARROW1" << first << 0.0 << true;
  QTest::newRow( "relative 1" ) << true << 1.0 << true << "ARROW1" << last << 0.0 << true;
  // A relative offset other than the two ends goes to the central point, so 0.25 is expected at
  // the same place as 0.5.
  QTest::newRow( "relative 0.25" ) << true << 0.25 << true << "ARROW1" << central << 0.0 << true;
  // An absolute offset is measured along the line from its first vertex, so it shows up in the
  // offset along the line and not in the kind of placement.
  QTest::newRow( "absolute 3 mm" ) << false << 3.0 << true << "ARROW1" << first << 3.0 << true;
  QTest::newRow( "does not turn" ) << true << 0.5 << false << "ARROW1" << central << 0.0 << false;
  // The entry asks for rotation, yet the depth figures must not turn. The name is in lower case,
  // so the match cannot depend on case.
  QTest::newRow( "depth figures stay upright" ) << true << 0.5 << true << "safcon01" << central << 0.0 << false;
}

void TestRendererCurves::placements()
{
  QFETCH( bool, relative );
  QFETCH( double, offset );
  QFETCH( bool, rotate );
  QFETCH( QString, symbolName );
  QFETCH( int, placement );
  QFETCH( double, along );
  QFETCH( bool, rotates );

  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  CurveSymbolEntry entry;
  entry.symbolName = symbolName;
  entry.relativePlacement = relative;
  entry.placementOffset = offset;
  entry.rotateWithLine = rotate;
  // Nothing else takes the layer that is returned, so the test has to own it.
  std::unique_ptr<QgsSymbolLayer> layer( builder.curveSymbolLayer( entry ) );
  // QGIS's own reading of the properties: one symbol at one place, never one every 3 mm.
  const auto *markers = dynamic_cast<QgsMarkerLineSymbolLayer *>( layer.get() );
  QVERIFY( markers );
  QCOMPARE( static_cast<int>( markers->placement() ), placement );
  QCOMPARE( markers->offsetAlongLine(), along );
  QCOMPARE( markers->rotateSymbols(), rotates );
}

// Expected size and offset of the marker for each way of finding its dimensions. The size is the
// width of the drawing, and the offset moves the drawing's origin onto the point.
void TestRendererCurves::svgMarkers_data()
{
  QTest::addColumn<QString>( "symbolName" );
  QTest::addColumn<bool>( "pattern" );
  QTest::addColumn<int>( "multiplier" );
  QTest::addColumn<double>( "size" );
  QTest::addColumn<QString>( "offset" );

  // viewBox -1 -0.5 4 2: 4 mm wide, its origin 1 mm from the left and 0.5 mm from the top.
  QTest::newRow( "curve symbol with viewBox" ) << "ARROW1" << false << 1 << 4.0 << "1,0.5";
  // The multiplier acts on the offset too: 4 x 4 = 16 for the size and 4 x (1, 0.5) = (4, 2) for
  // the offset. Scaling the size alone would move the symbol off its point.
  QTest::newRow( "multiplier 4" ) << "ARROW1" << false << 4 << 16.0 << "4,2";
  QTest::newRow( "curve symbol without viewBox" ) << "PLAIN1" << false << 1 << 3.5 << "1.75,1.75";
  // The size assumed for a drawing without a viewBox depends on its use: 2 in a pattern, 3.5 on a
  // curve. The offset is half of it either way, which centres the symbol.
  QTest::newRow( "pattern symbol without viewBox" ) << "PLAIN1" << true << 1 << 2.0 << "1,1";
  QTest::newRow( "viewBox width 0" ) << "FLAT1" << false << 1 << 5.0 << "0,0";
  QTest::newRow( "found in the symbol folder" ) << "LOOSE1" << false << 1 << 3.5 << "1.75,1.75";
}

void TestRendererCurves::svgMarkers()
{
  QFETCH( QString, symbolName );
  QFETCH( bool, pattern );
  QFETCH( int, multiplier );
  QFETCH( double, size );
  QFETCH( QString, offset );

  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  builder.options.setSymbolSizeMultiplier( multiplier );
  // The two owners are declared outside the branches because markerLine merely borrows from
  // whichever is filled, and it is read after the branch ends.
  std::unique_ptr<QgsLineSymbol> patternSymbol;
  std::unique_ptr<QgsSymbolLayer> curveLayer;
  const QgsSymbolLayer *markerLine = nullptr;
  if ( pattern )
  {
    CurveStyleEntry entry;
    entry.colorToken = "CHBLK";
    entry.intervalLength = 10;
    entry.symbols = { { symbolName, 0, 0, 1.0 } };
    patternSymbol.reset( builder.patternLineSymbol( entry ) );
    // Layer 0 of a pattern symbol is the pen, so the first marker line is at index 1.
    markerLine = patternSymbol->symbolLayer( 1 );
  }
  else
  {
    CurveSymbolEntry entry;
    entry.symbolName = symbolName;
    curveLayer.reset( builder.curveSymbolLayer( entry ) );
    markerLine = curveLayer.get();
  }
  QgsMarkerSymbol *marker = markerOf( markerLine );
  QVERIFY( marker );
  const QVariantMap p = marker->symbolLayer( 0 )->properties();
  QCOMPARE( p.value( "size" ).toDouble(), size );
  QCOMPARE( p.value( "offset" ).toString(), offset );
  // Recoloured copies stand in for the catalogue files.
  QVERIFY( p.value( "name" ).toString().contains( "S101ColorizedSVG" ) );
}

// Without colours neither lines nor curve symbols can be drawn. The null instructions and the rest
// need no colour and stay, so the curves are still held by invisible styles.
void TestRendererCurves::noPalette()
{
  CurveLayerBuilder builder( &engine, nullptr );
  QVERIFY( !builder.colorizer );
  CurveStyleEntry entry;
  entry.styleName = "solid";
  entry.colorToken = "CHBLK";
  entry.rcids = { 1 };
  QVERIFY( !builder.simpleLineSymbol( entry ) );

  CurveSymbolEntry arrow;
  arrow.symbolName = "ARROW1";
  auto layer = emptyLineLayer();
  builder.applyLineStyleRenderer( layer.get(), { { 5, { entry } } }, { 6 }, { { 1, { arrow } } } );
  QCOMPARE( ruleLabels( layer->renderer() ), ( QStringList { "NullInstruction_NFTC_6", "Other Curves" } ) );

  // A profile without colours counts as none.
  ColorProfile empty;
  CurveLayerBuilder emptyBuilder( &engine, &empty );
  // Uses the layer of the step before. The new renderer replaces the old one, which is why the
  // rule for type 6 is gone from the labels.
  emptyBuilder.applyLineStyleRenderer( layer.get(), { { 5, { entry } } }, {}, {} );
  QCOMPARE( ruleLabels( layer->renderer() ), QStringList { "Other Curves" } );
}

// Checks that the rotation in force when a symbol is placed decides whether it turns with the
// line. The rules Marked and Tilted supply the cases, and the styles are read from a fully built
// layer.
void TestRendererCurves::uprightSymbols()
{
  VeskS101Dataset dataset;
  dataset.curves.reserve( 2 );
  for ( int id = 1; id <= 2; ++id )
    dataset.curves.addCurve( id, line( id, 48.0 ), 0 );
  addFeature( dataset, 100, 12, "Marked", { 1 } );
  addFeature( dataset, 101, 13, "Tilted", { 2 } );
  const S101Renderer::LayerWorkLists lists( dataset );
  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  engine.setDataset( &dataset );
  std::unique_ptr<QgsVectorLayer> layer( builder.buildCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() ) );
  engine.setDataset( nullptr );
  QVERIFY( layer );

  // Under a rotation in the portrayal frame a symbol keeps its angle to the map; without one it turns with the line.
  struct Expected
  {
    int rcid;
    int markerLine;
    bool rotates;
    double angle;
  };
  // Index 0 of a curve's symbol is the transparent line, so markers start at 1. In Marked, ARROW1
  // comes before the Rotation instruction and turns with the line, while QUESMRK1 comes after
  // PortrayalCRS,0 and stays at 0. Tilted sets 30 first, so its one marker keeps that angle.
  const Expected expected[] = { { 1, 1, true, 0.0 }, { 1, 2, false, 0.0 }, { 2, 1, false, 30.0 } };
  for ( const Expected &e : expected )
  {
    const ChartStyleRenderer::Style *style = ruleByLabel( layer->renderer(), QStringLiteral( "CurveSymbol_RCID_%1" ).arg( e.rcid ) );
    QVERIFY( style && style->symbol && style->symbol->symbolLayerCount() > e.markerLine );
    const auto *markers = dynamic_cast<const QgsMarkerLineSymbolLayer *>( style->symbol->symbolLayer( e.markerLine ) );
    QVERIFY( markers );
    QCOMPARE( markers->rotateSymbols(), e.rotates );
    const QgsMarkerSymbol *marker = markerOf( markers );
    QVERIFY( marker );
    QCOMPARE( marker->angle(), e.angle );
  }
}

// Follows one dataset through the whole curve build: attributes, style labels, drawing order and
// text labels. The expected values come from the instructions in RULES.
void TestRendererCurves::builtLayer()
{
  VeskS101Dataset dataset;
  // Room for every curve is reserved up front, because the features are given pointers to the
  // curve records and curve 7 is added after them.
  dataset.curves.reserve( 8 );
  for ( int id = 1; id <= 6; ++id )
    dataset.curves.addCurve( id, line( id, 48.0 ), 0 );
  // The two contours give their depth under different attribute names, and both have to reach the
  // TEXT field.
  addFeature( dataset, 100, 7, "DepthContour", { 1 }, { { "VALDCO", "10" } } );
  addFeature( dataset, 101, 7, "DepthContour", { 2 }, { { "valueOfDepthContour", "10.5" } } );
  addFeature( dataset, 102, 8, "SafetyLine", { 3 }, { { "VALDCO", "30" } } );
  // Curve 1 now belongs to contour 100 and to this coastline. It keeps type 7 from the contour,
  // but its priority is expected as the coastline's 18 and not the contour's 24.
  addFeature( dataset, 103, 9, "Coastline", { 4, 1 } );
  addFeature( dataset, 104, 10, "Cable", { 5 } );
  // The rule sets priority 9, but its line style does not exist. Curve 6 therefore keeps its type
  // 11 and has no priority.
  addFeature( dataset, 105, 11, "Mystery", { 6 } );
  const S101Renderer::LayerWorkLists lists( dataset );
  dataset.curves.addCurve( 7, line( 7, 48.0 ), 0 ); // used by no feature

  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  builder.options.datasetId = "/charts/test.000";
  engine.setDataset( &dataset );
  std::unique_ptr<QgsVectorLayer> layer( builder.buildCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() ) );
  engine.setDataset( nullptr );
  QVERIFY( layer );
  QCOMPARE( layer->name(), QStringLiteral( "S-101 CRID Curves" ) );
  QVERIFY( layer->readOnly() );

  struct Expected
  {
    // One row per curve record. An invalid QVariant stands for an attribute that is expected to be
    // unset, as for curve 7, which has no feature to take a type from.
    int rcid;
    QVariant nftc, priority, text;
    int depthLabel;
  };
  const QVariant null;
  // Curve 1 carries the depth label, so the coastline's texts pass it over; curve 4 takes the text of priority 20.
  const Expected expected[] = { { 1, 7, 18, "10", 1 },      { 2, 7, 24, "10.5", 1 }, { 3, 8, 30, null, 0 }, { 4, 9, 18, "Cliff", 0 },
                                { 5, 10, 12, null, 0 },     { 6, 11, null, null, 0 }, { 7, null, null, null, 0 } };
  const QHash<int, QgsFeature> features = featuresByRcid( layer.get() );
  QCOMPARE( features.size(), 7 );
  for ( const Expected &e : expected )
  {
    const QgsFeature f = features.value( e.rcid );
    QCOMPARE( f.attribute( "NFTC" ), e.nftc );
    QCOMPARE( f.attribute( "PRIORITY" ), e.priority );
    QCOMPARE( f.attribute( "TEXT" ), e.text );
    QCOMPARE( f.attribute( "IS_DEPTH_LABEL" ).toInt(), e.depthLabel );
    QCOMPARE( f.attribute( "CCID" ).toInt(), 0 );
    QCOMPARE( f.attribute( "DATASET_ID" ).toString(), QStringLiteral( "/charts/test.000" ) );
    QVERIFY( f.attribute( "SCALE_MIN" ).isNull() && f.attribute( "DISPLAY_PLANE" ).isNull() );
  }

  // The unknown line style gives no rule: curve 6 falls to the invisible else rule.
  QCOMPARE( ruleLabels( layer->renderer() ), ( QStringList { "CurveSymbol_RCID_1", "CurveSymbol_RCID_4", "Curve_NFTC_7_style0", "Curve_NFTC_8_style0",
                                                             "Curve_NFTC_9_style0", "Curve_NFTC_10_style0", "Other Curves" } ) );
  QVERIFY( styleLabels( layer.get(), 1, 7, 0 ).contains( "Curve_NFTC_7_style0" ) );
  QVERIFY( styleLabels( layer.get(), 2, 7, 0 ).contains( "Curve_NFTC_7_style0" ) );
  QCOMPARE( styleLabels( layer.get(), 6, 11, 0 ), QStringList { "Other Curves" } );
  // The ScaleMinimum:50000 in the Cable rule has to arrive in the band of its style.
  QCOMPARE( ruleByLabel( layer->renderer(), "Curve_NFTC_10_style0" )->band.scaleMinimum, 50000 );
  // Features are drawn by their PRIORITY value, so curves of a lower priority lie beneath those of
  // a higher one whatever their order in the layer.
  QVERIFY( layer->renderer()->orderByEnabled() );
  QCOMPARE( layer->renderer()->orderBy().first().expression().expression(), QStringLiteral( "PRIORITY" ) );

  // Labels: a depth label came first, so the layer keeps the depth-contour style.
  QVERIFY( layer->labelsEnabled() );
  const auto *labeling = dynamic_cast<const QgsRuleBasedLabeling *>( layer->labeling() );
  QVERIFY( labeling );
  const QgsRuleBasedLabeling::RuleList rules = labeling->rootRule()->children();
  QCOMPARE( rules.size(), 2 );
  QCOMPARE( rules.at( 0 )->description(), QStringLiteral( "DepthContourLabels" ) );
  // The COALESCE reads an unset flag as 0, so a curve falls under exactly one of the two rules and
  // cannot be labelled twice.
  QCOMPARE( rules.at( 0 )->filterExpression(), QStringLiteral( "COALESCE(\"IS_DEPTH_LABEL\",0)=1" ) );
  QCOMPARE( rules.at( 1 )->description(), QStringLiteral( "OtherCurveLabels" ) );
  QCOMPARE( rules.at( 1 )->filterExpression(), QStringLiteral( "COALESCE(\"IS_DEPTH_LABEL\",0)=0" ) );
  const QgsPalLayerSettings *depth = rules.at( 0 )->settings();
  QCOMPARE( depth->fieldName, QStringLiteral( "TEXT" ) );
  QCOMPARE( depth->placement, QgsPalLayerSettings::Curved );
  // The figures sit on the line itself and are turned to read upright on the map rather than along
  // the direction in which the curve was digitised.
  QCOMPARE( static_cast<int>( depth->lineSettings().placementFlags() ), static_cast<int>( QgsLabeling::OnLine | QgsLabeling::MapOrientation ) );
  QVERIFY( depth->format().buffer().enabled() );
  // The buffer has the palette's DEPDW, 201, 237, 255, and the text has CHBLK. Changing either
  // colour in COLOURS changes these expectations.
  QCOMPARE( depth->format().buffer().color().name(), QStringLiteral( "#c9edff" ) );
  QCOMPARE( depth->format().size(), 12.0 );
  QCOMPARE( depth->format().color().name(), QStringLiteral( "#000000" ) );
  QCOMPARE( depth->format().font().weight(), static_cast<int>( QFont::Bold ) );
  const QgsPalLayerSettings *other = rules.at( 1 )->settings();
  QVERIFY( !other->format().buffer().enabled() );
  QCOMPARE( other->wrapChar, QStringLiteral( "\n" ) );

  // The layer build returns it after the point side (this dataset has no points).
  S101Renderer::MemoryLayerBuilder build;
  // Runs the same dataset through the builder of the full layer set. The caller owns the layers it
  // returns, hence the qDeleteAll at the end.
  const QList<QgsMapLayer *> layers = build.buildLayers( dataset, &engine );
  QCOMPARE( layers.size(), 1 );
  QCOMPARE( layers.first()->name(), QStringLiteral( "S-101 CRID Curves" ) );
  QCOMPARE( qobject_cast<QgsVectorLayer *>( layers.first() )->featureCount(), 7L );
  qDeleteAll( layers );
}

// Each row is one contour with a single attribute. An invalid QVariant as text means that no label
// is expected.
void TestRendererCurves::depthLabels_data()
{
  QTest::addColumn<QString>( "type" );
  QTest::addColumn<QString>( "attribute" );
  QTest::addColumn<QString>( "value" );
  QTest::addColumn<QVariant>( "text" );

  QTest::newRow( "whole metres" ) << "DepthContour" << "VALDCO" << "10" << QVariant( "10" );
  QTest::newRow( "one decimal" ) << "DepthContour" << "valueOfDepthContour" << "10.5" << QVariant( "10.5" );
  QTest::newRow( "drying height" ) << "DepthContour" << "VALDCO" << "-2" << QVariant( "-2" );
  QTest::newRow( "depth range" ) << "DepthContour" << "DRVAL1" << "5" << QVariant( "5" );
  // The rule asks for depth figures, but the feature has no depth to show, so there is neither a
  // label nor a symbol.
  QTest::newRow( "no value" ) << "DepthContour" << "OBJNAM" << "x" << QVariant();
  // The reverse case: the depth is there, but the SafetyLine rule places no SAFCON symbol. The
  // figures come from that instruction and not from the attribute alone.
  QTest::newRow( "safety contour: no figures" ) << "SafetyLine" << "VALDCO" << "30" << QVariant();
}

void TestRendererCurves::depthLabels()
{
  QFETCH( QString, type );
  QFETCH( QString, attribute );
  QFETCH( QString, value );
  QFETCH( QVariant, text );

  VeskS101Dataset dataset;
  dataset.curves.reserve( 1 );
  dataset.curves.addCurve( 1, line( 1, 48.0 ), 0 );
  addFeature( dataset, 100, 7, type, { 1 }, { { attribute, value } } );
  const S101Renderer::LayerWorkLists lists( dataset );

  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  CurvePortrayal portrayal;
  engine.setDataset( &dataset );
  // Collects styles, symbols and labels without making a layer, so the result can be checked
  // before it becomes QGIS objects.
  builder.collectLineStyles( dataset, lists.curveFeatures(), portrayal );
  engine.setDataset( nullptr );
  QCOMPARE( portrayal.labelTextsByRcid.contains( 1 ), text.isValid() );
  // With no label, value() gives an empty string and so does the invalid QVariant, so this
  // comparison holds in both cases. The contains() check above is what tells them apart.
  QCOMPARE( QVariant( portrayal.labelTextsByRcid.value( 1 ) ).toString(), text.toString() );
  QVERIFY( portrayal.symbolsByRcid.isEmpty() ); // depth figures are never drawn as symbols
  if ( text.isValid() )
  {
    QCOMPARE( portrayal.labelStyle.fromDepthContour, true );
    QCOMPARE( portrayal.labelStyle.weight, 2 );
    QCOMPARE( portrayal.labelStyle.fontColorToken, QStringLiteral( "CHBLK" ) );
  }
}

// Feeds the builder geometry that cannot be drawn or is extreme, and then builds without an
// engine. The records go straight into the item list because addCurve is the ordinary way in.
void TestRendererCurves::badInput()
{
  VeskS101Dataset dataset;
  dataset.curves.reserve( 8 );
  // Curves the loader never makes: one point, NaN and huge coordinates.
  dataset.curves.items.push_back( CurvePrimitive { 1, 0, { QPointF( 1, 1 ) } } );
  const double nan = std::numeric_limits<double>::quiet_NaN();
  dataset.curves.items.push_back( CurvePrimitive { 2, 0, { QPointF( nan, 1 ), QPointF( 1, nan ) } } );
  dataset.curves.items.push_back( CurvePrimitive { 3, 0, { QPointF( 1, 1 ), QPointF( nan, 2 ), QPointF( 2, 2 ) } } );
  QVector<QPointF> huge;
  for ( int i = 0; i < 20; ++i )
    huge << QPointF( i % 2 ? 1e308 : -1e308, i % 3 ? 1e300 : -1e300 );
  dataset.curves.items.push_back( CurvePrimitive { 4, 0, huge } );

  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  std::unique_ptr<QgsVectorLayer> layer( builder.buildCurveLayer( dataset, {}, {} ) );
  QVERIFY( layer );
  const QHash<int, QgsFeature> features = featuresByRcid( layer.get() );
  // Curve 1 has a single point, and both points of curve 2 have a NaN coordinate, so neither
  // leaves a line. Curve 3 keeps two of its three points, and curve 4 is huge but finite, so these
  // two remain.
  QCOMPARE( features.keys().size(), 2 );
  QCOMPARE( features.value( 3 ).geometry().constGet()->nCoordinates(), 2 ); // the NaN vertex is dropped
  QVERIFY( features.contains( 4 ) );
  // No curve feature portrayed: the curves stay invisible rather than take QGIS's default line.
  QCOMPARE( ruleLabels( layer->renderer() ), QStringList { "Other Curves" } );

  // Nothing drawable: no layer.
  VeskS101Dataset nothing;
  nothing.curves.items.push_back( CurvePrimitive { 1, 0, { QPointF( 1, 1 ) } } );
  QVERIFY( !builder.buildCurveLayer( nothing, {}, {} ) );

  // Without an engine: plain features, QGIS's default renderer, no labels.
  CurveLayerBuilder bare( nullptr, nullptr );
  QVERIFY( bare.symbolFolder.isEmpty() );
  layer.reset( bare.buildCurveLayer( dataset, {}, { 0 } ) );
  QVERIFY( layer );
  QVERIFY( dynamic_cast<QgsSingleSymbolRenderer *>( layer->renderer() ) );
  QVERIFY( !layer->labelsEnabled() );
}

void TestRendererCurves::referencedRecords()
{
  // What a surface's rule aimed at single curves: a line, the contour's depth figures, a symbol.
  VeskS101Dataset dataset;
  dataset.curves.reserve( 2 );
  dataset.curves.addCurve( 1, line( 1, 48.0 ), 0 );
  dataset.curves.addCurve( 2, line( 2, 48.0 ), 0 );
  addFeature( dataset, 100, 7, "DepthContour", { 1 }, { { "valueOfDepthContour", "30" } } );
  const S101Renderer::LayerWorkLists lists( dataset );

  // Makes a record aimed at one curve; the caller fills in what its kind needs. Type and curve are
  // separate: the type is given next to the record in setReferencedRecords.
  const auto record = []( int kind, int curve ) {
    DrawingInstruction r;
    r.primitive = PrimitiveKind::Curve;
    r.kind = kind;
    r.spatialId = curve;
    return r;
  };
  DrawingInstruction depsc = record( DrawingInstruction::KindLine, 1 );
  depsc.lineStyle = "dash";
  depsc.lineWidth = 0.64;
  depsc.lineColorToken = "DEPSC";
  // A SAFCON symbol aimed at curve 1 must become that contour's label and not a symbol. The text
  // "30" is the contour's own depth.
  DrawingInstruction figure = record( DrawingInstruction::KindSymbol, 1 );
  figure.symbolName = "SAFCON03";
  DrawingInstruction symbol = record( DrawingInstruction::KindSymbol, 2 );
  symbol.symbolName = "SQUARE1";
  // Its primitive is changed to a surface, so the curve builder has to pass it over even though it
  // names curve 2. Otherwise type 9 would have two styles instead of one.
  DrawingInstruction boundary = record( DrawingInstruction::KindLine, 2 );
  boundary.primitive = PrimitiveKind::Surface;
  boundary.lineColorToken = "CHBLK";

  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  // The 9 is the type under which the styles are filed, though no feature in this dataset has it.
  // The dash line is therefore looked up under type 9 below, while symbols and labels go by curve
  // id.
  builder.setReferencedRecords( { { 9, depsc }, { 9, figure }, { 9, symbol }, { 9, boundary } } );
  CurvePortrayal portrayal;
  engine.setDataset( &dataset );
  builder.collectLineStyles( dataset, lists.curveFeatures(), portrayal );
  engine.setDataset( nullptr );

  const QList<CurveStyleEntry> styles = portrayal.stylesByNftc.value( 9 );
  QCOMPARE( styles.size(), 1 );
  QCOMPARE( styles.first().colorToken, QStringLiteral( "DEPSC" ) );
  QCOMPARE( styles.first().styleName, QStringLiteral( "dash" ) );
  QCOMPARE( styles.first().rcids, QSet<int> { 1 } );
  QCOMPARE( portrayal.labelTextsByRcid.value( 1 ), QStringLiteral( "30" ) );
  QVERIFY( portrayal.depthLabelRcids.contains( 1 ) );
  QCOMPARE( portrayal.symbolsByRcid.value( 2 ).size(), 1 );
  QCOMPARE( portrayal.symbolsByRcid.value( 2 ).first().symbolName, QStringLiteral( "SQUARE1" ) );
  QVERIFY( !portrayal.symbolsByRcid.contains( 1 ) );

  // Drafted before the surfaces are done, the layer still draws the records set afterwards: the
  // styles of a layer built with them from the start, which are more than without them.
  const auto styleCount = []( QgsVectorLayer *layer ) {
    // Returns -1 if there is no layer or if it has a renderer of another kind, which sets a failed
    // build apart from a layer with no styles.
    const auto *styles = layer ? dynamic_cast<const S101Renderer::ChartStyleRenderer *>( layer->renderer() ) : nullptr;
    return styles ? static_cast<int>( styles->styles().size() ) : -1;
  };
  engine.setDataset( &dataset );
  CurveLayerBuilder drafting( &engine, &engine.colorProfile );
  // The draft is made while the builder has no referenced records; they are set between drafting
  // and finishing. Records read too early, at the draft, would be missing from the finished layer.
  CurveLayerDraft draft = drafting.draftCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() );
  drafting.setReferencedRecords( builder.referencedRecords );
  // The draft is moved in and must not be used again. The finished layer belongs to the caller.
  const std::unique_ptr<QgsVectorLayer> drafted( drafting.finishCurveLayer( std::move( draft ) ) );
  const std::unique_ptr<QgsVectorLayer> whole( builder.buildCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() ) );
  CurveLayerBuilder plain( &engine, &engine.colorProfile );
  const std::unique_ptr<QgsVectorLayer> without( plain.buildCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() ) );
  engine.setDataset( nullptr );
  QCOMPARE( styleCount( drafted.get() ), styleCount( whole.get() ) );
  // DEPSC is not in the test palette, so the dash line adds no style. The difference comes from
  // the symbol on curve 2.
  QVERIFY( styleCount( drafted.get() ) > styleCount( without.get() ) );
  // Rules out the -1 of a failed build, against which the comparison above would pass for any
  // layer that has styles.
  QVERIFY( styleCount( without.get() ) >= 0 );
}

// Runs the builder over two real cells with the real portrayal catalogue. The expectations are
// exact for the number of curves and loose for the styles, which depend on the rules.
void TestRendererCurves::realCells()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  // A separate engine, since the shared one holds the small test catalogue.
  PortrayalEngine real;
  QVERIFY2( RendererFixture::setUpReal( real, error ), qPrintable( error ) );

  // File name and the number of curve records in the cell. Both builds below, with and without
  // portrayal, have to give that many features.
  const QList<QPair<QString, int>> cells { { "101FR00471520.000", 4620 }, { "101FR00369300.000", 1038 } };
  for ( const auto &cell : cells )
  {
    VeskS101Dataset dataset;
    QVERIFY2( dataset.parse( TestData::path( "datasets/s101/" + cell.first ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
    const S101Renderer::LayerWorkLists lists( dataset );

    // One feature per curve record, used or not.
    CurveLayerBuilder plain( nullptr, nullptr );
    std::unique_ptr<QgsVectorLayer> layer( plain.buildCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() ) );
    QCOMPARE( static_cast<int>( layer->featureCount() ), cell.second );

    CurveLayerBuilder builder( &real, &real.colorProfile );
    real.setDataset( &dataset );
    layer.reset( builder.buildCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() ) );
    real.setDataset( nullptr );
    QCOMPARE( static_cast<int>( layer->featureCount() ), cell.second );
    const QStringList labels = ruleLabels( layer->renderer() );
    // Looks for line styles that came from feature types, so a layer that holds just the invisible
    // rest would fail here.
    QVERIFY( labels.filter( QRegularExpression( "^Curve_NFTC_\\d+_style\\d+$" ) ).size() > 5 );
    QCOMPARE( labels.last(), QStringLiteral( "Other Curves" ) );
    const auto *labeling = dynamic_cast<const QgsRuleBasedLabeling *>( layer->labeling() );
    QVERIFY( labeling );
    QCOMPARE( labeling->rootRule()->children().size(), 2 );

    // Depth contours carry their values.
    int depthLabels = 0;
    QgsFeature feature;
    QgsFeatureIterator it = layer->getFeatures();
    // The flag is 1 for a depth label, so the sum is the number of curves that carry a depth.
    while ( it.nextFeature( feature ) )
      depthLabels += feature.attribute( "IS_DEPTH_LABEL" ).toInt();
    QVERIFY2( depthLabels > 0, qPrintable( cell.first ) );
  }
}

VESK_QGIS_TEST_MAIN( TestRendererCurves )
#include "tst_renderer_curves.moc"
