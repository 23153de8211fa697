#pragma once

#include <QVector>

#include <qgsgeometry.h>

class VeskS101Dataset;

namespace S101Renderer
{
/**
 * One "DataCoverage" feature: its surfaces and the display scales it is
 * meant for, as denominators, 0 where it gives none.
 * maximumDisplayScale is the larger scale (the smaller denominator).
 */
struct CoverageArea
{
  QgsGeometry area;
  int maximumDisplayScale = 0;
  int minimumDisplayScale = 0;
};

/**
 * Where a dataset holds data and at what scale it was compiled, from its
 * "DataCoverage" features: the compilation scale is the smallest
 * "maximumDisplayScale" among them (0 when none gives one), the area the
 * union of their surfaces, in EPSG:4326 (null when they have none), and
 * each feature's own area and range. A range given the wrong way round
 * is read as the range between its two values, and counted.
 */
struct DatasetCoverage
{
  int compilationScale = 0;
  QgsGeometry area;
  QVector<CoverageArea> areas;
  int swappedRanges = 0;
};

DatasetCoverage datasetCoverage( const VeskS101Dataset &dataset );
} // namespace S101Renderer
