#pragma once

#include <QVector>
#include <QPointF>

#include <limits>

class VeskS101Dataset;

/**
 * Keeps positions that cannot be right out of a dataset's geometry, and counts them: coordinates
 * beyond ±180° longitude or ±90° latitude and depths beyond ±kDepthRange (or no number), and, once
 * bounds are set, positions farther than kCoverageMargin outside the dataset's own data coverage.
 * One wild coordinate would otherwise be drawn across the world and stretch the chart's full
 * extent to it; one wild depth would be drawn as a sounding of millions of metres.
 */
class CoordinateScreen
{
  public:
    //! How far (degrees, about 60 NM) a position may lie outside the box of the data coverage.
    static constexpr double kCoverageMargin = 1.0;
    //! The deepest depth or highest height (metres) a sounding may have; deeper than any sea.
    static constexpr double kDepthRange = 12000.0;

    //! True for a position to keep; counts the others.
    bool accepts( double x, double y )
    {
      if ( !( x >= -180.0 && x <= 180.0 && y >= -90.0 && y <= 90.0 ) )
      {
        ++mOutOfRange;
        return false;
      }
      if ( x < mX0 || x > mX1 || y < mY0 || y > mY1 )
      {
        ++mOutsideCoverage;
        return false;
      }
      return true;
    }

    //! As accepts( x, y ) for a sounding; a depth out of range counts with the coordinates.
    bool accepts( double x, double y, double z )
    {
      if ( !( z >= -kDepthRange && z <= kDepthRange ) )
      {
        ++mOutOfRange;
        return false;
      }
      return accepts( x, y );
    }

    //! Keeps positions within kCoverageMargin of the box of the dataset's DataCoverage surfaces
    //! when some lie farther out; false (nothing changed) when none do or there is no coverage.
    bool boundByCoverage( const VeskS101Dataset &dataset );

    //! Forgets the counts, keeping the bounds.
    void resetCounts()
    {
      mOutOfRange = 0;
      mOutsideCoverage = 0;
    }

    int outOfRange() const { return mOutOfRange; }
    int outsideCoverage() const { return mOutsideCoverage; }

  private:
    double mX0 = -std::numeric_limits<double>::infinity();
    double mY0 = -std::numeric_limits<double>::infinity();
    double mX1 = std::numeric_limits<double>::infinity();
    double mY1 = std::numeric_limits<double>::infinity();
    int mOutOfRange = 0;
    int mOutsideCoverage = 0;
};
