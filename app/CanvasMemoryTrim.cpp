#include "app/CanvasMemoryTrim.h"

#include "app/MemoryRelease.h"

#include <QThreadPool>
#include <QTimer>

#include <qgsmapcanvas.h>

CanvasMemoryTrim::CanvasMemoryTrim( QgsMapCanvas *canvas, QObject *parent )
  : QObject( parent )
  , idle( new QTimer( this ) )
{
  // The canvas tells of a new view before it draws it.
  connect( canvas, &QgsMapCanvas::extentsChanged, canvas, &QgsMapCanvas::clearCache );
  connect( canvas, &QgsMapCanvas::destinationCrsChanged, canvas, &QgsMapCanvas::clearCache );
  connect( canvas, &QgsMapCanvas::rotationChanged, canvas, &QgsMapCanvas::clearCache );

  idle->setSingleShot( true );
  idle->setInterval( kIdleMs );
  connect( canvas, &QgsMapCanvas::mapCanvasRefreshed, idle, qOverload<>( &QTimer::start ) );
  connect( canvas, &QgsMapCanvas::renderStarting, idle, &QTimer::stop );
  connect( idle, &QTimer::timeout, this, []() { QThreadPool::globalInstance()->start( [] { releaseFreedMemory(); } ); } );
}
