#pragma once

#include <QHash>
#include <QMutex>
#include <QPainterPath>

#include <memory>
#include <vector>

#include <qgsmarkersymbollayer.h>
#include <qgstextformat.h>

/**
 * Draws a sounding's figures as a marker: the feature's TEXT in its FONT_SIZE
 * (points), FONT_COLOR and LBL_UNDERLINE, on the point where a label over the
 * point would sit. Where the layer has LBL_HALIGN and LBL_VALIGN, the figures
 * are anchored by them as a label at a fixed position is ("Right" ends the text
 * on the point, "Half" puts the middle of its ascent there, "Top" hangs it
 * below); otherwise the text box is centred on the point. Soundings drawn this
 * way cost a redraw their drawing only, not a place in the label engine.
 * The outline of each distinct figure is made once and filled at every
 * sounding that shows it, as the text renderer would draw it; the layer and its
 * copies (one per redraw) share the fonts' metrics and the outlines made, so a
 * redraw at the same resolution measures and shapes nothing again.
 */
class SoundingSymbolLayer : public QgsMarkerSymbolLayer
{
  public:
    //! \a format gives the font; size, colour and underline come from each feature.
    explicit SoundingSymbolLayer( const QgsTextFormat &format );

    QString layerType() const override;
    void startRender( QgsSymbolRenderContext &context ) override;
    void stopRender( QgsSymbolRenderContext &context ) override;
    void renderPoint( QPointF point, QgsSymbolRenderContext &context ) override;
    //! The text box of the feature's figures, in painter pixels.
    QRectF bounds( QPointF point, QgsSymbolRenderContext &context ) override;
    QgsSymbolLayer *clone() const override;
    QVariantMap properties() const override;
    QSet<QString> usedAttributes( const QgsRenderContext &context ) const override;

    const QgsTextFormat &baseFormat() const { return mFormat; }

  private:
    //! A figure's outline (its baseline's left end at the origin) and its width, in painter pixels.
    struct Figure
    {
      QPainterPath outline;
      double width = 0.0;
    };
    //! A feature's text format and the metrics of its font in painter pixels.
    struct Style
    {
      // What tells this style from the others: the painter's pixels per millimetre, then the feature's values.
      double pixelsPerMm = 0.0;
      double size = 0.0;
      QString color;
      bool underline = false;

      QgsTextFormat format;
      double height = 0.0;
      double descent = 0.0;
      double capHeight = 0.0;
      double drawnDescent = 0.0;
      QFont outlineFont;
      QHash<QString, Figure> figures;
    };
    //! Where a feature's figures go: the left end of their baseline, their width and style.
    struct Placed
    {
      QString text;
      Style *style = nullptr;
      const Figure *figure = nullptr;
      double width = 0.0;
      double left = 0.0;
      double baseline = 0.0;
      double bottom = 0.0;
    };
    /**
     * The styles and figures made so far, shared by the layer and its copies, which draw on
     * several threads at once. A copy keeps its own list of the styles it met (looked up without
     * the lock) and comes here for the ones it has not.
     */
    struct SharedStyles
    {
      QMutex lock;
      std::vector<std::unique_ptr<Style>> styles;
      int figures = 0;
    };

    //! False when the feature has no text to draw.
    bool place( QPointF point, QgsSymbolRenderContext &context, Placed &placed );
    Style &styleFor( double size, const QString &color, bool underline, QgsRenderContext &context );
    //! The shared style like \a wanted, made from it when there is none yet; call with the lock held.
    Style &sharedStyle( const Style &wanted, QgsRenderContext &context );
    //! The outline of \a text in \a style, made once for the layer and its copies.
    Figure figureFor( Style &style, const QString &text, QgsRenderContext &context );

    QgsTextFormat mFormat;
    // Per redraw: the field positions and the styles met so far.
    int mText = -1;
    int mSize = -1;
    int mColor = -1;
    int mUnderline = -1;
    int mHalign = -1;
    int mValign = -1;
    // A handful per redraw (two sizes, two colours, underlined or not): found by a look down the list.
    std::vector<std::unique_ptr<Style>> mStyles;
    std::shared_ptr<SharedStyles> mShared;
};
