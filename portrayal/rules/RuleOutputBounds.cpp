/*
 * Keeps running totals for one dataset and tests each feature's output against fixed limits before
 * adding it.
 */
#include "portrayal/rules/RuleOutputBounds.h"

void RuleOutputBounds::beginDataset()
{
  datasetInstructions = 0;
  datasetBytes = 0;
}

// All four tests come before the additions, and a total may equal its limit: with 999,990
// instructions charged, 10 more pass, while 11 are refused and leave 999,990.
QString RuleOutputBounds::charge( qint64 instructions, qint64 bytes )
{
  if ( instructions > FeatureInstructions )
    return QStringLiteral( "limit of %1 drawing instructions per feature exceeded" ).arg( FeatureInstructions );
  if ( bytes > FeatureBytes )
    return QStringLiteral( "limit of %1 drawing-instruction bytes per feature exceeded" ).arg( FeatureBytes );
  if ( datasetInstructions + instructions > DatasetInstructions )
    return QStringLiteral( "limit of %1 drawing instructions per dataset exceeded" ).arg( DatasetInstructions );
  if ( datasetBytes + bytes > DatasetBytes )
    return QStringLiteral( "limit of %1 drawing-instruction bytes per dataset exceeded" ).arg( DatasetBytes );
  datasetInstructions += instructions;
  datasetBytes += bytes;
  return QString();
}
