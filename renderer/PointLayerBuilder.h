#pragma once

#include "portrayal/instructions/TextStyle.h"
#include "renderer/LayerBuildOptions.h"
#include "renderer/SymbolVariant.h"
#include "s101/PrimitiveTable.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <qgsfeature.h>
#include <qgstextformat.h>

#include <memory>
#include <vector>

class ColorProfile;
class DrawingInstruction;
class PortrayalEngine;
class S101Feature;
class QgsMapLayer;
class QgsMarkerSymbol;
class QgsPointXY;
class QgsVectorLayer;
class SvgColorizer;
class VeskS101Dataset;

/**
 * The instructions of one build's point rules that the sector lines are made
 * from (point lines with augmented paths), by position of the feature in the
 * dataset, in instruction order; features whose rule gave none are absent.
 */
using SectorLineInstructions = QHash<qsizetype, QList<DrawingInstruction>>;

//! The line style of the sector lines that share one style key.
struct SectorLineStyle
{
  QString colorToken;
  //! Dash name ("dash", "solid", ...).
  QString lineStyle;
  //! Millimetres.
  double width = 0.32;
  int scaleMinimum = 0;
  int scaleMaximum = 0;
};

/**
 * Makes the point-side chart layers of one dataset: the hidden layer of the
 * plain point records, the two sounding label layers and the portrayed
 * points with their SVG symbols and labels.
 *
 * One builder serves one build (or one sounding refresh) on the caller's
 * stack; the layers it returns belong to the caller.
 */
class PointLayerBuilder
{
  public:
    //! \a engine and \a colorProfile are borrowed; either may be null.
    PointLayerBuilder( PortrayalEngine *engine, const ColorProfile *colorProfile,
                       const S101Renderer::LayerBuildOptions &options = S101Renderer::LayerBuildOptions() );

    PointLayerBuilder( const PointLayerBuilder & ) = delete;
    PointLayerBuilder &operator=( const PointLayerBuilder & ) = delete;

    /**
     * Every point-side layer of \a dataset, in the order "S-101 Feature
     * Points", "S-101 Soundings (Integer)", "S-101 Soundings (Decimal)",
     * "S-101 Feature Points (Portrayed)", "S-101 Point Sector Lines"; only
     * layers that got features.
     * \a pointTypeCodes maps each point record id to the type code of the
     * first feature that refers to it, \a pointFeatureIndices lists the
     * features with a point association.
     */
    QList<QgsMapLayer *> buildPointLayers( const VeskS101Dataset &dataset, const QHash<int, quint16> &pointTypeCodes,
                                           const QList<qsizetype> &pointFeatureIndices );

    //! The layer of the plain point records; its features are appended to \a features.
    QgsVectorLayer *buildGenericPointLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &pointTypeCodes,
                                            QList<QgsFeature> &features );

    /**
     * The portrayed points: the engine's point rule for each listed feature,
     * one feature per symbol, or per text point of a feature without
     * symbols. The layer comes back styled but empty, its features in
     * \a features; null when the layer cannot be made. Needs the engine.
     * With \a sectorLines, the rules' sector-line instructions are kept there
     * for buildSectorLineLayer().
     */
    QgsVectorLayer *buildFeaturePointLayer( const VeskS101Dataset &dataset, const QList<qsizetype> &pointFeatureIndices,
                                            QList<QgsFeature> &features, SectorLineInstructions *sectorLines = nullptr );

    // Soundings (PointSoundings.cpp).

    //! The label features of every sounding left by the thinning: one per whole-metre sounding, two per other.
    void buildSoundingFeatures( const VeskS101Dataset &dataset, QList<QgsFeature> &integerFeatures,
                                QList<QgsFeature> &decimalFeatures ) const;
    //! The soundings (finite depth) of \a points, thinned on a grid when the thinning factor is above 0.
    QList<PointPrimitive> thinSoundings( const PrimitiveTable<PointPrimitive> &points ) const;
    /**
     * Draws the layer's soundings as symbols (SoundingSymbolLayer) in soundingTextFormat()'s font,
     * without labels, each within its scale band and with its quality marks; the styles cover the
     * bands and marks of \a features, the soundings as built (before any cut).
     */
    void applySoundingSymbols( QgsVectorLayer *layer, const QList<QgsFeature> &features ) const;
    QgsTextFormat soundingTextFormat() const;
    //! A memory layer with the fields of the integer (or decimal) sounding layer; null when not valid.
    static QgsVectorLayer *createSoundingLayer( bool decimal );

    // Symbols and labels of the portrayed points (PointSymbolRenderer.cpp).

    //! The marker of one symbol variant, drawn from its copy through \a colorizer when there is one; null without a file.
    QgsMarkerSymbol *variantMarker( const SymbolVariant &variant, SvgColorizer *colorizer ) const;
    //! The markers of the variants under \a keys, in their order, made on a few threads at once.
    std::vector<std::unique_ptr<QgsMarkerSymbol>> variantMarkers( const QStringList &keys,
                                                                  const QHash<QString, SymbolVariant> &symbolVariants ) const;
    /**
     * One rule per symbol variant, invisible rules for the kind-none type codes and the rest. The
     * features without a symbol whose text has a scale band (\a textOnlyBands: scale minimum and
     * maximum, as their fields hold them) are kept to their band by invisible rules, and so are their labels.
     */
    void applySvgSymbolRenderer( QgsVectorLayer *layer, const QHash<QString, SymbolVariant> &symbolVariants,
                                 const QSet<quint16> &nullInstructionNftcs, const QSet<QPair<int, int>> &textOnlyBands = {} );
    //! Labels from \a textField, styled by \a style and the per-feature TXT_ fields.
    void applyPointLabels( QgsVectorLayer *layer, const TextStyle &style, const QString &textField ) const;

    // Sector lines (PointSectorLines.cpp).

    /**
     * The augmented rays, arcs and paths of the point features' line
     * instructions (light sectors above all) as lines around their points, one
     * feature per polyline, appended to \a features. Takes the instructions
     * kept by buildFeaturePointLayer() over the same features when given,
     * else runs the point rules again; the layer comes back styled but empty,
     * null when it cannot be made. Needs the engine.
     */
    QgsVectorLayer *buildSectorLineLayer( const VeskS101Dataset &dataset, const QList<qsizetype> &pointFeatureIndices,
                                          QList<QgsFeature> &features, const SectorLineInstructions *kept = nullptr );
    /**
     * One feature per augmented polyline of \a instruction (polylines of fewer
     * than 2 points are skipped), placed around \a origin, with the fields of
     * the sector-line layer.
     */
    void appendSectorLineFeatures( const S101Feature &feature, const DrawingInstruction &instruction, const QgsPointXY &origin,
                                   const QgsFields &fields, const QString &styleKey, QList<QgsFeature> &features ) const;
    //! One rule per style key, in key order; the null-symbol renderer without a palette.
    void applySectorLineRenderer( QgsVectorLayer *layer, const QMap<QString, SectorLineStyle> &sectorStyles ) const;
    //! "<colour>|<dash>|<width>|<scale minimum>|<scale maximum>" of a line instruction.
    static QString sectorStyleKey( const DrawingInstruction &instruction );
    //! A point line with augmented paths: what the sector lines are made from.
    static bool isSectorLine( const DrawingInstruction &instruction );

    PortrayalEngine *engine = nullptr;
    const ColorProfile *colorProfile = nullptr;
    S101Renderer::LayerBuildOptions options;

  private:
    //! The catalogue file of a symbol id, else the file named after it in "Symbols", else the fallback symbol.
    QString resolveSymbolFile( const QString &symbolId ) const;
    //! Adds \a features to a fresh layer, makes it read-only and appends it to \a result; else deletes it.
    static void commitLayer( QgsVectorLayer *layer, const QList<QgsFeature> &features, QList<QgsMapLayer *> &result );
};
