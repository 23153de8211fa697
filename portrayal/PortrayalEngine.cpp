#include "portrayal/PortrayalEngine.h"

#include "catalogue/FeatureCatalogue.h"
#include "diagnostics/DebugLogger.h"
#include "diagnostics/LineText.h"
#include "portrayal/rules/AttributeNames.h"
#include "portrayal/rules/DatasetAssociations.h"
#include "portrayal/rules/FeatureScaleLimits.h"
#include "portrayal/rules/EntryPointSteps.h"
#include "portrayal/instructions/InstructionInterpreters.h"
#include "portrayal/instructions/InstructionParsers.h"
#include "portrayal/rules/LuaAssociations.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/LuaFeatureTable.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <charconv>

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{

const std::string catalogChannel = "catalog";
const std::string portrayalChannel = "portrayal";

DebugLogger *enabledLogger()
{
  DebugLogger *logger = DebugLogger::instance();
  return logger->isEnabled() ? logger : nullptr;
}

// A text for a log line: a rule's error, or a name the catalogue gave, must not end the line it stands in.
QByteArray utf8( const QString &text )
{
  return LineText::escaped( text.toUtf8() );
}

// Rule files the engine never requires itself: the entry point and the framework it loads.
bool isFrameworkRuleFile( const RuleFileEntry &entry )
{
  static const QSet<QString> framework {
    QStringLiteral( "main" ), QStringLiteral( "S100Scripting" ), QStringLiteral( "PortrayalAPI" ),
    QStringLiteral( "PortrayalModel" ), QStringLiteral( "S101AttributeSupport" ) };
  return entry.ruleType == QLatin1String( "TopLevelTemplate" ) || framework.contains( entry.id );
}

QString moduleName( const QString &fileName )
{
  return fileName.endsWith( QLatin1String( ".lua" ), Qt::CaseInsensitive ) ? fileName.left( fileName.size() - 4 ) : fileName;
}

bool isTrueVariant( const QVariant &value )
{
  return value.isValid() && value.toBool();
}

QStringList nonNullInstructions( QStringList strings )
{
  removeNullInstructions( strings );
  return strings;
}

//! Appends "<key><value>" to the portrayal table's instructions, written in place: most features have a limit.
void appendScaleItem( LuaRuleCalls &calls, int portrayalTable, const char *key, int value )
{
  char item[48];
  const std::size_t keyLength = std::strlen( key );
  std::memcpy( item, key, keyLength );
  const std::to_chars_result end = std::to_chars( item + keyLength, item + sizeof( item ), value );
  calls.appendDrawingInstruction( portrayalTable, QByteArray::fromRawData( item, static_cast<int>( end.ptr - item ) ) );
}

//! True when strings.mid( from, to - from ) holds an entry other than "NullInstruction".
bool drawsBetween( const QStringList &strings, int from, int to )
{
  for ( int i = from; i < std::min( to, static_cast<int>( strings.size() ) ); ++i )
  {
    if ( !isNullInstruction( strings.at( i ) ) )
      return true;
  }
  return false;
}

//! The kind of a feature's first point or multipoint geometry, Point when it has none.
PrimitiveKind pointPrimitiveOf( const S101Feature &feature )
{
  for ( const SpatialAssociation &association : feature.spatialAssociations )
  {
    if ( association.kind == PrimitiveKind::Point || association.kind == PrimitiveKind::MultiPoint )
      return association.kind;
  }
  return PrimitiveKind::Point;
}

} // namespace

PortrayalEngine::PortrayalEngine()
  : luaBridge( std::make_unique<LuaBridge>() )
  , featureTables( std::make_unique<LuaFeatureTableBuilder>( *luaBridge, &attributeInfo, &ruleMetadata ) )
{
  colorProfile.palette = ColorProfile::Palette::Day;
}

PortrayalEngine::~PortrayalEngine()
{
  associations.reset();
  if ( luaBridge )
    luaBridge->close();
  luaBridge.reset();
}

DebugLogger *PortrayalEngine::setUpLogger() const
{
  return logsSetUp ? enabledLogger() : nullptr;
}

bool PortrayalEngine::initialise( const FeatureCatalogue *catalogueOfFeatures )
{
  featureCatalogue = catalogueOfFeatures;
  loggedErrorKeys.clear();
  defaultRuleFeatureCodes.clear();
  failedModuleErrors.clear();
  failedReloads.clear();
  fallbackFeatures = 0;
  failedRules.clear();
  notedStops.clear();
  pendingStops.clear();

  if ( rootPath.isEmpty() )
    return false;
  const QDir root( rootPath );
  const QString indexPath = root.filePath( QStringLiteral( "portrayal_catalogue.xml" ) );
  if ( !root.exists() || !QFileInfo::exists( indexPath ) )
    return false;

  // 1. Index and context parameters.
  if ( !catalogue.load( indexPath ) || !contextParameters.load( indexPath ) )
    return false;

  // 2. Colour profile.
  const QString profile = catalogue.colorProfilePath();
  if ( !profile.isEmpty() )
  {
    const QString path = root.filePath( profile );
    const bool ok = colorProfile.load( path );
    if ( DebugLogger *log = setUpLogger() )
    {
      if ( ok )
        log->log( LogLevel::Info, catalogChannel, "  [Step 2] Color profile: OK  (%s)\n", utf8( path ).constData() );
      else
        log->log( LogLevel::Warning, catalogChannel, "  [Step 2] Color profile load FAILED: %s\n", utf8( path ).constData() );
    }
  }

  // 3 to 5. Symbols, line styles, area fills; none of them is fatal.
  const bool symbolsOk = symbolLibrary.load( catalogue, rootPath );
  const bool lineStylesOk = lineStyles.load( catalogue, rootPath, true );
  const bool areaFillsOk = areaFills.load( catalogue, rootPath, true );
  if ( DebugLogger *log = setUpLogger() )
  {
    if ( symbolsOk )
      log->log( LogLevel::Info, catalogChannel, "  [Step 3] Symbols: %d loaded\n", static_cast<int>( symbolLibrary.files.size() ) );
    else
      log->log( LogLevel::Warning, catalogChannel, "  [Step 3] Symbol library load FAILED\n" );
    if ( lineStylesOk )
      log->log( LogLevel::Info, catalogChannel, "  [Step 4] Line styles: %d loaded\n", static_cast<int>( lineStyles.styles.size() ) );
    else
      log->log( LogLevel::Warning, catalogChannel, "  [Step 4] Line style load FAILED\n" );
    if ( areaFillsOk )
      log->log( LogLevel::Info, catalogChannel, "  [Step 5] Area fills: %d loaded\n", static_cast<int>( areaFills.fills.size() ) );
    else
      log->log( LogLevel::Warning, catalogChannel, "  [Step 5] Area fill load FAILED\n" );
  }

  // 6. Lua state.
  if ( !luaBridge->createState() )
  {
    if ( DebugLogger *log = setUpLogger() )
      log->log( LogLevel::Error, catalogChannel, "  [Step 6] Lua bridge init FAILED\n" );
    return false;
  }
  if ( DebugLogger *log = setUpLogger() )
    log->log( LogLevel::Info, catalogChannel, "  [Step 6] Lua VM: initialized\n" );
  associations = std::make_unique<LuaAssociations>( luaBridge->luaState(), [this]( const S101Feature &record, std::optional<PrimitiveKind> primitive ) {
    pushRecordTable( record, primitive );
  } );
  associations->setDataset( dataset, featureCatalogue );

  // 7. Rule metadata and attribute information.
  const QString rulesFolder = QDir::cleanPath( QFileInfo( root.filePath( catalogue.rulesDir ) ).absoluteFilePath() );
  const bool scanned = ruleMetadata.scanRulesDirectory( rulesFolder );
  if ( DebugLogger *log = setUpLogger() )
  {
    if ( scanned )
      log->log( LogLevel::Info, catalogChannel, "  [Step 7] Rule metadata: OK  (rules dir: %s)\n", utf8( rulesFolder ).constData() );
    else
      log->log( LogLevel::Warning, catalogChannel, "  [Step 7] Rule metadata init FAILED (non-fatal)\n" );
  }
  attributeInfo = AttributeInfo( featureCatalogue );

  // 8. Rules. What they print while they load is the set-up's to log.
  RulePrintLog &printed = luaBridge->ruleCalls().printLog();
  printed.setQuiet( !logsSetUp );
  const bool loaded = loadRules( rulesFolder );
  printed.setQuiet( false );
  return loaded;
}

bool PortrayalEngine::loadRules( const QString &rulesFolder )
{
  QString error;
  if ( !luaBridge->setPackagePath( rulesFolder, &error ) )
  {
    if ( DebugLogger *log = setUpLogger() )
    {
      log->log( LogLevel::Error, catalogChannel, "  [Step 8] Lua package.path config FAILED\n" );
      log->log( LogLevel::Warning, portrayalChannel, "[LUA ERROR] package.path could not be set\n  Error: %s\n",
                utf8( error ).constData() );
    }
    return false;
  }

  // A module that asks the portrayal context about other features caches the answer in its own
  // locals; it is run afresh for every dataset, free to define again only the globals it defined
  // when it first ran, whichever file required it first.
  QSet<QString> datasetDependentNames;
  for ( const RuleFileEntry &entry : qAsConst( catalogue.ruleFiles ) )
  {
    QFile file( QDir( rulesFolder ).filePath( entry.fileName ) );
    if ( isFrameworkRuleFile( entry ) || !file.open( QIODevice::ReadOnly ) || !file.readAll().contains( "portrayalContext" ) )
      continue;
    datasetDependentNames.insert( moduleName( entry.fileName ) );
    luaBridge->noteGlobalsOf( moduleName( entry.fileName ) );
  }

  const QDir root( rootPath );
  const QString mainRule = catalogue.mainRulePath();
  const QString mainPath = mainRule.isEmpty() ? QDir( rulesFolder ).filePath( QStringLiteral( "main.lua" ) )
                                              : root.filePath( mainRule );
  if ( !luaBridge->runFile( mainPath, &error ) )
  {
    if ( DebugLogger *log = setUpLogger() )
    {
      log->log( LogLevel::Error, catalogChannel, "  [Step 8] main.lua load FAILED: %s\n", utf8( mainPath ).constData() );
      log->log( LogLevel::Warning, portrayalChannel, "[LUA ERROR] Rule file '%s' failed to load\n  Error: %s\n",
                utf8( mainPath ).constData(), utf8( error ).constData() );
    }
    return false;
  }
  if ( DebugLogger *log = setUpLogger() )
    log->log( LogLevel::Info, catalogChannel, "  [Step 8] main.lua: OK\n" );

  int loaded = 0;
  datasetDependentModules.clear();
  for ( const RuleFileEntry &entry : qAsConst( catalogue.ruleFiles ) )
  {
    if ( isFrameworkRuleFile( entry ) )
      continue;
    const QString module = moduleName( entry.fileName );
    const bool datasetDependent = datasetDependentNames.contains( module );
    DatasetModule dependent { module, {} };
    if ( luaBridge->requireModule( module, &error, datasetDependent ? &dependent.globals : nullptr ) )
    {
      ++loaded;
      if ( datasetDependent )
        datasetDependentModules.append( dependent );
    }
    else
    {
      failedModuleErrors.append( { module, error, 0, QString() } );
      if ( DebugLogger *log = setUpLogger() )
        log->log( LogLevel::Warning, portrayalChannel, "[LUA ERROR] Rule module '%s' failed to load\n  Error: %s\n",
                  utf8( module ).constData(), utf8( error ).constData() );
    }
  }
  if ( DebugLogger *log = setUpLogger() )
    log->log( LogLevel::Info, catalogChannel, "  [Step 8] Lua rule modules loaded: %d, failed: %d\n\n", loaded, failedRuleModules() );

  luaBridge->portrayalContext().install( [this]( const QString &typeName ) { pushFeaturesOfType( typeName ); } );
  entryPointFunctions = EntryPointSteps::Functions::lookUp( *luaBridge );
  // From here on one rule cannot change the globals and libraries that the others see. A catalogue
  // that cannot be sealed within the memory cap is not loaded: no rule of it runs.
  if ( !luaBridge->sealGlobals( &error ) )
  {
    if ( DebugLogger *log = setUpLogger() )
    {
      log->log( LogLevel::Error, catalogChannel, "  [Step 8] Sealing the rules' globals FAILED: %s\n", utf8( error ).constData() );
      log->log( LogLevel::Warning, portrayalChannel, "[LUA ERROR] The globals of the portrayal catalogue could not be sealed\n  Error: %s\n",
                utf8( error ).constData() );
    }
    associations.reset();
    luaBridge->close();
    return false;
  }
  // The set-up's work is none of a dataset's.
  luaBridge->ruleCalls().beginDataset();
  return true;
}

void PortrayalEngine::markContextChanged()
{
  if ( luaBridge )
    luaBridge->ruleCalls().setContextDirty( true );
}

void PortrayalEngine::setDataset( const VeskS101Dataset *newDataset, const QString &name )
{
  dataset = newDataset;
  datasetName = name;
  multiPointMembers.clear();
  if ( dataset )
  {
    const std::vector<PointPrimitive> &points = dataset->points.items;
    for ( int i = 0; i < static_cast<int>( points.size() ); ++i )
    {
      if ( std::isfinite( points[i].z ) )
        multiPointMembers[points[i].id].append( i );
    }
  }
  if ( !luaBridge->hasState() )
    return;
  if ( associations )
  {
    associations->setDataset( dataset, featureCatalogue );
    logBrokenComposites();
  }
  // The tables of the build that ends are garbage now: without a collection the next build's
  // tables pile up on top of them.
  if ( !dataset )
  {
    luaBridge->collectGarbage();
    interpretedLists.clear();
  }
  // After the collection, whose cost depends on what the last build left: the rules' work on this
  // dataset starts here, the modules run again for it included.
  luaBridge->ruleCalls().beginDataset();
  allRulesStopNoted = false;
  // A rule stopped for its share of the last dataset's budget runs again, and is told again when stopped again.
  for ( auto noted = notedStops.begin(); noted != notedStops.end(); )
    noted = luaBridge->ruleCalls().stoppedRules().contains( *noted ) ? std::next( noted ) : notedStops.erase( noted );
  for ( const DatasetModule &dependent : qAsConst( datasetDependentModules ) )
  {
    const QString &module = dependent.name;
    QString error;
    if ( !luaBridge->reloadModule( module, dependent.globals, &error ) )
    {
      // Its rules would go on with what it learnt of another dataset: told as a module that did not load.
      const QPair<QString, QString> key( datasetName, module );
      if ( failedReloads.contains( key ) )
        continue;
      failedReloads.insert( key, error );
      if ( DebugLogger *log = enabledLogger() )
        log->log( LogLevel::Warning, portrayalChannel, "[LUA ERROR] Rule module '%s' failed to load%s\n  Error: %s\n",
                  utf8( module ).constData(), inDataset().constData(), utf8( error ).constData() );
    }
  }
}

void PortrayalEngine::logBrokenComposites() const
{
  const DatasetAssociations *index = associations ? associations->index() : nullptr;
  DebugLogger *log = enabledLogger();
  if ( !index || !log )
    return;
  if ( !index->cyclicComposites().isEmpty() )
  {
    QStringList ids;
    for ( const qint32 id : index->cyclicComposites() )
      ids << QString::number( id );
    log->log( LogLevel::Warning, portrayalChannel,
              "[DATASET] Composite curves that contain themselves, used without the parts that close the cycle: %s\n",
              utf8( ids.join( QLatin1String( ", " ) ) ).constData() );
  }
  if ( index->truncated() )
    log->log( LogLevel::Warning, portrayalChannel,
              "[DATASET] Composite curves and surfaces reuse their parts too often: the rules see only some of them\n" );
}

void PortrayalEngine::noteStoppedRules()
{
  QList<QByteArray> names = luaBridge->ruleCalls().stoppedRules().keys();
  std::sort( names.begin(), names.end() );
  for ( const QByteArray &name : qAsConst( names ) )
  {
    if ( notedStops.contains( name ) )
      continue;
    notedStops.insert( name );
    // Each stop is one line of the box and of the tools, whatever text the rule gave its error.
    const QString error = LineText::escaped( luaBridge->ruleCalls().stoppedRules().value( name ) );
    pendingStops.append( QStringLiteral( "%1: %2%3" ).arg( QString::fromUtf8( name ), error, stopDataset() ) );
    if ( DebugLogger *log = enabledLogger() )
      log->log( LogLevel::Warning, portrayalChannel, "[LUA STOPPED] Rule '%s'%s reached a limit and is not run again; its features get Default\n  Error: %s\n",
                name.constData(), inDataset().constData(), utf8( error ).constData() );
  }
}

void PortrayalEngine::noteAllRulesStopped( bool memoryExhausted )
{
  if ( allRulesStopNoted )
    return;
  allRulesStopNoted = true;
  const QString shares = luaBridge->ruleCalls().datasetWorkShares();
  const QString error = memoryExhausted ? QStringLiteral( "Lua memory of %1 MiB stays in use after a collection, of a limit of %2 MiB; "
                                                          "the rest of the dataset is drawn with the built-in symbols" )
                                            .arg( luaBridge->memoryHeld() >> 20 )
                                            .arg( luaBridge->memoryLimit() >> 20 )
                                        : QStringLiteral( "instruction budget of %1 per dataset spent%2; "
                                                          "the rest of the dataset is drawn with the built-in symbols" )
                                            .arg( luaBridge->ruleCalls().datasetWorkBudget() )
                                            .arg( shares.isEmpty() ? QString() : QStringLiteral( " by " ) + shares );
  pendingStops.append( QStringLiteral( "All rules: %1%2" ).arg( error, stopDataset() ) );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Warning, portrayalChannel, "[LUA STOPPED] No rule runs for the rest of the dataset%s\n  Error: %s\n",
              inDataset().constData(), utf8( error ).constData() );
}

PortrayalEngine::RuleFailures PortrayalEngine::takeRuleFailures()
{
  RuleFailures failures;
  failures.failedModules = failedRuleModules() + failedReloads.size();
  failures.fallbackFeatures = std::exchange( fallbackFeatures, 0 );
  failures.modules = failedModuleErrors;
  for ( auto reload = failedReloads.cbegin(); reload != failedReloads.cend(); ++reload )
    failures.modules.append( { reload.key().second, reload.value(), 0, reload.key().first } );
  failedReloads.clear();
  failures.rules = failedRules.values();
  failedRules.clear();
  return failures;
}

QStringList PortrayalEngine::takeStoppedRules()
{
  QStringList stops;
  stops.swap( pendingStops );
  return stops;
}

void PortrayalEngine::pushFeaturesOfType( const QString &typeName )
{
  if ( associations )
    associations->pushFeaturesOfType( typeName );
  else
    luaBridge->newTable();
}

void PortrayalEngine::pushRecordTable( const S101Feature &record, std::optional<PrimitiveKind> primitive )
{
  LuaBridge &bridge = *luaBridge;
  LuaTableWriter &tables = bridge.tables();
  tables.beginArrayLog();
  const int table = bridge.newTable( featureTables->expectedFieldCount( record ) );
  if ( table >= 0 )
  {
    featureTables->build( table, record, primitive );
    // A feature's soundings are built with it, so that what a rule writes over in them is put back too.
    if ( primitive && pointPrimitiveOf( record ) == PrimitiveKind::MultiPoint )
      pushMultiPoint( table, record );
  }
  tables.endArrayLog();
}

void PortrayalEngine::pushMultiPoint( int featureTable, const S101Feature &feature )
{
  if ( !dataset )
    return;
  LuaTableWriter &tables = luaBridge->tables();
  // A kept feature table has its soundings from an earlier call; the rules only read them. Whatever
  // else its own rule put there gets a new record beside it, never filled: it may be another feature's.
  int count = 0;
  for ( const int id : feature.multiPointIds )
    count += multiPointMembers.value( id ).size();
  if ( count > 0 && tables.nestedArrayLength( featureTable, "MultiPoint", "Points" ) == count )
    return;
  tables.rawSetEmptyTable( featureTable, "MultiPoint" );
  const int multiPoint = tables.subTable( featureTable, "MultiPoint" );
  const int points = tables.subTable( multiPoint, "Points", LuaTableWriter::TableShape::Array );
  int k = 0;
  for ( const int id : feature.multiPointIds )
  {
    for ( const int position : multiPointMembers.value( id ) )
    {
      const PointPrimitive &point = dataset->points.items[static_cast<std::size_t>( position )];
      const int entry = tables.appendTable( points, ++k );
      tables.set( entry, "X", LuaValue::number( point.x ) );
      tables.set( entry, "Y", LuaValue::number( point.y ) );
      tables.set( entry, "Z", LuaValue::number( point.z ) );
      tables.set( entry, "ScaledZ", LuaValue::scaledDecimal( point.z ) );
      tables.pop();
    }
  }
  tables.pop();
  tables.pop();
}

bool PortrayalEngine::liveFlag( const QString &id ) const
{
  return isTrueVariant( contextValues.value( id ) );
}

bool PortrayalEngine::contextFlag( const QString &id ) const
{
  const QVariant live = contextValues.value( id );
  if ( live.isValid() )
    return live.toBool();
  for ( const ContextParameter &parameter : contextParameters.parameters )
  {
    if ( parameter.id == id )
      return parameter.defaultValue.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0
             || parameter.defaultValue == QLatin1String( "1" );
  }
  return false;
}

FeatureScaleLimits PortrayalEngine::scaleLimits( const S101Feature &feature ) const
{
  // As the catalogue's own entry point does before it runs a rule.
  FeatureScaleLimits limits( feature );
  if ( limits.minimum != INT_MIN && ignoresScaleMinimum() )
    limits.minimum = INT_MIN;
  return limits;
}

QStringList PortrayalEngine::builtInInstructions( PrimitiveKind mode ) const
{
  QStringList strings;
  strings.append( QStringLiteral( "ViewingGroup:%1;DrawingPriority:%2;%3" )
                    .arg( QStringLiteral( "21010" ), QStringLiteral( "15" ),
                          liveFlag( QStringLiteral( "RadarOverlay" ) ) ? QStringLiteral( "DisplayPlane:OverRadar" )
                                                                        : QStringLiteral( "DisplayPlane:UnderRadar" ) ) );
  const QString symbol = QStringLiteral( "QUESMRK1" );
  const QString colour = QStringLiteral( "CHMGD" );
  if ( mode == PrimitiveKind::Curve )
  {
    strings.append( QStringLiteral( "SimpleLineStyle:dash,%1,%2" ).arg( QString::number( 0.64, 'g', QLocale::FloatingPointShortest ), colour ) );
    strings.append( QStringLiteral( "LineInstruction:_simple_" ) );
    strings.append( QStringLiteral( "LinePlacement:Relative,0.5;PointInstruction:%1" ).arg( symbol ) );
  }
  else if ( mode == PrimitiveKind::Surface )
  {
    strings.append( QStringLiteral( "PointInstruction:%1" ).arg( symbol ) );
    strings.append( QStringLiteral( "SimpleLineStyle:dash,%1,%2" ).arg( QString::number( 0.32, 'g', QLocale::FloatingPointShortest ), colour ) );
    strings.append( QStringLiteral( "LineInstruction:_simple_" ) );
  }
  else
  {
    strings.append( QStringLiteral( "PointInstruction:%1" ).arg( symbol ) );
  }
  return strings;
}

void PortrayalEngine::count( const S101Feature &feature, PortrayalOutcomeCounts::Outcome outcome )
{
  ++outcomes.total[outcome];
  lastOutcomeValue = outcome;
  auto it = outcomes.byType.find( feature.typeName );
  if ( it == outcomes.byType.end() )
    it = outcomes.byType.insert( feature.typeName, { { 0, 0, 0, 0 } } );
  ++it.value()[outcome];
}

// The stack indices of the three tables a rule receives.
struct PortrayalEngine::RuleTables
{
  int feature = 0;
  int portrayal = 0;
  int context = 0;
};

// What the rule and "Default" gave for one feature.
struct PortrayalEngine::RuleRun
{
  bool ruleOk = false;
  //! The rule added instructions of its own: ruleStrings is the result.
  bool ruleAdded = false;
  QString ruleError;
  QStringList ruleStrings;
  bool defaultOk = false;
  //! What "Default" drew, and what the entry-point steps put before and after it.
  QStringList datedPrefix;
  QStringList defaultStrings;
  QStringList markerSuffix;
};

bool PortrayalEngine::runPortrayalRule( const QByteArray &ruleName, const S101Feature &feature, QStringList &out, PrimitiveKind mode )
{
  out.clear();
  if ( !luaBridge || !luaBridge->hasState() || !associations )
    return false;

  // What the rules keep reachable leaves them no room, or they have done a dataset's worth of work:
  // the rest of the dataset gets the built-in set.
  const bool memoryExhausted = luaBridge->memoryExhausted();
  if ( memoryExhausted || luaBridge->ruleCalls().datasetWorkSpent() )
  {
    noteAllRulesStopped( memoryExhausted );
    out = builtInInstructions( mode );
    count( feature, PortrayalOutcomeCounts::Hard );
    return true;
  }

  RuleRun run;
  callRules( ruleName, feature, mode, run );
  if ( run.ruleAdded )
  {
    out = run.ruleStrings;
    count( feature, PortrayalOutcomeCounts::Rule );
    return true;
  }
  if ( !run.ruleOk && !run.ruleError.isEmpty() )
  {
    logRuleError( ruleName, feature, run.ruleError );
    // A rule stopped at a limit is told of as such.
    if ( !luaBridge->ruleCalls().stoppedRules().contains( ruleName ) )
    {
      ++fallbackFeatures;
      RuleFailure &failure = failedRules[qMakePair( datasetName, ruleName )];
      if ( failure.name.isEmpty() )
        failure = { QString::fromUtf8( ruleName ), run.ruleError, 0, datasetName };
      ++failure.features;
    }
  }

  if ( run.defaultOk && !run.defaultStrings.isEmpty() )
  {
    bool replaced = false;
    out = defaultRuleInstructions( run, mode, replaced );
    noteDefaultRule( feature );
    count( feature, replaced ? PortrayalOutcomeCounts::Builtin : PortrayalOutcomeCounts::Default );
    return true;
  }

  logHardFallback( feature );
  out = builtInInstructions( mode );
  count( feature, PortrayalOutcomeCounts::Hard );
  return true;
}

void PortrayalEngine::callRules( const QByteArray &ruleName, const S101Feature &feature, PrimitiveKind mode, RuleRun &run )
{
  LuaBridge &bridge = *luaBridge;
  const int top = bridge.stackTop();
  const FeatureScaleLimits limits = scaleLimits( feature );
  // What the feature's rule prints, from whichever module and step, goes by the rule's name.
  RulePrintLog &printed = bridge.ruleCalls().printLog();
  printed.beginFeature();
  const RulePrintLog::Naming naming( printed, ruleName );
  // What runs for the feature, its rule and the steps around it alike, is charged to its rule.
  bridge.ruleCalls().beginFeature( ruleName );

  // Everything that touches the Lua state runs protected: a malformed feature that
  // exhausts the Lua stack or memory ends as a rule error, never as an abort.
  QString buildError;
  const bool built = bridge.runProtected( [&]() {
    RuleTables tables;
    if ( !pushRuleTables( feature, mode, tables ) )
      return;
    // As the catalogue's entry point does: the date ranges, the scale limits, the rule, then
    // the markers, all of it redone with "Default" when the rule fails.
    EntryPointSteps steps( bridge, entryPointFunctions, tables.feature, tables.portrayal, tables.context );
    if ( !runOwnRule( ruleName, steps, tables, limits, run ) )
      runDefaultRule( steps, tables, run );
  },
                                          buildError );
  associations->endFeature();
  bridge.setStackTop( top );
  bridge.ruleCalls().endFeature();
  if ( bridge.ruleCalls().stoppedRules().size() != notedStops.size() )
    noteStoppedRules();

  if ( !built )
  {
    run = RuleRun();
    run.ruleError = buildError;
  }
}

bool PortrayalEngine::pushRuleTables( const S101Feature &feature, PrimitiveKind mode, RuleTables &tables )
{
  LuaBridge &bridge = *luaBridge;
  LuaRuleCalls &calls = bridge.ruleCalls();

  // A point-mode feature whose first point geometry is a multipoint is portrayed as one:
  // the sounding rules accept nothing else.
  const PrimitiveKind primitive = mode == PrimitiveKind::Point ? pointPrimitiveOf( feature ) : mode;

  // A feature of the dataset has one set of fields for all its rule calls, the one other features'
  // associations read; any other feature gets new ones. The rules get a new view of them for this
  // portrayal, which keeps what they write into it and is dropped after; the host writes into the
  // fields behind it.
  int fields = 0;
  const LuaKey primitiveName = primitiveTypeKey( primitive );
  if ( associations->pushDatasetFeatureTable( feature ) )
  {
    const int kept = bridge.stackTop();
    fields = bridge.pushFieldsOf( kept );
    tables.feature = bridge.pushSiblingView( kept );
    // Its PrimitiveType is still the one its last portrayal as this kind wrote.
    if ( !associations->holdsPrimitiveType( feature, primitiveName ) )
    {
      bridge.tables().setPrimitiveType( fields, primitiveName );
      associations->notePrimitiveType( feature, primitiveName );
    }
  }
  else
  {
    if ( !calls.newFeatureTable( fields, featureTables->expectedFieldCount( feature ) ) )
      return false;
    featureTables->build( fields, feature );
    tables.feature = bridge.pushGuardedView( fields );
    bridge.tables().setPrimitiveType( fields, primitiveName );
  }
  if ( primitive == PrimitiveKind::MultiPoint )
    pushMultiPoint( fields, feature );
  // The hook that gives the feature table its spatial, information and feature associations.
  associations->attach( tables.feature, feature, mode, fields );
  associations->beginFeature( tables.feature, feature );
  if ( !calls.newPortrayalTable( tables.portrayal ) )
    return false;
  calls.linkPortrayal( fields, tables.portrayal );
  return calls.pushContextTable( contextParameters, contextValues, tables.context );
}

bool PortrayalEngine::runOwnRule( const QByteArray &ruleName, EntryPointSteps &steps, const RuleTables &tables,
                                  const FeatureScaleLimits &limits, RuleRun &run )
{
  LuaRuleCalls &calls = luaBridge->ruleCalls();
  run.ruleOk = steps.addDateRanges( run.ruleError );
  if ( !run.ruleOk )
    return false;
  if ( limits.minimum != INT_MIN )
    appendScaleItem( calls, tables.portrayal, "ScaleMinimum:", limits.minimum );
  if ( limits.maximum != INT_MIN )
    appendScaleItem( calls, tables.portrayal, "ScaleMaximum:", limits.maximum );
  const int before = calls.drawingInstructionCount( tables.portrayal );
  QVariant viewingGroup;
  run.ruleOk = calls.call( ruleName, tables.feature, tables.portrayal, tables.context, run.ruleError, {}, &viewingGroup );
  const int after = run.ruleOk ? calls.drawingInstructionCount( tables.portrayal ) : 0;
  // Only what the rule added counts as its result.
  if ( run.ruleOk && after > before && steps.addMarkers( viewingGroup, false, run.ruleError ) )
  {
    // Output past the bounds stops the rule as the sandbox's limits do.
    if ( !calls.collectBoundedInstructions( tables.portrayal, run.ruleStrings, run.ruleError ) )
    {
      calls.stop( ruleName, run.ruleError );
      run.ruleOk = false;
      return false;
    }
    run.ruleAdded = drawsBetween( run.ruleStrings, before, after );
    removeNullInstructions( run.ruleStrings );
    if ( run.ruleAdded )
      return true;
  }
  run.ruleOk = run.ruleOk && run.ruleError.isEmpty();
  return false;
}

void PortrayalEngine::runDefaultRule( EntryPointSteps &steps, const RuleTables &tables, RuleRun &run )
{
  LuaRuleCalls &calls = luaBridge->ruleCalls();
  static const QByteArray defaultRule = QByteArrayLiteral( "Default" );
  const RulePrintLog::Naming naming( calls.printLog(), defaultRule );
  calls.resetDrawingInstructions( tables.portrayal );
  QString error;
  QVariant viewingGroup;
  if ( !steps.addDateRanges( error ) )
    calls.resetDrawingInstructions( tables.portrayal );
  const int before = calls.drawingInstructionCount( tables.portrayal );
  run.defaultOk = calls.call( defaultRule, tables.feature, tables.portrayal, tables.context, error,
                              {}, &viewingGroup );
  if ( !run.defaultOk )
    return;
  const int after = std::max( before, calls.drawingInstructionCount( tables.portrayal ) );
  // Markers that fail half-way are left out; "Default" stands without them.
  const bool marked = steps.addMarkers( viewingGroup, true, error );
  QStringList strings;
  if ( !calls.collectBoundedInstructions( tables.portrayal, strings, error ) )
  {
    calls.stop( defaultRule, error );
    run.defaultOk = false;
    return;
  }
  run.datedPrefix = nonNullInstructions( strings.mid( 0, before ) );
  run.defaultStrings = nonNullInstructions( strings.mid( before, after - before ) );
  if ( marked )
    run.markerSuffix = nonNullInstructions( strings.mid( after ) );
}

QStringList PortrayalEngine::defaultRuleInstructions( const RuleRun &run, PrimitiveKind mode, bool &replaced ) const
{
  bool questionLine = false;
  bool pointSymbol = false;
  bool simpleLine = false;
  for ( const QString &entry : run.defaultStrings )
  {
    const QString line = parseLineInstruction( entry );
    if ( line.compare( QLatin1String( "QUESMRK1" ), Qt::CaseInsensitive ) == 0 )
      questionLine = true;
    else if ( line.compare( QLatin1String( "_simple_" ), Qt::CaseInsensitive ) == 0 )
      simpleLine = true;
    if ( !parsePointInstruction( entry ).isEmpty() )
      pointSymbol = true;
  }
  // A lone question-mark line says "Default" knew nothing better: the built-in set shows it.
  replaced = questionLine && !pointSymbol && !simpleLine;
  return run.datedPrefix + ( replaced ? builtInInstructions( mode ) : run.defaultStrings ) + run.markerSuffix;
}

void PortrayalEngine::logRuleError( const QByteArray &ruleName, const S101Feature &feature, const QString &error )
{
  // Per dataset: with several open, each one's failures are told under its own name.
  const QString key = QStringLiteral( "%1|%2|%3" ).arg( QString::fromUtf8( ruleName ), error.left( 80 ), datasetName );
  if ( loggedErrorKeys.contains( key ) )
    return;
  loggedErrorKeys.insert( key );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Warning, portrayalChannel,
              "[LUA ERROR] Rule '%s' failed for feature '%s' (FRID %u)%s\n  Error: %s\n", ruleName.constData(),
              utf8( feature.typeName ).constData(), static_cast<unsigned>( feature.recordId ), inDataset().constData(),
              utf8( error ).constData() );
}

void PortrayalEngine::noteDefaultRule( const S101Feature &feature )
{
  if ( defaultRuleFeatureCodes.contains( feature.typeName ) )
    return;
  defaultRuleFeatureCodes.insert( feature.typeName );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Info, portrayalChannel, "[FALLBACK-DEFAULT] Feature '%s' used Default portrayal rule\n",
              utf8( feature.typeName ).constData() );
}

void PortrayalEngine::logHardFallback( const S101Feature &feature )
{
  const QString key = QStringLiteral( "hard|%1|%2" ).arg( feature.typeName, datasetName );
  if ( loggedErrorKeys.contains( key ) )
    return;
  loggedErrorKeys.insert( key );
  if ( DebugLogger *log = enabledLogger() )
    log->log( LogLevel::Warning, portrayalChannel,
              "[FALLBACK-HARD] Feature '%s' (FRID %u)%s: both primary and Default rules produced no instructions \u2014 using hard fallback symbol\n",
              utf8( feature.typeName ).constData(), static_cast<unsigned>( feature.recordId ), inDataset().constData() );
}

QByteArray PortrayalEngine::inDataset() const
{
  return datasetName.isEmpty() ? QByteArray() : " in dataset '" + utf8( datasetName ) + '\'';
}

QString PortrayalEngine::stopDataset() const
{
  return datasetName.isEmpty() ? QString() : QStringLiteral( " (in %1)" ).arg( LineText::escaped( datasetName ) );
}

bool PortrayalEngine::buildDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out, PrimitiveKind mode )
{
  out.clear();
  // Empty until the rule has run: callers tell a rule that drew nothing from one that never ran.
  lastStrings.clear();
  if ( !luaBridge || !luaBridge->hasState() || ( cancelFlag && cancelFlag->load( std::memory_order_relaxed ) ) )
    return false;

  if ( !feature.hasDrawnKind( mode ) || feature.typeName.isEmpty() )
    return false;

  auto ruleName = ruleNames.constFind( feature.typeName );
  if ( ruleName == ruleNames.constEnd() )
    ruleName = ruleNames.insert( feature.typeName, ruleNameForFeatureType( feature.typeName ).toUtf8() );
  QStringList strings;
  if ( !runPortrayalRule( ruleName.value(), feature, strings, mode ) )
    return false;
  lastStrings = strings;

  const QList<int> ids = collectSpatialIds( feature, mode );
  if ( ids.isEmpty() )
    return false;

  if ( mode == PrimitiveKind::Surface && !liveFlag( QStringLiteral( "ShallowPattern" ) ) )
  {
    // Looked for before erasing: a list without the pattern stays shared with lastStrings.
    if ( std::any_of( strings.cbegin(), strings.cend(), hasShallowPattern ) )
      strings.erase( std::remove_if( strings.begin(), strings.end(), hasShallowPattern ), strings.end() );
  }
  return interpretedLists.interpret( mode, strings, ids, out );
}

bool PortrayalEngine::buildPointDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out )
{
  return buildDrawInstructions( feature, out, PrimitiveKind::Point );
}

bool PortrayalEngine::buildCurveDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out )
{
  return buildDrawInstructions( feature, out, PrimitiveKind::Curve );
}

bool PortrayalEngine::buildSurfaceDrawInstructions( const S101Feature &feature, QList<DrawingInstruction> &out )
{
  return buildDrawInstructions( feature, out, PrimitiveKind::Surface );
}
