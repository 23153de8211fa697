#include "renderer/ScaleBand.h"

#include <QStringList>

bool ScaleBand::contains( double mapScale ) const
{
  if ( hasMinimum() && mapScale > scaleMinimum )
    return false;
  if ( hasMaximum() && mapScale < scaleMaximum )
    return false;
  return true;
}

void ScaleBand::applyTo( QgsRuleBasedRenderer::Rule *rule ) const
{
  if ( !rule )
    return;
  rule->setMinimumScale( hasMinimum() ? scaleMinimum : 0.0 );
  rule->setMaximumScale( hasMaximum() ? scaleMaximum : 0.0 );
}

QString ScaleBand::filterExpression() const
{
  QStringList parts;
  if ( hasMinimum() )
    parts << QStringLiteral( "@map_scale <= %1" ).arg( scaleMinimum );
  if ( hasMaximum() )
    parts << QStringLiteral( "@map_scale >= %1" ).arg( scaleMaximum );
  return parts.join( QLatin1String( " AND " ) );
}
