#pragma once

#include "renderer/DatasetCoverage.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <qgsfeature.h>
#include <qgsgeometry.h>

#include <vector>

namespace S101Renderer
{
/**
 * What hides part of one dataset at one display scale: the coverage areas
 * of other datasets that draw there in its place.
 */
struct StackCover
{
  struct Part
  {
    //! The hiding dataset and the index of its area.
    QString key;
    int area = 0;
    //! The index of the hidden dataset's own area.
    int own = 0;

    bool operator==( const Part &other ) const { return key == other.key && area == other.area && own == other.own; }
  };

  QVector<Part> parts;

  bool isEmpty() const { return parts.isEmpty(); }
  bool operator==( const StackCover &other ) const { return parts == other.parts; }
  bool operator!=( const StackCover &other ) const { return !( *this == other ); }
};

/**
 * The loaded datasets in drawing order at a display scale, and what each
 * leaves to the others there.
 *
 * Each coverage area is judged on its own range of display scales. Where
 * two datasets cover the same place, the one of the larger scale (the
 * smaller "maximumDisplayScale") draws there alone while the display scale
 * is within its range or larger; zoomed out beyond its "minimumDisplayScale"
 * it draws nothing there and leaves the place to the one of the smaller
 * scale. A dataset draws wherever no other one covers, at every scale. An
 * area without display scales takes its dataset's compilation scale; a
 * dataset without any goes beneath those with one, which hide it at every
 * display scale. Equal scales keep the order in which the datasets were
 * added, the earlier on top, and never hide each other. A display scale of
 * 0 or less means none is known: every area counts as in range.
 */
class ChartStack
{
  public:
    //! Adds the dataset under \a key (its file path) after those added before; a key added again is moved to the end.
    void add( const QString &key, const DatasetCoverage &coverage );
    void remove( const QString &key );
    void clear();

    //! Every key, the dataset drawn on top at display scale \a scale first: the one that draws where it overlaps those beneath.
    QStringList topFirst( double scale = 0.0 ) const;

    /**
     * Which band of display scales \a scale lies in, between two of the
     * datasets' smallest display scales: neither the order nor any cover
     * changes within a band.
     */
    int scaleBand( double scale ) const;

    //! What hides part of \a key at display scale \a scale; empty for an unknown key.
    StackCover coverAt( const QString &key, double scale ) const;

    //! The area that \a cover (from coverAt()) hides of \a key; null when it hides nothing.
    QgsGeometry areaOf( const QString &key, const StackCover &cover ) const;

  private:
    //! One coverage area as it is judged: its scale (0: none) and its smallest display scale (0: none).
    struct Area
    {
      QgsGeometry geometry;
      int scale = 0;
      int smallest = 0;

      bool inRangeAt( double displayScale ) const { return displayScale <= 0.0 || smallest <= 0 || displayScale <= smallest; }
    };

    struct Entry
    {
      QString key;
      int compilationScale = 0;
      QVector<Area> areas;
      quint64 sequence = 0;
    };

    const Entry *find( const QString &key ) const;
    //! True when \a upper is drawn above \a lower at \a scale.
    static bool above( const Entry &upper, const Entry &lower, double scale );
    //! True when \a hider draws where it overlaps \a hidden, of another dataset, at \a scale.
    static bool hides( const Area &hider, const Area &hidden, double scale );
    //! True when every area of \a entry that has a scale is zoomed out beyond its range at \a scale.
    static bool zoomedOut( const Entry &entry, double scale );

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
