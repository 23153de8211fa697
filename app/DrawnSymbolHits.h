#pragma once

#include <QPointF>
#include <QSet>

class QgsMapSettings;
class QgsVectorLayer;

/**
 * The features of a point layer whose drawn symbol covers a pixel of the map: each symbol's
 * extent as the layer's renderer draws it at the map's scale (its size, already grown by the
 * symbol-size multiplier, its pivot offset and its rotation), widened by \a slackPixels on every
 * side. Styles the renderer keeps invisible and symbols out of their scale band count for
 * nothing. \a pixel is in the units of the settings' map-to-pixel transform. Returns the values
 * of the layer's "FRID" field; empty for a layer without one or without a renderer.
 */
QSet<int> featuresDrawnAt( const QgsVectorLayer &layer, const QgsMapSettings &settings, const QPointF &pixel, double slackPixels );
