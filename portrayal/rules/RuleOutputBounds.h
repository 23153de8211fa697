#pragma once

#include <QString>
#include <QtGlobal>

/**
 * How many drawing instructions, and how many bytes of them, the rules may hand the host for one
 * feature and for one dataset. The host turns every instruction into records and layer features
 * that cost far more than the rule's strings, which a rule can repeat at almost no cost of its
 * own: the instruction budget and the memory cap of the Lua state do not bound them. Past a
 * bound the rule's output is refused as a limit.
 */
class RuleOutputBounds
{
  public:
    // The real cells and S-164 files give at most 804 instructions of 25,103 bytes for one feature
    // (soundings), and 55,064 instructions of 1.84 MB for one dataset: the bounds are 124, 167, 18
    // and 36 times that. A text of a million characters fits in a feature.
    static constexpr qint64 FeatureInstructions = 100000;
    static constexpr qint64 FeatureBytes = qint64( 4 ) << 20;
    static constexpr qint64 DatasetInstructions = 1000000;
    static constexpr qint64 DatasetBytes = qint64( 64 ) << 20;

    //! A new dataset: nothing charged yet.
    void beginDataset();

    /**
     * Charges one feature's output to the dataset. When it passes a bound, nothing is charged and
     * the limit's error text comes back; empty otherwise.
     */
    QString charge( qint64 instructions, qint64 bytes );

  private:
    qint64 datasetInstructions = 0;
    qint64 datasetBytes = 0;
};
