#pragma once

#include <QPointF>
#include <QString>
#include <QVarLengthArray>
#include <QVector>

#include <limits>
#include <vector>

class S101Feature;
class VeskS101Dataset;
struct SurfacePrimitive;

//! The least depths (depthRangeMinimumValue) of the depth areas a geometry meets.
struct DepthRange
{
  bool found = false;
  double shallowest = std::numeric_limits<double>::infinity();
  double deepest = -std::numeric_limits<double>::infinity();

  void add( double depth );
  //! Adding \a depth would change nothing.
  bool covers( double depth ) const { return found && depth >= shallowest && depth <= deepest; }
};

/**
 * A spatial index over the surfaces of a dataset's DepthArea and DredgedArea features that give
 * a depthRangeMinimumValue: a grid of the areas' bounding boxes, built once per dataset, that
 * answers which areas contain a point, overlap a line or surface, or only touch it.
 */
class DepthAreaIndex
{
  public:
    explicit DepthAreaIndex( const VeskS101Dataset &dataset );

    //! The number of area surfaces indexed.
    int size() const { return static_cast<int>( mAreas.size() ); }

    //! The areas whose surface contains the point (its boundary included).
    DepthRange containing( const QPointF &point ) const;
    //! The areas that share a part of a line's (open) length inside them.
    DepthRange overlapping( const QVector<QPointF> &line ) const;
    //! The areas whose inside shares some area with a surface's inside (its holes left out).
    DepthRange overlapping( const SurfacePrimitive &surface ) const;
    //! The areas that a line or surface overlaps or only touches (at a point or along an edge).
    DepthRange touching( const QVector<QPointF> &line ) const;
    DepthRange touching( const SurfacePrimitive &surface ) const;
    /**
     * Over every point, curve and surface of the feature: the areas that contain its points and
     * those that its curves and surfaces overlap; when these overlap none, the areas they touch.
     */
    DepthRange around( const S101Feature &feature ) const;

  private:
    //! A bounding box, edges included.
    struct Box
    {
      double x0 = std::numeric_limits<double>::infinity();
      double y0 = std::numeric_limits<double>::infinity();
      double x1 = -std::numeric_limits<double>::infinity();
      double y1 = -std::numeric_limits<double>::infinity();

      void add( const QPointF &p );
      void add( const Box &other );
      bool isEmpty() const { return x0 > x1 || y0 > y1; }
      bool meets( const Box &other ) const { return x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1; }
      static Box of( const QVector<QPointF> &points );
    };

    /**
     * The edges of one closed ring (or a line) sorted into horizontal bands: a point meets only the
     * edges of its band, a line those of the bands it crosses. Edge i joins points i and i + 1.
     */
    struct RingBands
    {
      //! The ring's points, borrowed from its QVector, which outlives the bands.
      const QPointF *points = nullptr;
      int edgeCount = 0;
      //! The last point is the first.
      bool closed = false;
      //! The ring's box.
      double x0 = 0.0;
      double y0 = 0.0;
      double x1 = 0.0;
      double y1 = 0.0;
      // The bands, filed by the first walk: many rings are only ever tested by their box.
      mutable bool filed = false;
      mutable double bandHeight = 0.0;
      mutable int bands = 0;
      //! An edge filed in a band.
      struct Entry
      {
        //! The right end of the edge: each band runs from its rightmost edge leftwards.
        double right;
        int edge;
        //! The first band the edge is filed in.
        int firstBand;
      };
      //! Per band, where its entries start; one more than bands.
      mutable std::vector<int> offsets;
      mutable std::vector<Entry> entries;

      explicit RingBands( const QVector<QPointF> &ring );
      //! Files the edges in their bands, once.
      void file() const;
      //! The band of a height, clamped to the ring's bands.
      int band( double y ) const;
      //! Calls \a visit( a, b ) for each edge of the bands that [\a low, \a high] covers that ends at \a left or right of it.
      template <typename Visit>
      void forEdges( double low, double high, double left, Visit visit ) const;
      //! Sets \a indices to the edges of (at least) the bands that [\a low, \a high] covers, each once, in ring order.
      void edgesBetween( double low, double high, std::vector<int> &indices ) const;
      //! Whether \a test( a, b ) holds for some edge of the bands that [\a low, \a high] covers that ends at \a left or right of it.
      template <typename Test>
      bool anyEdge( double low, double high, double left, Test test ) const;
    };

    /**
     * A line, or a surface, that a query looks for: its box and its edges in bands, made once for
     * all the areas it is tested against.
     */
    struct QueryGeometry
    {
      //! The line, or the surface's outer ring.
      const QVector<QPointF> &line;
      //! The surface, or none for a line.
      const SurfacePrimitive *surface = nullptr;
      Box box;
      //! The line or outer ring, then the surface's holes.
      std::vector<RingBands> rings;

      explicit QueryGeometry( const QVector<QPointF> &line );
      explicit QueryGeometry( const SurfacePrimitive &surface );
    };

    //! An outer ring, then the holes that matter to a query.
    using Shape = QVarLengthArray<const RingBands *, 8>;

    struct Area
    {
      const SurfacePrimitive *surface = nullptr;
      Box box;
      double depth = 0.0;
      //! The outer ring, then the holes; made by the first query that needs them.
      mutable std::vector<RingBands> rings;
    };

    static const std::vector<RingBands> &ringsOf( const Area &area );
    //! The outer ring of an area and those of its holes whose box comes near \a box.
    static Shape ringsNear( const Area &area, const Box &box );
    static bool contains( const Area &area, const QPointF &point );

    DepthRange overlapping( const QueryGeometry &geometry ) const;
    DepthRange touching( const QueryGeometry &geometry ) const;

    //! Calls \a visit once for each area whose box meets \a box.
    template <typename Visit>
    void forCandidates( const Box &box, Visit visit ) const;
    //! The range of grid cells a box covers, clamped to the grid.
    void cellRange( const Box &box, int &column0, int &row0, int &column1, int &row1 ) const;
    //! A line or surface and one area overlap or touch.
    static bool meets( const Area &area, const QueryGeometry &geometry );

    std::vector<Area> mAreas;
    Box mExtent;
    int mColumns = 0;
    int mRows = 0;
    //! Per cell, the positions in mAreas of the areas whose box meets it.
    std::vector<std::vector<int>> mCells;
    //! Areas too large to file in cells; every query looks at them.
    std::vector<int> mLargeAreas;
    //! Per area, the query that saw it last, so that each is tested once per query.
    mutable std::vector<unsigned> mSeen;
    mutable unsigned mQuery = 0;
};
