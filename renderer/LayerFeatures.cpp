#include "renderer/LayerFeatures.h"

#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <atomic>

namespace S101Renderer
{
namespace
{
// Layers are built on worker threads too; the viewer reads the count after a build.
std::atomic<int> refusedFeatures { 0 };
} // namespace

int addLayerFeatures( QgsVectorLayer *layer, QgsFeatureList &features, void ( *log )( const QString & ) )
{
  QgsVectorDataProvider *provider = layer ? layer->dataProvider() : nullptr;
  if ( !provider || features.isEmpty() )
    return 0;
  if ( provider->addFeatures( features ) )
    return 0;

  // A reason may quote the value it refused, which can be a whole rule's output.
  const QString reason = provider->errors().value( 0 ).left( 300 );
  // The provider gives an id to the feature it refuses too: what it took is what it holds.
  QgsFeatureIds given;
  for ( const QgsFeature &feature : qAsConst( features ) )
  {
    if ( !FID_IS_NULL( feature.id() ) )
      given.insert( feature.id() );
  }
  QgsFeatureIds held;
  QgsFeatureIterator it = provider->getFeatures(
    QgsFeatureRequest().setFilterFids( given ).setNoAttributes().setFlags( QgsFeatureRequest::NoGeometry ) );
  QgsFeature found;
  while ( it.nextFeature( found ) )
    held.insert( found.id() );

  // The rest are offered one at a time.
  int refused = 0;
  for ( const QgsFeature &feature : qAsConst( features ) )
  {
    if ( held.contains( feature.id() ) )
      continue;
    QgsFeatureList one { feature };
    one.first().setId( FID_NULL );
    if ( !provider->addFeatures( one ) )
      ++refused;
  }
  provider->clearErrors();
  if ( refused == 0 )
    return 0;
  refusedFeatures += refused;
  if ( log )
    log( QStringLiteral( "%1: %2 of %3 features refused by the layer, not drawn: %4" )
           .arg( layer->name() )
           .arg( refused )
           .arg( features.size() )
           .arg( reason ) );
  return refused;
}

int takeRefusedFeatures()
{
  return refusedFeatures.exchange( 0 );
}
} // namespace S101Renderer
