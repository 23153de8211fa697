/*
 * Checks how area fill XML becomes AreaFill values, one file at a time through
 * AreaFillLibrary::parseFile and as a whole set through AreaFillLibrary::load. Most tests write a
 * small document into a temporary folder, parse it and compare the resulting fields, including the
 * defaults left by absent or unreadable elements. Two tests go through a PortrayalCatalogue
 * instead: one loads the real catalogue from the data folder, the other a hand-made one with a
 * good, a malformed and an absent file. The tests share no state, so they can run alone or in any
 * order.
 */
#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include "TestData.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest/QtTest>

// QTest::addColumn and QFETCH pass values through QVariant, so the enum has to be a known metatype
// before rootNames_data() uses it as a column.
Q_DECLARE_METATYPE( AreaFill::Type )

namespace
{
// A failed parse only prints a warning; the fill comes back as parseFile() left it, and the
// caller's comparisons decide the test. Tests about failure itself call parseFile() directly, as
// libraryLoad() does.
AreaFill parse( const QTemporaryDir &dir, const QByteArray &content )
{
  AreaFill fill;
  if ( !AreaFillLibrary::parseFile( TestFiles::writeFile( dir, QStringLiteral( "af.xml" ), content ), fill ) )
    qWarning( "parse failed" );
  return fill;
}
}

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestAreaFills : public QObject
{
    Q_OBJECT

  private slots:
    void realCatalogue();
    void rootNames_data();
    void rootNames();
    void clipSymbols_data();
    void clipSymbols();
    void symbolFill();
    void colorFill();
    void hatchFill();
    void pixmapFill();
    void libraryLoad();
};

void TestAreaFills::realCatalogue()
{
  VESK_REQUIRE_REAL_DATA();
  const QString root = PortrayalCatalogue::folderIn( TestData::dataDir() );
  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( QDir( root ).filePath( QStringLiteral( "portrayal_catalogue.xml" ) ) ) );
  AreaFillLibrary library;
  QVERIFY( library.load( catalogue, root, true ) );
  // The count and the DIAMOND1 values below are tied to the catalogue in the data folder, so a
  // different catalogue there can fail this test without any change to the parser.
  QCOMPARE( library.fills.size(), 25 );
  for ( const AreaFill &fill : qAsConst( library.fills ) )
  {
    QVERIFY2( fill.type == AreaFill::Type::SymbolFill, qPrintable( fill.id ) );
    QVERIFY2( !fill.symbolReference.isEmpty(), qPrintable( fill.id ) );
  }

  const AreaFill *diamond = library.find( QStringLiteral( "DIAMOND1" ) );
  QVERIFY( diamond );
  QCOMPARE( diamond->file, QStringLiteral( "AreaFills/DIAMOND1.xml" ) );
  QCOMPARE( diamond->areaCRS, AreaFill::Crs::GlobalGeometry );
  QCOMPARE( diamond->symbolReference, QStringLiteral( "DIAMOND1P" ) );
  // QCOMPARE compares doubles with a relative tolerance; where 0.0 is expected, that tolerance
  // shrinks to nothing and only an exact zero passes.
  QCOMPARE( diamond->vector1X, 22.5 );
  QCOMPARE( diamond->vector1Y, 0.0 );
  QCOMPARE( diamond->vector2X, 0.0 );
  QCOMPARE( diamond->vector2Y, 43.13 );
  QVERIFY( diamond->clipSymbols );
}

void TestAreaFills::rootNames_data()
{
  QTest::addColumn<QByteArray>( "root" );
  QTest::addColumn<QByteArray>( "body" );
  QTest::addColumn<AreaFill::Type>( "type" );

  // The root's local name decides the type, whatever its prefix or letter case.
  QTest::newRow( "symbolFill" ) << QByteArray( "symbolFill" ) << QByteArray() << AreaFill::Type::SymbolFill;
  QTest::newRow( "prefixed symbolFill" ) << QByteArray( "af:symbolFill" ) << QByteArray() << AreaFill::Type::SymbolFill;
  QTest::newRow( "SYMBOLFILL" ) << QByteArray( "SYMBOLFILL" ) << QByteArray() << AreaFill::Type::SymbolFill;
  QTest::newRow( "colorfill" ) << QByteArray( "colorfill" ) << QByteArray() << AreaFill::Type::ColorFill;
  QTest::newRow( "prefixed HatchFill" ) << QByteArray( "af:HatchFill" ) << QByteArray() << AreaFill::Type::HatchFill;
  QTest::newRow( "pixmapFILL" ) << QByteArray( "pixmapFILL" ) << QByteArray() << AreaFill::Type::PixmapFill;
  // With an unfamiliar root name the content decides: a symbol child makes it a symbol fill, and
  // without one the type stays None.
  QTest::newRow( "other root with symbol" ) << QByteArray( "pattern" ) << QByteArray( "<symbol reference=\"S\"/>" )
                                            << AreaFill::Type::SymbolFill;
  QTest::newRow( "other root without symbol" ) << QByteArray( "pattern" ) << QByteArray() << AreaFill::Type::None;
  // A recognised root name wins over the content, so the symbol child neither changes the type nor
  // leaves a reference.
  QTest::newRow( "colour fill ignores symbol" ) << QByteArray( "colorFill" ) << QByteArray( "<symbol reference=\"S\"/>" )
                                                << AreaFill::Type::ColorFill;
}

void TestAreaFills::rootNames()
{
  QFETCH( QByteArray, root );
  QFETCH( QByteArray, body );
  QFETCH( AreaFill::Type, type );

  QTemporaryDir dir;
  // The af prefix is declared on every root, used or not, so that the prefixed rows are valid for
  // a namespace-aware parser. The row "af:symbolFill" gives <af:symbolFill
  // xmlns:af="urn:af"></af:symbolFill>.
  const AreaFill fill = parse( dir, "<" + root + " xmlns:af=\"urn:af\">" + body + "</" + root + ">" );
  QCOMPARE( fill.type, type );
  // A reference is expected only when the type is SymbolFill and the body supplies a symbol. The
  // "symbolFill" row has no body and the colour fill row has the wrong type, so both must leave it
  // empty.
  QCOMPARE( fill.symbolReference.isEmpty(), type != AreaFill::Type::SymbolFill || body.isEmpty() );
}

void TestAreaFills::clipSymbols_data()
{
  QTest::addColumn<QByteArray>( "element" );
  QTest::addColumn<bool>( "clip" );

  // Clipping is on by default. Among these rows only "false", in any case and with spaces around
  // it, and "0" turn it off; other text such as "no" keeps the default.
  QTest::newRow( "missing" ) << QByteArray() << true;
  QTest::newRow( "FALSE" ) << QByteArray( "<clipSymbols> FALSE </clipSymbols>" ) << false;
  QTest::newRow( "0" ) << QByteArray( "<clipSymbols>0</clipSymbols>" ) << false;
  QTest::newRow( "TRUE" ) << QByteArray( "<clipSymbols>TRUE</clipSymbols>" ) << true;
  QTest::newRow( "1" ) << QByteArray( "<clipSymbols>1</clipSymbols>" ) << true;
  QTest::newRow( "no" ) << QByteArray( "<clipSymbols>no</clipSymbols>" ) << true;
  QTest::newRow( "empty" ) << QByteArray( "<clipSymbols/>" ) << true;
}

void TestAreaFills::clipSymbols()
{
  QFETCH( QByteArray, element );
  QFETCH( bool, clip );
  QTemporaryDir dir;
  QCOMPARE( parse( dir, "<symbolFill>" + element + "</symbolFill>" ).clipSymbols, clip );
}

void TestAreaFills::symbolFill()
{
  QTemporaryDir dir;
  // A fill of unknown kind keeps its vectors and clip flag; CRS words ignore case.
  const AreaFill unknown = parse( dir, "<pattern><areaCRS> localgeometry </areaCRS><clipSymbols>false</clipSymbols>"
                                       "<v1><x>1.5</x><y>x</y></v1><v2><y>-2</y></v2></pattern>" );
  QCOMPARE( unknown.type, AreaFill::Type::None );
  QCOMPARE( unknown.areaCRS, AreaFill::Crs::LocalGeometry );
  QVERIFY( !unknown.clipSymbols );
  QCOMPARE( unknown.vector1X, 1.5 );
  // The text "x" is not a number and v2 has no x element; both cases read as 0.0 without failing
  // the parse.
  QCOMPARE( unknown.vector1Y, 0.0 );
  QCOMPARE( unknown.vector2X, 0.0 );
  QCOMPARE( unknown.vector2Y, -2.0 );

  // An unknown CRS word gives Unset rather than an error, and the root name alone makes this a
  // symbol fill although its symbol has no reference.
  const AreaFill odd = parse( dir, "<symbolFill><areaCRS>Elsewhere</areaCRS><symbol/></symbolFill>" );
  QCOMPARE( odd.type, AreaFill::Type::SymbolFill );
  QCOMPARE( odd.areaCRS, AreaFill::Crs::Unset );
  QVERIFY( odd.symbolReference.isEmpty() );
}

void TestAreaFills::colorFill()
{
  QTemporaryDir dir;
  const AreaFill fill = parse( dir, "<colorFill><color token=\"DEPVS\"/><transparency>0.75</transparency>"
                                    "<v1><x>3</x></v1></colorFill>" );
  QCOMPARE( fill.type, AreaFill::Type::ColorFill );
  QCOMPARE( fill.colorToken, QStringLiteral( "DEPVS" ) );
  QCOMPARE( fill.transparency, 0.75 );
  // The document gives v1 an x of 3, but a colour fill does not take vectors, so the field keeps
  // its default.
  QCOMPARE( fill.vector1X, 0.0 );

  // The token is an attribute, not the element's text.
  const AreaFill text = parse( dir, "<colorFill><color>DEPVS</color><transparency>half</transparency></colorFill>" );
  QVERIFY( text.colorToken.isEmpty() );
  QCOMPARE( text.transparency, 0.0 );
}

void TestAreaFills::hatchFill()
{
  QTemporaryDir dir;
  // Three hatches: one complete, one empty, and one whose pen has its width as an attribute and
  // its colour as text, the reverse of the form that is read.
  const AreaFill fill = parse( dir, "<af:hatchFill xmlns:af=\"urn:af\"><areaCRS>GlobalGeometry</areaCRS>"
                                    "<hatch><direction><x>0.7071</x><y>0.7071</y></direction><distance>5</distance>"
                                    "<lineStyle reference=\"DASH1\"/><pen><color token=\"CHGRD\"/><width>0.64</width></pen></hatch>"
                                    "<hatch/>"
                                    "<hatch><pen width=\"9\"><color>CHBLK</color></pen></hatch>"
                                    "</af:hatchFill>" );
  QCOMPARE( fill.type, AreaFill::Type::HatchFill );
  QCOMPARE( fill.areaCRS, AreaFill::Crs::GlobalGeometry );
  QCOMPARE( fill.hatches.size(), 3 );

  const AreaFillHatch &first = fill.hatches.at( 0 );
  QCOMPARE( first.directionX, 0.7071 );
  QCOMPARE( first.directionY, 0.7071 );
  QCOMPARE( first.distance, 5.0 );
  QCOMPARE( first.lineStyleReference, QStringLiteral( "DASH1" ) );
  QCOMPARE( first.penColor, QStringLiteral( "CHGRD" ) );
  QCOMPARE( first.penWidth, 0.64 );

  // The misplaced width of 9 and the colour CHBLK are ignored, so the third hatch ends with the
  // same defaults as the empty one: direction (1, 0), distance 3 and pen width 0.3.
  for ( int i : { 1, 2 } )
  {
    const AreaFillHatch &bare = fill.hatches.at( i );
    QCOMPARE( bare.directionX, 1.0 );
    QCOMPARE( bare.directionY, 0.0 );
    QCOMPARE( bare.distance, 3.0 );
    QCOMPARE( bare.penWidth, 0.3 );
    QVERIFY( bare.lineStyleReference.isEmpty() );
    QVERIFY( bare.penColor.isEmpty() );
  }
}

void TestAreaFills::pixmapFill()
{
  QTemporaryDir dir;
  const AreaFill fill = parse( dir, "<pixmapFill><pixmap reference=\"PIX1\"/><size><width>12</width><height>8.5</height></size>"
                                    "<symbol reference=\"S\"/></pixmapFill>" );
  QCOMPARE( fill.type, AreaFill::Type::PixmapFill );
  QCOMPARE( fill.pixmapReference, QStringLiteral( "PIX1" ) );
  QCOMPARE( fill.pixmapWidth, 12.0 );
  QCOMPARE( fill.pixmapHeight, 8.5 );
  // As with the colour fill, a symbol child is ignored once the root names another kind.
  QVERIFY( fill.symbolReference.isEmpty() );
}

void TestAreaFills::libraryLoad()
{
  QTemporaryDir dir;
  TestFiles::writeFile( dir, QStringLiteral( "AreaFills/GOOD.xml" ), "<af:symbolFill xmlns:af=\"urn:af\"><symbol reference=\"P\"/></af:symbolFill>" );
  // The root element is never closed, which makes the document malformed even though its symbol is
  // complete.
  TestFiles::writeFile( dir, QStringLiteral( "AreaFills/BROKEN.xml" ), "<symbolFill><symbol reference=\"P\"/>" );
  PortrayalCatalogue catalogue;
  catalogue.areaFillsDir = QStringLiteral( "AreaFills/" );
  // MISSING is listed in the catalogue but no file is written for it.
  for ( const char *id : { "GOOD", "BROKEN", "MISSING" } )
    catalogue.areaFills.insert( QString::fromLatin1( id ), CatalogueItem { QString::fromLatin1( id ), QString::fromLatin1( id ) + QStringLiteral( ".xml" ) } );

  AreaFill fill;
  QVERIFY( !AreaFillLibrary::parseFile( dir.filePath( QStringLiteral( "AreaFills/BROKEN.xml" ) ), fill ) );
  QVERIFY( !AreaFillLibrary::parseFile( dir.filePath( QStringLiteral( "AreaFills/MISSING.xml" ) ), fill ) );

  AreaFillLibrary library;
  // Unlike parseFile(), load() succeeds despite the two bad items. Each still gets an entry under
  // its id, with type None and no symbol reference, so three items give three fills.
  QVERIFY( library.load( catalogue, dir.path(), true ) );
  QCOMPARE( library.fills.size(), 3 );
  QCOMPARE( library.find( QStringLiteral( "GOOD" ) )->type, AreaFill::Type::SymbolFill );
  QCOMPARE( library.find( QStringLiteral( "GOOD" ) )->file, QStringLiteral( "AreaFills/GOOD.xml" ) );
  for ( const char *id : { "BROKEN", "MISSING" } )
  {
    const AreaFill *fill = library.find( QString::fromLatin1( id ) );
    QVERIFY( fill );
    QCOMPARE( fill->type, AreaFill::Type::None );
    QVERIFY( fill->symbolReference.isEmpty() );
  }
  // Ids are matched by exact case, unlike the root names and CRS words inside the files.
  QVERIFY( !library.find( QStringLiteral( "Good" ) ) );

  PortrayalCatalogue empty;
  // Loading a catalogue without area fills reports failure and also drops the fills of the earlier
  // load, so GOOD can no longer be found.
  QVERIFY( !library.load( empty, dir.path(), true ) );
  QVERIFY( !library.find( QStringLiteral( "GOOD" ) ) );
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN( TestAreaFills )
#include "tst_portrayal_areafills.moc"
