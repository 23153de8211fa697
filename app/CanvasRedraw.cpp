#include "app/CanvasRedraw.h"

#include <qgsmapcanvas.h>

void redrawFromScratch( QgsMapCanvas &canvas )
{
  // Blocking, and without the canvas hearing of it: what the stopped frame drew goes with it.
  canvas.cancelJobs();
  canvas.clearCache();
  canvas.refresh();
}
