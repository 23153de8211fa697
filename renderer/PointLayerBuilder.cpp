/*
 * Builds the point-based map layers of a dataset and returns them in a list: a generic layer of
 * the points without a depth, up to two sounding layers, then the portrayed features and their
 * sector lines. A layer is created and its features gathered in a separate list; commitLayer()
 * then joins the two or deletes the layer, so a layer may be used afterwards only if the result
 * list has grown. The portrayal step runs before the sector lines because it collects the
 * instructions they are built from.
 */
#include "renderer/PointLayerBuilder.h"

#include "diagnostics/DebugLogger.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/LayerFeatures.h"
#include "renderer/RenderLog.h"
#include "s101/VeskS101Dataset.h"

#include <QElapsedTimer>

#include <qgsnullsymbolrenderer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <cmath>

namespace
{
//! A scale no map reaches: a layer visible only there is never drawn.
constexpr double kNeverDrawnScale = 1e-6;
} // namespace

// Without an engine buildPointLayers() leaves out the portrayed and sector-line layers; without a
// colour profile setTextFields() leaves TXT_COLOR unset.
PointLayerBuilder::PointLayerBuilder( PortrayalEngine *engine, const ColorProfile *colorProfile,
                                      const S101Renderer::LayerBuildOptions &options )
  : engine( engine )
  , colorProfile( colorProfile )
  , options( options )
{
}

// Takes over the layer: it ends up in result or is deleted, which happens when there are no
// features or no data provider. A null layer is ignored, so the outcome of a failed build can be
// passed straight in.
void PointLayerBuilder::commitLayer( QgsVectorLayer *layer, const QList<QgsFeature> &features,
                                     QList<QgsMapLayer *> &result )
{
  if ( !layer )
    return;
  if ( features.isEmpty() || !layer->dataProvider() )
  {
    delete layer;
    return;
  }
  // The caller's list stays as it is; for soundings, applySoundingSymbols() is given it again
  // after the commit.
  QgsFeatureList list = features;
  S101Renderer::addLayerFeatures( layer, list, pointLayerLog );
  layer->updateExtents();
  layer->setReadOnly( true );
  result << layer;
}

QList<QgsMapLayer *> PointLayerBuilder::buildPointLayers( const VeskS101Dataset &dataset,
                                                          const QHash<int, quint16> &pointTypeCodes,
                                                          const QList<qsizetype> &pointFeatureIndices )
{
  DebugLogger *logger = DebugLogger::instance();
  QElapsedTimer total;
  total.start();
  QList<QgsMapLayer *> result;

  QElapsedTimer timer;
  timer.start();
  QList<QgsFeature> genericFeatures;
  if ( QgsVectorLayer *generic = buildGenericPointLayer( dataset, pointTypeCodes, genericFeatures ) )
  {
    // Styled before commitLayer(), which may delete the layer; with no features it will, so the
    // set-up is skipped.
    if ( !genericFeatures.isEmpty() )
    {
      generic->setRenderer( new QgsNullSymbolRenderer() );
      // It draws nothing, yet a frame would still read its every feature and give it an image of the
      // canvas's size: outside every scale range it is left out of the frames.
      generic->setScaleBasedVisibility( true );
      generic->setMinimumScale( kNeverDrawnScale );
      generic->setMaximumScale( kNeverDrawnScale );
    }
    commitLayer( generic, genericFeatures, result );
  }
  if ( logger->isEnabled() )
    logger->log( 2, "render", "[PERF]   buildGenericPointLayer : %lldms  (%d features)\n",
                 static_cast<long long>( timer.elapsed() ), static_cast<int>( genericFeatures.size() ) );

  timer.restart();
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  if ( !integerFeatures.isEmpty() )
  {
    QgsVectorLayer *layer = createSoundingLayer( false );
    // commitLayer() deletes a layer it cannot use, and the pointer itself does not tell. A grown
    // result list is the sign that the layer still exists and may be given its symbols.
    const int before = result.size();
    commitLayer( layer, integerFeatures, result );
    if ( result.size() > before )
      applySoundingSymbols( layer, integerFeatures );
  }
  if ( !decimalFeatures.isEmpty() )
  {
    QgsVectorLayer *layer = createSoundingLayer( true );
    const int before = result.size();
    commitLayer( layer, decimalFeatures, result );
    if ( result.size() > before )
      applySoundingSymbols( layer, decimalFeatures );
  }
  if ( logger->isEnabled() )
    logger->log( 2, "render", "[PERF]   buildSoundingLayers    : %lldms\n", static_cast<long long>( timer.elapsed() ) );

  // Portrayal needs both the engine and features to run it on; otherwise the layers built so far
  // are the whole result.
  if ( engine && !pointFeatureIndices.isEmpty() )
  {
    timer.restart();
    QList<QgsFeature> features;
    // The sector lines come from the same rule runs: their results are kept rather than run again.
    SectorLineInstructions sectorLines;
    QgsVectorLayer *portrayed = buildFeaturePointLayer( dataset, pointFeatureIndices, features, &sectorLines );
    if ( logger->isEnabled() )
      logger->log( 2, "render", "[PERF]   buildFeaturePointLayer  : %lldms  (%d features)\n",
                   static_cast<long long>( timer.elapsed() ), static_cast<int>( features.size() ) );
    timer.restart();
    const int before = result.size();
    commitLayer( portrayed, features, result );
    if ( result.size() > before && logger->isEnabled() )
      logger->log( 2, "render", "[PERF]   addFeatures(featPoints) : %lldms\n", static_cast<long long>( timer.elapsed() ) );

    timer.restart();
    QList<QgsFeature> sectorFeatures;
    // buildFeaturePointLayer() returns null only before it has run a rule, and the sector-line
    // builder is then given no collected instructions. An empty collection alongside a layer is a
    // real result: no sector line was found.
    QgsVectorLayer *sectors = buildSectorLineLayer( dataset, pointFeatureIndices, sectorFeatures, portrayed ? &sectorLines : nullptr );
    if ( logger->isEnabled() )
      logger->log( 2, "render", "[PERF]   buildSectorLineLayer     : %lldms  (%d features)\n",
                   static_cast<long long>( timer.elapsed() ), static_cast<int>( sectorFeatures.size() ) );
    commitLayer( sectors, sectorFeatures, result );
  }

  if ( logger->isEnabled() )
    logger->log( 2, "render", "[PERF] buildPointLayers (self)  : %lldms  total\n", static_cast<long long>( total.elapsed() ) );
  return result;
}

QgsVectorLayer *PointLayerBuilder::buildGenericPointLayer( const VeskS101Dataset &dataset,
                                                           const QHash<int, quint16> &pointTypeCodes,
                                                           QList<QgsFeature> &features )
{
  const QString uri = buildMemoryLayerUri( QStringLiteral( "Point" ),
                                           { QStringLiteral( "RCID:integer" ), QStringLiteral( "NFTC:integer" ),
                                             QStringLiteral( "DATASET_ID:string" ) },
                                           QStringLiteral( "epsg:4326" ) );
  auto *layer = new QgsVectorLayer( uri, S101Renderer::LayerNames::FeaturePoints, QStringLiteral( "memory" ) );
  if ( !layer->isValid() || !layer->dataProvider() )
  {
    delete layer;
    return nullptr;
  }

  const QgsFields fields = layer->fields();
  for ( const PointPrimitive &point : dataset.points.items )
  {
    // Multipoint members carry a depth; only the point records have none.
    if ( std::isfinite( point.z ) )
      continue;
    QgsFeature feature( fields );
    feature.setGeometry( QgsGeometry( new QgsPoint( point.x, point.y ) ) );
    // Indices 0, 1 and 2 follow the order of the field specs in the URI above.
    feature.setAttribute( 0, point.id );
    // Type code 0 stands for a point that pointTypeCodes does not list; its NFTC is left null.
    const quint16 typeCode = pointTypeCodes.value( point.id, 0 );
    if ( typeCode != 0 )
      feature.setAttribute( 1, static_cast<int>( typeCode ) );
    if ( !options.datasetId.isEmpty() )
      feature.setAttribute( 2, options.datasetId );
    features << feature;
  }
  // Returned even when no feature was gathered; commitLayer() deals with that.
  return layer;
}
