#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QVector>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

// Spatial primitives of a dataset. Coordinates are degrees of EPSG:4326,
// x the longitude and y the latitude. Point lists are QVector: on Qt 5 a QList
// of QPointF allocates every point on its own, which costs a real cell a third
// of its load time and twice its memory (on Qt 6 both names are one type).

struct PointPrimitive
{
  //! Identifier of the point record, or of the multipoint record the point belongs to.
  qint32 id = 0;
  double x = 0.0;
  double y = 0.0;
  //! NaN for a point record; the depth of a multipoint member (a sounding).
  double z = std::numeric_limits<double>::quiet_NaN();
};

struct CurvePrimitive
{
  qint32 id = 0;
  //! Written to the curve layer's "CCID" field; always 0 from the assembly.
  qint32 ccid = 0;
  //! At least 2 points.
  QVector<QPointF> points;
};

struct SurfacePrimitive
{
  qint32 id = 0;
  //! Closed, at least 4 points, clockwise.
  QVector<QPointF> outerRing;
  //! Each closed, at least 4 points, counter-clockwise.
  std::vector<QVector<QPointF>> innerRings;
};

/**
 * Primitives of one kind in insertion order, with a lookup by record identifier.
 * A later item with the same identifier replaces the earlier one in the lookup;
 * multipoint members are stored but never indexed.
 *
 * Features keep pointers to items: once such pointers are taken, the table must
 * not reallocate, so the owner reserves the final capacity first (reserve()).
 */
template <typename T>
class PrimitiveTable
{
  public:
    std::vector<T> items;
    //! Record identifier -> position in items.
    QHash<int, int> indexById;

    //! Makes room for \a count items, so that adding up to that many never moves the items.
    void reserve( std::size_t count )
    {
      items.reserve( count );
      indexById.reserve( static_cast<int>( std::min<std::size_t>( count, std::numeric_limits<int>::max() ) ) );
    }

    //! Adds and indexes a point record; its z is NaN.
    void addPoint( int id, double x, double y )
    {
      static_assert( std::is_same<T, PointPrimitive>::value, "points only" );
      indexById.insert( id, static_cast<int>( items.size() ) );
      items.push_back( PointPrimitive { id, x, y, std::numeric_limits<double>::quiet_NaN() } );
    }

    //! Adds a multipoint member without indexing it.
    void appendPoint( int id, double x, double y, double z )
    {
      static_assert( std::is_same<T, PointPrimitive>::value, "points only" );
      items.push_back( PointPrimitive { id, x, y, z } );
    }

    //! Adds and indexes a curve; a curve of fewer than 2 points is not added.
    void addCurve( int id, const QVector<QPointF> &points, int ccid )
    {
      static_assert( std::is_same<T, CurvePrimitive>::value, "curves only" );
      if ( points.size() < 2 )
        return;
      indexById.insert( id, static_cast<int>( items.size() ) );
      items.push_back( CurvePrimitive { id, ccid, points } );
    }

    //! Adds and indexes a surface; one whose outer ring has fewer than 4 points is not added.
    void addSurface( int id, const QVector<QPointF> &outerRing, const std::vector<QVector<QPointF>> &innerRings )
    {
      static_assert( std::is_same<T, SurfacePrimitive>::value, "surfaces only" );
      if ( outerRing.size() < 4 )
        return;
      indexById.insert( id, static_cast<int>( items.size() ) );
      items.push_back( SurfacePrimitive { id, outerRing, innerRings } );
    }

    //! The point record with this identifier, or null; multipoint members are never found.
    const T *findPoint( int id ) const
    {
      static_assert( std::is_same<T, PointPrimitive>::value, "points only" );
      return find( id );
    }

    const T *findCurve( int id ) const
    {
      static_assert( std::is_same<T, CurvePrimitive>::value, "curves only" );
      return find( id );
    }

    const T *findSurface( int id ) const
    {
      static_assert( std::is_same<T, SurfacePrimitive>::value, "surfaces only" );
      return find( id );
    }

  private:
    const T *find( int id ) const
    {
      const auto it = indexById.constFind( id );
      if ( it == indexById.constEnd() )
        return nullptr;
      return &items[static_cast<std::size_t>( it.value() )];
    }
};
