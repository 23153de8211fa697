// label-bench [--phases] [--scale NAME] [RUNS] [FILE...]: the labelling of a redraw split by layer and by phase. The chart
// layers of all files (default: the largest cell of datasets/s101) are built once and stacked as
// the window stacks them; then, at 1600x1000, at the full extent, 1:20,000 and 1:300,000, each
// phase is timed on its own, median of RUNS (default 5), single-threaded:
//   label.SCALE.register.LAYER.ms   the layer's features handed to its label provider (the rule
//                                   filters, texts and data-defined values of each feature)
//   label.SCALE.register.ms         the same for all layers
//   label.SCALE.engine_register.ms  the labels and obstacles entered into the placement engine
//   label.SCALE.solve.ms            candidate positions and their conflicts, then the placement
//   label.SCALE.draw.LAYER.ms       the placed labels of the layer drawn
//   label.SCALE.draw.ms             the same for all layers
//   label.SCALE.total.ms            the sum of the phases
//   label.SCALE.features.LAYER      the features registered, and label.SCALE.placed the labels placed
// then the parallel redraw as the canvas draws it (redraw.SCALE.ms), without any labels
// (redraw.SCALE.nolabels.ms) and with the labels of one layer off (redraw.SCALE.without.LAYER.ms);
// --phases leaves the redraws out (for a profiler); --scale full|20000|300000 times that view only.
// Meant for a Release build.

#include "app/MemoryRelease.h"
#include "bench/BenchCatalogues.h"
#include "bench/BenchArguments.h"
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayerOrder.h"
#include "renderer/ChartRender.h"
#include "renderer/MemoryLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgslabelingengine.h>
#include <qgslabelingresults.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgssymbol.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>
#include <qgsvectorlayerlabelprovider.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace
{
//! The engine's own phases, each timed, the drawing layer by layer.
class PhaseTimedLabelingEngine : public QgsLabelingEngine
{
  public:
    qint64 registerNs = 0;
    qint64 solveNs = 0;
    std::map<QString, qint64> drawNs;
    int placed = 0;

    void run( QgsRenderContext &context ) override
    {
      QElapsedTimer timer;
      timer.start();
      registerLabels( context );
      registerNs = timer.nsecsElapsed();
      timer.restart();
      solve( context );
      solveNs = timer.nsecsElapsed();
      for ( const QString &id : participatingLayerIds() )
      {
        timer.restart();
        drawLabels( context, id );
        drawNs[id] = timer.nsecsElapsed();
      }
      placed = mLabels.size();
      cleanup();
    }
};

//! The times of one labelling pass, in nanoseconds.
struct Phases
{
  std::map<QString, qint64> registerNs;
  std::map<QString, int> features;
  qint64 engineRegisterNs = 0;
  qint64 solveNs = 0;
  std::map<QString, qint64> drawNs;
  int placed = 0;
};

/**
 * One labelling pass as a layer renderer makes it: every feature the layer's renderer draws in the
 * view is handed to the layer's label provider, then the engine places and draws the labels.
 * As the layer renderer does, a point feature's obstacle is the outline of its symbols.
 */
Phases labelPass( const QgsMapSettings &settings, const QList<QgsMapLayer *> &layers )
{
  Phases phases;
  QImage image( settings.outputSize(), QImage::Format_ARGB32_Premultiplied );
  image.fill( Qt::transparent );
  QPainter painter( &image );
  QgsRenderContext context = QgsRenderContext::fromMapSettings( settings );
  context.setPainter( &painter );
  PhaseTimedLabelingEngine engine;
  engine.setMapSettings( settings );
  context.setLabelingEngine( &engine );

  for ( QgsMapLayer *mapLayer : layers )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( mapLayer );
    if ( !layer || !layer->labelsEnabled() || !layer->labeling() || !layer->renderer() )
      continue;
    QElapsedTimer timer;
    timer.start();
    QgsExpressionContextScopePopper layerScope( context.expressionContext(), QgsExpressionContextUtils::layerScope( layer ) );
    context.setCoordinateTransform( settings.layerTransform( layer ) );
    QgsVectorLayerLabelProvider *provider = layer->labeling()->provider( layer );
    if ( !provider )
      continue;
    engine.addProvider( provider );
    std::unique_ptr<QgsFeatureRenderer> renderer( layer->renderer()->clone() );
    renderer->startRender( context, layer->fields() );
    QSet<QString> attributes = renderer->usedAttributes( context );
    if ( !provider->prepare( context, attributes ) )
    {
      engine.removeProvider( provider );
      renderer->stopRender( context );
      continue;
    }
    QgsFeatureRequest request;
    request.setFilterRect( settings.mapToLayerCoordinates( layer, settings.visibleExtent() ) );
    request.setSubsetOfAttributes( attributes, layer->fields() );
    QgsFeatureIterator it = layer->getFeatures( request );
    QgsFeature feature;
    int count = 0;
    while ( it.nextFeature( feature ) )
    {
      context.expressionContext().setFeature( feature );
      if ( !renderer->willRenderFeature( feature, context ) )
        continue;
      const QgsSymbolList symbols = renderer->originalSymbolsForFeature( feature, context );
      QgsGeometry obstacle;
      if ( !symbols.isEmpty() && feature.geometry().type() == QgsWkbTypes::PointGeometry )
        obstacle = QgsVectorLayerLabelProvider::getPointObstacleGeometry( feature, context, symbols );
      provider->registerFeature( feature, context, obstacle, symbols.isEmpty() ? nullptr : symbols.first() );
      ++count;
    }
    renderer->stopRender( context );
    phases.registerNs[layer->name()] = timer.nsecsElapsed();
    phases.features[layer->name()] = count;
  }
  context.setCoordinateTransform( QgsCoordinateTransform() );
  engine.run( context );
  painter.end();
  phases.engineRegisterNs = engine.registerNs;
  phases.solveNs = engine.solveNs;
  for ( QgsMapLayer *layer : layers )
  {
    const auto draw = engine.drawNs.find( layer->id() );
    if ( draw != engine.drawNs.end() )
      phases.drawNs[layer->name()] = draw->second;
  }
  phases.placed = engine.placed;
  return phases;
}

double medianMs( std::vector<qint64> values )
{
  if ( values.empty() )
    return 0.0;
  std::sort( values.begin(), values.end() );
  return values[values.size() / 2] / 1e6;
}

QString ms( double value )
{
  return QString::number( value, 'f', 1 );
}

qint64 parallelMedianNs( const QgsMapSettings &settings, int runs )
{
  std::vector<qint64> times;
  ChartRender::renderParallel( settings ); // warm-up: SVG caches, label engine
  for ( int i = 0; i < runs; ++i )
  {
    qint64 elapsed = 0;
    ChartRender::renderParallel( settings, &elapsed );
    times.push_back( elapsed * 1000000 );
  }
  return static_cast<qint64>( medianMs( times ) * 1e6 );
}

void printScale( QTextStream &out, const QString &name, const QgsMapSettings &settings, const QList<QgsMapLayer *> &layers, int runs,
                 bool redraws )
{
  labelPass( settings, layers ); // warm-up: fonts, SVG caches
  std::vector<Phases> passes;
  for ( int i = 0; i < runs; ++i )
    passes.push_back( labelPass( settings, layers ) );
  const QString key = QStringLiteral( "label.%1." ).arg( name );
  const auto phaseMedian = [&]( auto pick ) {
    std::vector<qint64> values;
    for ( const Phases &pass : passes )
      values.push_back( pick( pass ) );
    return medianMs( values );
  };
  const auto sum = []( const std::map<QString, qint64> &values ) {
    qint64 total = 0;
    for ( const auto &value : values )
      total += value.second;
    return total;
  };
  for ( const auto &layer : passes.front().registerNs )
  {
    out << key << "register." << layer.first << ".ms: "
        << ms( phaseMedian( [&]( const Phases &p ) { return p.registerNs.at( layer.first ); } ) ) << '\n';
    out << key << "features." << layer.first << ": " << passes.front().features.at( layer.first ) << '\n';
  }
  out << key << "register.ms: " << ms( phaseMedian( [&]( const Phases &p ) { return sum( p.registerNs ); } ) ) << '\n';
  out << key << "engine_register.ms: " << ms( phaseMedian( []( const Phases &p ) { return p.engineRegisterNs; } ) ) << '\n';
  out << key << "solve.ms: " << ms( phaseMedian( []( const Phases &p ) { return p.solveNs; } ) ) << '\n';
  for ( const auto &layer : passes.front().drawNs )
    out << key << "draw." << layer.first << ".ms: "
        << ms( phaseMedian( [&]( const Phases &p ) { return p.drawNs.count( layer.first ) ? p.drawNs.at( layer.first ) : 0; } ) ) << '\n';
  out << key << "draw.ms: " << ms( phaseMedian( [&]( const Phases &p ) { return sum( p.drawNs ); } ) ) << '\n';
  out << key << "total.ms: "
      << ms( phaseMedian( [&]( const Phases &p ) { return sum( p.registerNs ) + p.engineRegisterNs + p.solveNs + sum( p.drawNs ); } ) ) << '\n';
  out << key << "placed: " << passes.front().placed << '\n';
  if ( !redraws )
    return;

  out << "redraw." << name << ".ms: " << ms( parallelMedianNs( settings, runs ) / 1e6 ) << '\n';
  QgsMapSettings unlabelled = settings;
  unlabelled.setFlag( Qgis::MapSettingsFlag::DrawLabeling, false );
  out << "redraw." << name << ".nolabels.ms: " << ms( parallelMedianNs( unlabelled, runs ) / 1e6 ) << '\n';
  for ( QgsMapLayer *mapLayer : layers )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( mapLayer );
    if ( !layer || !layer->labelsEnabled() )
      continue;
    layer->setLabelsEnabled( false );
    out << "redraw." << name << ".without." << layer->name() << ".ms: " << ms( parallelMedianNs( settings, runs ) / 1e6 ) << '\n';
    layer->setLabelsEnabled( true );
  }
  out.flush();
}
} // namespace

int main( int argc, char **argv )
{
  ChartRender::QgisSession session( argc, argv );
  keepFreedMemoryForReuse(); // as the viewer's canvas: frames reuse the last frame's image memory
  QTextStream out( stdout );

  QStringList args = QCoreApplication::arguments().mid( 1 );
  bool redraws = true;
  if ( !args.isEmpty() && args.first() == QLatin1String( "--phases" ) )
  {
    redraws = false;
    args.removeFirst();
  }
  QString onlyScale;
  if ( args.size() >= 2 && args.first() == QLatin1String( "--scale" ) )
  {
    onlyScale = args.at( 1 );
    args = args.mid( 2 );
  }
  const int runs = takeRunCount( args, 5 );
  const QDir data( benchDataDir() );
  if ( args.isEmpty() )
  {
    const QFileInfoList cells = QDir( data.filePath( QStringLiteral( "datasets/s101" ) ) )
                                  .entryInfoList( { QStringLiteral( "*.000" ) }, QDir::Files, QDir::Size );
    if ( !cells.isEmpty() )
      args << cells.first().absoluteFilePath();
  }

  FeatureCatalogue featureCatalogue;
  PortrayalEngine engine;
  if ( !loadBenchCatalogues( data, featureCatalogue, engine, out ) )
    return 1;
  QString error;
  out << "runs: " << runs << '\n';

  std::vector<std::unique_ptr<VeskS101Dataset>> datasets;
  QList<QgsMapLayer *> layers;
  for ( const QString &file : qAsConst( args ) )
  {
    auto dataset = std::make_unique<VeskS101Dataset>();
    if ( !dataset->parse( file, &featureCatalogue, error ) )
    {
      out << "file: " << file << "\nparse.failed: " << error << '\n';
      continue;
    }
    out << "file: " << QFileInfo( file ).fileName() << '\n';
    S101Renderer::MemoryLayerBuilder builder;
    layers << builder.buildLayers( *dataset, &engine );
    datasets.push_back( std::move( dataset ) );
  }
  if ( layers.isEmpty() )
    return 1;

  const QList<QgsMapLayer *> stacked = S101Renderer::chartLayerStackOrder( layers );
  const std::vector<std::pair<QString, double>> scales = { { QStringLiteral( "full" ), 0.0 },
                                                            { QStringLiteral( "20000" ), 20000.0 },
                                                            { QStringLiteral( "300000" ), 300000.0 } };
  for ( const auto &scale : scales )
  {
    if ( !onlyScale.isEmpty() && onlyScale != scale.first )
      continue;
    printScale( out, scale.first, ChartRender::mapSettings( stacked, QSize( 1600, 1000 ), scale.second ), stacked, runs, redraws );
  }
  qDeleteAll( layers );
  return 0;
}
