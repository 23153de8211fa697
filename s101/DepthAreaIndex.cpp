#include "s101/DepthAreaIndex.h"

#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <QVarLengthArray>
#include <QtAlgorithms>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
enum class Side
{
  Outside,
  Boundary,
  Inside,
};

double cross( const QPointF &o, const QPointF &a, const QPointF &b )
{
  return ( a.x() - o.x() ) * ( b.y() - o.y() ) - ( a.y() - o.y() ) * ( b.x() - o.x() );
}

bool withinBox( const QPointF &p, const QPointF &a, const QPointF &b )
{
  return std::min( a.x(), b.x() ) <= p.x() && p.x() <= std::max( a.x(), b.x() ) && std::min( a.y(), b.y() ) <= p.y()
         && p.y() <= std::max( a.y(), b.y() );
}

// How far (degrees) a point may lie from an edge and still be on it: far below the files'
// resolution of 1e-7, far above the rounding of a midpoint.
constexpr double kOnEdge = 1e-9;

//! \a p lies within kOnEdge of the segment ab.
bool nearSegment( const QPointF &p, const QPointF &a, const QPointF &b )
{
  if ( p.x() < std::min( a.x(), b.x() ) - kOnEdge || p.x() > std::max( a.x(), b.x() ) + kOnEdge || p.y() < std::min( a.y(), b.y() ) - kOnEdge
       || p.y() > std::max( a.y(), b.y() ) + kOnEdge )
    return false;
  const QPointF ab = b - a;
  const double length2 = QPointF::dotProduct( ab, ab );
  const double t = length2 > 0.0 ? std::clamp( QPointF::dotProduct( p - a, ab ) / length2, 0.0, 1.0 ) : 0.0;
  const QPointF off = p - ( a + t * ab );
  return QPointF::dotProduct( off, off ) <= kOnEdge * kOnEdge;
}

//! \a p lies on the segment ab, exactly.
bool onSegment( const QPointF &p, const QPointF &a, const QPointF &b )
{
  return cross( a, b, p ) == 0.0 && withinBox( p, a, b );
}

/**
 * Where a point lies against a closed ring, from the ring's edges in the point's band (even-odd
 * rule; a point on an edge, as \a onEdge( p, a, b ) tells, is on the boundary). One band only: an
 * edge filed in two bands would be counted twice.
 */
template <typename Ring, typename OnEdge>
Side ringSide( const Ring &ring, const QPointF &p, OnEdge onEdge )
{
  bool inside = false;
  // An edge that ends left of the point, beyond the tolerance, neither holds it nor counts.
  const bool boundary = ring.anyEdge( p.y(), p.y(), p.x() - kOnEdge, [&]( const QPointF &a, const QPointF &b ) {
    // An edge that does not reach the point's height, give or take the tolerance, tells nothing.
    if ( p.y() < std::min( a.y(), b.y() ) - kOnEdge || p.y() > std::max( a.y(), b.y() ) + kOnEdge )
      return false;
    if ( onEdge( p, a, b ) )
      return true;
    if ( ( a.y() > p.y() ) != ( b.y() > p.y() ) && p.x() < ( b.x() - a.x() ) * ( p.y() - a.y() ) / ( b.y() - a.y() ) + a.x() )
      inside = !inside;
    return false;
  } );
  return boundary ? Side::Boundary : ( inside ? Side::Inside : Side::Outside );
}

/**
 * \a p lies so far beyond the ring's box that no edge can hold it or count it: above, below or right
 * of the box, or left of it for a closed ring, whose edges at any height come in pairs.
 */
template <typename Ring>
bool beyondRing( const Ring &ring, const QPointF &p )
{
  return p.y() < ring.y0 || p.y() > ring.y1 || p.x() > ring.x1 + kOnEdge || ( ring.closed && p.x() < ring.x0 - kOnEdge );
}

//! Inside the outer ring (or on it) and not strictly inside a hole: the rings' edges at the point's height decide.
template <typename Rings>
bool ringsContain( const Rings &rings, const QPointF &p )
{
  const auto exact = []( const QPointF &q, const QPointF &a, const QPointF &b ) { return onSegment( q, a, b ); };
  const auto side = [&]( const auto &ring ) { return beyondRing( ring, p ) ? Side::Outside : ringSide( ring, p, exact ); };
  if ( side( rings.front() ) == Side::Outside )
    return false;
  for ( std::size_t i = 1; i < rings.size(); ++i )
  {
    if ( side( rings[i] ) == Side::Inside )
      return false;
  }
  return true;
}

//! Segments ab and cd share a point.
bool segmentsMeet( const QPointF &a, const QPointF &b, const QPointF &c, const QPointF &d )
{
  const double d1 = cross( c, d, a );
  const double d2 = cross( c, d, b );
  const double d3 = cross( a, b, c );
  const double d4 = cross( a, b, d );
  if ( ( ( d1 > 0 && d2 < 0 ) || ( d1 < 0 && d2 > 0 ) ) && ( ( d3 > 0 && d4 < 0 ) || ( d3 < 0 && d4 > 0 ) ) )
    return true;
  return ( d1 == 0.0 && withinBox( a, c, d ) ) || ( d2 == 0.0 && withinBox( b, c, d ) ) || ( d3 == 0.0 && withinBox( c, a, b ) )
         || ( d4 == 0.0 && withinBox( d, a, b ) );
}

//! Some edge of \a ring meets some edge of \a other: each pair whose boxes meet is tested exactly.
template <typename Bands>
bool edgesMeet( const Bands &ring, const Bands &other )
{
  if ( ring.x1 < other.x0 || ring.x0 > other.x1 || ring.y1 < other.y0 || ring.y0 > other.y1 )
    return false;
  return ring.anyEdge( other.y0, other.y1, other.x0, [&other]( const QPointF &a, const QPointF &b ) {
    const double left = std::min( a.x(), b.x() );
    const double right = std::max( a.x(), b.x() );
    const double bottom = std::min( a.y(), b.y() );
    const double top = std::max( a.y(), b.y() );
    if ( right < other.x0 || left > other.x1 || top < other.y0 || bottom > other.y1 )
      return false;
    return other.anyEdge( bottom, top, left, [&]( const QPointF &c, const QPointF &d ) {
      if ( std::max( c.x(), d.x() ) < left || std::min( c.x(), d.x() ) > right || std::max( c.y(), d.y() ) < bottom
           || std::min( c.y(), d.y() ) > top )
        return false;
      return segmentsMeet( a, b, c, d );
    } );
  } );
}

/**
 * Where the edge ab meets the segment cd, as positions 0..1 along cd: a crossing, and each end of
 * ab that lies on cd (which also gives both ends of a stretch they share).
 */
void cutsOf( const QPointF &c, const QPointF &d, const QPointF &a, const QPointF &b, QVarLengthArray<double, 32> &cuts )
{
  const QPointF cd = d - c;
  const double length2 = QPointF::dotProduct( cd, cd );
  for ( const QPointF &end : { a, b } )
  {
    if ( nearSegment( end, c, d ) )
      cuts.append( std::clamp( QPointF::dotProduct( end - c, cd ) / length2, 0.0, 1.0 ) );
  }
  const double d1 = cross( a, b, c );
  const double d2 = cross( a, b, d );
  const double d3 = cross( c, d, a );
  const double d4 = cross( c, d, b );
  if ( ( ( d1 > 0 && d2 < 0 ) || ( d1 < 0 && d2 > 0 ) ) && ( ( d3 > 0 && d4 < 0 ) || ( d3 < 0 && d4 > 0 ) ) )
    cuts.append( d1 / ( d1 - d2 ) );
}

/**
 * Sets \a cuts to where the edges of the shape \a rings meet the segment cd (positions 0..1 along
 * it, sorted, both ends included). Between two cuts a stretch lies wholly
 * inside, outside or along the edges' boundary, so its middle tells where it lies. False when no
 * edge comes near cd: then cd is one stretch, and no boundary lies near it.
 */
template <typename Rings>
bool cutsAlong( const QPointF &c, const QPointF &d, const Rings &rings, QVarLengthArray<double, 32> &cuts )
{
  cuts.clear();
  cuts.append( 0.0 );
  cuts.append( 1.0 );
  bool near = false;
  const double left = std::min( c.x(), d.x() ) - kOnEdge;
  const double right = std::max( c.x(), d.x() ) + kOnEdge;
  const double low = std::min( c.y(), d.y() ) - kOnEdge;
  const double high = std::max( c.y(), d.y() ) + kOnEdge;
  for ( const auto *ring : rings )
  {
    if ( ring->x1 < left || ring->x0 > right || ring->y1 < low || ring->y0 > high )
      continue;
    ring->forEdges( low, high, left, [&]( const QPointF &a, const QPointF &b ) {
      if ( std::max( a.x(), b.x() ) < left || std::min( a.x(), b.x() ) > right )
        return;
      near = true;
      cutsOf( c, d, a, b, cuts );
    } );
  }
  std::sort( cuts.begin(), cuts.end() );
  return near;
}

//! A bounding box, with room for points on its edges.
struct Bounds
{
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();

  template <typename Box>
  explicit Bounds( const Box &box )
    : x0( box.x0 - kOnEdge )
    , y0( box.y0 - kOnEdge )
    , x1( box.x1 + kOnEdge )
    , y1( box.y1 + kOnEdge )
  {
  }
  bool holds( const QPointF &p ) const { return p.x() >= x0 && p.x() <= x1 && p.y() >= y0 && p.y() <= y1; }
  bool meets( const QPointF &a, const QPointF &b ) const
  {
    return std::max( a.x(), b.x() ) >= x0 && std::min( a.x(), b.x() ) <= x1 && std::max( a.y(), b.y() ) >= y0 && std::min( a.y(), b.y() ) <= y1;
  }
};

// A shape is a list of pointers to banded rings, the outer ring first and then the holes that
// matter to a query (those near the other geometry).

//! Where a point lies against a shape, a point near an edge of any ring counting as on its boundary.
template <typename Rings>
Side shapeSide( const Rings &rings, const QPointF &p )
{
  for ( decltype( rings.size() ) i = 0; i < rings.size(); ++i )
  {
    const auto &ring = *rings[i];
    if ( p.x() < ring.x0 - kOnEdge || p.x() > ring.x1 + kOnEdge || p.y() < ring.y0 - kOnEdge || p.y() > ring.y1 + kOnEdge )
    {
      if ( i == 0 )
        return Side::Outside;
      continue;
    }
    const Side side = ringSide( ring, p, []( const QPointF &q, const QPointF &a, const QPointF &b ) { return nearSegment( q, a, b ); } );
    if ( side == Side::Boundary )
      return Side::Boundary;
    if ( ( i == 0 && side == Side::Outside ) || ( i > 0 && side == Side::Inside ) )
      return Side::Outside;
  }
  return rings.empty() ? Side::Outside : Side::Inside;
}

//! Some of the points lies strictly inside the shape: a quick answer for most dangers.
template <typename Rings>
bool anyInside( const QVector<QPointF> &points, const Rings &shape )
{
  // Most points lie beyond the outer ring's box, which tells without a walk.
  const Bounds outer( *shape.front() );
  return std::any_of( points.cbegin(), points.cend(), [&]( const QPointF &p ) {
    return outer.holds( p ) && shapeSide( shape, p ) == Side::Inside;
  } );
}

//! Sets \a indices to the edges of a ring that meet \a bounds, each once, in ring order.
template <typename Ring>
void edgesMeeting( const Ring &ring, const Bounds &bounds, std::vector<int> &indices )
{
  ring.edgesBetween( bounds.y0, bounds.y1, indices );
  indices.erase( std::remove_if( indices.begin(), indices.end(),
                                 [&]( int i ) { return !bounds.meets( ring.points[i], ring.points[i + 1] ); } ),
                 indices.end() );
}

//! The segment cd is an edge of one of the rings, either way round.
template <typename Rings>
bool isEdgeOf( const QPointF &c, const QPointF &d, const Rings &rings )
{
  const auto same = []( const QPointF &p, const QPointF &q ) { return p.x() == q.x() && p.y() == q.y(); };
  return std::any_of( rings.cbegin(), rings.cend(), [&]( const auto *ring ) {
    return !beyondRing( *ring, c ) && ring->anyEdge( c.y(), c.y(), std::max( c.x(), d.x() ), [&]( const QPointF &a, const QPointF &b ) {
      return ( same( a, c ) && same( b, d ) ) || ( same( a, d ) && same( b, c ) );
    } );
  } );
}

//! What a walk of stretches looks for.
enum class Looking
{
  //! Every stretch, the boundary's included.
  Everywhere,
  //! Stretches strictly inside only: an edge of the other shape has none.
  Inside,
};

/**
 * Hands each stretch of the edges of \a rings that meet \a bounds, cut where the edges of \a other
 * meet them, to \a stretch( middle, from, to, side ), side telling where the middle lies against
 * other, until it returns true. An edge that no edge of other comes near is one stretch wholly on
 * one side of other; so is a run of such edges, as other's closed rings can only be crossed at
 * their edges: one point test serves the run. \a indices is room for the edges of one ring.
 */
template <typename Rings, typename Stretch>
bool forStretchesAgainst( const Rings &rings, const Bounds &bounds, const Rings &other, Looking looking, std::vector<int> &indices, Stretch stretch )
{
  const bool runsShareSide = std::all_of( other.cbegin(), other.cend(), []( const auto *ring ) { return ring->closed; } );
  QVarLengthArray<double, 32> cuts;
  for ( const auto *ring : rings )
  {
    if ( ring->x1 < bounds.x0 || ring->x0 > bounds.x1 || ring->y1 < bounds.y0 || ring->y0 > bounds.y1 )
      continue;
    edgesMeeting( *ring, bounds, indices );
    // The edge that would go on the current run of edges with no edge of other near them.
    int runNext = -1;
    Side runSide = Side::Outside;
    for ( const int i : indices )
    {
      const QPointF &c = ring->points[i];
      const QPointF &d = ring->points[i + 1];
      const QPointF cd = d - c;
      if ( QPointF::dotProduct( cd, cd ) <= 0.0 )
        continue;
      // Every point of an edge that both shapes share lies on other's boundary.
      if ( looking == Looking::Inside && isEdgeOf( c, d, other ) )
      {
        runNext = -1;
        continue;
      }
      const bool near = cutsAlong( c, d, other, cuts );
      const bool inRun = !near && runsShareSide && runNext == i;
      runNext = near ? -1 : i + 1;
      for ( int k = 1; k < cuts.size(); ++k )
      {
        if ( cuts[k] - cuts[k - 1] <= 1e-12 )
          continue;
        const QPointF from = c + cuts[k - 1] * cd;
        const QPointF to = c + cuts[k] * cd;
        const QPointF middle = ( from + to ) / 2.0;
        const Side side = inRun ? runSide : shapeSide( other, middle );
        runSide = side;
        if ( stretch( middle, from, to, side ) )
          return true;
      }
    }
  }
  return false;
}

//! Some stretch of the edges of \a rings that meet \a bounds lies strictly inside the shape.
template <typename Rings>
bool entersInterior( const Rings &rings, const Bounds &bounds, const Rings &shape, std::vector<int> &indices )
{
  return forStretchesAgainst( rings, bounds, shape, Looking::Inside, indices,
                              []( const QPointF &, const QPointF &, const QPointF &, Side side ) { return side == Side::Inside; } );
}

/**
 * The interiors of two shapes share some area: the boundary of one passes through the inside of
 * the other, or stretches of their boundaries run along each other with both insides on the same
 * side (the same ring twice). Boundaries that only touch or run along each other back to back do not.
 */
template <typename Rings>
bool interiorsMeet( const Rings &a, const Bounds &boundsOfA, const Rings &b, const Bounds &boundsOfB, std::vector<int> &indices )
{
  // One pass over a's boundary: a stretch inside b, or one along b's boundary with both insides
  // on one side of it. Whether some stretch lies outside b (surely so where a's box reaches past
  // b's) tells if b's boundary can still reach into a without a's reaching into b.
  bool outside = boundsOfA.x0 < boundsOfB.x0 || boundsOfA.x1 > boundsOfB.x1 || boundsOfA.y0 < boundsOfB.y0 || boundsOfA.y1 > boundsOfB.y1;
  const bool met = forStretchesAgainst( a, boundsOfB, b, Looking::Everywhere, indices, [&]( const QPointF &middle, const QPointF &from, const QPointF &to, Side side ) {
    if ( side != Side::Boundary )
    {
      outside = outside || side == Side::Outside;
      return side == Side::Inside;
    }
    // A step off the shared stretch to either side, well past the tolerance of the edges.
    const QPointF along = to - from;
    const double length = std::hypot( along.x(), along.y() );
    const double step = std::clamp( 0.25 * length, 4 * kOnEdge, 1e-6 );
    const QPointF normal( -along.y() / length * step, along.x() / length * step );
    for ( const QPointF &probe : { middle + normal, middle - normal } )
    {
      if ( shapeSide( a, probe ) == Side::Inside && shapeSide( b, probe ) == Side::Inside )
        return true;
    }
    return false;
  } );
  // Without a stretch outside b, a's boundary lies along b's, and the steps off it have told.
  return met || ( outside && entersInterior( b, boundsOfA, a, indices ) );
}

//! The slot of \a position among \a count, the ends clamped; 0 for a position that is no number.
int slotOf( double position, int count )
{
  if ( !( position >= 0.0 ) )
    return 0;
  if ( position >= count )
    return count - 1;
  return static_cast<int>( position );
}

bool isDepthAreaType( const QString &typeName )
{
  return typeName == QLatin1String( "DepthArea" ) || typeName == QLatin1String( "DredgedArea" );
}

// Cells per side of the grid: about one area per cell, within bounds that keep the grid small.
constexpr int kMaxCellsPerSide = 128;
// Bands of a ring: a few edges each, so that a point meets a handful of a large area's edges.
constexpr int kEdgesPerBand = 4;
constexpr int kMaxBands = 4096;
// A ring whose edges would fill its bands more than this many times over (tall zigzags) keeps one band.
constexpr qint64 kMaxBandEntriesPerEdge = 16;
// An area spanning more grid cells than this is tested by every query instead of filling the cells.
constexpr int kMaxCellsPerArea = 64;
} // namespace

void DepthRange::add( double depth )
{
  found = true;
  shallowest = std::min( shallowest, depth );
  deepest = std::max( deepest, depth );
}

void DepthAreaIndex::Box::add( const QPointF &p )
{
  x0 = std::min( x0, p.x() );
  y0 = std::min( y0, p.y() );
  x1 = std::max( x1, p.x() );
  y1 = std::max( y1, p.y() );
}

void DepthAreaIndex::Box::add( const Box &other )
{
  x0 = std::min( x0, other.x0 );
  y0 = std::min( y0, other.y0 );
  x1 = std::max( x1, other.x1 );
  y1 = std::max( y1, other.y1 );
}

DepthAreaIndex::Box DepthAreaIndex::Box::of( const QVector<QPointF> &points )
{
  Box box;
  for ( const QPointF &p : points )
    box.add( p );
  return box;
}

DepthAreaIndex::DepthAreaIndex( const VeskS101Dataset &dataset )
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for ( const S101Feature &feature : dataset.features )
  {
    if ( !isDepthAreaType( feature.typeName ) || feature.surfaceRefs.isEmpty() )
      continue;
    const double depth = feature.attributeDouble( QStringLiteral( "depthRangeMinimumValue" ), nan );
    if ( !std::isfinite( depth ) )
      continue;
    for ( const SurfacePrimitive *surface : feature.surfaceRefs )
    {
      const Box box = Box::of( surface->outerRing );
      if ( box.isEmpty() )
        continue;
      Area area;
      area.surface = surface;
      area.box = box;
      area.depth = depth;
      mAreas.push_back( std::move( area ) );
      mExtent.add( box );
    }
  }
  mSeen.assign( mAreas.size(), 0 );
  if ( mAreas.empty() )
    return;

  const int side = std::clamp( static_cast<int>( std::ceil( std::sqrt( static_cast<double>( mAreas.size() ) ) ) ), 1, kMaxCellsPerSide );
  mColumns = side;
  mRows = side;
  mCells.resize( static_cast<std::size_t>( mColumns ) * static_cast<std::size_t>( mRows ) );
  for ( int i = 0; i < static_cast<int>( mAreas.size() ); ++i )
  {
    int column0 = 0;
    int row0 = 0;
    int column1 = 0;
    int row1 = 0;
    cellRange( mAreas[static_cast<std::size_t>( i )].box, column0, row0, column1, row1 );
    if ( ( row1 - row0 + 1 ) * ( column1 - column0 + 1 ) > kMaxCellsPerArea )
    {
      mLargeAreas.push_back( i );
      continue;
    }
    for ( int row = row0; row <= row1; ++row )
    {
      for ( int column = column0; column <= column1; ++column )
        mCells[static_cast<std::size_t>( row ) * static_cast<std::size_t>( mColumns ) + static_cast<std::size_t>( column )].push_back( i );
    }
  }
}

void DepthAreaIndex::cellRange( const Box &box, int &column0, int &row0, int &column1, int &row1 ) const
{
  const double width = mExtent.x1 - mExtent.x0;
  const double height = mExtent.y1 - mExtent.y0;
  const auto cell = [&]( double value, double origin, double extent, int count ) {
    return extent > 0.0 ? slotOf( ( value - origin ) / extent * count, count ) : 0;
  };
  column0 = cell( box.x0, mExtent.x0, width, mColumns );
  column1 = cell( box.x1, mExtent.x0, width, mColumns );
  row0 = cell( box.y0, mExtent.y0, height, mRows );
  row1 = cell( box.y1, mExtent.y0, height, mRows );
}

template <typename Visit>
void DepthAreaIndex::forCandidates( const Box &box, Visit visit ) const
{
  if ( mAreas.empty() || box.isEmpty() || !box.meets( mExtent ) )
    return;
  if ( ++mQuery == 0 )
  {
    std::fill( mSeen.begin(), mSeen.end(), 0 );
    mQuery = 1;
  }
  int column0 = 0;
  int row0 = 0;
  int column1 = 0;
  int row1 = 0;
  cellRange( box, column0, row0, column1, row1 );
  const auto consider = [&]( int i ) {
    const std::size_t position = static_cast<std::size_t>( i );
    if ( mSeen[position] == mQuery )
      return;
    mSeen[position] = mQuery;
    if ( mAreas[position].box.meets( box ) )
      visit( mAreas[position] );
  };
  for ( const int i : mLargeAreas )
    consider( i );
  for ( int row = row0; row <= row1; ++row )
  {
    for ( int column = column0; column <= column1; ++column )
    {
      for ( const int i : mCells[static_cast<std::size_t>( row ) * static_cast<std::size_t>( mColumns ) + static_cast<std::size_t>( column )] )
        consider( i );
    }
  }
}

DepthRange DepthAreaIndex::containing( const QPointF &point ) const
{
  DepthRange range;
  Box box;
  box.add( point );
  forCandidates( box, [&]( const Area &area ) {
    if ( contains( area, point ) )
      range.add( area.depth );
  } );
  return range;
}

DepthAreaIndex::Shape DepthAreaIndex::ringsNear( const Area &area, const Box &box )
{
  // The probes off shared edges reach a little past the other geometry's box.
  const double reach = 1e-5;
  const Bounds bounds( box );
  const std::vector<RingBands> &rings = ringsOf( area );
  Shape near;
  near.append( &rings.front() );
  for ( std::size_t i = 1; i < rings.size(); ++i )
  {
    const RingBands &hole = rings[i];
    if ( hole.x1 >= bounds.x0 - reach && hole.x0 <= bounds.x1 + reach && hole.y1 >= bounds.y0 - reach && hole.y0 <= bounds.y1 + reach )
      near.append( &hole );
  }
  return near;
}

DepthAreaIndex::QueryGeometry::QueryGeometry( const QVector<QPointF> &line )
  : line( line )
  , box( Box::of( line ) )
{
  rings.emplace_back( line );
}

DepthAreaIndex::QueryGeometry::QueryGeometry( const SurfacePrimitive &surface )
  : line( surface.outerRing )
  , surface( &surface )
  , box( Box::of( surface.outerRing ) )
{
  rings.reserve( surface.innerRings.size() + 1 );
  rings.emplace_back( surface.outerRing );
  for ( const QVector<QPointF> &hole : surface.innerRings )
    rings.emplace_back( hole );
}

DepthRange DepthAreaIndex::overlapping( const QVector<QPointF> &line ) const
{
  return overlapping( QueryGeometry( line ) );
}

DepthRange DepthAreaIndex::overlapping( const SurfacePrimitive &surface ) const
{
  return overlapping( QueryGeometry( surface ) );
}

DepthRange DepthAreaIndex::touching( const QVector<QPointF> &line ) const
{
  return touching( QueryGeometry( line ) );
}

DepthRange DepthAreaIndex::touching( const SurfacePrimitive &surface ) const
{
  return touching( QueryGeometry( surface ) );
}

DepthRange DepthAreaIndex::overlapping( const QueryGeometry &geometry ) const
{
  DepthRange range;
  const QVector<QPointF> &line = geometry.line;
  Shape ownRings;
  for ( const RingBands &ring : geometry.rings )
    ownRings.append( &ring );
  std::vector<const Area *> undecided;
  std::vector<int> indices;
  forCandidates( geometry.box, [&]( const Area &area ) {
    // An area whose depth the range holds already cannot change it.
    if ( range.covers( area.depth ) || !meets( area, geometry ) )
      return;
    // Most areas lie apart, and a geometry with a point inside an area overlaps it; for a surface,
    // a point of the area's boundary inside it has insides of both around it too.
    if ( anyInside( line, ringsNear( area, geometry.box ) )
         || ( geometry.surface && shapeSide( ownRings, area.surface->outerRing.constFirst() ) == Side::Inside ) )
      range.add( area.depth );
    else
      undecided.push_back( &area );
  } );
  // The full test only for areas whose depth would widen the range.
  for ( const Area *area : undecided )
  {
    if ( range.covers( area->depth ) )
      continue;
    const Shape areaRings = ringsNear( *area, geometry.box );
    const bool overlaps = geometry.surface ? interiorsMeet( ownRings, Bounds( geometry.box ), areaRings, Bounds( area->box ), indices )
                                           : entersInterior( ownRings, Bounds( area->box ), areaRings, indices );
    if ( overlaps )
      range.add( area->depth );
  }
  return range;
}

DepthRange DepthAreaIndex::touching( const QueryGeometry &geometry ) const
{
  DepthRange range;
  forCandidates( geometry.box, [&]( const Area &area ) {
    if ( !range.covers( area.depth ) && meets( area, geometry ) )
      range.add( area.depth );
  } );
  return range;
}

DepthAreaIndex::RingBands::RingBands( const QVector<QPointF> &ring )
  : points( ring.constData() )
  , closed( ring.size() > 1 && ring.constFirst().x() == ring.constLast().x() && ring.constFirst().y() == ring.constLast().y() )
{
  edgeCount = std::max( 0, ring.size() - 1 );
  x0 = y0 = std::numeric_limits<double>::infinity();
  x1 = y1 = -std::numeric_limits<double>::infinity();
  for ( const QPointF &p : ring )
  {
    x0 = std::min( x0, p.x() );
    y0 = std::min( y0, p.y() );
    x1 = std::max( x1, p.x() );
    y1 = std::max( y1, p.y() );
  }
}

void DepthAreaIndex::RingBands::file() const
{
  if ( filed )
    return;
  filed = true;
  bands = std::clamp( edgeCount / kEdgesPerBand, 1, kMaxBands );
  bandHeight = y1 > y0 ? ( y1 - y0 ) / bands : 1.0;
  // Each edge's first and last band, from the bands of its ends (band() only ever grows with y).
  std::vector<std::pair<int, int>> spans( static_cast<std::size_t>( edgeCount ) );
  qint64 total = 0;
  int previous = edgeCount > 0 ? band( points[0].y() ) : 0;
  for ( int i = 0; i < edgeCount; ++i )
  {
    const int next = band( points[i + 1].y() );
    spans[static_cast<std::size_t>( i )] = std::minmax( previous, next );
    total += std::abs( next - previous ) + 1;
    previous = next;
  }
  if ( total > kMaxBandEntriesPerEdge * std::max( edgeCount, 1 ) )
  {
    bands = 1;
    total = edgeCount;
    std::fill( spans.begin(), spans.end(), std::make_pair( 0, 0 ) );
  }

  // Counted first, then filled: one allocation for all the bands. An edge adds one to each band
  // from its first to its last: a step up at the first and down past the last, summed up twice.
  offsets.assign( static_cast<std::size_t>( bands ) + 2, 0 );
  for ( const auto &[first, last] : spans )
  {
    ++offsets[static_cast<std::size_t>( first ) + 1];
    --offsets[static_cast<std::size_t>( last ) + 2];
  }
  offsets.pop_back();
  for ( int b = 1; b <= bands; ++b )
    offsets[static_cast<std::size_t>( b )] += offsets[static_cast<std::size_t>( b ) - 1];
  for ( int b = 1; b <= bands; ++b )
    offsets[static_cast<std::size_t>( b )] += offsets[static_cast<std::size_t>( b ) - 1];
  // Each band filled from its start on; the starts end up where the next bands start.
  entries.resize( static_cast<std::size_t>( total ) );
  for ( int i = 0; i < edgeCount; ++i )
  {
    const auto &[first, last] = spans[static_cast<std::size_t>( i )];
    const double right = std::max( points[i].x(), points[i + 1].x() );
    // An edge with no number for its right end is never passed over.
    const Entry entry { std::isnan( right ) ? std::numeric_limits<double>::infinity() : right, i, first };
    for ( int b = first; b <= last; ++b )
      entries[static_cast<std::size_t>( offsets[static_cast<std::size_t>( b )]++ )] = entry;
  }
  std::copy_backward( offsets.begin(), offsets.end() - 1, offsets.end() );
  offsets.front() = 0;

  // Each band from its rightmost edge leftwards, so that a walk stops at the first edge that ends
  // left of what it looks for.
  for ( int b = 0; b < bands; ++b )
  {
    std::sort( entries.begin() + offsets[static_cast<std::size_t>( b )], entries.begin() + offsets[static_cast<std::size_t>( b ) + 1],
               []( const Entry &e, const Entry &f ) { return e.right > f.right; } );
  }
}

int DepthAreaIndex::RingBands::band( double y ) const
{
  return bands <= 1 ? 0 : slotOf( ( y - y0 ) / bandHeight, bands );
}

void DepthAreaIndex::RingBands::edgesBetween( double low, double high, std::vector<int> &indices ) const
{
  file();
  indices.clear();
  const int first = band( low );
  const int last = band( high );
  // Where the bands hold most of the ring, all its edges in order cost less than sorting theirs.
  if ( first < last && 2 * ( offsets[static_cast<std::size_t>( last ) + 1] - offsets[static_cast<std::size_t>( first )] ) > edgeCount )
  {
    indices.resize( static_cast<std::size_t>( edgeCount ) );
    std::iota( indices.begin(), indices.end(), 0 );
    return;
  }
  // Marked on a bitmap and read back in order: each edge once, with no sorting.
  QVarLengthArray<quint64, 128> marks( ( edgeCount + 63 ) / 64 );
  std::fill( marks.begin(), marks.end(), 0 );
  forEdges( low, high, -std::numeric_limits<double>::infinity(), [&]( const QPointF &a, const QPointF & ) {
    const int i = static_cast<int>( &a - points );
    marks[i / 64] |= quint64( 1 ) << ( i % 64 );
  } );
  for ( int word = 0; word < marks.size(); ++word )
  {
    for ( quint64 bits = marks[word]; bits != 0; bits &= bits - 1 )
      indices.push_back( word * 64 + static_cast<int>( qCountTrailingZeroBits( bits ) ) );
  }
}

template <typename Test>
bool DepthAreaIndex::RingBands::anyEdge( double low, double high, double left, Test test ) const
{
  file();
  const int first = band( low );
  const int last = high == low ? first : band( high );
  for ( int b = first; b <= last; ++b )
  {
    const std::size_t end = static_cast<std::size_t>( offsets[static_cast<std::size_t>( b ) + 1] );
    for ( std::size_t k = static_cast<std::size_t>( offsets[static_cast<std::size_t>( b )] ); k < end && entries[k].right >= left; ++k )
    {
      const Entry &entry = entries[k];
      // An edge that starts in an earlier band of the range has been tested there.
      if ( b > first && entry.firstBand < b )
        continue;
      if ( test( points[entry.edge], points[entry.edge + 1] ) )
        return true;
    }
  }
  return false;
}

template <typename Visit>
void DepthAreaIndex::RingBands::forEdges( double low, double high, double left, Visit visit ) const
{
  anyEdge( low, high, left, [&visit]( const QPointF &a, const QPointF &b ) {
    visit( a, b );
    return false;
  } );
}

const std::vector<DepthAreaIndex::RingBands> &DepthAreaIndex::ringsOf( const Area &area )
{
  if ( area.rings.empty() )
  {
    area.rings.reserve( area.surface->innerRings.size() + 1 );
    area.rings.emplace_back( area.surface->outerRing );
    for ( const QVector<QPointF> &hole : area.surface->innerRings )
      area.rings.emplace_back( hole );
  }
  return area.rings;
}

bool DepthAreaIndex::contains( const Area &area, const QPointF &point )
{
  return ringsContain( ringsOf( area ), point );
}

bool DepthAreaIndex::meets( const Area &area, const QueryGeometry &geometry )
{
  if ( geometry.line.isEmpty() )
    return false;
  // Without a crossing of edges, one geometry lies wholly inside the other or apart from it,
  // so one point of each tells which.
  if ( contains( area, geometry.line.constFirst() ) )
    return true;
  if ( geometry.surface && ringsContain( geometry.rings, area.surface->outerRing.constFirst() ) )
    return true;
  const std::vector<RingBands> &rings = ringsOf( area );
  if ( std::any_of( rings.cbegin(), rings.cend(), [&]( const RingBands &ring ) { return edgesMeet( ring, geometry.rings.front() ); } ) )
    return true;
  // A surface's holes against the area's outer ring.
  return geometry.surface
         && std::any_of( geometry.rings.cbegin() + 1, geometry.rings.cend(), [&]( const RingBands &hole ) { return edgesMeet( rings.front(), hole ); } );
}

DepthRange DepthAreaIndex::around( const S101Feature &feature ) const
{
  DepthRange range;
  const auto merge = []( DepthRange &into, const DepthRange &part ) {
    if ( part.found )
    {
      into.add( part.shallowest );
      into.add( part.deepest );
    }
  };
  for ( const PointPrimitive *point : feature.pointRefs )
    merge( range, containing( QPointF( point->x, point->y ) ) );
  std::vector<QueryGeometry> geometries;
  geometries.reserve( static_cast<std::size_t>( feature.curveRefs.size() + feature.surfaceRefs.size() ) );
  for ( const CurvePrimitive *curve : feature.curveRefs )
    geometries.emplace_back( curve->points );
  for ( const SurfacePrimitive *surface : feature.surfaceRefs )
    geometries.emplace_back( *surface );
  DepthRange overlap;
  for ( const QueryGeometry &geometry : geometries )
    merge( overlap, overlapping( geometry ) );
  // A line drawn along depth areas' edges, or a surface that fills a gap between them, overlaps
  // none: the areas it touches are the water around it.
  if ( !overlap.found )
  {
    for ( const QueryGeometry &geometry : geometries )
      merge( overlap, touching( geometry ) );
  }
  merge( range, overlap );
  return range;
}
