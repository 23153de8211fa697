#include "s101/DepthAreaIndex.h"

#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <algorithm>
#include <cmath>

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

//! Where a point lies against a closed ring (even-odd rule; a point on an edge is on the boundary).
Side ringSide( const QPointF &p, const QVector<QPointF> &ring )
{
  bool inside = false;
  for ( int i = 0, j = ring.size() - 1; i < ring.size(); j = i++ )
  {
    const QPointF &a = ring.at( i );
    const QPointF &b = ring.at( j );
    if ( cross( a, b, p ) == 0.0 && withinBox( p, a, b ) )
      return Side::Boundary;
    if ( ( a.y() > p.y() ) != ( b.y() > p.y() ) && p.x() < ( b.x() - a.x() ) * ( p.y() - a.y() ) / ( b.y() - a.y() ) + a.x() )
      inside = !inside;
  }
  return inside ? Side::Inside : Side::Outside;
}

//! Inside the outer ring (or on it) and not strictly inside a hole.
bool surfaceContains( const SurfacePrimitive &surface, const QPointF &p )
{
  if ( ringSide( p, surface.outerRing ) == Side::Outside )
    return false;
  for ( const QVector<QPointF> &hole : surface.innerRings )
  {
    if ( ringSide( p, hole ) == Side::Inside )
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

//! Some edge of \a ring meets some segment of \a line (whose box is \a lineBox).
template <typename Box>
bool edgesMeet( const QVector<QPointF> &ring, const QVector<QPointF> &line, const Box &lineBox )
{
  for ( int i = 1; i < ring.size(); ++i )
  {
    const QPointF &a = ring.at( i - 1 );
    const QPointF &b = ring.at( i );
    if ( std::max( a.x(), b.x() ) < lineBox.x0 || std::min( a.x(), b.x() ) > lineBox.x1 || std::max( a.y(), b.y() ) < lineBox.y0
         || std::min( a.y(), b.y() ) > lineBox.y1 )
      continue;
    for ( int j = 1; j < line.size(); ++j )
    {
      if ( segmentsMeet( a, b, line.at( j - 1 ), line.at( j ) ) )
        return true;
    }
  }
  return false;
}

bool isDepthAreaType( const QString &typeName )
{
  return typeName == QLatin1String( "DepthArea" ) || typeName == QLatin1String( "DredgedArea" );
}

// Cells per side of the grid: about one area per cell, within bounds that keep the grid small.
constexpr int kMaxCellsPerSide = 128;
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
      mAreas.push_back( Area { surface, box, depth } );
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
    if ( !( extent > 0.0 ) )
      return 0;
    const double position = std::floor( ( value - origin ) / extent * count );
    return static_cast<int>( std::clamp( position, 0.0, static_cast<double>( count - 1 ) ) );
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
  for ( int row = row0; row <= row1; ++row )
  {
    for ( int column = column0; column <= column1; ++column )
    {
      for ( const int i : mCells[static_cast<std::size_t>( row ) * static_cast<std::size_t>( mColumns ) + static_cast<std::size_t>( column )] )
      {
        const std::size_t position = static_cast<std::size_t>( i );
        if ( mSeen[position] == mQuery )
          continue;
        mSeen[position] = mQuery;
        if ( mAreas[position].box.meets( box ) )
          visit( mAreas[position] );
      }
    }
  }
}

DepthRange DepthAreaIndex::containing( const QPointF &point ) const
{
  DepthRange range;
  Box box;
  box.add( point );
  forCandidates( box, [&]( const Area &area ) {
    if ( surfaceContains( *area.surface, point ) )
      range.add( area.depth );
  } );
  return range;
}

DepthRange DepthAreaIndex::overlapping( const QVector<QPointF> &line ) const
{
  DepthRange range;
  forCandidates( Box::of( line ), [&]( const Area &area ) {
    if ( meets( area, line, nullptr ) )
      range.add( area.depth );
  } );
  return range;
}

DepthRange DepthAreaIndex::overlapping( const SurfacePrimitive &surface ) const
{
  DepthRange range;
  forCandidates( Box::of( surface.outerRing ), [&]( const Area &area ) {
    if ( meets( area, surface.outerRing, &surface ) )
      range.add( area.depth );
  } );
  return range;
}

bool DepthAreaIndex::meets( const Area &area, const QVector<QPointF> &line, const SurfacePrimitive *surface )
{
  if ( line.isEmpty() )
    return false;
  // Without a crossing of edges, one geometry lies wholly inside the other or apart from it,
  // so one point of each tells which.
  if ( surfaceContains( *area.surface, line.constFirst() ) )
    return true;
  if ( surface && surfaceContains( *surface, area.surface->outerRing.constFirst() ) )
    return true;
  const Box lineBox = Box::of( line );
  if ( edgesMeet( area.surface->outerRing, line, lineBox ) )
    return true;
  for ( const QVector<QPointF> &hole : area.surface->innerRings )
  {
    if ( edgesMeet( hole, line, lineBox ) )
      return true;
  }
  if ( surface )
  {
    for ( const QVector<QPointF> &hole : surface->innerRings )
    {
      if ( edgesMeet( area.surface->outerRing, hole, Box::of( hole ) ) )
        return true;
    }
  }
  return false;
}

DepthRange DepthAreaIndex::around( const S101Feature &feature ) const
{
  DepthRange range;
  const auto merge = [&range]( const DepthRange &part ) {
    if ( part.found )
    {
      range.add( part.shallowest );
      range.add( part.deepest );
    }
  };
  for ( const PointPrimitive *point : feature.pointRefs )
    merge( containing( QPointF( point->x, point->y ) ) );
  for ( const CurvePrimitive *curve : feature.curveRefs )
    merge( overlapping( curve->points ) );
  for ( const SurfacePrimitive *surface : feature.surfaceRefs )
    merge( overlapping( *surface ) );
  return range;
}
