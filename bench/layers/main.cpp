// layers-bench [RUNS] [FILE...]: builds the chart layers of each dataset RUNS times after one
// warm-up build and prints, for the best run, the portrayal (Lua) time of the point features and
// of every rule run of the build (with the ratio of the whole build to it), the rest of the build
// per 1,000 point features (and per 1,000 features made), the same for the
// portrayed point layer alone, the curve layer alone (its Lua time and the rest per 1,000 curve
// records), the sector-line layer alone, the surface layer alone (its Lua time, and the rest per
// 1,000 surfaces, also for the warm-up build), and the full-extent render time of each layer at
// 1600x1000 (sequential renderer, offscreen); then the redraw of all layers as the window's canvas
// draws them (parallel renderer, 1600x1000, median of 5) at full extent and at 1:20,000, with
// labels and without (the floor under the labels); then the peak resident memory, as "key: value"
// lines. Without files: every cell of datasets/s101. Meant for a Release build.

#include "bench/BenchCatalogues.h"
#include "bench/BenchArguments.h"
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayerOrder.h"
#include "renderer/ChartRender.h"
#include "renderer/CurveLayerBuilder.h"
#include "renderer/LayerWorkLists.h"
#include "renderer/MemoryLayerBuilder.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/SurfaceLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
QString ms( qint64 nanoseconds )
{
  return QString::number( nanoseconds / 1e6, 'f', 1 );
}

// The point (or curve) rule of every listed feature, as the build runs it.
qint64 portray( PortrayalEngine &engine, const VeskS101Dataset &dataset, const QList<qsizetype> &indices, bool curves = false )
{
  QElapsedTimer timer;
  timer.start();
  engine.setDataset( &dataset );
  QList<DrawingInstruction> out;
  for ( const qsizetype index : indices )
  {
    const S101Feature &feature = dataset.features[static_cast<size_t>( index )];
    if ( curves )
      engine.buildCurveDrawInstructions( feature, out );
    else
      engine.buildPointDrawInstructions( feature, out );
  }
  engine.setDataset( nullptr );
  return timer.nsecsElapsed();
}

// One point-side layer alone (the portrayed points or the sector lines), filled, as the build makes it.
using PointSideLayer = std::function<QgsVectorLayer *( PointLayerBuilder &, const VeskS101Dataset &, const QList<qsizetype> &, QList<QgsFeature> & )>;
qint64 buildPointSide( PortrayalEngine &engine, const VeskS101Dataset &dataset, const QList<qsizetype> &indices, PointSideLayer make,
                       int *features = nullptr )
{
  QElapsedTimer timer;
  timer.start();
  engine.setDataset( &dataset );
  PointLayerBuilder builder( &engine, &engine.colorProfile );
  QList<QgsFeature> made;
  QgsVectorLayer *layer = make( builder, dataset, indices, made );
  if ( layer )
  {
    QgsFeatureList list = made;
    layer->dataProvider()->addFeatures( list );
    layer->updateExtents();
  }
  engine.setDataset( nullptr );
  const qint64 elapsed = timer.nsecsElapsed();
  delete layer;
  if ( features )
    *features = made.size();
  return elapsed;
}

// The curve layer alone, as the build makes it.
qint64 buildCurves( PortrayalEngine &engine, const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc,
                    const QList<qsizetype> &indices )
{
  QElapsedTimer timer;
  timer.start();
  engine.setDataset( &dataset );
  CurveLayerBuilder builder( &engine, &engine.colorProfile );
  QgsVectorLayer *layer = builder.buildCurveLayer( dataset, curveNftc, indices );
  engine.setDataset( nullptr );
  const qint64 elapsed = timer.nsecsElapsed();
  delete layer;
  return elapsed;
}

// The surface layer alone, as the build makes it: its whole time, and in \a portrayal the engine's
// share of it; \a surfaces receives its feature count.
qint64 buildSurfaces( PortrayalEngine &engine, const VeskS101Dataset &dataset, const QHash<int, quint16> &surfaceNftc,
                      const QList<qsizetype> &indices, qint64 &portrayal, qint64 &surfaces )
{
  // The engine takes the dataset once per build, outside the surface side.
  engine.setDataset( &dataset );
  QElapsedTimer timer;
  timer.start();
  SurfaceLayerBuilder builder( &engine, &engine.colorProfile );
  std::unique_ptr<QgsVectorLayer> layer( builder.buildSurfaceLayer( dataset, surfaceNftc, indices ) );
  const qint64 elapsed = timer.nsecsElapsed();
  engine.setDataset( nullptr );
  portrayal = builder.portrayalNanoseconds();
  surfaces = layer ? layer->featureCount() : 0;
  return elapsed;
}

qint64 parallelMedian( const QgsMapSettings &settings )
{
  std::vector<qint64> times;
  ChartRender::renderParallel( settings ); // warm-up: SVG caches, label engine
  for ( int i = 0; i < 5; ++i )
  {
    qint64 ms = 0;
    ChartRender::renderParallel( settings, &ms );
    times.push_back( ms );
  }
  std::sort( times.begin(), times.end() );
  return times[times.size() / 2];
}

//! Parallel redraws with labels and without, as "redraw.NAME.ms" and "redraw.NAME.nolabels.ms".
void printRedraws( QTextStream &out, const QString &name, QgsMapSettings settings )
{
  out << "redraw." << name << ".ms: " << parallelMedian( settings ) << '\n';
  settings.setFlag( Qgis::MapSettingsFlag::DrawLabeling, false );
  out << "redraw." << name << ".nolabels.ms: " << parallelMedian( settings ) << '\n';
}

long peakRssKb()
{
  rusage usage {};
  getrusage( RUSAGE_SELF, &usage );
  return usage.ru_maxrss;
}
} // namespace

int main( int argc, char **argv )
{
  ChartRender::QgisSession session( argc, argv );
  QTextStream out( stdout );

  QStringList args = QCoreApplication::arguments().mid( 1 );
  const int runs = takeRunCount( args, 3 );
  const QDir data( benchDataDir() );
  if ( args.isEmpty() )
    args = allCells( data );

  FeatureCatalogue featureCatalogue;
  PortrayalEngine engine;
  if ( !loadBenchCatalogues( data, featureCatalogue, engine, out ) )
    return 1;
  QString error;
  out << "runs: " << runs << '\n';

  for ( const QString &file : qAsConst( args ) )
  {
    VeskS101Dataset dataset;
    if ( !dataset.parse( file, &featureCatalogue, error ) )
    {
      out << "file: " << file << "\nparse.failed: " << error << '\n';
      continue;
    }

    // The work lists of the build.
    const S101Renderer::LayerWorkLists lists( dataset );
    const QList<qsizetype> &indices = lists.pointFeatures();
    const int pointFeatures = indices.size();
    qint64 bestPortrayal = std::numeric_limits<qint64>::max();
    qint64 bestBuild = std::numeric_limits<qint64>::max();
    qint64 bestPortrayed = std::numeric_limits<qint64>::max();
    qint64 bestCurvePortrayal = std::numeric_limits<qint64>::max();
    qint64 bestCurves = std::numeric_limits<qint64>::max();
    qint64 bestSectors = std::numeric_limits<qint64>::max();
    int sectorFeatures = 0;
    qint64 surfaces = 0;
    qint64 bestSurfacePortrayal = std::numeric_limits<qint64>::max();
    qint64 bestSurfaceRest = std::numeric_limits<qint64>::max();
    qint64 warmupSurfaceRest = 0;
    QList<QgsMapLayer *> layers;
    for ( int run = -1; run < runs; ++run )
    {
      const qint64 portrayal = portray( engine, dataset, indices );
      const qint64 portrayed = buildPointSide( engine, dataset, indices, []( PointLayerBuilder &builder, const VeskS101Dataset &cell, const QList<qsizetype> &list, QList<QgsFeature> &made ) {
        return builder.buildFeaturePointLayer( cell, list, made );
      } );
      const qint64 curvePortrayal = portray( engine, dataset, lists.curveFeatures(), true );
      const qint64 curves = buildCurves( engine, dataset, lists.curveTypeCodes(), lists.curveFeatures() );
      // The sector lines alone run the point rules themselves (the whole build reuses the first run).
      const qint64 sectors = buildPointSide(
        engine, dataset, indices,
        []( PointLayerBuilder &builder, const VeskS101Dataset &cell, const QList<qsizetype> &list, QList<QgsFeature> &made ) {
          return builder.buildSectorLineLayer( cell, list, made );
        },
        &sectorFeatures );
      // In the warm-up of the first cell the surface symbols are made for the first time.
      qint64 surfacePortrayal = 0;
      const qint64 surfaceBuild = buildSurfaces( engine, dataset, lists.surfaceTypeCodes(), lists.surfaceFeatures(), surfacePortrayal, surfaces );
      const qint64 surfaceRest = std::max<qint64>( 0, surfaceBuild - surfacePortrayal );
      qDeleteAll( layers );
      S101Renderer::MemoryLayerBuilder builder;
      QElapsedTimer timer;
      timer.start();
      layers = builder.buildLayers( dataset, &engine );
      const qint64 build = timer.nsecsElapsed();
      if ( run < 0 )
      {
        warmupSurfaceRest = surfaceRest;
        continue; // warm-up
      }
      bestSurfacePortrayal = std::min( bestSurfacePortrayal, surfacePortrayal );
      bestSurfaceRest = std::min( bestSurfaceRest, surfaceRest );
      bestPortrayal = std::min( bestPortrayal, portrayal );
      bestBuild = std::min( bestBuild, build );
      bestPortrayed = std::min( bestPortrayed, portrayed );
      bestCurvePortrayal = std::min( bestCurvePortrayal, curvePortrayal );
      bestCurves = std::min( bestCurves, curves );
      bestSectors = std::min( bestSectors, sectors );
    }

    qint64 layerFeatures = 0;
    for ( const QgsMapLayer *layer : qAsConst( layers ) )
      layerFeatures += qobject_cast<const QgsVectorLayer *>( layer )->featureCount();
    const qint64 rest = std::max<qint64>( 0, bestBuild - bestPortrayal );
    out << "file: " << QFileInfo( file ).fileName() << '\n';
    out << "features.point: " << pointFeatures << '\n';
    out << "features.layers: " << layerFeatures << '\n';
    out << "portrayal.ms: " << ms( bestPortrayal ) << '\n';
    out << "build.ms: " << ms( bestBuild ) << '\n';
    out << "build_over_portrayal: " << QString::number( double( bestBuild ) / std::max<qint64>( 1, bestPortrayal ), 'f', 2 ) << '\n';
    // Every rule run of a full build: points (the sector lines take their results), curves, surfaces.
    const qint64 allPortrayal = bestPortrayal + bestCurvePortrayal + bestSurfacePortrayal;
    out << "portrayal.all.ms: " << ms( allPortrayal ) << '\n';
    out << "build_over_all_portrayal: " << QString::number( double( bestBuild ) / std::max<qint64>( 1, allPortrayal ), 'f', 2 ) << '\n';
    out << "rest.ms: " << ms( rest ) << '\n';
    out << "rest.ms_per_1000_point_features: " << QString::number( rest / 1e3 / std::max( 1, pointFeatures ), 'f', 2 ) << '\n';
    out << "rest.ms_per_1000_layer_features: " << QString::number( rest / 1e3 / std::max<qint64>( 1, layerFeatures ), 'f', 2 ) << '\n';
    // The portrayed points alone: the share of the build that grows with the point features.
    const qint64 portrayedRest = std::max<qint64>( 0, bestPortrayed - bestPortrayal );
    out << "portrayed_points.ms: " << ms( bestPortrayed ) << '\n';
    out << "portrayed_points.rest.ms_per_1000_point_features: "
        << QString::number( portrayedRest / 1e3 / std::max( 1, pointFeatures ), 'f', 2 ) << '\n';

    // The curve layer alone: its curve rules, and the rest per 1,000 curve records.
    const int curveRecords = static_cast<int>( dataset.curves.items.size() );
    out << "curves.records: " << curveRecords << '\n';
    out << "curves.portrayal.ms: " << ms( bestCurvePortrayal ) << '\n';
    out << "curves.build.ms: " << ms( bestCurves ) << '\n';
    out << "curves.rest.ms_per_1000_curves: "
        << QString::number( std::max<qint64>( 0, bestCurves - bestCurvePortrayal ) / 1e3 / std::max( 1, curveRecords ), 'f', 2 ) << '\n';
    // The sector lines alone: they run the point rules a second time.
    out << "sector_lines.features: " << sectorFeatures << '\n';
    out << "sector_lines.ms: " << ms( bestSectors ) << '\n';
    out << "sector_lines.rest.ms: " << ms( std::max<qint64>( 0, bestSectors - bestPortrayal ) ) << '\n';
    // The surface layer alone: its surface rules, and the rest with hole punching and renderer.
    out << "surfaces.records: " << surfaces << '\n';
    out << "surfaces.portrayal.ms: " << ms( bestSurfacePortrayal ) << '\n';
    out << "surfaces.rest.ms: " << ms( bestSurfaceRest ) << '\n';
    out << "surfaces.rest.ms_per_1000_surfaces: " << QString::number( bestSurfaceRest / 1e3 / std::max<qint64>( 1, surfaces ), 'f', 2 ) << '\n';
    out << "surfaces.warmup.rest.ms_per_1000_surfaces: "
        << QString::number( warmupSurfaceRest / 1e3 / std::max<qint64>( 1, surfaces ), 'f', 2 ) << '\n';

    // Each layer alone, then all of them, over the full extent of all.
    const QList<QgsMapLayer *> stacked = S101Renderer::chartLayerStackOrder( layers );
    const QgsMapSettings all = ChartRender::mapSettings( stacked, QSize( 1600, 1000 ) );
    for ( QgsMapLayer *layer : stacked )
    {
      QgsMapSettings alone = all;
      alone.setLayers( { layer } );
      qint64 renderMs = 0;
      ChartRender::render( alone, &renderMs );
      out << "render.ms." << layer->name() << ": " << renderMs << '\n';
    }
    qint64 renderMs = 0;
    ChartRender::render( all, &renderMs );
    out << "render.ms.all: " << renderMs << '\n';
    printRedraws( out, QStringLiteral( "full" ), all );
    printRedraws( out, QStringLiteral( "20000" ), ChartRender::mapSettings( stacked, QSize( 1600, 1000 ), 20000.0 ) );
    out.flush();
    qDeleteAll( layers );
  }
  out << "peak_rss_mb: " << QString::number( peakRssKb() / 1024.0, 'f', 1 ) << '\n';
  return 0;
}
