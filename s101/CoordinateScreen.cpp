/*
 * Boxes the outer rings of the dataset's DataCoverage features, widens that box by the margin, and
 * makes it the limit accepts() applies, but only when a stored point or curve position lies beyond
 * it.
 */
#include "s101/CoordinateScreen.h"

#include "s101/VeskS101Dataset.h"

#include <algorithm>

bool CoordinateScreen::boundByCoverage( const VeskS101Dataset &dataset )
{
  // The box starts inside out, so the first ring position sets all four sides; if there is none,
  // x0 stays above x1 and the test below returns false.
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.typeName != QLatin1String( "DataCoverage" ) )
      continue;
    for ( const SurfacePrimitive *surface : feature.surfaceRefs )
    {
      for ( const QPointF &p : surface->outerRing )
      {
        x0 = std::min( x0, p.x() );
        y0 = std::min( y0, p.y() );
        x1 = std::max( x1, p.x() );
        y1 = std::max( y1, p.y() );
      }
    }
  }
  if ( x0 > x1 || y0 > y1 )
    return false;
  x0 -= kCoverageMargin;
  y0 -= kCoverageMargin;
  x1 += kCoverageMargin;
  y1 += kCoverageMargin;
  const auto outside = [&]( const QPointF &p ) { return p.x() < x0 || p.x() > x1 || p.y() < y0 || p.y() > y1; };
  const bool pointOutside = std::any_of( dataset.points.items.cbegin(), dataset.points.items.cend(),
                                         [&]( const PointPrimitive &point ) { return outside( QPointF( point.x, point.y ) ); } );
  // Curves are searched only when no point was outside, as one stray position is enough.
  const bool curveOutside = pointOutside || std::any_of( dataset.curves.items.cbegin(), dataset.curves.items.cend(), [&]( const CurvePrimitive &curve ) {
                              return std::any_of( curve.points.cbegin(), curve.points.cend(), outside );
                            } );
  if ( !curveOutside )
    return false;
  mX0 = x0;
  mY0 = y0;
  mX1 = x1;
  mY1 = y1;
  return true;
}
