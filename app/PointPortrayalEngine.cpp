/*
 * Sets up an engine of its own on another thread: start() launches the work, ready() waits for it
 * and aligns the context with the model engine's.
 */
#include "app/PointPortrayalEngine.h"

PointPortrayalEngine::~PointPortrayalEngine()
{
  // The task uses the engine member, which must outlive it.
  if ( setUp.valid() )
    setUp.wait();
}

void PointPortrayalEngine::start( const QString &rootPath, const FeatureCatalogue *catalogue )
{
  if ( setUp.valid() || usable )
    return;
  engine.rootPath = rootPath;
  setUp = std::async( std::launch::async, [this, catalogue]() { return engine.initialise( catalogue ); } );
}

PortrayalEngine *PointPortrayalEngine::ready( const PortrayalEngine &model )
{
  // get() empties the future, so later calls rely on the stored result.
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

QStringList PointPortrayalEngine::takeStoppedRules()
{
  return usable ? engine.takeStoppedRules() : QStringList();
}
