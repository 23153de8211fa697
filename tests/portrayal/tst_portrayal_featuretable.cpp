/*
 * Tests how LuaFeatureTableBuilder turns an S-101 feature's attributes into the Lua table that
 * portrayal rules read. A row describes a feature as compact text, makeFeature() parses it, and
 * dump() builds the table in a fresh Lua state, stores it as global F and renders an expression
 * over F as text to compare. A mode picks which knowledge the builder gets: nothing, metadata
 * scanned from two small rule files, or that metadata plus a hand-made attribute index. The
 * metadata and index are set up once and shared by all tests, while the Lua state lives for a
 * single row.
 */
#include "portrayal/rules/AttributeInfo.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/LuaFeatureTable.h"
#include "portrayal/rules/RuleMetadata.h"
#include "s101/S101Feature.h"

#include "LuaTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

/*
 * Attributes written as "name=value" entries separated by "|"; an entry may end in
 * ">p" (1-based parent position) and "#i" (attribute index). "name>p" alone is a
 * complex attribute without a value.
 */
S101Feature makeFeature( const QString &type, const QString &attributes )
{
  S101Feature feature( 1, 1, type );
  // Splitting an empty string yields one empty entry, which would add a nameless attribute, so a
  // feature without attributes returns here.
  if ( attributes.isEmpty() )
    return feature;
  // Each entry is copied by value because the suffixes are cut off it below. Parent numbers refer
  // to entry order: in "box|v=1>1|box|v=2>3" the second v belongs to the box at position 3.
  for ( QString entry : attributes.split( '|' ) )
  {
    FeatureAttribute attribute;
    attribute.index = 1;
    // The "#i" suffix has to go before ">p" is read, because it comes last. In "v=1>2#3" the
    // parent text would otherwise be "2#3", which toUInt() turns into 0. The last '#' and '>' in
    // an entry count as suffix marks, so a value cannot contain either character.
    const int hash = entry.lastIndexOf( '#' );
    if ( hash > 0 )
    {
      attribute.index = static_cast<quint16>( entry.mid( hash + 1 ).toUInt() );
      entry.truncate( hash );
    }
    const int arrow = entry.lastIndexOf( '>' );
    if ( arrow > 0 )
    {
      attribute.parentIndex = static_cast<quint16>( entry.mid( arrow + 1 ).toUInt() );
      entry.truncate( arrow );
    }
    // The first '=' separates name and value, so a value may itself contain '='. "v=" gives an
    // empty value, and a bare "v" gives a null one.
    const int equals = entry.indexOf( '=' );
    attribute.name = equals < 0 ? entry : entry.left( equals );
    attribute.value = equals < 0 ? QString() : entry.mid( equals + 1 );
    feature.addAttribute( attribute );
  }
  return feature;
}

// A hand-made index standing in for a loaded catalogue.
AttributeInfo loadedInfo()
{
  AttributeInfo info;
  info.loaded = true;
  info.codeByAlias = { { "CATOBS", "categoryOfObstruction" }, { "VALNMR", "valueOfNominalRange" } };
  info.valueTypes = { { "realAttr", "real" }, { "valueOfNominalRange", "real" }, { "boolAttr", "boolean" },
                      { "textAttr", "text" }, { "multiAttr", "integer" }, { "colour", "enumeration" },
                      { "a", "integer" }, { "b", "text" }, { "textMulti", "text" }, { "privateAttr", "integer" }, { "realMulti", "real" },
                      { "categoryOfObstruction", "enumeration" }, { "waterLevelEffect", "enumeration" },
                      { "orientationValue", "real" }, { "inTheWater", "boolean" }, { "lightCharacteristic", "enumeration" },
                      { "leaf", "integer" }, { "depthAt", "real" }, { "privateFlag", "boolean" } };
  info.complexCodes = { "topmark", "X", "sectorCharacteristics", "lightSector", "horizontalClearanceFixed", "inner", "outer", "middle" };
  // A code listed here becomes an array even with one value, unless a binding of the feature's own
  // type says otherwise: multiAttr=1 gives {1=1} on Thing but 1 on Single.
  info.multiValuedAttributes = { "multiAttr", "colour", "realMulti", "textMulti" };
  info.multiValuedComplexAttributes = { "X", "sectorCharacteristics" };
  // Names the complex attribute a loose sub-attribute belongs to. Loose a and b values are
  // gathered into X, yet the "no invented topmark" row expects loose colours to produce no
  // topmark.
  info.parentComplex = { { "colour", "topmark" }, { "a", "X" }, { "b", "X" } };
  info.subAttributes = { { "X", { "a", "b" } }, { "topmark", { "colour" } },
                         { "sectorCharacteristics", { "lightCharacteristic", "lightSector" } }, { "lightSector", { "colour" } },
                         { "outer", { "middle" } }, { "middle", { "leaf", "depthAt" } } };
  // Multiplicity inside a complex attribute depends on the parent. The leaf code is an array
  // within middle, although multiValuedAttributes does not list it.
  info.multiValuedSubAttributes = { { "box", { "listed" } }, { "sectorCharacteristics", { "lightSector" } },
                                    { "lightSector", { "colour" } }, { "middle", { "leaf", "depthAt" } } };
  info.privateAttributes = { "privateAttr", "privateFlag" };
  info.lightFeatureTypes = { "LightSectored" };
  // Repeats multiValuedComplexAttributes as a sorted list. Both are written by hand here, so a
  // code added to one has to be added to the other.
  info.sortedMultiValuedComplex = QStringList { "X", "sectorCharacteristics" };
  // Codes that read as an empty table when the feature lacks them. realMulti is left out on
  // purpose of the rows: it is multi-valued, yet reads as nil when absent.
  info.emptyTableCodes = { "colour", "multiAttr", "X", "sectorCharacteristics" };
  // The flag tells whether the type may repeat the attribute: true gives an array, false a single
  // value. These entries win over both the general multi-valued set and the rule text.
  info.typeBindings = { { "Single", { { "multiAttr", false } } },
                        { "Area", { { "waterLevelEffect", false }, { "orientationValue", true }, { "inTheWater", false } } } };
  info.emptyTableCodesByType = { { "Area", { "orientationValue", "colour", "multiAttr", "X", "sectorCharacteristics" } } };
  // Has to stay after the assignments above: it takes no arguments, so what it derives can come
  // only from the fields already filled in.
  info.deriveFeatureTableLookups();
  return info;
}

} // namespace

// Most tests are pairs: a _data() slot fills a table of rows and the slot of the same name runs
// once per row. absentLists(), malformedParents(), manyAttributes() and helpers() have no rows
// because they need several steps or several builds.
class TestFeatureTable : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around every row, so globals such as F never carry over
    // from one row to the next.
    void init();
    void cleanup();

    void valueConversion_data();
    void valueConversion();
    void complexAttributes_data();
    void complexAttributes();
    void multiplicities_data();
    void multiplicities();
    void derivedFields_data();
    void derivedFields();
    void whole_data();
    void whole();
    void absentLists();
    void malformedParents();
    void manyAttributes();
    void helpers();

  private:
    QString dump( const S101Feature &feature, const QString &mode, const QString &expression );
    //! Columns type, attributes, mode, expression and expected.
    static void addExpressionColumns();
    //! dump() of the row's expression against its expected text.
    void compareExpression();

    // Holds the generated rule files and deletes them when the test object is destroyed.
    QTemporaryDir rulesDir;
    RuleMetadata rules;
    // Passed to the builder by pointer in "loaded" mode, so it has to outlive each build. The
    // tests only read it after initTestCase().
    AttributeInfo info;
    std::unique_ptr<LuaBridge> bridge;
};

void TestFeatureTable::initTestCase()
{
  // The rule's body matters only as text to scan. Passing a field to contains() or indexing it
  // with [1] marks it as a list, so listAttr, inner and absentList become list fields for the
  // "rules" rows.
  QFile file( rulesDir.filePath( "Thing.lua" ) );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.write( "function Thing(feature, p, c)\n"
              "  if contains(1, feature.listAttr) then end\n"
              "  if contains(2, feature.inner) then end\n"
              "  local n = feature.absentList[1]\n"
              "end\n" );
  // Closing flushes the buffered text to disk, without which the scan below could read an empty or
  // partial file.
  file.close();
  // The Area rule uses waterLevelEffect as a list although the index binds it once for Area, and
  // it reads mystery, which the index does not know. The multiplicity rows use this to show which
  // source decides.
  QFile area( rulesDir.filePath( "Area.lua" ) );
  QVERIFY( area.open( QIODevice::WriteOnly ) );
  area.write( "function Area(feature, p, c)\n"
              "  if contains(3, feature.waterLevelEffect) then end\n"
              "  if contains(1, feature.mystery) then end\n"
              "  local o = feature.orientationValue[1]\n"
              "end\n" );
  area.close();
  QVERIFY( rules.scanRulesDirectory( rulesDir.path() ) );
  info = loadedInfo();
}

void TestFeatureTable::init()
{
  bridge = std::make_unique<LuaBridge>();
  // The state has to exist before the prelude runs, as the prelude is loaded into it. An empty
  // string from LuaTest::run() means that no error occurred.
  QVERIFY( bridge->createState() );
  QCOMPARE( LuaTest::run( bridge->luaState(), LuaTest::prelude() ), QString() );
}

void TestFeatureTable::cleanup()
{
  bridge.reset();
}

// Builds the table of a feature ("none": no metadata nor index; "rules": metadata only;
// "loaded": both) and returns dump() of an expression over it, F.
QString TestFeatureTable::dump( const S101Feature &feature, const QString &mode, const QString &expression )
{
  // Remembered so that the build can be checked for stack balance: exactly one slot, the new
  // table, may remain on top of what was there before.
  const int top = bridge->stackTop();
  int table = 0;
  // The failure texts returned here and below match no expected value, so a failed step shows up
  // as an ordinary mismatch in the calling test.
  if ( !bridge->ruleCalls().newFeatureTable( table ) )
    return QStringLiteral( "no table" );
  // Any mode other than "loaded" passes no index, and any mode other than "none" passes the rule
  // metadata.
  LuaFeatureTableBuilder( *bridge, mode == "loaded" ? &info : nullptr, mode == "none" ? nullptr : &rules )
    .build( table, feature );
  if ( bridge->stackTop() != top + 1 )
    return QStringLiteral( "stack moved" );
  // Storing the table as a global keeps it alive for Lua once the stack is reset on the next line.
  // A second dump() in the same test overwrites F.
  LuaTest::setGlobal( bridge->luaState(), table, "F" );
  bridge->setStackTop( top );
  // The sign printed for a NaN differs between platforms, so "-nan" is folded into "nan".
  return LuaTest::eval( bridge->luaState(), expression ).replace( "-nan", "nan" );
}

void TestFeatureTable::valueConversion_data()
{
  // The columns are filled by position in the rows and fetched by name in the test, so their order
  // must match the order of the << values.
  QTest::addColumn<QString>( "type" );
  QTest::addColumn<QString>( "attributes" );
  QTest::addColumn<QString>( "mode" );
  QTest::addColumn<QString>( "field" );
  QTest::addColumn<QString>( "expected" );

  // Integers, lists and the fall-throughs.
  QTest::newRow( "two integers" ) << "Thing" << "n=1|n=2" << "none" << "n" << "{1=1,2=2}";
  QTest::newRow( "one integer" ) << "Thing" << "n=1" << "none" << "n" << "1";
  // A single value is wrapped because the index lists multiAttr as multi-valued; the next row
  // shows Single's own binding undoing that.
  QTest::newRow( "multi-valued one" ) << "Thing" << "multiAttr=1" << "loaded" << "multiAttr" << "{1=1}";
  QTest::newRow( "one value by own type" ) << "Single" << "multiAttr=1" << "loaded" << "multiAttr" << "1";
  QTest::newRow( "rule list one" ) << "Thing" << "listAttr=4" << "rules" << "listAttr" << "{1=4}";
  // The expected array shows that a list use found in Thing.lua also counts for a feature of type
  // Other.
  QTest::newRow( "other rule no list" ) << "Other" << "listAttr=4" << "rules" << "listAttr" << "{1=4}";
  // At top level, mixed values fall back to the first one as text: 1 and x give "1", not a list.
  // Within a complex attribute the same mix keeps every value, as "sub values texts" shows.
  QTest::newRow( "integer then text" ) << "Thing" << "n=1|n=x" << "none" << "n" << "\"1\"";
  QTest::newRow( "number" ) << "Thing" << "n=2.5" << "none" << "n" << "2.5";
  QTest::newRow( "blanks only" ) << "Thing" << "n= |n=" << "none" << "n" << "nil";
  QTest::newRow( "blank skipped" ) << "Thing" << "n= |n=3" << "none" << "n" << "3";
  // Reals.
  QTest::newRow( "real trimmed" ) << "Thing" << "realAttr= 12.5 " << "loaded" << "realAttr" << "SD(125,1)";
  // A value that does not convert is skipped rather than ending the search: x is passed over and
  // 0.64 becomes SD(64,2), meaning 64 with two decimals.
  QTest::newRow( "real first convertible" ) << "Thing" << "realAttr=x|realAttr=0.64" << "loaded" << "realAttr" << "SD(64,2)";
  QTest::newRow( "real not a number" ) << "Thing" << "realAttr=abc" << "loaded" << "realAttr" << "nil";
  // No number either: absent, as the rules' comparisons cannot take them.
  QTest::newRow( "real nan" ) << "Thing" << "realAttr=nan" << "loaded" << "realAttr" << "nil";
  QTest::newRow( "real inf" ) << "Thing" << "realAttr=inf" << "loaded" << "realAttr" << "nil";
  // A finite value this large is still a number, so it stays in the table as a plain Lua number
  // instead of a scaled decimal.
  QTest::newRow( "real 1e308" ) << "Thing" << "realAttr=1e308" << "loaded" << "realAttr" << "1e+308";
  QTest::newRow( "depth-like unloaded" ) << "Thing" << "soundingDEPTH=3.25" << "none" << "soundingDEPTH" << "SD(325,2)";
  QTest::newRow( "contour unloaded" ) << "Thing" << "valueOfDepthContour=10" << "none" << "valueOfDepthContour" << "SD(10,0)";
  QTest::newRow( "plain unloaded" ) << "Thing" << "height=3.25" << "none" << "height" << "3.25";
  // With the index loaded, its value types decide and not the name. soundingDepth has no type
  // there, so it stays a plain number, whereas the similar name in "none" mode gives SD(325,2).
  QTest::newRow( "real index ignores names" ) << "Thing" << "soundingDepth=3.25" << "loaded" << "soundingDepth" << "3.25";
  // Booleans and texts.
  QTest::newRow( "boolean TRUE" ) << "Thing" << "boolAttr=TRUE" << "loaded" << "boolAttr" << "true";
  QTest::newRow( "boolean 1" ) << "Thing" << "boolAttr= 1" << "loaded" << "boolAttr" << "true";
  // Text other than the accepted forms of true gives false rather than nil.
  QTest::newRow( "boolean yes" ) << "Thing" << "boolAttr=yes" << "loaded" << "boolAttr" << "false";
  // Blanks around a text are kept, unlike those around reals and booleans, which are trimmed
  // before conversion. A text made only of blanks is still dropped, as the next row shows.
  QTest::newRow( "text one" ) << "Thing" << "textAttr= a " << "loaded" << "textAttr" << "\" a \"";
  QTest::newRow( "text several" ) << "Thing" << "textAttr=a|textAttr= |textAttr=b" << "loaded" << "textAttr" << "{1=\"a\",2=\"b\"}";
  QTest::newRow( "text one of a list" ) << "Thing" << "textMulti=VHF 16" << "loaded" << "textMulti" << "{1=\"VHF 16\"}";
  QTest::newRow( "text 12 stays text" ) << "Thing" << "textAttr=12" << "loaded" << "textAttr" << "\"12\"";
  // Aliases map to codes only with the index.
  QTest::newRow( "alias loaded" ) << "Thing" << "catobs=6" << "loaded" << "categoryOfObstruction" << "6";
  QTest::newRow( "alias unloaded" ) << "Thing" << "catobs=6" << "none" << "catobs" << "6";
}

void TestFeatureTable::valueConversion()
{
  QFETCH( QString, type );
  QFETCH( QString, attributes );
  QFETCH( QString, mode );
  QFETCH( QString, field );
  QFETCH( QString, expected );
  QCOMPARE( dump( makeFeature( type, attributes ), mode, QStringLiteral( "F['%1']" ).arg( field ) ), expected );
}

void TestFeatureTable::complexAttributes_data()
{
  QTest::addColumn<QString>( "attributes" );
  QTest::addColumn<QString>( "mode" );
  QTest::addColumn<QString>( "field" );
  QTest::addColumn<QString>( "expected" );

  QTest::newRow( "one occurrence" ) << "box|v=1>1|w=a>1" << "none" << "box" << "{v=1,w=\"a\"}";
  // Positions count all entries, so the second box is number 3 and its v points there. Two
  // occurrences make an array, while one occurrence stays a plain table unless the code is
  // multi-valued.
  QTest::newRow( "two occurrences" ) << "box|v=1>1|box|v=2>3" << "none" << "box" << "{1={v=1},2={v=2}}";
  QTest::newRow( "multi-valued one occurrence" ) << "X|a=1>1" << "loaded" << "X" << "{1={a=1}}";
  QTest::newRow( "nested" ) << "box|inner>1|v=5>2|inner>1|v=6>4" << "none" << "box" << "{inner={1={v=5},2={v=6}}}";
  QTest::newRow( "sub values integers" ) << "box|v=1>1|v=2>1" << "none" << "box" << "{v={1=1,2=2}}";
  // One value that is not a number turns the whole list into texts, so 1 becomes "1". The blank
  // third value is dropped.
  QTest::newRow( "sub values texts" ) << "box|v=1>1|v=x>1|v=>1" << "none" << "box" << "{v={1=\"1\",2=\"x\"}}";
  QTest::newRow( "sub values real" ) << "box|realAttr=x>1|realAttr=2.5>1" << "loaded" << "box" << "{realAttr=SD(25,1)}";
  QTest::newRow( "sub single number" ) << "box|v=2.5>1|w=abc>1|e=>1" << "none" << "box" << "{v=2.5,w=\"abc\"}";
  QTest::newRow( "sub single typed" ) << "box|boolAttr=true>1|textAttr=7>1|realAttr=1.5>1" << "loaded" << "box"
                                      << "{boolAttr=true,realAttr=SD(15,1),textAttr=\"7\"}";
  QTest::newRow( "sub listed by index" ) << "box|listed=3>1" << "loaded" << "box" << "{listed={1=3}}";
  QTest::newRow( "sub texts like numbers" ) << "box|textAttr=12>1|textAttr=7>1" << "loaded" << "box" << "{textAttr={1=\"12\",2=\"7\"}}";
  QTest::newRow( "sub listed by rule" ) << "box|inner=3>1" << "rules" << "box" << "{inner={1=3}}";
  // The same code occurs both with a value and as a parent; the table built from the children wins
  // and the 7 is lost.
  QTest::newRow( "complex replaces simple" ) << "box=7|box|v=1>2" << "none" << "box" << "{v=1}";
  // A real found inside a complex attribute can also be read at top level, but only if the feature
  // has no top-level value of that code, as the next row checks.
  QTest::newRow( "real sub at top" ) << "box|realAttr=4.5>1" << "loaded" << "realAttr" << "SD(45,1)";
  QTest::newRow( "real sub keeps top" ) << "realAttr=1|box|realAttr=4.5>2" << "loaded" << "realAttr" << "SD(1,0)";
}

void TestFeatureTable::complexAttributes()
{
  QFETCH( QString, attributes );
  QFETCH( QString, mode );
  QFETCH( QString, field );
  QFETCH( QString, expected );
  QCOMPARE( dump( makeFeature( "Thing", attributes ), mode, QStringLiteral( "F['%1']" ).arg( field ) ), expected );
}

void TestFeatureTable::multiplicities_data()
{
  addExpressionColumns();

  // Inside complex attributes the complex attribute's binding decides, at every level: a
  // repeatable sub-attribute with one value is still an array for ipairs.
  QTest::newRow( "one light sector" ) << "LightSectored" << "sectorCharacteristics|lightCharacteristic=2>1|lightSector>1|colour=1>3"
                                      << "loaded" << "F.sectorCharacteristics"
                                      << "{1={lightCharacteristic=2,lightSector={1={colour={1=1}}},signalGroup={}}}";
  // The index does not list middle as repeatable within outer, so it stays a plain table, while
  // leaf and depthAt are arrays because middle lists them.
  QTest::newRow( "nested single complex" ) << "Thing" << "outer|middle>1|leaf=4>2|depthAt=2.5>2" << "loaded" << "F.outer"
                                           << "{middle={depthAt={1=SD(25,1)},leaf={1=4}}}";
  // At top level the type's own binding decides over the rule text.
  QTest::newRow( "bound once, rule lists it" ) << "Area" << "waterLevelEffect=3" << "loaded" << "F.waterLevelEffect" << "3";
  QTest::newRow( "no catalogue, rule lists it" ) << "Area" << "waterLevelEffect=3" << "rules" << "F.waterLevelEffect" << "{1=3}";
  QTest::newRow( "absent, bound once" ) << "Area" << "" << "loaded" << "F.waterLevelEffect" << "nil";
  // Neither the index nor Area's bindings know mystery, so its list use in Area.lua decides, both
  // for a present value and for an absent one.
  QTest::newRow( "unknown to the catalogue" ) << "Area" << "mystery=4" << "loaded" << "F.mystery" << "{1=4}";
  QTest::newRow( "absent, unknown to the catalogue" ) << "Area" << "" << "loaded" << "F.mystery" << "{}";
  // Repeatable reals are arrays of scaled decimals.
  QTest::newRow( "two orientations" ) << "Area" << "orientationValue=90|orientationValue=145.5" << "loaded" << "F.orientationValue"
                                      << "{1=SD(90,0),2=SD(1455,1)}";
  QTest::newRow( "one orientation" ) << "Area" << "orientationValue=85" << "loaded" << "F.orientationValue" << "{1=SD(85,0)}";
  QTest::newRow( "no orientation" ) << "Area" << "" << "loaded" << "F.orientationValue" << "{}";
  // Thing has no binding for orientationValue and the general set does not list it either, so a
  // single scaled decimal is expected.
  QTest::newRow( "orientation bound nowhere" ) << "Thing" << "orientationValue=85" << "loaded" << "F.orientationValue" << "SD(85,0)";
  // Booleans stay booleans, also where the promoted member has not been set.
  QTest::newRow( "inTheWater true" ) << "Area" << "inTheWater=true" << "loaded" << "F.inTheWater" << "true";
  QTest::newRow( "private boolean" ) << "Thing" << "privateFlag=TRUE" << "loaded" << "F['!privateFlag']" << "true";
}

void TestFeatureTable::multiplicities()
{
  compareExpression();
}

void TestFeatureTable::derivedFields_data()
{
  addExpressionColumns();

  // The acronym field keeps all its values, while the field with the full code gets only the
  // first: 3 and 4 give a list in CATOBS and 3 in categoryOfObstruction.
  QTest::newRow( "acronym replaces" ) << "Thing" << "CATOBS=3|CATOBS=4" << "none" << "{F.CATOBS, F.categoryOfObstruction}" << "{1={1=3,2=4},2=3}";
  QTest::newRow( "code alone stays" ) << "Thing" << "categoryOfObstruction=3|categoryOfObstruction=4" << "none"
                                      << "F.categoryOfObstruction" << "{1=3,2=4}";
  QTest::newRow( "wreck from sub-attribute" ) << "Thing" << "box|categoryOfWreck=2>1" << "none" << "F.categoryOfWreck" << "2";
  // The acronym keeps the plain number 7.5, and the derived valueOfSounding holds the scaled form
  // SD(75,1). A valueOfSounding of the feature's own is not overwritten, as the next row shows.
  QTest::newRow( "VALSOU" ) << "Thing" << "VALSOU=7.5" << "none" << "{F.VALSOU, F.valueOfSounding}" << "{1=7.5,2=SD(75,1)}";
  QTest::newRow( "own sounding kept" ) << "Thing" << "VALSOU=7.5|valueOfSounding=2" << "none" << "F.valueOfSounding" << "SD(2,0)";
  QTest::newRow( "name complex" ) << "Thing" << "x=1|y=2|featureName|name=Harbour>3|language=eng>3" << "none"
                                  << "{F.featureName, F['!featureName']}" << "{1={1={language=\"eng\",name=\"Harbour\",nameUsage=1}},2=true}";
  // NOBJNM takes precedence over name within the same occurrence, and a given nameUsage replaces
  // the default of 1.
  QTest::newRow( "name complex usage" ) << "Thing" << "featureName|nameUsage=2>1|name=A>1|NOBJNM=B>1" << "none"
                                        << "F.featureName" << "{1={name=\"B\",nameUsage=2}}";
  QTest::newRow( "name flat" ) << "Thing" << "OBJNAM=A#1|NOBJNM=B#1" << "none" << "F.featureName" << "{1={name=\"B\",nameUsage=1}}";
  // Usage and language, both with index 2, go to name A of index 1. NOBJNM with index 3 opens a
  // second entry, which gets the default usage 1.
  QTest::newRow( "name flat usage" ) << "Thing" << "OBJNAM=A#1|nameUsage=2#2|LANGU=fra#2|NOBJNM=B#3" << "none" << "F.featureName"
                                     << "{1={language=\"fra\",name=\"A\",nameUsage=2},2={name=\"B\",nameUsage=1}}";
  // A nil in the Lua table constructor leaves no key, so the missing second element means that
  // '!featureName' is not set. Other rows rely on the same effect to check for absence.
  QTest::newRow( "no name" ) << "Thing" << "featureName|language=eng>1" << "none" << "{F.featureName, F['!featureName']}" << "{1={}}";
  QTest::newRow( "orientation built in" ) << "Thing" << "orientationValue=45" << "none" << "{F.orientation, F.orientationValue}"
                                          << "{1={orientationValue=45},2=45}";
  QTest::newRow( "orientation present" ) << "Thing" << "orientationValue=45|orientation|orientationValue=10>2" << "none"
                                         << "F.orientation" << "{orientationValue=10}";
  QTest::newRow( "no invented topmark" ) << "Buoy" << "colour=3|colour=1" << "loaded" << "{F.topmark, F.colour}" << "{2={1=3,2=1}}";
  // The value x is not a number and is skipped without leaving a gap, so 4 and 1 become entries 1
  // and 2.
  QTest::newRow( "surface" ) << "Thing" << "natureOfSurface=4|natureOfSurface=x|natureOfSurface=1" << "none"
                             << "F.surfaceCharacteristics" << "{1={natureOfSurface=4},2={natureOfSurface=1}}";
  QTest::newRow( "loose rhythm" ) << "Thing" << "lightCharacteristic=2|signalGroup= (2) |signalGroup=|signalPeriod=2.5" << "none"
                                  << "F.rhythmOfLight" << "{lightCharacteristic=2,signalGroup={1=\"(2)\"},signalPeriod=SD(25,1)}";
  QTest::newRow( "bang unloaded" ) << "Thing" << "valueOfNominalRange=4.5|signalGeneration=x" << "none"
                                   << "{F['!valueOfNominalRange'], F['!signalGeneration']}" << "{1=SD(45,1),2={}}";
  QTest::newRow( "bang private" ) << "Thing" << "privateAttr=3" << "loaded" << "F['!privateAttr']" << "{1=3}";
  QTest::newRow( "bang every attribute" ) << "Thing" << "VALNMR=4.5|horizontalClearanceFixed|v=2>2" << "loaded"
                                          << "{F['!valueOfNominalRange'], F['!horizontalClearanceFixed'], F['!topmark']}"
                                          << "{1=SD(45,1),2={v=2}}";
  // Loose values are joined by position: the first a with the first b, and so on. There is no
  // third a, so the third entry holds only b.
  QTest::newRow( "rebuilt complex" ) << "Thing" << "a=1|a=2|b=p|b=q|b=r" << "loaded" << "F.X"
                                     << "{1={a=1,b=\"p\"},2={a=2,b=\"q\"},3={b=\"r\"}}";
  QTest::newRow( "absent multi-valued" ) << "Thing" << "" << "loaded" << "{F.X, F.multiAttr, F.realMulti, F.colour}" << "{1={},2={},4={}}";
  QTest::newRow( "magnetic unloaded" ) << "Thing" << "magneticAnomalyValue=1.5|referenceDirection=90|referenceDirection=180"
                                       << "none" << "F.valueOfLocalMagneticAnomaly"
                                       << "{1={magneticAnomalyValue=SD(15,1),referenceDirection=90},2={referenceDirection=180}}";
  QTest::newRow( "CATLIT" ) << "Thing" << "CATLIT=1|CATLIT=5" << "none" << "F.categoryOfLight" << "{1=1,2=5}";
  QTest::newRow( "own categoryOfLight" ) << "Thing" << "categoryOfLight=7" << "none" << "F.categoryOfLight" << "7";
  QTest::newRow( "light colour from acronym" ) << "LightAllAround" << "COLOUR=3|STATUS=x" << "none" << "{F.colour, F.status}"
                                               << "{1={1=3},2={}}";
  // The second lightSector has no colour and gets an empty one, so a rule can loop over it. The
  // second sectorCharacteristics keeps its group as text, since "(1)" is not a number, and gets no
  // lightSector.
  QTest::newRow( "light sub-tables" )
    << "LightSectored"
    << "sectorCharacteristics|lightSector>1|colour=1>2|lightSector>1|signalGroup=7>1|sectorCharacteristics|signalGroup=(1)>6"
    << "loaded" << "F.sectorCharacteristics"
    << "{1={lightSector={1={colour={1=1}},2={colour={}}},signalGroup=7},2={signalGroup=\"(1)\"}}";
  QTest::newRow( "rhythm signal group" ) << "LightAllAround" << "rhythmOfLight|lightCharacteristic=1>1" << "none"
                                         << "F.rhythmOfLight" << "{lightCharacteristic=1,signalGroup={}}";
  QTest::newRow( "status of other features" ) << "Thing" << "box|STATUS=2>1" << "none" << "F.status" << "{1=2}";
  QTest::newRow( "no status" ) << "Thing" << "" << "none" << "F.status" << "nil";
  // DRVAL1=5 fills the minimum depth, and that minimum also supplies defaultClearanceDepth.
  QTest::newRow( "depth range" ) << "Thing" << "DRVAL1=5|depthRangeMaximumValue=10.5" << "none"
                                 << "{F.depthRangeMinimumValue, F.depthRangeMaximumValue, F.defaultClearanceDepth}"
                                 << "{1=SD(5,0),2=SD(105,1),3=SD(5,0)}";
  QTest::newRow( "rule list absent" ) << "Thing" << "listAttr=2" << "rules" << "{F.absentList, F.listAttr}" << "{1={},2={1=2}}";
  QTest::newRow( "own restriction" ) << "Thing" << "restriction=7" << "none" << "F.restriction" << "7";
}

void TestFeatureTable::derivedFields()
{
  compareExpression();
}

void TestFeatureTable::addExpressionColumns()
{
  QTest::addColumn<QString>( "type" );
  QTest::addColumn<QString>( "attributes" );
  QTest::addColumn<QString>( "mode" );
  QTest::addColumn<QString>( "expression" );
  QTest::addColumn<QString>( "expected" );
}

void TestFeatureTable::compareExpression()
{
  QFETCH( QString, type );
  QFETCH( QString, attributes );
  QFETCH( QString, mode );
  QFETCH( QString, expression );
  QFETCH( QString, expected );
  QCOMPARE( dump( makeFeature( type, attributes ), mode, expression ), expected );
}

void TestFeatureTable::whole_data()
{
  // These rows give no attributes, so the expected text is exactly the set of defaults a bare
  // feature gets. A new default in the builder changes every row here.
  QTest::addColumn<QString>( "type" );
  QTest::addColumn<QString>( "mode" );
  QTest::addColumn<QString>( "expected" );

  QTest::newRow( "plain" ) << "Thing" << "none"
                           << "{Code=\"Thing\",categoryOfLight={},featureName={},inTheWater=false,restriction={},visualProminence=0}";
  QTest::newRow( "light" ) << "LightAllAround" << "none"
                           << "{Code=\"LightAllAround\",categoryOfLight={},colour={},featureName={},inTheWater=false,restriction={},"
                              "status={},visualProminence=0}";
  // The catalogue's lists are made when a rule reads them (absentLists).
  QTest::newRow( "loaded" ) << "Other" << "loaded"
                            << "{Code=\"Other\",categoryOfLight={},featureName={},inTheWater=false,restriction={},visualProminence=0}";
  QTest::newRow( "rule lists" ) << "Thing" << "rules"
                                << "{Code=\"Thing\",absentList={},categoryOfLight={},featureName={},inTheWater=false,inner={},"
                                   "listAttr={},restriction={},visualProminence=0}";
}

void TestFeatureTable::whole()
{
  QFETCH( QString, type );
  QFETCH( QString, mode );
  QFETCH( QString, expected );
  const S101Feature feature = makeFeature( type, QString() );
  QCOMPARE( dump( feature, mode, "F" ), expected );
}

void TestFeatureTable::absentLists()
{
  // An absent list is made on its first read and kept; no rule fills it, so none changes what a
  // feature is.
  lua_State *L = bridge->luaState();
  QCOMPARE( dump( makeFeature( "Other", "colour=3" ), "loaded", "F.colour" ), QStringLiteral( "{1=3}" ) );
  // The next dump() replaces the global F, so the first feature's table is kept as G to check that
  // the two do not share values.
  QCOMPARE( LuaTest::run( L, "G = F" ), QString() );
  QCOMPARE( dump( makeFeature( "Other", QString() ), "loaded", "F.X" ), QStringLiteral( "{}" ) );
  // The rawget() runs before the write fails, so the global named before records that the list did
  // not exist until it was read.
  QVERIFY( LuaTest::run( L, "before = rawget(F, 'multiAttr') F.multiAttr[1] = 4" ).contains( "read-only table" ) );
  // Position 1 is missing because the list was not there before its first read, and position 7
  // because notAList is nil. Position 3 shows that the created list was stored in F itself, and 5
  // and 6 show that the two features keep separate colours.
  QCOMPARE( LuaTest::eval( L, "{before, F.multiAttr, rawget(F, 'multiAttr') == F.multiAttr, G.multiAttr, G.colour, F.colour, F.notAList}" ),
            QStringLiteral( "{2={},3=true,4={},5={1=3},6={}}" ) );
}

void TestFeatureTable::malformedParents()
{
  // Self-parented and out-of-range parents become top-level.
  QCOMPARE( dump( makeFeature( "Thing", "a=7>1|b=8>99" ), "none", "{F.a, F.b}" ), QStringLiteral( "{1=7,2=8}" ) );
  // A loop of parents is not reachable from the top and is left out.
  QCOMPARE( dump( makeFeature( "Thing", "a>2|b>1|c=1" ), "none", "{F.a, F.b, F.c}" ), QStringLiteral( "{3=1}" ) );

  // A 100-deep chain: built to the nesting cap, no overflow, stack unchanged.
  QStringList chain { "n" };
  for ( int i = 2; i < 100; ++i )
    chain << QStringLiteral( "n>%1" ).arg( i - 1 );
  // The loop leaves 99 entries named n, each the child of the one before, so the leaf at position
  // 100 hangs from the last of them.
  chain << QStringLiteral( "leaf=1>99" );
  const S101Feature deep = makeFeature( "Thing", chain.join( '|' ) );
  // Counts the nested tables by following n until it is no longer a table, which gives the depth
  // actually built.
  const QString depth = "(function() local d, t = 0, F.n while type(t) == 'table' do d = d + 1 t = t.n end return d end)()";
  for ( const QString mode : { "none", "loaded" } )
    QCOMPARE( dump( deep, mode, depth ), QString::number( LuaFeatureTableBuilder::MaxAttributeDepth ) );

  // The same chain inside a protected call, as the engine builds it.
  const int top = bridge->stackTop();
  QString error;
  // A failed QVERIFY inside the lambda returns only from the lambda, but it still marks the test
  // as failed.
  QVERIFY( bridge->runProtected( [this, &deep]() {
    int table = 0;
    QVERIFY( bridge->ruleCalls().newFeatureTable( table ) );
    LuaFeatureTableBuilder( *bridge, &info, &rules ).build( table, deep );
  },
                                 error ) );
  // The table left on the stack inside the protected call must be gone once the call returns.
  QCOMPARE( bridge->stackTop(), top );
}

void TestFeatureTable::manyAttributes()
{
  // Past a few codes a feature's attributes are grouped through a hash: codes met again before and
  // after that point join their first group, and no code is lost or doubled.
  QStringList entries;
  QStringList expected;
  for ( int i = 1; i <= 40; ++i )
  {
    entries << QStringLiteral( "k%1=%1" ).arg( i );
    // Codes 3 and 30 come back after the loop with 100 added, so their expected text joins both
    // values, as in "3+103".
    expected << ( i == 3 || i == 30 ? QStringLiteral( "%1+%2" ).arg( i ).arg( i + 100 ) : QString::number( i ) );
  }
  // One repeat is of an early code and one of a late code, to cover groups started on either side
  // of the switch to a hash.
  entries << "k3=103" << "k30=130";
  for ( int i = 1; i <= 20; ++i )
    entries << QStringLiteral( "c%1" ).arg( i ) << QStringLiteral( "v=%1>%2" ).arg( i ).arg( entries.size() );
  // By now there are 82 entries, so this c18 is number 83 and its child points there.
  entries << "c18" << QStringLiteral( "v=118>%1" ).arg( entries.size() );
  const S101Feature feature = makeFeature( "Thing", entries.join( '|' ) );

  const QString simple = "(function() local s = {} for i = 1, 40 do local v = F['k' .. i] "
                         "s[#s + 1] = type(v) == 'table' and v[1] .. '+' .. v[2] or tostring(v) end "
                         "return table.concat(s, ',') end)()";
  // A complex attribute that occurs twice is an array without a v field of its own, so c18 adds 0
  // to the sum.
  const QString complex = "(function() local n = 0 for i = 1, 20 do n = n + (F['c' .. i].v or 0) end return n end)()";
  for ( const QString mode : { "none", "loaded" } )
  {
    QCOMPARE( dump( feature, mode, simple ), QStringLiteral( "\"%1\"" ).arg( expected.join( ',' ) ) );
    // The numbers 1 to 20 add up to 210, and c18's share is missing because it is an array.
    QCOMPARE( dump( feature, mode, complex ), QString::number( 210 - 18 ) );
    QCOMPARE( dump( feature, mode, "F.c18" ), QStringLiteral( "{1={v=18},2={v=118}}" ) );
  }
}

void TestFeatureTable::helpers()
{
  QCOMPARE( ruleNameForFeatureType( "Light All-Around/x" ), QStringLiteral( "LightAllAroundx" ) );
  // Underscores survive, whereas the spaces, hyphen and slash in the name above are removed.
  QCOMPARE( ruleNameForFeatureType( "Depth_Area" ), QStringLiteral( "Depth_Area" ) );
  QCOMPARE( primitiveTypeName( PrimitiveKind::Point ), QByteArray( "Point" ) );
  QCOMPARE( primitiveTypeName( PrimitiveKind::MultiPoint ), QByteArray( "MultiPoint" ) );
  QCOMPARE( primitiveTypeName( PrimitiveKind::Curve ), QByteArray( "Curve" ) );
  // A composite curve is reported to rules as a plain Curve, and a kind outside the enumeration
  // falls back to Point.
  QCOMPARE( primitiveTypeName( PrimitiveKind::CompositeCurve ), QByteArray( "Curve" ) );
  QCOMPARE( primitiveTypeName( PrimitiveKind::Surface ), QByteArray( "Surface" ) );
  QCOMPARE( primitiveTypeName( static_cast<PrimitiveKind>( 9 ) ), QByteArray( "Point" ) );
  QVERIFY( isDepthLikeAttribute( "DRVAL1Depth" ) );
  // The match ignores case and may fall anywhere in the name.
  QVERIFY( isDepthLikeAttribute( "valueOfSOUNDING" ) );
  QVERIFY( !isDepthLikeAttribute( "height" ) );
  QCOMPARE( builtInParentComplex().size(), 2 );

  // Without a state nothing happens.
  LuaBridge empty;
  // createState() was never called on this bridge, so build() has to return before it touches the
  // Lua stack.
  LuaFeatureTableBuilder( empty, nullptr, nullptr ).build( 1, makeFeature( "Thing", "a=1" ) );
  QCOMPARE( empty.stackTop(), 0 );
}

// Runs the tests with a core application only, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN( TestFeatureTable )
#include "tst_portrayal_featuretable.moc"
