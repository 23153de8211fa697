#include "app/DatasetLayers.h"

#include "renderer/ChartLayers.h"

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

QgsMapLayer **DatasetLayers::slotFor( const QString &name )
{
  const auto &names = slotNames();
  for ( int i = 0; i < SlotCount; ++i )
  {
    if ( names[i] == name )
      return &layers[i];
  }
  return nullptr;
}

QgsMapLayer *DatasetLayers::layer( const QString &name ) const
{
  const auto &names = slotNames();
  for ( int i = 0; i < SlotCount; ++i )
  {
    if ( names[i] == name )
      return layers[i];
  }
  return nullptr;
}
