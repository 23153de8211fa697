#pragma once

#include "portrayal/PortrayalEngine.h"

#include <QString>
#include <QStringList>

#include <future>

class FeatureCatalogue;

/**
 * A portrayal engine of its own for a part of the chart that a load portrays beside the main
 * engine (the points, the curves). It is set up on a thread of its own as the window starts, so
 * that the first open does not wait for another catalogue load.
 *
 * One user at a time: the load under way, on its thread; the GUI thread once no load runs.
 */
class WorkerPortrayalEngine
{
  public:
    WorkerPortrayalEngine() = default;
    //! Waits for a set-up under way.
    ~WorkerPortrayalEngine();

    WorkerPortrayalEngine( const WorkerPortrayalEngine & ) = delete;
    WorkerPortrayalEngine &operator=( const WorkerPortrayalEngine & ) = delete;

    //! Starts setting the engine up from \a rootPath; \a catalogue must outlive the engine.
    void start( const QString &rootPath, const FeatureCatalogue *catalogue );

    /**
     * The engine once set up, with the live context values of \a model; null when it was never
     * started or its set-up failed. Waits for the set-up if it is still under way.
     */
    PortrayalEngine *ready( const PortrayalEngine &model );

    //! The rules its sandbox stopped since the last call (PortrayalEngine::takeStoppedRules()).
    QStringList takeStoppedRules();

    //! The rule failures since the last call (PortrayalEngine::takeRuleFailures()).
    PortrayalEngine::RuleFailures takeRuleFailures();

  private:
    PortrayalEngine engine;
    std::future<bool> setUp;
    //! The outcome of the set-up, once waited for.
    bool usable = false;
};
