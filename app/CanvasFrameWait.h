#pragma once

#include <QObject>

class QgsMapCanvas;

/**
 * Waits for the next frame the canvas completes: the one drawn after start(),
 * not one begun before it. A frame given up for a newer one (a zoom or a pan
 * meanwhile) hands the wait on to that one; a render stopped with none after
 * it ends the wait too, so that nothing waits for a frame that never comes.
 */
class CanvasFrameWait : public QObject
{
    Q_OBJECT

  public:
    explicit CanvasFrameWait( QgsMapCanvas *canvas, QObject *parent = nullptr );

    /**
     * Waits for the frame the canvas draws next. Nothing is waited for when the
     * canvas draws nothing as it stands (no size or extent, frozen, rendering off).
     */
    void start();

    //! Gives up the wait without ended().
    void stop();

    //! True from start() until the awaited frame is complete or given up.
    bool isWaiting() const { return waiting; }

  signals:
    //! The awaited frame is on the canvas, or the render was stopped with none to follow.
    void ended();

  private:
    void end();

    QgsMapCanvas *canvas = nullptr;
    bool waiting = false;
    //! A render began after start(): frames completed before then are not the one awaited.
    bool renderStarted = false;
};
