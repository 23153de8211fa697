/*
 * Ties each chart-layer name to a fixed position, which is also its index in the layers array;
 * lookups by name go through slotIndex(), an exact, case-sensitive comparison.
 */
#include "app/DatasetLayers.h"

#include "renderer/ChartLayers.h"

#include <algorithm>

const std::array<QString, DatasetLayers::SlotCount> &DatasetLayers::slotNames()
{
  using namespace S101Renderer;
  static const std::array<QString, SlotCount> names { {
    LayerNames::FeaturePointsPortrayed,
    LayerNames::FeaturePoints,
    LayerNames::SoundingsInteger,
    LayerNames::SoundingsDecimal,
    LayerNames::PointSectorLines,
    LayerNames::Curves,
    LayerNames::Surfaces,
  } };
  return names;
}

int DatasetLayers::slotIndex( const QString &name )
{
  const auto &names = slotNames();
  for ( int i = 0; i < SlotCount; ++i )
  {
    if ( names[i] == name )
      return i;
  }
  return -1;
}

QgsMapLayer **DatasetLayers::slotFor( const QString &name )
{
  const int index = slotIndex( name );
  // Points into this object's own array, so writing through it files or clears the layer.
  return index < 0 ? nullptr : &layers[index];
}

QgsMapLayer *DatasetLayers::layer( const QString &name ) const
{
  const int index = slotIndex( name );
  return index < 0 ? nullptr : layers[index];
}

bool DatasetLayers::holds( const QgsMapLayer *layer ) const
{
  // Empty slots are null, so without the first test a null layer would match one.
  return layer && std::find( layers.begin(), layers.end(), layer ) != layers.end();
}
