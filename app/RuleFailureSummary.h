#pragma once

#include "portrayal/PortrayalEngine.h"

#include <QList>
#include <QMap>
#include <QString>

/**
 * The rule failures of the engines of one load, merged, as the user reads them: how many modules
 * did not load and how many features their rules left to the default portrayal, then the first
 * few modules and rules by name with their error cut to the rule file and line, under the dataset
 * they failed on.
 */
class RuleFailureSummary
{
  public:
    //! Modules and rules named in each list; the rest are counted.
    static constexpr int Listed = 5;

    //! Adds one engine's failures: the engines load the same modules and share out the features.
    void add( const PortrayalEngine::RuleFailures &failures );

    bool isEmpty() const { return failedModules == 0 && fallbackFeatures == 0; }

    //! The box's text, which sends the user to the log at \a logPath for the rest.
    QString text( const QString &logPath ) const;

  private:
    int failedModules = 0;
    int fallbackFeatures = 0;
    QList<PortrayalEngine::RuleFailure> modules;
    //! By dataset, then rule name.
    QMap<QPair<QString, QString>, PortrayalEngine::RuleFailure> rules;
};
