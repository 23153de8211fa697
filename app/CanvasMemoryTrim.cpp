#include "app/CanvasMemoryTrim.h"

#include "app/MemoryRelease.h"

#include <QTimer>

#include <qgsmapcanvas.h>

CanvasMemoryTrim::CanvasMemoryTrim( QgsMapCanvas *canvas, QObject *parent )
  : QObject( parent )
  , idle( new QTimer( this ) )
{
  idle->setSingleShot( true );
  idle->setInterval( kIdleMs );
  connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, idle, qOverload<>( &QTimer::start ) );
  connect( canvas, &QgsMapCanvas::renderStarting, idle, &QTimer::stop );
  connect( idle, &QTimer::timeout, this, &releaseFreedMemoryAside );
}
