#include "renderer/ChartLayers.h"

QString buildMemoryLayerUri( const QString &geometryType, const QStringList &fieldSpecs, const QString &crs )
{
  QString uri = QStringLiteral( "%1?crs=%2" ).arg( geometryType, crs );
  for ( const QString &spec : fieldSpecs )
    uri += QStringLiteral( "&field=%1" ).arg( spec );
  return uri;
}
