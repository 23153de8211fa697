#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/PointLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "RendererFixture.h"
#include "TestData.h"

#include <QTemporaryDir>
#include <QtTest>

#include <qgscoordinatereferencesystem.h>
#include <qgsdistancearea.h>
#include <qgsexpressioncontextutils.h>
#include <qgsnullsymbolrenderer.h>
#include <qgsrulebasedrenderer.h>
#include <qgssymbol.h>
#include <qgssymbollayer.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace
{
const QgsPointXY LIGHT( -4.5, 48.0 );

//! A light on point record 7, with a multipoint member of the same id 1 km away (real cells reuse ids).
void addLight( VeskS101Dataset &dataset, const QString &type = QStringLiteral( "Sectored" ) )
{
  dataset.points.reserve( 4 );
  dataset.points.addPoint( 7, LIGHT.x(), LIGHT.y() );
  dataset.points.appendPoint( 7, LIGHT.x() + 0.01, LIGHT.y() + 0.01, 12.5 );
  dataset.features.push_back( RendererFixture::pointFeature( 70, type, 7 ) );
}

struct Geodesic
{
  Geodesic()
  {
    area.setSourceCrs( QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:4326" ) ), QgsCoordinateTransformContext() );
    area.setEllipsoid( QStringLiteral( "WGS84" ) );
  }
  double length( const QgsPointXY &a, const QgsPointXY &b ) const { return area.measureLine( a, b ); }
  double bearing( const QgsPointXY &a, const QgsPointXY &b ) const
  {
    const double degrees = area.bearing( a, b ) * 180.0 / M_PI;
    return degrees < 0 ? degrees + 360.0 : degrees;
  }
  QgsDistanceArea area;
};

bool near( double value, double expected, double relative )
{
  return std::fabs( value / expected - 1.0 ) < relative;
}

QgsRuleBasedRenderer::Rule *rootOf( QgsVectorLayer *layer )
{
  auto *renderer = dynamic_cast<QgsRuleBasedRenderer *>( layer->renderer() );
  return renderer ? renderer->rootRule() : nullptr;
}

} // namespace

class TestSectorLines : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void legsAndArcs();
    void rules();
    void polylines();
    void nothingToDraw();
    void realCells();

  private:
    QTemporaryDir work;
    std::unique_ptr<PortrayalEngine> engine;
};

void TestSectorLines::initTestCase()
{
  engine = std::make_unique<PortrayalEngine>();
  QVERIFY( RendererFixture::setUp( *engine, RendererFixture::writeCatalogue( work.filePath( "pc" ) ) ) );
}

void TestSectorLines::legsAndArcs()
{
  VeskS101Dataset dataset;
  addLight( dataset );
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  builder.options.datasetId = "cell.000";
  QList<QgsFeature> features;
  std::unique_ptr<QgsVectorLayer> layer( builder.buildSectorLineLayer( dataset, { 0 }, features ) );
  QVERIFY( layer );
  QCOMPARE( layer->name(), QStringLiteral( "S-101 Point Sector Lines" ) );
  QCOMPARE( features.size(), 4 );

  const Geodesic geodesic;
  struct Expected
  {
    QString key;
    int priority;
    QVariant scaleMinimum;
    double metres; // from the light: the leg's length, the arc's radius
    double bearing; // of a leg's end; -1 for an arc
  };
  // A LocalCRS leg is 25 mm x 15 = 375 m, the GeographicCRS leg as long as the rule says (12 NM).
  // The scale minimum holds for the lines after it too.
  const Expected expected[] = { { "CHBLK|dash|0.32|0|0", 24, QVariant(), 375.0, 45.0 },
                                { "CHBLK|dash|0.32|0|0", 25, QVariant(), 22224.0, 135.0 },
                                { "LITRD|solid|0.64|50000|0", 24, 50000, 375.0, -1 },
                                { "CH'X|dash|0.32|50000|0", 24, 50000, 375.0, -1 } };
  for ( int i = 0; i < 4; ++i )
  {
    const QgsFeature &f = features.at( i );
    const Expected &e = expected[i];
    QCOMPARE( f.attribute( "FRID" ).toInt(), 70 );
    QCOMPARE( f.attribute( "NFTC" ).toInt(), 108 );
    QCOMPARE( f.attribute( "STYLEKEY" ).toString(), e.key );
    QCOMPARE( f.attribute( "PRIORITY" ).toInt(), e.priority );
    QCOMPARE( f.attribute( "SCALE_MIN" ), e.scaleMinimum );
    QVERIFY( f.attribute( "SCALE_MAX" ).isNull() && f.attribute( "DISPLAY_PLANE" ).isNull() );
    QCOMPARE( f.attribute( "DATASET_ID" ).toString(), QStringLiteral( "cell.000" ) );

    const QgsPolylineXY line = f.geometry().asPolyline();
    if ( e.bearing >= 0 )
    {
      // Legs start on the point record, not on the sounding that shares its id.
      QCOMPARE( line.size(), 2 );
      QCOMPARE( line.first(), LIGHT );
      const double length = geodesic.length( line.first(), line.last() );
      QVERIFY2( near( length, e.metres, 0.005 ), qPrintable( QStringLiteral( "leg %1: %2 m" ).arg( i ).arg( length ) ) );
      QVERIFY2( std::fabs( geodesic.bearing( line.first(), line.last() ) - e.bearing ) < 0.25, qPrintable( QString::number( i ) ) );
    }
    else
    {
      QCOMPARE( line.size(), 19 ); // 90 degrees in 5-degree steps
      for ( const QgsPointXY &p : line )
        QVERIFY( near( geodesic.length( LIGHT, p ), e.metres, 0.005 ) );
      QVERIFY( std::fabs( geodesic.bearing( LIGHT, line.first() ) - 45.0 ) < 0.25 );
      QVERIFY( std::fabs( geodesic.bearing( LIGHT, line.last() ) - 135.0 ) < 0.25 );
    }
  }
}

void TestSectorLines::rules()
{
  VeskS101Dataset dataset;
  addLight( dataset );
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  QList<QgsFeature> features;
  std::unique_ptr<QgsVectorLayer> layer( builder.buildSectorLineLayer( dataset, { 0 }, features ) );
  QgsRuleBasedRenderer::Rule *root = rootOf( layer.get() );
  QVERIFY( root );

  // One rule per style key, in key order; equal keys of different priorities share one.
  const QgsRuleBasedRenderer::RuleList children = root->children();
  QCOMPARE( children.size(), 3 );
  struct Expected
  {
    QString label, filter, colour, penStyle;
  };
  const Expected expected[] = {
    { "CH'X|dash|0.32|50000|0", "(\"STYLEKEY\" = 'CH''X|dash|0.32|50000|0') AND (@map_scale <= 50000)", "#000000", "dash" },
    { "CHBLK|dash|0.32|0|0", "\"STYLEKEY\" = 'CHBLK|dash|0.32|0|0'", "#000000", "dash" },
    { "LITRD|solid|0.64|50000|0", "(\"STYLEKEY\" = 'LITRD|solid|0.64|50000|0') AND (@map_scale <= 50000)", "#000000", "solid" },
  };
  for ( int i = 0; i < 3; ++i )
  {
    QgsRuleBasedRenderer::Rule *rule = children.at( i );
    QCOMPARE( rule->label(), expected[i].label );
    QCOMPARE( rule->filterExpression(), expected[i].filter );
    QVERIFY( !rule->dependsOnScale() );
    // Tokens the palette lacks draw in its CHBLK.
    QCOMPARE( rule->symbol()->color().name(), expected[i].colour );
    QCOMPARE( rule->symbol()->symbolLayer( 0 )->properties().value( "line_style" ).toString(), expected[i].penStyle );
  }
  QCOMPARE( children.at( 2 )->symbol()->symbolLayer( 0 )->properties().value( "line_width" ).toDouble(), 0.64 );

  // The scale band the right way round: scale minimum 50000 draws from 1:50,000 inwards.
  QgsExpression filter( children.at( 2 )->filterExpression() );
  for ( const auto &scale : { qMakePair( 20000.0, true ), qMakePair( 100000.0, false ) } )
  {
    QgsExpressionContext context;
    auto *scope = new QgsExpressionContextScope();
    scope->setVariable( QStringLiteral( "map_scale" ), scale.first );
    context.appendScope( scope );
    context.setFeature( features.at( 2 ) );
    QCOMPARE( filter.evaluate( &context ).toBool(), scale.second );
  }

  // No palette: the features exist but draw nothing.
  PointLayerBuilder plain( engine.get(), nullptr );
  features.clear();
  layer.reset( plain.buildSectorLineLayer( dataset, { 0 }, features ) );
  QCOMPARE( features.size(), 4 );
  QVERIFY( dynamic_cast<QgsNullSymbolRenderer *>( layer->renderer() ) );
}

void TestSectorLines::polylines()
{
  // Three polylines and one of a single point: three features alike.
  DrawingInstruction instruction;
  instruction.kind = DrawingInstruction::KindLine;
  instruction.hasAugmentedGeometry = 1;
  instruction.augmentedPaths = { { QPointF( 0, 0 ), QPointF( 1, 0 ) }, { QPointF( 2, 2 ) }, { QPointF( 0, 0 ), QPointF( 0, 1 ), QPointF( 1, 1 ) },
                                 { QPointF( 0, 0 ), QPointF( -1, 0 ) } };
  const S101Feature feature = RendererFixture::pointFeature( 70, "Sectored", 7 );
  QgsFields fields;
  for ( const char *name : { "FRID", "NFTC", "STYLEKEY", "PRIORITY", "SCALE_MIN", "SCALE_MAX", "DISPLAY_PLANE", "DATASET_ID" } )
    fields.append( QgsField( name, QVariant::String ) );
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );

  const Geodesic geodesic;
  const QgsPointXY origin( 10.0, 48.0 );
  QList<QgsFeature> features;
  builder.appendSectorLineFeatures( feature, instruction, origin, fields, "k", features );
  QCOMPARE( features.size(), 3 );
  QCOMPARE( features.at( 1 ).geometry().asPolyline().size(), 3 );
  // A point 1 mm east on the chart lies 15 m east on the ground.
  const QgsPointXY east = features.at( 0 ).geometry().asPolyline().last();
  QCOMPARE( east.y(), 48.0 );
  QVERIFY( near( geodesic.length( origin, east ), 15.0, 0.005 ) );

  // The same offset in metres, and in a single GeographicCRS path (taken as it comes, 15 times).
  instruction.augmentedPaths = { { QPointF( 0, 0 ), QPointF( 1, 0 ) } };
  instruction.augmentedLengthCrs = DrawingInstruction::LengthCrsGeographic;
  features.clear();
  builder.appendSectorLineFeatures( feature, instruction, origin, fields, "k", features );
  QVERIFY( near( geodesic.length( origin, features.at( 0 ).geometry().asPolyline().last() ), 1.0, 0.005 ) );
  instruction.augmentedCrsMode = 1;
  features.clear();
  builder.appendSectorLineFeatures( feature, instruction, origin, fields, "k", features );
  QCOMPARE( features.at( 0 ).geometry().asPolyline().last(), QgsPointXY( 25.0, 48.0 ) );
}

void TestSectorLines::nothingToDraw()
{
  // A light whose point record is missing, and features without augmented lines: no layer in the build.
  VeskS101Dataset dataset;
  dataset.points.reserve( 4 );
  dataset.points.addPoint( 1, 1, 1 );
  dataset.points.appendPoint( 7, 2, 2, 5.0 );
  dataset.features.push_back( RendererFixture::pointFeature( 70, "Sectored", 7 ) );
  dataset.features.push_back( RendererFixture::pointFeature( 71, "Square", 1 ) );
  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  QList<QgsFeature> features;
  std::unique_ptr<QgsVectorLayer> layer( builder.buildSectorLineLayer( dataset, { 0, 1 }, features ) );
  QVERIFY( features.isEmpty() );
  QVERIFY( !layer->renderer() || layer->renderer()->type() != QLatin1String( "RuleRenderer" ) );

  S101Renderer::MemoryLayerBuilder build;
  const QList<QgsMapLayer *> layers = build.buildLayers( dataset, engine.get() );
  for ( QgsMapLayer *built : layers )
    QVERIFY( built->name() != S101Renderer::LayerNames::PointSectorLines );
  qDeleteAll( layers );
}

void TestSectorLines::realCells()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  PortrayalEngine real;
  QVERIFY2( RendererFixture::setUpReal( real, error ), qPrintable( error ) );
  const Geodesic geodesic;

  // Every cell with sectored lights; the first again with full-length light lines, which the rule gives in metres.
  const QList<QPair<QString, bool>> runs { { "101FR00369300.000", false }, { "101FR00471520.000", false }, { "101FR00471540.000", false },
                                           { "101FR00571260.000", false }, { "101FR00369300.000", true } };
  for ( const auto &run : runs )
  {
    const QString cell = run.first;
    real.contextValues.insert( QStringLiteral( "FullLightLines" ), run.second );
    real.markContextChanged();
    VeskS101Dataset dataset;
    QVERIFY2( dataset.parse( TestData::path( "datasets/s101/" + cell ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
    S101Renderer::MemoryLayerBuilder build;
    const QList<QgsMapLayer *> layers = build.buildLayers( dataset, &real );
    QgsVectorLayer *sectors = nullptr;
    for ( QgsMapLayer *layer : layers )
    {
      if ( layer->name() == S101Renderer::LayerNames::PointSectorLines )
        sectors = qobject_cast<QgsVectorLayer *>( layer );
    }
    QVERIFY2( sectors && sectors->featureCount() > 0, qPrintable( cell ) );

    // The legs the rules asked for, per light: 25 mm (375 m) or metres on the ground.
    QHash<int, QList<double>> wanted;
    real.setDataset( &dataset );
    for ( const S101Feature &feature : dataset.features )
    {
      QList<DrawingInstruction> records;
      if ( !real.buildPointDrawInstructions( feature, records ) )
        continue;
      for ( const DrawingInstruction &r : records )
      {
        if ( r.kind != DrawingInstruction::KindLine || !r.hasAugmentedGeometry || !dataset.points.findPoint( r.spatialId ) )
          continue;
        for ( const QList<QPointF> &path : r.augmentedPaths )
        {
          if ( path.size() == 2 )
            wanted[feature.recordId] << std::hypot( path.last().x(), path.last().y() )
                                          * ( r.augmentedLengthCrs == DrawingInstruction::LengthCrsGeographic ? 1.0 : 15.0 );
        }
      }
    }
    real.setDataset( nullptr );

    QHash<int, QList<double>> drawn;
    int metreLegs = 0;
    QgsFeature feature;
    QgsFeatureIterator it = sectors->getFeatures();
    while ( it.nextFeature( feature ) )
    {
      const QgsPolylineXY line = feature.geometry().asPolyline();
      if ( line.size() != 2 )
        continue;
      const double length = geodesic.length( line.first(), line.last() );
      drawn[feature.attribute( "FRID" ).toInt()] << length;
      metreLegs += std::fabs( length - 375.0 ) > 2.0 ? 1 : 0;
    }
    QCOMPARE( drawn.keys().size(), wanted.keys().size() );
    for ( auto w = wanted.begin(); w != wanted.end(); ++w )
    {
      QList<double> want = w.value();
      QList<double> got = drawn.value( w.key() );
      std::sort( want.begin(), want.end() );
      std::sort( got.begin(), got.end() );
      QCOMPARE( got.size(), want.size() );
      for ( int i = 0; i < want.size(); ++i )
        QVERIFY2( near( got.at( i ), want.at( i ), 0.005 ), qPrintable( QStringLiteral( "%1 FRID %2: %3 m drawn, %4 m asked" )
                                                                          .arg( cell ).arg( w.key() ).arg( got.at( i ) ).arg( want.at( i ) ) ) );
    }
    if ( run.second )
      QVERIFY( metreLegs > 0 );

    // The build takes its sector lines from its point rule runs: the lines of the rules run again.
    QList<qsizetype> pointFeatures;
    for ( size_t i = 0; i < dataset.features.size(); ++i )
    {
      const std::vector<SpatialAssociation> &associations = dataset.features[i].spatialAssociations;
      if ( std::any_of( associations.begin(), associations.end(), []( const SpatialAssociation &a ) { return a.kind == PrimitiveKind::Point; } ) )
        pointFeatures << static_cast<qsizetype>( i );
    }
    real.setDataset( &dataset );
    PointLayerBuilder alone( &real, &real.colorProfile );
    QList<QgsFeature> again;
    std::unique_ptr<QgsVectorLayer> againLayer( alone.buildSectorLineLayer( dataset, pointFeatures, again ) );
    real.setDataset( nullptr );
    const QList<QgsFeature> built = RendererFixture::features( sectors );
    QCOMPARE( built.size(), again.size() );
    for ( int i = 0; i < built.size(); ++i )
    {
      QCOMPARE( built.at( i ).attributes(), again.at( i ).attributes() );
      QVERIFY2( built.at( i ).geometry().equals( again.at( i ).geometry() ), qPrintable( QStringLiteral( "%1 line %2" ).arg( cell ).arg( i ) ) );
    }
    qInfo( "%s%s: %d sector lines, %d legs, %d of them not 375 m", qPrintable( cell ), run.second ? " (full light lines)" : "",
           static_cast<int>( sectors->featureCount() ),
           static_cast<int>( std::accumulate( drawn.begin(), drawn.end(), 0, []( int n, const QList<double> &l ) { return n + l.size(); } ) ),
           metreLegs );
    qDeleteAll( layers );
  }
}

VESK_QGIS_TEST_MAIN( TestSectorLines )
#include "tst_renderer_sectorlines.moc"
