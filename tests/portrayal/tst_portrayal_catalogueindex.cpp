/*
 * Feeds catalogue index documents to the two readers of that format, PortrayalCatalogue and
 * ContextParameterList, and compares what they hold afterwards. Most documents are short strings
 * wrapped by index() or written out in a data row, saved to a temporary folder and loaded from
 * there, so a rule can be seen in the few elements that trigger it. The remaining checks read the
 * real catalogue below TestData::dataDir() and pin its contents. A load is judged by its return
 * value and also by the state it leaves, because callers can reuse one object for several files.
 */
#include "portrayal/catalogue/CatalogueViewingGroups.h"
#include "portrayal/catalogue/ContextParameter.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include "TestData.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QtTest>

// QTest::addColumn and QFETCH keep their values in a QVariant, which needs this declaration before
// it can hold the enum. Without it the type column of typeNames_data does not compile.
Q_DECLARE_METATYPE( ContextParameterType )

namespace
{
// The root carries productId "P" and version "9", which itemRules and failedLoads compare against.
// Only the root has the pc prefix. Elements in the body are in no namespace, so the readers must
// find them by plain name.
QByteArray index( const QByteArray &body )
{
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<pc:portrayalCatalog xmlns:pc=\"http://www.iho.int/S100PortrayalCatalog/5.2\" productId=\"P\" version=\"9\">\n"
         + body + "\n</pc:portrayalCatalog>\n";
}
}

// Qt Test runs the private slots as tests in the order of declaration. A slot ending in _data is
// not a test itself: it fills the table for the slot of the same name, which then runs once per
// row.
class TestCatalogueIndex : public QObject
{
    Q_OBJECT

  private slots:
    void realCatalogue();
    void realContextParameters();
    void itemRules();
    void failedLoads_data();
    void failedLoads();
    void mainRulePath_data();
    void mainRulePath();
    void reloadReplaces();
    void typeNames_data();
    void typeNames();
    void contextParameters_data();
    void contextParameters();
    void viewingGroups();
};

void TestCatalogueIndex::realCatalogue()
{
  // The figures below describe version 2.0.0 of the catalogue. With another edition in the data
  // folder the version check fails first, and the counts have to be renewed along with it.
  VESK_REQUIRE_REAL_DATA();
  const QDir root( PortrayalCatalogue::folderIn( TestData::dataDir() ) );
  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( root.filePath( QStringLiteral( "portrayal_catalogue.xml" ) ) ) );
  QVERIFY( catalogue.loaded );
  QCOMPARE( catalogue.productId, QStringLiteral( "S-101" ) );
  QCOMPARE( catalogue.version, QStringLiteral( "2.0.0" ) );
  QCOMPARE( catalogue.symbols.size(), 718 );
  QCOMPARE( catalogue.lineStyles.size(), 59 );
  QCOMPARE( catalogue.areaFills.size(), 25 );
  QCOMPARE( catalogue.colorProfiles.size(), 1 );
  QCOMPARE( catalogue.ruleFiles.size(), 215 );
  QCOMPARE( catalogue.mainRulePath(), QStringLiteral( "Rules/main.lua" ) );
  QCOMPARE( catalogue.colorProfilePath(), QStringLiteral( "ColorProfiles/colorProfile.xml" ) );
  QCOMPARE( catalogue.ruleFiles.first().ruleType, QStringLiteral( "TopLevelTemplate" ) );

  // Every listed file is where the index says.
  QStringList missing;
  // A QVERIFY inside the lambda would return from the lambda alone and let the test go on.
  // Collecting the misses and comparing the list once at the end fails the test itself.
  const auto check = [&]( const QString &relative ) {
    if ( !QFileInfo( root.filePath( relative ) ).isFile() )
      missing << relative;
  };
  // Folder and file name are joined without a separator, since the folder strings end in a slash,
  // as in "Symbols/". The result is relative to the folder that holds the index.
  for ( const CatalogueItem &item : qAsConst( catalogue.symbols ) )
    check( catalogue.symbolsDir + item.fileName );
  for ( const CatalogueItem &item : qAsConst( catalogue.lineStyles ) )
    check( catalogue.lineStylesDir + item.fileName );
  for ( const CatalogueItem &item : qAsConst( catalogue.areaFills ) )
    check( catalogue.areaFillsDir + item.fileName );
  for ( const CatalogueItem &item : qAsConst( catalogue.colorProfiles ) )
    check( catalogue.colorProfilesDir + item.fileName );
  for ( const RuleFileEntry &entry : qAsConst( catalogue.ruleFiles ) )
    check( catalogue.rulesDir + entry.fileName );
  QCOMPARE( missing, QStringList() );

  // The map key and the id inside the item are stored separately, so nothing but this check ties
  // them together.
  for ( auto it = catalogue.symbols.constBegin(); it != catalogue.symbols.constEnd(); ++it )
    QCOMPARE( it.key(), it.value().id );
}

void TestCatalogueIndex::realContextParameters()
{
  VESK_REQUIRE_REAL_DATA();
  ContextParameterList list;
  QVERIFY( list.load( QDir( PortrayalCatalogue::folderIn( TestData::dataDir() ) ).filePath( QStringLiteral( "portrayal_catalogue.xml" ) ) ) );

  struct Expected
  {
    const char *id;
    ContextParameterType type;
    const char *defaultValue;
  };
  // The rows are matched by position, so they must follow the order in the catalogue. Defaults are
  // compared as text: "30" and "30.0" would differ although both are the same number.
  const Expected expected[] = {
    { "SafetyDepth", ContextParameterType::Real, "30" },
    { "SafetyContour", ContextParameterType::Real, "30" },
    { "FourShades", ContextParameterType::Boolean, "false" },
    { "ShallowContour", ContextParameterType::Real, "2" },
    { "DeepContour", ContextParameterType::Real, "30" },
    { "ShallowWaterDangers", ContextParameterType::Boolean, "true" },
    { "PlainBoundaries", ContextParameterType::Boolean, "true" },
    { "SimplifiedSymbols", ContextParameterType::Boolean, "false" },
    { "FullLightLines", ContextParameterType::Boolean, "false" },
    { "RadarOverlay", ContextParameterType::Boolean, "false" },
    { "IgnoreScaleMinimum", ContextParameterType::Boolean, "false" },
    { "NationalLanguage", ContextParameterType::Text, "eng" },
  };
  // QCOMPARE leaves the function on a mismatch, so the loop can index expected with the size of
  // the loaded list and not run past its end.
  QCOMPARE( list.parameters.size(), int( sizeof( expected ) / sizeof( expected[0] ) ) );
  for ( int i = 0; i < list.parameters.size(); ++i )
  {
    const ContextParameter &parameter = list.parameters.at( i );
    QCOMPARE( parameter.id, QString::fromLatin1( expected[i].id ) );
    QCOMPARE( parameter.type, expected[i].type );
    QCOMPARE( parameter.defaultValue, QString::fromLatin1( expected[i].defaultValue ) );
  }
}

void TestCatalogueIndex::itemRules()
{
  QTemporaryDir dir;
  // Each odd element exercises one rule: a missing or empty id, a missing file name, a repeated
  // id, an item buried in other elements, a second block of the same kind, an item outside its
  // block, and blanks or line breaks around text. The valid neighbours show that one bad item
  // doesn't spoil the rest.
  const QString path = TestFiles::writeFile( dir, QStringLiteral( "portrayal_catalogue.xml" ), index( R"(
  <colorProfiles>
    <colorProfile id=""><fileName>first.xml</fileName></colorProfile>
    <colorProfile id="noFile"/>
    <colorProfile id="2"><fileName>second.xml</fileName></colorProfile>
  </colorProfiles>
  <symbols>
    <symbol id="BARE"/>
    <symbol id="DUP"><fileName>first.svg</fileName></symbol>
    <symbol id="DUP"><fileName>second.svg</fileName></symbol>
    <symbol><fileName>noid.svg</fileName></symbol>
    <symbol id=""><fileName>emptyid.svg</fileName></symbol>
    <group><inner><symbol id="NESTED"><fileName>
        nested.svg
    </fileName></symbol></inner></group>
  </symbols>
  <symbols><symbol id="SECONDBLOCK"/></symbols>
  <symbol id="OUTSIDE"/>
  <lineStyles><lineStyle id="LS"/></lineStyles>
  <areaFills><areaFill id="AF"><fileName> af.xml </fileName></areaFill></areaFills>
  <rules>
    <ruleFile id="noFile"><ruleType>Rule</ruleType></ruleFile>
    <ruleFile><fileName>noid.lua</fileName></ruleFile>
    <ruleFile id="A"><fileName>a.lua</fileName></ruleFile>
    <ruleFile id="A"><fileName>a2.lua</fileName><ruleType> SubTemplate </ruleType></ruleFile>
  </rules>)" ) );

  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( path ) );
  QCOMPARE( catalogue.productId, QStringLiteral( "P" ) );
  QCOMPARE( catalogue.version, QStringLiteral( "9" ) );

  // Three profiles are listed and two remain: "noFile" is dropped because a profile has no default
  // file name. An empty id is accepted here, unlike for symbols, and the first profile kept
  // supplies colorProfilePath().
  QCOMPARE( catalogue.colorProfiles.size(), 2 );
  QCOMPARE( catalogue.colorProfiles.at( 0 ).id, QString() );
  QCOMPARE( catalogue.colorProfilePath(), QStringLiteral( "ColorProfiles/first.xml" ) );

  // The keys are sorted because the order of the map is not what is being tested. Symbols without
  // an id or with an empty one are gone, and so are SECONDBLOCK and OUTSIDE: only the first
  // symbols block counts, though at any depth within it, which lets NESTED in.
  QStringList symbolIds = catalogue.symbols.keys();
  symbolIds.sort();
  QCOMPARE( symbolIds, QStringList( { "BARE", "DUP", "NESTED" } ) );
  // A symbol without a file name gets its id plus ".svg", so BARE becomes BARE.svg. For a repeated
  // id the later entry replaces the earlier, and blanks around the name are cut off.
  QCOMPARE( catalogue.symbols.value( "BARE" ).fileName, QStringLiteral( "BARE.svg" ) );
  QCOMPARE( catalogue.symbols.value( "DUP" ).fileName, QStringLiteral( "second.svg" ) );
  QCOMPARE( catalogue.symbols.value( "NESTED" ).fileName, QStringLiteral( "nested.svg" ) );

  // Line styles derive a missing file name in the same way as symbols, but with ".xml".
  QCOMPARE( catalogue.lineStyles.value( "LS" ).fileName, QStringLiteral( "LS.xml" ) );
  QCOMPARE( catalogue.areaFills.value( "AF" ).fileName, QStringLiteral( "af.xml" ) );

  // Lists keep duplicates, in document order.
  QCOMPARE( catalogue.ruleFiles.size(), 2 );
  // Of four rule files two survive, as both an id and a file name are required. A missing rule
  // type is left empty and does not drop the entry. The type given with blanks around it is stored
  // trimmed.
  QCOMPARE( catalogue.ruleFiles.at( 0 ).fileName, QStringLiteral( "a.lua" ) );
  QCOMPARE( catalogue.ruleFiles.at( 0 ).ruleType, QString() );
  QCOMPARE( catalogue.ruleFiles.at( 1 ).ruleType, QStringLiteral( "SubTemplate" ) );
}

// The columns are the file content, whether a file is written at all, and the product id and
// number of rule files that must be left after the failed load. The last row is well-formed, yet
// refused: its only symbol has an empty id, so no symbol, line style or area fill is left.
void TestCatalogueIndex::failedLoads_data()
{
  QTest::addColumn<QByteArray>( "content" );
  QTest::addColumn<bool>( "write" );
  QTest::addColumn<QString>( "productId" );
  QTest::addColumn<int>( "ruleFiles" );

  // With write false the path points to nothing, which separates a file that can't be opened from
  // the empty one in the next row.
  QTest::newRow( "missing file" ) << QByteArray() << false << QString() << 0;
  QTest::newRow( "empty file" ) << QByteArray() << true << QString() << 0;
  // The header written by index() takes 142 bytes, so a cut at 150 leaves just "<symbols" of the
  // body. The root tag is complete by then, but productId must still come out empty: nothing is
  // taken from a document that is not well-formed.
  QTest::newRow( "truncated" ) << index( "<symbols><symbol id=\"A\"/></symbols>" ).left( 150 ) << true << QString() << 0;
  QTest::newRow( "not xml" ) << QByteArray( "symbols: A, B\n" ) << true << QString() << 0;
  // What was read before the verdict stays.
  QTest::newRow( "no symbol, line style or fill" )
      << index( "<colorProfiles><colorProfile id=\"1\"><fileName>c.xml</fileName></colorProfile></colorProfiles>"
                "<rules><ruleFile id=\"main\"><fileName>main.lua</fileName></ruleFile></rules>"
                "<symbols><symbol id=\"\"/></symbols>" )
      << true << QStringLiteral( "P" ) << 1;
}

void TestCatalogueIndex::failedLoads()
{
  QFETCH( QByteArray, content );
  QFETCH( bool, write );
  QFETCH( QString, productId );
  QFETCH( int, ruleFiles );

  QTemporaryDir dir;
  // filePath() only builds the name and creates nothing.
  const QString path = write ? TestFiles::writeFile( dir, QStringLiteral( "portrayal_catalogue.xml" ), content )
                             : dir.filePath( QStringLiteral( "portrayal_catalogue.xml" ) );
  PortrayalCatalogue catalogue;
  // Stale state is planted first, so the checks after load() show that a failure clears what an
  // earlier success left behind. On a fresh object they would pass even if load() touched nothing.
  catalogue.loaded = true;
  catalogue.symbols.insert( "OLD", CatalogueItem { "OLD", "OLD.svg" } );
  QVERIFY( !catalogue.load( path ) );
  QVERIFY( !catalogue.loaded );
  QVERIFY( catalogue.symbols.isEmpty() );
  // Both values are empty or zero where the document could not be parsed. In the last row "P" and
  // one rule file remain, so callers have to go by the return value or by loaded, not by whether
  // some fields are filled.
  QCOMPARE( catalogue.productId, productId );
  QCOMPARE( catalogue.ruleFiles.size(), ruleFiles );
  // The folder names don't depend on the index and must hold after a failure too.
  QCOMPARE( catalogue.symbolsDir, QStringLiteral( "Symbols/" ) );
  QCOMPARE( catalogue.lineStylesDir, QStringLiteral( "LineStyles/" ) );
  QCOMPARE( catalogue.areaFillsDir, QStringLiteral( "AreaFills/" ) );
  QCOMPARE( catalogue.colorProfilesDir, QStringLiteral( "ColorProfiles/" ) );
  QCOMPARE( catalogue.rulesDir, QStringLiteral( "Rules/" ) );

  // The same files must fail here as well. The last row is well-formed but has no context element,
  // so there are no parameters to find.
  ContextParameterList parameters;
  QVERIFY( !parameters.load( path ) );
  QVERIFY( parameters.parameters.isEmpty() );
}

// The rows fix how the starting rule is picked: an entry of type TopLevelTemplate, or one whose
// file name is main.lua or whose id is main, goes before the first entry in the list. The wanted
// entry is placed second in those rows, so taking the first would show.
void TestCatalogueIndex::mainRulePath_data()
{
  QTest::addColumn<QByteArray>( "rules" );
  QTest::addColumn<QString>( "expected" );

  // Without rules the path is empty, not the bare folder "Rules/".
  QTest::newRow( "none" ) << QByteArray() << QString();
  QTest::newRow( "top level listed later" )
      << QByteArray( "<ruleFile id=\"A\"><fileName>a.lua</fileName></ruleFile>"
                     "<ruleFile id=\"T\"><fileName>top.lua</fileName><ruleType>TopLevelTemplate</ruleType></ruleFile>" )
      << QStringLiteral( "Rules/top.lua" );
  QTest::newRow( "by file name" )
      << QByteArray( "<ruleFile id=\"A\"><fileName>a.lua</fileName></ruleFile>"
                     "<ruleFile id=\"B\"><fileName>main.lua</fileName></ruleFile>" )
      << QStringLiteral( "Rules/main.lua" );
  QTest::newRow( "by id" )
      << QByteArray( "<ruleFile id=\"A\"><fileName>a.lua</fileName></ruleFile>"
                     "<ruleFile id=\"main\"><fileName>start.lua</fileName></ruleFile>" )
      << QStringLiteral( "Rules/start.lua" );
  // Type, id and file name differ from the wanted spellings by case alone. The expected path is
  // that of the first entry.
  QTest::newRow( "none qualifies, case counts" )
      << QByteArray( "<ruleFile id=\"Main\"><fileName>Main.lua</fileName><ruleType>toplevelTemplate</ruleType></ruleFile>"
                     "<ruleFile id=\"B\"><fileName>b.lua</fileName></ruleFile>" )
      << QStringLiteral( "Rules/Main.lua" );
}

void TestCatalogueIndex::mainRulePath()
{
  QFETCH( QByteArray, rules );
  QFETCH( QString, expected );

  QTemporaryDir dir;
  // The symbol S has no part in the choice of rule. It is there because load() refuses a catalogue
  // without any symbol, line style or area fill.
  const QString path = TestFiles::writeFile( dir, QStringLiteral( "pc.xml" ),
                                  index( "<symbols><symbol id=\"S\"/></symbols><rules>" + rules + "</rules>" ) );
  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( path ) );
  QCOMPARE( catalogue.mainRulePath(), expected );
}

// The two files share no kind of item: the first has one symbol, the second one area fill. If
// load() added to what was there, symbol A would still be present after the second call.
void TestCatalogueIndex::reloadReplaces()
{
  QTemporaryDir dir;
  const QString first = TestFiles::writeFile( dir, QStringLiteral( "a.xml" ), index( "<symbols><symbol id=\"A\"/></symbols>" ) );
  const QString second = TestFiles::writeFile( dir, QStringLiteral( "b.xml" ), index( "<areaFills><areaFill id=\"F\"/></areaFills>" ) );
  PortrayalCatalogue catalogue;
  QVERIFY( catalogue.load( first ) );
  QVERIFY( catalogue.load( second ) );
  QVERIFY( catalogue.symbols.isEmpty() );
  QCOMPARE( catalogue.areaFills.size(), 1 );
}

// Names are matched without regard to case or surrounding blanks. Two spellings lead to Real
// (double, real) and two to Text (string, text). An unknown or empty name gives Other and is not
// an error.
void TestCatalogueIndex::typeNames_data()
{
  QTest::addColumn<QString>( "name" );
  QTest::addColumn<ContextParameterType>( "type" );

  QTest::newRow( "Boolean" ) << "Boolean" << ContextParameterType::Boolean;
  QTest::newRow( "blanks and capitals" ) << "  BOOLEAN \n" << ContextParameterType::Boolean;
  QTest::newRow( "integer" ) << "integer" << ContextParameterType::Integer;
  QTest::newRow( "Double" ) << "Double" << ContextParameterType::Real;
  QTest::newRow( "REAL" ) << "REAL" << ContextParameterType::Real;
  QTest::newRow( "string" ) << "string" << ContextParameterType::Text;
  QTest::newRow( "TEXT" ) << "TEXT" << ContextParameterType::Text;
  QTest::newRow( "date" ) << "Date" << ContextParameterType::Date;
  QTest::newRow( "enumeration" ) << "enumeration" << ContextParameterType::Other;
  QTest::newRow( "empty" ) << "" << ContextParameterType::Other;
}

void TestCatalogueIndex::typeNames()
{
  QFETCH( QString, name );
  QFETCH( ContextParameterType, type );
  QCOMPARE( parseContextParameterType( name ), type );
}

// The middle part of an expected entry is the numeric value of the enum: 1 is Integer, 2 Real, 3
// Text and 5 Other. Reordering ContextParameterType therefore breaks these rows. A failed load
// must leave an empty list, so the failing rows expect no entries.
void TestCatalogueIndex::contextParameters_data()
{
  QTest::addColumn<QByteArray>( "content" );
  QTest::addColumn<bool>( "result" );
  // "id|type|default" per parameter.
  QTest::addColumn<QStringList>( "expected" );

  // For A the type inside description is passed over, as only direct children count, and " 5 " is
  // trimmed to "5". B has neither child and becomes Other with an empty default. C keeps the
  // blanks in its id, and the later type and default win: text over Date, y over x.
  QTest::newRow( "types, defaults, skipped children" )
      << index( "<context>"
                "<parameter id=\"A\"><description><type>Boolean</type></description><type>Integer</type>"
                "<default> 5 </default></parameter>"
                "<parameter id=\"B\"/>"
                "<parameter id=\" C \"><type>Date</type><type>text</type><default>x</default><default>y</default></parameter>"
                "</context>" )
      << true << QStringList( { "A|1|5", "B|5|", " C |3|y" } );
  QTest::newRow( "prefixed names match by local name" )
      << QByteArray( "<c:root xmlns:c=\"urn:x\"><c:context><c:parameter id=\"P\"><c:type>Real</c:type>"
                     "<c:default>2</c:default></c:parameter></c:context></c:root>" )
      << true << QStringList( { "P|2|2" } );
  // Reading ends with the first context, so B is never reached and the unclosed element after it
  // does no harm. PortrayalCatalogue is stricter: it takes nothing from a document that is not
  // well-formed.
  QTest::newRow( "only the first context, error after it unnoticed" )
      << QByteArray( "<root><context><parameter id=\"A\"><type>real</type></parameter></context>"
                     "<context><parameter id=\"B\"/></context><broken></root>" )
      << true << QStringList( { "A|2|" } );
  // X comes first and has a valid type, but only A, inside the context, is taken.
  QTest::newRow( "parameter outside context ignored" )
      << QByteArray( "<root><parameter id=\"X\"><type>Boolean</type></parameter>"
                     "<context><parameter id=\"A\"/></context></root>" )
      << true << QStringList( { "A|5|" } );
  // The error sits in B, yet A, already complete, must not be kept either: a list is loaded whole
  // or not at all.
  QTest::newRow( "element inside type fails all" )
      << QByteArray( "<root><context><parameter id=\"A\"/><parameter id=\"B\"><type><b>Real</b></type></parameter>"
                     "</context></root>" )
      << false << QStringList();
  QTest::newRow( "element inside default fails all" )
      << QByteArray( "<root><context><parameter id=\"A\"><default>1<i/></default></parameter></context></root>" )
      << false << QStringList();
  // The parameter is never closed before its context ends. Unlike an error after the context, this
  // one lies in the part being read.
  QTest::newRow( "malformed inside context" )
      << QByteArray( "<root><context><parameter id=\"A\"></context></root>" ) << false << QStringList();
  // A well-formed file that yields no parameter counts as a failed load, whether the context is
  // empty, holds only parameters without a usable id as in the next row, or is missing as in the
  // last.
  QTest::newRow( "no parameters" ) << QByteArray( "<root><context/></root>" ) << false << QStringList();
  QTest::newRow( "only parameters without id" )
      << QByteArray( "<root><context><parameter><type>Real</type></parameter><parameter id=\"\"/></context></root>" )
      << false << QStringList();
  QTest::newRow( "no context" ) << QByteArray( "<root><parameter id=\"A\"/></root>" ) << false << QStringList();
}

void TestCatalogueIndex::contextParameters()
{
  QFETCH( QByteArray, content );
  QFETCH( bool, result );
  QFETCH( QStringList, expected );

  QTemporaryDir dir;
  const QString path = TestFiles::writeFile( dir, QStringLiteral( "pc.xml" ), content );
  ContextParameterList list;
  // The old entry must be gone in the failing rows too, where the list is compared with an empty
  // one.
  list.parameters.append( ContextParameter { "OLD", ContextParameterType::Real, "1" } );
  QCOMPARE( list.load( path ), result );

  QStringList actual;
  for ( const ContextParameter &parameter : qAsConst( list.parameters ) )
    actual << QStringLiteral( "%1|%2|%3" ).arg( parameter.id ).arg( int( parameter.type ) ).arg( parameter.defaultValue );
  QCOMPARE( actual, expected );
}

// The tests need no window system, so the main function sets up a plain core application. The
// class is defined in a source file, which is why the moc output is included right after.
QTEST_GUILESS_MAIN( TestCatalogueIndex )
#include "tst_portrayal_catalogueindex.moc"

void TestCatalogueIndex::viewingGroups()
{
  // Named by their name, else their description; filed under the first display mode whose layers
  // hold them, "Other" where none does; all on but the data-quality pattern.
  PortrayalCatalogue catalogue;
  // Group 11010 sits in layer 1, which both modes list, and 27070 in layer 3b, which only Standard
  // lists. 90010 is in no layer. The symbol S is needed for the load to succeed at all.
  QVERIFY( catalogue.loadBytes( index( R"(
  <symbols><symbol id="S"/></symbols>
  <viewingGroups>
    <viewingGroup id="11010"><description><description>Chart furniture</description></description></viewingGroup>
    <viewingGroup id="27070"><description><name> Lights </name><description>Aids</description></description></viewingGroup>
    <viewingGroup id="27070"><description><name>Second</name></description></viewingGroup>
    <viewingGroup><description><name>No id</name></description></viewingGroup>
    <viewingGroup id="90010"><description><name>Data quality</name></description></viewingGroup>
  </viewingGroups>
  <viewingGroupLayers>
    <viewingGroupLayer id="1"><viewingGroup>11010</viewingGroup></viewingGroupLayer>
    <viewingGroupLayer id="3b"><viewingGroup>27070</viewingGroup></viewingGroupLayer>
  </viewingGroupLayers>
  <displayModes>
    <displayMode id="Base"><description><name>Display Base</name></description><viewingGroupLayer>1</viewingGroupLayer></displayMode>
    <displayMode id="Standard"><description><name>Standard Display</name></description>
      <viewingGroupLayer>1</viewingGroupLayer><viewingGroupLayer>3b</viewingGroupLayer></displayMode>
  </displayModes>)" ) ) );

  // The three strings go in with one arg() call, so a percent sign in one of them can't be taken
  // for a later placeholder. The flag follows as 1 or 0.
  QStringList seen;
  for ( const PresentationCore::ViewingGroup &group : catalogueViewingGroups( catalogue ) )
    seen << QStringLiteral( "%1|%2|%3|%4" ).arg( group.id, group.name, group.category ).arg( group.enabled );
  // Five groups are listed and three come out: the one without an id is dropped, and of the two
  // numbered 27070 the first stays, whereas a repeated symbol id keeps the last. 11010 has no name
  // and takes its description. It is filed under Display Base because that mode comes first.
  QCOMPARE( seen, ( QStringList { "11010|Chart furniture|Display Base|1", "27070|Lights|Standard Display|1", "90010|Data quality|Other|0" } ) );
  // The catalogue itself keeps both modes of 11010, in document order. Narrowing them to one
  // category is left to catalogueViewingGroups().
  QCOMPARE( catalogue.viewingGroups.at( 0 ).displayModes, ( QStringList { "Display Base", "Standard Display" } ) );

  // The checks above need only the string. From here on the same object is loaded again from the
  // real catalogue, which replaces the three groups.
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( catalogue.load( QDir( PortrayalCatalogue::folderIn( TestData::dataDir() ) ).filePath( QStringLiteral( "portrayal_catalogue.xml" ) ) ) );
  QCOMPARE( catalogue.viewingGroups.size(), 133 );
  QHash<QString, QString> categories;
  for ( const PresentationCore::ViewingGroup &group : catalogueViewingGroups( catalogue ) )
    categories.insert( group.id, group.category );
  QCOMPARE( categories.value( "14010" ), QStringLiteral( "Display Base" ) );
  QCOMPARE( categories.value( "24020" ), QStringLiteral( "Standard Display" ) );
  QCOMPARE( categories.value( "90010" ), QStringLiteral( "Other" ) );
}
