#include "catalogue/FeatureCatalogue.h"
#include "portrayal/instructions/InstructionInterpreters.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartProjection.h"
#include "renderer/ChartRender.h"
#include "renderer/LayerWorkLists.h"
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
#include <qgsmapsettings.h>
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

//! The sector-line layer of a build, or null.
QgsVectorLayer *sectorLayerOf( const QList<QgsMapLayer *> &layers )
{
  for ( QgsMapLayer *layer : layers )
  {
    if ( layer->name() == S101Renderer::LayerNames::PointSectorLines )
      return qobject_cast<QgsVectorLayer *>( layer );
  }
  return nullptr;
}

//! Ten pixels per millimetre.
constexpr double DPI = 254.0;
constexpr double PX_PER_MM = DPI / 25.4;

//! What one sector line drew, measured in millimetres from the light's pixel (y north).
struct Drawn
{
  //! Of the drawn pixels, weighted by their distance: degrees clockwise from up.
  double bearing = 0.0;
  //! The farthest drawn pixel.
  double reach = 0.0;
  double width = 0.0;
  double height = 0.0;
  int pixels = 0;
};

//! \a layer drawn alone on white at 1:\a scale, 80 mm square, centred on \a light, and measured.
Drawn drawAround( QgsVectorLayer *layer, const QgsPointXY &light, double scale )
{
  const QgsPointXY centre = S101Renderer::ChartProjection().toMap( light );
  QgsMapSettings settings;
  settings.setLayers( { layer } );
  settings.setDestinationCrs( S101Renderer::ChartProjection::displayCrs() );
  settings.setOutputDpi( DPI );
  settings.setOutputSize( QSize( 800, 800 ) );
  settings.setBackgroundColor( Qt::white );
  settings.setFlag( Qgis::MapSettingsFlag::Antialiasing, true );
  const double half = 40.0 * scale / 1000.0;
  settings.setExtent( QgsRectangle( centre.x() - half, centre.y() - half, centre.x() + half, centre.y() + half ) );
  // The scale bands of the rules read the map's scale.
  QgsExpressionContext context;
  context << QgsExpressionContextUtils::globalScope() << QgsExpressionContextUtils::mapSettingsScope( settings );
  settings.setExpressionContext( context );
  const QImage image = ChartRender::render( settings );
  const QgsPointXY origin = settings.mapToPixel().transform( centre );

  double east = 0.0, north = 0.0, minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  Drawn drawn;
  for ( int y = 0; y < image.height(); ++y )
  {
    for ( int x = 0; x < image.width(); ++x )
    {
      // Anything but the white ground: black legs and outlines, coloured light arcs.
      const QRgb pixel = image.pixel( x, y );
      if ( std::min( { qRed( pixel ), qGreen( pixel ), qBlue( pixel ) } ) >= 160 )
        continue;
      ++drawn.pixels;
      const double dx = ( x + 0.5 - origin.x() ) / PX_PER_MM;
      const double dy = ( origin.y() - y - 0.5 ) / PX_PER_MM;
      const double r = std::hypot( dx, dy );
      east += dx * r;
      north += dy * r;
      drawn.reach = std::max( drawn.reach, r );
      minX = std::min( minX, dx );
      maxX = std::max( maxX, dx );
      minY = std::min( minY, dy );
      maxY = std::max( maxY, dy );
    }
  }
  drawn.bearing = std::fmod( std::atan2( east, north ) * 180.0 / M_PI + 360.0, 360.0 );
  drawn.width = maxX - minX;
  drawn.height = maxY - minY;
  return drawn;
}

//! Ground metres drawn as map metres of the Mercator at \a latitude.
double mercatorScaleFactor( double latitude )
{
  const double phi = latitude * M_PI / 180.0;
  const double e2 = 0.0066943799901413165;
  return std::sqrt( 1.0 - e2 * std::sin( phi ) * std::sin( phi ) ) / std::cos( phi );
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
    void screenSize_data();
    void screenSize();
    void realCells();
    void realLights_data();
    void realLights();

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
  // A LocalCRS leg is stored 25 mm x 15 = 375 m long (drawn 25 mm on the screen), the GeographicCRS
  // leg as long as the rule says (12 NM). The scale minimum holds for the lines after it too.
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
    // Millimetres around the light for the lines sized on the screen; none for the leg on the ground.
    QCOMPARE( f.attribute( "SCREEN_MM" ).isNull(), i == 1 );

    QgsPolylineXY line = f.geometry().asPolyline();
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
      // The light, then 90 degrees in 5-degree steps.
      QCOMPARE( line.size(), 20 );
      QCOMPARE( line.takeFirst(), LIGHT );
      QVERIFY( f.attribute( "SCREEN_MM" ).toString().startsWith( "LINESTRING (17.68 17.68, " ) );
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
    // The line is drawn by a geometry generator that sizes it on the screen.
    QCOMPARE( rule->symbol()->symbolLayer( 0 )->subSymbol()->symbolLayer( 0 )->properties().value( "line_style" ).toString(), expected[i].penStyle );
  }
  QCOMPARE( children.at( 2 )->symbol()->symbolLayer( 0 )->subSymbol()->symbolLayer( 0 )->properties().value( "line_width" ).toDouble(), 0.64 );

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

void TestSectorLines::screenSize_data()
{
  QTest::addColumn<double>( "latitude" );
  QTest::addColumn<double>( "scale" );
  QTest::newRow( "Brittany 1:5,000" ) << 48.745 << 5000.0;
  QTest::newRow( "Brittany 1:100,000" ) << 48.745 << 100000.0;
  QTest::newRow( "32 S 1:20,000" ) << -32.21 << 20000.0;
  QTest::newRow( "equator 1:50,000" ) << 0.0 << 50000.0;
  QTest::newRow( "70 N 1:20,000" ) << 70.0 << 20000.0;
}

void TestSectorLines::screenSize()
{
  // Millimetres keep their size, bearing and roundness on the screen at every scale and latitude;
  // metres on the ground are drawn at the map's scale.
  QFETCH( double, latitude );
  QFETCH( double, scale );
  const QgsPointXY light( -4.0, latitude );
  const double groundMetres = scale / 1000.0 * 20.0 / mercatorScaleFactor( latitude ); // 20 mm on the screen
  QList<DrawingInstruction> instructions;
  QVERIFY( interpretPointInstructions( { QStringLiteral( "AugmentedRay:GeographicCRS,204,LocalCRS,25" ),
                                         QStringLiteral( "SimpleLineStyle:solid,0.32,CHBLK;LineInstruction:_simple_" ),
                                         QStringLiteral( "AugmentedRay:GeographicCRS,239,GeographicCRS,%1" ).arg( groundMetres ),
                                         QStringLiteral( "LineInstruction:_simple_" ),
                                         QStringLiteral( "ArcByRadius:0,0,26,0,360" ),
                                         QStringLiteral( "AugmentedPath:LocalCRS,LocalCRS,LocalCRS" ),
                                         QStringLiteral( "LineInstruction:_simple_" ) },
                                       { 7 }, instructions ) );
  QCOMPARE( instructions.size(), 3 );

  PointLayerBuilder builder( engine.get(), &engine->colorProfile );
  QList<QgsFeature> none;
  std::unique_ptr<QgsVectorLayer> layer( builder.buildSectorLineLayer( VeskS101Dataset(), {}, none ) );
  builder.applySectorLineRenderer( layer.get(), { { QStringLiteral( "k" ), SectorLineStyle { "CHBLK", "solid", 0.32, 0, 0 } } } );
  const S101Feature feature = RendererFixture::pointFeature( 70, "Sectored", 7 );
  QList<Drawn> drawn;
  for ( const DrawingInstruction &instruction : qAsConst( instructions ) )
  {
    QList<QgsFeature> features;
    builder.appendSectorLineFeatures( feature, instruction, light, layer->fields(), QStringLiteral( "k" ), features );
    QCOMPARE( features.size(), 1 );
    layer->dataProvider()->truncate();
    layer->dataProvider()->addFeatures( features );
    layer->updateExtents();
    drawn << drawAround( layer.get(), light, scale );
  }

  // The leg: 25 mm and its cap, on its bearing.
  QVERIFY2( std::fabs( drawn.at( 0 ).bearing - 204.0 ) < 0.5, qPrintable( QString::number( drawn.at( 0 ).bearing ) ) );
  QVERIFY2( std::fabs( drawn.at( 0 ).reach / 25.0 - 1.0 ) < 0.02, qPrintable( QString::number( drawn.at( 0 ).reach ) ) );
  // The leg on the ground: 20 mm at this scale.
  QVERIFY2( std::fabs( drawn.at( 1 ).bearing - 239.0 ) < 0.5, qPrintable( QString::number( drawn.at( 1 ).bearing ) ) );
  QVERIFY2( std::fabs( drawn.at( 1 ).reach / 20.0 - 1.0 ) < 0.02, qPrintable( QString::number( drawn.at( 1 ).reach ) ) );
  // The circle: round, 52 mm across the middle of its line.
  const Drawn &circle = drawn.at( 2 );
  QVERIFY2( std::fabs( circle.width / circle.height - 1.0 ) < 0.01, qPrintable( QStringLiteral( "%1 x %2" ).arg( circle.width ).arg( circle.height ) ) );
  QVERIFY2( std::fabs( ( circle.width - 0.32 ) / 52.0 - 1.0 ) < 0.02, qPrintable( QString::number( circle.width ) ) );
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
    QgsVectorLayer *sectors = sectorLayerOf( layers );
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
    const S101Renderer::LayerWorkLists lists( dataset );
    real.setDataset( &dataset );
    PointLayerBuilder alone( &real, &real.colorProfile );
    QList<QgsFeature> again;
    std::unique_ptr<QgsVectorLayer> againLayer( alone.buildSectorLineLayer( dataset, lists.pointFeatures(), again ) );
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

void TestSectorLines::realLights_data()
{
  QTest::addColumn<QString>( "cell" );
  QTest::addColumn<QgsPointXY>( "light" );
  QTest::addColumn<double>( "scale" );
  QTest::addColumn<QList<double>>( "legs" );
  // Ile de Batz: the sector 24-59 degrees seen from seaward; the light sectors of the test file at 32 S.
  const QgsPointXY batz( -4.026908, 48.745324 );
  const QgsPointXY south( 62.847333, -32.209333 );
  QTest::newRow( "Ile de Batz 1:20,000" ) << "s101/101FR00369300.000" << batz << 20000.0 << QList<double> { 204.0, 239.0 };
  QTest::newRow( "Ile de Batz 1:80,000" ) << "s101/101FR00369300.000" << batz << 80000.0 << QList<double> { 204.0, 239.0 };
  QTest::newRow( "32 S 1:20,000" ) << "s164/101AA00DS0019.000" << south << 20000.0 << QList<double>();
}

void TestSectorLines::realLights()
{
  // Every line the rules size in millimetres around a real light is drawn as its millimetres say:
  // legs on their bearing and of their length, whole circles round.
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, cell );
  QFETCH( QgsPointXY, light );
  QFETCH( double, scale );
  QFETCH( QList<double>, legs );
  QString error;
  PortrayalEngine real;
  QVERIFY2( RendererFixture::setUpReal( real, error ), qPrintable( error ) );
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/" + cell ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  S101Renderer::MemoryLayerBuilder build;
  const QList<QgsMapLayer *> layers = build.buildLayers( dataset, &real );
  QgsVectorLayer *sectors = sectorLayerOf( layers );
  QVERIFY( sectors );

  QList<double> legBearings;
  int circles = 0;
  double worstBearing = 0.0, worstLength = 0.0, worstAspect = 0.0;
  for ( const QgsFeature &feature : RendererFixture::features( sectors ) )
  {
    if ( feature.geometry().vertexAt( 0 ).distance( QgsPoint( light ) ) > 1e-6 )
      continue;
    const QgsPolylineXY millimetres = QgsGeometry::fromWkt( feature.attribute( "SCREEN_MM" ).toString() ).asPolyline();
    const bool leg = millimetres.size() == 2 && millimetres.first() == QgsPointXY( 0, 0 );
    const bool circle = millimetres.size() > 2 && millimetres.first() == millimetres.last();
    if ( !leg && !circle )
      continue;
    sectors->setSubsetString( QStringLiteral( "$id = %1" ).arg( feature.id() ) );
    const Drawn drawn = drawAround( sectors, light, scale );
    QVERIFY( drawn.pixels > 0 );
    const QString what = QStringLiteral( "FRID %1 %2" ).arg( feature.attribute( "FRID" ).toInt() ).arg( feature.attribute( "STYLEKEY" ).toString() );
    if ( leg )
    {
      // A dashed leg may end a gap short of its length.
      const double bearing = std::fmod( std::atan2( millimetres.last().x(), millimetres.last().y() ) * 180.0 / M_PI + 360.0, 360.0 );
      const double length = std::hypot( millimetres.last().x(), millimetres.last().y() );
      QVERIFY2( std::fabs( drawn.bearing - bearing ) < 1.0, qPrintable( QStringLiteral( "%1: %2 for %3" ).arg( what ).arg( drawn.bearing ).arg( bearing ) ) );
      QVERIFY2( std::fabs( drawn.reach / length - 1.0 ) < 0.05, qPrintable( QStringLiteral( "%1: %2 mm for %3" ).arg( what ).arg( drawn.reach ).arg( length ) ) );
      legBearings << std::round( drawn.bearing );
      worstBearing = std::max( worstBearing, std::fabs( drawn.bearing - bearing ) );
      worstLength = std::max( worstLength, std::fabs( drawn.reach / length - 1.0 ) );
    }
    else
    {
      QVERIFY2( std::fabs( drawn.width / drawn.height - 1.0 ) < 0.02, qPrintable( QStringLiteral( "%1: %2 x %3" ).arg( what ).arg( drawn.width ).arg( drawn.height ) ) );
      worstAspect = std::max( worstAspect, std::fabs( drawn.width / drawn.height - 1.0 ) );
      ++circles;
    }
  }
  sectors->setSubsetString( QString() );
  QVERIFY( !legBearings.isEmpty() );
  for ( const double bearing : legs )
    QVERIFY2( legBearings.contains( bearing ), qPrintable( QString::number( bearing ) ) );
  qInfo( "%d legs (bearings within %.2f degrees, lengths within %.1f %%), %d circles (aspect within %.2f %%)",
         static_cast<int>( legBearings.size() ), worstBearing, worstLength * 100.0, circles, worstAspect * 100.0 );
  qDeleteAll( layers );
}

VESK_QGIS_TEST_MAIN( TestSectorLines )
#include "tst_renderer_sectorlines.moc"
