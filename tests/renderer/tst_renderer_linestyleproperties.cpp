/*
 * Checks how line style codes and names become the renderer's cap, join and pen names, and how a
 * list of dashes becomes a custom dash pattern. The name checks loop over input and expected
 * pairs. The dash checks are data driven: Qt Test runs customDash once for each row that
 * customDash_data adds, and the column names and types must match in both.
 */
#include "renderer/LineStyleProperties.h"

#include <QtTest/QtTest>

#include <limits>

Q_DECLARE_METATYPE( QList<LineDash> )

class TestRendererLineStyleProperties : public QObject
{
    Q_OBJECT

  private slots:
    void names();
    void customDash_data();
    void customDash();
};

void TestRendererLineStyleProperties::names()
{
  // Codes outside 0 to 2 fall back to flat.
  const QList<QPair<int, QString>> caps { { 0, "flat" }, { 1, "square" }, { 2, "round" }, { 3, "flat" }, { -1, "flat" } };
  for ( const auto &c : caps )
    QCOMPARE( capStyleName( c.first ), c.second );

  // The fallback here is miter, code 1, not the name for code 0.
  const QList<QPair<int, QString>> joins { { 0, "bevel" }, { 1, "miter" }, { 2, "round" }, { 7, "miter" } };
  for ( const auto &j : joins )
    QCOMPARE( joinStyleName( j.first ), j.second );

  // Matching ignores case, but the spaced output form is not accepted as input: "dash dot" gives
  // solid.
  const QList<QPair<QString, QString>> pens { { "dash", "dash" },       { "DASH", "dash" },           { "dot", "dot" },     { "dashdot", "dash dot" },
                                              { "DashDotDot", "dash dot dot" }, { "solid", "solid" }, { "", "solid" },      { "ADMARE01", "solid" },
                                              { "dash dot", "solid" } };
  for ( const auto &p : pens )
    QCOMPARE( penStyleName( p.first ), p.second );
}

void TestRendererLineStyleProperties::customDash_data()
{
  QTest::addColumn<QList<LineDash>>( "dashes" );
  QTest::addColumn<double>( "interval" );
  QTest::addColumn<QString>( "pattern" ); // empty: no custom dash

  const double nan = std::numeric_limits<double>::quiet_NaN();
  QTest::newRow( "dash then gap" ) << QList<LineDash> { { 0, 3.6 } } << 5.4 << "3.60;1.80";
  // A pattern must open with a dash, so a leading gap gets a 0.01 dash before it: gap 0 to 1, dash
  // 1 to 3, gap 3 to 4.
  QTest::newRow( "starts with a gap" ) << QList<LineDash> { { 1, 2 } } << 4.0 << "0.01;1.00;2.00;1.00";
  QTest::newRow( "fills its interval" ) << QList<LineDash> { { 0, 3 } } << 3.0 << "3.00;0.01";
  QTest::newRow( "sorted by start" ) << QList<LineDash> { { 4, 1 }, { 0, 2 } } << 6.0 << "2.00;2.00;1.00;1.00";
  QTest::newRow( "touching dashes merge" ) << QList<LineDash> { { 2, 1 }, { 0, 2 } } << 5.0 << "3.00;2.00";
  // The merged end is the furthest one reached, 4, not the 2.5 where the last dash ends.
  QTest::newRow( "overlapping dashes merge" ) << QList<LineDash> { { 0, 2 }, { 1, 3 }, { 1.5, 1 } } << 6.0 << "4.00;2.00";
  QTest::newRow( "gap within 0.001 is no gap" ) << QList<LineDash> { { 0, 1 }, { 1.0005, 1 } } << 3.0 << "2.00;1.00";
  QTest::newRow( "no dashes" ) << QList<LineDash>() << 5.0 << "";
  QTest::newRow( "interval of 0.001" ) << QList<LineDash> { { 0, 0.0005 } } << 0.001 << "";
  QTest::newRow( "unusable dashes dropped" ) << QList<LineDash> { { nan, 1 }, { 0, -2 }, { 1, 1 } } << 3.0 << "0.01;1.00;1.00;1.00";
  QTest::newRow( "only unusable dashes" ) << QList<LineDash> { { 0, 0 } } << 3.0 << "";
  QTest::newRow( "NaN interval" ) << QList<LineDash> { { 0, 1 } } << nan << "";
}

void TestRendererLineStyleProperties::customDash()
{
  QFETCH( QList<LineDash>, dashes );
  QFETCH( double, interval );
  QFETCH( QString, pattern );

  const QVariantMap properties = customDashPattern( dashes, interval );
  if ( pattern.isEmpty() )
  {
    // Without a pattern the map must hold no keys at all, not even a switched-off use_custom_dash.
    QVERIFY( properties.isEmpty() );
    return;
  }
  QCOMPARE( properties.value( "customdash" ).toString(), pattern );
  QCOMPARE( properties.value( "use_custom_dash" ).toString(), QStringLiteral( "1" ) );
  QCOMPARE( properties.value( "customdash_unit" ).toString(), QStringLiteral( "MM" ) );
  // Catches extra keys that the three value checks would miss.
  QCOMPARE( properties.size(), 3 );
}

QTEST_GUILESS_MAIN( TestRendererLineStyleProperties )
#include "tst_renderer_linestyleproperties.moc"
