#pragma once

#include "app/DatasetLayers.h"
#include "renderer/ChartStack.h"

#include <qgsfeature.h>
#include <qgsgeometry.h>

#include <array>
#include <optional>
#include <vector>

/**
 * What the chart layers of one dataset leave out because other datasets
 * draw in its place at the display scale shown: which coverage areas, the
 * area they cover, and the layers' own features as built, kept from the
 * first cut on so that a cut can be made anew, or undone, when a covering
 * dataset comes or goes or the scale changes.
 */
struct DatasetClip
{
  //! The covering areas; empty while nothing covers.
  S101Renderer::StackCover cover;
  //! Their area; null while nothing covers.
  QgsGeometry area;
  //! The features of each slot's layer as built (from the provider, unfiltered).
  std::array<QgsFeatureList, DatasetLayers::SlotCount> built;
  //! True once built holds the layers' features.
  bool holdsBuilt = false;

  //! A cut made before, per slot (none where a refill came since): a scale shown again is cut at once.
  struct Cut
  {
    S101Renderer::StackCover cover;
    std::array<std::optional<QgsFeatureList>, DatasetLayers::SlotCount> lists;
  };
  std::vector<Cut> cuts;

  /**
   * Cuts the layers of \a layers out of \a newArea, covered by \a newCover:
   * the features as built go back in, without what lies in the area.
   * Nothing happens when the same areas cover as before.
   */
  void apply( const DatasetLayers &layers, const S101Renderer::StackCover &newCover, const QgsGeometry &newArea );

  /**
   * The features of a slot's layer refilled with \a features (the
   * soundings after a zoom): kept as built when a cut is held, and returned
   * without what the area covers.
   */
  QgsFeatureList refill( int slot, const QgsFeatureList &features );

  //! The extent of a slot's features as built: \a current, the layer's own, while nothing was cut.
  QgsRectangle extentAsBuilt( int slot, const QgsRectangle &current ) const;
};

/**
 * Replaces every feature of \a layer by \a features; the layer keeps its id,
 * name, style, filter and place. False without a layer or provider.
 */
bool replaceLayerFeatures( QgsVectorLayer *layer, const QList<QgsFeature> &features );
