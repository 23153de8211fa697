#pragma once

#include <QList>

class QgsMapLayer;

namespace S101Renderer
{
/**
 * \a layers in the order a map draws them, top first (the order of
 * QgsMapSettings::setLayers and of a layer tree): soundings, portrayed
 * points, the plain points, sector lines, curves, surfaces. Layers are known
 * by their chart-layer names; others go below, in their given order.
 */
QList<QgsMapLayer *> chartLayerStackOrder( const QList<QgsMapLayer *> &layers );
} // namespace S101Renderer
