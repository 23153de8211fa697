/*
 * Prints a loaded feature catalogue and an assembled dataset as "key: value" lines on standard
 * output. The catalogue step comes first in a run and reports success or failure through its
 * return value. The summary step then runs once per parsed dataset: it walks the points, surfaces
 * and features to build its own tallies, and prints them before the integrity counters the dataset
 * already carries. It changes nothing in the dataset, and the two steps share no state.
 */
#include "DatasetModelSummary.h"

#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

namespace
{
void line( const char *key, qint64 value )
{
  // printf does not convert its arguments, so the value is cast to exactly the type that %lld
  // expects.
  std::printf( "%s: %lld\n", key, static_cast<long long>( value ) );
}

// Only the first candidate is tested for existence. The data folder's path is returned unchecked,
// so a catalogue missing there shows up as a load failure in the caller.
QString defaultCataloguePath()
{
  const QString besideExecutable = FeatureCatalogue::pathIn( QCoreApplication::applicationDirPath() );
  if ( QFileInfo::exists( besideExecutable ) )
    return besideExecutable;
  const QByteArray env = qgetenv( "S101_DATA_DIR" );
  // A variable that is set but empty counts as unset and gives the built-in folder.
  const QString dataDir = env.isEmpty() ? QStringLiteral( VESK_DEFAULT_DATA_DIR ) : QString::fromLocal8Bit( env );
  return FeatureCatalogue::pathIn( dataDir );
}
} // namespace

bool loadFeatureCatalogue( FeatureCatalogue &catalogue, const QString &path )
{
  QString error;
  const QString cataloguePath = path.isEmpty() ? defaultCataloguePath() : path;
  if ( !catalogue.load( cataloguePath, error ) )
  {
    std::printf( "fc: failed %s\n", error.toUtf8().constData() );
    // Standard output may be buffered, so it is flushed to keep the "fc:" line ahead of the error
    // message when both streams go to the same place.
    std::fflush( stdout );
    std::fprintf( stderr, "s101-inspect: feature catalogue %s: %s\n", cataloguePath.toUtf8().constData(), error.toUtf8().constData() );
    return false;
  }
  int listedValues = 0;
  for ( const SimpleAttribute &attribute : catalogue.simpleAttributesByCode )
    listedValues += attribute.listedValues.size();
  std::printf( "fc: loaded simple=%d complex=%d featureTypes=%d listedValues=%d\n", catalogue.simpleAttributesByCode.size(),
               catalogue.complexAttributesByCode.size(), catalogue.featureTypesByCode.size(), listedValues );
  return true;
}

void printModelSummary( const VeskS101Dataset &dataset )
{
  qint64 soundings = 0;
  for ( const PointPrimitive &point : dataset.points.items )
  {
    // A point counts as a sounding when its z is finite; NaN or infinity means it has no depth to
    // count.
    if ( std::isfinite( point.z ) )
      ++soundings;
  }
  qint64 outer = 0;
  qint64 inner = 0;
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
  {
    // A surface adds at most one outer ring. Three surfaces with two holes each, one of them with
    // an empty outer ring, give rings.outer 2 and rings.inner 6.
    outer += surface.outerRing.isEmpty() ? 0 : 1;
    inner += static_cast<qint64>( surface.innerRings.size() );
  }
  qint64 untyped = 0;
  qint64 attributes = 0;
  qint64 unresolved = 0;
  for ( const S101Feature &feature : dataset.features )
  {
    untyped += feature.typeName.isEmpty() ? 1 : 0;
    attributes += feature.attributes.size();
    // An attribute with an empty code is still part of the total above: three attributes, one
    // without a code, add 3 to attributes and 1 to unresolved.
    for ( const FeatureAttribute &attribute : feature.attributes )
      unresolved += attribute.code.isEmpty() ? 1 : 0;
  }
  line( "features", static_cast<qint64>( dataset.features.size() ) );
  line( "points.items", static_cast<qint64>( dataset.points.items.size() ) );
  line( "points.soundings", soundings );
  line( "curves", static_cast<qint64>( dataset.curves.items.size() ) );
  line( "composites", dataset.compositeCurveParts.size() );
  line( "surfaces", static_cast<qint64>( dataset.surfaces.items.size() ) );
  line( "rings.outer", outer );
  line( "rings.inner", inner );
  line( "features.untyped", untyped );
  line( "attributes", attributes );
  line( "unresolved.attributes", unresolved );
  // These values are printed as the dataset holds them. Its unresolvedAttributes is separate from
  // the tally made above, and nothing here compares the two.
  const DatasetIntegrity &integrity = dataset.integrity;
  line( "integrity.missing_references", integrity.missingReferences );
  line( "integrity.duplicate_ids", integrity.duplicateIds );
  line( "integrity.zero_ids", integrity.zeroIds );
  line( "integrity.cyclic_references", integrity.cyclicReferences );
  line( "integrity.open_rings", integrity.openRings );
  line( "integrity.wrong_value_types", integrity.wrongValueTypes );
  line( "integrity.unresolved_attributes", integrity.unresolvedAttributes );
  line( "integrity.bad_factors", integrity.badFactors );
  line( "integrity.coordinates_out_of_range", integrity.coordinatesOutOfRange );
  line( "integrity.positions_outside_coverage", integrity.positionsOutsideCoverage );
  line( "integrity.identification_oddities", static_cast<qint64>( integrity.identificationOddities.size() ) );
  line( "integrity.unbuilt_curves", integrity.unbuiltCurves );
  line( "integrity.unbuilt_surfaces", integrity.unbuiltSurfaces );
  line( "integrity.points_without_coordinates", integrity.pointsWithoutCoordinates );
  line( "integrity.unresolved_feature_types", integrity.unresolvedFeatureTypes );
  line( "integrity.broken_parent_chains", integrity.brokenParentChains );
  line( "integrity.skipped_fields", integrity.skippedFields );
  line( "integrity.malformed_fields", integrity.malformedFields );
  line( "integrity.repeated_fields", integrity.repeatedFields );
  line( "integrity.undeclared_records", integrity.undeclaredRecords );
  line( "integrity.repeated_references", integrity.repeatedReferences );
}
