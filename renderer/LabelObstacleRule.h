#pragma once

#include <QString>

#include <qgsrulebasedlabeling.h>

class QgsPalLayerSettings;

namespace S101Renderer
{
//! Rule filter of the features whose \a field holds a text (neither null nor empty).
QString hasTextFilter( const QString &field );

/**
 * The else rule of a labelling's other rules: the features none of them labels (those without a
 * text) label nothing, but stay obstacles as \a labels makes its features, so that the layer's and
 * other layers' texts give way to them as before. As obstacles alone they skip the text, its font
 * and every data-defined value; as the else rule they cost no filter of their own.
 */
QgsRuleBasedLabeling::Rule *obstacleOnlyRule( const QgsPalLayerSettings &labels );
} // namespace S101Renderer
