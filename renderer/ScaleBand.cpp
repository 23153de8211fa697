/*
 * Tests a scale denominator against the band, directly or as a QGIS expression, with both bounds
 * inclusive: a minimum of 59999 accepts 59999 and rejects 60000.
 */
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

QString ScaleBand::filterExpression() const
{
  QStringList parts;
  if ( hasMinimum() )
    parts << QStringLiteral( "@map_scale <= %1" ).arg( scaleMinimum );
  if ( hasMaximum() )
    parts << QStringLiteral( "@map_scale >= %1" ).arg( scaleMaximum );
  return parts.join( QLatin1String( " AND " ) );
}
