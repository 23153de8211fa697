/*
 * Checks the limit on how deeply XML elements may be nested, first on
 * CatalogueXml::withinNesting() itself and then through four readers that have to refuse deeper
 * documents. A reader is known by a number from 0 to 3: document() builds a file for it, read()
 * parses the bytes with it, and the data rows name it. The three lists, and the switch over the
 * file readers, must stay in step.
 */
#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/catalogue/CatalogueXml.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace
{
// Opens depth elements inside each other and closes them again, so the outermost counts as level
// one. A depth of zero gives no bytes at all.
QByteArray nested( int depth )
{
  return QByteArray( "<x>" ).repeated( depth ) + QByteArray( "</x>" ).repeated( depth );
}

// One small file of each reader with an element nested \a depth deep in a place the reader ignores.
QByteArray document( int reader, int depth )
{
  // The root and the junk element add two levels to the given depth: depth 3 makes a document five
  // levels deep.
  const QByteArray junk = "<junk>" + nested( depth ) + "</junk>";
  switch ( reader )
  {
    case 0:
      return "<portrayalCatalog><symbols><symbol id=\"A\"/></symbols>" + junk + "</portrayalCatalog>";
    case 1:
      return "<colorProfile><palette name=\"Day\"><item token=\"CHBLK\"><srgb><red>1</red><green>2</green><blue>3</blue>"
             "</srgb></item></palette>"
             + junk + "</colorProfile>";
    case 2:
      return "<lineStyle><intervalLength>2</intervalLength>" + junk + "</lineStyle>";
    default:
      return "<colorFill><color token=\"CHBLK\"/>" + junk + "</colorFill>";
  }
}

// For line styles and area fills a value from document() is compared too, so true means that the
// content was read and not just that the parser raised no complaint.
bool read( int reader, const QByteArray &bytes )
{
  switch ( reader )
  {
    case 0:
      return PortrayalCatalogue().loadBytes( bytes );
    case 1:
      return ColorProfile().loadBytes( bytes );
    case 2:
    {
      LineStyle style;
      return LineStyleLibrary::parseBytes( bytes, style ) && style.intervalLength == 2.0;
    }
    default:
    {
      AreaFill fill;
      return AreaFillLibrary::parseBytes( bytes, fill ) && fill.colorToken == QLatin1String( "CHBLK" );
    }
  }
}
} // namespace

class TestCatalogueXml : public QObject
{
    Q_OBJECT

  private slots:
    void nesting_data();
    void nesting();
    void deepDocumentsAreRefused_data();
    void deepDocumentsAreRefused();
};

void TestCatalogueXml::nesting_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<bool>( "within" );
  // The limit itself is still allowed, and the next row goes exactly one over it.
  QTest::newRow( "at the limit" ) << nested( CatalogueXml::MAX_NESTING ) << true;
  QTest::newRow( "one deeper" ) << nested( CatalogueXml::MAX_NESTING + 1 ) << false;
  // There are more than 2000 elements here but never more than three open at once. A counter that
  // failed to go down at end tags would refuse this.
  QTest::newRow( "deep siblings" ) << QByteArray( "<r>" + QByteArray( "<x><y/></x>" ).repeated( 1000 ) + "</r>" ) << true;
  // The prefix ls is not declared anywhere. The check must let it pass, so it can't run with
  // namespace processing on.
  QTest::newRow( "prefixes without namespaces" ) << QByteArray( "<ls:lineStyle><ls:pen/></ls:lineStyle>" ) << true;
  // A document that can't be read to its end is not within the limit, and neither is an empty one.
  QTest::newRow( "not well-formed" ) << QByteArray( "<a><b></a>" ) << false;
  QTest::newRow( "empty" ) << QByteArray() << false;
}

void TestCatalogueXml::nesting()
{
  QFETCH( QByteArray, bytes );
  QFETCH( bool, within );
  QCOMPARE( CatalogueXml::withinNesting( bytes ), within );
}

void TestCatalogueXml::deepDocumentsAreRefused_data()
{
  QTest::addColumn<int>( "reader" );
  QTest::newRow( "catalogue index" ) << 0;
  QTest::newRow( "colour profile" ) << 1;
  QTest::newRow( "line style" ) << 2;
  QTest::newRow( "area fill" ) << 3;
}

// The DOM frees and writes its trees by recursion: a document this deep used to overflow the stack.
void TestCatalogueXml::deepDocumentsAreRefused()
{
  QFETCH( int, reader );
  // The shallow document goes first. It shows that the reader puts up with the junk element as
  // such, so the refusal below can only come from the depth.
  QVERIFY( read( reader, document( reader, 3 ) ) );
  const QByteArray deep = document( reader, 300000 );
  QVERIFY( !read( reader, deep ) );

  // The file readers take the same way.
  QTemporaryDir dir;
  const QString path = TestFiles::writeFile( dir, QStringLiteral( "deep.xml" ), deep );
  // The earlier checks passed bytes. Here the same document comes from disk, through the entry
  // points that take a path.
  switch ( reader )
  {
    case 0:
      QVERIFY( !PortrayalCatalogue().load( path ) );
      break;
    case 1:
      QVERIFY( !ColorProfile().load( path ) );
      break;
    case 2:
    {
      LineStyle style;
      QVERIFY( !LineStyleLibrary::parseFile( path, style ) );
      break;
    }
    default:
    {
      AreaFill fill;
      QVERIFY( !AreaFillLibrary::parseFile( path, fill ) );
      break;
    }
  }
}

QTEST_GUILESS_MAIN( TestCatalogueXml )
#include "tst_portrayal_cataloguexml.moc"
