/*
 * Writes small Lua rule files into temporary folders, has RuleMetadata scan them, and checks which
 * rules it recorded and how it classified their attribute reads. The table-driven test covers one
 * rule body at a time, and the tests after it cover choice of files, repeated scans and lookups
 * across rules. The last test runs the same scan over the real catalogue's rules. A RuleMetadata
 * object keeps its scanned state, so the order of calls on one object matters, and a new object is
 * made wherever a fresh scan is needed.
 */
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/rules/RuleMetadata.h"

#include "TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// QVERIFY returns from this helper only, so after a failed open the test is marked failed but the
// caller carries on. The file is closed, and so flushed, when it goes out of scope, which lets a
// scan that follows read the full text.
void writeFile( const QString &path, const QByteArray &text )
{
  QFile file( path );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.write( text );
}

} // namespace

// Holds no fixture members: test functions build their own folder and metadata, so a scan in one
// cannot change the answers in another.
class TestRuleScan : public QObject
{
    Q_OBJECT

  private slots:
    void usageKinds_data();
    void usageKinds();
    void fileSelection();
    void emptyAndMissingFolders();
    void listQueries();
    void realRules();
};

void TestRuleScan::usageKinds_data()
{
  // usageKinds() fetches these columns by name and type, so both must change together. The kind
  // travels as int, which is also how it is compared there.
  QTest::addColumn<QByteArray>( "body" );
  QTest::addColumn<QString>( "attribute" );
  QTest::addColumn<int>( "kind" );
  QTest::addColumn<bool>( "inContains" );

  const int mentioned = int( AttributeUsageKind::Mentioned );
  const int equal = int( AttributeUsageKind::ComparedEqual );
  const int list = int( AttributeUsageKind::List );
  const int ordered = int( AttributeUsageKind::ComparedOrdered );
  const int complex = int( AttributeUsageKind::Complex );

  QTest::newRow( "contains number" ) << QByteArray( "if contains(3, feature.x) then end" ) << "x" << list << true;
  QTest::newRow( "contains quoted" ) << QByteArray( "if contains(3, feature['x']) then end" ) << "x" << list << true;
  // The position of the argument matters: a direct read in first place stays Mentioned and leaves
  // the contains flag unset, while the same read in second place makes it a List.
  QTest::newRow( "contains set only records" ) << QByteArray( "if contains(feature.x, {1,2}) then end" ) << "x" << mentioned << false;
  // The leading bang is not part of the recorded name, so the usage is found under x.
  QTest::newRow( "contains set with bang" ) << QByteArray( "if contains(feature['!x'], {1,2}) then end" ) << "x" << mentioned << false;
  // Unlike a direct read, a local variable holding the attribute counts as a List even as the
  // first argument.
  QTest::newRow( "alias contains set" ) << QByteArray( "local c = feature.x\nif contains(c, {1,2}) then end" ) << "x" << list << true;
  QTest::newRow( "alias contains number" ) << QByteArray( "local c = feature.x\nif contains(4, c) then end" ) << "x" << list << true;
  // Here c stands for y and d for nothing known, so the contains call must not rub off on x, which
  // is merely read.
  QTest::newRow( "unaliased variable" ) << QByteArray( "local c = feature.y\nif contains(4, d) then end\nlocal z = feature.x" ) << "x" << mentioned << false;
  QTest::newRow( "equal" ) << QByteArray( "if feature.x == 2 then end" ) << "x" << equal << false;
  // Rank decides, not order in the text: the equality comes second yet replaces the ordered
  // comparison.
  QTest::newRow( "equal before ordered" ) << QByteArray( "if feature.x > 3 then end\nif feature.x == 2 then end" ) << "x" << equal << false;
  QTest::newRow( "ordered number" ) << QByteArray( "if feature.x >= 2.5 then end" ) << "x" << ordered << false;
  QTest::newRow( "ordered context" ) << QByteArray( "if feature.x < contextParameters.SafetyDepth then end" ) << "x" << ordered << false;
  QTest::newRow( "subscript" ) << QByteArray( "local a = feature.x[1]" ) << "x" << list << false;
  // An ordered comparison outranks the List found through the subscript.
  QTest::newRow( "subscript after ordered" ) << QByteArray( "local a = feature.x[1]\nif feature.x < 3 then end" ) << "x" << ordered << false;
  QTest::newRow( "or empty" ) << QByteArray( "local a = feature.x or {}" ) << "x" << list << false;
  // Reading a field of an element outranks the plain subscript, so x ends as Complex.
  QTest::newRow( "sub-field" ) << QByteArray( "local a = feature.x[1]\nlocal b = feature.x[1].y" ) << "x" << complex << false;
  QTest::newRow( "ipairs" ) << QByteArray( "for _, v in ipairs(feature.x) do end" ) << "x" << complex << false;
  // The contains flag is kept apart from the kind: x stays Complex, and the call still sets the
  // flag.
  QTest::newRow( "complex with contains" ) << QByteArray( "local b = feature.x[1].y\nif contains(1, feature.x) then end" ) << "x" << complex << true;
  // Both spellings share one usage. The later plain read neither lowers List to Mentioned nor
  // clears the flag, and the lookup succeeds with the second spelling.
  QTest::newRow( "case merges" ) << QByteArray( "if contains(1, feature.depthValue) then end\nlocal a = feature.DEPTHVALUE" ) << "DEPTHVALUE" << list << true;
}

void TestRuleScan::usageKinds()
{
  QFETCH( QByteArray, body );
  QFETCH( QString, attribute );
  QFETCH( int, kind );
  QFETCH( bool, inContains );

  QTemporaryDir dir;
  // The function name must match the one looked up below. The newline after the body keeps the
  // closing end on a line of its own.
  writeFile( dir.filePath( "Rule.lua" ), "function Rule(feature, featurePortrayal, contextParameters)\n" + body + "\nend\n" );
  RuleMetadata metadata;
  QVERIFY( metadata.scanRulesDirectory( dir.path() ) );

  const RuleInfo *info = metadata.ruleInfo( QStringLiteral( "Rule" ) );
  QVERIFY( info );
  const AttributeUsage *usage = info->findUsage( attribute );
  QVERIFY( usage );
  QCOMPARE( int( usage->kind ), kind );
  QCOMPARE( usage->usedInContains, inContains );
  // The query by name must agree with the usage record itself, whatever the kind in the row.
  QCOMPARE( metadata.isListAttributeInRule( QStringLiteral( "Rule" ), attribute ), usage->isListLike() );
}

void TestRuleScan::fileSelection()
{
  QTemporaryDir dir;
  // Framework files are not recorded, whatever follows their first function.
  writeFile( dir.filePath( "Default.lua" ), "function Default(feature, p, c)\nend\nfunction Other(feature, p, c)\nlocal a = feature.x[1]\nend\n" );
  // Two rule functions: recorded under the first, with the reads of the whole file.
  writeFile( dir.filePath( "Pair.lua" ), "function First(feature, p, c)\nend\nfunction Second(feature, p, c)\nlocal a = feature.pairAttr[1]\nend\n" );
  // The same rule name twice: the file analysed later (by name) wins.
  writeFile( dir.filePath( "a.lua" ), "function Twin(feature, p, c)\nlocal a = feature.fromA\nend\n" );
  // The later file replaces the record and does not merge with it: fromB is found below and fromA
  // is gone.
  writeFile( dir.filePath( "b.lua" ), "function Twin(feature, p, c)\nlocal a = feature.fromB\nend\n" );
  // Not a rule at all.
  writeFile( dir.filePath( "helpers.lua" ), "function helper(x)\nreturn feature.y\nend\n" );
  // Shaped like a rule, so the file extension alone keeps it out.
  writeFile( dir.filePath( "notes.txt" ), "function NotLua(feature, p)\nend\n" );
  // Names that follow feature. but are no attributes.
  writeFile( dir.filePath( "Prim.lua" ), "function Prim(feature, p, c)\nif feature.PrimitiveType == PrimitiveType.Surface then end\nend\n" );

  RuleMetadata metadata;
  QVERIFY( metadata.scanRulesDirectory( dir.path() ) );
  QVERIFY( !metadata.ruleInfo( "Default" ) );
  QVERIFY( !metadata.ruleInfo( "Other" ) );
  QVERIFY( !metadata.ruleInfo( "Second" ) );
  QVERIFY( !metadata.ruleInfo( "helper" ) );
  QVERIFY( !metadata.ruleInfo( "NotLua" ) );
  QVERIFY( metadata.ruleInfo( "First" ) );
  QVERIFY( metadata.isListAttributeInRule( "First", "pairAttr" ) );
  QVERIFY( metadata.ruleInfo( "Twin" )->findUsage( "fromB" ) );
  QVERIFY( !metadata.ruleInfo( "Twin" )->findUsage( "fromA" ) );
  // A rule that reads no attributes still gets a record, with an empty usage list.
  QVERIFY( metadata.ruleInfo( "Prim" )->attributeUsages.isEmpty() );
  // The three are First, Twin and Prim; the two Twin files count once.
  QCOMPARE( metadata.rules.size(), 3 );
}

void TestRuleScan::emptyAndMissingFolders()
{
  RuleMetadata metadata;
  // A missing folder fails without marking the object as scanned, so the next call on it still
  // reads its folder.
  QVERIFY( !metadata.scanRulesDirectory( QStringLiteral( "/nonexistent/rules/folder" ) ) );
  QVERIFY( !metadata.isScanned() );

  QTemporaryDir empty;
  writeFile( empty.filePath( "readme.txt" ), "no rules here" );
  // A folder that exists but holds no rules also gives false, yet it does count as scanned. The
  // lookups after it must cope with having no records.
  QVERIFY( !metadata.scanRulesDirectory( empty.path() ) );
  QVERIFY( metadata.isScanned() );
  QVERIFY( !metadata.ruleInfo( "Anything" ) );
  QVERIFY( !metadata.isListAttribute( "Anything", "x" ) );
  QVERIFY( !metadata.isListAttributeInRule( "Anything", "x" ) );

  // Once scanned, later calls read nothing and answer true.
  QTemporaryDir full;
  writeFile( full.filePath( "R.lua" ), "function R(feature, p, c)\nlocal a = feature.x[1]\nend\n" );
  QVERIFY( metadata.scanRulesDirectory( full.path() ) );
  // R is absent although the call returned true, which shows that the second folder was not read.
  QVERIFY( !metadata.ruleInfo( "R" ) );
}

void TestRuleScan::listQueries()
{
  QTemporaryDir dir;
  writeFile( dir.filePath( "A.lua" ), "function A(feature, p, c)\nif contains(1, feature.shared) then end\nend\n" );
  writeFile( dir.filePath( "B.lua" ), "function B(feature, p, c)\nif feature.shared == 1 then end\nlocal n = feature.other\nend\n" );
  RuleMetadata metadata;
  QVERIFY( metadata.scanRulesDirectory( dir.path() ) );

  // The rule's own usage decides, also against another rule's list use.
  QVERIFY( metadata.isListAttribute( "A", "shared" ) );
  // Attribute names match whatever their case.
  QVERIFY( metadata.isListAttribute( "A", "SHARED" ) );
  // B has its own usage, an equality test, so the List use in A does not count for it.
  QVERIFY( !metadata.isListAttribute( "B", "shared" ) );
  // Without an own usage (or an own record) the process-wide set answers.
  QVERIFY( metadata.isListAttribute( "B", "Shared" ) == false );
  // No rule is called Unknown, so the answer comes from the shared set, which holds the attribute
  // because of A.
  QVERIFY( metadata.isListAttribute( "Unknown", "shared" ) );
  // B merely reads this attribute, and a plain read does not put it in the set.
  QVERIFY( !metadata.isListAttribute( "Unknown", "other" ) );
  // This query looks at the named rule alone and has no such fallback: the same arguments gave
  // true above.
  QVERIFY( !metadata.isListAttributeInRule( "Unknown", "shared" ) );
  QVERIFY( !metadata.isListAttributeInRule( "B", "missing" ) );
  QVERIFY( metadata.listAttributes.contains( "shared" ) );
}

void TestRuleScan::realRules()
{
  VESK_REQUIRE_REAL_DATA();
  RuleMetadata metadata;
  QVERIFY( metadata.scanRulesDirectory( QDir( PortrayalCatalogue::folderIn( TestData::dataDir() ) ).filePath( "Rules" ) ) );
  // A lower bound rather than an exact count, so adding or removing a few rules does not break the
  // test.
  QVERIFY( metadata.rules.size() > 150 );
  QVERIFY( !metadata.ruleInfo( "Default" ) );
  // AnchorBerth: contains(7, feature.categoryOfCargo) and feature.featureName[1].name.
  QVERIFY( metadata.isListAttributeInRule( "AnchorBerth", "categoryOfCargo" ) );
  const RuleInfo *berth = metadata.ruleInfo( "AnchorBerth" );
  QVERIFY( berth );
  // The subscript followed by a field makes this Complex, as in the sub-field row of the table.
  QCOMPARE( int( berth->findUsage( "featureName" )->kind ), int( AttributeUsageKind::Complex ) );
}

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN( TestRuleScan )
#include "tst_portrayal_rulescan.moc"
