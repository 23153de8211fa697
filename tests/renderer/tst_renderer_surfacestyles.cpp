/*
 * Tests how depth and land surfaces become styled polygons: numbering styles, merging scale bands,
 * building style keys, mapping dashes to pens, and cutting contained surfaces out of those around
 * them. Several tests are table driven, with a data slot feeding rows to the slot of the same base
 * name. The punching tests build small features in memory, let the builder change the list in
 * place and then inspect the result. Two of them also search the render log, so they depend on the
 * channel that is opened before the first test runs.
 */
#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "diagnostics/DebugLogger.h"
#include "renderer/RenderLog.h"
#include "renderer/SurfaceLayerBuilder.h"
#include "renderer/SurfaceStyle.h"
#include "renderer/SurfaceStyleCollector.h"

#include "QgisTestMain.h"

#include <qgsfeature.h>
#include <qgsfields.h>
#include <qgsgeometry.h>

#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <limits>

namespace
{
using Pair = QPair<int, int>;
using TypeNames = QHash<quint16, QString>;

// Attribute values are set by position, so the two appends and the two setAttribute calls must
// keep the same order: 0 is RCID, 1 is NFTC. The NFTC number gets its meaning from the name table
// that a test passes along with the features.
QgsFeature surfaceFeature( int rcid, int nftc, const QString &wkt )
{
  QgsFields fields;
  fields.append( QgsField( QStringLiteral( "RCID" ), QVariant::Int ) );
  fields.append( QgsField( QStringLiteral( "NFTC" ), QVariant::Int ) );
  QgsFeature feature( fields );
  feature.setAttribute( 0, rcid );
  feature.setAttribute( 1, nftc );
  feature.setGeometry( QgsGeometry::fromWkt( wkt ) );
  return feature;
}

// Each arg() call replaces every occurrence of the lowest numbered marker, so two calls fill all
// ten places. square( 2, 8 ) is a closed ring with an area of 6 * 6 = 36; the expected areas
// further down are worked out this way.
QString square( double from, double to )
{
  return QStringLiteral( "POLYGON((%1 %1, %1 %2, %2 %2, %2 %1, %1 %1))" ).arg( from ).arg( to );
}
} // namespace

// Qt Test finds the private slots by name: initTestCase runs once before the tests, and a slot
// ending in _data supplies the rows for the slot named without that ending. Renaming one of such a
// pair means renaming the other.
class TestSurfaceStyles : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void styleCodes_data();
    void styleCodes();
    void styleCodesNeverRepeat();
    void typeRoles_data();
    void typeRoles();
    void scaleBands_data();
    void scaleBands();
    void styleKey();
    void penStyleFromDashes();
    void punchByTypeName_data();
    void punchByTypeName();
    void punchBadGeometry();
    void punchIsBounded();
    void punchInvalidSurfaces();

  private:
    QString renderLog() const;
    // Holds render.log for the whole run and is removed with the test object. Nothing here empties
    // the log between tests.
    QTemporaryDir logs;
};

// A failed check in initTestCase makes Qt Test skip the test functions, so the log checks do not
// run against a channel that was not opened.
void TestSurfaceStyles::initTestCase()
{
  // The render log goes to the "render" channel while it is open.
  QVERIFY( DebugLogger::instance()->openChannel( "render", logs.filePath( QStringLiteral( "render.log" ) ).toStdString() ) );
}

// Reads the whole file afresh on each call, while the channel is still open. A file that cannot be
// opened gives an empty string, which makes the contains() checks of the callers fail.
QString TestSurfaceStyles::renderLog() const
{
  QFile file( logs.filePath( QStringLiteral( "render.log" ) ) );
  return file.open( QIODevice::ReadOnly ) ? QString::fromUtf8( file.readAll() ) : QString();
}

void TestSurfaceStyles::styleCodes_data()
{
  QTest::addColumn<QList<int>>( "reserved" );
  QTest::addColumn<QList<Pair>>( "pairs" );
  QTest::addColumn<QList<quint32>>( "codes" );

  // The first pair to use type 42 gets 42 itself; { 9, 42 } comes second and gets 50000, the first
  // generated code. { 11, 12 } is second for type 12 and gets 50001. Repeated pairs get the code
  // they had before.
  QTest::newRow( "first of a type keeps its code" )
    << QList<int> { 42, 12 }
    << QList<Pair> { { 7, 42 }, { 9, 42 }, { 7, 42 }, { 7, 12 }, { 11, 12 }, { 9, 42 } }
    << QList<quint32> { 42, 50000, 42, 12, 50001, 50000 };
  // With 50000 and 50001 reserved as types, the second pair of type 42 has to go to 50002. The two
  // types can then still take their own numbers.
  QTest::newRow( "generated codes pass over type codes" )
    << QList<int> { 42, 50000, 50001 }
    << QList<Pair> { { 1, 42 }, { 2, 42 }, { 3, 50000 }, { 4, 50001 } }
    << QList<quint32> { 42, 50002, 50000, 50001 };
  // Nothing is reserved here, so { 2, 42 } takes 50000. When type 50000 turns up later its own
  // number is gone, and it gets the next generated code, 50001.
  QTest::newRow( "type code already handed out" )
    << QList<int>()
    << QList<Pair> { { 1, 42 }, { 2, 42 }, { 3, 50000 } }
    << QList<quint32> { 42, 50000, 50001 };
}

void TestSurfaceStyles::styleCodes()
{
  QFETCH( QList<int>, reserved );
  // The Pair alias is needed here: QFETCH is a macro, and the comma in QPair<int, int> would split
  // its argument.
  QFETCH( QList<Pair>, pairs );
  QFETCH( QList<quint32>, codes );

  QSet<quint16> types;
  for ( int code : reserved )
    types.insert( static_cast<quint16>( code ) );
  SurfaceStyleCodes table( types );
  QList<quint32> got;
  // A code depends on the pairs asked for earlier, so the rows list pairs in call order and one
  // table serves the whole row.
  for ( const Pair &pair : pairs )
    got << table.codeFor( pair.first, static_cast<quint16>( pair.second ) );
  QCOMPARE( got, codes );
}

// The codes 50000 to 65535 number 15536. Two of the 20000 surfaces take the type codes 3 and 7,
// which leaves 19998 that need a generated code, so codes cut to 16 bits would run into each
// other.
void TestSurfaceStyles::styleCodesNeverRepeat()
{
  // More pairs than 16-bit codes from 50000 could name: every surface keeps a style of its own.
  const int pairs = 20000;
  QList<DrawingInstruction> instructions;
  for ( int surface = 1; surface <= pairs; ++surface )
  {
    DrawingInstruction fill;
    fill.primitive = PrimitiveKind::Surface;
    fill.kind = DrawingInstruction::KindAreaFill;
    fill.spatialId = surface;
    fill.fillColorToken = surface % 2 ? QStringLiteral( "DEPVS" ) : QStringLiteral( "DEPDW" );
    instructions << fill;
  }
  SurfaceStyleCollector collector( { 3, 7 } );
  // Each half goes in under one of the two types given to the constructor. The first surface of
  // each half therefore takes the plain type code, which the contains() check relies on.
  collector.add( 3, instructions.mid( 0, pairs / 2 ) );
  collector.add( 7, instructions.mid( pairs / 2 ) );
  const QMap<quint32, SurfaceStyle> &styles = collector.portrayal.styles;
  // Styles are keyed by code, so a repeated code shows up either as a smaller map or as a style
  // holding more than one spatial id.
  QCOMPARE( styles.size(), pairs );
  QVERIFY( styles.contains( 3 ) && styles.contains( 7 ) );
  for ( const SurfaceStyle &style : styles )
    QCOMPARE( style.spatialIds.size(), 1 );
}

void TestSurfaceStyles::typeRoles_data()
{
  QTest::addColumn<QString>( "name" );
  QTest::addColumn<bool>( "punched" );
  QTest::addColumn<bool>( "contained" );
  QTest::addColumn<int>( "priority" );

  QTest::newRow( "DepthArea" ) << "DepthArea" << true << true << 1;
  QTest::newRow( "LandArea" ) << "LandArea" << false << true << 1;
  QTest::newRow( "LandRegion" ) << "LandRegion" << false << false << 8;
  // Names are matched with their case: a lower-case first letter gives the same answers as an
  // unknown type.
  QTest::newRow( "depthArea" ) << "depthArea" << false << false << 8;
  QTest::newRow( "no name" ) << QString() << false << false << 8;
}

void TestSurfaceStyles::typeRoles()
{
  QFETCH( QString, name );
  QFETCH( bool, punched );
  QFETCH( bool, contained );
  QFETCH( int, priority );
  QCOMPARE( SurfaceTypeRole::isPunched( name ), punched );
  QCOMPARE( SurfaceTypeRole::isContained( name ), contained );
  QCOMPARE( SurfaceTypeRole::fallbackPriority( name ), priority );
}

void TestSurfaceStyles::scaleBands_data()
{
  QTest::addColumn<QList<Pair>>( "bands" );
  QTest::addColumn<int>( "minimum" );
  QTest::addColumn<int>( "maximum" );

  // The first band is taken as it stands. Merging it with a default of 0 would give 0, because 0
  // counts as open, and the 59999 would be lost.
  QTest::newRow( "one band" ) << QList<Pair> { { 59999, 0 } } << 59999 << 0;
  QTest::newRow( "same band twice" ) << QList<Pair> { { 59999, 5000 }, { 59999, 5000 } } << 59999 << 5000;
  // Wider means the larger minimum and the smaller maximum, each picked on its own: 59999 over
  // 20000, and 1000 over 5000.
  QTest::newRow( "wider wins" ) << QList<Pair> { { 20000, 5000 }, { 59999, 1000 } } << 59999 << 1000;
  QTest::newRow( "open minimum wins" ) << QList<Pair> { { 20000, 0 }, { 0, 0 } } << 0 << 0;
  QTest::newRow( "open maximum wins" ) << QList<Pair> { { 0, 5000 }, { 0, 0 } } << 0 << 0;
}

void TestSurfaceStyles::scaleBands()
{
  QFETCH( QList<Pair>, bands );
  QFETCH( int, minimum );
  QFETCH( int, maximum );
  SurfaceStyle style;
  for ( const Pair &band : bands )
    style.addScaleBand( band.first, band.second );
  QCOMPARE( style.scaleMinimum, minimum );
  QCOMPARE( style.scaleMaximum, maximum );
}

void TestSurfaceStyles::styleKey()
{
  SurfaceStyle style;
  style.fillColorToken = QStringLiteral( "DEPDW" );
  style.fillTransparency = 0.25;
  style.lineStyle = QStringLiteral( "dash" );
  style.lineWidth = 0.32;
  style.lineColorToken = QStringLiteral( "CHGRD" );
  style.addCentroidSymbol( { QStringLiteral( "ACHARE51" ), 0.0, 1.0 } );
  // The key has twelve fields split by '|'. Counted from 0, the symbol ids, rotations and scales
  // are fields 6 to 8, the palette letter is 9 and the multiplier is 10. Numbers are written with
  // fixed decimals, so 0.25 becomes 0.250.
  const QString key = surfaceStyleKey( style, 0, 1, QStringLiteral( "/pc" ) );
  QCOMPARE( key, QStringLiteral( "DEPDW|0.250||dash|0.320|CHGRD|ACHARE51|0.00|1.000|D|x1|/pc" ) );

  QCOMPARE( surfaceStyleKey( style, 1, 1, QStringLiteral( "/pc" ) ).section( '|', 9, 9 ), QStringLiteral( "K" ) );
  QCOMPARE( surfaceStyleKey( style, 2, 1, QStringLiteral( "/pc" ) ).section( '|', 9, 9 ), QStringLiteral( "N" ) );
  // A palette number outside 0 to 2 falls back to the letter D.
  QCOMPARE( surfaceStyleKey( style, 7, 1, QStringLiteral( "/pc" ) ).section( '|', 9, 9 ), QStringLiteral( "D" ) );
  // The symbol size follows the user's multiplier: a changed multiplier is another symbol.
  QVERIFY( surfaceStyleKey( style, 0, 4, QStringLiteral( "/pc" ) ) != key );

  // Every centroid symbol is part of the key; the same symbol twice is kept once.
  style.addCentroidSymbol( { QStringLiteral( "ACHARE51" ), 0.0, 1.0 } );
  QCOMPARE( surfaceStyleKey( style, 0, 1, QStringLiteral( "/pc" ) ), key );
  // Several symbols are joined by ';' within each field, not one symbol after another, so the
  // number of '|' fields stays the same.
  style.addCentroidSymbol( { QStringLiteral( "ENTRES61" ), 90.0, 1.0 } );
  QCOMPARE( surfaceStyleKey( style, 0, 1, QStringLiteral( "/pc" ) ).section( '|', 6, 8 ),
            QStringLiteral( "ACHARE51;ENTRES61|0.00;90.00|1.000;1.000" ) );
}

void TestSurfaceStyles::penStyleFromDashes()
{
  const QList<Qt::PenStyle> expected { Qt::SolidLine, Qt::DashLine, Qt::DashDotLine, Qt::DashDotDotLine, Qt::DashDotDotLine };
  LineStyle style;
  for ( const Qt::PenStyle pen : expected )
  {
    // The comparison comes before the append, so the passes see 0, 1, 2, 3 and 4 dashes. The last
    // two share a pen: from three dashes on, the style stays DashDotDotLine in the tested range.
    QCOMPARE( penStyleFromDashCount( style ), pen );
    style.dashes.append( LineDash { 0.0, 1.0 } );
  }
}

void TestSurfaceStyles::punchByTypeName_data()
{
  QTest::addColumn<TypeNames>( "names" );
  QTest::addColumn<QList<int>>( "codes" );
  QTest::addColumn<QStringList>( "shapes" );
  QTest::addColumn<QList<double>>( "areas" );

  // The same shapes under two code tables: the role follows the name, not the number.
  const TypeNames datasetA { { 20, QStringLiteral( "DepthArea" ) }, { 12, QStringLiteral( "LandArea" ) }, { 5, QStringLiteral( "LandRegion" ) } };
  const TypeNames datasetB { { 45, QStringLiteral( "DepthArea" ) }, { 20, QStringLiteral( "LandArea" ) }, { 12, QStringLiteral( "LandRegion" ) } };

  // The outer depth area loses the land: 100 - 36 = 64. The inner depth area lies within that hole
  // and is not subtracted a second time. The land keeps its 36 although a depth area lies inside
  // it.
  QTest::newRow( "depth in land in depth: one hole, A" )
    << datasetA << QList<int> { 20, 20, 12 } << QStringList { square( 4, 6 ), square( 0, 10 ), square( 2, 8 ) }
    << QList<double> { 4, 64, 36 };
  QTest::newRow( "depth in land in depth: one hole, B" )
    << datasetB << QList<int> { 45, 45, 20 } << QStringList { square( 4, 6 ), square( 0, 10 ), square( 2, 8 ) }
    << QList<double> { 4, 64, 36 };
  // In table B, code 20 is LandArea and 12 is LandRegion, so no surface in this row may be punched
  // and the large square keeps 100.
  QTest::newRow( "codes of A read with B: land is never punched" )
    << datasetB << QList<int> { 20, 20, 12 } << QStringList { square( 4, 6 ), square( 0, 10 ), square( 2, 8 ) }
    << QList<double> { 4, 100, 36 };
  QTest::newRow( "land area containing depth area" )
    << datasetA << QList<int> { 12, 20 } << QStringList { square( 0, 10 ), square( 2, 8 ) } << QList<double> { 100, 36 };
  // Equal shapes contain each other; if either were cut out of the other, a surface would vanish.
  QTest::newRow( "identical depth areas" )
    << datasetA << QList<int> { 20, 20 } << QStringList { square( 0, 10 ), square( 0, 10 ) } << QList<double> { 100, 100 };
  // Type 5 is LandRegion, and type 0 has no entry in the table. Neither makes a hole.
  QTest::newRow( "other types are not cut out" )
    << datasetA << QList<int> { 20, 5, 0 } << QStringList { square( 0, 10 ), square( 2, 8 ), square( 3, 4 ) }
    << QList<double> { 100, 36, 1 };
  // Both islands come off the same surface: 100 - 1 - 4 = 95.
  QTest::newRow( "two islands" )
    << datasetA << QList<int> { 20, 12, 12 } << QStringList { square( 0, 10 ), square( 1, 2 ), square( 5, 7 ) }
    << QList<double> { 95, 1, 4 };
}

void TestSurfaceStyles::punchByTypeName()
{
  QFETCH( TypeNames, names );
  QFETCH( QList<int>, codes );
  QFETCH( QStringList, shapes );
  QFETCH( QList<double>, areas );

  QList<QgsFeature> features;
  for ( int i = 0; i < codes.size(); ++i )
    features << surfaceFeature( i + 1, codes.at( i ), shapes.at( i ) );
  // The list is changed in place and keeps its order, so result i still belongs to shape i.
  SurfaceLayerBuilder::punchContainmentHoles( features, names );
  for ( int i = 0; i < features.size(); ++i )
    QCOMPARE( features.at( i ).geometry().area(), areas.at( i ) );
}

void TestSurfaceStyles::punchBadGeometry()
{
  const QHash<quint16, QString> names { { 20, QStringLiteral( "DepthArea" ) }, { 12, QStringLiteral( "LandArea" ) } };
  const QStringList shapes {
    QStringLiteral( "POLYGON((0 0, 10 10, 10 0, 0 10, 0 0))" ),  // bow tie
    QStringLiteral( "POLYGON((2 2, 8 8, 8 2, 2 8, 2 2))" ),      // a smaller bow tie inside it
    QStringLiteral( "POLYGON((0 0, 0 10, 10 10, 10 0, 0 0))" ),  // around both
    QStringLiteral( "POLYGON((10 0, 10 10, 20 10, 20 0, 10 0))" ), // touching the square
    QStringLiteral( "POLYGON((0 0, 0 10, 10 10, 10 0, 0 0))" ),  // the square again
    QStringLiteral( "POLYGON EMPTY" ),
  };
  QList<QgsFeature> features;
  // Even positions become depth areas and odd ones land areas, so surfaces that can be punched and
  // surfaces that can be cut out both occur among the bad shapes.
  for ( int i = 0; i < shapes.size(); ++i )
    features << surfaceFeature( i + 1, i % 2 ? 12 : 20, shapes.at( i ) );
  // This feature has the fields but neither attribute values nor a geometry.
  features << QgsFeature( features.first().fields() );
  // A ring with a coordinate that is not a number, inside the square's box.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  QgsFeature broken = surfaceFeature( 9, 12, QString() );
  broken.setGeometry( QgsGeometry::fromPolygonXY( { { { 1, 1 }, { 1, 2 }, { nan, 2 }, { 2, 1 }, { 1, 1 } } } ) );
  features << broken;
  SurfaceLayerBuilder::punchContainmentHoles( features, names );
  QCOMPARE( features.size(), shapes.size() + 2 );
  // The touching square is not inside another surface.
  QCOMPARE( features.at( 3 ).geometry().area(), 100.0 );
}

// 3000 equal squares give 3000 * 2999 / 2, or about 4.5 million, pairs. Equal squares are not
// punched, so the last one keeps its area whether or not the pass reached it; the log line shows
// that it stopped early.
void TestSurfaceStyles::punchIsBounded()
{
  // Surfaces that share one box make every pair a candidate; the pass stops at its budget.
  const QHash<quint16, QString> names { { 20, QStringLiteral( "DepthArea" ) } };
  QList<QgsFeature> features;
  for ( int i = 0; i < 3000; ++i )
    features << surfaceFeature( i + 1, 20, square( 0, 10 ) );
  SurfaceLayerBuilder::punchContainmentHoles( features, names );
  QCOMPARE( features.last().geometry().area(), 100.0 );
  QVERIFY( renderLog().contains( "[SurfaceLayer] containment holes: stopped after " ) );
}

void TestSurfaceStyles::punchInvalidSurfaces()
{
  // GEOS fails on a bow tie every time it is asked: it is asked once, and says so in the render log.
  const QHash<quint16, QString> names { { 20, QStringLiteral( "DepthArea" ) }, { 12, QStringLiteral( "LandArea" ) } };
  // The edges cross near x = 5.45, and the western lobe lies to the left of that. The twenty
  // islands span x 1 to 1.5 and y 3 to 4.95, so each one is a candidate for the same invalid
  // surface.
  QList<QgsFeature> features { surfaceFeature( 1, 20, QStringLiteral( "POLYGON((0 0, 10 10, 10 0, 0 12, 0 0))" ) ) };
  // Islands inside its western lobe.
  for ( int i = 0; i < 20; ++i )
    features << surfaceFeature( 2 + i, 12, QStringLiteral( "POLYGON((1 %1, 1.5 %1, 1.5 %2, 1 %2, 1 %1))" ).arg( 3 + i * 0.1 ).arg( 3.05 + i * 0.1 ) );
  // The handler must be a plain function pointer, so the lambda cannot capture and the list has to
  // be static. A static outlives the call, hence the clear().
  static QStringList passedOn;
  passedOn.clear();
  const QtMessageHandler before = qInstallMessageHandler( []( QtMsgType, const QMessageLogContext &, const QString &message ) { passedOn << message; } );
  {
    // The route is limited to this block: it ends before the previous handler returns, and
    // passedOn holds whatever got past it to Qt's message handler.
    const GeosMessageRoute route;
    SurfaceLayerBuilder::punchContainmentHoles( features, names );
    QCOMPARE( route.count(), 1 );
  }
  qInstallMessageHandler( before );
  QCOMPARE( passedOn, QStringList() );
  const QString log = renderLog();
  QVERIFY2( log.contains( "[SurfaceLayer] containment holes: GEOS failed on 1 invalid surfaces" ) && log.contains( "[GEOS] TopologyException" ), qPrintable( log ) );
}

// The class is declared in a .cpp file, so its moc output has to be included below, after the full
// class definition.
VESK_QGIS_TEST_MAIN( TestSurfaceStyles )
#include "tst_renderer_surfacestyles.moc"
