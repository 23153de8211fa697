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

  //! The position of the slot of a chart layer named exactly \a name, or -1 for any other name.
  static int slotIndex( const QString &name );

  //! The slot of a chart layer named exactly \a name, or null for any other name.
  QgsMapLayer **slotFor( const QString &name );

  //! The layer filed under \a name, or null.
  QgsMapLayer *layer( const QString &name ) const;

  //! True when one of the slots holds \a layer.
  bool holds( const QgsMapLayer *layer ) const;
};
