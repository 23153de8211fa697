#include "app/CanvasCacheTrim.h"

#include <qgsmapcanvas.h>

CanvasCacheTrim::CanvasCacheTrim( QgsMapCanvas *canvas, QObject *parent )
  : QObject( parent )
{
  // The canvas tells of a new view before it draws it.
  connect( canvas, &QgsMapCanvas::extentsChanged, canvas, &QgsMapCanvas::clearCache );
  connect( canvas, &QgsMapCanvas::destinationCrsChanged, canvas, &QgsMapCanvas::clearCache );
  connect( canvas, &QgsMapCanvas::rotationChanged, canvas, &QgsMapCanvas::clearCache );
}
