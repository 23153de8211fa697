// stack-bench [RUNS] [DATASET...]: the cost of stacking overlapping cells by display scale. Builds
// the chart layers of the given cells (default: the three SHOM cells around the Trieux estuary,
// 1:90,000, 1:45,000 and 1:12,000) with the real catalogues, then times, as the viewer does it, the
// cut of the cells where others draw in their place at 1:30,000 ("cut.ms", best of RUNS, default
// 5), counts the features before and after, and draws the cells stacked at 1:30,000 around
// -3.15, 48.82 (1600x1000, sequential renderer) without and with the cut ("render.uncut.ms",
// "render.cut.ms", median of RUNS). It times the cut anew when the scale leaves the harbour
// cell's range, 1:30,000 to 1:52,600 ("recut.ms"), and back to a scale cut before ("recut.back.ms"),
// best of RUNS each. Then it
// redraws the stack as the window's canvas does (parallel renderer, 1600x1000, median of RUNS),
// cut for each view's scale, at the full extent of all cells and at 1:300,000 around its centre,
// with labels ("redraw.full.ms", "redraw.300000.ms") and without ("redraw.full.nolabels.ms",
// "redraw.300000.nolabels.ms": the floor under the labels).
// Prints "key: value" lines. Meant for a Release build.

#include "app/DatasetClip.h"
#include "bench/BenchCatalogues.h"
#include "bench/BenchArguments.h"
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayerOrder.h"
#include "renderer/ChartRender.h"
#include "renderer/ChartStack.h"
#include "renderer/MemoryLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
struct Cell
{
  QString path;
  std::unique_ptr<VeskS101Dataset> dataset;
  QList<QgsMapLayer *> layers;
  DatasetLayers filed;
};

qint64 featureCount( const std::vector<Cell> &cells )
{
  qint64 count = 0;
  for ( const Cell &cell : cells )
  {
    for ( QgsMapLayer *layer : cell.layers )
      count += qobject_cast<QgsVectorLayer *>( layer )->dataProvider()->featureCount();
  }
  return count;
}

//! Every layer of the cells, in the order the viewer stacks them (top first).
QList<QgsMapLayer *> stackedLayers( const std::vector<Cell> &cells, const QStringList &topFirst )
{
  QList<QgsMapLayer *> layers;
  for ( const QString &key : topFirst )
  {
    for ( const Cell &cell : cells )
    {
      if ( cell.path == key )
        layers << S101Renderer::chartLayerStackOrder( cell.layers );
    }
  }
  return layers;
}

using Renderer = QImage ( * )( const QgsMapSettings &, qint64 * );

qint64 renderMedian( const QgsMapSettings &settings, int runs, Renderer draw = &ChartRender::render )
{
  std::vector<qint64> times;
  draw( settings, nullptr ); // warm-up: SVG caches, label engine
  for ( int i = 0; i < runs; ++i )
  {
    qint64 ms = 0;
    draw( settings, &ms );
    times.push_back( ms );
  }
  std::sort( times.begin(), times.end() );
  return times[times.size() / 2];
}

qint64 renderMedian( const std::vector<Cell> &cells, const QStringList &topFirst, int runs )
{
  const QgsPointXY centre( -3.15, 48.82 );
  return renderMedian( ChartRender::mapSettings( stackedLayers( cells, topFirst ), QSize( 1600, 1000 ), 30000.0, &centre ), runs );
}

//! Parallel redraws of \a settings with labels and without, as "redraw.NAME.ms" and "redraw.NAME.nolabels.ms".
void printRedraws( QTextStream &out, const QString &name, QgsMapSettings settings, int runs )
{
  out << "redraw." << name << ".ms: " << renderMedian( settings, runs, &ChartRender::renderParallel ) << '\n';
  settings.setFlag( Qgis::MapSettingsFlag::DrawLabeling, false );
  out << "redraw." << name << ".nolabels.ms: " << renderMedian( settings, runs, &ChartRender::renderParallel ) << '\n';
  out.flush();
}
} // namespace

int main( int argc, char **argv )
{
  ChartRender::QgisSession session( argc, argv );
  QTextStream out( stdout );
  QStringList args = QCoreApplication::arguments().mid( 1 );
  const int runs = takeRunCount( args, 5 );

  const QDir data( benchDataDir() );
  FeatureCatalogue featureCatalogue;
  PortrayalEngine engine;
  QTextStream errors( stderr );
  if ( !loadBenchCatalogues( data, featureCatalogue, engine, errors ) )
    return 1;
  QString error;

  std::vector<Cell> cells;
  S101Renderer::ChartStack stack;
  if ( args.isEmpty() )
  {
    for ( const char *name : { "101FR00369300.000", "101FR00471520.000", "101FR00571260.000" } )
      args << data.filePath( QStringLiteral( "datasets/s101/" ) + name );
  }
  for ( const QString &path : qAsConst( args ) )
  {
    const QString name = QFileInfo( path ).fileName();
    Cell cell;
    cell.path = QFileInfo( path ).absoluteFilePath();
    cell.dataset = std::make_unique<VeskS101Dataset>();
    if ( !cell.dataset->parse( cell.path, &featureCatalogue, error ) )
    {
      QTextStream( stderr ) << name << ": " << error << '\n';
      return 1;
    }
    S101Renderer::MemoryLayerBuilder builder;
    builder.options.datasetId = cell.path;
    cell.layers = builder.buildLayers( *cell.dataset, &engine );
    for ( QgsMapLayer *layer : cell.layers )
    {
      if ( QgsMapLayer **slot = cell.filed.slotFor( layer->name() ) )
        *slot = layer;
    }
    stack.add( cell.path, S101Renderer::datasetCoverage( *cell.dataset ) );
    cells.push_back( std::move( cell ) );
  }

  out << "features.uncut: " << featureCount( cells ) << '\n';
  out << "render.uncut.ms: " << renderMedian( cells, stack.topFirst(), runs ) << '\n';

  std::vector<DatasetClip> clips( cells.size() );
  // The cut of every cell for \a scale, as the viewer makes it when the scale changes: only cells whose cover changed are cut anew.
  const auto cutFor = [&]( double scale ) {
    for ( size_t i = 0; i < cells.size(); ++i )
    {
      const S101Renderer::StackCover cover = stack.coverAt( cells[i].path, scale );
      clips[i].apply( cells[i].filed, cover, stack.areaOf( cells[i].path, cover ) );
    }
  };
  // Each run starts from the features as built, with nothing cut before: what the viewer does when a cell comes.
  const auto freshClips = [&]() {
    for ( size_t i = 0; i < cells.size(); ++i )
    {
      clips[i].apply( cells[i].filed, {}, QgsGeometry() );
      clips[i] = DatasetClip();
    }
  };
  qint64 best = -1;
  for ( int run = 0; run < runs; ++run )
  {
    freshClips();
    QElapsedTimer timer;
    timer.start();
    cutFor( 30000.0 );
    const qint64 ms = timer.elapsed();
    best = best < 0 ? ms : std::min( best, ms );
  }
  out << "cut.ms: " << best << '\n';
  out << "features.cut: " << featureCount( cells ) << '\n';
  out << "render.cut.ms: " << renderMedian( cells, stack.topFirst( 30000.0 ), runs ) << '\n';
  out.flush();

  qint64 bestRecut = -1;
  qint64 bestBack = -1;
  for ( int run = 0; run < runs; ++run )
  {
    freshClips();
    cutFor( 30000.0 );
    QElapsedTimer timer;
    timer.start();
    cutFor( 52600.0 );
    const qint64 ms = timer.elapsed();
    bestRecut = bestRecut < 0 ? ms : std::min( bestRecut, ms );
    timer.restart();
    cutFor( 30000.0 );
    const qint64 back = timer.elapsed();
    bestBack = bestBack < 0 ? back : std::min( bestBack, back );
  }
  out << "recut.ms: " << bestRecut << '\n';
  out << "recut.back.ms: " << bestBack << '\n';
  out.flush();

  const QgsMapSettings full = ChartRender::mapSettings( stackedLayers( cells, stack.topFirst() ), QSize( 1600, 1000 ) );
  out << "full_scale: " << qRound64( full.scale() ) << '\n';
  cutFor( full.scale() );
  printRedraws( out, QStringLiteral( "full" ), ChartRender::mapSettings( stackedLayers( cells, stack.topFirst( full.scale() ) ), QSize( 1600, 1000 ) ), runs );
  cutFor( 300000.0 );
  printRedraws( out, QStringLiteral( "300000" ),
                ChartRender::mapSettings( stackedLayers( cells, stack.topFirst( 300000.0 ) ), QSize( 1600, 1000 ), 300000.0 ), runs );

  for ( Cell &cell : cells )
    qDeleteAll( cell.layers );
  return 0;
}
