/*
 * Turns the switched-off type codes into layer filters. applyTo() gives one shared NOT IN filter
 * to the layers other than the soundings, then switches the sounding layers as a whole. A filter
 * is set only where its text differs from the layer's present one.
 */
#include "app/DatasetViewState.h"

#include "app/DatasetLayers.h"
#include "renderer/ChartLayers.h"

#include <QStringList>

#include <qgslayertree.h>
#include <qgslayertreegroup.h>
#include <qgslayertreelayer.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <algorithm>

namespace
{
void setSubset( QgsMapLayer *layer, const QString &subset )
{
  if ( auto *vector = qobject_cast<QgsVectorLayer *>( layer ) )
  {
    if ( vector->subsetString() != subset )
      vector->setSubsetString( subset );
  }
}
} // namespace

QString DatasetViewState::subsetString() const
{
  if ( hiddenCodes.isEmpty() )
    return QString();
  QList<quint16> codes = hiddenCodes.values();
  // A QSet has no fixed order; sorting gives equal sets equal text, which the comparison in
  // setSubset() relies on. Codes 30 and 7 give "NFTC" NOT IN (7,30).
  std::sort( codes.begin(), codes.end() );
  QStringList texts;
  for ( const quint16 code : qAsConst( codes ) )
    texts << QString::number( code );
  return QStringLiteral( "\"NFTC\" NOT IN (%1)" ).arg( texts.join( QLatin1Char( ',' ) ) );
}

void DatasetViewState::applyTo( const DatasetLayers &layers ) const
{
  using namespace S101Renderer;
  const QString subset = subsetString();
  for ( int i = 0; i < DatasetLayers::SlotCount; ++i )
  {
    const QString &name = DatasetLayers::slotNames()[i];
    if ( name == LayerNames::SoundingsInteger || name == LayerNames::SoundingsDecimal )
      continue;
    setSubset( layers.layers[i], subset );
  }

  // Without a sounding type the sounding layers keep the filter, labels and check they have.
  if ( soundingCode == 0 )
    return;
  const bool visible = !soundingsHidden();
  QgsLayerTree *tree = QgsProject::instance()->layerTreeRoot();
  for ( const QString &name : { LayerNames::SoundingsInteger, LayerNames::SoundingsDecimal } )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( layers.layer( name ) );
    if ( !layer )
      continue;
    // 1=0 holds for no feature, so a hidden layer yields none.
    setSubset( layer, visible ? QString() : QStringLiteral( "1=0" ) );
    layer->setLabelsEnabled( visible );
    layer->triggerRepaint();
    if ( QgsLayerTreeLayer *node = tree ? tree->findLayer( layer ) : nullptr )
      node->setItemVisibilityChecked( visible );
  }
}
