// Times FeatureCatalogue::load on the real S-101 Feature Catalogue.
// Usage: fc-load [CATALOGUE.xml] [RUNS]

#include "catalogue/FeatureCatalogue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

int main( int argc, char *argv[] )
{
  QCoreApplication app( argc, argv );
  const QStringList args = app.arguments();
  const QString path = args.size() > 1 ? args.at( 1 )
                                       : FeatureCatalogue::pathIn( QCoreApplication::applicationDirPath() );
  // Zero, a negative number or text that is no number becomes one run, so times is never empty
  // when its ends are read below.
  const int runs = args.size() > 2 ? std::max( 1, args.at( 2 ).toInt() ) : 20;

  std::vector<double> times;
  int simple = 0;
  int featureTypes = 0;
  for ( int i = 0; i < runs; ++i )
  {
    // A new catalogue for every run, so that no load starts from the contents of the one before.
    FeatureCatalogue fc;
    QString error;
    QElapsedTimer timer;
    timer.start();
    const bool ok = fc.load( path, error );
    // Read before the result is checked, which keeps error output and counting out of the time;
    // nanoseconds / 1e6 gives milliseconds.
    times.push_back( static_cast<double>( timer.nsecsElapsed() ) / 1e6 );
    if ( !ok )
    {
      std::fprintf( stderr, "%s\n", qPrintable( error ) );
      return 1;
    }
    simple = fc.simpleAttributesByCode.size();
    featureTypes = fc.featureTypesByCode.size();
  }
  std::sort( times.begin(), times.end() );
  const double bytes = static_cast<double>( QFileInfo( path ).size() );
  std::printf( "file: %s\n", qPrintable( QFileInfo( path ).fileName() ) );
  std::printf( "bytes: %.0f\n", bytes );
  std::printf( "runs: %d\n", runs );
  std::printf( "simple: %d\nfeatureTypes: %d\n", simple, featureTypes );
  std::printf( "load.ms.min: %.2f\n", times.front() );
  // For an even count this is the upper of the two middle values: with 20 runs, index 10, the
  // eleventh smallest.
  std::printf( "load.ms.median: %.2f\n", times[times.size() / 2] );
  std::printf( "load.ms.max: %.2f\n", times.back() );
  // Megabytes over seconds: 5,000,000 bytes in 50 ms give 5 / 0.05 = 100.
  std::printf( "load.MBps.median: %.1f\n", bytes / 1e6 / ( times[times.size() / 2] / 1e3 ) );
  return 0;
}
