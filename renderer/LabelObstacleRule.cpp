#include "renderer/LabelObstacleRule.h"

#include <qgspallabeling.h>
#include <qgspropertycollection.h>

namespace S101Renderer
{
QString hasTextFilter( const QString &field )
{
  return QStringLiteral( "\"%1\" <> ''" ).arg( field );
}

QgsRuleBasedLabeling::Rule *obstacleOnlyRule( const QgsPalLayerSettings &labels )
{
  auto *settings = new QgsPalLayerSettings( labels );
  settings->drawLabels = false;
  settings->setDataDefinedProperties( QgsPropertyCollection() );
  auto *rule = new QgsRuleBasedLabeling::Rule( settings, 0, 0, QString(), QStringLiteral( "obstacles" ) );
  rule->setIsElse( true );
  return rule;
}
} // namespace S101Renderer
