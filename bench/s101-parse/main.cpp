// Times the full VeskS101Dataset::parse (read, decode, assemble) of real cells, and the build of
// the depth-area index with the lookup of the areas around each danger that got derived depths.
// Usage: s101-parse [--runs N] [--fc CATALOGUE.xml] [FILE...]
// The largest file is parsed once first, untimed by the runs (parse.first.ms): the runs after it reuse its freed memory.
// Without files it takes the cells of <data>/datasets/s101 (S101_DATA_DIR or the configured folder).

#include "bench/BenchArguments.h"
#include "catalogue/FeatureCatalogue.h"
#include "s101/DepthAreaIndex.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
//! A line of /proc/self/status in MB ("VmHWM", "VmRSS"); -1 where there is none.
double statusMegabytes( const char *key )
{
  QFile status( QStringLiteral( "/proc/self/status" ) );
  if ( !status.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return -1.0;
  // /proc files report no size, so read them whole instead of testing for their end.
  const QByteArray prefix = QByteArray( key ) + ':';
  const QList<QByteArray> lines = status.readAll().split( '\n' );
  for ( const QByteArray &line : lines )
  {
    if ( line.startsWith( prefix ) )
      return line.mid( prefix.size() ).trimmed().split( ' ' ).value( 0 ).toDouble() / 1024.0;
  }
  return -1.0;
}
}

int main( int argc, char *argv[] )
{
  QCoreApplication app( argc, argv );
  QStringList args = app.arguments();
  args.removeFirst();
  int runs = 20;
  QString fcPath = FeatureCatalogue::pathIn( QCoreApplication::applicationDirPath() );
  QStringList files;
  for ( int i = 0; i < args.size(); ++i )
  {
    if ( args.at( i ) == QLatin1String( "--runs" ) && i + 1 < args.size() )
      runs = std::max( 1, args.at( ++i ).toInt() );
    else if ( args.at( i ) == QLatin1String( "--fc" ) && i + 1 < args.size() )
      fcPath = args.at( ++i );
    else
      files << args.at( i );
  }
  if ( files.isEmpty() )
  {
    const QDir dir( benchDataDir() + QStringLiteral( "/datasets/s101" ) );
    for ( const QString &name : dir.entryList( { QStringLiteral( "*.000" ) }, QDir::Files, QDir::Name ) )
      files << dir.absoluteFilePath( name );
  }
  if ( files.isEmpty() )
  {
    std::fprintf( stderr, "no datasets found\n" );
    return 1;
  }

  QString error;
  FeatureCatalogue featureCatalogue;
  if ( !featureCatalogue.load( fcPath, error ) )
    std::fprintf( stderr, "warning: %s (attributes stay unresolved)\n", qPrintable( error ) );
  const FeatureCatalogue *catalogue = featureCatalogue.isLoaded() ? &featureCatalogue : nullptr;
  std::printf( "fc: %s\n", catalogue ? "loaded" : "missing" );
  std::printf( "rss.before.mb: %.1f\n", statusMegabytes( "VmRSS" ) );

  // Peak memory with the largest cell loaded, before any timing loop.
  QString largest = files.first();
  for ( const QString &file : files )
    if ( QFileInfo( file ).size() > QFileInfo( largest ).size() )
      largest = file;
  {
    VeskS101Dataset dataset;
    QElapsedTimer first;
    first.start();
    if ( !dataset.parse( largest, catalogue, error ) )
    {
      std::fprintf( stderr, "%s: %s\n", qPrintable( largest ), qPrintable( error ) );
      return 1;
    }
    // The first parse of the process finds no freed memory to reuse: every page it fills is new, as in a viewer's first load.
    const double firstMs = static_cast<double>( first.nsecsElapsed() ) / 1e6;
    std::printf( "largest: %s\n", qPrintable( QFileInfo( largest ).fileName() ) );
    std::printf( "parse.first.ms: %.2f\n", firstMs );
    std::printf( "rss.loaded.mb: %.1f\n", statusMegabytes( "VmRSS" ) );
    std::printf( "rss.peak.mb: %.1f\n", statusMegabytes( "VmHWM" ) );
  }

  double totalMedian = 0.0;
  double totalBytes = 0.0;
  for ( const QString &file : files )
  {
    std::vector<double> times;
    std::size_t features = 0;
    for ( int run = 0; run < runs; ++run )
    {
      VeskS101Dataset dataset;
      QElapsedTimer timer;
      timer.start();
      const bool ok = dataset.parse( file, catalogue, error );
      times.push_back( static_cast<double>( timer.nsecsElapsed() ) / 1e6 );
      if ( !ok )
      {
        std::fprintf( stderr, "%s: %s\n", qPrintable( file ), qPrintable( error ) );
        return 1;
      }
      features = dataset.features.size();
    }
    // The reader's share: the same file decoded up to its records only.
    std::vector<double> recordTimes;
    for ( int run = 0; run < runs; ++run )
    {
      VeskS101Dataset dataset;
      QElapsedTimer timer;
      timer.start();
      if ( !dataset.readFile( file ) || !dataset.readRecords( error ) )
        return 1;
      recordTimes.push_back( static_cast<double>( timer.nsecsElapsed() ) / 1e6 );
    }
    // The spatial index over the depth areas that edition-1 dangers are judged by, and the
    // lookup of the areas around every feature, on one parsed copy.
    std::vector<double> indexTimes;
    std::vector<double> lookupTimes;
    int areas = 0;
    int inAreas = 0;
    {
      VeskS101Dataset dataset;
      if ( !dataset.parse( file, catalogue, error ) )
        return 1;
      for ( int run = 0; run < runs; ++run )
      {
        QElapsedTimer timer;
        timer.start();
        const DepthAreaIndex index( dataset );
        indexTimes.push_back( static_cast<double>( timer.nsecsElapsed() ) / 1e6 );
        areas = index.size();
        timer.restart();
        inAreas = 0;
        for ( const S101Feature &feature : dataset.features )
        {
          // The features the dataset gave derived depths: the dangers of an edition-1 cell.
          const bool danger = std::any_of( feature.attributes.cbegin(), feature.attributes.cend(),
                                           []( const FeatureAttribute &attribute ) { return attribute.derived; } );
          if ( danger )
            inAreas += index.around( feature ).found ? 1 : 0;
        }
        lookupTimes.push_back( static_cast<double>( timer.nsecsElapsed() ) / 1e6 );
      }
    }
    std::sort( indexTimes.begin(), indexTimes.end() );
    std::sort( lookupTimes.begin(), lookupTimes.end() );
    std::sort( recordTimes.begin(), recordTimes.end() );
    std::sort( times.begin(), times.end() );
    const double median = times[times.size() / 2];
    const double bytes = static_cast<double>( QFileInfo( file ).size() );
    totalMedian += median;
    totalBytes += bytes;
    std::printf( "file: %s bytes: %.0f features: %zu parse.ms.min: %.2f parse.ms.median: %.2f MBps: %.1f "
                 "records.ms.median: %.2f depth_areas: %d depth_index.ms.median: %.2f depth_lookup_dangers.ms.median: %.2f dangers_in_depth_areas: %d\n",
                 qPrintable( QFileInfo( file ).fileName() ), bytes, features, times.front(), median,
                 bytes / 1e6 / ( median / 1e3 ), recordTimes[recordTimes.size() / 2], areas, indexTimes[indexTimes.size() / 2],
                 lookupTimes[lookupTimes.size() / 2], inAreas );
  }
  std::printf( "files: %d\n", static_cast<int>( files.size() ) );
  std::printf( "runs: %d\n", runs );
  std::printf( "total.ms.median: %.2f\n", totalMedian );
  std::printf( "total.MBps: %.1f\n", totalBytes / 1e6 / ( totalMedian / 1e3 ) );
  return 0;
}
