#pragma once

#include <QObject>

class QgsMapCanvas;
class QTimer;

/**
 * Keeps what the canvas holds between frames small.
 *
 * After a pan or a zoom QGIS keeps each layer's image of the earlier view (for
 * showing it moved while the new one is drawn) until the new frame replaces it:
 * a full set of screen-sized images beside the set being drawn. The canvas here
 * shows a frame only once it is complete, so those images are never looked at;
 * they are dropped as soon as the view changes. Within one view the cache
 * stays: a sounding refresh redraws the sounding layers only.
 *
 * Each render thread keeps what it freed in a heap of its own, and the layers a
 * thread draws differ from frame to frame, so every thread's heap grows towards
 * the largest layer. Once the canvas has been idle for a moment the freed pages
 * go back to the system, on a worker thread: giving them back takes tens of
 * milliseconds, and a burst of frames (a pan) is not slowed by it.
 */
class CanvasMemoryTrim : public QObject
{
    Q_OBJECT

  public:
    explicit CanvasMemoryTrim( QgsMapCanvas *canvas, QObject *parent = nullptr );

    //! How long the canvas stays without a new frame before the freed memory is given back.
    static constexpr int kIdleMs = 500;

  private:
    QTimer *idle = nullptr;
};
