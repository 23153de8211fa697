#pragma once

#include <qgsgeometry.h>

class VeskS101Dataset;

namespace S101Renderer
{
/**
 * Where a dataset holds data and at what scale it was compiled, from its
 * "DataCoverage" features: the compilation scale is the smallest
 * "maximumDisplayScale" among them (0 when none gives one), the area the
 * union of their surfaces, in EPSG:4326 (null when they have none).
 */
struct DatasetCoverage
{
  int compilationScale = 0;
  QgsGeometry area;
};

DatasetCoverage datasetCoverage( const VeskS101Dataset &dataset );
} // namespace S101Renderer
