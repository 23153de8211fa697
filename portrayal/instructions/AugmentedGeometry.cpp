#include "portrayal/instructions/AugmentedGeometry.h"

#include "portrayal/instructions/InstructionEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
// One segment per full 5 degrees of sweep, at least 12; the sweep is capped at a full turn
// so that a bad value from the data cannot ask for an unbounded polyline.
constexpr double DEGREES_PER_SEGMENT = 5.0;
constexpr int MIN_ARC_SEGMENTS = 12;
constexpr double MAX_SWEEP = 360.0;
} // namespace

void AugmentedGeometry::apply( const QString &entry )
{
  apply( InstructionEntry( entry ) );
}

void AugmentedGeometry::apply( const InstructionEntry &entry )
{
  const AugmentedRayParams ray = parseAugmentedRay( entry );
  if ( ray.valid )
  {
    buildRay( ray );
    return;
  }
  const ArcByRadiusParams arc = parseArcByRadius( entry );
  if ( arc.valid )
  {
    buildArc( arc );
    return;
  }
  const AugmentedPathParams path = parseAugmentedPath( entry );
  if ( path.present )
  {
    pathAccepted = applyPath( path );
    return;
  }
  if ( hasClearGeometry( entry ) )
    clear();
}

void AugmentedGeometry::buildRay( const AugmentedRayParams &ray )
{
  if ( !std::isfinite( ray.direction ) || !std::isfinite( ray.length ) )
    return;
  const double theta = ray.direction * DEGREES_TO_RADIANS;
  const QList<QPointF> line { QPointF( 0.0, 0.0 ), QPointF( ray.length * std::sin( theta ), ray.length * std::cos( theta ) ) };
  paths = QList<QList<QPointF>> { line };
  // A length in GeographicCRS is a distance on the ground, in metres; LocalCRS and
  // PortrayalCRS lengths are millimetres on the chart.
  lengthCrs = ray.lengthCrs.trimmed().compare( QLatin1String( "GeographicCRS" ), Qt::CaseInsensitive ) == 0 ? DrawingInstruction::LengthCrsGeographic
                                                                                                            : DrawingInstruction::LengthCrsLocal;
}

void AugmentedGeometry::buildArc( const ArcByRadiusParams &arc )
{
  if ( !std::isfinite( arc.centreX ) || !std::isfinite( arc.centreY ) || !std::isfinite( arc.radius )
       || !std::isfinite( arc.startAngle ) || !std::isfinite( arc.sweepAngle ) )
    return;
  if ( !( arc.radius > 0.0 ) )
    return;
  // Every point lies within the radius of the centre; a sum that overflows would put
  // infinite coordinates into the polyline.
  if ( !std::isfinite( std::fabs( arc.centreX ) + arc.radius ) || !std::isfinite( std::fabs( arc.centreY ) + arc.radius ) )
    return;

  const double sweep = std::max( -MAX_SWEEP, std::min( MAX_SWEEP, arc.sweepAngle ) );
  int segments = static_cast<int>( std::fabs( sweep ) / DEGREES_PER_SEGMENT );
  if ( segments < MIN_ARC_SEGMENTS )
    segments = MIN_ARC_SEGMENTS;

  QList<QPointF> line;
  line.reserve( segments + 1 );
  for ( int i = 0; i <= segments; ++i )
  {
    const double theta = ( static_cast<double>( i ) / segments * sweep + arc.startAngle ) * DEGREES_TO_RADIANS;
    line.append( QPointF( arc.centreX + arc.radius * std::sin( theta ), arc.centreY + arc.radius * std::cos( theta ) ) );
  }
  paths = QList<QList<QPointF>> { line };
  // The only accepted distance CRS of a path is LocalCRS.
  lengthCrs = DrawingInstruction::LengthCrsLocal;
}

bool AugmentedGeometry::applyPath( const AugmentedPathParams &path )
{
  const auto is = []( const QString &name, const char *word ) {
    return name.trimmed().compare( QLatin1String( word ), Qt::CaseInsensitive ) == 0;
  };
  const QStringList &names = path.crsNames;
  crsMode = 0;
  if ( names.size() == 1 && is( names.at( 0 ), "GeographicCRS" ) )
  {
    crsMode = 1;
    return true;
  }
  if ( names.size() == 3 && is( names.at( 0 ), "LocalCRS" ) && is( names.at( 2 ), "LocalCRS" )
       && ( is( names.at( 1 ), "GeographicCRS" ) || is( names.at( 1 ), "LocalCRS" ) ) )
    return true;
  return false;
}

void AugmentedGeometry::clear()
{
  paths.clear();
  crsMode = 0;
  lengthCrs = DrawingInstruction::LengthCrsLocal;
  pathAccepted = true;
}
