/*
 * Gathers the scales and merged surfaces of a dataset's DataCoverage features in one pass,
 * repairing invalid surfaces before they join a union.
 */
#include "renderer/DatasetCoverage.h"

#include "renderer/GeometryHelpers.h"
#include "s101/VeskS101Dataset.h"

#include <algorithm>
#include <utility>

namespace S101Renderer
{
DatasetCoverage datasetCoverage( const VeskS101Dataset &dataset )
{
  DatasetCoverage coverage;
  QVector<QgsGeometry> parts;
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.typeName != QLatin1String( "DataCoverage" ) )
      continue;
    CoverageArea own;
    // Negative scales are clamped to 0, which stands for not given.
    own.maximumDisplayScale = std::max( feature.attributeInt( QStringLiteral( "maximumDisplayScale" ), 0 ), 0 );
    own.minimumDisplayScale = std::max( feature.attributeInt( QStringLiteral( "minimumDisplayScale" ), 0 ), 0 );
    // Comes before the compilation scale is read, so a maximum of 50000 with a minimum of 10000
    // counts there as 10000.
    if ( own.maximumDisplayScale > 0 && own.minimumDisplayScale > 0 && own.maximumDisplayScale > own.minimumDisplayScale )
    {
      std::swap( own.maximumDisplayScale, own.minimumDisplayScale );
      ++coverage.swappedRanges;
    }
    const int scale = own.maximumDisplayScale;
    if ( scale > 0 && ( coverage.compilationScale == 0 || scale < coverage.compilationScale ) )
      coverage.compilationScale = scale;
    QVector<QgsGeometry> ownParts;
    for ( const SurfacePrimitive *surface : feature.surfaceRefs )
    {
      // The smallest closed ring is a triangle with its first point repeated, so 4 points. A
      // shorter outer ring drops the surface, a shorter inner one just that hole.
      if ( !surface || surface->outerRing.size() < 4 )
        continue;
      QgsPolygonXY polygon { toPolylineXY( surface->outerRing ) };
      for ( const QVector<QPointF> &inner : surface->innerRings )
      {
        if ( inner.size() >= 4 )
          polygon.append( toPolylineXY( inner ) );
      }
      QgsGeometry part = QgsGeometry::fromPolygonXY( polygon );
      // A coverage that GEOS finds invalid would make every clip against it fail.
      if ( !part.isGeosValid() )
        part = part.makeValid();
      if ( !part.isNull() && !part.isEmpty() )
        ownParts << part;
    }
    if ( ownParts.size() == 1 )
      own.area = ownParts.first();
    else if ( !ownParts.isEmpty() )
      own.area = QgsGeometry::unaryUnion( ownParts );
    parts << ownParts;
    // A feature without usable surfaces is still listed, with a null area, and its scales count.
    coverage.areas << own;
  }
  // The total is merged from the single surfaces; one alone is used as it stands.
  if ( parts.size() == 1 )
    coverage.area = parts.first();
  else if ( !parts.isEmpty() )
    coverage.area = QgsGeometry::unaryUnion( parts );
  return coverage;
}
} // namespace S101Renderer
