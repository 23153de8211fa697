#pragma once

#include <qgsrulebasedlabeling.h>

namespace S101Renderer
{
/**
 * Rule-based labels of which each placed label is drawn once per frame.
 *
 * The QGIS 3.22 label engine hands a label that shows whatever it meets (a
 * provider that shows all its labels, or a text forced to show) to be drawn
 * again for every label just before it in the engine's list that lost all its
 * places to hard obstacles such as soundings. Such a text, a danger's name or
 * a light's description, is then drawn two or more times over itself and
 * stands out heavier than the rest; which text it hits depends on the order of
 * the engine's providers, so it comes and goes as layers come and go.
 */
class DrawOnceLabeling : public QgsRuleBasedLabeling
{
  public:
    //! Takes ownership of \a root.
    explicit DrawOnceLabeling( QgsRuleBasedLabeling::Rule *root );

    DrawOnceLabeling *clone() const override;
    QgsVectorLayerLabelProvider *provider( QgsVectorLayer *layer ) const override;
};
} // namespace S101Renderer
