#include "renderer/SurfaceLayerBuilder.h"

#include <qgsfeature.h>
#include <qgsgeometry.h>
#include <qgsgeometryengine.h>
#include <qgsrectangle.h>

#include <algorithm>
#include <memory>
#include <vector>

void SurfaceLayerBuilder::punchContainmentHoles( QList<QgsFeature> &features, const QHash<quint16, QString> &typeNames )
{
  if ( features.size() < 2 )
    return;

  struct Candidate
  {
    int position = 0;
    bool punched = false;
    QgsRectangle box;
    double area = 0.0;
  };
  std::vector<Candidate> candidates;
  for ( int i = 0; i < features.size(); ++i )
  {
    const QgsFeature &feature = features.at( i );
    const QString typeName = typeNames.value( static_cast<quint16>( feature.attribute( QStringLiteral( "NFTC" ) ).toInt() ) );
    if ( !SurfaceTypeRole::isContained( typeName ) )
      continue;
    const QgsGeometry geometry = feature.geometry();
    if ( geometry.isNull() || geometry.isEmpty() )
      continue;
    Candidate candidate;
    candidate.position = i;
    candidate.punched = SurfaceTypeRole::isPunched( typeName );
    candidate.box = geometry.boundingBox();
    candidate.area = candidate.box.width() * candidate.box.height();
    candidates.push_back( candidate );
  }
  if ( candidates.size() < 2 )
    return;

  // Largest first; equal boxes keep the feature order, so the result is the same on every run.
  std::stable_sort( candidates.begin(), candidates.end(), []( const Candidate &a, const Candidate &b ) { return a.area > b.area; } );

  for ( std::size_t a = 0; a + 1 < candidates.size(); ++a )
  {
    const Candidate &outer = candidates[a];
    if ( !outer.punched )
      continue;
    QgsGeometry punched = features.at( outer.position ).geometry();
    std::unique_ptr<QgsGeometryEngine> engine;
    bool changed = false;
    for ( std::size_t b = a + 1; b < candidates.size(); ++b )
    {
      const Candidate &inner = candidates[b];
      if ( !outer.box.contains( inner.box ) )
        continue;
      const QgsGeometry hole = features.at( inner.position ).geometry();
      if ( !engine )
      {
        // Prepared once per state of the punched geometry: most tests are contains() on it.
        engine.reset( QgsGeometry::createGeometryEngine( punched.constGet() ) );
        engine->prepareGeometry();
      }
      if ( !engine->contains( hole.constGet() ) )
        continue;
      const QgsGeometry difference = punched.difference( hole );
      if ( difference.isNull() || difference.isEmpty() )
        continue;
      punched = difference;
      changed = true;
      engine.reset();
    }
    if ( changed )
      features[outer.position].setGeometry( punched );
  }
}
