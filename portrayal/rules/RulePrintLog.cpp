/*
 * Passes printed lines to the log while counting lines and bytes per feature and per dataset.
 * beginDataset and beginFeature restart the counts that write checks, and tellCut reports the
 * first drop at each bound.
 */
#include "portrayal/rules/RulePrintLog.h"

#include "diagnostics/DebugLogger.h"
#include "diagnostics/LineText.h"

#include <algorithm>
#include <string>

namespace
{
const std::string portrayalChannel = "portrayal";
} // namespace

void RulePrintLog::beginDataset()
{
  beginFeature();
  datasetLines = 0;
  datasetBytes = 0;
  featureCutTold = false;
  datasetCutTold = false;
}

// Leaves featureCutTold alone, so a second feature that passes the bound is cut without another
// warning.
void RulePrintLog::beginFeature()
{
  featureLines = 0;
  featureBytes = 0;
}

void RulePrintLog::write( const QByteArray &source, const QByteArray &text )
{
  DebugLogger *log = DebugLogger::instance();
  if ( quiet || !log->isEnabled() )
    return;
  // Counts what is kept of the text, before escaping: 5,000 bytes are charged as 2,000.
  const qint64 bytes = std::min<qint64>( text.size(), LineBytes );
  // Tested before the feature's bound, so when both are reached the dataset's notice is the one
  // given.
  if ( datasetLines >= DatasetLines || datasetBytes + bytes > DatasetBytes )
  {
    tellCut( source, false );
    return;
  }
  if ( featureLines >= FeatureLines || featureBytes + bytes > FeatureBytes )
  {
    tellCut( source, true );
    return;
  }
  ++featureLines;
  ++datasetLines;
  featureBytes += bytes;
  datasetBytes += bytes;
  // A text's own line ends would let it pass for lines of the log; a zero byte would end it early.
  const QByteArray line = LineText::escaped( text.left( LineBytes ) );
  log->log( LogLevel::Info, portrayalChannel, "[LUA PRINT] %s: %s\n", source.constData(), line.constData() );
}

void RulePrintLog::tellCut( const QByteArray &source, bool feature )
{
  // A reference, so that setting it below marks the flag of the chosen bound until beginDataset
  // clears it.
  bool &told = feature ? featureCutTold : datasetCutTold;
  if ( told )
    return;
  told = true;
  if ( feature )
    DebugLogger::instance()->log( LogLevel::Warning, portrayalChannel,
                                  "[LUA PRINT] '%s' printed more than %lld lines or %lld bytes for one feature: the lines of "
                                  "any feature past that are dropped for the rest of the dataset\n",
                                  source.constData(), static_cast<long long>( FeatureLines ), static_cast<long long>( FeatureBytes ) );
  else
    DebugLogger::instance()->log( LogLevel::Warning, portrayalChannel,
                                  "[LUA PRINT] '%s' printed past the limit of %lld lines or %lld bytes per dataset: no "
                                  "further line is written for the rest of the dataset\n",
                                  source.constData(), static_cast<long long>( DatasetLines ), static_cast<long long>( DatasetBytes ) );
}
