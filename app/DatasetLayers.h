#pragma once

#include <QString>

#include <array>

class QgsMapLayer;

/**
 * The chart layers of one dataset, filed by their exact names. The slots point
 * to layers that the QGIS project owns; whoever removes a layer from the
 * project clears its slot.
 */
struct DatasetLayers
{
  static constexpr int SlotCount = 7;

  //! Layer per slot, in the order of slotNames().
  std::array<QgsMapLayer *, SlotCount> layers {};

  //! The chart-layer names in slot order.
  static const std::array<QString, SlotCount> &slotNames();

  //! The slot of a chart layer named exactly \a name, or null for any other name.
  QgsMapLayer **slotFor( const QString &name );

  //! The layer filed under \a name, or null.
  QgsMapLayer *layer( const QString &name ) const;
};
