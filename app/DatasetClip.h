#pragma once

#include "app/DatasetLayers.h"

#include <QStringList>

#include <qgsfeature.h>
#include <qgsgeometry.h>

#include <array>

/**
 * What the chart layers of one dataset leave out because datasets of a
 * larger scale cover that part of the map: which datasets, the area they
 * cover, and the layers' own features as built, kept from the first cut on
 * so that a cut can be made anew, or undone, when a covering dataset comes
 * or goes.
 */
struct DatasetClip
{
  //! The covering datasets' keys, top first; empty while nothing covers.
  QStringList coveringKeys;
  //! Their area; null while nothing covers.
  QgsGeometry area;
  //! The features of each slot's layer as built (from the provider, unfiltered).
  std::array<QgsFeatureList, DatasetLayers::SlotCount> built;
  //! True once built holds the layers' features.
  bool holdsBuilt = false;

  /**
   * Cuts the layers of \a layers out of \a newArea, covered by \a keys: the
   * features as built go back in, without what lies in the area. Nothing
   * happens when the same datasets cover as before.
   */
  void apply( const DatasetLayers &layers, const QStringList &keys, const QgsGeometry &newArea );

  /**
   * The features of a slot's layer refilled with \a features (the
   * soundings after a zoom): kept as built when a cut is held, and returned
   * without what the area covers.
   */
  QgsFeatureList refill( int slot, const QgsFeatureList &features );
};

/**
 * Replaces every feature of \a layer by \a features; the layer keeps its id,
 * name, style, filter and place. False without a layer or provider.
 */
bool replaceLayerFeatures( QgsVectorLayer *layer, const QList<QgsFeature> &features );
