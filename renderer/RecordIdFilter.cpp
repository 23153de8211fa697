#include "renderer/RecordIdFilter.h"

#include <QStringList>

#include <algorithm>

QString recordIdFilter( QList<int> ids )
{
  std::sort( ids.begin(), ids.end() );
  QStringList texts;
  texts.reserve( ids.size() );
  if ( ids.size() <= RecordIdFilterListLimit )
  {
    for ( const int id : qAsConst( ids ) )
      texts << QString::number( id );
    return QStringLiteral( "\"RCID\" IN (%1)" ).arg( texts.join( QLatin1Char( ',' ) ) );
  }
  // The map is static: QGIS evaluates it once when the rule is prepared for a redraw.
  for ( const int id : qAsConst( ids ) )
    texts << QStringLiteral( "\"%1\":1" ).arg( id );
  return QStringLiteral( "map_exist(from_json('{%1}'), \"RCID\")" ).arg( texts.join( QLatin1Char( ',' ) ) );
}
