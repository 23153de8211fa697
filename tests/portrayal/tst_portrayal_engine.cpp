/*
 * Runs PortrayalEngine on small Lua catalogues written to a temporary folder and on copies of the
 * real one, then compares the instruction strings, outcome counts, Lua stack height and log text.
 * Most tests write a catalogue, point an engine at it through setUp, call runPortrayalRule or a
 * build operation, and check what came out. The test slots share one pair of log files, so a test
 * that counts messages notes the log's length first and reads only what follows. Tests ahead of
 * realCells expect that no Feature Catalogue is loaded, so the order of the slots matters. The
 * later ones plant changes in a copy of the real rules or of a real cell and compare the drawing
 * with that of an unchanged one.
 */
#include "catalogue/FeatureCatalogue.h"
#include "diagnostics/DebugLogger.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/RuleOutputBounds.h"
#include "portrayal/rules/RulePrintLog.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include "BrokenCells.h"
#include "TestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace
{

// Index of the small test catalogue. The id of a rule file is also the name of the function it
// should define and of the feature type it draws. It lists a symbol but no line style, so set-up
// logs a failed line style step and still succeeds. The default of Mark, "one", is what Good's
// rule prints when no test sets another value.
const char *const indexXml = R"xml(<?xml version="1.0" encoding="utf-8"?>
<pc:portrayalCatalog xmlns:pc="urn:pc" productId="TEST" version="1.0">
  <symbols><symbol id="QUESMRK1"><fileName>QUESMRK1.svg</fileName></symbol></symbols>
  <context>
    <parameter id="RadarOverlay"><type>Boolean</type><default>false</default></parameter>
    <parameter id="IgnoreScaleMinimum"><type>Boolean</type><default>false</default></parameter>
    <parameter id="Mark"><type>String</type><default>one</default></parameter>
  </context>
  <rules>
    <ruleFile id="main"><fileName>main.lua</fileName><ruleType>TopLevelTemplate</ruleType></ruleFile>
    <ruleFile id="Default"><fileName>Default.lua</fileName></ruleFile>
    <ruleFile id="Good"><fileName>Good.lua</fileName></ruleFile>
    <ruleFile id="Broken"><fileName>Broken.lua</fileName></ruleFile>
    <ruleFile id="Fails"><fileName>Fails.lua</fileName></ruleFile>
    <ruleFile id="Odd"><fileName>Odd.lua</fileName></ruleFile>
    <ruleFile id="Null"><fileName>Null.lua</fileName></ruleFile>
    <ruleFile id="Area"><fileName>Area.lua</fileName></ruleFile>
    <ruleFile id="Peek"><fileName>Peek.lua</fileName></ruleFile>
    <ruleFile id="Depths"><fileName>Depths.lua</fileName></ruleFile>
  </rules>
</pc:portrayalCatalog>
)xml";

// File name and source of each rule, written by writeCatalogue. main.lua must stay the first
// entry: tests that extend it take ruleFiles.first().second and add their own Lua to it. Each of
// the other files shows one way a rule can end: a usable result, a syntax error, an error after
// some output, entries of the wrong type, or nothing but a NullInstruction.
const QList<QPair<QString, QByteArray>> ruleFiles = {
  { "main.lua", "PrimitiveType = { Point = { Name = 'Point' }, MultiPoint = { Name = 'MultiPoint' }, Curve = { Name = 'Curve' }, Surface = { Name = 'Surface' } }\n" },
  { "Default.lua", "function Default(feature, fp, cp)\n"
                   "  if feature.PrimitiveType == PrimitiveType.Curve then\n"
                   "    fp:AddInstructions('ViewingGroup:21010;DrawingPriority:15')\n"
                   "    fp:AddInstructions('LineInstruction:QUESMRK1')\n"
                   "  else\n"
                   "    fp:AddInstructions('ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1')\n"
                   "  end\n"
                   "  return 21010\n"
                   "end\n" },
  // Uses a library function, a number's ToNumber and a global of the catalogue: what a hostile rule may try to spoil.
  { "Good.lua", "function Good(feature, fp, cp)\n"
                "  fp:AddInstructions(string.format('ViewingGroup:%d;PointInstruction:GOOD1;Mark:%s%s', (1):ToNumber(), cp.Mark, Marker or ''))\n"
                "  return PrimitiveType.Point and 1\n"
                "end\n" },
  { "Broken.lua", "function Broken(feature, fp, cp\n" },
  { "Fails.lua", "function Fails(feature, fp, cp)\n"
                 "  fp:AddInstructions('ViewingGroup:2;PointInstruction:LOST')\n"
                 "  return feature.missing.value .. (feature.id or '')\n"
                 "end\n" },
  { "Odd.lua", "function Odd(feature, fp, cp)\n"
               "  fp.DrawingInstructions[#fp.DrawingInstructions + 1] = {}\n"
               "  fp:AddInstructions(5)\n"
               "end\n" },
  { "Null.lua", "function Null(feature, fp, cp)\n  fp:AddInstructions('NullInstruction')\nend\n" },
  { "Area.lua", "function Area(feature, fp, cp)\n"
                "  fp:AddInstructions('ViewingGroup:3;DrawingPriority:3;AreaFillReference:DIAMOND1')\n"
                "  fp:AddInstructions('ColorFill:DEPVS')\n"
                "end\n" },
  // Caches what it learns, as the safety-contour rule does.
  { "Peek.lua", "local cached\n"
                "function Peek(feature, fp, cp)\n"
                "  cached = cached or #portrayalContext:GetFeatures('Good')\n"
                "  fp:AddInstructions('ViewingGroup:4;PointInstruction:PEEK;Count:' .. cached)\n"
                "end\n" },
  // Moves its first sounding after reading it: the next call must find it where the data puts it.
  { "Depths.lua", "function Depths(feature, fp, cp)\n"
                  "  local points = feature.MultiPoint.Points\n"
                  "  fp:AddInstructions(feature.PrimitiveType.Name .. ':' .. #points .. ':' .. points[1].X .. ',' .. points[1].Y .. ',' .. points[1].ScaledZ)\n"
                  "  points[1] = points[#points]\n"
                  "end\n" },
};

// Writes the index and the rule files below the folder and returns the folder, so that the call
// can stand inside setUp's argument list. A skipped file stays listed in the index, so the engine
// finds it missing and counts a module that failed to load.
QString writeCatalogue( const QString &folder, const QStringList &skip = {}, const QByteArray &mainOverride = QByteArray() )
{
  // mkpath creates the catalogue folder along with Rules, so the index can be opened next without
  // a step of its own.
  QDir().mkpath( folder + "/Rules" );
  QFile index( folder + "/portrayal_catalogue.xml" );
  index.open( QIODevice::WriteOnly );
  index.write( indexXml );
  for ( const auto &rule : ruleFiles )
  {
    // Names are compared whole, extension included: "Default.lua" skips a file, "Default" would
    // not.
    if ( skip.contains( rule.first ) )
      continue;
    QFile file( folder + "/Rules/" + rule.first );
    file.open( QIODevice::WriteOnly );
    // The && binds before the ?:, so the override replaces main.lua alone, and an empty override
    // leaves the standard text in place.
    file.write( rule.first == "main.lua" && !mainOverride.isEmpty() ? mainOverride : rule.second );
  }
  return folder;
}

// The test catalogue with Area.lua replaced by \a areaRule (and main.lua by \a main when given).
QString writeCatalogueWithArea( const QString &folder, const QByteArray &areaRule, const QByteArray &main = QByteArray() )
{
  // The full catalogue comes first, because Area.lua is then opened for writing once more.
  // WriteOnly truncates, so nothing of the standard Area rule is left behind the new one.
  writeCatalogue( folder, {}, main );
  QFile file( folder + "/Rules/Area.lua" );
  if ( file.open( QIODevice::WriteOnly ) )
    file.write( areaRule );
  return folder;
}

// The catalogue's own scripts, loaded as its entry point loads them, with rules that show what the
// per-feature steps around a rule add: a name, the information marker, the date ranges and marker.
const char *const stepsIndexXml = R"xml(<?xml version="1.0" encoding="utf-8"?>
<pc:portrayalCatalog xmlns:pc="urn:pc" productId="TEST" version="1.0">
  <symbols><symbol id="QUESMRK1"><fileName>QUESMRK1.svg</fileName></symbol></symbols>
  <context>
    <parameter id="RadarOverlay"><type>Boolean</type><default>false</default></parameter>
    <parameter id="IgnoreScaleMinimum"><type>Boolean</type><default>false</default></parameter>
  </context>
  <rules>
    <ruleFile id="main"><fileName>main.lua</fileName><ruleType>TopLevelTemplate</ruleType></ruleFile>
    <ruleFile id="Steps"><fileName>Steps.lua</fileName></ruleFile>
  </rules>
</pc:portrayalCatalog>
)xml";

// Main script for the steps catalogue. It pulls in the real helper modules by name, so
// entryPointSteps has to copy those four files into Rules before set-up.
const char *const stepsMain = R"lua(
require 'S100Scripting'
require 'PortrayalModel'
require 'PortrayalAPI'
require 'Default'
)lua";

// Each function returns the viewing group it drew in, and the steps after the rule put that number
// in front of their own: Plain returns 7, and its date marker comes out in "ViewingGroup:7,90022".
// Informed answers with two information entries, one with text and one with a file reference, and
// so gets two markers, in groups 90020 and 90021.
const char *const stepsRules = R"lua(
function Plain(feature, fp, cp)
  fp:AddInstructions('ViewingGroup:7;PointInstruction:PLAIN1')
  return 7
end
function Asks(feature, fp, cp)
  GetFeatureName(feature, cp)
  fp:AddInstructions('ViewingGroup:8;PointInstruction:ASKS1')
  return 8
end
function Informed(feature, fp, cp)
  -- Stands in for the information association of the dataset.
  function feature:GetInformationAssociation(association, role, informationType)
    if informationType == 'NauticalInformation' then
      return { ['!information'] = true, information = { { text = 'Note' }, { fileReference = 'note.txt' } } }
    end
  end
  fp:AddInstructions('ViewingGroup:9;PointInstruction:INFO1')
  return 9
end
function Fails(feature, fp, cp)
  error('no portrayal')
end
)lua";

// Makes a feature whose single point has the id 100 + id. The default id 10 therefore gives
// spatial id 110, which buildOperations checks, and "FRID 10", which the log checks look for.
S101Feature pointFeature( const QString &type, int id = 10 )
{
  S101Feature feature( id, 1, type );
  feature.addSpatialAssociation( PrimitiveKind::Point, 100 + id );
  return feature;
}

// Flushes the logger before reading, since lines still in a buffer would be missing from the text.
// Callers measure size() on the decoded string and pass it to mid() on a later one, so the
// positions are in characters of the same decoding and not in bytes.
QString readAll( const QString &path )
{
  DebugLogger::instance()->flushAll();
  QFile file( path );
  file.open( QIODevice::ReadOnly );
  return QString::fromUtf8( file.readAll() );
}

// Puts \a before and \a after around the source of the rule file \a name in the catalogue copy \a folder.
bool wrapRuleFile( const QString &folder, const QString &name, const QByteArray &before, const QByteArray &after )
{
  // Opened for reading first: a file that cannot be read returns false here, before anything has
  // been truncated.
  QFile rule( folder + "/Rules/" + name );
  if ( !rule.open( QIODevice::ReadOnly ) )
    return false;
  // The whole source has to be in memory and the file closed before it is opened with Truncate,
  // which empties it. Text put before the source runs ahead of the module's own code; text put
  // after it can take the function just defined and wrap it.
  const QByteArray source = rule.readAll();
  rule.close();
  return rule.open( QIODevice::WriteOnly | QIODevice::Truncate ) && rule.write( before + source + after ) > 0;
}

// Appends an attribute; parent is the 1-based position of the complex attribute it belongs to, and
// 0 puts it at the top level. After "rhythm" as the first attribute, "period" with parent 1 lies
// inside it. Positions count every attribute added so far, so the order of the calls decides what
// a parent number means.
void addAttribute( S101Feature &feature, const QString &name, const QString &value, quint16 parent = 0 )
{
  FeatureAttribute attribute;
  attribute.name = name;
  attribute.value = value;
  attribute.parentIndex = parent;
  feature.addAttribute( attribute );
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls a slot named X_data before X to
// get its rows. A new slot that relies on having no Feature Catalogue has to stand ahead of
// realCells, which loads the global one for the rest of the run.
class TestPortrayalEngine : public QObject
{
    Q_OBJECT

  private slots:
    // Runs once, before the first test, and opens the log channels that the later checks read.
    void initTestCase();

    void setupFailures();
    void setupSteps();
    void fallbackChain();
    void builtInSets();
    void brokenMain();
    void unsealableCatalogue_data();
    void unsealableCatalogue();
    void missingDefault();
    void contextReuse();
    void scaleItems();
    void buildOperations();
    void keptFeatureTables();
    void keptPrimitiveType();
    void spatialTypeOfRuleGlobal();
    void datasetContext();
    void quotedRulesPath();
    void entryPointSteps();
    void guardedRules();
    void hostileRules_data();
    void hostileRules();
    void datasetOutputBound();
    void rulePrint();
    void rulePrintBounds_data();
    void rulePrintBounds();
    void heldMemory_data();
    void heldMemory();
    void datasetWorkBudget_data();
    void datasetWorkBudget();
    void runawayCalls_data();
    void runawayCalls();
    void blamedRules_data();
    void blamedRules();
    void realCells();
    void sealedRuleState_data();
    void sealedRuleState();
    void sealedTablesWalked();
    void otherFeaturesUnchanged_data();
    void otherFeaturesUnchanged();
    void moduleRequiredFirst();
    void failedModuleRun();
    void brokenCopiesDrawnAsClean_data();
    void brokenCopiesDrawnAsClean();

  private:
    // Both helpers read the whole log from the start of the run. A check on one test's messages
    // has to cut off the earlier part with mid(), or it also sees what earlier tests caused.
    QString catalogLog() const { return readAll( logDir.filePath( "catalog.log" ) ); }
    QString portrayalLog() const { return readAll( logDir.filePath( "portrayal.log" ) ); }
    // Returns what initialise returned, so a test can check a set-up that is meant to fail as well
    // as one that must succeed.
    bool setUp( PortrayalEngine &engine, const QString &folder );
    /**
     * Sets \a engine up with the catalogue copy \a folder, portrays 101FR00471530 with it and
     * compares the instructions of every feature but \a skipType's with the real catalogue's.
     */
    void portrayLikeClean( PortrayalEngine &engine, const QString &folder, const QString &skipType );

    // Both folders go with the test object, and all tests share them. Each test therefore writes
    // its catalogue under a name of its own, with the row's tag added where the test runs on rows.
    QTemporaryDir logDir;
    QTemporaryDir work;
};

// Opens the two log channels in the temporary folder and turns logging on at level 3. Without this
// the log checks would find nothing to read.
void TestPortrayalEngine::initTestCase()
{
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );
  QVERIFY( logger->openChannel( "catalog", logDir.filePath( "catalog.log" ).toStdString() ) );
  QVERIFY( logger->openChannel( "portrayal", logDir.filePath( "portrayal.log" ).toStdString() ) );
  // No Feature Catalogue is loaded until the real-data test: the engine must work without.
  QVERIFY( !FeatureCatalogue::instance() );
}

// The folder must be set before initialise, which reads the catalogue from it. The Feature
// Catalogue is a null pointer until a real-data test has loaded it, and the engine accepts that.
bool TestPortrayalEngine::setUp( PortrayalEngine &engine, const QString &folder )
{
  engine.rootPath = folder;
  return engine.initialise( FeatureCatalogue::instance() );
}

// Four folders that cannot be a catalogue: no path, a path that does not exist, an empty folder,
// and an index without anything to draw with. Set-up refuses each one without writing to the
// catalog log, which the length taken before and after shows.
void TestPortrayalEngine::setupFailures()
{
  const int before = catalogLog().size();
  PortrayalEngine engine;
  // One engine is used for all four attempts, so a refused set-up must also leave it able to try
  // the next folder.
  QVERIFY( !setUp( engine, QString() ) );
  QVERIFY( !setUp( engine, work.filePath( "missing-folder" ) ) );
  QDir().mkpath( work.filePath( "empty" ) );
  QVERIFY( !setUp( engine, work.filePath( "empty" ) ) );
  // An index that lists no symbol, line style or area fill fails step 1.
  QDir().mkpath( work.filePath( "bare-index" ) );
  // This index is well-formed and has a context parameter, so it is the lack of drawable entries
  // that makes set-up fail and not the XML.
  QFile index( work.filePath( "bare-index/portrayal_catalogue.xml" ) );
  QVERIFY( index.open( QIODevice::WriteOnly ) );
  index.write( "<portrayalCatalog><context><parameter id=\"A\"><type>Boolean</type></parameter></context></portrayalCatalog>" );
  index.close();
  QVERIFY( !setUp( engine, work.filePath( "bare-index" ) ) );
  QCOMPARE( catalogLog().size(), before );

  // Without a Lua state nothing is built.
  QStringList strings;
  QList<DrawingInstruction> records;
  // With no set-up done there is not even a built-in set: the call returns false. That differs
  // from brokenMain, where a Lua state exists and the call returns true.
  QVERIFY( !engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
  QVERIFY( !engine.buildPointDrawInstructions( pointFeature( "Good" ), records ) );
}

// Checks what a successful set-up reports step by step, including the steps that may fail without
// ending it, and that a single broken rule file costs just its own rule.
void TestPortrayalEngine::setupSteps()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "steps" ) ) ) );
  // Broken.lua has a syntax error and is the one module that fails. The index lists ten rule
  // files; leaving out main.lua gives nine, which the log below splits into 8 loaded and 1 failed.
  QCOMPARE( engine.failedRuleModules(), 1 );
  QVERIFY( !engine.attributeInfo.loaded );
  QVERIFY( engine.ruleMetadata.isScanned() );

  // Read once for the whole group of checks. These look for texts anywhere in the log so far, so
  // they show that a step was reported but not how often.
  const QString catalog = catalogLog();
  QVERIFY( catalog.contains( "[Step 3] Symbols: 1 loaded" ) );
  QVERIFY( catalog.contains( "[Step 4] Line style load FAILED" ) );
  QVERIFY( catalog.contains( "[Step 6] Lua VM: initialized" ) );
  QVERIFY( catalog.contains( "[Step 7] Rule metadata: OK" ) );
  QVERIFY( catalog.contains( "[Step 8] main.lua: OK" ) );
  QVERIFY( catalog.contains( "[Step 8] Lua rule modules loaded: 8, failed: 1" ) );
  const QString portrayal = portrayalLog();
  QVERIFY( portrayal.contains( "[LUA ERROR] Rule module 'Broken' failed to load" ) );
  QVERIFY( portrayal.contains( "Broken.lua" ) );

  // A rules folder without a single rule function only costs the scan.
  PortrayalEngine bare;
  // Only main.lua and Default.lua are written here, although the index still names the other
  // files. Set-up succeeds all the same; the metadata scan is the step that reports a failure,
  // marked as non-fatal.
  const QString bareFolder = writeCatalogue( work.filePath( "no-rules" ), { "Good.lua", "Fails.lua", "Odd.lua", "Null.lua",
                                                                          "Area.lua", "Peek.lua", "Depths.lua", "Broken.lua" } );
  QVERIFY( setUp( bare, bareFolder ) );
  QVERIFY( catalogLog().contains( "[Step 7] Rule metadata init FAILED (non-fatal)" ) );

  // The broken file takes nothing else down.
  QStringList strings;
  QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
  // Shows all parts of Good's format at work: the group 1 comes from the ToNumber method of a
  // number, "one" from the context default, and the empty end from the global Marker, which nobody
  // set.
  QCOMPARE( strings, QStringList { "ViewingGroup:1;PointInstruction:GOOD1;Mark:one" } );
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Rule], 1 );
}

// Follows a feature down the chain: its own rule first, then "Default", then the engine's built-in
// set. The outcome says which one supplied the strings, and the counts and log lines at the end
// are worked out from the seven cases below.
void TestPortrayalEngine::fallbackChain()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "chain" ) ) ) );
  // The height of the Lua stack after set-up. It is compared after each call, since a value left
  // behind by a call would add up over the thousands of features of a dataset.
  const int top = engine.luaBridge->stackTop();
  const int logBefore = portrayalLog().size();

  struct Case
  {
    const char *type;
    PrimitiveKind mode;
    QStringList expected;
    PortrayalOutcomeCounts::Outcome outcome;
  };
  // What Default.lua emits for anything but a curve. The engine passes it on as the one string the
  // rule added and does not split it at the semicolons.
  const QStringList defaultPoint { "ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1" };
  const QList<Case> cases = {
    { "Odd", PrimitiveKind::Point, { "5" }, PortrayalOutcomeCounts::Rule },
    { "Fails", PrimitiveKind::Point, defaultPoint, PortrayalOutcomeCounts::Default },
    { "Fails", PrimitiveKind::Point, defaultPoint, PortrayalOutcomeCounts::Default },
    { "Unknown", PrimitiveKind::Point, defaultPoint, PortrayalOutcomeCounts::Default },
    { "Null", PrimitiveKind::Point, defaultPoint, PortrayalOutcomeCounts::Default },
    { "Broken", PrimitiveKind::Point, defaultPoint, PortrayalOutcomeCounts::Default },
    // "Default" draws only a question-mark line for curves: the built-in set replaces it.
    { "Fails", PrimitiveKind::Curve, engine.builtInInstructions( PrimitiveKind::Curve ), PortrayalOutcomeCounts::Builtin },
  };
  // Odd puts a table among its instructions and then adds the number 5: the table is dropped and
  // the number arrives as the text "5", which still counts as a result of the rule. Null ends at
  // "Default" because a NullInstruction alone is not taken as a drawing.
  for ( const Case &c : cases )
  {
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( c.type, pointFeature( c.type ), strings, c.mode ) );
    QCOMPARE( strings, c.expected );
    QCOMPARE( engine.luaBridge->stackTop(), top );
  }
  const PortrayalOutcomeCounts &counts = engine.outcomeCounts();
  // From the seven cases: Odd is drawn by its own rule; Fails twice, Unknown, Null and Broken by
  // "Default", which makes five; Fails as a curve by the built-in set. byType keeps the same split
  // for each type, so Fails shows two under Default.
  QCOMPARE( counts.total[PortrayalOutcomeCounts::Rule], 1 );
  QCOMPARE( counts.total[PortrayalOutcomeCounts::Default], 5 );
  QCOMPARE( counts.total[PortrayalOutcomeCounts::Builtin], 1 );
  QCOMPARE( counts.total[PortrayalOutcomeCounts::Hard], 0 );
  QCOMPARE( counts.byType.value( "Fails" )[PortrayalOutcomeCounts::Default], 2 );

  // Each error key and each type's use of "Default" is logged once.
  const QString log = portrayalLog().mid( logBefore );
  // Fails ran three times and is logged once, so a faulty rule cannot fill the log. Null raised no
  // error and has no error line, yet it does have a fallback line: the four types with one are
  // Fails, Unknown, Null and Broken.
  QCOMPARE( log.count( "[LUA ERROR] Rule 'Fails' failed for feature 'Fails' (FRID 10)" ), 1 );
  QCOMPARE( log.count( "[LUA ERROR] Rule 'Unknown'" ), 1 );
  QVERIFY( log.contains( "Error: 'Unknown' is not a Lua function" ) );
  QCOMPARE( log.count( "[LUA ERROR] Rule 'Null'" ), 0 );
  QCOMPARE( log.count( "[FALLBACK-DEFAULT] Feature 'Fails' used Default portrayal rule" ), 1 );
  QCOMPARE( log.count( "[FALLBACK-DEFAULT]" ), 4 );
  // Fails adds an instruction with LOST before its error. What a rule collected before it failed
  // is thrown away, and does not reach the log either.
  QVERIFY( !log.contains( "LOST" ) );
  // One key each for Fails, Unknown and Broken; Null contributes none because nothing went wrong
  // in Lua.
  QCOMPARE( engine.loggedErrorKeys.size(), 3 );
}

// Reads the built-in sets from an engine that was never set up, which shows that they need neither
// a catalogue nor a Lua state. The three kinds differ in order as well as in content, so whole
// lists are compared.
void TestPortrayalEngine::builtInSets()
{
  PortrayalEngine engine;
  QCOMPARE( engine.builtInInstructions( PrimitiveKind::Point ),
            ( QStringList { "ViewingGroup:21010;DrawingPriority:15;DisplayPlane:UnderRadar", "PointInstruction:QUESMRK1" } ) );
  QCOMPARE( engine.builtInInstructions( PrimitiveKind::Curve ),
            ( QStringList { "ViewingGroup:21010;DrawingPriority:15;DisplayPlane:UnderRadar", "SimpleLineStyle:dash,0.64,CHMGD",
                            "LineInstruction:_simple_", "LinePlacement:Relative,0.5;PointInstruction:QUESMRK1" } ) );
  QCOMPARE( engine.builtInInstructions( PrimitiveKind::Surface ),
            ( QStringList { "ViewingGroup:21010;DrawingPriority:15;DisplayPlane:UnderRadar", "PointInstruction:QUESMRK1",
                            "SimpleLineStyle:dash,0.32,CHMGD", "LineInstruction:_simple_" } ) );
  // RadarOverlay is given as the text "true" and not as a bool, and still moves the set to the
  // plane over the radar. The value is read when the set is asked for, without markContextChanged.
  engine.contextValues.insert( "RadarOverlay", QStringLiteral( "true" ) );
  QCOMPARE( engine.builtInInstructions( PrimitiveKind::Point ).first(),
            QStringLiteral( "ViewingGroup:21010;DrawingPriority:15;DisplayPlane:OverRadar" ) );
}

// A main.lua that does not compile makes set-up return false but leaves a usable engine behind,
// unlike a missing folder or a catalogue whose globals cannot be sealed.
void TestPortrayalEngine::brokenMain()
{
  PortrayalEngine engine;
  const int before = portrayalLog().size();
  QVERIFY( !setUp( engine, writeCatalogue( work.filePath( "broken-main" ), {}, "this is not lua (" ) ) );
  QVERIFY( catalogLog().contains( "[Step 8] main.lua load FAILED:" ) );
  QVERIFY( portrayalLog().mid( before ).contains( "main.lua" ) );

  // The state exists without rules: every feature gets the built-in set.
  QStringList strings;
  // The feature has a point, but the call asks for a surface: the built-in set follows the kind
  // passed in, not the geometry of the feature. The outcome is counted as Hard because neither the
  // rule nor "Default" could run.
  QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Surface ) );
  QCOMPARE( strings, engine.builtInInstructions( PrimitiveKind::Surface ) );
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Hard], 1 );
}

void TestPortrayalEngine::unsealableCatalogue_data()
{
  // What main.lua leaves fits within the cap; its sealed copy does not.
  QTest::addColumn<QByteArray>( "main" );
  // The chain nests 100000 tables one inside the other, so a copy has to cope with the depth as
  // well as the size; the second row spreads 120000 small tables side by side in one list.
  // unsealableCatalogue puts each after the standard main.lua under a cap of 24 MiB.
  QTest::newRow( "deep chain" ) << QByteArray( "deep = {} local t = deep for i = 1, 1e5 do t.n = {} t = t.n end" );
  QTest::newRow( "many small tables" ) << QByteArray( "manyTables = {} for i = 1, 1.2e5 do manyTables[i] = { i } end" );
}

void TestPortrayalEngine::unsealableCatalogue()
{
  // The catalogue fails to load with the reason told, and the same engine loads a sound one afterwards.
  QFETCH( QByteArray, main );
  // The memory limit goes on the bridge before set-up, because the catalogue is loaded and sealed
  // during set-up and has to meet the cap there.
  PortrayalEngine engine;
  engine.luaBridge->setMemoryLimit( std::size_t( 24 ) << 20 );
  const int catalogBefore = catalogLog().size();
  const int portrayalBefore = portrayalLog().size();
  QVERIFY( !setUp( engine, writeCatalogue( work.filePath( QStringLiteral( "unsealable-%1" ).arg( QTest::currentDataTag() ) ), {},
                                           ruleFiles.first().second + main ) ) );
  QVERIFY2( catalogLog().mid( catalogBefore ).contains( "[Step 8] Sealing the rules' globals FAILED: Lua memory limit of 24 MiB reached" ),
            qPrintable( catalogLog().mid( catalogBefore ) ) );
  QVERIFY( portrayalLog().mid( portrayalBefore ).contains( "[LUA ERROR] The globals of the portrayal catalogue could not be sealed\n"
                                                           "  Error: Lua memory limit of 24 MiB reached" ) );
  // After a failed sealing no rule may run at all, so the call returns false and not a built-in
  // set: rules whose globals could be changed must not draw.
  QStringList strings;
  QVERIFY( !engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );

  // The same engine and the same 24 MiB limit, now with the standard main.lua: the memory of the
  // failed attempt has to be given back, or this set-up would run out of room too.
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "sealable" ) ) ) );
  QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:1;PointInstruction:GOOD1;Mark:one" } );
}

// Without Default.lua a failing rule goes straight to the built-in set. The outcome is Hard here,
// while fallbackChain gets Builtin when "Default" did run but drew just its question-mark line for
// a curve.
void TestPortrayalEngine::missingDefault()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "no-default" ), { "Default.lua" } ) ) );
  // Two modules failed: Broken.lua with its syntax error, and Default.lua, which the index lists
  // but which was not written.
  QCOMPARE( engine.failedRuleModules(), 2 );
  const int before = portrayalLog().size();
  QStringList strings;
  for ( int id : { 1, 2 } )
  {
    QVERIFY( engine.runPortrayalRule( "Fails", pointFeature( "Fails", id ), strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, engine.builtInInstructions( PrimitiveKind::Point ) );
  }
  QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
  // Both Fails features count as Hard, while the log names only the first of them, FRID 1: the
  // message comes once per type and the counter once per feature.
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Hard], 2 );
  const QString log = portrayalLog().mid( before );
  QCOMPARE( log.count( "[FALLBACK-HARD] Feature 'Fails' (FRID 1): both primary and Default rules produced no instructions" ), 1 );
  QCOMPARE( log.count( "[FALLBACK-HARD]" ), 1 );
}

// The table of context parameters handed to the rules is built once and reused. A new value in
// contextValues reaches the rules only after markContextChanged, so the second call still prints
// "one" and the third prints "two".
void TestPortrayalEngine::contextReuse()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "context" ) ) ) );
  QStringList strings;
  const S101Feature feature = pointFeature( "Good" );
  QVERIFY( engine.runPortrayalRule( "Good", feature, strings, PrimitiveKind::Point ) );
  QVERIFY( strings.first().endsWith( "Mark:one" ) );
  engine.contextValues.insert( "Mark", QStringLiteral( "two" ) );
  QVERIFY( engine.runPortrayalRule( "Good", feature, strings, PrimitiveKind::Point ) );
  QVERIFY( strings.first().endsWith( "Mark:one" ) );
  engine.markContextChanged();
  QVERIFY( engine.runPortrayalRule( "Good", feature, strings, PrimitiveKind::Point ) );
  QVERIFY( strings.first().endsWith( "Mark:two" ) );
}

// Scale limits are put in front of the rule's own strings by the engine. They are read from the
// feature's attributes, under the usual name or the older one such as SCAMAX.
void TestPortrayalEngine::scaleItems()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "scale" ) ) ) );
  S101Feature good = pointFeature( "Good" );
  FeatureAttribute minimum;
  minimum.name = "scaleMinimum";
  minimum.value = "12000";
  good.addAttribute( minimum );
  // A value that is no number gives way to the next attribute of that name or its alias.
  FeatureAttribute unreadable;
  unreadable.name = "ScaleMaximum";
  unreadable.value = "none";
  good.addAttribute( unreadable );
  FeatureAttribute maximum;
  maximum.name = "SCAMAX";
  maximum.value = "500";
  good.addAttribute( maximum );

  // "none" is no number, so ScaleMaximum is passed over and SCAMAX supplies the 500. The minimum
  // comes before the maximum although both stand ahead of the rule's text.
  QStringList strings;
  QVERIFY( engine.runPortrayalRule( "Good", good, strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, ( QStringList { "ScaleMinimum:12000", "ScaleMaximum:500", "ViewingGroup:1;PointInstruction:GOOD1;Mark:one" } ) );

  // Scale items alone are no result of the rule.
  S101Feature null = pointFeature( "Null" );
  null.addAttribute( minimum );
  QVERIFY( engine.runPortrayalRule( "Null", null, strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1" } );

  // This switch works at once, without markContextChanged, unlike a value that a rule reads
  // through its context table. It drops the minimum and leaves the maximum in place.
  engine.contextValues.insert( "IgnoreScaleMinimum", true );
  QVERIFY( engine.runPortrayalRule( "Good", good, strings, PrimitiveKind::Point ) );
  QCOMPARE( strings.first(), QStringLiteral( "ScaleMaximum:500" ) );

  // The records carry the scale minimum.
  engine.contextValues.remove( "IgnoreScaleMinimum" );
  QList<DrawingInstruction> records;
  QVERIFY( engine.buildPointDrawInstructions( good, records ) );
  QCOMPARE( records.size(), 1 );
  QCOMPARE( records.first().symbolName, QStringLiteral( "GOOD1" ) );
}

// Checks the three build operations, which run the rule and turn its strings into records for one
// kind of geometry. Their return value tells whether there is anything to draw, which is a
// different question from whether the rule ran.
void TestPortrayalEngine::buildOperations()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "build" ) ) ) );
  const int top = engine.luaBridge->stackTop();
  QList<DrawingInstruction> records;

  // No geometry of the wanted kind, or no type name: false.
  S101Feature noGeometry( 1, 1, "Good" );
  // The same list is passed to call after call. The sizes checked below are those of a single
  // call, so a build does not add to what an earlier one left in the list.
  QVERIFY( !engine.buildPointDrawInstructions( noGeometry, records ) );
  QVERIFY( !engine.buildPointDrawInstructions( pointFeature( QString() ), records ) );
  // A multipoint-only feature runs its rule but has no point ids.
  S101Feature multi( 2, 1, "Good" );
  multi.addSpatialAssociation( PrimitiveKind::MultiPoint, 5 );
  const int rulesBefore = engine.outcomeCounts().total[PortrayalOutcomeCounts::Rule];
  QVERIFY( !engine.buildPointDrawInstructions( multi, records ) );
  // The count goes up by one although the build returned false: the rule did run for the
  // multipoint, and what is missing is a point id to attach a record to.
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Rule], rulesBefore + 1 );

  QVERIFY( engine.buildPointDrawInstructions( pointFeature( "Good" ), records ) );
  QCOMPARE( records.size(), 1 );
  // 110 is the point id that pointFeature makes from the default feature id, 100 + 10.
  QCOMPARE( records.first().spatialId, 110 );

  // Curves are found through the curve references.
  CurvePrimitive curve;
  curve.id = 77;
  curve.points = { QPointF( 0, 0 ), QPointF( 1, 1 ) };
  // Fails has no usable rule, so for a curve the built-in set draws the line. The curve needs both
  // its association and a reference to the primitive; the record then carries the curve's own id,
  // 77. The primitive is a local declared before the feature that points to it, so it outlives the
  // feature.
  S101Feature line( 3, 1, "Fails" );
  line.addSpatialAssociation( PrimitiveKind::Curve, 77 );
  line.addCurveRef( &curve );
  QVERIFY( engine.buildCurveDrawInstructions( line, records ) );
  QVERIFY( !records.isEmpty() );
  QCOMPARE( records.first().spatialId, 77 );

  // The shallow-water pattern is dropped unless asked for.
  S101Feature area( 4, 1, "Area" );
  area.addSpatialAssociation( PrimitiveKind::Surface, 88 );
  QVERIFY( engine.buildSurfaceDrawInstructions( area, records ) );
  // Area emits a fill pattern, DIAMOND1, and a colour fill. With ShallowPattern unset only the
  // colour fill becomes a record; once the switch is on the same feature gives two.
  QCOMPARE( records.size(), 1 );
  QCOMPARE( records.first().fillColorToken, QStringLiteral( "DEPVS" ) );
  engine.contextValues.insert( "ShallowPattern", true );
  QVERIFY( engine.buildSurfaceDrawInstructions( area, records ) );
  QCOMPARE( records.size(), 2 );

  QCOMPARE( engine.luaBridge->stackTop(), top );
}

// The instruction string doubles as a report: the rule writes down what it found in the table it
// kept, and the test compares that text. Locals of the module live on between calls, which is how
// the rule gets hold of another feature's table at all.
void TestPortrayalEngine::keptFeatureTables()
{
  // The rule keeps its feature's table and, in the next call, reads it and tries to change it and
  // what it holds: a complex attribute and a list.
  const QString folder = writeCatalogueWithArea( work.filePath( "kept" ),
                                                 "local kept, keptFields\n"
                                                 "local function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end\n"
                                                 "local function changes(...)\n"
                                                 "  local done = {}\n"
                                                 "  for _, change in ipairs({...}) do done[#done + 1] = tostring((pcall(change))) end\n"
                                                 "  return table.concat(done, ',')\n"
                                                 "end\n"
                                                 "function Area(feature, fp, cp)\n"
                                                 "  local seen = ''\n"
                                                 "  if kept then\n"
                                                 "    local changed, err = pcall(function() kept.Code = 'Spoiled' end)\n"
                                                 "    local rawChanged = pcall(rawset, kept, 'Own', 99)\n"
                                                 "    seen = string.format(';%s,%s,%s,%s,%s,%s', kept.Code, tostring(kept.Own), tostring(count(kept) == keptFields),\n"
                                                 "                         tostring(changed), tostring(rawChanged), tostring(err):match('attempt.*') or tostring(err))\n"
                                                 "    seen = seen .. ';' .. changes(function() kept.rhythm.period = 9 end, function() rawset(kept.rhythm, 'period', 9) end,\n"
                                                 "                                  function() table.insert(kept.colour, 9) end, function() kept.colour[#kept.colour + 1] = 9 end)\n"
                                                 "                .. ';' .. kept.rhythm.period .. ',' .. table.concat(kept.colour, ',')\n"
                                                 "  end\n"
                                                 "  feature.Own = (feature.Own or 0) + 1\n"
                                                 "  fp:AddInstructions('ViewingGroup:3;Own:' .. feature.Own .. ',' .. feature.rhythm.period .. seen)\n"
                                                 "  kept, keptFields = feature, count(feature)\n"
                                                 "end\n" );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  VeskS101Dataset dataset;
  for ( const int id : { 30, 31 } )
  {
    // Each feature has a complex attribute "rhythm" holding "period" (parent 1, the first
    // attribute added) and two values of "colour", which the rule sees as a list 1, 3. Ids 30 and
    // 31 are told apart by nothing but the id, so the reports can be equal.
    S101Feature feature = pointFeature( "Area", id );
    addAttribute( feature, "rhythm", QString() );
    addAttribute( feature, "period", "5", 1 );
    addAttribute( feature, "colour", "1" );
    addAttribute( feature, "colour", "3" );
    dataset.features.push_back( feature );
  }
  engine.setDataset( &dataset );

  // Its own rule changes a feature's table while it runs; its next call finds the table as the data
  // made it. A kept one reads as it was left and refuses writes; a field written over inside it
  // is put back before its feature is handed out again.
  const QString refused = ";Area,1,true,false,false,attempt to change field 'Code' of a read-only table;true,false,false,false;9,1,3";
  // Read in order: the kept table still has Code "Area", Own 1 and the same number of fields; the
  // plain write and the rawset both failed, with the error text. Then of four changes inside it
  // just the first, rhythm.period = 9, went through, so period reads 9 while colour is still 1,3.
  const struct
  {
    int feature;
    QString expected;
  } calls[] = { { 0, "ViewingGroup:3;Own:1,5" }, { 1, "ViewingGroup:3;Own:1,5" + refused }, { 0, "ViewingGroup:3;Own:1,5" + refused } };
  // In the third call feature 0 comes round again after the second call wrote 9 into its period.
  // "Own:1,5" shows that both were put back: its own counter starts afresh and the period is 5
  // again.
  for ( const auto &call : calls )
  {
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( "Area", dataset.features[static_cast<std::size_t>( call.feature )], strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, QStringList { call.expected } );
  }
  engine.setDataset( nullptr );
}

// The kind a feature is portrayed as can change from call to call, while its table is kept for the
// dataset. PrimitiveType therefore has to be brought up to date whenever the kind differs from the
// one before.
void TestPortrayalEngine::keptPrimitiveType()
{
  // A kept feature table portrayed as one kind after another, then as the last again for the same
  // dataset set anew, whose new table holds the kind it was built as.
  const QString folder = writeCatalogueWithArea( work.filePath( "kept-primitive" ),
                                                 "function Area(feature, fp, cp) fp:AddInstructions('ViewingGroup:3;' .. feature.PrimitiveType.Name) end\n" );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  VeskS101Dataset dataset;
  dataset.features.push_back( pointFeature( "Area", 40 ) );
  const struct
  {
    bool newDataset;
    PrimitiveKind mode;
    const char *expected;
  } calls[] = {
    { true, PrimitiveKind::Curve, "Curve" },     { false, PrimitiveKind::Point, "Point" }, { false, PrimitiveKind::Point, "Point" },
    { false, PrimitiveKind::Surface, "Surface" }, { false, PrimitiveKind::Curve, "Curve" }, { true, PrimitiveKind::Curve, "Curve" },
  };
  // The last row repeats Curve after the dataset was set again. An engine that just remembered
  // "the last kind was Curve" from the old table would skip the update without knowing what the
  // new table holds.
  for ( const auto &call : calls )
  {
    if ( call.newDataset )
      engine.setDataset( &dataset );
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( "Area", dataset.features[0], strings, call.mode ) );
    QCOMPARE( strings, QStringList { QStringLiteral( "ViewingGroup:3;%1" ).arg( call.expected ) } );
  }
  engine.setDataset( nullptr );
}

// A global that a rule makes lasts for that call, while a module local such as calls lasts longer.
// The first call therefore sees its own SpatialType, and the second must not find anything of it
// in the association.
void TestPortrayalEngine::spatialTypeOfRuleGlobal()
{
  // The catalogue defines no SpatialType: the first call's rule makes one of a read-only table for its
  // own entry, and the next call's association holds the plain value again.
  const QString folder = writeCatalogueWithArea( work.filePath( "spatial-type" ),
                                                 "local calls = 0\n"
                                                 "function Area(feature, fp, cp)\n"
                                                 "  calls = calls + 1\n"
                                                 "  if calls == 1 then SpatialType = PrimitiveType end\n"
                                                 "  fp:AddInstructions('ViewingGroup:3;' .. tostring(feature:GetSpatialAssociation().SpatialType.Type))\n"
                                                 "end\n" );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  VeskS101Dataset dataset;
  dataset.features.push_back( pointFeature( "Area", 50 ) );
  engine.setDataset( &dataset );
  for ( const char *expected : { "ViewingGroup:3;nil", "ViewingGroup:3;SpatialType" } )
  {
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( "Area", dataset.features[0], strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, QStringList { expected } );
  }
  engine.setDataset( nullptr );
}

// Follows one engine from no dataset to a dataset and back. Peek caches a count in a module local,
// so a wrong count here means that a module was not run afresh when the dataset changed.
void TestPortrayalEngine::datasetContext()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "dataset" ) ) ) );
  const int top = engine.luaBridge->stackTop();
  QStringList strings;

  // Without a dataset, GetFeatures answers an empty list.
  QVERIFY( engine.runPortrayalRule( "Peek", pointFeature( "Peek" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:4;PointInstruction:PEEK;Count:0" } );

  VeskS101Dataset dataset;
  dataset.features.push_back( pointFeature( "Good", 20 ) );
  dataset.features.push_back( pointFeature( "Good", 21 ) );
  dataset.features.push_back( pointFeature( "Peek", 22 ) );
  // Two soundings with depths under the id 500, then a point without a depth under the same id.
  // The rule sees two points, so the last call has not added a third. The feature names 500 both
  // as its association and among its multipoint ids.
  dataset.points.appendPoint( 500, 1.5, 47.25, 12.5 );
  dataset.points.appendPoint( 500, 1.75, 47.5, 3.0 );
  dataset.points.addPoint( 500, 9.0, 9.0 );
  S101Feature soundings( 23, 1, "Depths" );
  soundings.addSpatialAssociation( PrimitiveKind::MultiPoint, 500 );
  soundings.addMultiPointId( 500 );
  dataset.features.push_back( std::move( soundings ) );

  // Each dataset runs the modules that cache what they learn afresh.
  engine.setDataset( &dataset );
  // The two features of type Good give the count 2. The 0 cached by the call without a dataset
  // would show here if the module had kept its local.
  QVERIFY( engine.runPortrayalRule( "Peek", dataset.features[2], strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:4;PointInstruction:PEEK;Count:2" } );

  // A multipoint is portrayed as one, with its soundings; again with the table kept from the first call.
  for ( int pass = 0; pass < 2; ++pass )
  {
    // The call asks for a Point, yet the rule is told MultiPoint because that is the geometry the
    // feature has. After the first pass the rule has overwritten its first point with the last
    // one; if that stayed, the second pass would print 1.75,47.5,3 and not 1.5,47.25,12.5.
    QVERIFY( engine.runPortrayalRule( "Depths", dataset.features[3], strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, QStringList { "MultiPoint:2:1.5,47.25,12.5" } );
  }

  // Clearing the dataset runs the module afresh as well, so the count goes back to 0 and does not
  // stay at 2.
  engine.setDataset( nullptr );
  QVERIFY( engine.runPortrayalRule( "Peek", pointFeature( "Peek" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:4;PointInstruction:PEEK;Count:0" } );
  QCOMPARE( engine.luaBridge->stackTop(), top );
}

// The apostrophe in the folder name would end a single-quoted Lua string early if the path were
// put into script text as it stands. That Good is drawn by its own rule shows that its module was
// found and loaded from that folder.
void TestPortrayalEngine::quotedRulesPath()
{
  PortrayalEngine engine;
  QVERIFY( setUp( engine, writeCatalogue( work.filePath( "it's a catalogue" ) ) ) );
  QStringList strings;
  QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Rule], 1 );
}

// Runs the real entry-point modules around four small rules, so that each string a step adds can
// be told from what the rule wrote. The order of the strings is part of the check, because a
// drawing state set by one string applies to those after it.
void TestPortrayalEngine::entryPointSteps()
{
  VESK_REQUIRE_REAL_DATA();
  const QString folder = work.filePath( "steps-catalogue" );
  QDir().mkpath( folder + "/Rules" );
  const QList<QPair<QString, QByteArray>> files {
    { "portrayal_catalogue.xml", stepsIndexXml },
    { "Rules/main.lua", stepsMain },
    { "Rules/Steps.lua", stepsRules } };
  for ( const auto &file : files )
  {
    QFile out( folder + "/" + file.first );
    QVERIFY( out.open( QIODevice::WriteOnly ) );
    out.write( file.second );
  }
  // The catalogue's own entry-point helpers beside the small rules: modules load from the rules folder only.
  for ( const char *module : { "S100Scripting.lua", "PortrayalModel.lua", "PortrayalAPI.lua", "Default.lua" } )
    QVERIFY( QFile::copy( PortrayalCatalogue::folderIn( TestData::dataDir() ) + "/Rules/" + module, folder + "/Rules/" + module ) );
  // All modules must load here: if a helper module failed, the steps would be missing and the
  // cases would fail for a reason hard to see.
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  QCOMPARE( engine.failedRuleModules(), 0 );
  const int top = engine.luaBridge->stackTop();

  // A feature with a name, a date range from 1 January 2024 and a scale minimum.
  S101Feature dated = pointFeature( "Plain" );
  // The parent numbers follow the order of the calls: featureName is attribute 1 and holds name;
  // fixedDateRange is attribute 3 and holds dateStart. Inserting an attribute ahead of them would
  // shift both numbers.
  addAttribute( dated, "featureName", QString() );
  addAttribute( dated, "name", "Port", 1 );
  addAttribute( dated, "fixedDateRange", QString() );
  addAttribute( dated, "dateStart", "20240101", 3 );
  addAttribute( dated, "scaleMinimum", "8000" );
  S101Feature unnamed = pointFeature( "Plain" );

  // There is a start date and no end date, so the time is valid from that day on, as an interval
  // open at one end.
  const QString date = "Date:20240101;TimeValid:geSemiInterval";
  // The state the steps set back before they draw a marker, so that an offset or rotation left by
  // the rule or by the name does not move it.
  const QString reset = "LocalOffset:0,0;LinePlacement:Relative,0.5;AreaPlacement:VisibleParts;AreaCRS:GlobalGeometry;"
                        "Rotation:PortrayalCRS,0;ScaleFactor:1;ClearGeometry";
  const QString nameStyle = "TextAlignHorizontal:Center;TextAlignVertical:Top;LocalOffset:0,-3.51;FontColor:CHBLK";
  const QStringList defaultPoint { "DisplayPlane:UnderRadar", "ViewingGroup:21010;DrawingPriority:15", "PointInstruction:QUESMRK1" };
  struct Case
  {
    const char *what;
    QByteArray rule;
    const S101Feature *feature;
    QStringList expected;
  };
  // The two Plain cases differ in the feature alone: with a name and dates the steps add nine
  // strings around the rule's one, without them nothing. Asks calls GetFeatureName itself, and the
  // step then leaves the name out. In the Fails case no ScaleMinimum appears, although the feature
  // has one.
  const QList<Case> cases {
    { "dates first, the name the rule left out, the date marker last", "Plain", &dated,
      { date, "ScaleMinimum:8000", "ViewingGroup:7;PointInstruction:PLAIN1", nameStyle, "ViewingGroup:32,7;DrawingPriority:24;TextInstruction:Port",
        reset, "Hover:true", "DisplayPlane:UnderRadar", "ViewingGroup:7,90022;DrawingPriority:24;PointInstruction:CHDATD01" } },
    { "nothing to add", "Plain", &unnamed, { "ViewingGroup:7;PointInstruction:PLAIN1" } },
    { "a rule that asked for the name places it itself", "Asks", &dated,
      { date, "ScaleMinimum:8000", "ViewingGroup:8;PointInstruction:ASKS1", reset, "Hover:true", "DisplayPlane:UnderRadar",
        "ViewingGroup:8,90022;DrawingPriority:24;PointInstruction:CHDATD01" } },
    { "nautical information: text and file", "Informed", &unnamed,
      { "ViewingGroup:9;PointInstruction:INFO1", reset, "Hover:true", "DisplayPlane:UnderRadar",
        "ViewingGroup:9,90020;DrawingPriority:24;PointInstruction:INFORM01", "DisplayPlane:UnderRadar",
        "ViewingGroup:9,90021;DrawingPriority:24;PointInstruction:INFORM01" } },
    { "\"Default\": the dates and the date marker, no scale limit and no name", "Fails", &dated,
      QStringList { date } + defaultPoint
        + QStringList { reset, "Hover:true", "DisplayPlane:UnderRadar", "ViewingGroup:21010,90022;DrawingPriority:24;PointInstruction:CHDATD01" } },
  };
  for ( const Case &c : cases )
  {
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( c.rule, *c.feature, strings, PrimitiveKind::Point ) );
    QVERIFY2( strings == c.expected, qPrintable( QString( "%1:\n  %2" ).arg( c.what, strings.join( "\n  " ) ) ) );
    QCOMPARE( engine.luaBridge->stackTop(), top );
  }
  // Five cases: Plain twice, Asks and Informed are drawn by their own rules, Fails by "Default".
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Rule], 4 );
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Default], 1 );

  // The markers and the name keep the feature's scale minimum.
  QList<DrawingInstruction> records;
  // Built from the dated Plain feature: the rule's symbol, the name as text and the date marker
  // give three records. Each line joins the symbol name and the text, of which a record here has
  // one, and adds the scale minimum after the @.
  QVERIFY( engine.buildPointDrawInstructions( dated, records ) );
  QStringList drawn;
  for ( const DrawingInstruction &record : qAsConst( records ) )
    drawn << QStringLiteral( "%1%2@%3" ).arg( record.symbolName, record.text ).arg( record.scaleMinimum );
  QCOMPARE( drawn, ( QStringList { "PLAIN1@8000", "Port@8000", "CHDATD01@8000" } ) );
}

// Checks that rules which would hang or exhaust the program are cut off, and that the engine goes
// on working between and after them. Limits are kept small so that each cut comes quickly.
void TestPortrayalEngine::guardedRules()
{
  // Rules that reach outside, loop or allocate without end, and a module that loops at its top level.
  const QString folder = writeCatalogue( work.filePath( "guarded" ) );
  // Null starts from a text of 1048576 bytes and stores a new one of about that size on each turn,
  // so a cap of 8 MiB is met within eight turns and long before the instruction budget. Area asks
  // for io, which the rules are not given.
  const QList<QPair<QString, QByteArray>> hostile = {
    { "Fails.lua", "function Fails(feature, fp, cp) while true do end end\n" },
    { "Null.lua", "function Null(feature, fp, cp) local t, s = {}, string.rep('x', 1048576) while true do t[#t + 1] = s .. #t end end\n" },
    { "Area.lua", "function Area(feature, fp, cp) io.open('/etc/hostname') end\n" },
    { "Odd.lua", "while true do end\n" },
  };
  for ( const auto &rule : hostile )
  {
    QFile file( folder + "/Rules/" + rule.first );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    file.write( rule.second );
  }
  PortrayalEngine engine;
  // Both limits are set before set-up because Odd.lua loops while it loads: without a budget in
  // force by then, initialise would not return.
  engine.luaBridge->setInstructionBudget( 200000 );
  engine.luaBridge->setMemoryLimit( std::size_t( 8 ) << 20 );
  const int before = portrayalLog().size();
  QVERIFY( setUp( engine, folder ) );
  // Odd.lua, stopped at its top level, and Broken.lua with its syntax error. Loading goes on after
  // either of them.
  QCOMPARE( engine.failedRuleModules(), 2 );
  const int top = engine.luaBridge->stackTop();

  // Each falls back to "Default", and the next feature is portrayed by its own rule.
  const QStringList defaultPoint { "ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1" };
  // Fails stands twice in the list on purpose: its second call has to produce the "not run again"
  // message checked below. Good runs after each hostile rule, which shows that the state is usable
  // straight after every cut.
  for ( const char *type : { "Fails", "Null", "Area", "Odd", "Fails" } )
  {
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( type, pointFeature( type ), strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, defaultPoint );
    QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, QStringList { "ViewingGroup:1;PointInstruction:GOOD1;Mark:one" } );
    QCOMPARE( engine.luaBridge->stackTop(), top );
  }
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Default], 5 );
  QCOMPARE( engine.outcomeCounts().total[PortrayalOutcomeCounts::Rule], 5 );

  // Patterns are used where the text holds the path of the rule file, which depends on the
  // temporary folder; the line number 1 after it is fixed, as each hostile file is one line.
  const QString log = portrayalLog().mid( before );
  QVERIFY( log.contains( QRegularExpression( "Rule module 'Odd' failed to load\\n  Error: \\S*Odd.lua:1: instruction budget of 200000 exceeded" ) ) );
  QVERIFY( log.contains( QRegularExpression( "Rule 'Fails' failed for feature 'Fails' \\(FRID 10\\)\\n  Error: \\S*Fails.lua:1: instruction budget of 200000 exceeded" ) ) );
  QVERIFY( log.contains( QRegularExpression( "Rule 'Fails' failed for feature 'Fails' \\(FRID 10\\)\\n  Error: 'Fails' is not run again: \\S*Fails.lua:1: instruction budget" ) ) );
  QVERIFY2( log.contains( "Rule 'Null' failed for feature 'Null' (FRID 10)\n  Error: Lua memory limit of 8 MiB reached" ), qPrintable( log ) );
  QVERIFY( log.contains( "Rule 'Area' failed for feature 'Area' (FRID 10)\n  Error: " ) );
  QVERIFY( log.contains( "attempt to index global 'io' (a nil value)" ) );
  // What the cut-off rules allocated must be free again. Under half of the limit is the mark,
  // since memory that stays above half is treated as held by a rule, as heldMemory shows.
  QVERIFY( engine.luaBridge->memoryUsed() < engine.luaBridge->memoryLimit() / 2 );
}

// Each row is the body of an Area rule, the error its first call must log, and whether the rule is
// barred from then on. Running into a bound bars a rule; an ordinary error, such as a refused
// write, does not, and the rule is tried again for the next feature.
void TestPortrayalEngine::hostileRules_data()
{
  QTest::addColumn<QByteArray>( "body" );
  //! What the log says of the first call; "|" between texts that may each stand there.
  QTest::addColumn<QString>( "error" );
  //! Whether a bound stopped the rule, so that it is not run again.
  QTest::addColumn<bool>( "stopped" );

  // These texts contain the limits, so the number in budget has to match the one hostileRules
  // sets. The 4000000 pattern steps and the 16777216 bytes of a string result are not set by the
  // test and are the bridge's own.
  const QString budget = QStringLiteral( "instruction budget of 10000000 exceeded" );
  const QString steps = QStringLiteral( "pattern matching stopped after 4000000 steps" );
  // Work in C that no instruction count saw: loops, repeated collections, quadratic copies.
  QTest::newRow( "xpcall handler loops after a loop" ) << QByteArray( "xpcall(function() while true do end end, function() while true do end end)" ) << budget << true;
  // The inner function fails at once and it is the handler that loops, so the budget must also
  // hold while an error is being handled.
  QTest::newRow( "xpcall handler loops after an error" ) << QByteArray( "xpcall(function() error('x') end, function() while true do end end)" ) << budget << true;
  // Repeating an empty text 2^31 - 1 times must end without going through the repeats: the length
  // of the result is 0, the rule reports that in its own error, and no bound is met.
  QTest::newRow( "empty text repeated 2^31 times" ) << QByteArray( "error('rep gave ' .. #string.rep('', 2^31 - 1) .. ' bytes')" ) << "rep gave 0 bytes" << false;
  // 2^30 is 1073741824 bytes, 64 times the 16777216 allowed for one string result. It is refused
  // by its size, before the 32 MiB memory cap comes into it.
  QTest::newRow( "1 GiB text" ) << QByteArray( "string.rep('x', 2^30)" ) << "string result of more than 16777216 bytes exceeded" << true;
  // A bound's error that the rule caught stops nothing by itself: the rule's own error after it is
  // an ordinary one, never the stop's text. The budget's error cannot be caught.
  QTest::newRow( "caught bound, then an own error" ) << QByteArray( "pcall(string.rep, 'x', 2^31) error('own error', 0)" ) << "own error" << false;
  // Raising the caught error object again counts as the bound's stop, whereas a new error of the
  // rule's own does not. The object itself carries the difference.
  QTest::newRow( "caught bound raised again" ) << QByteArray( "local ok, e = pcall(string.rep, 'x', 2^31) error(e, 0)" )
                                               << "string result of more than 16777216 bytes exceeded" << true;
  QTest::newRow( "caught budget, then an own error" ) << QByteArray( "pcall(function() while true do end end) error('own error', 0)" ) << budget << true;
  // Forty times "a*" can share out forty letters in a huge number of ways, and the missing "b"
  // makes the matcher try one after another. It is a single call from Lua, so instruction counting
  // alone would not notice it.
  QTest::newRow( "backtracking pattern" ) << QByteArray( "string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')" ) << steps << true;
  // No bracket is ever closed, so a try from each start runs to the end of the text. The first few
  // starts at about a million steps apiece already use up the 4000000.
  QTest::newRow( "%b over 1 MB" ) << QByteArray( "string.find(('('):rep(1000000), '%b()')" ) << steps << true;
  // Thirty optional letters are followed by thirty required ones, against a text of thirty: a
  // match exists only if each optional one gives up its letter, and the matcher tries up to 2^30
  // choices on the way there.
  QTest::newRow( "gsub with a backtracking pattern" ) << QByteArray( "(('a'):rep(30)):gsub(('a?'):rep(30) .. ('a'):rep(30), '')" ) << steps << true;
  QTest::newRow( "collector paused" ) << QByteArray( "collectgarbage('setpause', 0)" ) << "collectgarbage('setpause') is not available" << true;
  QTest::newRow( "full collections" ) << QByteArray( "while true do collectgarbage() end" ) << "collectgarbage('collect') is not available" << true;
  QTest::newRow( "table to the memory cap" ) << QByteArray( "local t = {} while true do t[#t + 1] = {} end" ) << "Lua memory limit of 32 MiB reached" << true;
  // Caught, the memory error stops the rule all the same.
  QTest::newRow( "memory cap caught" ) << QByteArray( "while true do pcall(function() local t = {} while true do t[#t + 1] = {} end end) end" )
                                       << "Lua memory limit of 32 MiB reached" << true;
  // Putting an entry at position 1 moves all the others up. Over 200000 inserts that adds up to
  // about 2 * 10^10 moves, while the Lua loop itself takes far fewer instructions than the budget;
  // the moves therefore have to be charged as well.
  QTest::newRow( "inserts at the front" ) << QByteArray( "local t = {} for i = 1, 200000 do table.insert(t, 1, i) end" ) << budget << true;
  QTest::newRow( "sorts without end" ) << QByteArray( "local t = {} for i = 1, 100000 do t[i] = -i end while true do table.sort(t) end" ) << budget << true;
  // Output that costs the rule little and the host much.
  QTest::newRow( "instruction flood" ) << QByteArray( "for i = 1, 5e6 do fp:AddInstructions('PointInstruction:BCNCAR01') end" )
                                       << "limit of 100000 drawing instructions per feature exceeded" << true;
  QTest::newRow( "print in a loop" ) << QByteArray( "for i = 1, 1e6 do print(i) end" ) << budget << true;
  QTest::newRow( "print of a looping tostring" ) << QByteArray( "print(setmetatable({}, { __tostring = function() while true do end end }))" ) << budget << true;
  // Four of these texts make exactly 4194304 bytes, so the limit per feature is passed at the
  // fifth and the loop does not get near 200.
  QTest::newRow( "1 MB instruction 200 times" ) << QByteArray( "local s = ('x'):rep(1048576) for i = 1, 200 do fp:AddInstructions(s) end" )
                                                 << "limit of 4194304 drawing-instruction bytes per feature exceeded" << true;
  // The hundred entries are equal texts, which Lua keeps as one string, so the table stays small
  // and the memory cap is not met. The joined result would have 100000000 bytes, and that is what
  // is refused.
  QTest::newRow( "100 MB join" ) << QByteArray( "local t = {} for i = 1, 100 do t[i] = ('x'):rep(1000000) end table.concat(t)" )
                                 << "string result of more than 16777216 bytes exceeded" << true;
  // C work on long strings whose result is interned after the first call, so that nothing is allocated.
  const QByteArray longText = "local s = string.rep('x', 4e6) .. 'y' ";
  // The text has 4000001 bytes and each turn goes through it again, so a turn costs millions of
  // byte operations but a handful of Lua instructions. The rows that follow do the same through
  // other functions and operators.
  QTest::newRow( "upper" ) << longText + "while true do local r = s:upper() end" << budget << true;
  QTest::newRow( "reverse" ) << longText + "while true do local r = s:reverse() end" << budget << true;
  QTest::newRow( "sub" ) << longText + "while true do local r = s:sub(2) end" << budget << true;
  QTest::newRow( "concatenation" ) << longText + "while true do local r = s .. 'z' end" << budget << true;
  QTest::newRow( "comparison" ) << longText + "local t = s:sub(1, -2) .. 'z' while s < t do end" << budget << true;
  QTest::newRow( "tonumber of spaces" ) << QByteArray( "local s = string.rep(' ', 4e6) while true do local n = tonumber(s) end" ) << budget << true;
  QTest::newRow( "join of two" ) << QByteArray( "local t = { string.rep('x', 2e6), string.rep('y', 2e6) } while true do local r = table.concat(t) end" )
                                 << budget << true;
  // One call, with no loop in Lua: at each of some 500000 starts the search compares about 500000
  // equal letters before it meets the "b".
  QTest::newRow( "plain find" ) << QByteArray( "local s, p = string.rep('a', 1e6), string.rep('a', 5e5) .. 'b' string.find(s, p, 1, true)" ) << budget << true;
  // The pattern matches nothing, and still the result has to be put together from the whole text
  // on every turn.
  QTest::newRow( "anchored gsub" ) << longText + "while true do local r = s:gsub('^z', '') end" << budget << true;
  // Each turn spreads 7000 values onto the stack to use one of them, so the cost lies in the
  // values moved.
  QTest::newRow( "unpack" ) << QByteArray( "local t = {} for i = 1, 7000 do t[i] = i end while true do local a = select(7000, unpack(t)) end" ) << budget << true;
  // A position that is not a number is turned down as a bad argument on the first try, so the
  // endless loop ends with an ordinary error and the rule is not barred.
  QTest::newRow( "insert at NaN" ) << QByteArray( "local t = {} for i = 1, 1e5 do t[i] = i end while true do table.insert(t, 0/0, 1) end" )
                                   << "bad argument #2 to 'insert' (position out of range)" << false;
  // "%n" repeated 4000000 times makes a format of 8000000 bytes. It is refused for its length
  // before any date is formatted, which counts as an ordinary error.
  QTest::newRow( "date of a long format" ) << QByteArray( "local f = string.rep('%n', 4e6) for i = 1, 240 do local s = os.date(f) end" )
                                           << "date format of 8000000 bytes is longer than 1024" << false;
  // What the other rules see.
  QTest::newRow( "thread environment" ) << QByteArray( "setfenv(0, {})" ) << "attempt to call global 'setfenv' (a nil value)" << false;
  // getmetatable answers with a boolean for numbers, texts and the portrayal object, not with the
  // metatable. Reading __index from it is then the error that is logged, and the shared methods
  // stay out of a rule's reach.
  QTest::newRow( "ToNumber of numbers" ) << QByteArray( "getmetatable(0).__index.ToNumber = function() return 0 end" ) << "attempt to index a boolean value" << false;
  QTest::newRow( "string methods" ) << QByteArray( "getmetatable('').__index.format = nil" ) << "attempt to index a boolean value" << false;
  QTest::newRow( "library function" ) << QByteArray( "string.format = nil" ) << "attempt to change the string library" << false;
  QTest::newRow( "library through require" ) << QByteArray( "require('string').format = nil" ) << "attempt to change the string library" << false;
  QTest::newRow( "global of the catalogue" ) << QByteArray( "PrimitiveType = {}" ) << "attempt to change global 'PrimitiveType' of the portrayal catalogue" << false;
  QTest::newRow( "rule of the catalogue" ) << QByteArray( "Good = nil" ) << "attempt to change global 'Good' of the portrayal catalogue" << false;
  QTest::newRow( "portrayal methods" ) << QByteArray( "getmetatable(fp).__index.AddInstructions = nil" ) << "attempt to index a boolean value" << false;
  QTest::newRow( "globals through rawset" ) << QByteArray( "rawset(_G, 'Good', print)" ) << "attempt to change a protected table" << false;
  QTest::newRow( "module loaders" ) << QByteArray( "package.loaders[2] = nil" ) << "attempt to index global 'package' (a nil value)" << false;
  QTest::newRow( "context parameter" ) << QByteArray( "cp.Mark = 'two'" ) << "attempt to change field 'Mark' of a read-only table" << false;
  // Setting a new global is allowed, so the rule raises an error of its own to have something to
  // log. The check lies in Good's text: a Marker that outlived the call would turn "Mark:one" into
  // "Mark:one;spoiled".
  QTest::newRow( "new global" ) << QByteArray( "Marker = ';spoiled' error('left a global')" ) << "left a global" << false;
  // A plain assignment is refused by the read-only table; the next row goes through table.insert,
  // which does not ask a metatable, and is refused as well with a text of its own.
  QTest::newRow( "table of the catalogue" ) << QByteArray( "PrimitiveType.Point.Name = 'Surface'" ) << "attempt to change field 'Name' of a read-only table" << false;
  QTest::newRow( "table of the catalogue, raw" ) << QByteArray( "table.insert(PrimitiveType, 'Surface')" ) << "attempt to change a protected table" << false;
}

// Runs one row of hostile code through the same steps: the rule and then Good, twice over. The
// second round shows whether the rule was barred, and Good's exact text shows whether anything the
// rule tried has leaked into another.
void TestPortrayalEngine::hostileRules()
{
  QFETCH( QByteArray, body );
  QFETCH( QString, error );
  QFETCH( bool, stopped );
  // The tag in the folder name keeps the rows apart, since they all write below the one work
  // folder.
  const QString folder = writeCatalogueWithArea( work.filePath( QStringLiteral( "hostile-%1" ).arg( QTest::currentDataTag() ) ),
                                                 "function Area(feature, fp, cp)\n  " + body + "\nend\n" );
  PortrayalEngine engine;
  // These two limits are quoted in the errors of hostileRules_data, so they have to be changed
  // there as well.
  engine.luaBridge->setInstructionBudget( 10000000 );
  engine.luaBridge->setMemoryLimit( std::size_t( 32 ) << 20 );
  const int before = portrayalLog().size();
  QVERIFY( setUp( engine, folder ) );
  const int top = engine.luaBridge->stackTop();

  // The hostile rule falls back to "Default", twice; the feature after it is portrayed by its own rule.
  for ( int round = 0; round < 2; ++round )
  {
    QStringList strings;
    QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area" ), strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, QStringList { "ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1" } );
    QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, QStringList { "ViewingGroup:1;PointInstruction:GOOD1;Mark:one" } );
    QCOMPARE( engine.luaBridge->stackTop(), top );
  }
  const QString log = portrayalLog().mid( before );
  // The text is split at "|" before escaping; the other way round the separators would be escaped
  // too and the alternatives lost. The parts are joined again as a choice within the pattern.
  QStringList alternatives = error.split( '|' );
  for ( QString &text : alternatives )
    text = QRegularExpression::escape( text );
  // The dot does not match a line break, so the expected text has to stand on the Error line
  // directly below the line that names the rule and the feature.
  const QRegularExpression logged( "Rule 'Area' failed for feature 'Area' \\(FRID 10\\)\\n  Error: .*(" + alternatives.join( '|' ) + ")" );
  QVERIFY2( log.contains( logged ), qPrintable( log.right( 600 ) ) );
  // Compared with the flag and not just required, so a row with an ordinary error also shows that
  // its rule was not barred.
  QCOMPARE( log.contains( "Error: 'Area' is not run again: " ), stopped );
  QCOMPARE( log.contains( "[LUA STOPPED] Rule 'Area' reached a limit" ), stopped );
  // The window tells the user once.
  const QStringList stops = engine.takeStoppedRules();
  QCOMPARE( stops.size(), stopped ? 1 : 0 );
  QVERIFY( stops.isEmpty() || stops.first().startsWith( "Area: " ) );
  QVERIFY( engine.takeStoppedRules().isEmpty() );
}

// Covers the bound on what a whole dataset may emit, as opposed to the one per feature: each text
// here is well below the 4194304 bytes of a feature, and the sum of them is what stops the rule.
void TestPortrayalEngine::datasetOutputBound()
{
  // A text of a million characters per feature is drawn; the feature that takes a dataset past
  // its bound gets "Default", and the rule is stopped.
  const QString folder = writeCatalogueWithArea(
    work.filePath( "dataset-bound" ), "function Area(feature, fp, cp)\n  fp:AddInstructions('ViewingGroup:2;TextInstruction:' .. ('x'):rep(1000000))\nend\n" );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  // One result is 1000031 characters: the million plus the 31 of
  // "ViewingGroup:2;TextInstruction:". The whole-number division gives the count of features that
  // still fit, so the next one is the first to pass the bound.
  const int drawn = static_cast<int>( RuleOutputBounds::DatasetBytes / 1000031 );
  QStringList strings;
  for ( int i = 0; i < drawn; ++i )
  {
    QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area", i ), strings, PrimitiveKind::Point ) );
    QCOMPARE( engine.lastOutcome(), PortrayalOutcomeCounts::Rule );
    QCOMPARE( strings.value( 0 ).size(), 1000031 );
  }
  QVERIFY( engine.takeStoppedRules().isEmpty() );
  // This feature takes the total over the bound. Its own long text is dropped and "Default" draws
  // it, so a rule barred for its output does not take the fallback with it.
  QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area", drawn ), strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:21010;DrawingPriority:15;PointInstruction:QUESMRK1" } );
  QCOMPARE( engine.takeStoppedRules(), QStringList { QStringLiteral( "Area: limit of %1 drawing-instruction bytes per dataset exceeded" ).arg( RuleOutputBounds::DatasetBytes ) } );
}

// Checks under which name a printed line is logged, how its values are written, and that loading
// and calling are kept apart.
void TestPortrayalEngine::rulePrint()
{
  // A line printed in a rule call goes by the feature's rule, whichever module or step printed it;
  // one printed as the rules load, by its file. All go to the portrayal log, one line per print.
  const QString folder = writeCatalogueWithArea( work.filePath( "printing" ),
                                                 "function Area(feature, fp, cp)\n"
                                                 "  print('own', 1, nil, true, setmetatable({}, { __tostring = function() return 'T' end }))\n"
                                                 "  Shared('x\\ny')\n"
                                                 "  fp:AddInstructions('ViewingGroup:3;PointInstruction:AREA')\n"
                                                 "end\n" );
  // Appended to the standard main.lua, so its PrimitiveType table remains.
  // ProcessNauticalInformation defined here is the step the engine runs after a rule, which makes
  // the "step" lines appear.
  QFile main( folder + "/Rules/main.lua" );
  QVERIFY( main.open( QIODevice::Append ) );
  main.write( "print('main', 'loads')\nfunction ProcessNauticalInformation(feature, fp, cp, viewingGroup) print('step') end\n" );
  main.close();
  QVERIFY( wrapRuleFile( folder, "Good.lua", "print('Good loads')\nfunction Shared(text) print('shared', text) end\n", QByteArray() ) );
  QVERIFY( wrapRuleFile( folder, "Default.lua", QByteArray(),
                         "local drawDefault = Default\nfunction Default(feature, fp, cp) print('default') return drawDefault(feature, fp, cp) end\n" ) );
  // Collects the logged lines from a given position on, without their tag. A line break inside a
  // printed text is logged as a backslash and an n, so the pattern can take one log line as one
  // print.
  const auto printed = [this]( int from ) {
    QStringList lines;
    const QRegularExpression line( "\\[LUA PRINT\\] (.*)\\n" );
    for ( auto match = line.globalMatch( portrayalLog().mid( from ) ); match.hasNext(); )
      lines << match.next().captured( 1 );
    return lines;
  };

  int before = portrayalLog().size();
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  QStringList strings;
  QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( strings, QStringList { "ViewingGroup:3;PointInstruction:AREA" } );
  // No rule is called Nothing, so "Default" draws the feature, and both its print and that of the
  // step after it are logged under Default.
  QVERIFY( engine.runPortrayalRule( "Nothing", pointFeature( "Nothing" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( engine.lastOutcome(), PortrayalOutcomeCounts::Default );
  // The values of one print are parted by tabs, nil and true are written out, and a table with
  // __tostring gives its own text. Shared lives in Good.lua, but its line goes under Area, whose
  // rule called it.
  QCOMPARE( printed( before ), QStringList( { "main: main\tloads", "Good: Good loads", "Area: own\t1\tnil\ttrue\tT", "Area: shared\tx\\ny",
                                              "Area: step", "Default: default", "Default: step" } ) );

  // An engine whose set-up another one has logged prints nothing while it loads.
  before = portrayalLog().size();
  PortrayalEngine beside;
  // Must be set before setUp, as it decides what set-up logs. The two lines printed while loading
  // are then missing, and those printed by rule calls still come through.
  beside.logsSetUp = false;
  QVERIFY( setUp( beside, folder ) );
  QVERIFY( beside.runPortrayalRule( "Area", pointFeature( "Area" ), strings, PrimitiveKind::Point ) );
  QCOMPARE( printed( before ), QStringList( { "Area: own\t1\tnil\ttrue\tT", "Area: shared\tx\\ny", "Area: step" } ) );
}

// Two ways to reach the print limits: many short lines run into the limit on lines, and few long
// ones into the limit on bytes. The expected counts are taken from RulePrintLog, so they follow a
// change of its limits.
void TestPortrayalEngine::rulePrintBounds_data()
{
  QTest::addColumn<QByteArray>( "arguments" );
  QTest::addColumn<QString>( "firstLine" );
  QTest::addColumn<int>( "perFeature" );
  QTest::addColumn<int>( "perDataset" );
  // The text of 3000 letters is cut to this length in the log. The byte limits divided by it then
  // give the number of lines that fit for a feature and for a dataset.
  const int cut = RulePrintLog::LineBytes;
  QTest::newRow( "short lines" ) << QByteArray( "'line', i" ) << "line\t1" << int( RulePrintLog::FeatureLines ) << int( RulePrintLog::DatasetLines );
  QTest::newRow( "long lines" ) << QByteArray( "('x'):rep(3000)" ) << QString( cut, 'x' ) << int( RulePrintLog::FeatureBytes / cut )
                                << int( RulePrintLog::DatasetBytes / cut );
}

// The rule prints more than its share for each feature and draws as if it had not: a print limit
// silences the log and neither stops the rule nor counts as a stop.
void TestPortrayalEngine::rulePrintBounds()
{
  // A rule that prints 150 lines for each feature: each feature has its share of the log until
  // the dataset's is spent, each cut told once; what the rule draws does not change. The next
  // dataset has a share of its own.
  QFETCH( QByteArray, arguments );
  QFETCH( QString, firstLine );
  QFETCH( int, perFeature );
  QFETCH( int, perDataset );
  const QString folder = writeCatalogueWithArea( work.filePath( QStringLiteral( "print-bounds-%1" ).arg( QTest::currentDataTag() ) ),
                                                 "function Area(feature, fp, cp)\n  for i = 1, 150 do print(" + arguments + ") end\n"
                                                 "  fp:AddInstructions('ViewingGroup:3;PointInstruction:AREA')\nend\n" );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  const QString printed = QStringLiteral( "[LUA PRINT] Area: " );
  for ( int dataset = 0; dataset < 2; ++dataset )
  {
    engine.setDataset( nullptr );
    const int before = portrayalLog().size();
    QStringList strings;
    // Dividing the dataset's share by a feature's gives how many features use it up; two more make
    // sure that some printing falls after the end of it.
    for ( int i = 0; i < perDataset / perFeature + 2; ++i )
    {
      QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area", i ), strings, PrimitiveKind::Point ) );
      QCOMPARE( strings, QStringList { "ViewingGroup:3;PointInstruction:AREA" } );
      // Looked at after the first feature alone, while the dataset's share cannot yet be what cuts
      // the lines off.
      if ( i == 0 )
        QCOMPARE( portrayalLog().mid( before ).count( printed ), perFeature );
    }
    const QString log = portrayalLog().mid( before );
    QVERIFY( log.contains( printed + firstLine + "\n" ) );
    // The exact count shows that the dataset's share is used in full and not passed. The two
    // notices about the cut begin differently from the printed lines, so they are not counted
    // here.
    QCOMPARE( log.count( printed ), perDataset );
    QCOMPARE( log.count( "[LUA PRINT] 'Area' printed more than" ), 1 );
    QCOMPARE( log.count( "[LUA PRINT] 'Area' printed past the limit" ), 1 );
    QVERIFY( engine.takeStoppedRules().isEmpty() );
  }
}

// The two rows differ in who pays. A rule that holds over half of the memory is barred and the
// others go on; one that fills it to the cap leaves no room for any rule, and the rest of the
// dataset gets the built-in symbols.
void TestPortrayalEngine::heldMemory_data()
{
  QTest::addColumn<QByteArray>( "fill" );
  QTest::addColumn<QStringList>( "stops" );
  QTest::addColumn<QString>( "goodDrawn" );
  // A million numbers take half of the 32 MiB cap: the rule is stopped, the other rules go on.
  QTest::newRow( "kept table" ) << QByteArray( "for i = #hoard + 1, 1000000 do hoard[i] = i end" )
                                << QStringList { "Area: Lua memory of \\S+ MiB still in use after a collection, over half the limit of 32 MiB" }
                                << "ViewingGroup:1;PointInstruction:GOOD1;Mark:one";
  // Filled to the cap: the rule meets the memory limit, and no rule has room to run any more.
  QTest::newRow( "filled to the limit" ) << QByteArray( "while true do hoard[#hoard + 1] = {} end" )
                                         << QStringList { "Area: Lua memory limit of 32 MiB reached",
                                                          "All rules: Lua memory of \\d+ MiB stays in use after a collection, of a limit of 32 MiB; "
                                                          "the rest of the dataset is drawn with the built-in symbols" }
                                         << "ViewingGroup:21010;DrawingPriority:15;DisplayPlane:UnderRadar";
}

// The hoard is a local outside the function, so it survives the call, and barring the rule does
// not free it. The engine has to notice this and say so, instead of collecting again and again for
// later features.
void TestPortrayalEngine::heldMemory()
{
  // A rule that keeps what it makes (a local of its module, out of every seal's reach): without a
  // word every later call would collect the whole heap in vain.
  QFETCH( QByteArray, fill );
  QFETCH( QStringList, stops );
  QFETCH( QString, goodDrawn );
  const QString folder = writeCatalogueWithArea( work.filePath( QStringLiteral( "held-%1" ).arg( QTest::currentDataTag() ) ),
                                                 "local hoard = {}\nfunction Area(feature, fp, cp)\n  " + fill
                                                   + "\n  fp:AddInstructions('ViewingGroup:2;PointInstruction:HOARD')\nend\n" );
  PortrayalEngine engine;
  engine.luaBridge->setMemoryLimit( std::size_t( 32 ) << 20 );
  QVERIFY( setUp( engine, folder ) );

  // The time is part of the check: 2000 calls in under 10 seconds leave 5 ms for each, which a
  // full collection of a nearly full heap before each call would endanger.
  QElapsedTimer timer;
  timer.start();
  QStringList strings;
  QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area" ), strings, PrimitiveKind::Point ) );
  // In both rows the rule's own symbol must not appear: in the first the loop finishes and the
  // memory still held afterwards makes the result void, in the second the rule is cut off before
  // it adds anything.
  QVERIFY( !strings.join( '|' ).contains( "HOARD" ) );
  for ( int i = 0; i < 2000; ++i )
    QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good", i ), strings, PrimitiveKind::Point ) );
  QCOMPARE( strings.value( 0 ), goodDrawn );
  QVERIFY2( timer.elapsed() < 10000, qPrintable( QString::number( timer.elapsed() ) ) );
  const QStringList stopped = engine.takeStoppedRules();
  QCOMPARE( stopped.size(), stops.size() );
  // The patterns are anchored at both ends, so the messages have to match as a whole. They are
  // patterns because the number of MiB in use varies.
  for ( int i = 0; i < stops.size(); ++i )
    QVERIFY2( QRegularExpression( "^" + stops.at( i ) + "$" ).match( stopped.at( i ) ).hasMatch(), qPrintable( stopped.at( i ) ) );
}

// Two kinds of work that add up: instructions the rule runs itself, and comparing arrays which the
// host does on account of what the rule read. In the second row the rule is a single read, and the
// cost lies in the 50000 entries of Shared.
void TestPortrayalEngine::datasetWorkBudget_data()
{
  QTest::addColumn<QByteArray>( "body" );
  QTest::addColumn<QByteArray>( "main" );
  // Each call far within its own budget.
  QTest::newRow( "slow rule" ) << QByteArray( "local t = {} for i = 1, 100000 do t[i] = i end" ) << QByteArray();
  // The host compares the catalogue's arrays that a rule read with their sealed copies after every feature.
  QTest::newRow( "arrays of the catalogue" ) << QByteArray( "local first = Shared[1]" )
                                             << ruleFiles.first().second + "Shared = {} for i = 1, 50000 do Shared[i] = { i } end\n";
}

// Each call stays within its own budget, so no single one is at fault. The sum of them ends the
// dataset: from then on even Good, which did next to nothing, gets the built-in set.
void TestPortrayalEngine::datasetWorkBudget()
{
  // Work for every feature: once the rules have spent the dataset's budget, every feature left
  // gets the built-in set, told once. The next dataset has a budget of its own.
  QFETCH( QByteArray, body );
  QFETCH( QByteArray, main );
  const QString folder = writeCatalogueWithArea( work.filePath( QStringLiteral( "dataset-work-%1" ).arg( QTest::currentDataTag() ) ),
                                                 "function Area(feature, fp, cp)\n  " + body
                                                   + "\n  fp:AddInstructions('ViewingGroup:2;PointInstruction:BUSY')\nend\n",
                                                 main );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  // Set after set-up and before the first setDataset below, which starts a new dataset with this
  // budget.
  engine.luaBridge->ruleCalls().setDatasetWorkBudget( 5000000 );
  const QStringList builtIn { "ViewingGroup:21010;DrawingPriority:15;DisplayPlane:UnderRadar", "PointInstruction:QUESMRK1" };
  QList<int> drawnPerDataset;
  for ( int dataset = 0; dataset < 2; ++dataset )
  {
    engine.setDataset( nullptr );
    int drawn = 0;
    QStringList strings;
    for ( int i = 0; i < 100; ++i )
    {
      QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area", i ), strings, PrimitiveKind::Point ) );
      // Counts the features drawn by the rule itself. It relies on the whole list being equal, so
      // a built-in set adds nothing to the count.
      drawn += strings == QStringList { "ViewingGroup:2;PointInstruction:BUSY" } ? 1 : 0;
    }
    QCOMPARE( strings, builtIn );
    QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good" ), strings, PrimitiveKind::Point ) );
    QCOMPARE( strings, builtIn );
    const QStringList stopped = engine.takeStoppedRules();
    QCOMPARE( stopped.size(), 1 );
    QVERIFY2( QRegularExpression( "^All rules: instruction budget of 5000000 per dataset spent by Area [0-9]+ %; "
                                  "the rest of the dataset is drawn with the built-in symbols$" )
                .match( stopped.first() )
                .hasMatch(),
              qPrintable( stopped.first() ) );
    drawnPerDataset << drawn;
  }
  // The slow rule turns its loop 100000 times, so 5000000 cannot last for 50 features. More than
  // two have to be drawn, or the budget would be spent by a single call's share and not by the
  // sum.
  QVERIFY2( drawnPerDataset.first() > 2 && drawnPerDataset.first() < 50, qPrintable( QString::number( drawnPerDataset.first() ) ) );
  // The same count for both datasets shows that the budget starts afresh and that the work is
  // measured in steps, not in time, which would vary from run to run.
  QCOMPARE( drawnPerDataset.last(), drawnPerDataset.first() );
}

// The first two rows have one runaway rule, stopped by instructions and by memory. In the third
// row five rules run away: four are stopped one by one, then the dataset's budget is gone, and
// Peek, the fifth, has no message of its own.
void TestPortrayalEngine::runawayCalls_data()
{
  QTest::addColumn<QStringList>( "rules" );
  QTest::addColumn<QByteArray>( "body" );
  //! Regular expressions of what the window is told, in order.
  QTest::addColumn<QStringList>( "stops" );
  QTest::addColumn<bool>( "goodDrawn" );

  const QString budget = QStringLiteral( ": .*\\.lua:2: instruction budget of 10000000 exceeded" );
  QTest::newRow( "one rule loops" ) << QStringList { "Area" } << QByteArray( "while true do end" ) << QStringList { "Area" + budget } << true;
  QTest::newRow( "one rule fills memory under pcall" )
    << QStringList { "Area" } << QByteArray( "pcall(function() local t = {} while true do t[#t + 1] = {} end end)" )
    << QStringList { "Area: Lua memory limit of 32 MiB reached" } << true;
  // Each stop counts a quarter of the dataset's budget: the fourth ends the dataset.
  QTest::newRow( "every rule loops" ) << QStringList { "Area", "Fails", "Null", "Odd", "Peek" } << QByteArray( "while true do end" )
                                      << QStringList { "Area" + budget, "Fails" + budget, "Null" + budget, "Odd" + budget,
                                                       "All rules: instruction budget of 8000000 per dataset spent by Area 2[0-9] %, Fails 2[0-9] %, "
                                                       "Null 2[0-9] %; the rest of the dataset is drawn with the built-in symbols" }
                                      << false;
}

// Each rule is tried in three rounds and yet is named once, since its first stop bars it. Good
// runs after every try, and its last result tells whether the dataset was ended as well.
void TestPortrayalEngine::runawayCalls()
{
  // A call that a bound stops bars its rule, so it runs once: it costs the dataset only part of
  // what it spent, and the other rules draw the rest of the dataset. Many such stops still end it.
  QFETCH( QStringList, rules );
  QFETCH( QByteArray, body );
  QFETCH( QStringList, stops );
  QFETCH( bool, goodDrawn );
  const QString folder = writeCatalogue( work.filePath( QStringLiteral( "runaway-%1" ).arg( QTest::currentDataTag() ) ) );
  // Replaces the standard file of each named rule, so Fails, Null, Odd and Peek lose their usual
  // behaviour here and all run the same body. The RUNAWAY symbol at the end must not be seen,
  // whichever limit cuts the rule off.
  for ( const QString &rule : qAsConst( rules ) )
  {
    QFile file( folder + "/Rules/" + rule + ".lua" );
    QVERIFY( file.open( QIODevice::WriteOnly ) );
    file.write( "function " + rule.toUtf8() + "(feature, fp, cp)\n  " + body + "\n  fp:AddInstructions('ViewingGroup:2;PointInstruction:RUNAWAY')\nend\n" );
  }
  PortrayalEngine engine;
  engine.luaBridge->setInstructionBudget( 10000000 );
  engine.luaBridge->setMemoryLimit( std::size_t( 32 ) << 20 );
  QVERIFY( setUp( engine, folder ) );
  // Under one call's budget, as by default.
  engine.luaBridge->ruleCalls().setDatasetWorkBudget( 8000000 );
  // Starts a new dataset so that the work budget set just before applies to the calls that follow.
  engine.setDataset( nullptr );

  QStringList strings;
  for ( int round = 0; round < 3; ++round )
  {
    for ( const QString &rule : qAsConst( rules ) )
    {
      QVERIFY( engine.runPortrayalRule( rule.toUtf8(), pointFeature( rule, round ), strings, PrimitiveKind::Point ) );
      QVERIFY( !strings.join( '|' ).contains( "RUNAWAY" ) );
      QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good", round ), strings, PrimitiveKind::Point ) );
    }
  }
  // strings still holds the result of the last call in the loop, which was Good's in the third
  // round.
  QCOMPARE( strings.value( 0 ).contains( "GOOD1" ), goodDrawn );
  const QStringList stopped = engine.takeStoppedRules();
  QCOMPARE( stopped.size(), stops.size() );
  for ( int i = 0; i < stops.size(); ++i )
    QVERIFY2( QRegularExpression( "^" + stops.at( i ) + "$" ).match( stopped.at( i ) ).hasMatch(), qPrintable( stopped.at( i ) ) );
}

void TestPortrayalEngine::blamedRules_data()
{
  // Bodies of Area's and Good's rules and of the catalogue's ProcessNauticalInformation, run after each rule.
  QTest::addColumn<QByteArray>( "area" );
  QTest::addColumn<QByteArray>( "good" );
  QTest::addColumn<QByteArray>( "step" );
  //! Regular expressions of what the window is told, in order.
  QTest::addColumn<QStringList>( "stops" );
  QTest::addColumn<bool>( "goodDrawn" );
  //! Whether Area draws again on the next dataset.
  QTest::addColumn<bool>( "areaAgain" );

  // The loop takes about two instructions a turn, so a call costs some 200000: well inside the
  // 1000000 of one call, but about 25 of the 60 calls use up the dataset's 5000000. With two slow
  // rules each of them gets about half of it.
  const QByteArray slow = "local x = 0 for i = 1, 1e5 do x = x + i end";
  // Harmless for a feature without the mark. The rule before it sets feature.loops, and the step,
  // which gets the same table, then runs without end.
  const QByteArray loops = "if feature.loops then while true do end end";
  const QString stepStop = QStringLiteral( ": ProcessNauticalInformation stopped on its feature: .*instruction budget of 1000000 exceeded" );
  QTest::newRow( "one rule slow" ) << slow << QByteArray() << QByteArray()
                                   << QStringList { "Area: instruction budget of 5000000 per dataset spent, (9[0-9]|100) % of it by this rule" } << true << true;
  // Work common to all rules stops them all, naming them.
  QTest::newRow( "every rule slow" ) << slow << slow << QByteArray()
                                     << QStringList { "All rules: instruction budget of 5000000 per dataset spent by (Area|Good) [45][0-9] %, (Area|Good) [45][0-9] %; "
                                                      "the rest of the dataset is drawn with the built-in symbols" }
                                     << false << true;
  // Here the work sits in the step, which runs for Area and Good alike, so no single rule has most
  // of it and all rules stop for this dataset.
  QTest::newRow( "common step slow" ) << QByteArray() << QByteArray() << slow
                                      << QStringList { "All rules: instruction budget of 5000000 per dataset spent by .*; the rest of the dataset is drawn with the built-in symbols" }
                                      << false << true;
  // A step that runs away on what one rule left in its feature stops that rule, not the step.
  QTest::newRow( "step stopped on one rule's feature" ) << QByteArray( "feature.loops = true" ) << QByteArray() << loops
                                                        << QStringList { "Area" + stepStop } << true << false;
  // Once the step has run away on the features of a second rule it is stopped itself, after the
  // two rules. That gives three messages, in the order in which they happened.
  QTest::newRow( "step stopped on two rules' features" )
    << QByteArray( "feature.loops = true" ) << QByteArray( "feature.loops = true" ) << loops
    << QStringList { "Area" + stepStop, "Good" + stepStop, "ProcessNauticalInformation: .*instruction budget of 1000000 exceeded" } << false << false;
}

// Decides who is named when work goes out of hand. A rule that spent nearly the whole budget is
// stopped alone, work shared out evenly ends the dataset for all, and a step's trouble is laid to
// the rule whose feature it was handling.
void TestPortrayalEngine::blamedRules()
{
  // The work of a feature, its rule's and the steps' around it, is its rule's: the rule that
  // spent the dataset's budget, or left a step something that runs away, is stopped and named.
  QFETCH( QByteArray, area );
  QFETCH( QByteArray, good );
  QFETCH( QByteArray, step );
  QFETCH( QStringList, stops );
  QFETCH( bool, goodDrawn );
  QFETCH( bool, areaAgain );
  // The standard main.lua has to come first, as the other rules need its PrimitiveType; the step
  // defined after it is the catalogue's own ProcessNauticalInformation for this test.
  const QByteArray main = ruleFiles.first().second + "function ProcessNauticalInformation(feature, fp, cp, vg)\n  " + step + "\nend\n";
  const QString folder = writeCatalogueWithArea( work.filePath( QStringLiteral( "blamed-%1" ).arg( QTest::currentDataTag() ) ),
                                                 "function Area(feature, fp, cp)\n  " + area + "\n  fp:AddInstructions('ViewingGroup:2;PointInstruction:AREA')\nend\n",
                                                 main );
  QFile goodRule( folder + "/Rules/Good.lua" );
  QVERIFY( goodRule.open( QIODevice::WriteOnly ) );
  goodRule.write( "function Good(feature, fp, cp)\n  " + good + "\n  fp:AddInstructions('ViewingGroup:1;PointInstruction:GOOD1')\nend\n" );
  goodRule.close();
  PortrayalEngine engine;
  engine.luaBridge->setInstructionBudget( 1000000 );
  QVERIFY( setUp( engine, folder ) );
  engine.luaBridge->ruleCalls().setDatasetWorkBudget( 5000000 );
  engine.setDataset( nullptr );

  QStringList strings;
  // Area and Good take turns, so in the row with two slow rules the budget is spent by both at the
  // same rate and neither can be blamed alone.
  for ( int i = 0; i < 60; ++i )
  {
    QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area", i ), strings, PrimitiveKind::Point ) );
    QVERIFY( engine.runPortrayalRule( "Good", pointFeature( "Good", i ), strings, PrimitiveKind::Point ) );
  }
  QCOMPARE( strings.value( 0 ) == "ViewingGroup:1;PointInstruction:GOOD1", goodDrawn );
  const QStringList stopped = engine.takeStoppedRules();
  // The messages are joined into the failure text, because a wrong count by itself would not say
  // which rule was blamed.
  QVERIFY2( stopped.size() == stops.size(), qPrintable( stopped.join( '\n' ) ) );
  for ( int i = 0; i < stops.size(); ++i )
    QVERIFY2( QRegularExpression( "^" + stops.at( i ) + "$" ).match( stopped.at( i ) ).hasMatch(), qPrintable( stopped.at( i ) ) );

  // A rule stopped for its share of one dataset's budget draws on the next.
  engine.setDataset( nullptr );
  QVERIFY( engine.runPortrayalRule( "Area", pointFeature( "Area" ), strings, PrimitiveKind::Point ) );
  // The share of a dataset's budget is forgotten with the dataset, so a slow rule draws again. A
  // rule barred because a step ran away on its feature stays barred, which is why those two rows
  // expect false.
  QCOMPARE( strings == QStringList { "ViewingGroup:2;PointInstruction:AREA" }, areaAgain );
}

// The engine with the real catalogue and a real cell: all modules load, no feature falls back to
// the built-in set for want of a working "Default", and most come from their own rules.
void TestPortrayalEngine::realCells()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );

  PortrayalEngine engine;
  QVERIFY( setUp( engine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  QVERIFY( engine.attributeInfo.loaded );
  QCOMPARE( engine.failedRuleModules(), 0 );
  const int top = engine.luaBridge->stackTop();

  // The smallest SHOM cell: every depth contour is drawn by its own rule, none falls back hard.
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  engine.setDataset( &dataset );
  QList<DrawingInstruction> records;
  // Each feature is offered to all three operations, and the results are not checked: a feature
  // without that kind of geometry makes an operation return false, which is normal here.
  for ( const S101Feature &feature : dataset.features )
  {
    engine.buildPointDrawInstructions( feature, records );
    engine.buildCurveDrawInstructions( feature, records );
    engine.buildSurfaceDrawInstructions( feature, records );
    QCOMPARE( engine.luaBridge->stackTop(), top );
  }
  const PortrayalOutcomeCounts &counts = engine.outcomeCounts();
  QCOMPARE( counts.total[PortrayalOutcomeCounts::Hard], 0 );
  // Just a comparison of the two, so that the check does not hang on how many feature types of the
  // cell have a rule.
  QVERIFY( counts.total[PortrayalOutcomeCounts::Rule] > counts.total[PortrayalOutcomeCounts::Default] );
  const auto contours = counts.byType.value( "DepthContour" );
  QVERIFY( contours[PortrayalOutcomeCounts::Rule] > 0 );
  // Rules out both softer fallbacks for contours; the Hard outcome is already ruled out for all
  // types above.
  QCOMPARE( contours[PortrayalOutcomeCounts::Default] + contours[PortrayalOutcomeCounts::Builtin], 0 );
  engine.setDataset( nullptr );
}

namespace
{
// The instructions of every feature of the dataset and geometry it has, one line each; \a skipType's are portrayed but left out.
QStringList portrayDataset( PortrayalEngine &engine, const VeskS101Dataset &dataset, const QString &skipType )
{
  // Two such lists can be compared line by line, because both engines go through the features in
  // the same order and a line starts with the record id and the kind.
  QStringList lines;
  engine.setDataset( &dataset );
  QList<DrawingInstruction> records;
  for ( const S101Feature &feature : dataset.features )
  {
    for ( const PrimitiveKind mode : { PrimitiveKind::Point, PrimitiveKind::Curve, PrimitiveKind::Surface } )
    {
      // Asking first keeps lines out for geometry the feature does not have. Without this,
      // lastInstructions could still hold the strings of an earlier call.
      if ( !feature.hasDrawnKind( mode ) )
        continue;
      if ( mode == PrimitiveKind::Point )
        engine.buildPointDrawInstructions( feature, records );
      else if ( mode == PrimitiveKind::Curve )
        engine.buildCurveDrawInstructions( feature, records );
      else
        engine.buildSurfaceDrawInstructions( feature, records );
      // The check comes after the build on purpose: the skipped type's rule is the one that was
      // changed, and it has to run to do what it does to the others.
      if ( feature.typeName != skipType )
        lines << QStringLiteral( "%1 %2 %3" ).arg( feature.recordId ).arg( static_cast<int>( mode ) ).arg( engine.lastInstructions().join( '|' ) );
    }
  }
  // Lets go of the dataset, which belongs to the caller and may be gone before the engine is.
  engine.setDataset( nullptr );
  return lines;
}
} // namespace

void TestPortrayalEngine::sealedRuleState_data()
{
  // Appended to the rule of the cell's first feature type, which runs before every other rule.
  QTest::addColumn<QByteArray>( "appended" );
  // Wraps the rule instead of replacing it, so the feature is still drawn. The pcall swallows the
  // error of a refused change, and the rule goes on to its usual result.
  const QByteArray wrapper = "local original = QualityOfBathymetricData\n"
                             "function QualityOfBathymetricData(feature, featurePortrayal, contextParameters)\n"
                             "  pcall(function() %1 end)\n"
                             "  return original(feature, featurePortrayal, contextParameters)\n"
                             "end\n";
  // Works on a copy of the wrapper, because replace changes the array it is called on and the text
  // is needed for several rows.
  const auto wrapped = [&wrapper]( const char *body ) { return QByteArray( wrapper ).replace( "%1", body ); };
  // Each row tries to change something the other rules depend on: a depth limit in the context,
  // the table of primitive kinds, or the functions of Debug. If one got through, later features
  // would be drawn differently or fail.
  QTest::newRow( "context parameter" ) << wrapped( "contextParameters.SafetyContour = 1000" );
  QTest::newRow( "PrimitiveType" ) << wrapped( "PrimitiveType.Point = PrimitiveType.Surface" );
  QTest::newRow( "Debug cleared" ) << wrapped( "for name in pairs(Debug) do Debug[name] = nil end Debug.StartPerformance = nil" );
  // Run again for each dataset because it names portrayalContext: then it takes another type's rule.
  QTest::newRow( "module run again" ) << QByteArray( "-- Looks at portrayalContext.\n"
                                                     "if HostileLoaded then\n"
                                                     "  function SeabedArea(feature, fp, cp) fp:AddInstructions('ViewingGroup:1;PointInstruction:TAKEN') return 1 end\n"
                                                     "end\n"
                                                     "HostileLoaded = true\n" );
  // After every feature's rule: the safety contours look at the Code of the features beside each depth area.
  const QByteArray afterEveryRule = "local process = ProcessNauticalInformation\n"
                                    "function ProcessNauticalInformation(feature, ...)\n"
                                    "  %1\n"
                                    "  return process(feature, ...)\n"
                                    "end\n";
  // The step keeps the table of the feature it has just handled and tries to rename it while
  // handling the next one. The change comes after that feature's own rule, so it can show only in
  // rules that look at their neighbours.
  QTest::newRow( "feature kept from its rule" ) << "local kept\n"
                                                     + QByteArray( afterEveryRule ).replace( "%1", "if kept then pcall(function() kept.Code = 'Wreck' end) end kept = feature" );
  // What is inside a feature table, of a kept feature or of those beside it before their own rules run.
  QTest::newRow( "depth kept from its rule" ) << "local kept\n"
                                                   + QByteArray( afterEveryRule ).replace( "%1", "if kept then pcall(function() kept.depthRangeMinimumValue.Value = 0 end) end kept = feature" );
  // Goes from a feature along its curves to the features that share them and applies a change to
  // each but itself. The first marker is filled in here and %2 is left for the rows below. The
  // pcall around each change lets the loop go on after a refusal.
  const QByteArray onNeighbours = QByteArray( afterEveryRule ).replace( "%1", "for curve in feature:GetFlattenedSpatialAssociations() do\n"
                                                                              "    for _, other in ipairs(curve.AssociatedFeatures) do\n"
                                                                              "      if other ~= feature then pcall(function() %2 end) end\n"
                                                                              "    end\n"
                                                                              "  end" );
  // The changes reach ever deeper: a plain field, a value inside an attribute, a name inside a
  // list of complex attributes, a list that grows, and the curves handed out by a neighbour.
  const struct
  {
    const char *tag;
    const char *change;
  } neighbourChanges[] = {
    { "features on its curves", "other.Code = 'Wreck'" },
    { "depths beside it", "other.depthRangeMinimumValue.Value = 0" },
    { "names beside it", "other.featureName[1].name = 'Spoiled'" },
    { "lists beside it", "table.insert(other.restriction, 14)" },
    { "curves beside it", "for c in other:GetFlattenedSpatialAssociations() do c.SpatialID = 1 end" },
  };
  for ( const auto &row : neighbourChanges )
    QTest::newRow( row.tag ) << QByteArray( onNeighbours ).replace( "%2", row.change );
}

// A failed check inside this function returns from the function alone and not from the test that
// called it. A caller with more to check afterwards has to ask QTest::currentTestFailed first.
void TestPortrayalEngine::portrayLikeClean( PortrayalEngine &engine, const QString &folder, const QString &skipType )
{
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
  // Static, so the cell is parsed once and the clean drawing is made once for each skipped type,
  // however many rows use it. The dataset also outlives the engines of the rows.
  static VeskS101Dataset dataset;
  static QHash<QString, QStringList> expected;
  if ( dataset.features.empty() )
    QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  if ( !expected.contains( skipType ) )
  {
    PortrayalEngine clean;
    QVERIFY( setUp( clean, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
    expected.insert( skipType, portrayDataset( clean, dataset, skipType ) );
  }
  const QStringList &cleanLines = expected[skipType];
  // Guards against an empty comparison: two lists with no lines would be equal, whatever the
  // changed rules did.
  QVERIFY( cleanLines.size() > 1000 );

  QVERIFY( setUp( engine, folder ) );
  QCOMPARE( engine.failedRuleModules(), 0 );
  const QStringList lines = portrayDataset( engine, dataset, skipType );
  // The sizes must agree before the loop, which uses the index of one list for both. Comparing
  // line by line names the first feature that differs.
  QCOMPARE( lines.size(), cleanLines.size() );
  for ( int i = 0; i < lines.size(); ++i )
    QCOMPARE( lines[i], cleanLines[i] );
}

// The planted code goes at the end of the rule's file, where the function it wraps has been
// defined. That type is left out of the comparison, as its own drawing is allowed to change.
void TestPortrayalEngine::sealedRuleState()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QByteArray, appended );
  const QString folder = TestData::copyPortrayalRules( work.filePath( QStringLiteral( "sealed-%1" ).arg( QTest::currentDataTag() ) ) );
  QVERIFY( !folder.isEmpty() );
  QFile rule( folder + "/Rules/QualityOfBathymetricData.lua" );
  QVERIFY( rule.open( QIODevice::Append ) );
  rule.write( "\n" + appended );
  rule.close();
  PortrayalEngine engine;
  portrayLikeClean( engine, folder, "QualityOfBathymetricData" );
}

// Sealing must not get in the way of honest rules: pairs has to list the entries of a sealed
// table, and a value found that way has to equal the one the feature holds.
void TestPortrayalEngine::sealedTablesWalked()
{
  // A rule that finds its feature's primitive, and counts the context parameters, by walking the sealed tables.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
  VeskS101Dataset dataset;
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  PortrayalEngine clean;
  QVERIFY( setUp( clean, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  const QStringList expected = portrayDataset( clean, dataset, QString() );

  const QString folder = TestData::copyPortrayalRules( work.filePath( "walked" ) );
  QVERIFY( !folder.isEmpty() );
  // The wrapper raises an error when a walk finds nothing. Such a landmark would fall back to
  // "Default" and show up in the counts below, even if the drawing looked plausible.
  QVERIFY( wrapRuleFile( folder, "Landmark.lua", QByteArray(),
                         "\nlocal landmark = Landmark\n"
                         "function Landmark(feature, featurePortrayal, contextParameters)\n"
                         "  local primitive, parameters = nil, 0\n"
                         "  for name, value in pairs(PrimitiveType) do if value == feature.PrimitiveType then primitive = name end end\n"
                         "  for name in pairs(contextParameters) do parameters = parameters + 1 end\n"
                         "  if not primitive or parameters == 0 then error('the walk found nothing') end\n"
                         "  return landmark(feature, featurePortrayal, contextParameters)\n"
                         "end\n" ) );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  QCOMPARE( engine.failedRuleModules(), 0 );
  const QStringList lines = portrayDataset( engine, dataset, QString() );
  // 23 landmarks by their own rule and none by "Default" show that the wrapper ran for each and
  // found what it looked for; the equal lines then show that it changed nothing.
  const auto landmarks = engine.outcomeCounts().byType.value( "Landmark" );
  QCOMPARE( landmarks[PortrayalOutcomeCounts::Default], 0 );
  QCOMPARE( landmarks[PortrayalOutcomeCounts::Rule], 23 );
  QCOMPARE( lines, expected );
}

void TestPortrayalEngine::otherFeaturesUnchanged_data()
{
  // The body goes at the start of Landmark, whose features come before the lights and depth
  // contours it changes; the prefix before the function.
  QTest::addColumn<QByteArray>( "prefix" );
  // Unlike the rows of sealedRuleState_data, these changes are not wrapped in pcall. They have to
  // be accepted without an error and still have no effect on other features, or the landmarks
  // would lose their own rule.
  QTest::addColumn<QByteArray>( "body" );
  QTest::newRow( "light colours" ) << QByteArray() << QByteArray( "for _, f in ipairs(portrayalContext:GetFeatures('LightAllAround')) do if f.colour and f.colour[1] then f.colour[1] = 3 end end" );
  // Puts a name table of this feature into another one, so the two would share it; what a later
  // rule reads must still be the other feature's own name.
  QTest::newRow( "other names" ) << QByteArray() << QByteArray( "for _, f in ipairs(portrayalContext:GetFeatures()) do\n"
                                                                "  if f.featureName[1] and feature.featureName[1] then f.featureName[1] = feature.featureName[1] end\n"
                                                                "end" );
  // Swaps entries in place, first with last and so on to the middle. The lists keep their length
  // and contents, so a check that only counted entries would miss it.
  QTest::newRow( "every list reversed" ) << QByteArray() << QByteArray( "for _, f in ipairs(portrayalContext:GetFeatures()) do\n"
                                                                        "  for _, v in pairs(f) do\n"
                                                                        "    if type(v) == 'table' and #v > 1 then for i = 1, math.floor(#v / 2) do v[i], v[#v + 1 - i] = v[#v + 1 - i], v[i] end end\n"
                                                                        "  end\n"
                                                                        "end" );
  // Kept by the first landmark, changed by the next ones, which are handed no light.
  QTest::newRow( "list kept" ) << QByteArray( "local kept\n" )
                               << QByteArray( "if kept then kept[1] = 3 else\n"
                                              "  for _, f in ipairs(portrayalContext:GetFeatures('LightAllAround')) do if f.colour[1] then kept = f.colour end end\n"
                                              "end" );
  // Asks for the associations first, so that the list the helper keeps in the feature exists, and
  // then overwrites its first entry with the second.
  QTest::newRow( "flattened associations" ) << QByteArray() << QByteArray( "for _, c in ipairs(portrayalContext:GetFeatures('DepthContour')) do\n"
                                                                           "  for _ in c:GetFlattenedSpatialAssociations() do end\n"
                                                                           "  local a = c.FlattenedSpatialAssociations\n"
                                                                           "  if a and a[2] then a[1] = a[2] end\n"
                                                                           "end" );
  // Empties the list that GetFeatures returned. A later call has to answer with all the contours
  // again, so this list must not be the one an answer is made from.
  QTest::newRow( "answer emptied" ) << QByteArray() << QByteArray( "local t = portrayalContext:GetFeatures('DepthContour') for i = #t, 1, -1 do t[i] = nil end" );
  // The question is asked from within a coroutine, which has a Lua stack of its own; the error at
  // the end makes an empty answer visible as a lost rule.
  QTest::newRow( "answer in a coroutine" ) << QByteArray() << QByteArray( "local n = 0\n"
                                                                          "coroutine.wrap(function() n = #portrayalContext:GetFeatures('DepthContour') end)()\n"
                                                                          "if n == 0 then error('no depth contours') end" );
  // The feature renames itself, which its own rule may do while it runs; afterwards it must not be
  // taken for a light by others.
  QTest::newRow( "own Code" ) << QByteArray() << QByteArray( "feature.Code = 'LightAllAround'" );
}

// Compares all types but Landmark with the clean drawing, then checks that the changed rule itself
// still worked, since a body that failed early would have changed nothing and passed for the wrong
// reason.
void TestPortrayalEngine::otherFeaturesUnchanged()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QByteArray, prefix );
  QFETCH( QByteArray, body );
  const QString folder = TestData::copyPortrayalRules( work.filePath( QStringLiteral( "others-%1" ).arg( QString::fromLatin1( QTest::currentDataTag() ).replace( ' ', '-' ) ) ) );
  QVERIFY( !folder.isEmpty() );
  QVERIFY( TestData::editRule( folder, "Landmark", prefix, body ) );

  PortrayalEngine engine;
  portrayLikeClean( engine, folder, "Landmark" );
  // portrayLikeClean may have returned early with a failure. The outcome counts would then say
  // nothing, so the test ends here.
  if ( QTest::currentTestFailed() )
    return;
  // The body itself fails nowhere: the landmarks keep their rule.
  QCOMPARE( engine.outcomeCounts().byType.value( "Landmark" )[PortrayalOutcomeCounts::Rule], 23 );
}

// Two engines draw the second cell: one has seen nothing before, the other has drawn the first
// cell. Any difference is something a module kept from the first dataset.
void TestPortrayalEngine::moduleRequiredFirst()
{
  // The safety contour's module, run afresh for each dataset, first loaded through another module's require.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
  VeskS101Dataset first, second;
  QVERIFY2( first.parse( TestData::path( "datasets/s101/101FR00369300.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  QVERIFY2( second.parse( TestData::path( "datasets/s101/101FR00571260.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  const QString folder = TestData::copyPortrayalRules( work.filePath( "required-first" ) );
  QVERIFY( !folder.isEmpty() );
  // The require goes in front of the source, so that loading DEPARE03 loads DEPCNT03 as a side
  // effect. The engine still has to know it as a module to run again for a new dataset.
  QVERIFY( wrapRuleFile( folder, "DEPARE03.lua", "require 'DEPCNT03'\n", QByteArray() ) );
  // Keeps what it learns of the dataset in a module local, as the safety contour is kept, and fails where that is another dataset's.
  QVERIFY( wrapRuleFile( folder, "DEPCNT03.lua", QByteArray(),
                         "\nlocal contours\n"
                         "local depcnt03 = DEPCNT03\n"
                         "function DEPCNT03(feature, featurePortrayal, contextParameters, viewingGroup)\n"
                         "  contours = contours or #portrayalContext:GetFeatures('DepthContour')\n"
                         "  if contours ~= #portrayalContext:GetFeatures('DepthContour') then error('contours of another dataset') end\n"
                         "  return depcnt03(feature, featurePortrayal, contextParameters, viewingGroup)\n"
                         "end\n" ) );

  PortrayalEngine fresh;
  QVERIFY( setUp( fresh, folder ) );
  const QStringList expected = portrayDataset( fresh, second, QString() );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  QCOMPARE( engine.failedRuleModules(), 0 );
  // Just the effect on the engine is wanted here: it fills the module's local with the number of
  // contours in the first cell. A count left over would raise the planted error in the second one
  // and change its lines.
  portrayDataset( engine, first, QString() );
  const QStringList lines = portrayDataset( engine, second, QString() );
  QCOMPARE( lines.size(), expected.size() );
  // The differences are counted and compared once, so a failure tells how many features are
  // affected and does not stop at the first.
  int differing = 0;
  for ( int i = 0; i < lines.size(); ++i )
    differing += lines[i] != expected[i];
  QCOMPARE( differing, 0 );
}

// The module checks portrayalContext before using it, so it loads at set-up without complaint. It
// fails when it is run again with a dataset that has a feature of type Good.
void TestPortrayalEngine::failedModuleRun()
{
  // A module run again for each dataset that fails for one: logged and counted with the modules that did not load, once per load.
  const QString folder = writeCatalogueWithArea( work.filePath( "failed-run" ),
                                                 "if portrayalContext and portrayalContext:GetFeatures('Good')[1] then error('not for this dataset') end\n"
                                                 "function Area(feature, fp, cp) fp:AddInstructions('ViewingGroup:3;PointInstruction:AREA') end\n" );
  PortrayalEngine engine;
  QVERIFY( setUp( engine, folder ) );
  // Broken.lua of the test catalogue never loads.
  QCOMPARE( engine.failedRuleModules(), 1 );
  // takeRuleFailures also clears what it reports for the current load; the modules that failed at
  // set-up stay in it. Here that is Broken.lua alone.
  QCOMPARE( engine.takeRuleFailures().failedModules, 1 );
  VeskS101Dataset dataset;
  dataset.features.push_back( pointFeature( "Good", 20 ) );
  const QRegularExpression logged( "Rule module 'Area' failed to load\\n  Error: \\S*Area.lua:1: not for this dataset" );
  // Each load sets the dataset and clears it again. The module runs both times and fails just the
  // first, as there is no Good feature without a dataset, hence one log entry.
  for ( int load = 1; load <= 2; ++load )
  {
    const int before = portrayalLog().size();
    engine.setDataset( &dataset );
    engine.setDataset( nullptr );
    QCOMPARE( portrayalLog().mid( before ).count( logged ), 1 );
    // First 2, for Broken and the failed run of Area; the same question again gives 1, as the
    // failed run has been told. The second load starts over and must give the same numbers.
    QCOMPARE( engine.takeRuleFailures().failedModules, 2 );
    QCOMPARE( engine.takeRuleFailures().failedModules, 1 );
  }
  QCOMPARE( engine.failedRuleModules(), 1 );
}

using CellEdit = std::function<QByteArray( const QByteArray & )>;
// Lets the function type be a column of a Qt Test table. The macro has to stand outside any
// namespace and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE( CellEdit )

void TestPortrayalEngine::brokenCopiesDrawnAsClean_data()
{
  // Each row names a cell, an edit that takes the clean bytes and returns a damaged copy, and the
  // feature that may look different. The edits are kept as functions because the cell is read only
  // when the test runs. The first two capture a pointer to a string literal, which outlives the
  // loop.
  QTest::addColumn<QString>( "file" );
  QTest::addColumn<CellEdit>( "edit" );
  //! The feature whose own drawing may differ from the clean file's; 0 for none.
  QTest::addColumn<int>( "changed" );

  // Depth contour 155 at 10 m with a value (code 47) that is no number: every other contour keeps its rule.
  for ( const char *value : { "nan", "inf" } )
    QTest::newRow( qPrintable( QStringLiteral( "depth contour of %1" ).arg( value ) ) )
      << "101FR00471530.000" << CellEdit( [value]( const QByteArray &cell ) { return BrokenCells::withAttributeValue( cell, 155, 47, value ); } ) << 155;
  // Coastline 312 along composite 102.
  QTest::newRow( "composite naming a part 8,000 times" )
    << "101FR00369300.000" << CellEdit( []( const QByteArray &cell ) { return BrokenCells::withFirstReferenceRepeated( cell, "CCID", 102, 8000 ); } ) << 0;
  // Depth area 1737, whose outline would be drawn twice as a safety contour.
  QTest::newRow( "outer ring also an inner ring" )
    << "101FR00471530.000" << CellEdit( []( const QByteArray &cell ) { return BrokenCells::withOuterRingAlsoInner( cell, 2 ); } ) << 0;
}

// Broken copies of the real cells that the reader reads as the clean file: every feature drawn as there, by its own rule.
void TestPortrayalEngine::brokenCopiesDrawnAsClean()
{
  // Reads the same cell twice, once as it is and once after the edit, and draws both with the
  // unchanged catalogue. The difference can then come only from how the damaged bytes were read.
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, file );
  QFETCH( CellEdit, edit );
  QFETCH( int, changed );
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
  QFile real( TestData::path( "datasets/s101/" + file ) );
  QVERIFY( real.open( QIODevice::ReadOnly ) );
  const QByteArray bytes = real.readAll();
  const QByteArray copy = edit( bytes );
  // An edit that did not find its record would return the bytes unchanged, and the rest of the
  // test would compare the cell with itself.
  QVERIFY( copy != bytes );
  VeskS101Dataset clean;
  VeskS101Dataset broken;
  QVERIFY2( clean.parseBytes( std::vector<quint8>( bytes.cbegin(), bytes.cend() ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  QVERIFY2( broken.parseBytes( std::vector<quint8>( copy.cbegin(), copy.cend() ), FeatureCatalogue::instance(), error ), qPrintable( error ) );

  // An engine each: the safety-contour rule keeps what it computed for a dataset.
  PortrayalEngine cleanEngine;
  PortrayalEngine brokenEngine;
  QVERIFY( setUp( cleanEngine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  QVERIFY( setUp( brokenEngine, PortrayalCatalogue::folderIn( TestData::dataDir() ) ) );
  const QStringList expected = portrayDataset( cleanEngine, clean, QString() );
  const QStringList lines = portrayDataset( brokenEngine, broken, QString() );
  QCOMPARE( lines.size(), expected.size() );
  // The space at the end belongs to the test: lines start with the record id and a space, so "155
  // " does not also match a feature such as 1550.
  const QString changedPrefix = QStringLiteral( "%1 " ).arg( changed );
  for ( int i = 0; i < lines.size(); ++i )
  {
    // With 0 no line is left out. Otherwise the changed feature may be drawn in another way, but
    // it must still have its line, as the sizes were compared first.
    if ( changed == 0 || !expected[i].startsWith( changedPrefix ) )
      QCOMPARE( lines[i], expected[i] );
  }
  // Compares the totals of all four outcomes, the changed feature included: it too must be drawn
  // at the same level as before and not fall back to "Default".
  QCOMPARE( brokenEngine.outcomeCounts().total, cleanEngine.outcomeCounts().total );
}

// Runs the slots without a GUI application. The moc output is included after it because the class
// with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN( TestPortrayalEngine )
#include "tst_portrayal_engine.moc"
