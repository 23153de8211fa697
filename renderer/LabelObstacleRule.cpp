/*
 * Builds the rule for features without a text by negating the expression that picks those with
 * one.
 */
#include "renderer/LabelObstacleRule.h"

#include <qgspallabeling.h>
#include <qgspropertycollection.h>

namespace S101Renderer
{
QString hasTextFilter( const QString &field )
{
  return QStringLiteral( "\"%1\" <> ''" ).arg( field );
}

QgsRuleBasedLabeling::Rule *obstacleOnlyRule( const QgsPalLayerSettings &labels, const QString &field, const QString &filter )
{
  auto *settings = new QgsPalLayerSettings( labels );
  settings->drawLabels = false;
  settings->setDataDefinedProperties( QgsPropertyCollection() );
  // Comparing a null field gives null, and NOT null would match nothing. COALESCE makes it false
  // first, so null and empty texts both pass.
  QString noText = QStringLiteral( "NOT COALESCE(%1, false)" ).arg( hasTextFilter( field ) );
  if ( !filter.isEmpty() )
    noText += QStringLiteral( " AND " ) + filter;
  return new QgsRuleBasedLabeling::Rule( settings, 0, 0, noText, QStringLiteral( "obstacles" ) );
}
} // namespace S101Renderer
