#include "renderer/ScaleBand.h"

#include <QStringList>

bool ScaleBand::contains( double mapScale ) const
{
  if ( scaleMinimum >= 1 && mapScale > scaleMinimum )
    return false;
  if ( scaleMaximum >= 1 && mapScale < scaleMaximum )
    return false;
  return true;
}

void ScaleBand::applyTo( QgsRuleBasedRenderer::Rule *rule ) const
{
  if ( !rule )
    return;
  rule->setMinimumScale( scaleMinimum >= 1 ? scaleMinimum : 0.0 );
  rule->setMaximumScale( scaleMaximum >= 1 ? scaleMaximum : 0.0 );
}

QString ScaleBand::filterExpression() const
{
  QStringList parts;
  if ( scaleMinimum >= 1 )
    parts << QStringLiteral( "@map_scale <= %1" ).arg( scaleMinimum );
  if ( scaleMaximum >= 1 )
    parts << QStringLiteral( "@map_scale >= %1" ).arg( scaleMaximum );
  return parts.join( QLatin1String( " AND " ) );
}
