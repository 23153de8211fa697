#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class DrawingInstruction;

namespace PresentationCore
{
/**
 * A drawing target for single drawing instructions, which collects them
 * between begin() and end(). S101Renderer::MemoryLayerBuilder is its one
 * implementation; neither the viewer nor the tools draw through it (their
 * chart layers come from MemoryLayerBuilder::buildLayers()), only its own
 * tests do.
 */
class IRenderer
{
  public:
    virtual ~IRenderer() = default;

    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void setExtent( const QRectF &extent ) = 0;
    virtual QRectF extent() const = 0;
    virtual void drawPoint( const DrawingInstruction &instruction, const QPointF &point ) = 0;
    virtual void drawLine( const DrawingInstruction &instruction, const QList<QPointF> &points ) = 0;
    virtual void drawPolygon( const DrawingInstruction &instruction, const QList<QPointF> &outer,
                              const QList<QList<QPointF>> &inner ) = 0;
    virtual void drawSymbol( const DrawingInstruction &instruction, const QPointF &point ) = 0;
    virtual void drawText( const DrawingInstruction &instruction, const QPointF &point ) = 0;
    //! Folder of the SVG files (symbol id + ".svg") of the symbol layer.
    virtual void setSymbolPath( const QString &folder ) = 0;
    virtual void clear() = 0;
};
} // namespace PresentationCore
