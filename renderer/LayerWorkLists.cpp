/*
 * Sorts a dataset's features into per-geometry work lists, all within the constructor; afterwards
 * the results are only read through const getters. A first loop over the points notes the ids that
 * have a depth. A second loop reads each feature's spatial associations, records type codes as it
 * meets record ids, and appends the feature's position to the matching lists. Walking the features
 * in order is what makes the lists ascend and lets the first reference win.
 */
#include "renderer/LayerWorkLists.h"

#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include <QSet>

#include <cmath>

namespace S101Renderer
{
namespace
{
//! A record keeps the type code of the first feature that refers to it.
void keepFirstTypeCode( QHash<int, quint16> &typeCodes, int recordId, quint16 typeCode )
{
  if ( !typeCodes.contains( recordId ) )
    typeCodes.insert( recordId, typeCode );
}

//! True when \a catalogue knows the type named \a typeName and lets it stand without geometry.
bool mayLackGeometry( const FeatureCatalogue *catalogue, const QString &typeName )
{
  // Without a catalogue no type is excused, so features of any type can be counted as lacking
  // geometry.
  if ( !catalogue )
    return false;
  const auto type = catalogue->featureTypesByCode.constFind( typeName );
  return type != catalogue->featureTypesByCode.constEnd() && ( type->permittedPrimitives & FeatureType::NoGeometryBit );
}
} // namespace

LayerWorkLists::LayerWorkLists( const VeskS101Dataset &dataset, const FeatureCatalogue *catalogue )
{
  // The sounding layers draw every multipoint member with a depth: such a multipoint is drawn.
  QSet<int> multiPointsWithDepth;
  for ( const PointPrimitive &point : dataset.points.items )
  {
    // One finite depth among the points sharing an id is enough to mark that id.
    if ( std::isfinite( point.z ) )
      multiPointsWithDepth.insert( point.id );
  }
  // Only a guess at an even split, to save reallocations: 10 features reserve 3 places in each
  // list, which still grow as needed.
  const int third = static_cast<int>( dataset.features.size() / 3 );
  mPointFeatures.reserve( third );
  mCurveFeatures.reserve( third );
  mSurfaceFeatures.reserve( third );

  for ( size_t i = 0; i < dataset.features.size(); ++i )
  {
    const S101Feature &feature = dataset.features[i];
    bool hasPoint = false;
    bool hasCurve = false;
    bool hasSurface = false;
    bool hasSoundings = false;
    for ( const SpatialAssociation &association : feature.spatialAssociations )
    {
      switch ( association.kind )
      {
        case PrimitiveKind::MultiPoint:
          hasSoundings = hasSoundings || multiPointsWithDepth.contains( association.recordId );
          break;
        case PrimitiveKind::Point:
          keepFirstTypeCode( mPointTypeCodes, association.recordId, feature.typeCode );
          hasPoint = true;
          break;
        case PrimitiveKind::Curve:
        case PrimitiveKind::CompositeCurve:
          hasCurve = true;
          break;
        case PrimitiveKind::Surface:
          keepFirstTypeCode( mSurfaceTypeCodes, association.recordId, feature.typeCode );
          hasSurface = true;
          break;
        default:
          break;
      }
    }
    // An association can name a composite curve, so the codes are keyed by the ids of the resolved
    // curves, not by the association's record id.
    if ( hasCurve )
    {
      for ( const CurvePrimitive *curve : feature.curveRefs )
      {
        if ( curve )
          keepFirstTypeCode( mCurveTypeCodes, curve->id, feature.typeCode );
      }
    }
    // The flags add a position at most once per list, however many associations of that kind the
    // feature has.
    const qsizetype index = static_cast<qsizetype>( i );
    if ( hasPoint )
      mPointFeatures << index;
    if ( hasCurve )
      mCurveFeatures << index;
    if ( hasSurface )
      mSurfaceFeatures << index;
    if ( !hasPoint && !hasCurve && !hasSurface && !hasSoundings && !mayLackGeometry( catalogue, feature.typeName ) )
      mNoGeometryCounts[feature.typeName] += 1;
  }
}
} // namespace S101Renderer
