// pc-load [DIR] [RUNS]: times loading the whole portrayal catalogue (index, context parameters,
// colour profile, symbols, line styles, area fills) as the engine's set-up does; prints "key: value" lines.

#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/catalogue/ContextParameter.h"
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/catalogue/SymbolLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace
{
// The values index both Run::stage and STAGE_NAMES, so they must run from 0 without gaps;
// StageCount stays last because it gives the size of both arrays.
enum Stage
{
  Index,
  Context,
  Colors,
  Symbols,
  LineStyles,
  AreaFills,
  StageCount
};

// Same order as Stage. Each name becomes part of an output key, such as "mean.indexMs".
const char *const STAGE_NAMES[StageCount] = { "index", "contextParameters", "colorProfile", "symbols", "lineStyles", "areaFills" };

struct Run
{
  double stage[StageCount] = {};
  double total = 0.0;
  bool ok = false;
};

// Builds new catalogue objects on each call; they are destroyed after the total is taken, so their
// teardown is not timed.
Run loadOnce( const QString &root )
{
  Run run;
  QElapsedTimer timer;
  QElapsedTimer whole;
  whole.start();
  const QDir dir( root );
  const QString indexPath = dir.filePath( QStringLiteral( "portrayal_catalogue.xml" ) );

  // Books the time since the previous lap under the given stage and restarts the timer, so each
  // call must directly follow the work it measures.
  const auto lap = [&]( Stage stage ) { run.stage[stage] = timer.nsecsElapsed() / 1e6; timer.restart(); };

  timer.start();
  PortrayalCatalogue catalogue;
  const bool indexOk = catalogue.load( indexPath );
  lap( Index );
  ContextParameterList parameters;
  // Reads the index file a second time, and is skipped when the first load failed.
  const bool contextOk = indexOk && parameters.load( indexPath );
  lap( Context );
  ColorProfile profile;
  // The colour profile's path comes from the catalogue, so the index must be loaded first.
  const bool colorsOk = profile.load( dir.filePath( catalogue.colorProfilePath() ) );
  lap( Colors );
  SymbolLibrary symbols;
  const bool symbolsOk = symbols.load( catalogue, root );
  lap( Symbols );
  LineStyleLibrary lineStyles;
  const bool lineStylesOk = lineStyles.load( catalogue, root, true );
  lap( LineStyles );
  AreaFillLibrary areaFills;
  const bool areaFillsOk = areaFills.load( catalogue, root, true );
  lap( AreaFills );

  run.total = whole.nsecsElapsed() / 1e6;
  // Loading without errors is not enough: a catalogue with other counts of line styles, area fills
  // or parameters also fails.
  run.ok = indexOk && contextOk && colorsOk && symbolsOk && lineStylesOk && areaFillsOk
           && lineStyles.styles.size() == 59 && areaFills.fills.size() == 25 && parameters.parameters.size() == 12;
  return run;
}

QString ms( double value )
{
  return QString::number( value, 'f', 2 );
}
}

int main( int argc, char *argv[] )
{
  QCoreApplication app( argc, argv );
  const QStringList args = app.arguments();
  const QString root = args.size() > 1 ? args.at( 1 )
                                       : PortrayalCatalogue::folderIn( app.applicationDirPath() );
  // At least one run, which keeps the division by runs and the front and back of totals valid: "0"
  // or "abc" gives 1.
  const int runs = args.size() > 2 ? std::max( 1, args.at( 2 ).toInt() ) : 50;

  QTextStream out( stdout );
  out << "catalogue: " << QDir::cleanPath( QDir( root ).absolutePath() ) << '\n';

  // One run to warm the file cache, then the measured runs.
  if ( !loadOnce( root ).ok )
  {
    out << "error: the catalogue did not load completely\n";
    return 1;
  }

  std::vector<Run> results;
  results.reserve( runs );
  for ( int i = 0; i < runs; ++i )
    results.push_back( loadOnce( root ) );

  std::vector<double> totals;
  for ( const Run &run : results )
    totals.push_back( run.total );
  std::sort( totals.begin(), totals.end() );

  out << "runs: " << runs << '\n';
  for ( int stage = 0; stage < StageCount; ++stage )
  {
    double sum = 0.0;
    for ( const Run &run : results )
      sum += run.stage[stage];
    out << "mean." << STAGE_NAMES[stage] << "Ms: " << ms( sum / runs ) << '\n';
  }
  // With an even count this is the upper of the two middle values: for 50 runs, totals[25], the
  // 26th smallest.
  const double median = totals[totals.size() / 2];
  out << "minMs: " << ms( totals.front() ) << '\n';
  out << "medianMs: " << ms( median ) << '\n';
  out << "maxMs: " << ms( totals.back() ) << '\n';
  out << "limitMs: 100\n";
  // Compares the unrounded median: 100.004 prints as 100.00 but gives false. The exit code is 0
  // either way.
  out << "withinLimit: " << ( median <= 100.0 ? "true" : "false" ) << '\n';
  return 0;
}
