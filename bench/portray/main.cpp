// portray-bench [RUNS] [FILE...]: portrays every feature of each dataset (each geometry it has)
// through the real rules of the portrayal catalogue, RUNS times after a first pass, and prints
// the first pass and the best of the other runs per file as "key: value" lines. The first pass
// is the cold one a window's first build makes: it builds every feature table the rules use.
// Without files: every cell of datasets/s101.
// The same rates are given in the thread's CPU time too ("cpu_" keys): on a busy machine they move
// less than the wall-clock ones. lua_heap_mb is what the Lua state holds after the first pass,
// before any collection; lua_heap_peak_mb the most it held.
// Meant for a Release build; the data folder comes from S101_DATA_DIR or the configured default.

#include "bench/BenchArguments.h"
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "portrayal/rules/LuaBridge.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <memory>

#include <time.h>

namespace
{

// Seconds of CPU time the calling thread has used.
double threadCpuSeconds()
{
  timespec now {};
  clock_gettime( CLOCK_THREAD_CPUTIME_ID, &now );
  return static_cast<double>( now.tv_sec ) + static_cast<double>( now.tv_nsec ) / 1e9;
}

QString mebibytes( std::size_t bytes )
{
  return QString::number( static_cast<double>( bytes ) / ( 1024.0 * 1024.0 ), 'f', 1 );
}

// One pass over the dataset; returns the number of records made.
qint64 portrayAll( PortrayalEngine &engine, const VeskS101Dataset &dataset )
{
  qint64 records = 0;
  QList<DrawingInstruction> out;
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.hasDrawnKind( PrimitiveKind::Point ) && engine.buildPointDrawInstructions( feature, out ) )
      records += out.size();
    if ( feature.hasDrawnKind( PrimitiveKind::Curve ) && engine.buildCurveDrawInstructions( feature, out ) )
      records += out.size();
    if ( feature.hasDrawnKind( PrimitiveKind::Surface ) && engine.buildSurfaceDrawInstructions( feature, out ) )
      records += out.size();
  }
  return records;
}

} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  QTextStream out( stdout );

  QStringList args = app.arguments().mid( 1 );
  const int runs = takeRunCount( args, 5 );
  const QDir data( benchDataDir() );
  if ( args.isEmpty() )
    args = allCells( data );

  QString error;
  FeatureCatalogue featureCatalogue;
  if ( !featureCatalogue.load( FeatureCatalogue::pathIn( data.path() ), error ) )
    out << "fc.error: " << error << '\n';
  const FeatureCatalogue *catalogue = featureCatalogue.isLoaded() ? &featureCatalogue : nullptr;
  PortrayalEngine engine;
  engine.rootPath = PortrayalCatalogue::folderIn( data.path() );
  QElapsedTimer setUp;
  setUp.start();
  if ( !engine.initialise( catalogue ) )
  {
    out << "setup: failed\n";
    return 1;
  }
  out << "setup.ms: " << QString::number( setUp.nsecsElapsed() / 1e6, 'f', 1 ) << '\n';
  out << "runs: " << runs << '\n';

  for ( const QString &file : qAsConst( args ) )
  {
    VeskS101Dataset dataset;
    if ( !dataset.parse( file, catalogue, error ) )
    {
      out << "file: " << file << "\nparse.failed: " << error << '\n';
      continue;
    }
    engine.setDataset( &dataset );
    QElapsedTimer firstTimer;
    firstTimer.start();
    const double firstCpuStart = threadCpuSeconds();
    const qint64 records = portrayAll( engine, dataset );
    const double firstCpu = threadCpuSeconds() - firstCpuStart;
    const double first = firstTimer.nsecsElapsed() / 1e9;
    const std::size_t heapAfterFirst = engine.luaBridge->memoryUsed();
    double best = 1e30;
    double bestCpu = 1e30;
    for ( int run = 0; run < runs; ++run )
    {
      QElapsedTimer timer;
      timer.start();
      const double cpuStart = threadCpuSeconds();
      portrayAll( engine, dataset );
      bestCpu = std::min( bestCpu, threadCpuSeconds() - cpuStart );
      best = std::min( best, timer.nsecsElapsed() / 1e9 );
    }
    const std::size_t heapPeak = engine.luaBridge->memoryPeak();
    engine.setDataset( nullptr );

    const qint64 features = static_cast<qint64>( dataset.features.size() );
    out << "file: " << QFileInfo( file ).fileName() << '\n';
    out << "features: " << features << '\n';
    out << "records: " << records << '\n';
    out << "best.seconds: " << QString::number( best, 'f', 4 ) << '\n';
    out << "features_per_s: " << qRound64( features / best ) << '\n';
    out << "first_pass.seconds: " << QString::number( first, 'f', 4 ) << '\n';
    out << "first_pass_features_per_s: " << qRound64( features / first ) << '\n';
    if ( runs > 0 )
      out << "cpu_features_per_s: " << qRound64( features / bestCpu ) << '\n';
    out << "first_pass_cpu_features_per_s: " << qRound64( features / firstCpu ) << '\n';
    out << "lua_heap_mb: " << mebibytes( heapAfterFirst ) << '\n';
    out << "lua_heap_peak_mb: " << mebibytes( heapPeak ) << '\n';
  }
  return 0;
}
