#pragma once

#include <qgsfeature.h>

class QgsVectorLayer;

namespace S101Renderer
{
/**
 * Adds \a features to the data provider of \a layer and returns how many it refused.
 *
 * The provider stops at the first feature it refuses: the features after it are offered again,
 * one by one, so that one refusal loses only its own feature. Any refusal costs one line through
 * \a log (the builder's render-log writer), naming the layer, the count and the provider's first
 * reason, and counts towards takeRefusedFeatures(). A list the provider takes whole costs one
 * check, nothing per feature.
 */
int addLayerFeatures( QgsVectorLayer *layer, QgsFeatureList &features, void ( *log )( const QString & ) );

//! Features that chart layers refused since the last call, on every thread; the count starts again at 0.
int takeRefusedFeatures();
} // namespace S101Renderer
