/*
 * Feeds drawing instruction strings to AugmentedGeometry::apply() and checks the resulting path
 * points, coordinate modes and acceptance flag. Rays and arcs are first tested for their exact
 * geometry, then sequences of entries show which state an entry replaces, keeps or resets. Each
 * test slot reads its rows from the slot of the same name ending in _data. Angles run clockwise
 * from north, with y pointing up.
 */
#include "portrayal/instructions/AugmentedGeometry.h"

#include <QtTest/QtTest>

#include <cmath>

namespace
{
// The tolerance is absolute and per axis. It still suits the largest length used, 22224, where
// neighbouring doubles lie about 4e-12 apart. A NaN coordinate fails the comparison.
bool near( const QPointF &a, const QPointF &b )
{
  return std::fabs( a.x() - b.x() ) < 1e-9 && std::fabs( a.y() - b.y() ) < 1e-9;
}

// Sine goes to x and cosine to y because 0 degrees is north: 0 gives (0, radius) and 90 gives
// (radius, 0).
QPointF onCircle( double radius, double degrees )
{
  const double theta = degrees * M_PI / 180.0;
  return QPointF( radius * std::sin( theta ), radius * std::cos( theta ) );
}
} // namespace

class TestPortrayalAugmented : public QObject
{
    Q_OBJECT

  private slots:
    void rays_data();
    void rays();
    void arcs_data();
    void arcs();
    void sequences_data();
    void sequences();
};

void TestPortrayalAugmented::rays_data()
{
  QTest::addColumn<QString>( "entry" );
  QTest::addColumn<QPointF>( "end" );
  QTest::addColumn<int>( "lengthCrs" );

  // Held as int because the column is declared int, and the streamed type has to match the
  // column's.
  const int local = DrawingInstruction::LengthCrsLocal;
  const int geographic = DrawingInstruction::LengthCrsGeographic;
  QTest::newRow( "east" ) << "AugmentedRay:GeographicCRS,90,PortrayalCRS,10" << QPointF( 10, 0 ) << local;
  QTest::newRow( "north" ) << "AugmentedRay:GeographicCRS,0,LocalCRS,10" << QPointF( 0, 10 ) << local;
  // Both sine and cosine of 225 degrees are about -0.707, so length 2 ends at about (-1.414,
  // -1.414).
  QTest::newRow( "south-west" ) << "AugmentedRay:GeographicCRS,225,GeographicCRS,2" << QPointF( -std::sqrt( 2.0 ), -std::sqrt( 2.0 ) ) << geographic;
  // Spaces around a name and its letter case are ignored, and the length stays in metres without
  // scaling.
  QTest::newRow( "metres, any case" ) << "AugmentedRay:GeographicCRS,180, geographiccrs ,22224" << QPointF( 0, -22224 ) << geographic;
  QTest::newRow( "negative direction" ) << "AugmentedRay:GeographicCRS,-90,PortrayalCRS,3" << QPointF( -3, 0 ) << local;
}

void TestPortrayalAugmented::rays()
{
  QFETCH( QString, entry );
  QFETCH( QPointF, end );
  QFETCH( int, lengthCrs );

  AugmentedGeometry geometry;
  // Two earlier rays with different length systems leave state behind. Their direction of 10
  // degrees matches no row, so a leftover end point would be noticed.
  geometry.apply( QStringLiteral( "AugmentedRay:GeographicCRS,10,GeographicCRS,1" ) );
  geometry.apply( QStringLiteral( "AugmentedRay:GeographicCRS,10,PortrayalCRS,1" ) );
  geometry.apply( entry );

  // A new ray replaces the earlier one.
  QCOMPARE( geometry.paths.size(), 1 );
  const QList<QPointF> line = geometry.paths.at( 0 );
  QCOMPARE( line.size(), 2 );
  QVERIFY( near( line.at( 0 ), QPointF( 0, 0 ) ) );
  QVERIFY2( near( line.at( 1 ), end ), qPrintable( QStringLiteral( "end (%1, %2)" ).arg( line.at( 1 ).x() ).arg( line.at( 1 ).y() ) ) );
  // The GeographicCRS named for the ray's direction must not switch this mode.
  QCOMPARE( geometry.crsMode, 0 );
  QCOMPARE( geometry.lengthCrs, lengthCrs );
}

void TestPortrayalAugmented::arcs_data()
{
  QTest::addColumn<QString>( "entry" );
  QTest::addColumn<int>( "segments" );
  QTest::addColumn<double>( "start" );
  QTest::addColumn<double>( "sweep" );

  // The counts follow one segment per 5 degrees, so 360 gives 72.
  QTest::newRow( "full circle" ) << "ArcByRadius:0,0,26,0,360" << 72 << 0.0 << 360.0;
  // 30 degrees would give 6 segments, which is raised to the minimum of 12.
  QTest::newRow( "small sweep gets minimum" ) << "ArcByRadius:0,0,20,10,30" << 12 << 10.0 << 30.0;
  // 67 / 5 is 13.4 and becomes 13, so each segment spans slightly more than 5 degrees and the arc
  // still ends at 67.
  QTest::newRow( "partial step truncated" ) << "ArcByRadius:0,0,20,0,67" << 13 << 0.0 << 67.0;
  QTest::newRow( "negative sweep runs back" ) << "ArcByRadius:0,0,20,45,-90" << 18 << 45.0 << -90.0;
  // The sweep has to be limited before segments are counted, since 1e12 / 5 would not fit in an
  // int.
  QTest::newRow( "huge sweep capped at a turn" ) << "ArcByRadius:0,0,20,0,1e12" << 72 << 0.0 << 360.0;
  // Limiting keeps the sign, so this arc still runs backwards.
  QTest::newRow( "huge negative sweep capped" ) << "ArcByRadius:0,0,20,30,-1e300" << 72 << 30.0 << -360.0;
}

void TestPortrayalAugmented::arcs()
{
  QFETCH( QString, entry );
  QFETCH( int, segments );
  QFETCH( double, start );
  QFETCH( double, sweep );

  AugmentedGeometry geometry;
  geometry.apply( entry );
  QCOMPARE( geometry.paths.size(), 1 );
  const QList<QPointF> line = geometry.paths.at( 0 );
  // An arc of n segments has n + 1 points, including both ends, even when a full circle makes them
  // coincide.
  QCOMPARE( line.size(), segments + 1 );

  // Only the radius is taken from the parsed entry. Start and sweep come from the row, which holds
  // the limited sweep.
  const ArcByRadiusParams arc = parseArcByRadius( entry );
  QVERIFY( near( line.first(), onCircle( arc.radius, start ) ) );
  QVERIFY( near( line.last(), onCircle( arc.radius, start + sweep ) ) );
  // The second point proves direction and even spacing, which the end points of a full circle
  // cannot show.
  QVERIFY( near( line.at( 1 ), onCircle( arc.radius, start + sweep / segments ) ) );
}

void TestPortrayalAugmented::sequences_data()
{
  QTest::addColumn<QStringList>( "entries" );
  QTest::addColumn<int>( "pathPoints" ); // points of the single path, 0 when there is none
  QTest::addColumn<int>( "crsMode" );
  QTest::addColumn<bool>( "accepted" );

  const QString ray = QStringLiteral( "AugmentedRay:GeographicCRS,90,PortrayalCRS,10" );
  const QString arc = QStringLiteral( "ArcByRadius:0,0,25,0,90" );

  // Gives the initial state: no path, mode 0 and accepted.
  QTest::newRow( "nothing" ) << QStringList() << 0 << 0 << true;
  QTest::newRow( "geographic path" ) << QStringList { ray, "AugmentedPath:GeographicCRS" } << 2 << 1 << true;
  // The 90 degree arc has 18 segments and so 19 points; a ray has 2. The point count therefore
  // tells which one survived.
  QTest::newRow( "local, geographic, local" ) << QStringList { arc, "AugmentedPath:LocalCRS,GeographicCRS,LocalCRS" } << 19 << 0 << true;
  QTest::newRow( "local three times, any case" ) << QStringList { "AugmentedPath:localcrs, LOCALCRS ,LocalCRS" } << 0 << 0 << true;
  // A refusal clears the accepted flag but leaves the existing ray in place.
  QTest::newRow( "two names refused" ) << QStringList { ray, "AugmentedPath:LocalCRS,GeographicCRS" } << 2 << 0 << false;
  QTest::newRow( "four names refused" ) << QStringList { "AugmentedPath:LocalCRS,LocalCRS,LocalCRS,LocalCRS" } << 0 << 0 << false;
  // The first entry sets mode 1, so the expected 0 shows that a refusal resets it.
  QTest::newRow( "refused path resets mode" ) << QStringList { "AugmentedPath:GeographicCRS", "AugmentedPath:PortrayalCRS" } << 0 << 0 << false;
  QTest::newRow( "clear empties and accepts" ) << QStringList { ray, "AugmentedPath:Foo", "ClearGeometry" } << 0 << 0 << true;
  // Within one entry the ray takes precedence over ClearGeometry, and its 2 points replace the
  // arc's 19.
  QTest::newRow( "clear ignored beside a ray" ) << QStringList { arc, ray + ";ClearGeometry" } << 2 << 0 << true;
  // The path part of the second entry is skipped, so mode 1 survives and the bad name Foo causes
  // no refusal.
  QTest::newRow( "arc wins over path in one entry" ) << QStringList { "AugmentedPath:GeographicCRS", arc + ";AugmentedPath:Foo" } << 19 << 1 << true;
  QTest::newRow( "zero radius keeps the ray" ) << QStringList { ray, "ArcByRadius:0,0,0,0,90" } << 2 << 0 << true;
  QTest::newRow( "negative radius keeps the arc" ) << QStringList { arc, "ArcByRadius:0,0,-5,0,90" } << 19 << 0 << true;
  // This ray switches lengths to geographic, and the two rows using it check that an arc or a
  // clear switches them back to local.
  const QString metres = QStringLiteral( "AugmentedRay:GeographicCRS,90,GeographicCRS,22224" );
  QTest::newRow( "arc after a ray in metres" ) << QStringList { metres, arc, "AugmentedPath:LocalCRS,GeographicCRS,LocalCRS" } << 19 << 0 << true;
  QTest::newRow( "clear after a ray in metres" ) << QStringList { metres, "ClearGeometry" } << 0 << 0 << true;
  // Covers text for a number, missing fields, empty names and infinity. The last arc has finite
  // fields, but 1e308 + 1e308 exceeds the range of a double. The 2 points of the ray must remain,
  // still accepted.
  QTest::newRow( "malformed items change nothing" )
    << QStringList { ray, "ArcByRadius:0,0,x,0,90", "ArcByRadius:0,0,20", "AugmentedRay:GeographicCRS,90,PortrayalCRS", "AugmentedPath:,,", "ArcByRadius:inf,0,20,0,90",
                     "ArcByRadius:1e308,0,1e308,90,10" }
    << 2 << 0 << true;
}

void TestPortrayalAugmented::sequences()
{
  QFETCH( QStringList, entries );
  QFETCH( int, pathPoints );
  QFETCH( int, crsMode );
  QFETCH( bool, accepted );

  // One object receives all entries in order, so later ones act on the state left by earlier ones.
  AugmentedGeometry geometry;
  for ( const QString &entry : entries )
    geometry.apply( entry );

  QCOMPARE( geometry.hasPaths(), pathPoints > 0 );
  if ( pathPoints > 0 )
  {
    // A new ray or arc replaces the path instead of adding to it, so there is one even after
    // several entries.
    QCOMPARE( geometry.currentPaths().size(), 1 );
    QCOMPARE( geometry.currentPaths().at( 0 ).size(), pathPoints );
  }
  QCOMPARE( geometry.crsMode, crsMode );
  QCOMPARE( geometry.pathAccepted, accepted );
  // Only a ray in GeographicCRS lengths gives metres, and none of these ends with one.
  QCOMPARE( geometry.lengthCrs, static_cast<int>( DrawingInstruction::LengthCrsLocal ) );
}

QTEST_GUILESS_MAIN( TestPortrayalAugmented )
#include "tst_portrayal_augmented.moc"
