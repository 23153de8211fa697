#include "renderer/ChartStack.h"

#include "renderer/ChartLayers.h"
#include "renderer/GeometryHelpers.h"

#include <qgsgeometryengine.h>

#include <algorithm>
#include <memory>

namespace S101Renderer
{
void ChartStack::add( const QString &key, const DatasetCoverage &coverage )
{
  remove( key );
  entries.push_back( Entry { key, coverage, nextSequence++ } );
}

void ChartStack::remove( const QString &key )
{
  entries.erase( std::remove_if( entries.begin(), entries.end(), [&key]( const Entry &entry ) { return entry.key == key; } ),
                 entries.end() );
}

void ChartStack::clear()
{
  entries.clear();
}

bool ChartStack::above( const Entry &upper, const Entry &lower )
{
  const int upperScale = upper.coverage.compilationScale;
  const int lowerScale = lower.coverage.compilationScale;
  if ( ( upperScale > 0 ) != ( lowerScale > 0 ) )
    return upperScale > 0;
  if ( upperScale != lowerScale )
    return upperScale < lowerScale;
  return upper.sequence < lower.sequence;
}

QStringList ChartStack::topFirst() const
{
  std::vector<const Entry *> ordered;
  ordered.reserve( entries.size() );
  for ( const Entry &entry : entries )
    ordered.push_back( &entry );
  std::sort( ordered.begin(), ordered.end(), []( const Entry *a, const Entry *b ) { return above( *a, *b ); } );
  QStringList keys;
  for ( const Entry *entry : ordered )
    keys << entry->key;
  return keys;
}

const ChartStack::Entry *ChartStack::find( const QString &key ) const
{
  const auto it = std::find_if( entries.begin(), entries.end(), [&key]( const Entry &entry ) { return entry.key == key; } );
  return it == entries.end() ? nullptr : &*it;
}

QStringList ChartStack::coveringAbove( const QString &key ) const
{
  const Entry *lower = find( key );
  if ( !lower )
    return {};
  const int lowerScale = lower->coverage.compilationScale;
  const QgsGeometry &lowerArea = lower->coverage.area;
  QStringList keys;
  for ( const QString &candidate : topFirst() )
  {
    const Entry *upper = find( candidate );
    const int upperScale = upper->coverage.compilationScale;
    if ( upper == lower || upperScale <= 0 || ( lowerScale > 0 && upperScale >= lowerScale ) )
      continue;
    const QgsGeometry &upperArea = upper->coverage.area;
    if ( upperArea.isNull() || ( !lowerArea.isNull() && !upperArea.intersects( lowerArea ) ) )
      continue;
    keys << candidate;
  }
  return keys;
}

QgsGeometry ChartStack::areaOf( const QStringList &keys ) const
{
  QVector<QgsGeometry> areas;
  for ( const QString &key : keys )
  {
    const Entry *entry = find( key );
    if ( entry && !entry->coverage.area.isNull() )
      areas << entry->coverage.area;
  }
  if ( areas.isEmpty() )
    return QgsGeometry();
  return areas.size() == 1 ? areas.first() : QgsGeometry::unaryUnion( areas );
}

QgsFeatureList clipOutside( const QgsFeatureList &features, const QgsGeometry &area )
{
  if ( area.isNull() || area.isEmpty() )
    return features;
  std::unique_ptr<QgsGeometryEngine> engine( QgsGeometry::createGeometryEngine( area.constGet() ) );
  engine->prepareGeometry();
  const QgsRectangle box = area.boundingBox();

  // The features of one layer: their fields are alike.
  const int screenSized = features.isEmpty() ? -1 : features.first().fields().indexFromName( ScreenMillimetresField );
  QgsFeatureList kept;
  kept.reserve( features.size() );
  for ( const QgsFeature &feature : features )
  {
    QgsGeometry geometry = feature.geometry();
    // A line drawn at a fixed size on the screen around its first vertex goes or stays with that point.
    if ( screenSized >= 0 && !feature.attribute( screenSized ).isNull() && !geometry.isNull() )
      geometry = QgsGeometry( geometry.vertexAt( 0 ).clone() );
    if ( geometry.isNull() || !box.intersects( geometry.boundingBox() ) || !engine->intersects( geometry.constGet() ) )
    {
      kept << feature;
      continue;
    }
    if ( geometry.type() == QgsWkbTypes::PointGeometry || engine->contains( geometry.constGet() ) )
      continue;

    // Only the part of the area around the feature takes part in the cut.
    QgsRectangle around = geometry.boundingBox();
    around.grow( std::max( around.width(), around.height() ) * 0.01 + 1e-9 );
    const QgsGeometry local = QgsGeometry( area ).clipped( around );
    QgsGeometry rest = geometry.difference( local );
    if ( rest.isNull() )
      rest = geometry.makeValid().difference( local );
    if ( rest.isNull() )
    {
      kept << feature;
      continue;
    }
    if ( rest.isEmpty() )
      continue;
    QgsFeature cut = feature;
    cut.setGeometry( rest );
    // A surface's symbols and text stay on the part that is left.
    const int anchorField = cut.fields().lookupField( SURFACE_ANCHOR_X_FIELD );
    if ( anchorField >= 0 && !cut.attribute( anchorField ).isNull() )
      setSurfaceAnchor( cut );
    kept << cut;
  }
  return kept;
}
} // namespace S101Renderer
