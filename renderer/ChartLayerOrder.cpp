/*
 * Sorts map layers by the position of their name in a fixed top-to-bottom list.
 */
#include "renderer/ChartLayerOrder.h"

#include "renderer/ChartLayers.h"

#include <qgsmaplayer.h>

#include <algorithm>

namespace S101Renderer
{
QList<QgsMapLayer *> chartLayerStackOrder( const QList<QgsMapLayer *> &layers )
{
  const QStringList topFirst = { LayerNames::SoundingsDecimal, LayerNames::SoundingsInteger,
                                 LayerNames::FeaturePointsPortrayed, LayerNames::FeaturePoints,
                                 LayerNames::PointSectorLines, LayerNames::Curves,
                                 LayerNames::Surfaces };
  const auto rank = [&]( const QgsMapLayer *layer ) {
    const int position = layer ? topFirst.indexOf( layer->name() ) : -1;
    // Null layers and unlisted names get rank 7, just below the surfaces at 6.
    return position < 0 ? topFirst.size() : position;
  };
  QList<QgsMapLayer *> ordered = layers;
  // The sort must be stable, since all layers outside the list share one rank and have to keep
  // their given order.
  std::stable_sort( ordered.begin(), ordered.end(),
                    [&]( const QgsMapLayer *a, const QgsMapLayer *b ) { return rank( a ) < rank( b ); } );
  return ordered;
}
} // namespace S101Renderer
