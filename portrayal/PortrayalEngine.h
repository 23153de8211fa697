#pragma once

#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/rules/AttributeInfo.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/catalogue/ContextParameter.h"
#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/instructions/InterpretedInstructionCache.h"
#include "portrayal/rules/EntryPointSteps.h"
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/rules/RuleMetadata.h"
#include "portrayal/catalogue/SymbolLibrary.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class DebugLogger;
class FeatureCatalogue;
struct FeatureScaleLimits;
class LuaAssociations;
class LuaBridge;
class LuaFeatureTableBuilder;
class S101Feature;
class VeskS101Dataset;

/**
 * How the rule calls of an engine ended, counted for tools and tests. Counting
 * changes nothing in what the engine does.
 */
struct PortrayalOutcomeCounts
{
  enum Outcome
  {
    Rule = 0,    //!< drawn by the feature type's own rule
    Default = 1, //!< drawn by the rule "Default"
    Builtin = 2, //!< "Default" drew only a question-mark line; the built-in set replaced it
    Hard = 3,    //!< neither rule gave anything; the built-in set
    OutcomeCount = 4
  };

  std::array<int, OutcomeCount> total { { 0, 0, 0, 0 } };
  //! Per feature type name.
  QHash<QString, std::array<int, OutcomeCount>> byType;
};

/**
 * The portrayal side in one object: the S-101 Portrayal Catalogue as loaded and
 * the Lua state of its rules. It turns one feature into its drawing instructions:
 * the feature type's own rule, else the rule "Default", else a built-in set with
 * the question-mark symbol, interpreted into DrawingInstruction records.
 */
class PortrayalEngine
{
  public:
    PortrayalEngine();
    ~PortrayalEngine();

    PortrayalEngine( const PortrayalEngine & ) = delete;
    PortrayalEngine &operator=( const PortrayalEngine & ) = delete;

    /**
     * Sets everything up from rootPath; false when the catalogue, the Lua state or main.lua fails.
     * The rules learn the attributes' value types from \a catalogueOfFeatures, which may be null and
     * must outlive the engine's use of it.
     */
    bool initialise( const FeatureCatalogue *catalogueOfFeatures );

    //! The next rule call rebuilds the context table from contextValues.
    void markContextChanged();

    /**
     * The dataset whose features are being portrayed, which the rules may look at
     * through portrayalContext:GetFeatures(). Call it before portraying a dataset's
     * features; the dataset must outlive its use (null forgets it). \a name, its file
     * name, names it in the rule failures and their log lines.
     */
    void setDataset( const VeskS101Dataset *dataset, const QString &name = QString() );

    bool buildPointDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out );
    bool buildCurveDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out );
    bool buildSurfaceDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out );

    /**
     * Runs the rule (then "Default", then the built-in set) with the steps that the catalogue's
     * entry point takes around it (EntryPointSteps); false only without a Lua state.
     */
    bool runPortrayalRule( const QByteArray &ruleName, const S101Feature &feature, QStringList &out, PrimitiveKind mode );

    //! The built-in instructions of a mode.
    QStringList builtInInstructions( PrimitiveKind mode ) const;

    //! True when the context parameter IgnoreScaleMinimum is set: the rules then give no feature a scale minimum.
    bool ignoresScaleMinimum() const { return contextFlag( QStringLiteral( "IgnoreScaleMinimum" ) ); }

    const PortrayalOutcomeCounts &outcomeCounts() const { return outcomes; }
    void resetOutcomeCounts() { outcomes = PortrayalOutcomeCounts(); }

    /**
     * The instruction strings and the outcome of the last rule call of a build...DrawInstructions(),
     * for inspection; the strings are empty when that call did not reach the rule.
     */
    const QStringList &lastInstructions() const { return lastStrings; }
    PortrayalOutcomeCounts::Outcome lastOutcome() const { return lastOutcomeValue; }

    //! Lua rule modules whose require failed at the last set-up.
    int failedRuleModules() const { return static_cast<int>( failedModuleErrors.size() ); }

    //! The Feature Catalogue of the last set-up, or null.
    const FeatureCatalogue *catalogueOfFeatures() const { return featureCatalogue; }

    /**
     * False keeps the set-up steps out of the logs: for an engine set up beside the main one, from
     * the same catalogues, whose steps the main one has logged already.
     */
    bool logsSetUp = true;

    //! A rule module that did not load, or a rule that failed, with its first error.
    struct RuleFailure
    {
      QString name;
      QString error;
      //! Features the rule left to the fallback; 0 for a module.
      int features = 0;
      //! The file name of the dataset it failed on; empty for a module that failed at set-up.
      QString dataset;
    };

    //! Rule failures that left features to the fallback, for telling the user.
    struct RuleFailures
    {
      //! Rule modules whose require failed at the last set-up, and those whose run for a dataset failed since the last call.
      int failedModules = 0;
      //! Features drawn by "Default" or the built-in set because their rule failed (not stopped at a limit).
      int fallbackFeatures = 0;
      //! The modules that failed at the last set-up, in the catalogue's order, then those whose run for a dataset failed, by name.
      QList<RuleFailure> modules;
      //! The rules whose failures fallbackFeatures counts, by dataset and name.
      QList<RuleFailure> rules;
    };

    //! The failed modules and the features drawn by the fallback since the last call.
    RuleFailures takeRuleFailures();

    /**
     * The rules that a bound of the sandbox stopped since the last call, each as "name: error";
     * they are not run again until the next set-up (one stopped for its share of a dataset's budget:
     * until the next dataset), and their features get "Default".
     */
    QStringList takeStoppedRules();

    QString rootPath;
    PortrayalCatalogue catalogue;
    ColorProfile colorProfile;
    SymbolLibrary symbolLibrary;
    LineStyleLibrary lineStyles;
    AreaFillLibrary areaFills;
    ContextParameterList contextParameters;
    //! Live values by parameter id; written by the context-parameters dialog.
    QHash<QString, QVariant> contextValues;
    RuleMetadata ruleMetadata;
    AttributeInfo attributeInfo;
    std::unique_ptr<LuaBridge> luaBridge;
    //! Builds the feature tables of the rule calls from ruleMetadata and attributeInfo.
    std::unique_ptr<LuaFeatureTableBuilder> featureTables;
    //! The associations the rules ask for; lives in the bridge's state and is made anew with it.
    std::unique_ptr<LuaAssociations> associations;
    QSet<QString> loggedErrorKeys;
    QSet<QString> defaultRuleFeatureCodes;
    /**
     * Set by a caller that portrays on another thread and may give the build up: once the flag is
     * true, every further feature gets no instructions (the rule running finishes within its budget).
     */
    const std::atomic<bool> *cancelFlag = nullptr;

  private:
    struct RuleTables;
    struct RuleRun;

    bool buildDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out, PrimitiveKind mode );
    bool loadRules( const QString &rulesFolder );
    //! The logger of the set-up steps: null when it is off or logsSetUp is false.
    DebugLogger *setUpLogger() const;
    //! The live value of a context parameter as a truth value; missing counts as false.
    bool liveFlag( const QString &id ) const;
    //! The live value, else the parameter's default, as a truth value.
    bool contextFlag( const QString &id ) const;
    //! The feature's scale limits as the rule is told them: no minimum while IgnoreScaleMinimum is set.
    FeatureScaleLimits scaleLimits( const S101Feature &feature ) const;
    void pushFeaturesOfType( const QString &typeName );
    //! Logs the composite curves of the dataset that the associations could not use whole.
    void logBrokenComposites() const;
    //! Logs the rules the sandbox stopped since the last look, and keeps them for takeStoppedRules().
    void noteStoppedRules();
    /**
     * Logs once per dataset that the memory the rules hold (\a memoryExhausted), else the work they
     * have done on it, stops them all, and keeps it for takeStoppedRules().
     */
    void noteAllRulesStopped( bool memoryExhausted );
    //! Pushes a table with the attributes of a feature or information record; \a primitive below 0 sets no PrimitiveType.
    void pushRecordTable( const S101Feature &record, std::optional<PrimitiveKind> primitive );
    //! feature.MultiPoint.Points: the soundings of the feature's multipoint records.
    void pushMultiPoint( int featureTable, const S101Feature &feature );
    void count( const S101Feature &feature, PortrayalOutcomeCounts::Outcome outcome );

    // The steps of runPortrayalRule().

    //! Calls the rule, then "Default" when the rule drew nothing, and leaves the stack as it was.
    void callRules( const QByteArray &ruleName, const S101Feature &feature, PrimitiveKind mode, RuleRun &run );
    //! Pushes the feature, portrayal and context tables of a rule call; false when the state has no room.
    bool pushRuleTables( const S101Feature &feature, PrimitiveKind mode, RuleTables &tables );
    //! The feature type's own rule between the entry-point steps; true when it drew.
    bool runOwnRule( const QByteArray &ruleName, EntryPointSteps &steps, const RuleTables &tables,
                     const FeatureScaleLimits &limits, RuleRun &run );
    //! "Default" on a fresh instruction list, between the entry-point steps.
    void runDefaultRule( EntryPointSteps &steps, const RuleTables &tables, RuleRun &run );
    //! What "Default" drew, with the built-in set in place of a lone question-mark line (\a replaced).
    QStringList defaultRuleInstructions( const RuleRun &run, PrimitiveKind mode, bool &replaced ) const;
    //! Logs a rule error once per rule, message and dataset.
    void logRuleError( const QByteArray &ruleName, const S101Feature &feature, const QString &error );
    //! Logs once per feature type that "Default" portrayed it.
    void noteDefaultRule( const S101Feature &feature );
    //! Logs once per feature type and dataset that neither rule drew it.
    void logHardFallback( const S101Feature &feature );
    //! " in dataset 'name'" for the log lines of a named dataset, else empty.
    QByteArray inDataset() const;
    //! " (in name)" for the stopped-rule entries of a named dataset, else empty.
    QString stopDataset() const;

    const VeskS101Dataset *dataset = nullptr;
    //! Its file name as setDataset() was given it; empty leaves it unnamed.
    QString datasetName;
    //! The catalogue of the last set-up; the information records of a dataset resolve through it.
    const FeatureCatalogue *featureCatalogue = nullptr;
    //! Multipoint record id -> positions of its members in the dataset's point table.
    QHash<int, QList<int>> multiPointMembers;
    //! Feature type name -> the name of its rule, made once per type.
    QHash<QString, QByteArray> ruleNames;
    //! The records of the instruction lists this build has interpreted.
    InterpretedInstructionCache interpretedLists;
    //! A module that caches what it learns from other features, and the globals it defined at set-up.
    struct DatasetModule
    {
      QString name;
      QSet<QByteArray> globals;
    };
    //! Reloaded for each dataset.
    QList<DatasetModule> datasetDependentModules;
    //! Modules whose require failed at the last set-up, in the catalogue's order, with their error.
    QList<RuleFailure> failedModuleErrors;
    //! Modules whose run for a dataset failed since the last takeRuleFailures(), by dataset and module; each is logged once meanwhile.
    QMap<QPair<QString, QString>, QString> failedReloads;
    //! Features whose rule failed since the last takeRuleFailures(), in all and by dataset and rule.
    int fallbackFeatures = 0;
    QMap<QPair<QString, QByteArray>, RuleFailure> failedRules;
    EntryPointSteps::Functions entryPointFunctions;
    PortrayalOutcomeCounts outcomes;
    //! Stopped rules already noted, and those noted but not yet taken.
    QSet<QByteArray> notedStops;
    QStringList pendingStops;
    bool allRulesStopNoted = false;
    QStringList lastStrings;
    PortrayalOutcomeCounts::Outcome lastOutcomeValue = PortrayalOutcomeCounts::Rule;
};
