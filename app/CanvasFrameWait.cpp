#include "app/CanvasFrameWait.h"

#include <QTimer>

#include <qgsmapcanvas.h>

CanvasFrameWait::CanvasFrameWait( QgsMapCanvas *canvas, QObject *parent )
  : QObject( parent )
  , canvas( canvas )
{
  connect( canvas, &QgsMapCanvas::renderStarting, this, [this]() { renderStarted = waiting; } );
  connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, this, [this]() {
    if ( waiting && renderStarted )
      end();
  } );
  connect( canvas, &QgsMapCanvas::mapRefreshCanceled, this, [this]() {
    if ( !waiting || !renderStarted )
      return;
    // A newer frame starts right after the cancel of the one it replaces: only a cancel without
    // one ends the wait.
    QTimer::singleShot( 0, this, [this]() {
      if ( waiting && !this->canvas->isDrawing() )
        end();
    } );
  } );
}

void CanvasFrameWait::start()
{
  renderStarted = false;
  waiting = canvas->mapSettings().hasValidSettings() && !canvas->isFrozen() && canvas->renderFlag();
}

void CanvasFrameWait::stop()
{
  waiting = false;
  renderStarted = false;
}

void CanvasFrameWait::end()
{
  stop();
  emit ended();
}
