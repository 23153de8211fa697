/*
 * Builds small S-101 files in memory and checks how the parse adapts features of product editions
 * before 2.0. Old feature types get the name of their successor with the file's name kept beside
 * it, and rocks, obstructions and wrecks get depths derived from the depth areas they lie in. Each
 * fixture starts with withDsid(), which sets the edition and the code tables; withDepthAreas()
 * adds a fixed ground, and the test adds its own features before parse() fills the dataset. The
 * catalogue must be loaded first, as the parse is handed the global instance. The last test
 * expects a 2.0 file to be left unchanged.
 */
#include "catalogue/FeatureCatalogue.h"
#include "s101/EditionOneFeatures.h"
#include "s101/VeskS101Dataset.h"

#include "Iso8211Writer.h"
#include "S101FileFixture.h"
#include "TestData.h"

#include <QtTest/QtTest>

#include <cmath>
#include <limits>

namespace
{
using Iso8211Fixture::codes;
using S101FileFixture::Attr;
using S101FileFixture::Ref;
using Fixture = S101FileFixture::File;

// Stands for "no derived entry" in the expected values. NaN cannot be confused with a real depth,
// while 0 and negative numbers are valid results here.
const double kNone = std::numeric_limits<double>::quiet_NaN();

// These numbers mean something only inside the fixtures, where the FTCS table ties them to names.
// They run from 1 to 12, and the last is a name that edition 2.0 uses itself.
enum TypeCode : quint16
{
  DepthArea = 1,
  UnderwaterAwashRock,
  Obstruction,
  Wreck,
  DredgedArea,
  BuoyCardinal,
  BeaconLateral,
  RestrictedAreaRegulatory,
  TrafficSeparationZone,
  MooringWarpingFacility,
  Light,
  CardinalBuoy,
};

// Attributes are numbered apart from the feature types, so 1 is a depth area in one table and a
// minimum depth in the other.
enum AttributeCode : quint16
{
  DepthRangeMinimumValue = 1,
  WaterLevelEffect,
  ValueOfSounding,
  SurroundingDepth,
  CategoryOfObstruction,
  CategoryOfMooring,
  CategoryOfDolphin,
};

// Features and attributes are written with numbers only, so every fixture needs these two tables
// to give them names. A new enum value has to be entered here as well before a test can use it.
Fixture withDsid( const QByteArray &productEdition )
{
  Fixture f;
  f.dsid( { { "FTCS", codes( { { "DepthArea", DepthArea },
                               { "UnderwaterAwashRock", UnderwaterAwashRock },
                               { "Obstruction", Obstruction },
                               { "Wreck", Wreck },
                               { "DredgedArea", DredgedArea },
                               { "BuoyCardinal", BuoyCardinal },
                               { "BeaconLateral", BeaconLateral },
                               { "RestrictedAreaRegulatory", RestrictedAreaRegulatory },
                               { "TrafficSeparationZone", TrafficSeparationZone },
                               { "MooringWarpingFacility", MooringWarpingFacility },
                               { "Light", Light },
                               { "CardinalBuoy", CardinalBuoy } } ) },
            { "ATCS", codes( { { "depthRangeMinimumValue", DepthRangeMinimumValue },
                               { "waterLevelEffect", WaterLevelEffect },
                               { "valueOfSounding", ValueOfSounding },
                               { "surroundingDepth", SurroundingDepth },
                               { "categoryOfObstruction", CategoryOfObstruction },
                               { "categoryOfMooringWarpingFacility", CategoryOfMooring },
                               { "categoryOfDolphin", CategoryOfDolphin } } ) } },
          productEdition );
  return f;
}

// Five points counter-clockwise from the lower left corner, the last repeating the first so that
// the ring is closed.
QVector<QPointF> box( double x0, double y0, double x1, double y1 )
{
  return { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 }, { x0, y0 } };
}

// The returned pointer is the caller's own dataset, given back for chaining; features reached
// through it live only as long as that dataset.
VeskS101Dataset *parse( const QByteArray &bytes, VeskS101Dataset &dataset )
{
  QString error;
  // QVERIFY cannot be used in a function that returns a value, and a fixture that does not parse
  // makes the test meaningless, so the program is aborted.
  if ( !dataset.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), FeatureCatalogue::instance(), error ) )
    qFatal( "fixture does not parse: %s", qPrintable( error ) );
  return &dataset;
}

//! The value of the derived entry \a name, or NaN; fails when an entry of that name is both in the file and derived.
double derivedValue( const S101Feature &feature, const QString &name )
{
  double value = kNone;
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    // An entry from the file is passed over even if its name matches. This is how a row can expect
    // NaN for a rock that brings its own surroundingDepth.
    if ( attribute.name == name && attribute.derived )
      value = attribute.value.toDouble();
  }
  return value;
}

// NaN never equals itself, so two missing values need a case of their own. If only one side is NaN
// the difference is NaN too, and the comparison gives false.
bool sameValue( double a, double b )
{
  return ( std::isnan( a ) && std::isnan( b ) ) || std::fabs( a - b ) < 1e-9;
}

/**
 * Depth areas side by side along y 0..1: drying (-2) at x 0..1, 5 m at 1..2, 50 m at 2..3 with a
 * hole at 2.4..2.6 that a 12 m dredged area fills.
 */
Fixture withDepthAreas( const QByteArray &productEdition )
{
  Fixture f = withDsid( productEdition );
  // Neighbouring areas have curves of their own but equal coordinates along x = 1 and x = 2, so a
  // danger can lie exactly on an edge between two depths.
  f.curve( 1, box( 0, 0, 1, 1 ) ).curve( 2, box( 1, 0, 2, 1 ) ).curve( 3, box( 2, 0, 3, 1 ) ).curve( 4, box( 2.4, 0.4, 2.6, 0.6 ) );
  f.surface( 1, { { Ref { 120, 1 } } } ).surface( 2, { { Ref { 120, 2 } } } );
  // In these references 110 stands for a point, 120 for a curve and 130 for a surface. Curve 4 is
  // used twice, as the hole of surface 3 and as the outline of surface 4, so the dredged area
  // fills the hole exactly.
  f.surface( 3, { { Ref { 120, 3 } }, { Ref { 120, 4, 1, 2 } } } ).surface( 4, { { Ref { 120, 4 } } } );
  f.feature( 1, DepthArea, { Ref { 130, 1 } }, { Attr { DepthRangeMinimumValue, "-2" } } );
  f.feature( 2, DepthArea, { Ref { 130, 2 } }, { Attr { DepthRangeMinimumValue, "5" } } );
  f.feature( 3, DepthArea, { Ref { 130, 3 } }, { Attr { DepthRangeMinimumValue, "50" } } );
  f.feature( 4, DredgedArea, { Ref { 130, 4 } }, { Attr { DepthRangeMinimumValue, "12" } } );
  // A 40 m area of many edges: a circle of radius 1 around (10, 10).
  QVector<QPointF> circle;
  // There are 97 points, one every 3.75 degrees, and the last one is a full turn after the first.
  for ( int i = 0; i <= 96; ++i )
    circle << QPointF( 10 + std::cos( i * M_PI / 48 ), 10 + std::sin( i * M_PI / 48 ) );
  // The last point is copied from the first, so the ring closes exactly however the sine and
  // cosine of a full turn are rounded.
  circle.last() = circle.first();
  f.curve( 5, circle ).surface( 5, { { Ref { 120, 5 } } } );
  f.feature( 5, DepthArea, { Ref { 130, 5 } }, { Attr { DepthRangeMinimumValue, "40" } } );
  return f;
}
} // namespace

// Both types are used in lists as test columns, and QList is known to the meta-type system once
// its element type is. The macros must stand outside the unnamed namespace.
Q_DECLARE_METATYPE( Ref )
Q_DECLARE_METATYPE( Attr )

class TestS101EditionOne : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void productEditions_data();
    void productEditions();
    void successorTypes_data();
    void successorTypes();
    void dangerDepths_data();
    void dangerDepths();
    void editionTwoIsLeftAsItIs();
};

void TestS101EditionOne::initTestCase()
{
  // The files are built in memory, but the catalogue still comes from the test data, so this suite
  // depends on that data too.
  VESK_REQUIRE_REAL_DATA();
  QString error;
  QVERIFY2( FeatureCatalogue::loadGlobal( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
}

// "10.1" tells a numeric comparison from one by characters, which would sort it before "2.0".
// Spaces around the number are ignored. An edition that is empty or no number does not count as
// old, so such a file is left unchanged.
void TestS101EditionOne::productEditions_data()
{
  QTest::addColumn<QString>( "edition" );
  QTest::addColumn<bool>( "beforeTwo" );
  QTest::newRow( "1.1" ) << "1.1" << true;
  QTest::newRow( "1.0.2" ) << "1.0.2" << true;
  QTest::newRow( "0.5" ) << " 0.5 " << true;
  QTest::newRow( "2.0" ) << "2.0" << false;
  QTest::newRow( "2.0.0" ) << "2.0.0" << false;
  QTest::newRow( "10.1" ) << "10.1" << false;
  QTest::newRow( "empty" ) << "" << false;
  QTest::newRow( "not a number" ) << "draft" << false;
}

// Asks the edition check directly, without building a file.
void TestS101EditionOne::productEditions()
{
  QFETCH( QString, edition );
  QFETCH( bool, beforeTwo );
  QCOMPARE( EditionOneFeatures::isBeforeEditionTwo( edition ), beforeTwo );
}

// A category of 0 means that the feature is written without that attribute. The file's type name
// is expected to be empty when the name did not change, and the display text then has no part in
// brackets.
void TestS101EditionOne::successorTypes_data()
{
  QTest::addColumn<int>( "type" );
  QTest::addColumn<int>( "category" );
  QTest::addColumn<QString>( "typeName" );
  QTest::addColumn<QString>( "fileTypeName" );
  QTest::addColumn<QString>( "display" );

  QTest::newRow( "buoy" ) << int( BuoyCardinal ) << 0 << "CardinalBuoy" << "BuoyCardinal" << "CardinalBuoy (BuoyCardinal)";
  QTest::newRow( "beacon" ) << int( BeaconLateral ) << 0 << "LateralBeacon" << "BeaconLateral" << "LateralBeacon (BeaconLateral)";
  QTest::newRow( "restricted area" ) << int( RestrictedAreaRegulatory ) << 0 << "RestrictedArea" << "RestrictedAreaRegulatory"
                                     << "RestrictedArea (RestrictedAreaRegulatory)";
  QTest::newRow( "separation zone" ) << int( TrafficSeparationZone ) << 0 << "SeparationZoneOrLine" << "TrafficSeparationZone"
                                     << "SeparationZoneOrLine (TrafficSeparationZone)";
  // For this type the name alone does not decide: the category picks the successor, and categories
  // 1 and 2 both lead to a dolphin.
  QTest::newRow( "dolphin" ) << int( MooringWarpingFacility ) << 1 << "Dolphin" << "MooringWarpingFacility"
                             << "Dolphin (MooringWarpingFacility)";
  QTest::newRow( "deviation dolphin" ) << int( MooringWarpingFacility ) << 2 << "Dolphin" << "MooringWarpingFacility"
                                       << "Dolphin (MooringWarpingFacility)";
  QTest::newRow( "bollard" ) << int( MooringWarpingFacility ) << 3 << "Bollard" << "MooringWarpingFacility"
                             << "Bollard (MooringWarpingFacility)";
  QTest::newRow( "pile" ) << int( MooringWarpingFacility ) << 5 << "Pile" << "MooringWarpingFacility" << "Pile (MooringWarpingFacility)";
  QTest::newRow( "mooring buoy" ) << int( MooringWarpingFacility ) << 7 << "MooringBuoy" << "MooringWarpingFacility"
                                  << "MooringBuoy (MooringWarpingFacility)";
  // Category 6 has no successor in this table, so the feature keeps its old name and nothing is
  // recorded as the file's name.
  QTest::newRow( "mooring cable stays" ) << int( MooringWarpingFacility ) << 6 << "MooringWarpingFacility" << "" << "MooringWarpingFacility";
  QTest::newRow( "light stays" ) << int( Light ) << 0 << "Light" << "" << "Light";
  // A name that is already the new one must pass through an old edition untouched, without being
  // recorded as renamed.
  QTest::newRow( "a 2.0.0 name stays" ) << int( CardinalBuoy ) << 0 << "CardinalBuoy" << "" << "CardinalBuoy";
}

void TestS101EditionOne::successorTypes()
{
  QFETCH( int, type );
  QFETCH( int, category );
  QFETCH( QString, typeName );
  QFETCH( QString, fileTypeName );
  QFETCH( QString, display );

  QList<Attr> attrs;
  if ( category )
    attrs << Attr { CategoryOfMooring, QByteArray::number( category ) };
  Fixture f = withDsid( "1.1" );
  f.point( 1, 0, 0 ).feature( 1, static_cast<quint16>( type ), { Ref { 110, 1 } }, attrs );
  VeskS101Dataset dataset;
  // The reference points into the dataset, which is declared in the same scope and so outlives it.
  const S101Feature &feature = parse( f.bytes(), dataset )->features.at( 0 );
  QCOMPARE( feature.typeName, typeName );
  QCOMPARE( feature.fileTypeName, fileTypeName );
  QCOMPARE( feature.displayTypeName(), display );
  // Only the name changes. A cardinal buoy keeps code 6 from the file, although this fixture's
  // table lists the successor's name under 12.
  QCOMPARE( feature.typeCode, static_cast<quint16>( type ) );
  // The successor of a deviation dolphin is told what it is; every file attribute stays.
  QCOMPARE( derivedValue( feature, QStringLiteral( "categoryOfDolphin" ) ), category == 2 ? 2.0 : kNone );
  // The derived entry is added to the file's attributes and replaces none: category 2 gives one
  // from the file and one derived, category 1 gives one, and no category gives none.
  QCOMPARE( feature.attributes.size(), attrs.size() + ( category == 2 ? 1 : 0 ) );
}

// The two depths follow different rules in these rows. The surrounding depth is that of the
// deepest area the danger lies in. The clearance is 0.01, or 0 for some water levels and for foul
// areas, or the depth of a drying area if the danger reaches one. NaN means that no entry may be
// derived.
void TestS101EditionOne::dangerDepths_data()
{
  QTest::addColumn<int>( "type" );
  QTest::addColumn<QList<Ref>>( "geometry" );
  QTest::addColumn<QList<Attr>>( "attrs" );
  QTest::addColumn<double>( "surrounding" );
  QTest::addColumn<double>( "clearance" );

  // The ids refer to points that dangerDepths() creates, so the two functions have to be changed
  // together.
  const QList<Ref> onDryingBank { Ref { 110, 10 } };
  const QList<Ref> inFiveMetres { Ref { 110, 11 } };
  const QList<Ref> inFiftyMetres { Ref { 110, 12 } };
  const QList<Ref> inHole { Ref { 110, 13 } };
  const QList<Ref> outside { Ref { 110, 14 } };
  const QList<Ref> onBoundary { Ref { 110, 15 } };

  // The drying area has a minimum depth of -2, below the usual 0.01, so it gives both values.
  QTest::newRow( "rock on a drying bank" ) << int( UnderwaterAwashRock ) << onDryingBank << QList<Attr>() << -2.0 << -2.0;
  QTest::newRow( "rock in 5 m" ) << int( UnderwaterAwashRock ) << inFiveMetres << QList<Attr>() << 5.0 << 0.01;
  QTest::newRow( "rock in 50 m" ) << int( UnderwaterAwashRock ) << inFiftyMetres << QList<Attr>() << 50.0 << 0.01;
  // The point at (2.5, 0.5) is inside the outer ring of the 50 m area but also inside its hole, so
  // only the 12 m dredged area counts.
  QTest::newRow( "rock in a hole, in the dredged area" ) << int( UnderwaterAwashRock ) << inHole << QList<Attr>() << 12.0 << 0.01;
  // At x = 1 the rock touches the drying area and the 5 m area and is inside neither. Both count
  // then: 5 as the deeper one for the surrounding depth, -2 as the shallower one for the
  // clearance.
  QTest::newRow( "rock on two areas' boundary" ) << int( UnderwaterAwashRock ) << onBoundary << QList<Attr>() << 5.0 << -2.0;
  // The point is about 0.59 from the centre of a circle of radius 1, so it is inside.
  QTest::newRow( "rock inside a round area" ) << int( UnderwaterAwashRock ) << QList<Ref> { Ref { 110, 16 } } << QList<Attr>() << 40.0
                                                     << 0.01;
  // This point is about 1.12 from the centre but still within the square around the circle. A test
  // of the bounding box alone would wrongly give 40.
  QTest::newRow( "rock in its box, outside the round" ) << int( UnderwaterAwashRock ) << QList<Ref> { Ref { 110, 17 } } << QList<Attr>() << kNone
                                                   << 0.01;
  // Without an area there is no surrounding depth, yet the clearance is still derived.
  QTest::newRow( "rock outside every area" ) << int( UnderwaterAwashRock ) << outside << QList<Attr>() << kNone << 0.01;
  QTest::newRow( "awash rock outside" ) << int( UnderwaterAwashRock ) << outside << QList<Attr> { Attr { WaterLevelEffect, "5" } } << kNone
                                        << 0.0;
  // The water level decides the clearance even in 50 m of water, while the surrounding depth still
  // comes from the area.
  QTest::newRow( "rock covering and uncovering" ) << int( UnderwaterAwashRock ) << inFiftyMetres
                                                  << QList<Attr> { Attr { WaterLevelEffect, "4" } } << 50.0 << 0.0;
  QTest::newRow( "foul area outside" ) << int( Obstruction ) << outside << QList<Attr> { Attr { CategoryOfObstruction, "6" } } << kNone << 0.0;
  // A danger with its own sounding needs no assumed clearance, but its surrounding depth is
  // derived all the same.
  QTest::newRow( "sounded obstruction" ) << int( Obstruction ) << inFiftyMetres << QList<Attr> { Attr { ValueOfSounding, "3.5" } } << 50.0
                                         << kNone;
  QTest::newRow( "empty sounding is no sounding" ) << int( Obstruction ) << inFiftyMetres << QList<Attr> { Attr { ValueOfSounding, "" } }
                                                   << 50.0 << 0.01;
  // The file's own value suppresses the derived one. The clearance does not depend on it and is
  // still added.
  QTest::newRow( "own surrounding depth kept" ) << int( UnderwaterAwashRock ) << inFiftyMetres
                                                << QList<Attr> { Attr { SurroundingDepth, "7" } } << kNone << 0.01;
  // The line runs from x = 0.5 to 2.2 through -2, 5 and 50 m. It takes the deepest for the
  // surrounding depth and the drying height for the clearance, and ends before the hole at 2.4.
  QTest::newRow( "line across three areas" ) << int( Obstruction ) << QList<Ref> { Ref { 120, 20 } } << QList<Attr>() << 50.0 << -2.0;
  // This wreck lies wholly in the hole, so the area around it must not count. The next one is
  // larger than the hole and overlaps both areas, so the deeper 50 wins over 12.
  QTest::newRow( "wreck inside the hole" ) << int( Wreck ) << QList<Ref> { Ref { 130, 21 } } << QList<Attr>() << 12.0 << 0.01;
  QTest::newRow( "wreck around the dredged area" ) << int( Wreck ) << QList<Ref> { Ref { 130, 22 } } << QList<Attr>() << 50.0 << 0.01;
  // Touching is not overlapping: areas met only at an edge or a point count only for a danger that
  // overlaps no area at all.
  const QList<Attr> foul { Attr { CategoryOfObstruction, "6" } };
  // The right side of this box lies on x = 2, the edge of the 50 m area. The next row moves it to
  // 2.1, and that narrow overlap is enough to change the result from 5 to 50.
  QTest::newRow( "foul area in 5 m touching 50 m" ) << int( Obstruction ) << QList<Ref> { Ref { 130, 23 } } << foul << 5.0 << 0.0;
  QTest::newRow( "foul area reaching into 50 m" ) << int( Obstruction ) << QList<Ref> { Ref { 130, 24 } } << foul << 50.0 << 0.0;
  QTest::newRow( "foul area touching 50 m at a corner" ) << int( Obstruction ) << QList<Ref> { Ref { 130, 25 } } << foul << 5.0 << 0.0;
  // The danger uses the same curve as the depth area, so every edge is shared and no corner lies
  // strictly inside. It must still count as overlapping.
  QTest::newRow( "foul area that is the 5 m area's ring" ) << int( Obstruction ) << QList<Ref> { Ref { 130, 26 } } << foul << 5.0 << 0.0;
  QTest::newRow( "foul area filling the hole, touching 50 m" ) << int( Obstruction ) << QList<Ref> { Ref { 130, 27 } } << foul << 12.0 << 0.0;
  QTest::newRow( "line ending on 50 m" ) << int( Obstruction ) << QList<Ref> { Ref { 120, 28 } } << QList<Attr>() << 5.0 << 0.01;
  // Part of this line runs along x = 2, but the rest is inside the 5 m area, so the 50 m area is
  // only touched and does not count.
  QTest::newRow( "line along 50 m's edge in 5 m" ) << int( Obstruction ) << QList<Ref> { Ref { 120, 29 } } << QList<Attr>() << 5.0 << 0.01;
  // This line lies on the shared edge for its whole length and is inside no area, so the touched
  // ones count and the deeper is taken.
  QTest::newRow( "line on the edge between 5 and 50 m" ) << int( Obstruction ) << QList<Ref> { Ref { 120, 30 } } << QList<Attr>() << 50.0
                                                          << 0.01;
  // Each part of a line lies on one side of an area only where no edge of the area comes near it:
  // the part after a point on the 5 and 50 m areas' edge runs through 50 m, ending on its far edge.
  QTest::newRow( "line turning on an edge into 50 m" ) << int( Obstruction ) << QList<Ref> { Ref { 120, 31 } } << QList<Attr>() << 50.0 << 0.01;
  // An edge of the 30 m triangle that starts where the obstruction's edges do still runs through the
  // obstruction: only an edge both share lies on its boundary. The obstruction lies in 10 m too.
  QTest::newRow( "area inside, met at its corners" ) << int( Obstruction ) << QList<Ref> { Ref { 130, 42 } } << QList<Attr>() << 30.0 << 0.01;
  // Light is the one type in these rows that gets no derived depth, although it stands in the 50 m
  // area.
  QTest::newRow( "a light is no danger" ) << int( Light ) << inFiftyMetres << QList<Attr>() << kNone << kNone;
}

void TestS101EditionOne::dangerDepths()
{
  QFETCH( int, type );
  QFETCH( QList<Ref>, geometry );
  QFETCH( QList<Attr>, attrs );
  QFETCH( double, surrounding );
  QFETCH( double, clearance );

  // Every row gets the same ground and the same set of shapes. The row only chooses which shape
  // feature 100 refers to, so the unused ones have no effect.
  Fixture f = withDepthAreas( "1.1" );
  f.point( 10, 0.5, 0.5 ).point( 11, 1.5, 0.5 ).point( 12, 2.2, 0.5 ).point( 13, 2.5, 0.5 ).point( 14, 5, 5 ).point( 15, 1, 0.5 );
  f.point( 16, 10.2, 10.55 ).point( 17, 10.95, 10.6 );
  f.curve( 20, { { 0.5, 0.5 }, { 2.2, 0.5 } } );
  f.curve( 21, box( 2.45, 0.45, 2.55, 0.55 ) ).surface( 21, { { Ref { 120, 21 } } } );
  f.curve( 22, box( 2.3, 0.3, 2.7, 0.7 ) ).surface( 22, { { Ref { 120, 22 } } } );
  f.curve( 23, box( 1.5, 0.2, 2, 0.8 ) ).surface( 23, { { Ref { 120, 23 } } } );
  f.curve( 24, box( 1.5, 0.2, 2.1, 0.8 ) ).surface( 24, { { Ref { 120, 24 } } } );
  // The triangle touches the 50 m area at (2, 1) only; its other corners lie inside the 5 m area.
  f.curve( 25, { { 2, 1 }, { 1.5, 0.5 }, { 1.2, 0.9 }, { 2, 1 } } ).surface( 25, { { Ref { 120, 25 } } } );
  f.surface( 26, { { Ref { 120, 2 } } } ).surface( 27, { { Ref { 120, 4 } } } );
  f.curve( 28, { { 1.5, 0.5 }, { 2, 0.5 } } ).curve( 29, { { 1.8, 0 }, { 1.8, 0.5 }, { 2, 0.5 }, { 2, 0.8 }, { 1.8, 0.8 } } );
  f.curve( 30, { { 2, 0.2 }, { 2, 0.8 } } ).curve( 31, { { 1.5, 0.3 }, { 2, 0.3 }, { 3, 0.3 } } );
  // The 30 m triangle and the 10 m box around it lie far from the other areas, so they matter only
  // to the row that uses surface 42.
  f.curve( 40, { { 20, 20 }, { 21, 20 }, { 20, 21 }, { 20, 20 } } ).surface( 40, { { Ref { 120, 40 } } } );
  f.curve( 41, box( 19, 19, 22, 22 ) ).surface( 41, { { Ref { 120, 41 } } } );
  f.feature( 6, DepthArea, { Ref { 130, 40 } }, { Attr { DepthRangeMinimumValue, "30" } } );
  f.feature( 7, DepthArea, { Ref { 130, 41 } }, { Attr { DepthRangeMinimumValue, "10" } } );
  // The outline passes through all three corners of the triangle and bulges outwards between them.
  // The triangle is therefore inside although none of its corners is, and the deeper 30 is
  // expected over 10.
  f.curve( 42, { { 20, 20 }, { 20.5, 19.5 }, { 21, 20 }, { 21.5, 20.5 }, { 20, 21 }, { 19.5, 20.5 }, { 20, 20 } } ).surface( 42, { { Ref { 120, 42 } } } );
  f.feature( 100, static_cast<quint16>( type ), geometry, attrs );
  VeskS101Dataset dataset;
  const S101Feature &feature = *parse( f.bytes(), dataset )->findFeature( 100 );

  const double derivedSurrounding = derivedValue( feature, QStringLiteral( "surroundingDepth" ) );
  const double derivedClearance = derivedValue( feature, QStringLiteral( "defaultClearanceDepth" ) );
  // sameValue() is needed because many rows expect NaN. The message shows the value that was
  // derived, which a plain QVERIFY would not.
  QVERIFY2( sameValue( derivedSurrounding, surrounding ), qPrintable( QString::number( derivedSurrounding ) ) );
  QVERIFY2( sameValue( derivedClearance, clearance ), qPrintable( QString::number( derivedClearance ) ) );
  // The derived entries resolve through the catalogue like the file's own.
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    // A derived entry must have its value type filled in too, so code that reads attributes by
    // type treats it like one from the file.
    if ( attribute.derived )
      QCOMPARE( attribute.valueType, QStringLiteral( "real" ) );
  }
}

// The rocks lie at (2.2, 0.5), where edition 1.1 derives a surrounding depth of 50 and a clearance
// of 0.01. The same ground is used here so that an entry left out is due to the edition and not to
// a missing area.
void TestS101EditionOne::editionTwoIsLeftAsItIs()
{
  Fixture f = withDepthAreas( "2.0" );
  f.point( 12, 2.2, 0.5 );
  f.feature( 100, BuoyCardinal, { Ref { 110, 12 } } );
  f.feature( 101, UnderwaterAwashRock, { Ref { 110, 12 } }, { Attr { SurroundingDepth, "7" } } );
  f.feature( 102, UnderwaterAwashRock, { Ref { 110, 12 } } );
  VeskS101Dataset dataset;
  parse( f.bytes(), dataset );
  // Edition 1.1 would rename this type. Here the old name stays, and no file name is recorded
  // beside it.
  QCOMPARE( dataset.findFeature( 100 )->typeName, QStringLiteral( "BuoyCardinal" ) );
  QVERIFY( dataset.findFeature( 100 )->fileTypeName.isEmpty() );
  // The one attribute written to the file is all there may be; a derived clearance would make it
  // two.
  QCOMPARE( dataset.findFeature( 101 )->attributes.size(), 1 );
  QVERIFY( dataset.findFeature( 102 )->attributes.isEmpty() );
}

QTEST_GUILESS_MAIN( TestS101EditionOne )
#include "tst_s101_editionone.moc"
