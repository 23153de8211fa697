#pragma once

#include <QHash>
#include <QList>
#include <QString>

class FeatureCatalogue;
class VeskS101Dataset;

namespace S101Renderer
{
/**
 * The features of one dataset sorted, in one pass, into what each layer builder portrays: the
 * positions of the features with a point, with a curve and with a surface (a feature can stand in
 * several lists), and per spatial record the type code of the first feature, in file order, that
 * refers to it.
 *
 * A multipoint puts its feature in no list: the sounding layers draw the members with a depth
 * straight from the dataset's points. A curve or composite curve gives the curves the feature
 * resolved to. What no layer draws is counted by type name for the build's report, unless
 * \a catalogue lets its type stand without geometry (an aggregate, a meta feature).
 */
class LayerWorkLists
{
  public:
    explicit LayerWorkLists( const VeskS101Dataset &dataset, const FeatureCatalogue *catalogue = nullptr );

    //! Point record id -> type code of its first feature.
    const QHash<int, quint16> &pointTypeCodes() const { return mPointTypeCodes; }
    //! Curve record id -> type code of its first feature.
    const QHash<int, quint16> &curveTypeCodes() const { return mCurveTypeCodes; }
    //! Surface record id -> type code of its first feature.
    const QHash<int, quint16> &surfaceTypeCodes() const { return mSurfaceTypeCodes; }

    //! Positions in the dataset's features, ascending.
    const QList<qsizetype> &pointFeatures() const { return mPointFeatures; }
    const QList<qsizetype> &curveFeatures() const { return mCurveFeatures; }
    const QList<qsizetype> &surfaceFeatures() const { return mSurfaceFeatures; }

    /**
     * Type name -> features that no layer draws: no point, curve or surface, and no multipoint
     * with depths; types that the catalogue permits without geometry are left out.
     */
    const QHash<QString, int> &noGeometryCounts() const { return mNoGeometryCounts; }

  private:
    QHash<int, quint16> mPointTypeCodes;
    QHash<int, quint16> mCurveTypeCodes;
    QHash<int, quint16> mSurfaceTypeCodes;
    QList<qsizetype> mPointFeatures;
    QList<qsizetype> mCurveFeatures;
    QList<qsizetype> mSurfaceFeatures;
    QHash<QString, int> mNoGeometryCounts;
};
} // namespace S101Renderer
