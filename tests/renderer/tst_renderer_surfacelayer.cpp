/*
 * Checks the path from portrayal instructions to the surface layer of a chart. The first tests
 * feed hand-made instructions to SurfaceStyleCollector and compare the styles, labels and
 * priorities it gathers. The next ones build a layer from small datasets without a portrayal
 * engine, to pin down names, priorities, holes and unusable rings. The last two run whole builds,
 * one with an engine on a tiny catalogue written to a temporary folder and one on a real chart
 * cell with and without an engine. The helpers at the top make the instructions, datasets and
 * layers, and an engine needs its root path set before it is initialised.
 */
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/SurfaceLayerBuilder.h"
#include "renderer/SurfaceStyleCollector.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "TestData.h"
#include "TestFiles.h"

#include <qgscoordinatetransform.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgslabelingresults.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <qgsgeometry.h>
#include <qgspallabeling.h>
#include <qgsrenderer.h>
#include <qgsrulebasedlabeling.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorlayer.h>

#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>

using S101Renderer::ChartStyleRenderer;

namespace
{
// Common base of the helpers below. It sets the primitive to Surface, without which the collector
// passes an instruction over, and leaves every other field at its default so that a test row shows
// just what it sets.
DrawingInstruction surfaceInstruction( int kind, int surface )
{
  DrawingInstruction instruction;
  instruction.primitive = PrimitiveKind::Surface;
  instruction.kind = kind;
  instruction.spatialId = surface;
  return instruction;
}

// Shares its kind with areaFill(); the two differ in whether the colour token or the area fill
// reference is filled in.
DrawingInstruction colourFill( int surface, const QString &token, int priority = 3, int scaleMinimum = 0 )
{
  DrawingInstruction instruction = surfaceInstruction( DrawingInstruction::KindAreaFill, surface );
  instruction.fillColorToken = token;
  instruction.drawingPriority = priority;
  instruction.scaleMinimum = scaleMinimum;
  return instruction;
}

DrawingInstruction areaFill( int surface, const QString &reference, int priority = 9 )
{
  DrawingInstruction instruction = surfaceInstruction( DrawingInstruction::KindAreaFill, surface );
  instruction.areaFillReference = reference;
  instruction.drawingPriority = priority;
  return instruction;
}

// The width is fixed because describe() does not print it, so no row depends on it.
DrawingInstruction line( int surface, const QString &style, const QString &colour, int scaleMinimum = 0 )
{
  DrawingInstruction instruction = surfaceInstruction( DrawingInstruction::KindLine, surface );
  instruction.lineStyle = style;
  instruction.lineColorToken = colour;
  instruction.lineWidth = 0.32;
  instruction.scaleMinimum = scaleMinimum;
  return instruction;
}

DrawingInstruction symbol( int surface, const QString &name, int scaleMinimum = 0 )
{
  DrawingInstruction instruction = surfaceInstruction( DrawingInstruction::KindSymbol, surface );
  instruction.symbolName = name;
  instruction.scaleMinimum = scaleMinimum;
  return instruction;
}

// Text has its own priority, which decides between texts on one surface and is kept apart from the
// drawing priority of the surface.
DrawingInstruction text( int surface, const QString &value, int priority, double size = 10.0 )
{
  DrawingInstruction instruction = surfaceInstruction( DrawingInstruction::KindText, surface );
  instruction.text = value;
  instruction.drawingPriority = priority;
  instruction.textStyle.fontSize = size;
  return instruction;
}

//! One line per style: "<code> ids=<sorted ids> fill=... af=... line=... sym=... band=<min>-<max>".
QStringList describe( const SurfacePortrayal &portrayal )
{
  QStringList lines;
  // Follows the key order of the styles, so an expected list runs by ascending key and not in the
  // order the features were added.
  for ( auto it = portrayal.styles.constBegin(); it != portrayal.styles.constEnd(); ++it )
  {
    const SurfaceStyle &style = it.value();
    // Sorted so that the description does not depend on the order in which values() hands out the
    // ids.
    QList<int> ids = style.spatialIds.values();
    std::sort( ids.begin(), ids.end() );
    QStringList idTexts;
    for ( int id : ids )
      idTexts << QString::number( id );
    QStringList symbols;
    for ( const SurfaceCentroidSymbol &centroid : style.centroidSymbols )
      symbols << centroid.name;
    // The six strings go into one arg() call, which fills %2 to %7 in a single pass, so a percent
    // sign inside one of them cannot be taken for a later placeholder.
    lines << QStringLiteral( "%1 ids=%2 fill=%3 af=%4 line=%5/%6 sym=%7 band=%8-%9" )
               .arg( it.key() )
               .arg( idTexts.join( ',' ), style.fillColorToken, style.areaFillReference, style.lineStyle, style.lineColorToken,
                     symbols.join( ',' ) )
               .arg( style.scaleMinimum )
               .arg( style.scaleMaximum );
  }
  return lines;
}

using FeatureInstructions = QList<QPair<int, QList<DrawingInstruction>>>;

// A closed square of five points, the last repeating the first. Its area is the side squared, so
// squareRing( 2, 8 ) gives 36, which the area checks below build on.
QVector<QPointF> squareRing( double from, double to )
{
  return { { from, from }, { from, to }, { to, to }, { to, from }, { from, from } };
}

struct DatasetSurface
{
  int id;
  QVector<QPointF> outer;
  std::vector<QVector<QPointF>> inner;
};

//! A dataset of the given surfaces and of one feature per (code, name, surface) entry.
std::unique_ptr<VeskS101Dataset> surfaceDataset( const QList<DatasetSurface> &surfaces,
                                                 const QList<std::tuple<int, QString, int>> &features )
{
  // Surfaces keep the ids they are given, while features are numbered from 1 in list order. The
  // list order counts as file order, and several entries may name the same surface, in which case
  // the first one decides its type.
  auto dataset = std::make_unique<VeskS101Dataset>();
  for ( const DatasetSurface &surface : surfaces )
    dataset->surfaces.items.push_back( SurfacePrimitive { surface.id, surface.outer, surface.inner } );
  int recordId = 1;
  for ( const auto &entry : features )
  {
    S101Feature feature( recordId++, static_cast<quint16>( std::get<0>( entry ) ), std::get<1>( entry ) );
    feature.addSpatialAssociation( PrimitiveKind::Surface, std::get<2>( entry ) );
    dataset->features.push_back( feature );
  }
  return dataset;
}

//! The surface layer that a whole build of \a dataset returns (null when none), the other layers deleted.
std::unique_ptr<QgsVectorLayer> buildSurfaces( const VeskS101Dataset &dataset, PortrayalEngine *engine = nullptr,
                                               const QString &datasetId = QString(), const QSet<QString> *enabledGroups = nullptr )
{
  // The caller owns the layers that buildLayers() returns. A null enabledGroups leaves the
  // builder's default setting alone, whereas a pointer to an empty set switches every viewing
  // group off.
  S101Renderer::MemoryLayerBuilder builder;
  builder.options.datasetId = datasetId;
  if ( enabledGroups )
    builder.options.enabledViewingGroups = *enabledGroups;
  QList<QgsMapLayer *> layers = builder.buildLayers( dataset, engine );
  std::unique_ptr<QgsVectorLayer> surfaces;
  // The surface layer comes last.
  if ( !layers.isEmpty() && layers.last()->name() == S101Renderer::LayerNames::Surfaces )
    surfaces.reset( qobject_cast<QgsVectorLayer *>( layers.takeLast() ) );
  // takeLast() has already removed the surface layer from the list, so this frees the others and
  // leaves the returned one alive.
  qDeleteAll( layers );
  return surfaces;
}

//! A catalogue whose rules give fixed surface instructions per feature type.
const QList<QPair<QString, QByteArray>> fixtureFiles {
  { "portrayal_catalogue.xml",
    "<portrayalCatalog productId=\"TEST\" version=\"1\">"
    "<symbols><symbol id=\"QUESMRK1\"><fileName>QUESMRK1.svg</fileName></symbol></symbols>"
    "<context><parameter id=\"ShallowPattern\"><type>Boolean</type><default>false</default></parameter></context><rules>"
    "<ruleFile id=\"main\"><fileName>main.lua</fileName><ruleType>TopLevelTemplate</ruleType></ruleFile>"
    "<ruleFile id=\"Default\"><fileName>Default.lua</fileName></ruleFile>"
    "<ruleFile id=\"Big\"><fileName>Big.lua</fileName></ruleFile>"
    "<ruleFile id=\"Small\"><fileName>Small.lua</fileName></ruleFile>"
    "<ruleFile id=\"Broken\"><fileName>Broken.lua</fileName></ruleFile>"
    "</rules></portrayalCatalog>" },
  { "Rules/main.lua", "PrimitiveType = { Point = { Name = 'Point' }, MultiPoint = { Name = 'MultiPoint' }, "
                      "Curve = { Name = 'Curve' }, Surface = { Name = 'Surface' } }\n" },
  { "Rules/Default.lua", "function Default(feature, fp, cp)\n  fp:AddInstructions('NullInstruction')\nend\n" },
  { "Rules/Big.lua", "function Big(feature, fp, cp)\n"
                     "  fp:AddInstructions('ViewingGroup:1;DrawingPriority:6;ColorFill:DEPDW')\n"
                     "  fp:AddInstructions('DrawingPriority:24;FontSize:20;FontColor:CHRED;TextInstruction:Big')\n"
                     "end\n" },
  { "Rules/Small.lua", "function Small(feature, fp, cp)\n"
                       "  fp:AddInstructions('ViewingGroup:1;DrawingPriority:24;FontSize:8;TextInstruction:Small')\n"
                       "end\n" },
  { "Rules/Broken.lua", "function Broken(feature, fp, cp)\n  error('no way')\nend\n" },
};

// Keys the layer's features by RCID, the id of the surface they were made from. Two features with
// the same RCID would collapse into one entry, so the size checks in the tests also prove that the
// ids are distinct.
QHash<int, QgsFeature> featuresById( QgsVectorLayer *layer )
{
  QHash<int, QgsFeature> features;
  QgsFeatureIterator it = layer->getFeatures();
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
    features.insert( feature.attribute( QStringLiteral( "RCID" ) ).toInt(), feature );
  return features;
}
} // namespace

// Lets the type be stored in a QVariant, which the data columns of collect_data() need. The macro
// has to stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE( FeatureInstructions )

class TestSurfaceLayer : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test runs each private slot as a test. A slot whose name ends in _data is called first
    // and fills the rows for the slot of the same name without that ending.
    void collect_data();
    void collect();
    void labelsAndPriorities();
    void layerByTypeName_data();
    void layerByTypeName();
    void layerRings();
    void noUsableSurface();
    void portrayedBuild();
    void realCell();
};

// Each row holds features as pairs of type code and instructions, the styles expected from
// describe(), and the type codes expected to be reported as having null instructions.
void TestSurfaceLayer::collect_data()
{
  QTest::addColumn<FeatureInstructions>( "features" );
  QTest::addColumn<QStringList>( "styles" );
  QTest::addColumn<QList<int>>( "nullTypes" );

  // The first surface takes the type code as its style key. The second feature of type 42 does not
  // join that style but gets one of its own under key 50000, even though the fill is the same.
  QTest::newRow( "one type on two surfaces" )
    << FeatureInstructions { { 42, { colourFill( 7, "DEPDW" ) } }, { 42, { colourFill( 9, "DEPDW" ) } } }
    << QStringList { "42 ids=7 fill=DEPDW af= line=/ sym= band=0-0", "50000 ids=9 fill=DEPDW af= line=/ sym= band=0-0" }
    << QList<int>();
  // Type 42 is added first, yet 12 comes first in the result because styles are ordered by key.
  // Surface 7 belongs to both styles, so neither type takes it from the other.
  QTest::newRow( "two types on one surface" )
    << FeatureInstructions { { 42, { colourFill( 7, "DEPDW" ) } }, { 12, { areaFill( 7, "MARSHES1" ) } } }
    << QStringList { "12 ids=7 fill= af=MARSHES1 line=/ sym= band=0-0", "42 ids=7 fill=DEPDW af= line=/ sym= band=0-0" }
    << QList<int>();
  // ACHARE51 is given twice but listed once, and the symbols stay in order of first appearance.
  // The line between them lands in the same style without breaking the list.
  QTest::newRow( "every centroid symbol kept" )
    << FeatureInstructions { { 15, { symbol( 3, "ACHARE51" ), line( 3, "dash", "CHMGF" ), symbol( 3, "ENTRES61" ), symbol( 3, "ACHARE51" ) } } }
    << QStringList { "15 ids=3 fill= af= line=dash/CHMGF sym=ACHARE51,ENTRES61 band=0-0" } << QList<int>();
  // The scale minimum of a line or a symbol becomes the first number of the band: 59999 gives
  // 59999-0, as the upper end stays 0.
  QTest::newRow( "bands of lines and symbols" )
    << FeatureInstructions { { 5, { line( 4, "dash", "CHGRD", 59999 ) } }, { 14, { symbol( 6, "CTNARE51", 179999 ) } } }
    << QStringList { "5 ids=4 fill= af= line=dash/CHGRD sym= band=59999-0", "14 ids=6 fill= af= line=/ sym=CTNARE51 band=179999-0" }
    << QList<int>();
  // The second feature has a boundary but no pattern. Its surface must not fall under style 5,
  // which would paint RCKLDG01 on it, so it gets style 50000. The text leaves no trace in a style,
  // since labels are kept separately.
  QTest::newRow( "a boundary alone draws its own surface" )
    << FeatureInstructions { { 5, { areaFill( 1, "RCKLDG01" ), line( 1, "dash", "CHGRD" ) } },
                             { 5, { line( 2, "dash", "CHGRD" ), text( 2, "St", 24 ) } } }
    << QStringList { "5 ids=1 fill= af=RCKLDG01 line=dash/CHGRD sym= band=0-0", "50000 ids=2 fill= af= line=dash/CHGRD sym= band=0-0" }
    << QList<int>();
  // Both types end with an empty style that names no surface, but they are told apart: KindNone
  // marks type 30 as null, while a line without style or colour leaves type 31 out of that set.
  QTest::newRow( "null instructions" )
    << FeatureInstructions { { 30, { surfaceInstruction( DrawingInstruction::KindNone, 8 ) } },
                             { 31, { surfaceInstruction( DrawingInstruction::KindLine, 9 ) } } }
    << QStringList { "30 ids= fill= af= line=/ sym= band=0-0", "31 ids= fill= af= line=/ sym= band=0-0" } << QList<int> { 30 };
  // The same fill would make a style on a surface. With only the primitive changed it makes
  // neither a style nor a null entry.
  DrawingInstruction curve = colourFill( 5, "DEPDW" );
  curve.primitive = PrimitiveKind::Curve;
  QTest::newRow( "other primitives passed over" ) << FeatureInstructions { { 42, { curve } } } << QStringList() << QList<int>();
}

void TestSurfaceLayer::collect()
{
  QFETCH( FeatureInstructions, features );
  QFETCH( QStringList, styles );
  QFETCH( QList<int>, nullTypes );

  // The collector takes the type codes of all features when it is made, before the first add(), so
  // they are gathered in a pass of their own.
  QSet<quint16> codes;
  for ( const auto &feature : features )
    codes.insert( static_cast<quint16>( feature.first ) );
  SurfaceStyleCollector collector( codes );
  // Order matters here: the first feature of a type takes the key equal to its code, and a later
  // one on another surface gets a generated key.
  for ( const auto &feature : features )
    collector.add( static_cast<quint16>( feature.first ), feature.second );
  QCOMPARE( describe( collector.portrayal ), styles );
  // No row expects more than one null type, so the iteration order of the set cannot upset the
  // comparison.
  QList<int> nulls;
  for ( quint16 code : collector.portrayal.nullInstructionNftcs )
    nulls << code;
  QCOMPARE( nulls, nullTypes );
}

void TestSurfaceLayer::labelsAndPriorities()
{
  SurfaceStyleCollector collector( { 6, 45 } );
  // A and B tie at priority 5 on surface 7. C is alone on surface 8 for now and is meant to be
  // outdone by the next call.
  collector.add( 6, { text( 7, "A", 5, 0.0 ), text( 7, "B", 5 ), text( 8, "C", 5 ) } );
  // D beats C by 6 to 5 although it arrives in a later call, so labels compete across features.
  // The empty text on surface 9 must leave no label, even with the highest priority of all.
  collector.add( 6, { text( 8, "D", 6 ), text( 9, "", 30 ) } );
  collector.add( 45, { colourFill( 10, "DEPVS", 3 ), colourFill( 11, "DEPVS", 0 ) } );
  const SurfacePortrayal &portrayal = collector.portrayal;

  QCOMPARE( portrayal.labels.keys(), ( QList<int> { 7, 8 } ) );
  QCOMPARE( portrayal.labels.value( 7 ).text, QStringLiteral( "A" ) ); // a tie keeps the first
  QCOMPARE( portrayal.labels.value( 8 ).text, QStringLiteral( "D" ) ); // a higher priority replaces
  QCOMPARE( portrayal.labels.value( 8 ).style.fontSize, 10.0 );
  QCOMPARE( portrayal.priorities.value( 10 ), 3 );
  // A drawing priority of 0 counts as not given, so surface 11 has no entry at all, not an entry
  // holding 0.
  QVERIFY( !portrayal.priorities.contains( 11 ) );
}

void TestSurfaceLayer::layerByTypeName_data()
{
  QTest::addColumn<int>( "depthCode" );
  QTest::addColumn<int>( "landCode" );
  QTest::addColumn<int>( "regionCode" );

  // Type codes are local to each dataset: the same chart under two code tables.
  QTest::newRow( "codes of one cell" ) << 23 << 12 << 5;
  // Code 12 means land in the first row and depth here, and code 23 moves from depth to region. A
  // build that judged by number instead of by type name could pass one row at most.
  QTest::newRow( "codes of another" ) << 12 << 20 << 23;
}

void TestSurfaceLayer::layerByTypeName()
{
  QFETCH( int, depthCode );
  QFETCH( int, landCode );
  QFETCH( int, regionCode );

  // Squares 1, 2 and 3 are nested as depth, land, depth. Square 5 lies inside land area 4 and
  // carries two features, the region first, while square 6 has no feature and must still be drawn.
  const auto dataset = surfaceDataset(
    { { 1, squareRing( 0, 10 ), {} }, { 2, squareRing( 2, 8 ), {} }, { 3, squareRing( 4, 6 ), {} },
      { 4, squareRing( 20, 30 ), {} }, { 5, squareRing( 22, 24 ), {} }, { 6, squareRing( 40, 41 ), {} } },
    { { depthCode, "DepthArea", 1 }, { landCode, "LandArea", 2 }, { depthCode, "DepthArea", 3 },
      { landCode, "LandArea", 4 }, { regionCode, "LandRegion", 5 }, { depthCode, "DepthArea", 5 } } );
  const std::unique_ptr<QgsVectorLayer> layer = buildSurfaces( *dataset, nullptr, QStringLiteral( "/charts/cell.000" ) );
  // A failed QVERIFY leaves the test function, which keeps the lines below from using a null
  // layer.
  QVERIFY( layer );
  QCOMPARE( layer->name(), QStringLiteral( "S-101 SRID Surfaces" ) );
  QVERIFY( layer->readOnly() );
  const QHash<int, QgsFeature> features = featuresById( layer.get() );
  QCOMPARE( features.size(), 6 );

  // Without an engine the priority follows the type name: depth and land areas get 1, the rest 8.
  // Surface 5 gets 8 because its first feature is the region, and surface 6 gets 8 for want of any
  // feature.
  const QList<int> priorities { 1, 1, 1, 1, 8, 8 };
  // Only surface 1 is cut: 100 less the 36 of land square 2 leaves 64. Land 2 keeps its full 36
  // although depth area 3 lies inside it, and land 4 keeps its 100 around surface 5.
  const QList<double> areas { 64, 36, 4, 100, 4, 1 };
  for ( int id = 1; id <= 6; ++id )
  {
    const QgsFeature &feature = features.value( id );
    QCOMPARE( feature.attribute( QStringLiteral( "PRIORITY" ) ).toInt(), priorities.at( id - 1 ) );
    QCOMPARE( feature.geometry().area(), areas.at( id - 1 ) );
    QCOMPARE( feature.attribute( QStringLiteral( "DATASET_ID" ) ).toString(), QStringLiteral( "/charts/cell.000" ) );
    QVERIFY( feature.attribute( QStringLiteral( "TEXT" ) ).isNull() );
  }
  QCOMPARE( features.value( 5 ).attribute( QStringLiteral( "NFTC" ) ).toInt(), regionCode );
  // A surface without a feature has no type, which shows as null and not as code 0.
  QVERIFY( features.value( 6 ).attribute( QStringLiteral( "NFTC" ) ).isNull() );
}

void TestSurfaceLayer::layerRings()
{
  // Three points that do not return to the start, too few for a closed ring, so surface 2 must be
  // left out.
  const QVector<QPointF> triangle { { 1, 1 }, { 1, 2 }, { 2, 1 } };
  const QVector<QPointF> hole { { 3, 3 }, { 4, 3 }, { 4, 4 }, { 3, 4 }, { 3, 3 } };
  const QVector<QPointF> sliver { { 5, 5 }, { 6, 5 }, { 5, 5 } };
  // Round rings at latitude 0: radii spread 0.05 % (a circle, smoothed) and 2 % (left as it is).
  const auto roundRing = []( double centreX, double spread ) {
    // Sixteen points, 22.5 degrees apart, alternate between a slightly short and a slightly long
    // radius. A spread of 0.02 gives 0.98 and 1.02, and 0.0005 gives 0.9995 and 1.0005.
    QVector<QPointF> ring;
    for ( int i = 0; i < 16; ++i )
    {
      const double angle = i * M_PI / 8.0;
      const double radius = 1.0 + ( i % 2 ? spread : -spread );
      ring << QPointF( centreX + radius * std::sin( angle ), radius * std::cos( angle ) );
    }
    // Repeats the first point exactly; computing it again at a full turn could miss it by a
    // rounding error and leave the ring open.
    ring << ring.first();
    return ring;
  };
  // Rings that enclose nothing: one point four times, three points on a line.
  const QVector<QPointF> point { { 7, 7 }, { 7, 7 }, { 7, 7 }, { 7, 7 } };
  const QVector<QPointF> flat { { 7, 7 }, { 8, 7 }, { 9, 7 }, { 7, 7 } };
  // Surface 1 tries the inner rings. Surfaces 3 and 7 have a good hole but an empty or flat outer
  // ring, so the hole must not be taken for a surface of its own.
  const auto dataset = surfaceDataset( { { 1, squareRing( 0, 10 ), { hole, sliver, point } }, { 2, triangle, {} }, { 3, {}, { hole } },
                                         { 4, roundRing( 20.0, 0.0005 ), {} }, { 5, roundRing( 30.0, 0.02 ), {} }, { 6, point, {} },
                                         { 7, flat, { hole } } },
                                       { { 5, "SeabedArea", 1 } } );
  const std::unique_ptr<QgsVectorLayer> layer = buildSurfaces( *dataset );
  QVERIFY( layer );
  const QHash<int, QgsFeature> features = featuresById( layer.get() );
  // The keys of a hash come in no fixed order, so they are sorted before the comparison.
  QList<int> ids = features.keys();
  std::sort( ids.begin(), ids.end() );
  QCOMPARE( ids, ( QList<int> { 1, 4, 5 } ) );
  const QgsPolylineXY circle = features.value( 4 ).geometry().asPolygon().first();
  const QVector<QPointF> round = roundRing( 30.0, 0.02 );
  const QgsPolylineXY kept = features.value( 5 ).geometry().asPolygon().first();
  // Smoothing must put each vertex at radius 1 from the centre; an untouched one would be off by
  // 0.0005, far beyond the tolerance. The rougher ring has to come through point for point.
  for ( int i = 0; i < 16; ++i )
  {
    QVERIFY( std::abs( circle.at( i ).distance( QgsPointXY( 20.0, 0.0 ) ) - 1.0 ) < 1e-9 );
    QCOMPARE( kept.at( i ), QgsPointXY( round.at( i ) ) );
  }
  // The hole is kept, the ring of 3 points and the ring of one point are dropped.
  QCOMPARE( features.value( 1 ).geometry().area(), 99.0 );
  // The outer ring and one hole. The area alone would not reveal a dropped ring that was still
  // there, since such a ring encloses nothing.
  QCOMPARE( features.value( 1 ).geometry().asPolygon().size(), 2 );
  QVERIFY( features.value( 1 ).attribute( QStringLiteral( "DATASET_ID" ) ).isNull() );
}

void TestSurfaceLayer::noUsableSurface()
{
  // Two ways to have nothing to draw: no surfaces at all, and one surface with a feature whose
  // outer ring has too few points. Both must give no layer rather than an empty one.
  const auto empty = surfaceDataset( {}, {} );
  const auto small = surfaceDataset( { { 1, { { 0, 0 }, { 0, 1 }, { 0, 0 } }, {} } }, { { 5, "SeabedArea", 1 } } );
  for ( const VeskS101Dataset *dataset : { empty.get(), small.get() } )
    QVERIFY( !buildSurfaces( *dataset ) );
}

void TestSurfaceLayer::portrayedBuild()
{
  // Has to outlive the engine's work, because the folder and the rule files in it are deleted when
  // this object goes out of scope.
  QTemporaryDir dir;
  for ( const auto &file : fixtureFiles )
    TestFiles::writeFile( dir, file.first, file.second );
  PortrayalEngine engine;
  engine.rootPath = dir.path();
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );
  // The fixture catalogue brings no colour profile, so the two tokens its rules use are defined by
  // hand.
  engine.colorProfile.colors = { { QStringLiteral( "DEPDW" ), QColor( 200, 230, 255 ) }, { QStringLiteral( "CHRED" ), QColor( 255, 0, 0 ) } };

  // The first feature in file order labels surface 9; the layer's label style is that of surface 3.
  const auto dataset = surfaceDataset( { { 3, squareRing( 0, 1 ), {} }, { 9, squareRing( 2, 3 ), {} }, { 12, squareRing( 4, 5 ), {} } },
                                       { { 7, "Big", 9 }, { 8, "Small", 3 }, { 9, "Broken", 12 } } );
  const std::unique_ptr<QgsVectorLayer> layer = buildSurfaces( *dataset, &engine );
  QVERIFY( layer );

  const QHash<int, QgsFeature> features = featuresById( layer.get() );
  QCOMPARE( features.size(), 3 );
  QCOMPARE( features.value( 9 ).attribute( QStringLiteral( "TEXT" ) ).toString(), QStringLiteral( "Big" ) );
  // 6 is the priority of the colour fill. The text's own priority of 24 does not reach the
  // attribute.
  QCOMPARE( features.value( 9 ).attribute( QStringLiteral( "PRIORITY" ) ).toInt(), 6 );
  QCOMPARE( features.value( 3 ).attribute( QStringLiteral( "TEXT" ) ).toString(), QStringLiteral( "Small" ) );
  // Small gives a text and no fill, so surface 3 keeps the 8 that a surface without a drawing
  // priority has.
  QCOMPARE( features.value( 3 ).attribute( QStringLiteral( "PRIORITY" ) ).toInt(), 8 );

  auto *renderer = dynamic_cast<ChartStyleRenderer *>( layer->renderer() );
  QVERIFY( renderer );
  // The PRIORITY attribute takes effect through this ordering; without it the features would be
  // drawn in layer order.
  QVERIFY( renderer->orderByEnabled() );
  QCOMPARE( renderer->orderBy().first().expression().expression(), QStringLiteral( "PRIORITY" ) );
  // Type 8 is missing from the expected list because a rule that gives text alone produces a label
  // but no style.
  QStringList labels;
  for ( const ChartStyleRenderer::Style *style : renderer->styles() )
    labels << style->label;
  // The failing rule falls back to the question-mark symbol.
  QCOMPARE( labels, ( QStringList { "Surface_NFTC_7_DEPDW", "Surface_NFTC_9_centroid", "Other Surfaces" } ) );

  // Every viewing group off: nothing is styled, and the surfaces stay invisible rather than take QGIS's default fill.
  const QSet<QString> noGroup;
  // Passes the address of an empty set, which means that no group is enabled; a null pointer would
  // leave the default in force.
  const std::unique_ptr<QgsVectorLayer> hidden = buildSurfaces( *dataset, &engine, QString(), &noGroup );
  QVERIFY( hidden );
  auto *hiddenRenderer = dynamic_cast<ChartStyleRenderer *>( hidden->renderer() );
  QVERIFY( hiddenRenderer );
  QCOMPARE( hiddenRenderer->styles().size(), 1 );
  QCOMPARE( hiddenRenderer->styles().first()->label, QStringLiteral( "Other Surfaces" ) );
  // A text of group 1 goes with it; one that names no group belongs to none that could be off.
  const QHash<int, QgsFeature> hiddenFeatures = featuresById( hidden.get() );
  QVERIFY( hiddenFeatures.value( 3 ).attribute( QStringLiteral( "TEXT" ) ).isNull() );
  // Big names group 1 in its first AddInstructions call, with the fill. The text comes in a second
  // call that names none, and the group does not carry over from one call to the next.
  QCOMPARE( hiddenFeatures.value( 9 ).attribute( QStringLiteral( "TEXT" ) ).toString(), QStringLiteral( "Big" ) );

  // Surface 12 carries the fallback symbol and 3 and 9 a text: their anchors lie inside them.
  for ( const int id : { 3, 9, 12 } )
  {
    const QgsFeature anchored = features.value( id );
    QVERIFY( anchored.geometry().contains( QgsGeometry::fromPointXY( QgsPointXY( anchored.attribute( QStringLiteral( "ANCHOR_X" ) ).toDouble(),
                                                                                anchored.attribute( QStringLiteral( "ANCHOR_Y" ) ).toDouble() ) ) ) );
  }

  // Only the surfaces with a text reach the labelling engine, at their anchors.
  QVERIFY( layer->labelsEnabled() );
  auto *labeling = dynamic_cast<const QgsRuleBasedLabeling *>( layer->labeling() );
  QVERIFY( labeling );
  // One rule serves all texts, so its format is shared by the whole layer, while the text and the
  // anchor come from each feature.
  QCOMPARE( labeling->rootRule()->children().size(), 1 );
  const QgsRuleBasedLabeling::Rule *textRule = labeling->rootRule()->children().first();
  QCOMPARE( textRule->filterExpression(), QStringLiteral( "\"TEXT\" IS NOT NULL" ) );
  const QgsPalLayerSettings settings = *textRule->settings();
  QCOMPARE( settings.fieldName, QStringLiteral( "TEXT" ) );
  QCOMPARE( settings.placement, QgsPalLayerSettings::OverPoint );
  QVERIFY( settings.geometryGeneratorEnabled );
  QCOMPARE( settings.wrapChar, QStringLiteral( "\n" ) );
  // Size 8 comes from the Small rule on surface 3, and black from its lack of a font colour. If
  // the first feature in file order decided, Big's size 20 and red would appear here.
  QCOMPARE( settings.format().size(), 8.0 );
  QCOMPARE( settings.format().color(), QColor( Qt::black ) );
  QCOMPARE( settings.format().font().family(), QStringLiteral( "Times New Roman" ) );
  QCOMPARE( settings.format().font().weight(), static_cast<int>( QFont::Normal ) );

  // Drawn on the Mercator chart: "Big" (the degree square 9) at its anchor while it fits inside, so
  // at 1:6 million and no longer at 1:60 million; "Small" (square 3) the same. Neither rule aligns
  // its text, which would start it at its anchor; centred there it fits further out, so it is centred.
  const auto placedTexts = [&layer]( double degrees ) {
    // Draws a square of the given number of degrees on 400 by 400 pixels and returns each placed
    // text with its rectangle in layer coordinates. A text that the labelling engine leaves out is
    // absent from the map.
    const QgsCoordinateReferenceSystem mercator( QStringLiteral( "EPSG:3395" ) );
    const QgsCoordinateTransform toMap( layer->crs(), mercator, QgsCoordinateTransformContext() );
    QgsMapSettings map;
    map.setLayers( { layer.get() } );
    map.setDestinationCrs( mercator );
    map.setOutputSize( QSize( 400, 400 ) );
    map.setExtent( toMap.transformBoundingBox( QgsRectangle( 0, 0, degrees, degrees ) ) );
    QgsExpressionContext context;
    // Gives expressions access to variables such as the map scale. The scope is computed from the
    // settings as they stand, so it has to follow the size, extent and reference system.
    context << QgsExpressionContextUtils::mapSettingsScope( map );
    map.setExpressionContext( context );
    QgsMapRendererSequentialJob job( map );
    job.start();
    job.waitForFinished();
    QMap<QString, QgsRectangle> texts;
    // Taking the results passes ownership to the caller. They can be null, which the loop below
    // treats as no labels.
    std::unique_ptr<QgsLabelingResults> results( job.takeLabelingResults() );
    for ( const QgsLabelPosition &label : results ? results->allLabels() : QList<QgsLabelPosition>() )
      texts.insert( label.labelText, toMap.transformBoundingBox( label.labelRect, Qgis::TransformDirection::Reverse ) );
    return texts;
  };
  const QMap<QString, QgsRectangle> near = placedTexts( 6.0 );
  QCOMPARE( near.keys(), ( QStringList { "Big", "Small" } ) );
  for ( const int id : { 3, 9 } )
  {
    const QgsFeature feature = features.value( id );
    const QgsPointXY anchor( feature.attribute( QStringLiteral( "ANCHOR_X" ) ).toDouble(), feature.attribute( QStringLiteral( "ANCHOR_Y" ) ).toDouble() );
    const QgsRectangle text = near.value( feature.attribute( QStringLiteral( "TEXT" ) ).toString() );
    // Horizontally the text must be centred on the anchor to within 0.01 degrees; vertically it is
    // enough that the anchor lies between its lower and upper edge.
    QVERIFY( std::abs( text.center().x() - anchor.x() ) < 0.01 && text.yMinimum() < anchor.y() && anchor.y() < text.yMaximum() );
    QVERIFY( feature.geometry().contains( QgsGeometry::fromRect( text ) ) );
  }
  // Ten times the extent on the same image makes a text cover about ten times as many degrees, too
  // many for a square of one degree, so neither is placed.
  QVERIFY( placedTexts( 60.0 ).isEmpty() );
}

void TestSurfaceLayer::realCell()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  // Must come before the parse and the engine set-up, since both use the global catalogue that
  // this call fills.
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471520.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  // Type names of the first feature on each surface, from the cell's own code table.
  QHash<int, QString> typeNames;
  // The first feature on a surface decides its type, as in the build itself, so later ones on the
  // same surface are ignored.
  for ( const S101Feature &feature : dataset.features )
  {
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      if ( association.kind == PrimitiveKind::Surface && !typeNames.contains( association.recordId ) )
        typeNames.insert( association.recordId, QString::fromStdString( dataset.dsid->featureTypeName( feature.typeCode ) ) );
    }
  }

  PortrayalEngine engine;
  engine.rootPath = PortrayalCatalogue::folderIn( TestData::dataDir() );
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );
  // Runs the same cell without and with an engine. The cast gives both list entries one pointer
  // type, which the loop needs to deduce its list.
  for ( PortrayalEngine *portrayal : { static_cast<PortrayalEngine *>( nullptr ), &engine } )
  {
    const std::unique_ptr<QgsVectorLayer> layer = buildSurfaces( dataset, portrayal );
    QVERIFY( layer );
    // The count is the same in both passes: portrayal changes how surfaces look, not which ones
    // exist. The LL suffix matches the return type, as QCOMPARE wants both sides alike.
    QCOMPARE( layer->featureCount(), 1822LL );

    int innerRings = 0;
    QSet<int> priorities;
    QgsFeatureIterator it = layer->getFeatures();
    QgsFeature feature;
    while ( it.nextFeature( feature ) )
    {
      const int rcid = feature.attribute( QStringLiteral( "RCID" ) ).toInt();
      // The first ring of a polygon is its outer boundary, so the rest are holes.
      const int rings = feature.geometry().asPolygon().size() - 1;
      const SurfacePrimitive *source = dataset.surfaces.findSurface( rcid );
      QVERIFY( source );
      // Holes are only ever cut into depth areas.
      if ( typeNames.value( rcid ) != QLatin1String( "DepthArea" ) )
        QCOMPARE( rings, static_cast<int>( source->innerRings.size() ) );
      // Depth areas are included here, so the total covers both the holes of the source data and
      // those cut by the build.
      innerRings += rings;
      priorities.insert( feature.attribute( QStringLiteral( "PRIORITY" ) ).toInt() );
    }
    QCOMPARE( innerRings, 1615 );
    // Without an engine only the two priorities based on type names occur. The style checks that
    // follow need the engine's renderer, so this pass ends here.
    if ( !portrayal )
    {
      QCOMPARE( priorities, ( QSet<int> { 1, 8 } ) );
      continue;
    }
    // Area fills of this cell are drawn at priorities 3, 6, 9, 12 and 15.
    QVERIFY( priorities.subtract( { 1, 8, 3, 6, 9, 12, 15 } ).isEmpty() );
    auto *renderer = dynamic_cast<ChartStyleRenderer *>( layer->renderer() );
    QVERIFY( renderer );
    // Counts the styles made from instructions; the catch-all style is labelled differently and
    // stays out.
    int styleRules = 0;
    for ( const ChartStyleRenderer::Style *style : renderer->styles() )
      styleRules += style->label.startsWith( QLatin1String( "Surface_NFTC_" ) ) ? 1 : 0;
    QVERIFY( styleRules > 10 );
  }
}

// The generated moc file is included after this because the Q_OBJECT class is defined in a source
// file and not in a header.
VESK_QGIS_TEST_MAIN( TestSurfaceLayer )
#include "tst_renderer_surfacelayer.moc"
