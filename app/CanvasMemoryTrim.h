#pragma once

#include <QObject>

class QgsMapCanvas;
class QTimer;

/**
 * Gives the memory the canvas's render threads freed back to the system once
 * the canvas has been idle for a moment. The render threads keep what they
 * freed in the few heaps they share, for the next frame; a large view leaves
 * them far fuller than the one the user has come back to. Giving the pages back
 * takes tens of milliseconds: it runs on a worker thread, and a burst of frames
 * (a pan) does not pay for it. Between releases the heaps keep what frames free
 * for the next (keepFreedMemoryForReuse()), and a change of view drops the last
 * view's cached images before the new frame makes its own.
 */
class CanvasMemoryTrim : public QObject
{
    Q_OBJECT

  public:
    explicit CanvasMemoryTrim( QgsMapCanvas *canvas, QObject *parent = nullptr );

    //! How long the canvas stays without a new frame before the freed memory is given back.
    static constexpr int kIdleMs = 500;

    /**
     * Gives up a release that is waiting for its time: a load that starts has mapped its heap in
     * ahead and is about to fill it. The next frame starts the wait again.
     */
    void holdOff();

  private:
    QTimer *idle = nullptr;
};
