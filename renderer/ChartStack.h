#pragma once

#include "renderer/DatasetCoverage.h"

#include <QString>
#include <QStringList>

#include <qgsfeature.h>
#include <qgsgeometry.h>

#include <vector>

namespace S101Renderer
{
/**
 * The loaded datasets in drawing order, and what each leaves to the others.
 *
 * The dataset of the larger scale (the smaller compilation scale
 * denominator) is drawn above, and where it covers, a dataset of a smaller
 * scale draws nothing at all: not even its texts and soundings, which the
 * map would otherwise print over everything. Datasets without a compilation
 * scale go beneath those with one; equal scales keep the order in which the
 * datasets were added, the earlier on top, and never hide each other.
 */
class ChartStack
{
  public:
    //! Adds the dataset under \a key (its file path) after those added before; a key added again is moved to the end.
    void add( const QString &key, const DatasetCoverage &coverage );
    void remove( const QString &key );
    void clear();

    //! Every key, the dataset drawn on top first.
    QStringList topFirst() const;

    /**
     * The datasets that hide part of \a key: those of a larger scale whose
     * areas meet its own (every one of them when \a key has no area), top first.
     */
    QStringList coveringAbove( const QString &key ) const;

    //! The union of the areas of \a keys (from coveringAbove()); null when none has one.
    QgsGeometry areaOf( const QStringList &keys ) const;

  private:
    struct Entry
    {
      QString key;
      DatasetCoverage coverage;
      quint64 sequence = 0;
    };

    const Entry *find( const QString &key ) const;
    //! True when \a upper is drawn above \a lower.
    static bool above( const Entry &upper, const Entry &lower );

    std::vector<Entry> entries;
    quint64 nextSequence = 0;
};

/**
 * \a features without what lies in \a area: a point inside it or on its edge
 * goes, a line or polygon loses the part inside, and a feature with nothing
 * left goes. A line sized on the screen (see ScreenMillimetresField) goes or
 * stays whole with its first vertex. Geometry that cannot be cut (invalid even after repair) stays
 * whole. A null \a area leaves the list as it is.
 */
QgsFeatureList clipOutside( const QgsFeatureList &features, const QgsGeometry &area );
} // namespace S101Renderer
