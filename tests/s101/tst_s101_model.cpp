/*
 * Checks the in-memory side of the S-101 model with small hand-made inputs: tables that hold and
 * find primitives, a feature that collects references and attributes, and a catalogue that
 * resolves attribute names. Primitives go into a table first, a find call returns their address,
 * and the feature stores that address, so a table has to be filled before references are taken and
 * has to outlive the feature. Each test builds its own tables and features. The catalogue test
 * also writes a small XML file to a temporary folder and loads it.
 */
#include "catalogue/FeatureCatalogue.h"
#include "s101/PrimitiveTable.h"
#include "s101/S101Feature.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>

namespace
{
// Sets just the name and value. The code and value type are left for addAttribute to fill in,
// which catalogueResolution checks.
FeatureAttribute attribute( const QString &name, const QString &value )
{
  FeatureAttribute a;
  a.name = name;
  a.value = value;
  return a;
}

// Gives (0,0), (1,2), (2,4) and so on, with an empty list for 0. The tests look at how many points
// were stored, so the shape does not matter; the last point differs from the first, so a ring made
// this way is not closed.
QVector<QPointF> points( int count )
{
  QVector<QPointF> list;
  for ( int i = 0; i < count; ++i )
    list << QPointF( i, i * 2 );
  return list;
}
}

// Qt Test runs the private slots as tests in the order they are declared, which is what lets the
// last one stay last.
class TestS101Model : public QObject
{
    Q_OBJECT

  private slots:
    void pointTable();
    void repeatedIdentifiers();
    void minimumSizes();
    void reservedTableKeepsAddresses();
    // The _data suffix makes Qt Test call this first and then run primitivePrecedence once for
    // each row it adds.
    void primitivePrecedence_data();
    void primitivePrecedence();
    void drawnKinds();
    void attributeLookups();
    void attributeCacheFollowsAdds();
    void referenceBuilders();
    void catalogueResolution(); // changes the global catalogue: keep last
};

void TestS101Model::pointTable()
{
  // appendPoint stores a point without making it findable, while addPoint also registers its
  // identifier. Using 7 for all three calls shows that the appended points neither answer the
  // lookup nor take it over from the added one.
  PrimitiveTable<PointPrimitive> table;
  table.appendPoint( 7, 1.0, 2.0, 12.5 );
  QVERIFY( !table.findPoint( 7 ) ); // a multipoint member is never found
  table.addPoint( 7, 3.0, 4.0 );
  table.appendPoint( 7, 5.0, 6.0, 0.0 );

  QCOMPARE( table.items.size(), std::size_t( 3 ) );
  const PointPrimitive *found = table.findPoint( 7 );
  QVERIFY( found );
  // Items stay in call order, so the added point is the second one. Comparing addresses proves
  // that the lookup returns the stored item and not an equal one.
  QCOMPARE( found, &table.items[1] );
  QCOMPARE( found->x, 3.0 );
  QCOMPARE( found->y, 4.0 );
  // addPoint takes no depth, and NaN marks that. NaN is unequal even to itself, so the check needs
  // isnan and not a comparison.
  QVERIFY( std::isnan( found->z ) );
  QCOMPARE( table.items[0].z, 12.5 );
  QCOMPARE( table.items[2].z, 0.0 ); // a zero depth is still a sounding
  QVERIFY( !table.findPoint( 8 ) );
}

void TestS101Model::repeatedIdentifiers()
{
  // A repeated identifier does not replace the stored item: both stay in the table, and the lookup
  // moves to the later one. Here that is the curve with 5 points, not the one with 2.
  PrimitiveTable<CurvePrimitive> curves;
  curves.addCurve( 3, points( 2 ), 0 );
  curves.addCurve( 3, points( 5 ), 0 );
  QCOMPARE( curves.items.size(), std::size_t( 2 ) );
  QCOMPARE( curves.findCurve( 3 )->points.size(), 5 );

  PrimitiveTable<SurfacePrimitive> surfaces;
  surfaces.addSurface( 9, points( 4 ), {} );
  surfaces.addSurface( 9, points( 6 ), { points( 4 ) } );
  QCOMPARE( surfaces.items.size(), std::size_t( 2 ) );
  QCOMPARE( surfaces.findSurface( 9 )->outerRing.size(), 6 );
  QCOMPARE( surfaces.findSurface( 9 )->innerRings.size(), std::size_t( 1 ) );
}

void TestS101Model::minimumSizes()
{
  // Curves with one point or none are refused without leaving an item or an identifier behind, so
  // identifier 1 can still be used by the valid curve added afterwards.
  PrimitiveTable<CurvePrimitive> curves;
  curves.addCurve( 1, points( 1 ), 0 );
  curves.addCurve( 2, QVector<QPointF>(), 0 );
  QVERIFY( curves.items.empty() );
  QVERIFY( !curves.findCurve( 1 ) );
  curves.addCurve( 1, points( 2 ), 0 );
  QVERIFY( curves.findCurve( 1 ) );

  PrimitiveTable<SurfacePrimitive> surfaces;
  // The outer ring decides: with 3 points the surface is refused although its inner ring has 4. An
  // outer ring of 4 is accepted in repeatedIdentifiers, so the limit lies between the two.
  surfaces.addSurface( 1, points( 3 ), { points( 4 ) } );
  QVERIFY( surfaces.items.empty() );
  QVERIFY( !surfaces.findSurface( 1 ) );
}

void TestS101Model::reservedTableKeepsAddresses()
{
  PrimitiveTable<PointPrimitive> table;
  // S101Feature keeps plain pointers to table items, so items must not move while a table is being
  // filled. The loop brings the table to exactly the reserved 1000 points, and the address taken
  // after the first add must still be the one found at the end.
  table.reserve( 1000 );
  table.addPoint( 1, 0.0, 0.0 );
  const PointPrimitive *first = table.findPoint( 1 );
  for ( int i = 2; i <= 1000; ++i )
    table.addPoint( i, i, i );
  QCOMPARE( table.findPoint( 1 ), first );
  QCOMPARE( table.findPoint( 1000 )->x, 1000.0 );
}

void TestS101Model::primitivePrecedence_data()
{
  // Both columns hold PrimitiveKind values as plain integers, which also allows a row with a value
  // that is no known kind.
  QTest::addColumn<QList<int>>( "kinds" );
  QTest::addColumn<int>( "expected" );
  QTest::newRow( "none" ) << QList<int>() << 0;
  // A point wins over a surface, and in the next row a surface wins over a curve. The winner
  // stands second in both lists, so taking the first reference would fail.
  QTest::newRow( "point and surface" ) << QList<int> { 4, 0 } << 0;
  QTest::newRow( "surface and curve" ) << QList<int> { 2, 4 } << 4;
  QTest::newRow( "composite alone" ) << QList<int> { 3 } << 2;
  QTest::newRow( "curve alone" ) << QList<int> { 2 } << 2;
  QTest::newRow( "multipoint alone" ) << QList<int> { 1 } << 0;
  // A multipoint alone is reported as 0, like a point, but it lacks the point's precedence: next
  // to a curve the answer is 2.
  QTest::newRow( "multipoint and curve" ) << QList<int> { 1, 2 } << 2;
  QTest::newRow( "unknown kind" ) << QList<int> { 9 } << 0;
}

void TestS101Model::primitivePrecedence()
{
  QFETCH( QList<int>, kinds );
  QFETCH( int, expected );
  S101Feature feature( 1, 1, QString() );
  // Identifiers start at 1 because an association with identifier 0 is dropped, as
  // referenceBuilders shows, and the kind would go missing.
  int id = 1;
  for ( const int kind : kinds )
    feature.addSpatialAssociation( static_cast<PrimitiveKind>( kind ), id++ );
  QCOMPARE( static_cast<int>( feature.primitive() ), expected );
}

void TestS101Model::drawnKinds()
{
  // Kinds referenced -> the work lists the feature goes into (point, curve, surface).
  struct Case
  {
    QList<PrimitiveKind> kinds;
    QString lists;
  };
  // Where primitive() picks a single kind, hasDrawnKind answers for each one separately: a surface
  // with a point gives "PS". A multipoint counts as a point and a composite curve as a curve.
  const QList<Case> cases = {
    { {}, "" },
    { { PrimitiveKind::MultiPoint }, "P" },
    { { PrimitiveKind::CompositeCurve }, "C" },
    { { PrimitiveKind::Surface, PrimitiveKind::Point }, "PS" },
    { { PrimitiveKind::Curve, PrimitiveKind::Surface, PrimitiveKind::MultiPoint }, "PCS" },
  };
  for ( const Case &c : cases )
  {
    S101Feature feature( 1, 1, QString() );
    int id = 1;
    for ( const PrimitiveKind kind : c.kinds )
      feature.addSpatialAssociation( kind, id++ );
    QString lists;
    // The letters are added in the fixed order P, C, S, so the expected text does not depend on
    // the order of the references.
    lists += feature.hasDrawnKind( PrimitiveKind::Point ) ? "P" : "";
    lists += feature.hasDrawnKind( PrimitiveKind::Curve ) ? "C" : "";
    lists += feature.hasDrawnKind( PrimitiveKind::Surface ) ? "S" : "";
    QCOMPARE( lists, c.lists );
  }
}

void TestS101Model::attributeLookups()
{
  S101Feature feature( 1, 2, QStringLiteral( "Light" ) );
  // The same name comes twice in different case, first with a value that is no number, so a lookup
  // has to ignore case and also go on past the first match.
  feature.addAttribute( attribute( QStringLiteral( "valueOfNominalRange" ), QStringLiteral( "abc" ) ) );
  feature.addAttribute( attribute( QStringLiteral( "VALUEofNominalRange" ), QStringLiteral( "12.5" ) ) );
  feature.addAttribute( attribute( QStringLiteral( "colour" ), QStringLiteral( "1" ) ) );
  feature.addAttribute( attribute( QStringLiteral( "colour" ), QStringLiteral( "x" ) ) );
  feature.addAttribute( attribute( QStringLiteral( "colour" ), QStringLiteral( "3" ) ) );
  feature.addAttribute( attribute( QStringLiteral( "height" ), QStringLiteral( "abc" ) ) );
  feature.addAttribute( attribute( QString(), QStringLiteral( "5" ) ) );
  feature.addAttribute( attribute( QStringLiteral( " padded" ), QStringLiteral( "5" ) ) );

  QCOMPARE( feature.attributes.size(), 8 );
  // "abc" does not parse, so the search moves on to the second entry and returns 12.5. For height
  // there is no second entry, and the caller's default comes back.
  QCOMPARE( feature.attributeDouble( QStringLiteral( "valueofnominalrange" ), -1.0 ), 12.5 );
  QCOMPARE( feature.attributeDouble( QStringLiteral( "height" ), -1.0 ), -1.0 );
  QCOMPARE( feature.attributeDouble( QStringLiteral( "missing" ), -2.0 ), -2.0 );
  QCOMPARE( feature.attributeInt( QStringLiteral( "COLOUR" ), -1 ), 1 );
  QCOMPARE( feature.attributeInt( QStringLiteral( "valueOfNominalRange" ), -1 ), -1 ); // 12.5 is no integer
  // The list form gathers the values that parse, in the order they were added, and leaves out "x".
  // The single form above stops at the first, 1.
  QCOMPARE( feature.attributeIntList( QStringLiteral( "Colour" ) ), QList<int>( { 1, 3 } ) );
  QVERIFY( feature.attributeIntList( QStringLiteral( "missing" ) ).isEmpty() );
  // An unnamed entry is never found, and names are not trimmed.
  QCOMPARE( feature.attributeInt( QString(), -1 ), -1 );
  QCOMPARE( feature.attributeInt( QStringLiteral( "padded" ), -1 ), -1 );
  // The leading blank is part of the name, so it has to be given in the lookup, while case is
  // still ignored.
  QCOMPARE( feature.attributeInt( QStringLiteral( " PADDED" ), -1 ), 5 );
}

void TestS101Model::attributeCacheFollowsAdds()
{
  S101Feature feature( 1, 2, QString() );
  // This lookup has to come before the adds: a miss that was remembered would hide the entry added
  // later. The longer name added next must not be taken for this one either, although it starts
  // with the same letters.
  QCOMPARE( feature.attributeInt( QStringLiteral( "orientation" ), -1 ), -1 );
  feature.addAttribute( attribute( QStringLiteral( "orientationValue" ), QStringLiteral( "45" ) ) );
  QCOMPARE( feature.attributeInt( QStringLiteral( "orientationValue" ), -1 ), 45 );
  feature.addAttribute( attribute( QStringLiteral( "orientation" ), QStringLiteral( "90" ) ) );
  QCOMPARE( feature.attributeInt( QStringLiteral( "orientation" ), -1 ), 90 );
}

void TestS101Model::referenceBuilders()
{
  PrimitiveTable<PointPrimitive> pointTable;
  pointTable.addPoint( 1, 0, 0 );
  pointTable.addPoint( 2, 0, 0 );
  PrimitiveTable<CurvePrimitive> curveTable;
  curveTable.addCurve( 5, points( 2 ), 0 );

  S101Feature feature( 4, 3, QStringLiteral( "Buoy" ) );
  // Identifier 0 refers to nothing and is dropped, which leaves two of the three calls.
  feature.addSpatialAssociation( PrimitiveKind::Point, 0 );
  feature.addSpatialAssociation( PrimitiveKind::Point, 2 );
  feature.addSpatialAssociation( PrimitiveKind::Point, 2 );
  QCOMPARE( feature.spatialAssociations.size(), std::size_t( 2 ) ); // repeated reference kept twice

  // Null pointers are ignored, so the result of a failed find can be passed straight in, as with
  // curve 6 below. Repeats are dropped and the first position is kept: 2, 1, 2 becomes 2, 1.
  feature.addPointRef( nullptr );
  feature.addPointRef( pointTable.findPoint( 2 ) );
  feature.addPointRef( pointTable.findPoint( 1 ) );
  feature.addPointRef( pointTable.findPoint( 2 ) );
  QCOMPARE( feature.pointRefs, QList<const PointPrimitive *>( { pointTable.findPoint( 2 ), pointTable.findPoint( 1 ) } ) );
  feature.addCurveRef( curveTable.findCurve( 5 ) );
  feature.addCurveRef( curveTable.findCurve( 5 ) );
  feature.addCurveRef( curveTable.findCurve( 6 ) );
  QCOMPARE( feature.curveRefs.size(), 1 );
  feature.addSurfaceRef( nullptr );
  QVERIFY( feature.surfaceRefs.isEmpty() );

  // Multipoint identifiers follow the same rules as the pointers: 0 and repeats are dropped, and
  // 12 stays ahead of 11 because the list is not sorted. Functions are treated differently, and a
  // repeated one is kept.
  feature.addMultiPointId( 0 );
  feature.addMultiPointId( 12 );
  feature.addMultiPointId( 11 );
  feature.addMultiPointId( 12 );
  QCOMPARE( feature.multiPointIds, QList<int>( { 12, 11 } ) );
  feature.addFunction( 3 );
  feature.addFunction( 3 );
  QCOMPARE( feature.function, QList<int>( { 3, 3 } ) );
}

void TestS101Model::catalogueResolution()
{
  // Without a catalogue the code and value type stay empty.
  S101Feature before( 1, 1, QString() );
  before.addAttribute( attribute( QStringLiteral( "VISPRM" ), QStringLiteral( "1" ) ) );
  QVERIFY( before.attributes.at( 0 ).code.isEmpty() );
  QVERIFY( before.attributes.at( 0 ).valueType.isEmpty() );

  QTemporaryDir dir;
  const QString path = dir.filePath( QStringLiteral( "fc.xml" ) );
  QFile file( path );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.write( "<S100_FC_FeatureCatalogue>"
              "<S100_FC_SimpleAttribute><code>visualProminence</code><alias>VISPRM</alias><valueType>enumeration</valueType></S100_FC_SimpleAttribute>"
              "<S100_FC_SimpleAttribute><code>featureName</code><alias>FNAME</alias><valueType>text</valueType></S100_FC_SimpleAttribute>"
              "<S100_FC_ComplexAttribute><code>featureName</code></S100_FC_ComplexAttribute>"
              "<S100_FC_ComplexAttribute><code>sectorCharacteristics</code></S100_FC_ComplexAttribute>"
              "</S100_FC_FeatureCatalogue>" );
  // Closing writes out the buffered text, so load() finds the complete file.
  file.close();
  QString error;
  FeatureCatalogue catalogue;
  QVERIFY2( catalogue.load( path, error ), qPrintable( error ) );

  struct Case
  {
    const char *name;
    const char *code;
    const char *valueType;
  };
  // Codes and aliases have to match exactly here, unlike the attribute lookups of a feature, which
  // ignore case. A name that is not found leaves code and value type empty.
  const Case cases[] = {
    { "VISPRM", "visualProminence", "enumeration" },       // by alias
    { "visualProminence", "visualProminence", "enumeration" }, // by code
    { "featureName", "featureName", "text" },              // a simple attribute wins over a complex one
    { "sectorCharacteristics", "sectorCharacteristics", "complex" },
    { "visprm", "", "" },                                  // the catalogue is case-sensitive
    { "unknownThing", "", "" },
    { "", "", "" },
  };
  S101Feature feature( 1, 1, QString() );
  for ( const Case &c : cases )
    feature.addAttribute( attribute( QString::fromLatin1( c.name ), QStringLiteral( "1" ) ), &catalogue );
  for ( int i = 0; i < feature.attributes.size(); ++i )
  {
    // Pairs attributes with cases by index, which relies on addAttribute keeping each entry in
    // order, even the unnamed one.
    const Case &c = cases[i];
    QCOMPARE( feature.attributes.at( i ).code, QString::fromLatin1( c.code ) );
    QCOMPARE( feature.attributes.at( i ).valueType, QString::fromLatin1( c.valueType ) );
    // Resolving does not rewrite the name: VISPRM gets the code visualProminence and is still
    // called VISPRM.
    QCOMPARE( feature.attributes.at( i ).name, QString::fromLatin1( c.name ) );
  }
}

// The guiless main creates no GUI application, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN( TestS101Model )
#include "tst_s101_model.moc"
