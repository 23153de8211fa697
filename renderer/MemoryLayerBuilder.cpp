#include "renderer/MemoryLayerBuilder.h"

#include "diagnostics/DebugLogger.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/CurveLayerBuilder.h"
#include "renderer/LayerWorkLists.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/RenderLog.h"
#include "renderer/SurfaceLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <qgscoordinatereferencesystem.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace S101Renderer
{
namespace
{
/**
 * Lends the engine the dataset for one build, so that rules can look at the
 * other features, and takes it back however the build ends: the engine
 * outlives the dataset.
 */
class EngineDatasetScope
{
  public:
    EngineDatasetScope( PortrayalEngine *engine, const VeskS101Dataset &dataset, const LayerBuildOptions &options )
      : mEngine( engine )
    {
      // The file name of the dataset's path names it in the rule failures.
      if ( mEngine )
        mEngine->setDataset( &dataset, QFileInfo( options.datasetId ).fileName() );
    }
    ~EngineDatasetScope()
    {
      if ( mEngine )
        mEngine->setDataset( nullptr );
    }
    EngineDatasetScope( const EngineDatasetScope & ) = delete;
    EngineDatasetScope &operator=( const EngineDatasetScope & ) = delete;

  private:
    PortrayalEngine *mEngine = nullptr;
};
} // namespace

MemoryLayerBuilder::MemoryLayerBuilder( const LayerBuildOptions &options )
  : options( options )
{
}

MemoryLayerBuilder::~MemoryLayerBuilder()
{
  clear();
}

QList<QgsMapLayer *> MemoryLayerBuilder::buildLayers( const VeskS101Dataset &dataset, PortrayalEngine *engine,
                                                      PortrayalEngine *pointEngine, PortrayalEngine *curveEngine )
{
  // GEOS errors on broken geometry are a matter for the render log, not for the standard error stream.
  const GeosMessageRoute geosMessages;
  const auto paletteOf = []( const PortrayalEngine *owner ) {
    return owner && !owner->colorProfile.colors.isEmpty() ? &owner->colorProfile : nullptr;
  };
  const ColorProfile *palette = paletteOf( engine );
  std::optional<EngineDatasetScope> datasetScope( std::in_place, engine, dataset, options );

  QElapsedTimer prelude;
  prelude.start();
  const LayerWorkLists lists( dataset, engine ? engine->catalogueOfFeatures() : nullptr );
  noGeometryCounts = lists.noGeometryCounts();

  DebugLogger *logger = DebugLogger::instance();
  QList<QgsMapLayer *> result;
  const auto reach = [this]( BuildStep step ) {
    if ( progress )
      progress( step );
  };
  const auto buildPoints = [&]( PortrayalEngine *owner ) {
    PointLayerBuilder points( owner, paletteOf( owner ), options );
    QElapsedTimer timer;
    timer.start();
    QList<QgsMapLayer *> built = points.buildPointLayers( dataset, lists.pointTypeCodes(), lists.pointFeatures() );
    if ( logger->isEnabled() )
      logger->log( 2, "render", "[PERF] buildPointLayers() total : %lldms\n", static_cast<long long>( timer.elapsed() ) );
    return built;
  };

  // Each engine of its own portrays its part on a thread of its own; the engines share nothing.
  const bool pointsApart = engine && pointEngine && pointEngine != engine;
  const bool curvesApart = engine && curveEngine && curveEngine != engine && curveEngine != pointEngine;
  if ( pointsApart || curvesApart )
  {
    for ( const S101Feature &feature : dataset.features )
      feature.buildAttributeIndex();
    // QGIS shares one copy of a CRS made from the same text, and drops the projection objects of a
    // thread when that thread ends: the layers' CRS is made here first, so that the copy lives on.
    QgsCoordinateReferenceSystem layerCrs;
    layerCrs.createFromString( QStringLiteral( "epsg:4326" ) );
  }
  if ( logger->isEnabled() )
    logger->log( 2, "render", "[PERF] work lists and attribute index : %lldms\n", static_cast<long long>( prelude.elapsed() ) );

  reach( BuildStep::Points );
  QThread *callerThread = QThread::currentThread();
  QList<QgsMapLayer *> pointLayers;
  std::thread pointThread;
  if ( pointsApart )
  {
    pointThread = std::thread( [&]() {
      const EngineDatasetScope pointScope( pointEngine, dataset, options );
      pointLayers = buildPoints( pointEngine );
      // The layers were made on this thread, which ends here: they go to the caller's.
      for ( QgsMapLayer *layer : qAsConst( pointLayers ) )
        layer->moveToThread( callerThread );
    } );
  }
  else
  {
    pointLayers = buildPoints( engine );
  }

  // The curve rules and features need nothing from the surfaces: with an engine of their own they
  // are drafted beside them, and what the surfaces' rules draw on single curves joins them after.
  PortrayalEngine *curveOwner = curvesApart ? curveEngine : engine;
  CurveLayerBuilder curves( curveOwner, paletteOf( curveOwner ), options );
  CurveLayerDraft curveDraft;
  const auto draftCurves = [&]() {
    curveDraft = curves.draftCurveLayer( dataset, lists.curveTypeCodes(), lists.curveFeatures() );
  };
  std::thread curveThread;
  if ( curvesApart )
  {
    curveThread = std::thread( [&]() {
      const EngineDatasetScope curveScope( curveEngine, dataset, options );
      draftCurves();
      if ( curveDraft.layer )
        curveDraft.layer->moveToThread( callerThread );
    } );
  }

  // The main engine's part ends with the surfaces, or with the curves when it portrays them too; the
  // end of its build (a full collection of its Lua garbage) then runs beside what is left.
  std::thread mainEngineRelease;
  const auto releaseMainEngine = [&]() {
    if ( pointThread.joinable() || curveThread.joinable() )
      mainEngineRelease = std::thread( [&]() { datasetScope.reset(); } );
    else
      datasetScope.reset();
  };

  // The surfaces are portrayed first: what their rules draw on single curves goes to the curve layer,
  // which stays before them in the list.
  QList<ReferencedCurveRecord> referencedCurves;
  reach( BuildStep::Surfaces );
  {
    SurfaceLayerBuilder surfaces( engine, palette, options );
    QElapsedTimer timer;
    timer.start();
    if ( QgsVectorLayer *layer = surfaces.buildSurfaceLayer( dataset, lists.surfaceTypeCodes(), lists.surfaceFeatures() ) )
      result << layer;
    referencedCurves = surfaces.curveRecords();
    if ( logger->isEnabled() )
      logger->log( 2, "render", "[PERF] buildSurfaceLayer() total : %lldms\n", static_cast<long long>( timer.elapsed() ) );
  }

  if ( curvesApart )
    releaseMainEngine();

  reach( BuildStep::Curves );
  QgsVectorLayer *curveLayer = nullptr;
  {
    QElapsedTimer timer;
    timer.start();
    if ( curveThread.joinable() )
      curveThread.join();
    else
      draftCurves();
    curves.setReferencedRecords( referencedCurves );
    curveLayer = curves.finishCurveLayer( std::move( curveDraft ) );
    if ( !curvesApart )
      releaseMainEngine();
    if ( logger->isEnabled() )
      logger->log( 2, "render", "[PERF] buildCurveLayer() total  : %lldms\n", static_cast<long long>( timer.elapsed() ) );
  }

  if ( pointThread.joinable() )
    pointThread.join();
  if ( mainEngineRelease.joinable() )
    mainEngineRelease.join();
  // The points first, then the curves and the surfaces.
  if ( curveLayer )
    result.prepend( curveLayer );
  result = pointLayers + result;

  reportBuild( result, lists.pointFeatures().size(), lists.curveFeatures().size(), lists.surfaceFeatures().size() );
  return result;
}

void MemoryLayerBuilder::reportBuild( const QList<QgsMapLayer *> &layers, int points, int curves, int surfaces ) const
{
  DebugLogger *logger = DebugLogger::instance();
  if ( !logger->isEnabled() )
    return;
  logger->logRaw( "render",
                  "[RENDER RESULT]\n  Feature categorization:\n    Point  features : %d\n    Curve  features : %d\n"
                  "    Surface features: %d\n  QGIS layers built : %d\n",
                  points, curves, surfaces, static_cast<int>( layers.size() ) );
  for ( int i = 0; i < layers.size(); ++i )
  {
    const auto *layer = qobject_cast<const QgsVectorLayer *>( layers.at( i ) );
    if ( layer )
      logger->log( 2, "render", "    Layer[%d]: %s (%lld features)\n", i, layer->name().toUtf8().constData(),
                   static_cast<long long>( layer->featureCount() ) );
  }
  if ( !noGeometryCounts.isEmpty() )
  {
    logger->log( 1, "render", "\n  [WARNING] %d feature type(s) had no geometry and were not rendered:\n",
                 static_cast<int>( noGeometryCounts.size() ) );
    QStringList names = noGeometryCounts.keys();
    std::sort( names.begin(), names.end() );
    for ( const QString &name : qAsConst( names ) )
      logger->log( 1, "render", "    %-30s : %d instance(s)\n", name.toUtf8().constData(), noGeometryCounts.value( name ) );
  }
  logger->log( 2, "render", "\n" );
}
} // namespace S101Renderer
