#pragma once

#include <QByteArray>
#include <QtGlobal>

/**
 * Where the rules' print goes: the "portrayal" log, one line per print, named after the rule that
 * printed it; never the standard output, which the tools use for their data. A rule prints far
 * faster than a log can take it, so the lines of one feature and of one dataset are bounded, as
 * the rules' drawing instructions are (RuleOutputBounds). Past a bound the lines are dropped and
 * the rule goes on: what it draws does not depend on its print. The first drop at each bound is
 * told once per dataset.
 */
class RulePrintLog
{
  public:
    // The real catalogue prints nothing. A trace line for every rule call of the largest real cell
    // (some 10,000) fits in a dataset.
    static constexpr qint64 FeatureLines = 100;
    static constexpr qint64 FeatureBytes = qint64( 16 ) << 10;
    static constexpr qint64 DatasetLines = 20000;
    static constexpr qint64 DatasetBytes = qint64( 2 ) << 20;
    //! A longer line is cut there, below the logger's own cut.
    static constexpr int LineBytes = 2000;

    //! A new dataset: nothing printed yet, and a bound passed is told again.
    void beginDataset();
    //! A new feature: its own share of lines.
    void beginFeature();

    //! While quiet, printed lines are dropped unbounded and untold: for a set-up another engine logs.
    void setQuiet( bool on ) { quiet = on; }

    //! The rule whose lines are printed now; null outside a rule call.
    const QByteArray *rule() const { return running; }

    /**
     * Writes one line that \a source printed, cut at LineBytes, within the bounds. Line ends and other
     * control characters inside the text are escaped (LineText), so that one print is one line of the log.
     */
    void write( const QByteArray &source, const QByteArray &text );

    //! Names the lines printed while it lives after \a rule, which must outlive it.
    class Naming
    {
      public:
        //! \a keepOuter keeps a name already given: a rule called for another rule's feature prints as that rule.
        Naming( RulePrintLog &log, const QByteArray &rule, bool keepOuter = false )
          : log( log )
          , before( log.running )
        {
          if ( !keepOuter || !before )
            log.running = &rule;
        }
        ~Naming() { log.running = before; }
        Naming( const Naming & ) = delete;
        Naming &operator=( const Naming & ) = delete;

      private:
        RulePrintLog &log;
        const QByteArray *before;
    };

  private:
    //! Tells once per dataset that the lines past a bound are dropped; \a feature names the bound per feature.
    void tellCut( const QByteArray &source, bool feature );

    const QByteArray *running = nullptr;
    bool quiet = false;
    qint64 featureLines = 0;
    qint64 featureBytes = 0;
    qint64 datasetLines = 0;
    qint64 datasetBytes = 0;
    bool featureCutTold = false;
    bool datasetCutTold = false;
};
