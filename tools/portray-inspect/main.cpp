// portray-inspect [--fc PATH] [--pc DIR] [--by-type] [--log DIR] [--dump] FILE...
// Sets up the portrayal engine from the catalogues, portrays every feature of each file
// for each geometry it has, and prints how the portrayal ended as "key: value" lines,
// per file and in total. --by-type adds one "type.<name>" line per feature type; --log writes
// the "catalog" and "portrayal" channel logs into DIR (what the rules print goes there, and only
// there). --dump adds one line per portrayed feature
// and geometry: file, FRID, type, geometry, outcome and the drawing-instruction strings joined
// with "|", separated by tabs; control characters a rule put in its instructions are escaped
// ("\n", "\t", "\x00"), so that each stays within its line and field. "rules.stopped" counts
// the rules stopped at a limit, each listed on a "rule.stopped" line. A catalogue that fails to
// load, a rule module that fails and a file that cannot be read make the exit status 1, with the
// reason on the standard error stream.

#include "catalogue/FeatureCatalogue.h"
#include "diagnostics/DebugLogger.h"
#include "diagnostics/LineText.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <memory>

namespace
{

struct Tally
{
  qint64 features = 0;
  std::array<int, PortrayalOutcomeCounts::OutcomeCount> outcomes { { 0, 0, 0, 0 } };
  qint64 buildFailed = 0;
  int luaErrors = 0;
  //! Rules stopped at a limit (and "All rules" when their memory stops them all), each as "name: error".
  QStringList stoppedRules;
  qint64 records = 0;
  qint64 scaledRecords = 0;
  double seconds = 0.0;
  bool topUnchanged = true;

  void add( const Tally &other )
  {
    features += other.features;
    for ( int i = 0; i < PortrayalOutcomeCounts::OutcomeCount; ++i )
      outcomes[i] += other.outcomes[i];
    buildFailed += other.buildFailed;
    luaErrors += other.luaErrors;
    stoppedRules += other.stoppedRules;
    records += other.records;
    scaledRecords += other.scaledRecords;
    seconds += other.seconds;
    topUnchanged = topUnchanged && other.topUnchanged;
  }
};

// Rule errors logged so far; hard fallbacks and module reloads have keys of their own.
int ruleErrorKeys( const PortrayalEngine &engine )
{
  int count = 0;
  for ( const QString &key : engine.loggedErrorKeys )
  {
    if ( !key.startsWith( QLatin1String( "hard|" ) ) && !key.startsWith( QLatin1String( "reload|" ) ) )
      ++count;
  }
  return count;
}

// Rule calls so far, of any outcome.
int portrayalCalls( const PortrayalEngine &engine )
{
  int calls = 0;
  for ( const int count : engine.outcomeCounts().total )
    calls += count;
  return calls;
}

const char *outcomeName( PortrayalOutcomeCounts::Outcome outcome )
{
  switch ( outcome )
  {
    case PortrayalOutcomeCounts::Default:
      return "default";
    case PortrayalOutcomeCounts::Builtin:
      return "builtin";
    case PortrayalOutcomeCounts::Hard:
      return "hard";
    default:
      return "rule";
  }
}

void print( QTextStream &out, const QString &file, const Tally &t )
{
  out << "file: " << file << '\n';
  out << "features: " << t.features << '\n';
  out << "portrayed.rule: " << t.outcomes[PortrayalOutcomeCounts::Rule] << '\n';
  out << "portrayed.default: " << t.outcomes[PortrayalOutcomeCounts::Default] << '\n';
  out << "portrayed.builtin: " << t.outcomes[PortrayalOutcomeCounts::Builtin] << '\n';
  out << "portrayed.hard: " << t.outcomes[PortrayalOutcomeCounts::Hard] << '\n';
  out << "build.failed: " << t.buildFailed << '\n';
  out << "lua.errors: " << t.luaErrors << '\n';
  out << "rules.stopped: " << t.stoppedRules.size() << '\n';
  for ( const QString &stop : t.stoppedRules )
    out << "rule.stopped: " << stop << '\n';
  out << "records: " << t.records << '\n';
  out << "records.scale_minimum: " << t.scaledRecords << '\n';
  out << "seconds: " << QString::number( t.seconds, 'f', 3 ) << '\n';
  out << "features_per_s: " << ( t.seconds > 0 ? qRound64( t.features / t.seconds ) : 0 ) << '\n';
  out << "lua.top.unchanged: " << ( t.topUnchanged ? "yes" : "no" ) << '\n';
}

} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  QTextStream out( stdout );
  QTextStream err( stderr );

  const QString appDir = QCoreApplication::applicationDirPath();
  QString fcPath = FeatureCatalogue::pathIn( appDir );
  QString pcPath = PortrayalCatalogue::folderIn( appDir );
  bool byType = false;
  bool dump = false;
  QString logDir;
  QStringList files;
  const QStringList args = app.arguments().mid( 1 );
  for ( int i = 0; i < args.size(); ++i )
  {
    const QString &arg = args.at( i );
    if ( arg == QLatin1String( "--fc" ) && i + 1 < args.size() )
      fcPath = args.at( ++i );
    else if ( arg == QLatin1String( "--pc" ) && i + 1 < args.size() )
      pcPath = args.at( ++i );
    else if ( arg == QLatin1String( "--by-type" ) )
      byType = true;
    else if ( arg == QLatin1String( "--dump" ) )
      dump = true;
    else if ( arg == QLatin1String( "--log" ) && i + 1 < args.size() )
      logDir = args.at( ++i );
    else
      files << arg;
  }
  if ( files.isEmpty() )
  {
    err << "usage: portray-inspect [--fc PATH] [--pc DIR] [--by-type] [--log DIR] [--dump] FILE...\n";
    return 2;
  }
  if ( !logDir.isEmpty() )
  {
    DebugLogger *logger = DebugLogger::instance();
    logger->setEnabled( true );
    logger->setLevel( 3 );
    QDir().mkpath( logDir );
    for ( const char *channel : { "catalog", "portrayal" } )
      logger->openChannel( channel, QDir( logDir ).filePath( QString::fromLatin1( channel ) + ".log" ).toStdString() );
  }

  QString error;
  FeatureCatalogue featureCatalogue;
  const bool fcLoaded = featureCatalogue.load( fcPath, error );
  const FeatureCatalogue *loadedCatalogue = fcLoaded ? &featureCatalogue : nullptr;
  out << "fc.loaded: " << ( fcLoaded ? "yes" : "no" ) << '\n';
  if ( !fcLoaded )
    err << "portray-inspect: feature catalogue " << fcPath << ": " << error << '\n';

  PortrayalEngine engine;
  engine.rootPath = pcPath;
  const bool setUp = engine.initialise( loadedCatalogue );
  out << "setup: " << ( setUp ? "ok" : "failed" ) << '\n';
  out << "modules.failed: " << engine.failedRuleModules() << '\n';
  if ( !setUp )
    err << "portray-inspect: portrayal catalogue " << pcPath << ": set-up failed (index, Lua state or main rule)\n";
  if ( engine.failedRuleModules() > 0 )
    err << "portray-inspect: " << engine.failedRuleModules() << " rule modules of " << pcPath
        << " failed to load (--log DIR writes their errors to portrayal.log)\n";
  err.flush();

  Tally total;
  QHash<QString, int> featuresByType;
  int exitCode = fcLoaded && setUp && engine.failedRuleModules() == 0 ? 0 : 1;
  for ( const QString &file : qAsConst( files ) )
  {
    auto dataset = std::make_unique<VeskS101Dataset>();
    if ( !dataset->parse( file, loadedCatalogue, error ) )
    {
      out << "file: " << file << '\n' << "parse.failed: " << error << '\n';
      err << "portray-inspect: " << file << ": " << error << '\n';
      exitCode = 1;
      continue;
    }

    Tally tally;
    const PortrayalOutcomeCounts before = engine.outcomeCounts();
    const int errorsBefore = ruleErrorKeys( engine );
    const int top = engine.luaBridge->stackTop();
    QList<DrawingInstruction> records;

    QElapsedTimer timer;
    timer.start();
    engine.setDataset( dataset.get(), QFileInfo( file ).fileName() );
    for ( const S101Feature &feature : dataset->features )
    {
      ++tally.features;
      ++featuresByType[feature.typeName];
      const auto build = [&]( bool ( PortrayalEngine::*operation )( const S101Feature &, QList<DrawingInstruction> & ), const char *geometry ) {
        const int callsBefore = portrayalCalls( engine );
        const bool built = ( engine.*operation )( feature, records );
        if ( dump && portrayalCalls( engine ) != callsBefore )
          out << file << '\t' << feature.recordId << '\t' << feature.typeName << '\t' << geometry << '\t'
              << outcomeName( engine.lastOutcome() ) << '\t'
              << LineText::escaped( engine.lastInstructions().join( QLatin1Char( '|' ) ), LineText::Tabs::Escape ) << '\n';
        if ( built )
        {
          tally.records += records.size();
          for ( const DrawingInstruction &record : qAsConst( records ) )
            tally.scaledRecords += record.scaleMinimum > 0 ? 1 : 0;
        }
        else
          ++tally.buildFailed;
        if ( engine.luaBridge->stackTop() != top )
          tally.topUnchanged = false;
      };
      if ( feature.hasDrawnKind( PrimitiveKind::Point ) )
        build( &PortrayalEngine::buildPointDrawInstructions, "point" );
      if ( feature.hasDrawnKind( PrimitiveKind::Curve ) )
        build( &PortrayalEngine::buildCurveDrawInstructions, "curve" );
      if ( feature.hasDrawnKind( PrimitiveKind::Surface ) )
        build( &PortrayalEngine::buildSurfaceDrawInstructions, "surface" );
    }
    engine.setDataset( nullptr );
    tally.seconds = timer.nsecsElapsed() / 1e9;

    for ( int i = 0; i < PortrayalOutcomeCounts::OutcomeCount; ++i )
      tally.outcomes[i] = engine.outcomeCounts().total[i] - before.total[i];
    tally.luaErrors = ruleErrorKeys( engine ) - errorsBefore;
    tally.stoppedRules = engine.takeStoppedRules();
    print( out, file, tally );
    total.add( tally );
  }
  total.luaErrors = ruleErrorKeys( engine );
  print( out, QStringLiteral( "total" ), total );

  if ( byType )
  {
    QMap<QString, std::array<int, PortrayalOutcomeCounts::OutcomeCount>> sorted;
    for ( auto it = featuresByType.constBegin(); it != featuresByType.constEnd(); ++it )
      sorted.insert( it.key(), engine.outcomeCounts().byType.value( it.key(), { { 0, 0, 0, 0 } } ) );
    for ( auto it = sorted.constBegin(); it != sorted.constEnd(); ++it )
    {
      const auto &c = it.value();
      out << "type." << it.key() << ": features=" << featuresByType.value( it.key() ) << " rule=" << c[PortrayalOutcomeCounts::Rule] << " default=" << c[PortrayalOutcomeCounts::Default]
          << " builtin=" << c[PortrayalOutcomeCounts::Builtin] << " hard=" << c[PortrayalOutcomeCounts::Hard] << '\n';
    }
  }
  return exitCode;
}
