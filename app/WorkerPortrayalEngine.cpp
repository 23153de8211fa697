/*
 * Sets up a portrayal engine on a background thread and hands it out when that is done. After
 * start(), ready() collects the outcome and copies the model's context values. Until it has seen a
 * success, the take calls return empty results without touching an engine the task may still be
 * using.
 */
#include "app/WorkerPortrayalEngine.h"

#include "diagnostics/DebugLogger.h"

WorkerPortrayalEngine::~WorkerPortrayalEngine()
{
  // The task works on this object's engine, so it must end before the members go.
  if ( setUp.valid() )
    setUp.wait();
}

void WorkerPortrayalEngine::start( const QString &rootPath, const FeatureCatalogue *catalogue )
{
  if ( setUp.valid() || usable )
    return;
  engine.rootPath = rootPath;
  // The main engine has logged the same steps from the same catalogues; only a failure is news.
  engine.logsSetUp = false;
  setUp = std::async( std::launch::async, [this, catalogue]() {
    const bool ok = engine.initialise( catalogue );
    DebugLogger *log = DebugLogger::instance();
    if ( !ok && log->isEnabled() )
      log->log( LogLevel::Warning, "catalog", "  A worker portrayal engine failed to set up: the main engine portrays its part\n" );
    return ok;
  } );
}

PortrayalEngine *WorkerPortrayalEngine::ready( const PortrayalEngine &model )
{
  // get() empties the future, so later calls rely on usable.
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
