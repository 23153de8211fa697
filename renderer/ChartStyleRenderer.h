#pragma once

#include "renderer/ScaleBand.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>
#include <QVector>

#include <qgsrenderer.h>

#include <memory>
#include <mutex>
#include <vector>

class QgsSymbol;

namespace S101Renderer
{
/**
 * The renderer of the chart layers: a feature's key fields name its styles
 * through a hash, so a redraw costs the same per feature however many styles
 * a chart has (a rule-based renderer tests every feature against every rule).
 *
 * A feature is drawn with every style its keys name whose scale band holds
 * the map scale, in the order the styles were added; a feature that no style
 * names at all takes the fallback style, and one whose styles are all out of
 * their bands is not drawn. A feature counts as drawn (and so gets its label)
 * when any style draws it, invisible ones included. Invisible styles are skipped when drawing, unless the feature is
 * selected (the selection colour then shows it as QGIS would).
 *
 * The styles are built once and shared by every clone; each clone copies the
 * symbols it draws when it first needs them, so a redraw neither copies nor
 * re-reads the symbols it does not use. A clone's copies go back to a store
 * the clones share when it is deleted, and the next clone takes them from
 * there: QGIS clones the renderer for every redraw, and copying an SVG marker
 * parses its file again.
 */
class ChartStyleRenderer : public QgsFeatureRenderer
{
  public:
    //! The renderer's QGIS type name.
    static const QString Type;

    //! One way of drawing: a symbol, its scale band and the name tests and tools read.
    struct Style
    {
      std::shared_ptr<const QgsSymbol> symbol;
      QString label;
      ScaleBand band;
      //! Draws nothing unselected: the style only keeps its features drawn (and labelled).
      bool invisible = false;
    };

    ChartStyleRenderer();
    ~ChartStyleRenderer() override;

    /**
     * Adds a style that draws with \a symbol (taken) within \a band and returns its index.
     * Styles draw in the order they are added.
     */
    int addStyle( QgsSymbol *symbol, const QString &label, const ScaleBand &band = ScaleBand(), bool invisible = false );

    //! The style of the features that no style takes: invisible, at every scale.
    void setFallbackStyle( QgsSymbol *symbol, const QString &label );

    /**
     * Declares a key of the features: the values of \a fields, read in order. A null value reads as
     * the field's entry in \a nullValues (an invalid QVariant: the feature has no such key). Returns
     * the key's index for assign().
     */
    int addKey( const QStringList &fields, const QVariantList &nullValues = QVariantList() );

    //! Features whose key \a key holds \a values are drawn with \a style.
    void assign( int key, const QVariantList &values, int style );

    //! Every style, in drawing order, then the fallback style when there is one.
    QList<const Style *> styles() const;

    //! The style of \a label, or null.
    const Style *style( const QString &label ) const;

    /**
     * The labels of the styles that take \a feature at the map scale denominator \a mapScale
     * (0: at every scale), in drawing order; the fallback style's when no style takes it at any scale.
     */
    QStringList labelsFor( const QgsFeature &feature, double mapScale ) const;

    //! The features' key fields, in the order of their keys.
    QStringList keyFields() const;

    QgsSymbol *symbolForFeature( const QgsFeature &feature, QgsRenderContext &context ) const override;
    QgsSymbolList symbolsForFeature( const QgsFeature &feature, QgsRenderContext &context ) const override;
    QgsSymbolList originalSymbolsForFeature( const QgsFeature &feature, QgsRenderContext &context ) const override;
    bool willRenderFeature( const QgsFeature &feature, QgsRenderContext &context ) const override;
    bool renderFeature( const QgsFeature &feature, QgsRenderContext &context, int layer = -1, bool selected = false,
                        bool drawVertexMarker = false ) override;
    void startRender( QgsRenderContext &context, const QgsFields &fields ) override;
    void stopRender( QgsRenderContext &context ) override;
    QSet<QString> usedAttributes( const QgsRenderContext &context ) const override;
    QgsFeatureRenderer::Capabilities capabilities() override;
    QgsSymbolList symbols( QgsRenderContext &context ) const override;
    QgsFeatureRenderer *clone() const override;
    QDomElement save( QDomDocument &doc, const QgsReadWriteContext &context ) override;
    QString dump() const override;

    //! The renderer saved by save(), or null when \a element holds none.
    static QgsFeatureRenderer *create( QDomElement &element, const QgsReadWriteContext &context );

    //! Makes the type known to QGIS's renderer registry, so that saved layers load again; once per process.
    static void registerType();

  private:
    struct Key
    {
      QStringList fields;
      QVariantList nullValues;
      //! Style indices by value, for a key of one integer field.
      QHash<qint64, QVector<int>> byNumber;
      //! Style indices by the values' text joined, for any other key.
      QHash<QString, QVector<int>> byText;
    };

    //! What every clone shares: built once, never changed once a clone exists.
    struct Table
    {
      std::vector<Style> styles;
      Style fallback;
      bool hasFallback = false;
      std::vector<Key> keys;
    };

    using Matches = QVarLengthArray<int, 8>;

    /**
     * The styles that take \a feature into \a found, ascending by index (the fallback's index is the
     * number of styles); \a active filters them by scale when set; \a fieldIndices are the key fields'
     * places in the redraw's fields, else they are looked up in the feature's own.
     */
    void matches( const QgsFeature &feature, const std::vector<bool> *active, const std::vector<int> *fieldIndices, Matches &found ) const;

    //! This clone's own copy of style \a index, started when a redraw is under way.
    QgsSymbol *workingSymbol( int index, QgsRenderContext &context ) const;

    const Style &styleAt( int index ) const;

    //! Copies of the styles' symbols that no clone is using, by style index.
    struct SpareSymbols
    {
      std::mutex mutex;
      std::vector<std::vector<std::unique_ptr<QgsSymbol>>> byStyle;
    };

    //! The table, copied first when a clone shares it; the spare copies are dropped.
    Table &ownTable();

    std::shared_ptr<Table> mTable;
    std::shared_ptr<SpareSymbols> mSpares;

    // Per redraw, on this clone only.
    std::vector<bool> mActive;
    std::vector<int> mFieldIndices;
    QgsFields mFields;
    bool mRendering = false;
    mutable std::vector<std::unique_ptr<QgsSymbol>> mWorking;
    mutable std::vector<bool> mStarted;
};
} // namespace S101Renderer
