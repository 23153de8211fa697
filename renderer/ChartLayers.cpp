#include "renderer/ChartLayers.h"

QString buildMemoryLayerUri( const QString &geometryType, const QStringList &fieldSpecs, const QString &crs )
{
  QString uri = QStringLiteral( "%1?crs=%2" ).arg( geometryType, crs );
  for ( const QString &spec : fieldSpecs )
  {
    uri += QStringLiteral( "&field=%1" ).arg( spec );
    // A bare string field holds 255 characters, and a longer value gets its feature refused.
    if ( spec.endsWith( QLatin1String( ":string" ) ) )
      uri += QLatin1String( "(0)" );
  }
  return uri;
}
