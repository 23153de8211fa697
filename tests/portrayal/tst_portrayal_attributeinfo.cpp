/*
 * Builds an attribute index from a feature catalogue and checks what it answers about value types,
 * aliases, multiplicity, visibility and nesting. Small helpers assemble catalogue XML as text,
 * loadFixture() writes it to a temporary file and loads it, and the tests then query an
 * AttributeInfo made from the loaded catalogue. The expected answers follow from the bindings in
 * fixtureCatalogue(), so a change there usually means changing assertions too. One more test runs
 * the same kinds of queries on a real catalogue.
 */
#include "catalogue/FeatureCatalogue.h"
#include "portrayal/rules/AttributeInfo.h"

#include "TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The alias is tested through its first character, so pass "" and not a null pointer for an
// attribute without one; the alias element is then left out entirely.
QByteArray simple( const char *code, const char *alias, const char *type )
{
  return QByteArray( "<fc:S100_FC_SimpleAttribute><fc:name>n</fc:name><fc:code>" ) + code + "</fc:code>"
         + ( *alias ? QByteArray( "<fc:alias>" ) + alias + "</fc:alias>" : QByteArray() ) + "<fc:valueType>" + type
         + "</fc:valueType></fc:S100_FC_SimpleAttribute>\n";
}

// Writes one binding, where element is the tag: attributeBinding inside a feature type,
// subAttributeBinding inside a complex attribute. An upper of "inf" becomes an infinite="true"
// attribute with no text, while other values such as "3" become the element's text. The lower
// bound is fixed at 0.
QByteArray binding( const char *element, const char *ref, const char *upper, bool isPrivate = false )
{
  const QByteArray upperXml = qstrcmp( upper, "inf" ) == 0 ? QByteArray( "<b:upper infinite=\"true\"/>" )
                                                           : QByteArray( "<b:upper>" ) + upper + "</b:upper>";
  return QByteArray( "<fc:" ) + element + "><fc:multiplicity><b:lower>0</b:lower>" + upperXml + "</fc:multiplicity>"
         + ( isPrivate ? "<fc:attributeVisibility>privateVisibility</fc:attributeVisibility>" : "" ) + "<fc:attribute ref=\""
         + ref + "\"/></fc:" + element + ">";
}

// A small catalogue that exercises every rule of the index.
QByteArray fixtureCatalogue( bool withFeatureTypes )
{
  // Both prefixes must be declared on the root, because the helpers write fc: and b: elements
  // without declaring them.
  QByteArray xml = "<?xml version=\"1.0\"?>\n<fc:S100_FC_FeatureCatalogue xmlns:fc=\"urn:fc\" xmlns:b=\"urn:b\">\n";
  xml += simple( "categoryOfObstruction", "CATOBS", "enumeration" );
  xml += simple( "valueOfSounding", "VALSOU", "real" );
  xml += simple( "objectName", "OBJNAM", "text" );
  xml += simple( "inTheWater", "", "boolean" );
  xml += simple( "colour", "COLOUR", "enumeration" );
  xml += simple( "orientationValue", "", "real" );
  // The same sub-attribute is bound twice, with upper 1 and then 3, so the index has to merge the
  // two: one list entry, marked multi-valued because of the 3.
  xml += "<fc:S100_FC_ComplexAttribute><fc:code>orientation</fc:code>" + binding( "subAttributeBinding", "orientationValue", "1" )
         + binding( "subAttributeBinding", "orientationValue", "3" ) + "</fc:S100_FC_ComplexAttribute>\n";
  xml += "<fc:S100_FC_ComplexAttribute><fc:code>topmark</fc:code>" + binding( "subAttributeBinding", "colour", "inf" )
         + "</fc:S100_FC_ComplexAttribute>\n";
  // With an empty code there is no key to file this attribute under, so its unbounded binding of
  // ghost must leave no trace.
  xml += "<fc:S100_FC_ComplexAttribute><fc:code></fc:code>" + binding( "subAttributeBinding", "ghost", "inf" )
         + "</fc:S100_FC_ComplexAttribute>\n";
  // Leaving out the feature types removes all attributeBinding elements but keeps the simple and
  // complex attributes, which separates what the index takes from each.
  if ( withFeatureTypes )
  {
    // This type binds rhythmOfLight by its exact name, which makes it a light type. No simple
    // attribute of that code is defined here, so the binding alone must be enough.
    xml += "<fc:S100_FC_FeatureType><fc:code>LightAllAround</fc:code><fc:alias>LIGHTS</fc:alias>"
           + binding( "attributeBinding", "rhythmOfLight", "1" ) + binding( "attributeBinding", "colour", "inf" )
           + binding( "attributeBinding", "topmark", "2" ) + "</fc:S100_FC_FeatureType>\n";
    // The capital R in RhythmOfLight is deliberate: a comparison that ignored case would wrongly
    // list this type as a light. It also holds the one private binding and binds no colour, which
    // the fallback check relies on.
    xml += "<fc:S100_FC_FeatureType><fc:code>Almost</fc:code><fc:alias>ALMOST</fc:alias>"
           + binding( "attributeBinding", "RhythmOfLight", "1" ) + binding( "attributeBinding", "categoryOfObstruction", "1", true )
           + binding( "attributeBinding", "orientation", "1" ) + "</fc:S100_FC_FeatureType>\n";
    // Binding colour with upper 1 contrasts with the unbounded colour of LightAllAround, so
    // per-type and general answers differ.
    xml += "<fc:S100_FC_FeatureType><fc:code>Plain</fc:code>" + binding( "attributeBinding", "colour", "1" )
           + "</fc:S100_FC_FeatureType>\n";
  }
  xml += "</fc:S100_FC_FeatureCatalogue>\n";
  return xml;
}

} // namespace

// Qt Test runs the private slots as separate tests. Each one that needs a catalogue loads its own,
// so no state passes between them.
class TestAttributeInfo : public QObject
{
    Q_OBJECT

  private slots:
    void unloaded();
    void fixture();
    void noFeatureTypes();
    void realCatalogue();

  private:
    // Returns false instead of asserting, because a failed QVERIFY in a helper returns only from
    // that helper; callers wrap the result in QVERIFY to stop the test itself.
    bool loadFixture( FeatureCatalogue &catalogue, bool withFeatureTypes );
};

bool TestAttributeInfo::loadFixture( FeatureCatalogue &catalogue, bool withFeatureTypes )
{
  // The directory and its file are deleted on return, so the catalogue has to be fully read by
  // load() before then.
  QTemporaryDir dir;
  QFile file( dir.filePath( "fc.xml" ) );
  if ( !file.open( QIODevice::WriteOnly ) )
    return false;
  file.write( fixtureCatalogue( withFeatureTypes ) );
  // Closing flushes buffered bytes, without which load() could read a truncated file.
  file.close();
  QString error;
  const bool ok = catalogue.load( file.fileName(), error );
  if ( !ok )
    qWarning( "%s", qPrintable( error ) );
  return ok;
}

// Covers three ways to have no data: a default index, a null catalogue and a catalogue that was
// never loaded. All must answer false to the queries and hand attribute codes back unchanged.
void TestAttributeInfo::unloaded()
{
  const FeatureCatalogue empty;
  for ( const AttributeInfo &info : { AttributeInfo(), AttributeInfo( nullptr ), AttributeInfo( &empty ) } )
  {
    QVERIFY( !info.loaded );
    QVERIFY( !info.isBoolean( "inTheWater" ) );
    QVERIFY( !info.isReal( "valueOfSounding" ) );
    QVERIFY( !info.isText( "objectName" ) );
    QVERIFY( !info.isMultiValued( "colour" ) );
    QVERIFY( !info.isMultiValuedFor( "LightAllAround", "colour" ) );
    QCOMPARE( canonicalAttributeCode( "CATOBS", &info ), QStringLiteral( "CATOBS" ) );
  }
  // The index pointer itself may be null, which also returns the code as given.
  QCOMPARE( canonicalAttributeCode( "CATOBS", nullptr ), QStringLiteral( "CATOBS" ) );
}

void TestAttributeInfo::fixture()
{
  // Declared before the index, so it is destroyed after it.
  FeatureCatalogue catalogue;
  QVERIFY( loadFixture( catalogue, true ) );
  const AttributeInfo info( &catalogue );
  QVERIFY( info.loaded );

  // Aliases match whatever their case, so CATOBS and catObs give the same code. A code that is
  // already canonical, or is unknown, comes back as it was.
  QCOMPARE( canonicalAttributeCode( "CATOBS", &info ), QStringLiteral( "categoryOfObstruction" ) );
  QCOMPARE( canonicalAttributeCode( "catObs", &info ), QStringLiteral( "categoryOfObstruction" ) );
  QCOMPARE( canonicalAttributeCode( "categoryOfObstruction", &info ), QStringLiteral( "categoryOfObstruction" ) );
  QCOMPARE( canonicalAttributeCode( "unknown", &info ), QStringLiteral( "unknown" ) );

  QVERIFY( info.isReal( "valueOfSounding" ) );
  QVERIFY( info.isText( "objectName" ) );
  QVERIFY( info.isBoolean( "inTheWater" ) );
  QVERIFY( !info.isReal( "objectName" ) );
  QVERIFY( !info.isBoolean( "nothing" ) );

  // Multiplicity: upper 1 adds nothing, upper 2 or infinite adds; complex codes sort apart.
  QVERIFY( info.isMultiValued( "colour" ) );
  // Its one binding under this exact spelling has upper 1.
  QVERIFY( !info.isMultiValued( "rhythmOfLight" ) );
  QVERIFY( info.multiValuedComplexAttributes.contains( "topmark" ) );
  QVERIFY( !info.multiValuedAttributes.contains( "topmark" ) );
  // Almost binds orientation with upper 1. The upper 3 inside orientation belongs to
  // orientationValue and must not spill over to the parent.
  QVERIFY( !info.multiValuedComplexAttributes.contains( "orientation" ) );
  QVERIFY( info.privateAttributes.contains( "categoryOfObstruction" ) );
  // A type that binds a code answers for itself; other types fall back to any binding.
  QVERIFY( !info.isMultiValuedFor( "Plain", "colour" ) );
  QVERIFY( info.isMultiValuedFor( "LightAllAround", "colour" ) );
  // Almost does not bind colour, so the unbounded binding in LightAllAround decides. Plain does
  // bind it, with upper 1, and gets false above.
  QVERIFY( info.isMultiValuedFor( "Almost", "colour" ) );
  QVERIFY( !info.isMultiValuedFor( "LightAllAround", "rhythmOfLight" ) );

  // Light types need the exact binding name.
  QCOMPARE( info.lightFeatureTypes, QSet<QString> { "LightAllAround" } );

  // A sub-attribute bound twice is listed once; a multi-valued binding marks it.
  QCOMPARE( info.subAttributes.value( "orientation" ), QStringList { "orientationValue" } );
  QVERIFY( info.multiValuedSubAttributes.value( "orientation" ).contains( "orientationValue" ) );
  QCOMPARE( info.parentComplex.value( "colour" ), QStringLiteral( "topmark" ) );
  // The complex attribute without a code contributes nothing.
  QVERIFY( !info.parentComplex.contains( "ghost" ) );
  // Just orientation and topmark count, as the third complex attribute has an empty code.
  QCOMPARE( info.complexCodes.size(), 2 );

  // Derived lists for the feature table: multi-valued non-real codes, then complex ones.
  QCOMPARE( info.emptyTableCodes, ( QList<QByteArray> { "colour", "topmark" } ) );
  // Per type: what the type repeats, then the rest unless the type binds it once.
  QCOMPARE( info.emptyTableCodesFor( "LightAllAround" ), ( QList<QByteArray> { "colour", "topmark" } ) );
  // Plain binds colour once, which removes it from the general list of colour and topmark. It says
  // nothing about topmark, so that stays.
  QCOMPARE( info.emptyTableCodesFor( "Plain" ), ( QList<QByteArray> { "topmark" } ) );
  // A type the catalogue lacks has no bindings to remove anything, so the general list is returned
  // whole.
  QCOMPARE( info.emptyTableCodesFor( "Unknown" ), info.emptyTableCodes );

  // Complex bindings: the type's own, and the sub-attribute bindings of each complex attribute.
  QVERIFY( info.isMultiValuedFor( "LightAllAround", "topmark" ) );
  QVERIFY( !info.isMultiValuedFor( "Almost", "orientation" ) );
  QVERIFY( info.bindsSubAttribute( "topmark", "colour" ) );
  QVERIFY( info.isMultiValuedSubAttribute( "topmark", "colour" ) );
  QVERIFY( !info.bindsSubAttribute( "orientation", "colour" ) );
  // Simple and complex codes are both known, but ghost occurs just as a reference inside the
  // dropped complex attribute.
  QVERIFY( info.knows( "orientation" ) && info.knows( "colour" ) && !info.knows( "ghost" ) );
}

void TestAttributeInfo::noFeatureTypes()
{
  FeatureCatalogue catalogue;
  QVERIFY( loadFixture( catalogue, false ) );
  const AttributeInfo info( &catalogue );
  QVERIFY( info.loaded );
  // Colour is still unbounded inside topmark here, so an empty set shows that sub-attribute
  // bindings do not feed this one.
  QVERIFY( info.multiValuedAttributes.isEmpty() );
  QVERIFY( info.privateAttributes.isEmpty() );
  QVERIFY( info.lightFeatureTypes.isEmpty() );
  // Value types come from the simple attribute definitions and need no feature type.
  QVERIFY( info.isReal( "valueOfSounding" ) );
}

void TestAttributeInfo::realCatalogue()
{
  VESK_REQUIRE_REAL_DATA();
  FeatureCatalogue catalogue;
  QString error;
  QVERIFY2( catalogue.load( FeatureCatalogue::pathIn( TestData::dataDir() ), error ),
            qPrintable( error ) );
  const AttributeInfo info( &catalogue );
  QVERIFY( info.loaded );
  QCOMPARE( canonicalAttributeCode( "VALSOU", &info ), QStringLiteral( "valueOfSounding" ) );
  QVERIFY( info.isReal( "valueOfSounding" ) );
  QVERIFY( info.isReal( "valueOfDepthContour" ) );
  QVERIFY( info.lightFeatureTypes.contains( "LightAllAround" ) );
  QVERIFY( info.lightFeatureTypes.contains( "LightSectored" ) );
  QVERIFY( info.multiValuedComplexAttributes.contains( "featureName" ) );
  QVERIFY( info.isMultiValued( "colour" ) );
  // CableArea lists categoryOfCable; CableSubmarine has one, which its rule compares with ==.
  QVERIFY( info.isMultiValuedFor( "CableArea", "categoryOfCable" ) );
  // The repeated binding in CableArea must not override this type's own single one.
  QVERIFY( !info.isMultiValuedFor( "CableSubmarine", "categoryOfCable" ) );
  QCOMPARE( info.parentComplex.value( "orientationValue" ), QStringLiteral( "orientation" ) );
  // A light sector may repeat inside its sector characteristic; its own parts nest further.
  QVERIFY( info.isMultiValuedSubAttribute( "sectorCharacteristics", "lightSector" ) );
  // Only direct sub-attributes count: lightCharacteristic is checked against sectorCharacteristics
  // itself, not against what a repeating lightSector holds.
  QVERIFY( !info.isMultiValuedSubAttribute( "sectorCharacteristics", "lightCharacteristic" ) );
  QVERIFY( info.isMultiValuedSubAttribute( "lightSector", "colour" ) );
  QVERIFY( info.isMultiValuedFor( "RadioCallingInPoint", "orientationValue" ) );
  QVERIFY( !info.isMultiValuedFor( "OffshoreProductionArea", "waterLevelEffect" ) );
  QVERIFY( info.emptyTableCodesFor( "RadioCallingInPoint" ).contains( "orientationValue" ) );
  // Built twice, the index is the same: the catalogue's hash order does not leak into it.
  const AttributeInfo again( &catalogue );
  // A sub-attribute may sit in several complex attributes, yet this map keeps one parent for it,
  // so the choice must not depend on the order of iteration.
  QCOMPARE( again.parentComplex, info.parentComplex );
  QCOMPARE( again.codeByAlias, info.codeByAlias );
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN( TestAttributeInfo )
#include "tst_portrayal_attributeinfo.moc"
