#include "app/CanvasMemoryTrim.h"

#include "app/MemoryRelease.h"

#include <QTimer>

#include <qgsmapcanvas.h>

CanvasMemoryTrim::CanvasMemoryTrim( QgsMapCanvas *canvas, QObject *parent )
  : QObject( parent )
  , idle( new QTimer( this ) )
{
  keepFreedMemoryForReuse();
  idle->setSingleShot( true );
  idle->setInterval( kIdleMs );
  connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, idle, qOverload<>( &QTimer::start ) );
  connect( canvas, &QgsMapCanvas::renderStarting, idle, &QTimer::stop );
  connect( idle, &QTimer::timeout, this, &releaseFreedMemoryAside );
  // A frame of a new view draws every layer anew, so the images the cache keeps of the last view
  // serve it nothing; dropped before the frame allocates its own, they leave their memory to it
  // instead of doubling the images alive while it draws.
  connect( canvas, &QgsMapCanvas::extentsChanged, canvas, &QgsMapCanvas::clearCache );
}

void CanvasMemoryTrim::holdOff()
{
  idle->stop();
}
