// Edition-1 data under the 2.0.0 rules: renamed types drawn by their successors' rules, and rocks of
// unknown depth judged against the safety contour by the depth of the water around them.

#include "catalogue/FeatureCatalogue.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/VeskS101Dataset.h"

#include "Iso8211Writer.h"
#include "S101FileFixture.h"
#include "TestData.h"

#include <QtTest>

#include <memory>

using S101FileFixture::Attr;
using S101FileFixture::Ref;

namespace
{
enum : quint16
{
  DepthArea = 1,
  UnderwaterAwashRock = 2,
  BuoyCardinal = 3,
  BuoyNewDangerMarking = 4,
  BuoyEmergencyWreckMarking = 5,
};
enum : quint16
{
  DepthMinimum = 1,
  DepthMaximum = 2,
  SurroundingDepth = 3,
  CardinalCategory = 4,
};

QVector<QPointF> square( double x )
{
  return { { x, 0 }, { x + 1, 0 }, { x + 1, 1 }, { x, 1 }, { x, 0 } };
}

/*
 * A drying bank (-2 to 0 m), a 5-10 m and a 50-100 m area side by side, with a rock of unknown
 * depth in the middle of each (FRID 11, 12, 13), a north cardinal buoy (FRID 20) and a new-danger
 * buoy under each of its edition-1 names (FRID 21, 22).
 */
QByteArray cell( const QByteArray &productEdition, const QList<Attr> &rockAttrs = {} )
{
  using Iso8211Fixture::codes;
  S101FileFixture::File f;
  f.dsid( { { "FTCS", codes( { { "DepthArea", DepthArea }, { "UnderwaterAwashRock", UnderwaterAwashRock }, { "BuoyCardinal", BuoyCardinal },
                               { "BuoyNewDangerMarking", BuoyNewDangerMarking }, { "BuoyEmergencyWreckMarking", BuoyEmergencyWreckMarking } } ) },
            { "ATCS", codes( { { "depthRangeMinimumValue", DepthMinimum },
                               { "depthRangeMaximumValue", DepthMaximum },
                               { "surroundingDepth", SurroundingDepth },
                               { "categoryOfCardinalMark", CardinalCategory } } ) } },
          productEdition );
  const QList<QPair<QByteArray, QByteArray>> ranges { { "-2", "0" }, { "5", "10" }, { "50", "100" } };
  for ( int i = 0; i < ranges.size(); ++i )
  {
    const quint32 id = static_cast<quint32>( i + 1 );
    f.curve( id, square( i ) ).surface( id, { { Ref { 120, id } } } );
    f.feature( id, DepthArea, { Ref { 130, id } }, { Attr { DepthMinimum, ranges.at( i ).first }, Attr { DepthMaximum, ranges.at( i ).second } } );
    f.point( 10 + id, i + 0.5, 0.5 ).feature( 10 + id, UnderwaterAwashRock, { Ref { 110, 10 + id } }, rockAttrs );
  }
  f.point( 20, 1.2, 0.2 ).feature( 20, BuoyCardinal, { Ref { 110, 20 } }, { Attr { CardinalCategory, "1" } } );
  f.point( 21, 1.4, 0.2 ).feature( 21, BuoyNewDangerMarking, { Ref { 110, 21 } } );
  f.point( 22, 1.6, 0.2 ).feature( 22, BuoyEmergencyWreckMarking, { Ref { 110, 22 } } );
  return f.bytes();
}
} // namespace

class TestPortrayalEditionOne : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void isolatedDangersOnlyInDeepWater();
    void renamedTypesDrawnByTheirSuccessors();
    void editionTwoAsItIs();

  private:
    //! Portrays the point feature; its outcome and strings.
    QString portray( int recordId, PortrayalOutcomeCounts::Outcome *outcome = nullptr );
    void load( const QByteArray &bytes );

    std::unique_ptr<PortrayalEngine> engine;
    std::unique_ptr<VeskS101Dataset> dataset;
};

void TestPortrayalEditionOne::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
  engine = std::make_unique<PortrayalEngine>();
  engine->rootPath = PortrayalCatalogue::folderIn( TestData::dataDir() );
  QVERIFY( engine->initialise( FeatureCatalogue::instance() ) );
  engine->contextValues.insert( QStringLiteral( "SafetyContour" ), 30.0 );
  engine->markContextChanged();
}

void TestPortrayalEditionOne::init()
{
  dataset = std::make_unique<VeskS101Dataset>();
}

void TestPortrayalEditionOne::cleanup()
{
  engine->setDataset( nullptr );
}

void TestPortrayalEditionOne::load( const QByteArray &bytes )
{
  QString error;
  QVERIFY2( dataset->parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  engine->setDataset( dataset.get() );
}

QString TestPortrayalEditionOne::portray( int recordId, PortrayalOutcomeCounts::Outcome *outcome )
{
  const S101Feature *feature = dataset->findFeature( recordId );
  if ( !feature )
    return QStringLiteral( "no feature %1" ).arg( recordId );
  QList<DrawingInstruction> records;
  engine->buildPointDrawInstructions( *feature, records );
  if ( outcome )
    *outcome = engine->lastOutcome();
  return engine->lastInstructions().join( '|' );
}

void TestPortrayalEditionOne::isolatedDangersOnlyInDeepWater()
{
  load( cell( "1.1" ) );
  // The viewing group of the isolated-danger symbol, empty where there is none. With "Shallow water
  // dangers" on (the catalogue's default) a danger in water shallower than the safety contour gets
  // it too, in the group of dangers in unsafe water; one on a drying bank never.
  const struct
  {
    int recordId;
    const char *withoutShallowDangers;
    const char *withShallowDangers;
  } rocks[] = { { 11, "", "" }, { 12, "", "24020" }, { 13, "14010", "14010" } };
  for ( const bool shallowDangers : { false, true } )
  {
    engine->contextValues.insert( QStringLiteral( "ShallowWaterDangers" ), shallowDangers );
    engine->markContextChanged();
    for ( const auto &rock : rocks )
    {
      PortrayalOutcomeCounts::Outcome outcome;
      const QString strings = portray( rock.recordId, &outcome );
      QVERIFY2( outcome == PortrayalOutcomeCounts::Rule, qPrintable( strings ) );
      const QString group = QString::fromLatin1( shallowDangers ? rock.withShallowDangers : rock.withoutShallowDangers );
      const QRegularExpression danger( "ViewingGroup:(\\d+)[^|]*\\|PointInstruction:ISODGR01" );
      QCOMPARE( danger.match( strings ).captured( 1 ), group );
      // Unknown depth and no isolated danger: a rock symbol, never a sounding.
      QVERIFY2( !group.isEmpty() || strings.contains( QRegularExpression( "PointInstruction:UWTROC0[34]" ) ), qPrintable( strings ) );
    }
  }
  engine->contextValues.remove( QStringLiteral( "ShallowWaterDangers" ) );
  engine->markContextChanged();
}

void TestPortrayalEditionOne::renamedTypesDrawnByTheirSuccessors()
{
  load( cell( "1.1" ) );
  for ( const int buoy : { 20, 21, 22 } )
  {
    PortrayalOutcomeCounts::Outcome outcome;
    const QString strings = portray( buoy, &outcome );
    QCOMPARE( outcome, PortrayalOutcomeCounts::Rule );
    QVERIFY2( !strings.contains( "QUESMRK1" ), qPrintable( strings ) );
    QVERIFY2( strings.contains( "ViewingGroup:27010" ), qPrintable( strings ) );
  }
}

void TestPortrayalEditionOne::editionTwoAsItIs()
{
  // In edition 2.0 BuoyCardinal is no type: the catalogue's default draws it. A rock with a surrounding
  // depth but neither sounding nor clearance depth stays without them, and its rule fails as the data says.
  load( cell( "2.0", { Attr { SurroundingDepth, "50" } } ) );
  PortrayalOutcomeCounts::Outcome outcome;
  QVERIFY( portray( 20, &outcome ).contains( "QUESMRK1" ) );
  QCOMPARE( outcome, PortrayalOutcomeCounts::Default );
  for ( const int rock : { 11, 12, 13 } )
  {
    portray( rock, &outcome );
    QCOMPARE( outcome, PortrayalOutcomeCounts::Default );
  }
}

QTEST_GUILESS_MAIN( TestPortrayalEditionOne )
#include "tst_portrayal_editionone.moc"
