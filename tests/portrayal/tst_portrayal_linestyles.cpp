/*
 * Checks how LineStyleLibrary turns line style XML into LineStyle records, and how it loads a
 * whole set of them through a PortrayalCatalogue. One test compares real catalogue data with known
 * values, while the others write small XML files into a temporary directory and parse those. Two
 * helpers flatten dash and symbol lists into strings, so a single comparison covers the number,
 * order and values of the entries. The fallback values asserted here, such as a pen width of 0.32,
 * recur across tests and have to change together.
 */
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include "TestData.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace
{
// Writes each dash as start+length, in list order, separated by spaces: dashes (2, 6) and (18.2,
// 6) give "2+6 18.2+6". An empty list gives an empty string.
QString dashesText( const LineStyle &style )
{
  QStringList parts;
  for ( const LineDash &dash : style.dashes )
    parts << QStringLiteral( "%1+%2" ).arg( dash.start ).arg( dash.length );
  return parts.join( QLatin1Char( ' ' ) );
}

// Writes each symbol as reference@position/rotation/scaleFactor, so a symbol S at 3, rotated by 90
// and scaled by 2 becomes "S@3/90/2".
QString symbolsText( const LineStyle &style )
{
  QStringList parts;
  for ( const LineSymbol &symbol : style.symbols )
    parts << QStringLiteral( "%1@%2/%3/%4" ).arg( symbol.reference ).arg( symbol.position ).arg( symbol.rotation ).arg( symbol.scaleFactor );
  return parts.join( QLatin1Char( ' ' ) );
}
}

// Qt Test runs the private slots in declaration order. It pairs simpleStyles_data with
// simpleStyles by the name suffix, so the two must be renamed together.
class TestLineStyles : public QObject
{
    Q_OBJECT

  private slots:
    void realCatalogue();
    void simpleStyles_data();
    void simpleStyles();
    void compositeStyles();
    void libraryLoad();
};

void TestLineStyles::realCatalogue()
{
  VESK_REQUIRE_REAL_DATA();
  const QString root = PortrayalCatalogue::folderIn( TestData::dataDir() );
  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( QDir( root ).filePath( QStringLiteral( "portrayal_catalogue.xml" ) ) ) );
  LineStyleLibrary library;
  QVERIFY( library.load( catalogue, root, true ) );
  // This total and the values below belong to the installed catalogue data, so a different data
  // set can fail here with the parser unchanged.
  QCOMPARE( library.styles.size(), 59 );

  QStringList composites;
  for ( const LineStyle &style : qAsConst( library.styles ) )
  {
    // Composites are exempt from the colour check and collected by id instead. For the others, the
    // id is the failure message and tells which style lacks a colour.
    if ( style.composite )
      composites << style.id;
    else
      QVERIFY2( !style.penColor.isEmpty(), qPrintable( style.id ) );
  }
  // Sorting makes the comparison independent of the order in which the library holds its styles.
  composites.sort();
  QCOMPARE( composites, QStringList( { "INDHLT02", "SCLBDY51" } ) );

  const LineStyle *anchorage = library.find( QStringLiteral( "ACHARE51" ) );
  // A failed QVERIFY returns from the test function, so the pointer is not dereferenced when the
  // style is absent.
  QVERIFY( anchorage );
  QCOMPARE( anchorage->file, QStringLiteral( "LineStyles/ACHARE51.xml" ) );
  QCOMPARE( anchorage->intervalLength, 32.3 );
  QCOMPARE( anchorage->penWidth, 0.32 );
  QCOMPARE( anchorage->penColor, QStringLiteral( "CHMGD" ) );
  QCOMPARE( dashesText( *anchorage ), QStringLiteral( "2+6 18.2+6 26.2+6" ) );
  QCOMPARE( symbolsText( *anchorage ), QStringLiteral( "EMAREMG1@5/0/1 EMACHAR1@13.1/0/1 EMAREMG1@21.2/0/1 EMAREMG1@29.3/0/1" ) );

  const LineStyle *highlight = library.find( QStringLiteral( "INDHLT02" ) );
  QVERIFY( highlight );
  QCOMPARE( highlight->components.size(), 2 );
  QCOMPARE( highlight->components.at( 1 ).id, QStringLiteral( "INDHLT02_component_1" ) );
  QCOMPARE( highlight->components.at( 1 ).penColor, QStringLiteral( "CHYLW" ) );
  // The composite's own pen is not that of component 1, whose colour is CHYLW. compositeStyles
  // shows that it comes from the first component.
  QCOMPARE( highlight->penWidth, 1.28 );
  QCOMPARE( highlight->penColor, QStringLiteral( "BKAJ1" ) );

  const LineStyle *scaleBoundary = library.find( QStringLiteral( "SCLBDY51" ) );
  QVERIFY( scaleBoundary );
  QCOMPARE( scaleBoundary->components.size(), 3 );
  QCOMPARE( scaleBoundary->components.at( 0 ).offset, -1.0 );
  QCOMPARE( scaleBoundary->components.at( 2 ).offset, 2.43 );
  QCOMPARE( dashesText( scaleBoundary->components.at( 2 ) ), QStringLiteral( "0+6.1" ) );
  // The dashes stay with the component: component 2 has "0+6.1" while the composite's own list is
  // empty.
  QVERIFY( scaleBoundary->dashes.isEmpty() );
}

void TestLineStyles::simpleStyles_data()
{
  // Names and types must match the QFETCH calls in simpleStyles, and each row must supply its
  // values in this column order.
  QTest::addColumn<QByteArray>( "root" );
  QTest::addColumn<QByteArray>( "body" );
  QTest::addColumn<double>( "penWidth" );
  QTest::addColumn<QString>( "penColor" );
  QTest::addColumn<double>( "offset" );
  QTest::addColumn<double>( "interval" );
  QTest::addColumn<QString>( "dashes" );
  QTest::addColumn<QString>( "symbols" );

  // The blanks around 10 and CHBLK are deliberate: the expected values require the parser to trim
  // the text.
  QTest::newRow( "full" )
      << QByteArray( "lineStyle" ) << QByteArray( "<intervalLength> 10 </intervalLength><pen width=\"0.64\"><color> CHBLK </color></pen>"
                     "<dash><start>1</start><length>2</length></dash>"
                     "<symbol reference=\"S\"><position>3</position><rotation>90</rotation><scaleFactor>2</scaleFactor></symbol>" )
      << 0.64 << "CHBLK" << 0.0 << 10.0 << "1+2" << "S@3/90/2";
  QTest::newRow( "pen width missing" ) << QByteArray( "lineStyle" ) << QByteArray( "<pen><color>A</color></pen>" ) << 0.32 << "A" << 0.0 << 0.0 << "" << "";
  QTest::newRow( "pen width not a number" )
      << QByteArray( "lineStyle" ) << QByteArray( "<pen width=\"thin\"><color>A</color></pen>" ) << 0.32 << "A" << 0.0 << 0.0 << "" << "";
  // Qt's number conversion accepts "inf" as valid, so a check for conversion success alone would
  // let it through. The expected 0.32 needs a test for finite values as well.
  QTest::newRow( "pen width infinite" )
      << QByteArray( "lineStyle" ) << QByteArray( "<pen width=\"inf\"><color>A</color></pen>" ) << 0.32 << "A" << 0.0 << 0.0 << "" << "";
  // Incomplete dashes are kept with zeros, hence "0+0 0+0". A symbol without a reference is
  // dropped, and one with only a reference gets position 0, rotation 0 and scale 1.
  QTest::newRow( "bare dash and symbol without reference" )
      << QByteArray( "lineStyle" ) << QByteArray( "<dash/><dash><length>x</length></dash><symbol><position>1</position></symbol><symbol reference=\"R\"/>" )
      << 0.32 << "" << 0.0 << 0.0 << "0+0 0+0" << "R@0/0/1";
  // Only direct children of the root count, so the dash inside the group must not appear.
  QTest::newRow( "nested dash ignored" ) << QByteArray( "lineStyle" ) << QByteArray( "<group><dash><start>1</start></dash></group>" )
                                         << 0.32 << "" << 0.0 << 0.0 << "" << "";
  // The composite root name is matched by case. This root is read as a simple style, whose nested
  // lineStyle is ignored, so the width stays 0.32 instead of 2.
  QTest::newRow( "capitalised composite root is simple" )
      << QByteArray( "CompositeLineStyle" ) << QByteArray( "<lineStyle><pen width=\"2\"/></lineStyle>" ) << 0.32 << "" << 0.0 << 0.0 << "" << "";
}

void TestLineStyles::simpleStyles()
{
  QFETCH( QByteArray, root );
  QFETCH( QByteArray, body );
  QFETCH( double, penWidth );
  QFETCH( QString, penColor );
  QFETCH( double, offset );
  QFETCH( double, interval );
  QFETCH( QString, dashes );
  QFETCH( QString, symbols );

  const QByteArray content = "<?xml version=\"1.0\"?><" + root + ">" + body + "</" + root + ">";
  QTemporaryDir dir;
  LineStyle style;
  style.id = QStringLiteral( "X" );
  QVERIFY( LineStyleLibrary::parseFile( TestFiles::writeFile( dir, QStringLiteral( "ls.xml" ), content ), style ) );
  QVERIFY( !style.composite );
  QVERIFY( style.components.isEmpty() );
  QCOMPARE( style.penWidth, penWidth );
  QCOMPARE( style.penColor, penColor );
  QCOMPARE( style.offset, offset );
  QCOMPARE( style.intervalLength, interval );
  QCOMPARE( dashesText( style ), dashes );
  QCOMPARE( symbolsText( style ), symbols );
  // No row sets a cap or join style, so these are the defaults for every row.
  QCOMPARE( style.capStyle, 0 );
  QCOMPARE( style.joinStyle, 1 );
}

void TestLineStyles::compositeStyles()
{
  QTemporaryDir dir;
  // Three lineStyle elements are direct children and one is nested in another element. The nested
  // one must be skipped without using up an index, so the components are numbered 0, 1 and 2. The
  // unreadable offset "bad" becomes 0.
  const QByteArray parts = "<lineStyle offset=\"1.5\"><pen width=\"0.9\"><color>FIRST</color></pen></lineStyle>"
                           "<other><lineStyle><pen width=\"5\"/></lineStyle></other>"
                           "<lineStyle><intervalLength>4</intervalLength><dash><length>2</length></dash></lineStyle>"
                           "<lineStyle offset=\"bad\"><symbol reference=\"S\"/></lineStyle>";

  // Prefixed and unprefixed roots load alike.
  for ( const QByteArray &root : { QByteArray( "compositeLineStyle" ), QByteArray( "ls:compositeLineStyle" ) } )
  {
    const QByteArray content = "<" + root + " xmlns:ls=\"urn:ls\"><intervalLength>9</intervalLength>" + parts + "</" + root + ">";
    // A fresh record for each root keeps components from the first pass out of the second.
    LineStyle style;
    style.id = QStringLiteral( "X" );
    QVERIFY( LineStyleLibrary::parseFile( TestFiles::writeFile( dir, QStringLiteral( "c.xml" ), content ), style ) );
    QVERIFY( style.composite );
    QCOMPARE( style.components.size(), 3 );
    QCOMPARE( style.components.at( 0 ).id, QStringLiteral( "X_component_0" ) );
    QCOMPARE( style.components.at( 1 ).id, QStringLiteral( "X_component_1" ) );
    QCOMPARE( style.components.at( 2 ).id, QStringLiteral( "X_component_2" ) );
    QCOMPARE( style.components.at( 0 ).offset, 1.5 );
    QCOMPARE( style.components.at( 1 ).intervalLength, 4.0 );
    QCOMPARE( dashesText( style.components.at( 1 ) ), QStringLiteral( "0+2" ) );
    QCOMPARE( style.components.at( 2 ).offset, 0.0 );
    QCOMPARE( symbolsText( style.components.at( 2 ) ), QStringLiteral( "S@0/0/1" ) );
    for ( const LineStyle &component : qAsConst( style.components ) )
    {
      QVERIFY( !component.composite );
      QVERIFY( component.file.isEmpty() );
    }
    // The composite takes its pen from the first component. Its interval stays 0, taking neither
    // the 9 given directly under the root nor the 4 of the second component.
    QCOMPARE( style.penWidth, 0.9 );
    QCOMPARE( style.penColor, QStringLiteral( "FIRST" ) );
    QCOMPARE( style.intervalLength, 0.0 );
  }

  LineStyle empty;
  // A composite without components still parses successfully and keeps the default pen width.
  QVERIFY( LineStyleLibrary::parseFile( TestFiles::writeFile( dir, QStringLiteral( "e.xml" ), "<ls:compositeLineStyle xmlns:ls=\"urn:ls\"/>" ), empty ) );
  QVERIFY( empty.composite );
  QVERIFY( empty.components.isEmpty() );
  QCOMPARE( empty.penWidth, 0.32 );

  // The simple root with a prefix reads its own content too.
  LineStyle prefixed;
  QVERIFY( LineStyleLibrary::parseFile(
    TestFiles::writeFile( dir, QStringLiteral( "p.xml" ), "<ls:lineStyle xmlns:ls=\"urn:ls\"><pen width=\"1\"><color>C</color></pen></ls:lineStyle>" ),
    prefixed ) );
  QVERIFY( !prefixed.composite );
  QCOMPARE( prefixed.penWidth, 1.0 );
}

void TestLineStyles::libraryLoad()
{
  QTemporaryDir dir;
  TestFiles::writeFile( dir, QStringLiteral( "LineStyles/GOOD.xml" ), "<lineStyle><pen width=\"2\"><color>G</color></pen></lineStyle>" );
  // The pen width of 2 comes before the point where the XML breaks off. The 0.32 expected below
  // shows that values read before the error must not reach the record.
  TestFiles::writeFile( dir, QStringLiteral( "LineStyles/BROKEN.xml" ), "<lineStyle><pen width=\"2\">" );
  PortrayalCatalogue catalogue;
  catalogue.lineStylesDir = QStringLiteral( "LineStyles/" );
  for ( const char *id : { "GOOD", "BROKEN", "MISSING" } )
    catalogue.lineStyles.insert( QString::fromLatin1( id ), CatalogueItem { QString::fromLatin1( id ), QString::fromLatin1( id ) + QStringLiteral( ".xml" ) } );

  LineStyleLibrary library;
  QVERIFY( !library.find( QStringLiteral( "GOOD" ) ) );
  // Loading succeeds although BROKEN cannot be parsed and MISSING has no file. Both keep a record
  // with default values, so all three ids can be found.
  QVERIFY( library.load( catalogue, dir.path(), true ) );
  QCOMPARE( library.rootPath, dir.path() );
  QCOMPARE( library.styles.size(), 3 );
  QCOMPARE( library.find( QStringLiteral( "GOOD" ) )->penColor, QStringLiteral( "G" ) );
  QCOMPARE( library.find( QStringLiteral( "GOOD" ) )->file, QStringLiteral( "LineStyles/GOOD.xml" ) );
  for ( const char *id : { "BROKEN", "MISSING" } )
  {
    const LineStyle *style = library.find( QString::fromLatin1( id ) );
    QVERIFY( style );
    QCOMPARE( style->penWidth, 0.32 );
    QVERIFY( style->penColor.isEmpty() );
    QVERIFY( style->dashes.isEmpty() );
  }
  // Ids are matched by case.
  QVERIFY( !library.find( QStringLiteral( "good" ) ) );

  // Without parsing the records keep their defaults.
  QVERIFY( library.load( catalogue, dir.path(), false ) );
  // The width of 2 from the previous load is gone, so loading again replaces the old records
  // instead of updating them.
  QCOMPARE( library.find( QStringLiteral( "GOOD" ) )->penWidth, 0.32 );

  PortrayalCatalogue empty;
  // A catalogue without line styles makes the load fail, and the styles from the previous load are
  // cleared as well.
  QVERIFY( !library.load( empty, dir.path(), true ) );
  QVERIFY( library.styles.isEmpty() );
  QVERIFY( !library.find( QStringLiteral( "GOOD" ) ) );
}

QTEST_GUILESS_MAIN( TestLineStyles )
#include "tst_portrayal_linestyles.moc"
