#pragma once

#include "portrayal/rules/LuaInstructionTexts.h"
#include "portrayal/rules/RuleOutputBounds.h"
#include "portrayal/rules/RulePrintLog.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>

struct lua_State;
class ContextParameterList;
class LuaSandbox;
class LuaTableWriter;

/**
 * How the host calls a rule: the feature, portrayal and context tables, the call itself
 * under the sandbox's bounds, and the drawing-instruction strings the rule left in the
 * portrayal table. Tables are addressed by their index on the Lua stack.
 *
 * A rule that a bound of the sandbox stopped is not run again, so a looping rule costs
 * one budget, not one per feature, of which its dataset counts only stoppedCallCharge().
 * The work of a feature, its rule's call and the host's steps around it alike, is its rule's
 * (beginFeature()): a step that a bound stops on a feature stops the feature's rule, and the
 * rule that spent most of a dataset's budget is the one stopped when it runs out.
 */
class LuaRuleCalls
{
  public:
    //! Calls into the state of \a sandbox; both must outlive the object.
    LuaRuleCalls( LuaSandbox &sandbox, LuaTableWriter &tables );

    //! Forgets what belonged to the closed state: the stopped rules and the context table.
    void reset();

    //! Pushes a new feature table with room for \a fields fields.
    bool newFeatureTable( int &index, int fields = 48 );

    //! Pushes a new portrayal table with an empty DrawingInstructions and, through its metatable, the portrayal methods.
    bool newPortrayalTable( int &index );

    //! feature._featurePortrayal = portrayal, through which the methods reach the instructions.
    void linkPortrayal( int featureTable, int portrayalTable );

    //! Replaces the portrayal table's DrawingInstructions by a new empty table.
    void resetDrawingInstructions( int portrayalTable );

    //! Appends one string to the portrayal table's DrawingInstructions, as AddInstructions does.
    void appendDrawingInstruction( int portrayalTable, const QByteArray &instruction );

    //! Pushes the context table, read-only: the cached one until the context is marked dirty.
    bool pushContextTable( const ContextParameterList &parameters, const QHash<QString, QVariant> &values, int &index );

    bool isContextDirty() const { return contextDirty; }
    void setContextDirty( bool dirty ) { contextDirty = dirty; }

    /**
     * Calls the global function \a ruleName with the feature, portrayal and context tables, then
     * \a extraArguments (numbers, strings and truth values; an invalid QVariant passes nil).
     * \a result, when given, receives the first value returned: a number as double, a string
     * as QByteArray, a truth value as bool, anything else invalid. A rule that a bound of the
     * sandbox stopped once fails at once.
     */
    bool call( const QByteArray &ruleName, int featureTable, int portrayalTable, int contextTable, QString &error,
               const QVector<QVariant> &extraArguments = {}, QVariant *result = nullptr );

    //! The strings and numbers of the portrayal table's DrawingInstructions, in order.
    void collectDrawingInstructions( int portrayalTable, QStringList &out );

    /**
     * collectDrawingInstructions() within the output bounds, charged to the dataset: false, with
     * the limit's message in \a error and nothing in \a out, when the instructions pass a bound.
     */
    bool collectBoundedInstructions( int portrayalTable, QStringList &out, QString &error );

    //! A new dataset for the output bounds, the printed lines and the work budget.
    void beginDataset();

    //! Where the rules' print goes; a call names its lines after the rule called, unless a name is given around it.
    RulePrintLog &printLog();

    /**
     * Work, as LuaSandbox::workDone() counts it, that the rules may do on one dataset: 24 times the
     * 1.65 million that the real catalogue takes on the largest real cell. Each call has a budget of
     * its own, but a rule slow for every feature would make their sum last minutes.
     */
    static constexpr qint64 DefaultDatasetWorkBudget = 40000000;
    void setDatasetWorkBudget( qint64 units ) { workBudget = units; }
    qint64 datasetWorkBudget() const { return workBudget; }

    /**
     * The most that one call a bound stopped counts against the dataset: a quarter of its budget.
     * Its rule is barred, so it runs once and one runaway rule leaves the dataset to the others;
     * the fourth or so ends the dataset, where one budget per rule would take minutes.
     */
    qint64 stoppedCallCharge() const { return workBudget / 4; }

    /**
     * The rules have done more work on this dataset than its budget allows, and no rule stands out
     * as its cause: no rule should run on it any more. One that stands out is stopped instead, for
     * the rest of the dataset, and counts only stoppedCallCharge() from then on; the others go on.
     */
    bool datasetWorkSpent();

    //! The rules that spent most of this dataset's work, each with its share, as "Name 40 %, Other 12 %".
    QString datasetWorkShares() const;

    /**
     * Bars \a ruleName as a bound of the sandbox does: it is not run again. A host step or "Default"
     * stopped on a feature bars the feature's rule, and itself once it has stopped on the features of two rules.
     */
    void stop( const QByteArray &ruleName, const QString &error );

    /**
     * The rule \a ruleName and the host's steps around it run for one feature: the work done until
     * endFeature() is the rule's, and what stops there stops the rule.
     */
    void beginFeature( const QByteArray &ruleName );
    void endFeature();

    //! Number of entries of the portrayal table's DrawingInstructions.
    int drawingInstructionCount( int portrayalTable ) const;

    //! Rules that a bound of the sandbox stopped, with the error that stopped them.
    const QHash<QByteArray, QString> &stoppedRules() const { return stopped; }

  private:
    lua_State *state() const;
    //! Pushes a rule-call argument as call() describes it.
    void pushArgument( const QVariant &value );
    //! The value at \a index as call()'s result.
    QVariant toVariant( int index ) const;

    LuaSandbox &sandbox;
    LuaTableWriter &tables;
    QHash<QByteArray, QString> stopped;
    RuleOutputBounds bounds;
    qint64 workBudget = DefaultDatasetWorkBudget;
    //! The sandbox's work when the dataset began.
    qint64 workAtDatasetStart = 0;
    //! What the calls stopped on this dataset spent beyond stoppedCallCharge(): not counted against it.
    qint64 stoppedWorkForgiven = 0;
    //! The work on this dataset that counts against its budget.
    qint64 datasetWork() const;

    //! What the features of one rule cost this dataset.
    struct RuleWork
    {
      qint64 work = 0;
      qint64 features = 0;
    };
    QHash<QByteArray, RuleWork> workByRule;
    qint64 featuresCharged = 0;
    //! The rule of the feature that runs, and the work and forgiveness counted when it began.
    QByteArray featureRule;
    qint64 workAtFeatureStart = 0;
    qint64 forgivenAtFeatureStart = 0;
    //! Host steps stopped on a feature, with the rules of those features.
    QHash<QByteArray, QSet<QByteArray>> stepStops;
    //! Rules stopped for their share of this dataset's budget: they run again on the next one.
    QSet<QByteArray> datasetStops;
    bool allRulesStopped = false;
    //! Stops the rule that spent the most of the dataset's work when it stands out; false otherwise.
    bool stopTopSpender();
    //! The rule names called so far as Lua strings in the registry: a few hundred names hash
    //! here where the state's string table, which holds every string of the dataset, misses the cache.
    QHash<QByteArray, int> nameRefs;
    //! The names called last, by the address of their bytes, which callers keep from call to call:
    //! most calls find theirs here without hashing it. Each holds a copy, so a hit has equal bytes.
    struct RecentName
    {
      QByteArray name;
      //! The name's slot in nameRefs' registry; 0 while empty.
      int ref = 0;
    };
    std::array<RecentName, 64> recentNames;
    //! Pushes the global \a name.
    void pushRuleFunction( const QByteArray &name );
    //! The texts of the instruction strings collected so far.
    LuaInstructionTexts instructionTexts;
    //! Registry slot of the cached context table.
    int contextTableRef;
    //! Registry slot of the metatable that gives portrayal tables their methods.
    int portrayalMetatableRef;
    bool contextDirty = true;
};
