#include "app/WorkerPortrayalEngine.h"

WorkerPortrayalEngine::~WorkerPortrayalEngine()
{
  if ( setUp.valid() )
    setUp.wait();
}

void WorkerPortrayalEngine::start( const QString &rootPath, const FeatureCatalogue *catalogue )
{
  if ( setUp.valid() || usable )
    return;
  engine.rootPath = rootPath;
  setUp = std::async( std::launch::async, [this, catalogue]() { return engine.initialise( catalogue ); } );
}

PortrayalEngine *WorkerPortrayalEngine::ready( const PortrayalEngine &model )
{
  if ( setUp.valid() )
    usable = setUp.get();
  if ( !usable )
    return nullptr;
  if ( engine.contextValues != model.contextValues )
  {
    engine.contextValues = model.contextValues;
    engine.markContextChanged();
  }
  return &engine;
}

QStringList WorkerPortrayalEngine::takeStoppedRules()
{
  return usable ? engine.takeStoppedRules() : QStringList();
}

PortrayalEngine::RuleFailures WorkerPortrayalEngine::takeRuleFailures()
{
  return usable ? engine.takeRuleFailures() : PortrayalEngine::RuleFailures();
}
