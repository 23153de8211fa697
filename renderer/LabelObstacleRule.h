#pragma once

#include <QString>

#include <qgsrulebasedlabeling.h>

class QgsPalLayerSettings;

namespace S101Renderer
{
//! Rule filter of the features whose \a field holds a text (neither null nor empty).
QString hasTextFilter( const QString &field );

/**
 * The rule of a layer's features without a text in \a field: they label nothing, but stay
 * obstacles as \a labels makes its features, so that the layer's and other layers' texts give way
 * to them as before. As obstacles alone they skip the text, its font and every data-defined value.
 * A \a filter narrows the rule further.
 */
QgsRuleBasedLabeling::Rule *obstacleOnlyRule( const QgsPalLayerSettings &labels, const QString &field, const QString &filter = QString() );
} // namespace S101Renderer
