#include "renderer/DatasetCoverage.h"

#include "renderer/GeometryHelpers.h"
#include "s101/VeskS101Dataset.h"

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
    const int scale = feature.attributeInt( QStringLiteral( "maximumDisplayScale" ), 0 );
    if ( scale > 0 && ( coverage.compilationScale == 0 || scale < coverage.compilationScale ) )
      coverage.compilationScale = scale;
    for ( const SurfacePrimitive *surface : feature.surfaceRefs )
    {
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
        parts << part;
    }
  }
  if ( parts.size() == 1 )
    coverage.area = parts.first();
  else if ( !parts.isEmpty() )
    coverage.area = QgsGeometry::unaryUnion( parts );
  return coverage;
}
} // namespace S101Renderer
