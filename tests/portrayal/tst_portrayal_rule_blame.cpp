#include "catalogue/FeatureCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "portrayal/rules/LuaBridge.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include "TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

// Copies of the real catalogue whose Landmark is slow, or leaves the host's steps on its features
// something that runs away, on the smallest real cell: only Landmark's 23 features may lose their
// rule, and Landmark is the rule named. Slow by design: kept out of the sanitizer runs.
class TestPortrayalRuleBlame : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void blamedRule_data();
    void blamedRule();

  private:
    QTemporaryDir work;
    VeskS101Dataset dataset;
};

void TestPortrayalRuleBlame::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( work.isValid() );
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
  QVERIFY2( dataset.parse( TestData::path( "datasets/s101/101FR00471530.000" ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
}

void TestPortrayalRuleBlame::blamedRule_data()
{
  // Put at the start of Landmark's body, and run after it.
  QTest::addColumn<QByteArray>( "body" );
  QTest::addColumn<QByteArray>( "after" );
  // Each call within its own budget, but together more than the dataset's.
  QTest::newRow( "slow sum" ) << QByteArray( "local x = 0 for i = 1, 2.3e7 do x = x + i end" ) << QByteArray();
  QTest::newRow( "shorter sum" ) << QByteArray( "local x = 0 for i = 1, 1.5e6 do x = x + i end" ) << QByteArray();
  QTest::newRow( "recursion caught 100 times" )
    << QByteArray( "for i = 1, 100 do pcall(function() local function f() return f() + 1 end return f() end) end" ) << QByteArray();
  QTest::newRow( "index chain" ) << QByteArray( "local t = {} for i = 1, 1e6 do t = setmetatable({}, {__index = t}) end pcall(function() return t.x end)" ) << QByteArray();
  QTest::newRow( "print flood" ) << QByteArray( "for i = 1, 1e5 do print('flood', i) end" ) << QByteArray();
  // The host describes the error object, under a budget of its own.
  QTest::newRow( "looping tostring" ) << QByteArray( "error(setmetatable({}, {__tostring = function() while true do end end}))" ) << QByteArray();
  QTest::newRow( "endless coroutine" ) << QByteArray( "pcall(coroutine.wrap(function() while true do end end))" ) << QByteArray();
  // What the host's steps run into after Landmark, on its feature only: the information step, the
  // name step (asked for again), and that step and "Default".
  QTest::newRow( "information that loops" )
    << QByteArray( "feature['!information'] = true feature.information = { setmetatable({}, {__index = function() while true do end end}) }" )
    << QByteArray();
  QTest::newRow( "name method that loops" )
    << QByteArray() << QByteArray( "featurePortrayal.GetFeatureName = function() while true do end end featurePortrayal.GetFeatureNameCalled = nil" );
  QTest::newRow( "instruction method that loops" )
    << QByteArray() << QByteArray( "featurePortrayal.AddInstructions = function() while true do end end featurePortrayal.GetFeatureNameCalled = nil" );
}

void TestPortrayalRuleBlame::blamedRule()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QByteArray, body );
  QFETCH( QByteArray, after );
  const QString folder = TestData::copyPortrayalRules( work.filePath( QTest::currentDataTag() ) );
  QVERIFY( !folder.isEmpty() );
  // With \a after, Landmark is wrapped by a function that runs it after the landmark's own rule.
  const QByteArray wrapper = after.isEmpty() ? QByteArray()
                                             : "\nlocal landmark = Landmark\n"
                                               "function Landmark(feature, featurePortrayal, contextParameters)\n"
                                               "\tlocal viewingGroup = landmark(feature, featurePortrayal, contextParameters)\n\t"
                                               + after + "\n\treturn viewingGroup\nend\n";
  QVERIFY( TestData::editRule( folder, "Landmark", QByteArray(), "\t" + body, wrapper ) );

  PortrayalEngine engine;
  engine.rootPath = folder;
  QVERIFY( engine.initialise( FeatureCatalogue::instance() ) );
  engine.setDataset( &dataset );
  QList<DrawingInstruction> records;
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.hasDrawnKind( PrimitiveKind::Point ) )
      engine.buildPointDrawInstructions( feature, records );
    if ( feature.hasDrawnKind( PrimitiveKind::Curve ) )
      engine.buildCurveDrawInstructions( feature, records );
    if ( feature.hasDrawnKind( PrimitiveKind::Surface ) )
      engine.buildSurfaceDrawInstructions( feature, records );
  }
  engine.setDataset( nullptr );

  const PortrayalOutcomeCounts &counts = engine.outcomeCounts();
  const QStringList stopped = engine.takeStoppedRules();
  const QString told = stopped.join( '\n' );
  QVERIFY2( counts.total[PortrayalOutcomeCounts::Rule] >= 2070, qPrintable( QString::number( counts.total[PortrayalOutcomeCounts::Rule] ) + '\n' + told ) );
  QCOMPARE( stopped.size(), 1 );
  QVERIFY2( stopped.first().startsWith( "Landmark: " ), qPrintable( told ) );
  // Every other feature is drawn by its own rule.
  for ( auto type = counts.byType.cbegin(); type != counts.byType.cend(); ++type )
  {
    if ( type.key() != "Landmark" )
      QVERIFY2( type.value()[PortrayalOutcomeCounts::Rule] == std::accumulate( type.value().cbegin(), type.value().cend(), 0 ), qPrintable( type.key() ) );
  }
}

QTEST_GUILESS_MAIN( TestPortrayalRuleBlame )
#include "tst_portrayal_rule_blame.moc"
