#include "app/DatasetClip.h"

#include "renderer/ChartLayers.h"
#include "renderer/ChartStack.h"

#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <algorithm>

namespace
{
//! How far the fills of a covered dataset reach under the covering ones: about 20 m, a pixel at 1:80,000.
constexpr double kFillOverlapDegrees = 0.0002;

//! Every feature of the layer's provider, whatever filter the layer has.
QgsFeatureList providerFeatures( QgsVectorLayer *layer )
{
  QgsFeatureList features;
  if ( !layer->dataProvider() )
    return features;
  QgsFeatureIterator it = layer->dataProvider()->getFeatures();
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
    features << feature;
  return features;
}
} // namespace

void DatasetClip::apply( const DatasetLayers &layers, const S101Renderer::StackCover &newCover, const QgsGeometry &newArea )
{
  if ( newCover == cover )
    return;
  cover = newCover;
  area = cover.isEmpty() ? QgsGeometry() : newArea;
  // Layers that were never cut need no restoring.
  if ( !holdsBuilt && area.isNull() )
    return;
  Cut *cut = nullptr;
  if ( !area.isNull() )
  {
    const auto known = std::find_if( cuts.begin(), cuts.end(), [this]( const Cut &made ) { return made.cover == cover; } );
    cut = known != cuts.end() ? &*known : &cuts.emplace_back( Cut { cover, {} } );
  }
  // Fills reach a little way under the covering datasets: two fills that merely meet leave a pale
  // seam where their smoothed edges let the canvas show through.
  const int surfaces = DatasetLayers::slotIndex( S101Renderer::LayerNames::Surfaces );
  for ( int slot = 0; slot < DatasetLayers::SlotCount; ++slot )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( layers.layers[slot] );
    if ( !layer )
      continue;
    if ( !holdsBuilt )
      built[slot] = providerFeatures( layer );
    if ( cut && !cut->lists[slot] )
      cut->lists[slot] = S101Renderer::clipOutside( built[slot], slot == surfaces ? area.buffer( -kFillOverlapDegrees, 2 ) : area );
    replaceLayerFeatures( layer, cut ? *cut->lists[slot] : built[slot] );
  }
  holdsBuilt = true;
}

QgsFeatureList DatasetClip::refill( int slot, const QgsFeatureList &features )
{
  if ( holdsBuilt && slot >= 0 && slot < DatasetLayers::SlotCount )
  {
    built[slot] = features;
    for ( Cut &cut : cuts )
      cut.lists[slot].reset();
  }
  return S101Renderer::clipOutside( features, area );
}

QgsRectangle DatasetClip::extentAsBuilt( int slot, const QgsRectangle &current ) const
{
  if ( !holdsBuilt || slot < 0 || slot >= DatasetLayers::SlotCount )
    return current;
  QgsRectangle extent;
  extent.setMinimal();
  for ( const QgsFeature &feature : built[slot] )
  {
    if ( feature.hasGeometry() )
      extent.combineExtentWith( feature.geometry().boundingBox() );
  }
  return extent;
}

bool replaceLayerFeatures( QgsVectorLayer *layer, const QList<QgsFeature> &features )
{
  if ( !layer || !layer->dataProvider() )
    return false;
  QgsVectorDataProvider *provider = layer->dataProvider();
  if ( provider->capabilities() & ( QgsVectorDataProvider::FastTruncate | QgsVectorDataProvider::DeleteFeatures ) )
  {
    provider->truncate();
  }
  else
  {
    QgsFeatureIds ids;
    QgsFeature feature;
    QgsFeatureIterator it = provider->getFeatures( QgsFeatureRequest().setNoAttributes().setFlags( QgsFeatureRequest::NoGeometry ) );
    while ( it.nextFeature( feature ) )
      ids.insert( feature.id() );
    if ( !ids.isEmpty() )
      provider->deleteFeatures( ids );
  }
  if ( !features.isEmpty() )
  {
    QgsFeatureList list = features;
    provider->addFeatures( list );
  }
  layer->updateExtents();
  layer->triggerRepaint();
  return true;
}
