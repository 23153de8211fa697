#include "renderer/DrawOnceLabeling.h"

#include <qgsvectorlayerlabelprovider.h>

#include <QSet>

namespace S101Renderer
{
namespace
{
//! The labels of one rule; a provider lives for one frame, so does what it has drawn.
class DrawOnceProvider : public QgsVectorLayerLabelProvider
{
  public:
    using QgsVectorLayerLabelProvider::QgsVectorLayerLabelProvider;

    void drawLabel( QgsRenderContext &context, pal::LabelPosition *label ) const override
    {
      if ( drawn.contains( label ) )
        return;
      drawn.insert( label );
      QgsVectorLayerLabelProvider::drawLabel( context, label );
    }

  private:
    mutable QSet<const pal::LabelPosition *> drawn;
};

class DrawOnceRuleProvider : public QgsRuleBasedLabelProvider
{
  public:
    DrawOnceRuleProvider( const QgsRuleBasedLabeling &rules, QgsVectorLayer *layer )
      : QgsRuleBasedLabelProvider( rules, layer, false )
    {
      // The base made its rules' providers before this class was there to make them: made anew.
      for ( auto it = mSubProviders.begin(); it != mSubProviders.end(); ++it )
      {
        delete it.value();
        it.value() = createProvider( layer, it.key()->ruleKey(), false, it.key()->settings() );
      }
    }

    QgsVectorLayerLabelProvider *createProvider( QgsVectorLayer *layer, const QString &providerId, bool withFeatureLoop,
                                                 const QgsPalLayerSettings *settings ) override
    {
      return new DrawOnceProvider( layer, providerId, withFeatureLoop, settings );
    }
};
} // namespace

DrawOnceLabeling::DrawOnceLabeling( QgsRuleBasedLabeling::Rule *root )
  : QgsRuleBasedLabeling( root )
{
}

DrawOnceLabeling *DrawOnceLabeling::clone() const
{
  // As QGIS clones: the rules keep their keys.
  QgsRuleBasedLabeling::Rule *root = rootRule()->clone();
  root->setRuleKey( rootRule()->ruleKey() );
  const RuleList original = rootRule()->descendants();
  const RuleList copied = root->descendants();
  for ( int i = 0; i < original.count() && i < copied.count(); ++i )
    copied[i]->setRuleKey( original[i]->ruleKey() );
  return new DrawOnceLabeling( root );
}

QgsVectorLayerLabelProvider *DrawOnceLabeling::provider( QgsVectorLayer *layer ) const
{
  return new DrawOnceRuleProvider( *this, layer );
}
} // namespace S101Renderer
