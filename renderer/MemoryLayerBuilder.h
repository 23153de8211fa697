#pragma once

#include "renderer/IRenderer.h"
#include "renderer/LayerBuildOptions.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <qgsfeature.h>

#include <functional>

class PortrayalEngine;
class QgsMapLayer;
class QgsVectorLayer;
class VeskS101Dataset;

namespace S101Renderer
{
/**
 * Builds the chart layers of one dataset: the entry of every layer build.
 *
 * The main window makes one per rebuild with the options of that build and
 * calls buildLayers() once; the returned layers belong to the caller. The
 * drawing interface of PresentationCore::IRenderer is separate: it collects
 * single primitives into five layers of its own between begin() and end().
 */
class MemoryLayerBuilder : public PresentationCore::IRenderer
{
  public:
    explicit MemoryLayerBuilder( const LayerBuildOptions &options = LayerBuildOptions() );
    ~MemoryLayerBuilder() override;

    MemoryLayerBuilder( const MemoryLayerBuilder & ) = delete;
    MemoryLayerBuilder &operator=( const MemoryLayerBuilder & ) = delete;

    /**
     * The chart layers of \a dataset, portrayed through \a engine (may be
     * null), in their fixed order; only layers that got features. The caller
     * owns them; they live on the calling thread.
     *
     * With \a pointEngine, a second engine set up as \a engine is, the point layers are built on a
     * thread of their own through it while the surfaces are built through \a engine; with
     * \a curveEngine, a third, the curve rules run on another thread beside them. The layers are
     * the same, in the same order, with or without them. No engine may be used elsewhere meanwhile.
     */
    QList<QgsMapLayer *> buildLayers( const VeskS101Dataset &dataset, PortrayalEngine *engine,
                                      PortrayalEngine *pointEngine = nullptr, PortrayalEngine *curveEngine = nullptr );

    //! The three parts of a build, in the order buildLayers() reaches them.
    enum class BuildStep
    {
      Points,
      Surfaces,
      Curves
    };

    //! Called as buildLayers() starts each part, so that a caller can say what is being done.
    std::function<void( BuildStep step )> progress;

    // Drawing interface.
    void begin() override;
    void end() override;
    void setExtent( const QRectF &extent ) override;
    QRectF extent() const override;
    void drawPoint( const DrawingInstruction &instruction, const QPointF &point ) override;
    void drawLine( const DrawingInstruction &instruction, const QList<QPointF> &points ) override;
    void drawPolygon( const DrawingInstruction &instruction, const QList<QPointF> &outer,
                      const QList<QList<QPointF>> &inner ) override;
    void drawSymbol( const DrawingInstruction &instruction, const QPointF &point ) override;
    void drawText( const DrawingInstruction &instruction, const QPointF &point ) override;
    void setSymbolPath( const QString &folder ) override;
    void clear() override;

    //! Layers committed by end(); the caller takes them from here.
    const QList<QgsMapLayer *> &committedLayers() const { return builtLayers; }

    //! Handed to each layer builder of buildLayers().
    LayerBuildOptions options;
    /**
     * Type name -> features that no layer draws, from the last buildLayers(): no point, curve or
     * surface, and no multipoint with depths (those are the soundings); types that the main
     * engine's Feature Catalogue permits without geometry are left out.
     */
    QHash<QString, int> noGeometryCounts;

  private:
    void createLayers();
    void commitFeatures();
    void applyStyles();
    //! A feature of \a layer with its geometry, RCID and NFTC from \a instruction.
    QgsFeature makeFeature( const QgsVectorLayer *layer, const DrawingInstruction &instruction,
                            const QgsGeometry &geometry ) const;
    void reportBuild( const QList<QgsMapLayer *> &layers, int points, int curves, int surfaces ) const;

    bool active = false;
    QRectF currentExtent;
    QString symbolPath;
    QgsVectorLayer *pointsLayer = nullptr;
    QgsVectorLayer *linesLayer = nullptr;
    QgsVectorLayer *polygonsLayer = nullptr;
    QgsVectorLayer *symbolsLayer = nullptr;
    QgsVectorLayer *textLayer = nullptr;
    QList<QgsFeature> pendingPoints;
    QList<QgsFeature> pendingLines;
    QList<QgsFeature> pendingPolygons;
    QList<QgsFeature> pendingSymbols;
    QList<QgsFeature> pendingText;
    QList<QgsMapLayer *> builtLayers;
};
} // namespace S101Renderer
