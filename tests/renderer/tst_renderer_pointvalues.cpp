/*
 * Checks the functions that turn portrayal values into the texts, symbols, figures and placements
 * of points. They are called directly with literal input, without a layer, an engine or a rendered
 * map, and the tests share no state. Most are driven by tables: a _data slot fills rows whose
 * columns the matching test fetches by name, so a new case is usually just a new row.
 */
#include "renderer/PointFeatureValues.h"

#include "RendererFixture.h"

#include <QtTest>

#include <limits>

class TestPointValues : public QObject
{
    Q_OBJECT

  private slots:
    void combinedTexts_data();
    void combinedTexts();
    void textClearOfSymbol_data();
    void textClearOfSymbol();
    void wreckSymbols_data();
    void wreckSymbols();
    void wreckDepthTexts_data();
    void wreckDepthTexts();
    void soundingFigures_data();
    void soundingFigures();
    void alignmentNames();
    void labelPlacement();
};

void TestPointValues::combinedTexts_data()
{
  // Texts as "text@priority", comma-separated, in instruction order.
  QTest::addColumn<QString>( "records" );
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<int>( "priority" );

  // The text with the highest priority leads and gives the label its priority; the others follow
  // on lines of their own.
  QTest::newRow( "higher priority leads" ) << "A@5,B@10" << "B\nA" << 10;
  // Among equal priorities the first text leads. The second A equals the leader and is dropped.
  QTest::newRow( "duplicates of the leader dropped" ) << "A@5,A@5,B@5" << "A\nB" << 5;
  // The repeated B stays, because texts are not compared with each other, only with the leader.
  QTest::newRow( "only the leader is compared" ) << "A@5,B@5,B@5" << "A\nB\nB" << 5;
  QTest::newRow( "single" ) << "Fl R@24" << "Fl R" << 24;
}

void TestPointValues::combinedTexts()
{
  QFETCH( QString, records );
  QFETCH( QString, text );
  QFETCH( int, priority );

  QList<PointTextRecord> list;
  for ( const QString &record : records.split( ',' ) )
  {
    PointTextRecord entry;
    entry.text = record.section( '@', 0, 0 );
    entry.drawingPriority = record.section( '@', 1 ).toInt();
    // The font size borrows the priority as a marker, so the result shows whose style was taken.
    entry.style.fontSize = entry.drawingPriority;
    list << entry;
  }
  const CombinedPointText combined = combinePointTexts( list );
  QCOMPARE( combined.text, text );
  QCOMPARE( combined.drawingPriority, priority );
  // The leader's style goes with the label.
  QCOMPARE( combined.style.fontSize, double( priority ) );
}

// The rows fit a least distance of half the symbol size plus 1: a size of 6 needs 4, a size of 2
// needs 2. An offset of (3, 4) is 5 long and stays, while (0, 1) is stretched to (0, 4).
void TestPointValues::textClearOfSymbol_data()
{
  QTest::addColumn<QPointF>( "offset" );
  QTest::addColumn<double>( "symbolSize" );
  QTest::addColumn<QPointF>( "placed" );

  // A zero offset has no direction to stretch, so the text goes to the right.
  QTest::newRow( "zero goes right" ) << QPointF( 0, 0 ) << 6.0 << QPointF( 4, 0 );
  QTest::newRow( "far enough" ) << QPointF( 3, 4 ) << 6.0 << QPointF( 3, 4 );
  QTest::newRow( "stretched in its direction" ) << QPointF( 0, 1 ) << 6.0 << QPointF( 0, 4 );
  QTest::newRow( "left stays left" ) << QPointF( -1, 0 ) << 2.0 << QPointF( -2, 0 );
}

void TestPointValues::textClearOfSymbol()
{
  QFETCH( QPointF, offset );
  QFETCH( double, symbolSize );
  QFETCH( QPointF, placed );
  QCOMPARE( textOffsetClearOfSymbol( offset, symbolSize ), placed );
}

void TestPointValues::wreckSymbols_data()
{
  // Attributes as "name=value", comma-separated.
  QTest::addColumn<QString>( "symbol" );
  QTest::addColumn<QString>( "attributes" );
  QTest::addColumn<QString>( "result" );

  // A known depth decides first: 10 still gives DANGER01, anything deeper in these rows DANGER02.
  // Without a depth, the wreck's category and the water level choose among the WRECKS symbols.
  QTest::newRow( "depth 10" ) << "FOULGND1" << "VALSOU=10.0" << "DANGER01";
  QTest::newRow( "depth 10.5" ) << "FOULGND1" << "VALSOU=10.5" << "DANGER02";
  QTest::newRow( "S-101 names" ) << "FOULGND1" << "valueOfSounding=12" << "DANGER02";
  QTest::newRow( "clearance depth" ) << "FOULGND1" << "defaultClearanceDepth=4" << "DANGER01";
  QTest::newRow( "awash, dangerous" ) << "FOULGND1" << "CATWRK=1,WATLEV=3" << "WRECKS04";
  QTest::newRow( "awash, not dangerous" ) << "FOULGND1" << "categoryOfWreck=2,waterLevelEffect=3" << "WRECKS05";
  QTest::newRow( "hull showing" ) << "FOULGND1" << "CATWRK=5,WATLEV=7" << "WRECKS01";
  QTest::newRow( "dries" ) << "FOULGND1" << "WATLEV=2" << "WRECKS01";
  QTest::newRow( "other water level" ) << "FOULGND1" << "CATWRK=1,WATLEV=5" << "WRECKS05";
  QTest::newRow( "nothing known" ) << "FOULGND1" << "" << "WRECKS05";
  // The symbol name is matched in any case, but the result is in capitals.
  QTest::newRow( "any case" ) << "foulgnd1" << "VALSOU=3" << "DANGER01";
  // Only the FOULGND1 symbol is replaced; another comes back unchanged, even with a depth present.
  QTest::newRow( "other symbol" ) << "WRECKS02" << "VALSOU=3" << "WRECKS02";
}

void TestPointValues::wreckSymbols()
{
  QFETCH( QString, symbol );
  QFETCH( QString, attributes );
  QFETCH( QString, result );

  QList<FeatureAttribute> list;
  // Without skipping empty parts, the row with no attributes would produce one attribute without a
  // name.
  for ( const QString &pair : attributes.split( ',', Qt::SkipEmptyParts ) )
    list << RendererFixture::attribute( pair.section( '=', 0, 0 ), pair.section( '=', 1 ) );
  const S101Feature wreck = RendererFixture::pointFeature( 1, "Wreck", 1, list );
  QCOMPARE( wreckSymbol( wreck, symbol ), result );
}

void TestPointValues::wreckDepthTexts_data()
{
  QTest::addColumn<double>( "depth" );
  QTest::addColumn<QString>( "text" );

  QTest::newRow( "whole metres" ) << 12.3 << "12";
  // Figures are cut, not rounded, so a wreck is never labelled deeper than it is: 19.99 gives 19.
  QTest::newRow( "never rounds up" ) << 19.99 << "19";
  QTest::newRow( "tenths truncated" ) << 3.46 << "3.4";
  QTest::newRow( "exact tenths" ) << 5.4 << "5.4";
  // Shallow depths keep two decimals. The leading zero goes for 0.25 but stays for the negative
  // -0.4.
  QTest::newRow( "hundredths, zero dropped" ) << 0.25 << ".25";
  QTest::newRow( "drying" ) << -0.4 << "-0.40";
  // An unknown depth is passed as NaN and gives an empty text.
  QTest::newRow( "none" ) << std::numeric_limits<double>::quiet_NaN() << "";
}

void TestPointValues::wreckDepthTexts()
{
  QFETCH( double, depth );
  QFETCH( QString, text );
  QCOMPARE( wreckDepthText( depth ), text );
}

void TestPointValues::soundingFigures_data()
{
  QTest::addColumn<double>( "depth" );
  QTest::addColumn<QString>( "whole" );
  QTest::addColumn<int>( "tenths" );

  QTest::newRow( "whole metres" ) << 5.0 << "5" << 0;
  QTest::newRow( "tenths" ) << 5.4 << "5" << 4;
  QTest::newRow( "truncated, not rounded" ) << 5.46 << "5" << 4;
  QTest::newRow( "below a metre" ) << 0.95 << "0" << 9;
  QTest::newRow( "never rounds up" ) << 2.96 << "2" << 9;
  QTest::newRow( "tiny" ) << 0.05 << "0" << 0;
  // The figures carry no sign: a height of 1.2 above the datum gives 1 and 2, as a depth of 1.2
  // would.
  QTest::newRow( "drying height" ) << -1.2 << "1" << 2;
  // A value a hair below 3.4 still counts as 3.4, although 2.96 above must not become 3. The cut
  // therefore has to allow for tiny storage errors only.
  QTest::newRow( "stored just below" ) << 3.3999999999 << "3" << 4;
  QTest::newRow( "deep" ) << 1234.5 << "1234" << 5;
  // Far beyond any integer type: the digits of the double, nothing undefined.
  QTest::newRow( "absurd" ) << 1.0e300 << QString::number( 1.0e300, 'f', 0 ) << 0;
}

void TestPointValues::soundingFigures()
{
  QFETCH( double, depth );
  QFETCH( QString, whole );
  QFETCH( int, tenths );
  // The leading colons are needed because the test method of the same name hides the free function
  // inside the class.
  const SoundingFigures figures = ::soundingFigures( depth );
  QCOMPARE( figures.whole, whole );
  QCOMPARE( figures.tenths, tenths );
}

void TestPointValues::alignmentNames()
{
  QCOMPARE( horizontalAlignmentName( 0 ), QStringLiteral( "Left" ) );
  QCOMPARE( horizontalAlignmentName( 1 ), QStringLiteral( "Center" ) );
  QCOMPARE( horizontalAlignmentName( 2 ), QStringLiteral( "Right" ) );
  QCOMPARE( verticalAlignmentName( 0 ), QStringLiteral( "Top" ) );
  QCOMPARE( verticalAlignmentName( 1 ), QStringLiteral( "Half" ) );
  QCOMPARE( verticalAlignmentName( 2 ), QStringLiteral( "Bottom" ) );
  // Names match in any case, but sharing the first letters is not enough: SOUNDING is no depth
  // figure.
  QCOMPARE( isDepthFigureSymbol( "SOUNDG13" ), true );
  QCOMPARE( isDepthFigureSymbol( "soundsa1" ), true );
  QCOMPARE( isDepthFigureSymbol( "SOUNDING" ), false );
}

void TestPointValues::labelPlacement()
{
  // The side of the text on the point names the opposite quadrant (QGIS: 0 above left .. 8 below right).
  QCOMPARE( labelQuadrant( "Left", "Half" ), 5 );   // right
  QCOMPARE( labelQuadrant( "Right", "Bottom" ), 0 ); // above left
  QCOMPARE( labelQuadrant( "Center", "Bottom" ), 1 ); // above
  QCOMPARE( labelQuadrant( "Center", "Top" ), 7 );   // below
  // Without alignment names the text goes to the right, as for Left and Half.
  QCOMPARE( labelQuadrant( QString(), QString() ), 5 );

  // Drawing priorities 0 to 30 rank from 0 to 5; texts that must show outrank them all.
  const QList<QPair<QVariant, int>> ranks = { { 30, 5 }, { 0, 0 }, { 45, 5 }, { -6, 0 }, { 9, 2 }, { QVariant(), 3 } };
  // Priorities scale by 5 / 30 and are rounded, so 9 gives 1.5 and ranks 2. Values outside the
  // range are held at its ends, 45 at 5 and -6 at 0, and a null priority ranks 3.
  for ( const auto &rank : ranks )
    QCOMPARE( labelRank( false, rank.first ), rank.second );
  // Even the lowest drawing priority ranks 10 once the text must show.
  QCOMPARE( labelRank( true, 0 ), 10 );

  // Offsets count y upwards, QGIS label offsets downwards.
  QCOMPARE( labelOffset( 0.0, 2.0 ), QStringLiteral( "0,-2" ) );
  QCOMPARE( labelOffset( 7.02, -1.5 ), QStringLiteral( "7.02,1.5" ) );
}

// Runs with a core application only, so the functions tested here must not need a GUI.
QTEST_GUILESS_MAIN( TestPointValues )
#include "tst_renderer_pointvalues.moc"
