#include "s101/DegenerateRing.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool isDegenerateRing( const QVector<QPointF> &ring )
{
  // Three distinct points first: a ring going back and forth between two has no area either.
  int distinct = 0;
  QPointF seen[2];
  double twiceArea = 0.0;
  double minX = std::numeric_limits<double>::infinity();
  double maxX = -minX;
  double minY = minX;
  double maxY = -minX;
  for ( int i = 0; i < ring.size(); ++i )
  {
    const QPointF &p = ring.at( i );
    if ( distinct < 3 && ( distinct == 0 || p != seen[0] ) && ( distinct < 2 || p != seen[1] ) )
    {
      if ( distinct < 2 )
        seen[distinct] = p;
      ++distinct;
    }
    minX = std::min( minX, p.x() );
    maxX = std::max( maxX, p.x() );
    minY = std::min( minY, p.y() );
    maxY = std::max( maxY, p.y() );
    // Relative to the first point, so that the rounding of large coordinates does not make an area.
    if ( i + 1 < ring.size() )
    {
      const QPointF a = p - ring.first();
      const QPointF b = ring.at( i + 1 ) - ring.first();
      twiceArea += a.x() * b.y() - b.x() * a.y();
    }
  }
  // An area lost in the rounding of the box's corners is none; NaNs and infinities fail every test.
  const double box = ( maxX - minX ) * ( maxY - minY );
  return distinct < 3 || !( box > 0.0 ) || !( std::abs( twiceArea ) > 64 * std::numeric_limits<double>::epsilon() * box )
         || !std::isfinite( twiceArea );
}
