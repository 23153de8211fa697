#include "renderer/ChartStack.h"

#include "renderer/ChartLayers.h"
#include "renderer/GeometryHelpers.h"

#include <QSet>

#include <qgsgeometryengine.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace S101Renderer
{
void ChartStack::add( const QString &key, const DatasetCoverage &coverage )
{
  remove( key );
  Entry entry { key, coverage.compilationScale, {}, nextSequence++ };
  for ( const CoverageArea &area : coverage.areas )
  {
    // An area without display scales is judged by its dataset's compilation scale.
    const int scale = area.maximumDisplayScale > 0 ? area.maximumDisplayScale : coverage.compilationScale;
    entry.areas << Area { area.area, scale, area.minimumDisplayScale };
  }
  // Without coverage features the dataset is judged as one area, everywhere when it has no surface.
  if ( entry.areas.isEmpty() )
    entry.areas << Area { coverage.area, coverage.compilationScale, 0 };
  entries.push_back( std::move( entry ) );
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

bool ChartStack::zoomedOut( const Entry &entry, double scale )
{
  bool scaled = false;
  for ( const Area &area : entry.areas )
  {
    if ( area.scale <= 0 )
      continue;
    if ( area.inRangeAt( scale ) )
      return false;
    scaled = true;
  }
  return scaled;
}

bool ChartStack::above( const Entry &upper, const Entry &lower, double scale )
{
  // In range (or zoomed in) by scale, the larger on top; then zoomed out, the smaller on top, as
  // each gives way to those of a smaller scale; then those without a scale.
  const auto group = [scale]( const Entry &entry ) { return entry.compilationScale <= 0 ? 2 : zoomedOut( entry, scale ) ? 1 : 0; };
  const int upperGroup = group( upper );
  const int lowerGroup = group( lower );
  if ( upperGroup != lowerGroup )
    return upperGroup < lowerGroup;
  const int upperScale = upper.compilationScale;
  const int lowerScale = lower.compilationScale;
  if ( upperScale != lowerScale )
    return upperGroup == 1 ? upperScale > lowerScale : upperScale < lowerScale;
  return upper.sequence < lower.sequence;
}

bool ChartStack::hides( const Area &hider, const Area &hidden, double scale )
{
  if ( hider.scale <= 0 || hider.geometry.isNull() )
    return false;
  if ( hidden.scale <= 0 )
    return true;
  if ( hider.scale < hidden.scale )
    return hider.inRangeAt( scale );
  if ( hider.scale > hidden.scale )
    return !hidden.inRangeAt( scale );
  return false;
}

QStringList ChartStack::topFirst( double scale ) const
{
  std::vector<const Entry *> ordered;
  ordered.reserve( entries.size() );
  for ( const Entry &entry : entries )
    ordered.push_back( &entry );
  std::sort( ordered.begin(), ordered.end(), [scale]( const Entry *a, const Entry *b ) { return above( *a, *b, scale ); } );
  QStringList keys;
  for ( const Entry *entry : ordered )
    keys << entry->key;
  return keys;
}

int ChartStack::scaleBand( double scale ) const
{
  if ( !( scale > 0.0 ) )
    return -1;
  QSet<int> passed;
  for ( const Entry &entry : entries )
  {
    for ( const Area &area : entry.areas )
    {
      if ( area.smallest > 0 && scale > area.smallest )
        passed.insert( area.smallest );
    }
  }
  return passed.size();
}

const ChartStack::Entry *ChartStack::find( const QString &key ) const
{
  const auto it = std::find_if( entries.begin(), entries.end(), [&key]( const Entry &entry ) { return entry.key == key; } );
  return it == entries.end() ? nullptr : &*it;
}

StackCover ChartStack::coverAt( const QString &key, double scale ) const
{
  StackCover cover;
  const Entry *hidden = find( key );
  if ( !hidden )
    return cover;
  // In the order the datasets were added: the same hiders give the same cover at every scale.
  for ( const Entry &entry : entries )
  {
    const Entry *hider = &entry;
    if ( hider == hidden )
      continue;
    for ( int own = 0; own < hidden->areas.size(); ++own )
    {
      const Area &ownArea = hidden->areas.at( own );
      for ( int area = 0; area < hider->areas.size(); ++area )
      {
        const Area &hiderArea = hider->areas.at( area );
        if ( !hides( hiderArea, ownArea, scale ) )
          continue;
        if ( !ownArea.geometry.isNull() && !hiderArea.geometry.intersects( ownArea.geometry ) )
          continue;
        cover.parts << StackCover::Part { hider->key, area, own };
      }
    }
  }
  return cover;
}

QgsGeometry ChartStack::areaOf( const QString &key, const StackCover &cover ) const
{
  const Entry *hidden = find( key );
  if ( !hidden )
    return QgsGeometry();
  QVector<QgsGeometry> areas;
  for ( const StackCover::Part &part : cover.parts )
  {
    const Entry *hider = find( part.key );
    if ( !hider || part.area < 0 || part.area >= hider->areas.size() || part.own < 0 || part.own >= hidden->areas.size() )
      continue;
    const QgsGeometry &hiderArea = hider->areas.at( part.area ).geometry;
    const QgsGeometry &ownArea = hidden->areas.at( part.own ).geometry;
    // With one area of its own, all of the dataset's data lies in it: the hider's area is cut as it is.
    if ( hidden->areas.size() == 1 || ownArea.isNull() )
      areas << hiderArea;
    else
      areas << hiderArea.intersection( ownArea );
  }
  areas.erase( std::remove_if( areas.begin(), areas.end(), []( const QgsGeometry &area ) { return area.isNull() || area.isEmpty(); } ),
               areas.end() );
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
