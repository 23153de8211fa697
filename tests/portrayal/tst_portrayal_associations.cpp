#include "catalogue/FeatureCatalogue.h"
#include "portrayal/rules/DatasetAssociations.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/VeskS101Dataset.h"

#include "BrokenCells.h"
#include "S101FileFixture.h"
#include "TestData.h"

#include <lua.hpp>

#include <QtTest>

#include <memory>
#include <vector>

using S101FileFixture::Attr;
using S101FileFixture::Ref;

namespace
{
constexpr quint8 kCurve = 120;
constexpr quint8 kSurface = 130;

// Codes of the fixture's code lists.
enum : quint16
{
  DepthArea = 1,
  LandArea = 2,
  DepthContour = 3,
  ShorelineConstruction = 4
};
enum : quint16
{
  DepthMinimum = 1,
  DepthMaximum = 2,
  ContourValue = 3,
  HorizontalQuality = 4,
  Category = 5
};

/*
 * A strip of five unit squares along x: land on [0,1], then depth areas 0-10, 10-20,
 * 20-50 and 50-100. Square i is the surface 40+i with the bottom curve 20+i, the
 * vertical curves 10+i and 11+i (shared with the neighbours) and the top curve 30+i.
 * Depth contours of 20 and 50 lie on the boundaries 13 and 14; curve 14 carries a
 * spatial quality of low accuracy, as does curve 10, the outer edge of the land, which a
 * shoreline construction shares with the land. The 50-100 area names a nautical information and
 * an association to the 50 contour.
 */
QByteArray strip()
{
  using Iso8211Fixture::codes;
  S101FileFixture::File f;
  f.dsid( { { "FTCS", codes( { { "DepthArea", DepthArea }, { "LandArea", LandArea }, { "DepthContour", DepthContour },
                               { "ShorelineConstruction", ShorelineConstruction } } ) },
            { "ATCS", codes( { { "depthRangeMinimumValue", DepthMinimum }, { "depthRangeMaximumValue", DepthMaximum },
                               { "valueOfDepthContour", ContourValue }, { "qualityOfHorizontalMeasurement", HorizontalQuality },
                               { "categoryOfTemporalVariation", Category } } ) },
            { "ITCS", codes( { { "SpatialQuality", 1 }, { "NauticalInformation", 2 } } ) },
            { "IACS", codes( { { "SpatialAssociation", 1 }, { "AdditionalInformation", 2 } } ) },
            { "FACS", codes( { { "TheContour", 1 } } ) },
            { "ARCS", codes( { { "theQualityInformation", 1 }, { "theInformation", 2 }, { "theContour", 3 } } ) } } );
  f.information( 90, 1, { { HorizontalQuality, "4" } } );
  f.information( 91, 2, { { Category, "1" } } );
  for ( int k = 0; k <= 5; ++k )
  {
    const QList<Iso8211Field> quality = k == 4 || k == 0 ? QList<Iso8211Field> { { "INAS", S101FileFixture::inasField( 90, 1, 1 ) } } : QList<Iso8211Field>();
    f.curve( 10 + k, { { double( k ), 0.0 }, { double( k ), 1.0 } }, quality );
  }
  for ( int i = 0; i < 5; ++i )
  {
    f.curve( 20 + i, { { double( i ), 0.0 }, { i + 1.0, 0.0 } } );
    f.curve( 30 + i, { { i + 1.0, 1.0 }, { double( i ), 1.0 } } );
    f.surface( 40 + i, { { { kCurve, quint32( 20 + i ) }, { kCurve, quint32( 11 + i ) }, { kCurve, quint32( 30 + i ) }, { kCurve, quint32( 10 + i ), 2 } } } );
  }
  f.feature( 100, LandArea, { { kSurface, 40 } } );
  const QList<QPair<QByteArray, QByteArray>> ranges { { "0", "10" }, { "10", "20" }, { "20", "50" }, { "50", "100" } };
  for ( int i = 0; i < ranges.size(); ++i )
  {
    QList<Iso8211Field> extra;
    if ( i == 3 )
      extra = { { "INAS", S101FileFixture::inasField( 91, 2, 2 ) },
                { "FASC", Iso8211Bytes().b11( 100 ).b14( 201 ).b12( 1 ).b12( 3 ).b11( 1 ).end() } };
    f.feature( 101 + i, DepthArea, { { kSurface, quint32( 41 + i ) } },
               { { DepthMinimum, ranges.at( i ).first }, { DepthMaximum, ranges.at( i ).second } }, extra );
  }
  f.feature( 150, ShorelineConstruction, { { kSurface, 40 } } );
  f.feature( 200, DepthContour, { { kCurve, 13 } }, { { ContourValue, "20" } } );
  f.feature( 201, DepthContour, { { kCurve, 14 } }, { { ContourValue, "50" } } );
  return f.bytes();
}

//! The curves that the instruction strings draw in DEPSC, and whether each is dashed.
QMap<int, QString> safetyContourCurves( const QStringList &strings )
{
  QMap<int, QString> curves;
  int reference = 0;
  for ( const QString &entry : strings )
  {
    if ( entry.startsWith( QLatin1String( "SpatialReference:" ) ) )
      reference = entry.mid( 17 ).section( ',', 0, 0 ).toInt();
    else if ( entry.contains( QLatin1String( "ClearGeometry" ) ) )
      reference = 0;
    else if ( entry.contains( QLatin1String( ",DEPSC" ) ) && reference != 0 )
      curves.insert( reference, entry.section( ':', 1 ).section( ',', 0, 0 ) );
  }
  return curves;
}
} // namespace

class TestPortrayalAssociations : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void safetyContour_data();
    void safetyContour();
    void lowAccuracy();
    void rulesSeeAssociations();
    void brokenReferences();
    void compositeCycles_data();
    void compositeCycles();

  private:
    std::unique_ptr<PortrayalEngine> engine;
    VeskS101Dataset dataset;
};

void TestPortrayalAssociations::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
  engine = std::make_unique<PortrayalEngine>();
  engine->rootPath = PortrayalCatalogue::folderIn( TestData::dataDir() );
  QVERIFY( engine->initialise( FeatureCatalogue::instance() ) );
  const QByteArray bytes = strip();
  QVERIFY2( dataset.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  QCOMPARE( static_cast<int>( dataset.features.size() ), 8 );
  engine->setDataset( &dataset );
}

void TestPortrayalAssociations::cleanupTestCase()
{
  if ( engine )
    engine->setDataset( nullptr );
}

void TestPortrayalAssociations::safetyContour_data()
{
  QTest::addColumn<double>( "safetyContour" );
  QTest::addColumn<int>( "curve" );
  QTest::addColumn<QString>( "style" );
  QTest::addColumn<QString>( "label" );

  // The boundary between the last area shallower than the safety contour and the first deeper one;
  // dashed where the curve's spatial quality is of low accuracy, labelled with its contour's value.
  QTest::newRow( "30" ) << 30.0 << 14 << "dash" << "SAFCON25";
  QTest::newRow( "15" ) << 15.0 << 13 << "solid" << "SAFCON22";
  QTest::newRow( "back to 30" ) << 30.0 << 14 << "dash" << "SAFCON25";
}

void TestPortrayalAssociations::safetyContour()
{
  QFETCH( double, safetyContour );
  QFETCH( int, curve );
  QFETCH( QString, style );
  QFETCH( QString, label );
  engine->contextValues.insert( "SafetyContour", safetyContour );
  engine->markContextChanged();

  QMap<int, QString> drawn;
  QStringList labels;
  QList<DrawingInstruction> records;
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.typeName != QLatin1String( "DepthArea" ) )
      continue;
    QVERIFY( engine->buildSurfaceDrawInstructions( feature, records ) );
    const QStringList strings = engine->lastInstructions();
    drawn.insert( safetyContourCurves( strings ) );
    for ( const QString &entry : strings )
    {
      if ( entry.startsWith( QLatin1String( "PointInstruction:SAFCON" ) ) )
        labels << entry.mid( 17 );
    }
    // The line goes to the curve alone, never to the surface's boundary.
    for ( const DrawingInstruction &record : qAsConst( records ) )
    {
      if ( record.lineColorToken == QLatin1String( "DEPSC" ) )
      {
        QCOMPARE( record.primitive, PrimitiveKind::Curve );
        QCOMPARE( record.spatialId, curve );
      }
    }
  }
  QCOMPARE( drawn.keys(), QList<int> { curve } );
  QCOMPARE( drawn.value( curve ), style );
  QVERIFY2( labels.contains( label ), qPrintable( labels.join( ' ' ) ) );

  // The depth contour on that curve leaves it to the depth areas.
  for ( const S101Feature &feature : dataset.features )
  {
    if ( feature.typeName != QLatin1String( "DepthContour" ) )
      continue;
    const bool onSafetyCurve = feature.curveRefs.constFirst()->id == curve;
    QCOMPARE( engine->buildCurveDrawInstructions( feature, records ), !onSafetyCurve );
    QCOMPARE( engine->lastInstructions().join( '|' ).contains( "DEPCN" ), !onSafetyCurve );
  }
}

void TestPortrayalAssociations::lowAccuracy()
{
  // The outline of a shoreline construction: the low-accuracy line on the curve whose quality says so, the plain one elsewhere.
  const S101Feature *shoreline = nullptr;
  for ( const S101Feature &feature : dataset.features )
    shoreline = feature.typeName == QLatin1String( "ShorelineConstruction" ) ? &feature : shoreline;
  QVERIFY( shoreline );
  const auto outline = [&]() {
    QList<DrawingInstruction> records;
    QMap<int, QStringList> lines;
    if ( !engine->buildSurfaceDrawInstructions( *shoreline, records ) )
      return lines;
    // A line on anything but a curve is listed under -1.
    for ( const DrawingInstruction &record : qAsConst( records ) )
    {
      if ( record.kind == DrawingInstruction::KindLine )
        lines[record.primitive == PrimitiveKind::Curve ? record.spatialId : -1] << ( record.lineColorToken.isEmpty() ? record.lineStyle : record.lineColorToken );
    }
    return lines;
  };
  const QMap<int, QStringList> lines = outline();
  QCOMPARE( lines.keys(), ( QList<int> { 10, 11, 20, 30 } ) );
  QCOMPARE( lines.value( 10 ), QStringList { "LOWACC21" } );
  QCOMPARE( lines.value( 11 ), QStringList { "CSTLN" } );

  // Curve 14 has the same quality record: a rule that changes it there changes nothing of the shoreline.
  lua_State *L = engine->luaBridge->luaState();
  QCOMPARE( luaL_dostring( L, "for a in portrayalContext:GetFeatures('DepthArea')[4]:GetFlattenedSpatialAssociations() do "
                              "  if a.SpatialID == 14 then local q = a:GetInformationAssociation('SpatialAssociation') "
                              "    pcall(function() q.qualityOfHorizontalMeasurement = 1 end) "
                              "    pcall(rawset, q, 'qualityOfHorizontalMeasurement', 1) end end" ),
            0 );
  QCOMPARE( outline(), lines );
}

void TestPortrayalAssociations::rulesSeeAssociations()
{
  lua_State *L = engine->luaBridge->luaState();
  const auto eval = [L]( const char *chunk ) {
    const int top = lua_gettop( L );
    QString result;
    if ( luaL_loadstring( L, chunk ) != 0 || lua_pcall( L, 0, 1, 0 ) != 0 )
      result = QStringLiteral( "error: " );
    result += QString::fromUtf8( lua_tostring( L, -1 ) );
    lua_settop( L, top );
    return result;
  };

  // Flattened: the ring's curves in order, with orientation; each with the features using it.
  QCOMPARE( eval( "local r = {} for a in portrayalContext:GetFeatures('DepthArea')[3]:GetFlattenedSpatialAssociations() do "
                  "local codes = {} for _, f in ipairs(a.AssociatedFeatures) do codes[#codes + 1] = f.Code end "
                  "r[#r + 1] = a.SpatialType.Name .. a.SpatialID .. a.Orientation.Name .. '(' .. table.concat(codes, ',') .. ')' end "
                  "return table.concat(r, ' ')" ),
            QStringLiteral( "Curve23Forward(DepthArea) Curve14Forward(DepthArea,DepthArea,DepthContour) "
                            "Curve33Forward(DepthArea) Curve13Reverse(DepthArea,DepthArea,DepthContour)" ) );

  // The same table for a feature wherever it is reached, so rules can compare features.
  QCOMPARE( eval( "local areas = portrayalContext:GetFeatures('DepthArea') "
                  "for a in areas[3]:GetFlattenedSpatialAssociations() do "
                  "  if a.SpatialID == 14 then return tostring(a.AssociatedFeatures[2] == areas[4]) end end" ),
            QStringLiteral( "true" ) );

  // Spatial quality of a curve; none on another.
  QCOMPARE( eval( "for a in portrayalContext:GetFeatures('DepthArea')[4]:GetFlattenedSpatialAssociations() do "
                  "  if a.SpatialID == 14 then local q = a:GetInformationAssociation(unpack(sqParams)) "
                  "    return q.Code .. ':' .. tostring(q.qualityOfHorizontalMeasurement) end end" ),
            QStringLiteral( "SpatialQuality:4" ) );
  QCOMPARE( eval( "return tostring(portrayalContext:GetFeatures('LandArea')[1]:GetFlattenedSpatialAssociations()()"
                  ":GetInformationAssociation(unpack(sqParams)))" ),
            QStringLiteral( "nil" ) );

  // The feature's own information and feature associations, filtered by association, role and type.
  QCOMPARE( eval( "local f = portrayalContext:GetFeatures('DepthArea')[4] "
                  "return #f:GetInformationAssociations('AdditionalInformation') .. ' ' "
                  ".. f:GetInformationAssociation('AdditionalInformation', 'theInformation', 'NauticalInformation').Code .. ' ' "
                  ".. tostring(f:GetInformationAssociation('AdditionalInformation', 'theInformation', 'ServiceHours')) .. ' ' "
                  ".. #f:GetInformationAssociations('SpatialAssociation') .. ' ' "
                  ".. f:GetFeatureAssociations('TheContour')[1].valueOfDepthContour:ToNumber() .. ' ' "
                  ".. #f:GetFeatureAssociations('TheContour', 'other') .. ' ' "
                  ".. #portrayalContext:GetFeatures('DepthArea')[1]:GetFeatureAssociations('TheContour')" ),
            QStringLiteral( "1 NauticalInformation nil 0 50 0 0" ) );

  // The lists a feature or an information record lacks read as empty tables, made on the first
  // read, beside the methods; no rule fills one.
  QCOMPARE( eval( "local areas = portrayalContext:GetFeatures('DepthArea') "
                  "local info = areas[4]:GetInformationAssociation('AdditionalInformation', 'theInformation', 'NauticalInformation') "
                  "local before = rawget(areas[2], 'status') "
                  "return tostring(before) .. ' ' .. #areas[2].status .. ' ' .. tostring(rawget(areas[2], 'status') == areas[2].status) "
                  ".. ' ' .. tostring((pcall(table.insert, areas[2].status, 1))) .. ' ' .. type(areas[2].GetSpatialAssociation) "
                  ".. ' ' .. type(info.status) .. ' ' .. tostring(areas[2].noSuchList)" ),
            QStringLiteral( "nil 0 true false function table nil" ) );

  // A feature's own spatial association.
  QCOMPARE( eval( "local a = portrayalContext:GetFeatures('DepthContour')[1]:GetSpatialAssociation() "
                  "return a.SpatialType.Name .. a.SpatialID .. ' ' .. #a.AssociatedFeatures" ),
            QStringLiteral( "Curve13 3" ) );
}

void TestPortrayalAssociations::brokenReferences()
{
  // A composite that contains itself and a surface whose ring names unknown records: no loop, no crash.
  using Iso8211Fixture::codes;
  S101FileFixture::File f;
  f.dsid( { { "FTCS", codes( { { "DepthArea", DepthArea } } ) } } );
  f.curve( 1, { { 0, 0 }, { 1, 0 } } );
  f.composite( 5, { { kCurve, 1 }, { 125, 5 }, { 125, 6, 2 } } );
  f.composite( 6, { { 125, 5 }, { kCurve, 1, 2 } } );
  f.surface( 7, { { { 125, 5 }, { kCurve, 99 }, { 125, 77 } } } );
  f.feature( 1, DepthArea, { { kSurface, 7 } }, {}, { { "INAS", S101FileFixture::inasField( 12345, 1, 1 ) } } );
  f.feature( 2, DepthArea, { { 125, 6 } } );
  const QByteArray bytes = f.bytes();
  VeskS101Dataset broken;
  QString error;
  QVERIFY2( broken.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), FeatureCatalogue::instance(), error ), qPrintable( error ) );

  engine->setDataset( &broken );
  lua_State *L = engine->luaBridge->luaState();
  const int top = lua_gettop( L );
  QCOMPARE( luaL_loadstring( L, "local n = 0 for _, f in ipairs(portrayalContext:GetFeatures('')) do "
                                "for a in f:GetFlattenedSpatialAssociations() do n = n + #a.AssociatedFeatures end "
                                "n = n + #f:GetInformationAssociations('x') end return n" ),
            0 );
  QCOMPARE( lua_pcall( L, 0, 1, 0 ), 0 );
  QVERIFY( lua_tointeger( L, -1 ) > 0 );
  lua_settop( L, top );
  engine->setDataset( &dataset );
}

void TestPortrayalAssociations::compositeCycles_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<QVector<qint32>>( "cyclic" );
  QTest::addColumn<QVector<qint32>>( "curves" );

  // Expanding every path of 16 references to itself nine deep never ended.
  QTest::newRow( "composite of itself, 16 times" ) << BrokenCells::selfContainingComposite( 16 ) << QVector<qint32> { 20 }
                                                   << QVector<qint32> { 5 };
  QTest::newRow( "composites of each other" ) << BrokenCells::compositeCycle() << QVector<qint32> { 21 } << QVector<qint32> { 5, 6 };
  // Nested 50 deep, the last one back to the first.
  QVector<qint32> chain( 49, 5 );
  chain << 6;
  QTest::newRow( "chain of 50 composites" ) << BrokenCells::compositeChain( 50 ) << QVector<qint32> { 69 } << chain;
}

void TestPortrayalAssociations::compositeCycles()
{
  QFETCH( QByteArray, bytes );
  QFETCH( QVector<qint32>, cyclic );
  QFETCH( QVector<qint32>, curves );
  VeskS101Dataset broken;
  QString error;
  QVERIFY2( broken.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), FeatureCatalogue::instance(), error ), qPrintable( error ) );
  const S101Feature *coastline = broken.findFeature( 5 );
  QVERIFY( coastline );

  // The composite is used without the parts that close the cycle.
  const DatasetAssociations index( broken, FeatureCatalogue::instance() );
  QCOMPARE( index.cyclicComposites(), cyclic );
  QVERIFY( !index.truncated() );
  QVector<qint32> flattened;
  for ( const DatasetAssociations::SpatialRef &ref : index.flattened( *coastline, PrimitiveKind::Curve ) )
    flattened << ref.id;
  QCOMPARE( flattened, curves );
  const int position = index.positionOf( *coastline );
  QVERIFY( index.featuresUsing( PrimitiveKind::Curve, 5 ).contains( position ) );
  QVERIFY( index.featuresUsing( PrimitiveKind::CompositeCurve, 20 ).contains( position ) );

  // The rules draw the coastline, and the other features after it, as they would otherwise.
  engine->setDataset( &broken );
  QList<DrawingInstruction> out;
  QVERIFY( engine->buildCurveDrawInstructions( *coastline, out ) );
  QCOMPARE( engine->lastOutcome(), PortrayalOutcomeCounts::Rule );
  QVERIFY( engine->buildSurfaceDrawInstructions( *broken.findFeature( 1 ), out ) );
  QCOMPARE( engine->lastOutcome(), PortrayalOutcomeCounts::Rule );
  engine->setDataset( &dataset );
}

QTEST_GUILESS_MAIN( TestPortrayalAssociations )
#include "tst_portrayal_associations.moc"
