#pragma once

#include "portrayal/instructions/TextStyle.h"
#include "renderer/CurveLayerBuilder.h"
#include "renderer/LayerBuildOptions.h"
#include "renderer/SurfaceStyle.h"
#include "renderer/SurfaceStyleCollector.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

class ColorProfile;
class PortrayalEngine;
class QgsFeature;
class QgsFillSymbol;
class QgsSymbolLayer;
class QgsVectorLayer;
class SvgColorizer;
class VeskS101Dataset;
struct AreaFill;
struct LineStyle;

/**
 * Builds the chart layer "S-101 SRID Surfaces" of one dataset: one polygon per surface record,
 * with its inner rings, label and drawing priority, filled and bounded as the portrayal of the
 * features on it says. One builder serves one build.
 */
class SurfaceLayerBuilder
{
  public:
    //! \a engine and \a colorProfile are borrowed; either may be null (no portrayal, or no palette).
    SurfaceLayerBuilder( PortrayalEngine *engine, const ColorProfile *colorProfile,
                         const S101Renderer::LayerBuildOptions &options = S101Renderer::LayerBuildOptions() );
    ~SurfaceLayerBuilder();

    SurfaceLayerBuilder( const SurfaceLayerBuilder & ) = delete;
    SurfaceLayerBuilder &operator=( const SurfaceLayerBuilder & ) = delete;


    /**
     * The surface layer of \a dataset, or null when no surface record is usable. \a surfaceTypeCodes
     * maps a surface record id to the type code of the first feature on it; \a featureIndices are
     * the positions of the features that have a surface. The caller owns the layer.
     */
    QgsVectorLayer *buildSurfaceLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &surfaceTypeCodes,
                                       const QList<qsizetype> &featureIndices );

    //! Runs the surface portrayal of each listed feature and folds it into \a collector.
    void collectSurfaceStyles( const VeskS101Dataset &dataset, const QList<qsizetype> &featureIndices,
                               SurfaceStyleCollector &collector );

    //! Appends one feature per surface record whose outer ring has more than 3 points.
    void buildSurfaceFeatures( const VeskS101Dataset &dataset, const QHash<int, quint16> &surfaceTypeCodes,
                               const QMap<int, SurfaceLabel> &labels, const QgsVectorLayer *layer,
                               QList<QgsFeature> &features ) const;

    /**
     * Cuts every surface of a contained type (depth and land areas) out of each larger surface of
     * the punched type (depth areas) that contains it, largest first; \a typeNames names the NFTC
     * of the features. A punched surface is tested with the holes cut so far, so a surface lying
     * inside an earlier hole is not subtracted again.
     */
    static void punchContainmentHoles( QList<QgsFeature> &features, const QHash<quint16, QString> &typeNames );

    /**
     * The rule-based renderer: one rule per style (transparent for styles that draw nothing),
     * one invisible rule per feature type with null instructions only, and an invisible else rule.
     */
    void applySurfaceRenderer( QgsVectorLayer *layer, const QMap<quint32, SurfaceStyle> &styles,
                               const QSet<quint16> &nullInstructionNftcs );

    //! Labels every surface with the text of \a fieldName, in the one style of the layer.
    void applySurfaceLabeling( QgsVectorLayer *layer, const TextStyle &style, const QString &fieldName ) const;

    //! The fill symbol of a style, owned by the caller, or null without a palette or anything to draw.
    QgsFillSymbol *styleFillSymbol( const SurfaceStyle &style );

    //! The colouriser of this build, made on first use; null without a palette.
    SvgColorizer *svgColorizer();

    //! Time spent in the portrayal engine by the last collectSurfaceStyles(), in nanoseconds.
    qint64 portrayalNanoseconds() const { return portrayalNs; }

    //! What the last collectSurfaceStyles() drew on single curves of the surfaces, for the curve layer.
    const QList<ReferencedCurveRecord> &curveRecords() const { return referencedCurveRecords; }

    S101Renderer::LayerBuildOptions options;

  private:
    QgsSymbolLayer *pointPatternLayer( const AreaFill &fill );
    QgsSymbolLayer *rasterFillLayer( const AreaFill &fill ) const;
    QgsSymbolLayer *linePatternLayer( const AreaFill &fill, int hatch ) const;
    QgsSymbolLayer *centroidSymbolLayer( const SurfaceCentroidSymbol &symbol );
    QList<QgsSymbolLayer *> boundaryLineLayers( const LineStyle &lineStyle );
    void setBaseFillOutline( QgsFillSymbol *symbol, const SurfaceStyle &style ) const;
    //! The symbol's SVG file, else the question-mark symbol's, else empty.
    QString symbolFileOrFallback( const QString &symbolId ) const;
    //! The recoloured copy of \a svgPath, else \a svgPath itself.
    QString markerFile( const QString &svgPath, const QString &strokeOverride, const QString &fillOverride );

    PortrayalEngine *engine = nullptr;
    const ColorProfile *colorProfile = nullptr;
    std::unique_ptr<SvgColorizer> colorizer;
    qint64 portrayalNs = 0;
    QList<ReferencedCurveRecord> referencedCurveRecords;
};
