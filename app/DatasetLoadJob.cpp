#include "app/DatasetLoadJob.h"

#include "app/HeapPrefault.h"
#include "app/WorkerPortrayalEngine.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/MemoryLayerBuilder.h"
#include "s101/S101DatasetRecords.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <qgsmaplayer.h>

#include <sys/resource.h>

namespace
{
//! The calling thread's use of the machine so far.
DatasetLoadJob::ThreadCost threadCostSoFar()
{
  DatasetLoadJob::ThreadCost cost;
  rusage usage {};
  if ( getrusage( RUSAGE_THREAD, &usage ) != 0 )
    return cost;
  const auto ms = []( const timeval &t ) { return static_cast<qint64>( t.tv_sec ) * 1000 + t.tv_usec / 1000; };
  cost.cpuMs = ms( usage.ru_utime ) + ms( usage.ru_stime );
  cost.minorFaults = usage.ru_minflt;
  cost.majorFaults = usage.ru_majflt;
  cost.voluntarySwitches = usage.ru_nvcsw;
  cost.involuntarySwitches = usage.ru_nivcsw;
  return cost;
}

DatasetLoadJob::ThreadCost costSince( const DatasetLoadJob::ThreadCost &start )
{
  DatasetLoadJob::ThreadCost cost = threadCostSoFar();
  cost.cpuMs -= start.cpuMs;
  cost.minorFaults -= start.minorFaults;
  cost.majorFaults -= start.majorFaults;
  cost.voluntarySwitches -= start.voluntarySwitches;
  cost.involuntarySwitches -= start.involuntarySwitches;
  return cost;
}
} // namespace

DatasetLoadJob::DatasetLoadJob( const QString &path, const FeatureCatalogue *catalogue, const S101Renderer::LayerBuildOptions &options,
                                PortrayalEngine *engine, const QHash<QString, QString> &loadedNames,
                                WorkerPortrayalEngine *pointEngine, WorkerPortrayalEngine *curveEngine )
  : filePath( path )
  , options( options )
  , catalogue( catalogue )
  , engine( engine )
  , pointEngine( pointEngine )
  , curveEngine( curveEngine )
  , loadedNames( loadedNames )
{
  holder.try_emplace( path );
}

DatasetLoadJob::~DatasetLoadJob()
{
  qDeleteAll( layers );
}

QList<QgsMapLayer *> DatasetLoadJob::takeLayers()
{
  QList<QgsMapLayer *> taken;
  taken.swap( layers );
  return taken;
}

void DatasetLoadJob::run( QThread *layerThread, const std::function<void( Step step )> &progress )
{
  const auto reach = [&progress]( Step step ) {
    if ( progress )
      progress( step );
  };
  VeskS101Dataset &parsed = dataset();
  parsed.cancelFlag = &cancelled;

  reach( Step::Reading );
  QElapsedTimer timer;
  timer.start();
  ThreadCost start = threadCostSoFar();
  // The parse fills about twenty times the file's size with small blocks, each new page a fault of
  // its own: mapped beforehand they cost a tenth. Kept below the heap's 64 MiB segment size.
  constexpr qint64 ParseBytesPerFileByte = 18;
  constexpr qint64 MostPrefaulted = 56 * 1024 * 1024;
  prefaultedBytes = prefaultHeap( static_cast<std::size_t>( qBound<qint64>( 0, QFileInfo( filePath ).size() * ParseBytesPerFileByte, MostPrefaulted ) ) );
  const bool ok = parsed.parse( filePath, catalogue, error );
  parsed.cancelFlag = nullptr;
  parseTime = timer.elapsed();
  parseThreadCost = costSince( start );
  if ( isCancelled() )
  {
    result = Outcome::Cancelled;
    return;
  }
  if ( !ok )
  {
    result = parsed.identification.isS101() ? Outcome::ParseFailed : Outcome::Refused;
    return;
  }
  if ( parsed.dsid && !parsed.dsid->dsnm.empty() )
  {
    twinPath = loadedNames.value( QString::fromStdString( parsed.dsid->dsnm ) );
    if ( !twinPath.isEmpty() )
    {
      result = Outcome::AlreadyLoaded;
      return;
    }
  }
  datasetCoverage = S101Renderer::datasetCoverage( parsed );

  timer.restart();
  start = threadCostSoFar();
  S101Renderer::MemoryLayerBuilder builder( options );
  builder.progress = [&reach]( S101Renderer::MemoryLayerBuilder::BuildStep step ) {
    using BuildStep = S101Renderer::MemoryLayerBuilder::BuildStep;
    reach( step == BuildStep::Points ? Step::Points : step == BuildStep::Surfaces ? Step::Surfaces : Step::Curves );
  };
  QElapsedTimer waiting;
  waiting.start();
  PortrayalEngine *points = engine && pointEngine ? pointEngine->ready( *engine ) : nullptr;
  PortrayalEngine *curves = engine && curveEngine ? curveEngine->ready( *engine ) : nullptr;
  engineWaitTime = waiting.elapsed();
  for ( PortrayalEngine *user : { engine, points, curves } )
  {
    if ( user )
      user->cancelFlag = &cancelled;
  }
  layers = builder.buildLayers( parsed, engine, points, curves );
  for ( PortrayalEngine *user : { engine, points, curves } )
  {
    if ( user )
      user->cancelFlag = nullptr;
  }
  buildTime = timer.elapsed();
  buildThreadCost = costSince( start );
  // Made on this thread, the layers live on: the GUI thread puts them in the project.
  for ( QgsMapLayer *layer : qAsConst( layers ) )
  {
    if ( layer )
      layer->moveToThread( layerThread );
  }
  if ( isCancelled() )
  {
    result = Outcome::Cancelled;
    return;
  }
  // The freed memory goes back once the chart is drawn (the window's doing): here it would keep
  // the layers from the screen for a tenth of a second or more.
  result = Outcome::Loaded;
  reach( Step::Done );
}
