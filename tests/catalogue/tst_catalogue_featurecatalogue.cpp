/*
 * Checks how a feature catalogue is read from XML into tables keyed by code and by alias, and how
 * lookups and failed loads behave. Hand-made documents written to a temporary folder carry the odd
 * cases, while the counts of the real catalogue pin a full reading. A load that fails on the file
 * or its XML leaves the tables empty, whereas one that finds no alias also fails but keeps what it
 * read. The last test repeats both cases on the process-wide catalogue and leaves it unloaded.
 */
#include "catalogue/FeatureCatalogue.h"

#include "TestData.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace
{
// Wraps record elements into a catalogue document. With a prefix every element
// name gets it, as in the real file.
QByteArray catalogueXml( const QString &body, const QString &prefix = QString() )
{
  QString text = body;
  if ( !prefix.isEmpty() )
  {
    // Closing tags are parked as 0x01 so that the next replacement does not see their "<". With
    // the prefix S100FC, "</code>" becomes "</S100FC:code>"; in a single pass it would turn into
    // "<S100FC:/code>". Every "<" gets the prefix, so a body must hold plain elements, without
    // comments or CDATA.
    text.replace( QStringLiteral( "</" ), QStringLiteral( "\x01" ) );
    text.replace( QStringLiteral( "<" ), QStringLiteral( "<%1:" ).arg( prefix ) );
    text.replace( QStringLiteral( "\x01" ), QStringLiteral( "</%1:" ).arg( prefix ) );
  }
  const QString root = prefix.isEmpty() ? QStringLiteral( "S100_FC_FeatureCatalogue" )
                                        : prefix + QStringLiteral( ":S100_FC_FeatureCatalogue" );
  const QString ns = prefix.isEmpty() ? QString()
                                      : QStringLiteral( " xmlns:%1=\"http://www.iho.int/S100FC/5.2\"" ).arg( prefix );
  return QStringLiteral( "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<%1%2>\n%3\n</%1>\n" )
    .arg( root, ns, text )
    .toUtf8();
}

// A small catalogue with the cases the real file does not show.
const char *const kFixtureBody = R"(
<S100_FC_SimpleAttributes>
  <S100_FC_SimpleAttribute>
    <name>Colour</name><code>colour</code><alias>COLOUR</alias><valueType>enumeration</valueType>
    <uom><name>none</name><symbol>-</symbol><other><name>x</name></other></uom>
    <listedValues>
      <listedValue><label>White</label><code>1</code></listedValue>
      <group><listedValue><label>Black</label><code>2</code></listedValue></group>
      <listedValue><label>Unnumbered</label></listedValue>
      <listedValue><label>Red (old)</label><code>3</code></listedValue>
      <listedValue><label>Red</label><definition>The colour red.</definition><code>3</code></listedValue>
    </listedValues>
  </S100_FC_SimpleAttribute>
  <S100_FC_SimpleAttribute><name>Alias only</name><alias>ALONLY</alias><valueType>text</valueType></S100_FC_SimpleAttribute>
  <S100_FC_SimpleAttribute><name>Code only</name><code>codeOnly</code><valueType>real</valueType></S100_FC_SimpleAttribute>
  <S100_FC_SimpleAttribute><name>Neither</name><valueType>real</valueType></S100_FC_SimpleAttribute>
</S100_FC_SimpleAttributes>
<S100_FC_ComplexAttributes>
  <S100_FC_ComplexAttribute>
    <name>Feature Name</name><code>featureName</code>
    <subAttributeBinding sequential="true">
      <multiplicity><lower>1</lower><upper>3</upper><upper infinite="true"/></multiplicity>
      <attribute ref="name"><ignored/></attribute>
      <permittedValues><value> 1 </value><wrap><value>4</value></wrap></permittedValues>
      <attributeVisibility>privateVisibility</attributeVisibility>
    </subAttributeBinding>
    <subAttributeBinding sequential="True">
      <multiplicity><lower>x</lower><upper infinite="true"/></multiplicity>
      <attribute ref="language"/>
      <attributeVisibility>publicVisibility</attributeVisibility>
    </subAttributeBinding>
  </S100_FC_ComplexAttribute>
  <S100_FC_ComplexAttribute><name>No code</name></S100_FC_ComplexAttribute>
</S100_FC_ComplexAttributes>
<S100_FC_Roles><S100_FC_Role><name>The Update</name><code>theUpdate</code></S100_FC_Role></S100_FC_Roles>
<S100_FC_InformationAssociations>
  <S100_FC_InformationAssociation isAbstract="true"><code>AdditionalInformation</code><role ref="theInformation"/><role ref=""/></S100_FC_InformationAssociation>
</S100_FC_InformationAssociations>
<S100_FC_FeatureAssociations>
  <S100_FC_FeatureAssociation isAbstract="True"><code>UpdatedInformation</code><role ref="theUpdate"><x/></role></S100_FC_FeatureAssociation>
</S100_FC_FeatureAssociations>
<S100_FC_InformationTypes>
  <S100_FC_InformationType isAbstract="1"><code>SpatialQuality</code><attributeBinding><attribute ref="colour"/></attributeBinding></S100_FC_InformationType>
</S100_FC_InformationTypes>
<S100_FC_FeatureTypes>
  <S100_FC_FeatureType isAbstract="false">
    <name>Data Coverage</name><code>DataCoverage</code><alias></alias><alias>M_COVR</alias><alias>M_CSCL</alias>
    <permittedPrimitives>Point, CURVE</permittedPrimitives>
    <featureUseType>meta</featureUseType>
    <featureBinding><multiplicity><lower>0</lower><upper infinite="true"/></multiplicity>
      <association ref="UpdatedInformation"/><role ref="theUpdate"/><featureType ref="UpdateInformation"/><informationType ref="wrongKind"/></featureBinding>
    <informationBinding><association ref="AdditionalInformation"/><role ref="theInformation"/><informationType ref="NauticalInformation"/></informationBinding>
  </S100_FC_FeatureType>
  <S100_FC_FeatureType isAbstract="true">
    <name>Land Area</name><code>LandArea</code><alias>LNDARE</alias>
    <permittedPrimitives>surface</permittedPrimitives><geometryType>curve</geometryType><permittedPrimitives>sphere</permittedPrimitives><permittedPrimitives>noGeometry</permittedPrimitives>
  </S100_FC_FeatureType>
  <S100_FC_FeatureType><name>No code</name><alias>NOCODE</alias><permittedPrimitives>multipoint,,pointSet</permittedPrimitives></S100_FC_FeatureType>
</S100_FC_FeatureTypes>
)";
}

// Each slot loads catalogues of its own except globalCatalogueState(), which changes the shared
// one. It is declared last, so the state it leaves behind meets no other test.
class TestFeatureCatalogue : public QObject
{
    Q_OBJECT

  private:
    // Shared by all slots and removed with the test object. The name absent.xml must never be
    // written here, because two tests use it as the missing file.
    QTemporaryDir mDir;

    // Writes a fixture and returns its path. Truncating lets a name be used again, as cut.xml is
    // for each cut, without old bytes behind the new ones. A short write ends the whole run, so no
    // test judges the reader by a half-written file.
    QString writeFile( const QString &name, const QByteArray &content )
    {
      const QString path = mDir.filePath( name );
      QFile file( path );
      if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( content ) != content.size() )
        qFatal( "cannot write fixture %s", qPrintable( path ) );
      return path;
    }

  private slots:
    void realCatalogue();
    void fixtureRecords_data();
    void fixtureRecords();
    void lookups();
    void failures_data();
    void failures();
    void noAliasDoesNotLoad();
    void truncatedRealCatalogue();
    void globalCatalogueState();
};

void TestFeatureCatalogue::realCatalogue()
{
  VESK_REQUIRE_REAL_DATA();
  FeatureCatalogue fc;
  // The preset text has to be gone after the load: success clears the error.
  QString error = QStringLiteral( "stale" );
  QVERIFY2( fc.load( FeatureCatalogue::pathIn( TestData::dataDir() ), error ), qPrintable( error ) );
  QVERIFY( error.isEmpty() );
  QVERIFY( fc.isLoaded() );

  // The totals belong to this one catalogue file, so replacing the data file means counting again.
  QCOMPARE( fc.simpleAttributesByAlias.size(), 140 );
  QCOMPARE( fc.simpleAttributesByCode.size(), 236 );
  QCOMPARE( fc.complexAttributesByCode.size(), 42 );
  QCOMPARE( fc.featureTypesByCode.size(), 190 );
  // The sum over all attributes catches values lost in any of them. Values are stored by code, so
  // two with the same code in one attribute count once.
  int listedValues = 0;
  for ( const SimpleAttribute &attribute : fc.simpleAttributes() )
    listedValues += attribute.listedValues.size();
  QCOMPARE( listedValues, 1034 );
  QCOMPARE( fc.simpleAttributes().size(), 236 );
  QCOMPARE( fc.complexAttributes().size(), 42 );
  QCOMPARE( fc.featureTypes().size(), 190 );

  SimpleAttribute shape;
  // The usual way from an alias to a label: BCNSHP leads to the code beaconShape, and value 1 of
  // that code to its label.
  QVERIFY( fc.findSimpleAttributeByAlias( QStringLiteral( "BCNSHP" ), shape ) );
  QCOMPARE( shape.code, QStringLiteral( "beaconShape" ) );
  QCOMPARE( shape.valueType, QStringLiteral( "enumeration" ) );
  ListedValue stake;
  QVERIFY( fc.findListedValueByCode( QStringLiteral( "beaconShape" ), QStringLiteral( "1" ), stake ) );
  QCOMPARE( stake.label, QStringLiteral( "Stake, Pole, Perch, Post" ) );

  // Aliases and bindings of a prefixed record with two aliases.
  QVERIFY( fc.featureTypesByAlias.contains( QStringLiteral( "M_COVR" ) ) );
  QVERIFY( fc.featureTypesByAlias.contains( QStringLiteral( "M_CSCL" ) ) );
  const FeatureType quality = fc.featureTypesByCode.value( QStringLiteral( "QualityOfNonBathymetricData" ) );
  QCOMPARE( quality.alias, QStringLiteral( "M_ACCY" ) );
  QCOMPARE( quality.permittedPrimitives, quint8( FeatureType::SurfaceBit ) );
  QCOMPARE( quality.featureUseType, QStringLiteral( "meta" ) );
  QCOMPARE( quality.attributeBindings.size(), 8 );
  // The bindings are reached by position, so these checks also hold the reader to the order of the
  // document.
  QCOMPARE( quality.attributeBindings.at( 0 ).permittedValues, QStringList( { QStringLiteral( "1" ), QStringLiteral( "4" ) } ) );
  QVERIFY( quality.attributeBindings.at( 3 ).privateVisibility );
  QVERIFY( quality.attributeBindings.at( 7 ).multiplicity.infinite );
  QCOMPARE( quality.featureBindings.size(), 1 );
  QCOMPARE( quality.featureBindings.at( 0 ).targetType, QStringLiteral( "UpdateInformation" ) );

  ComplexAttribute directional;
  QVERIFY( fc.findComplexAttribute( QStringLiteral( "directionalCharacter" ), directional ) );
  QCOMPARE( directional.subAttributeBindings.size(), 2 );
  // Here, too, the position counts: orientation is the second sub-attribute in the document.
  QCOMPARE( directional.subAttributeBindings.at( 1 ).attributeRef, QStringLiteral( "orientation" ) );
  QCOMPARE( directional.subAttributeBindings.at( 1 ).multiplicity.lower, 1 );
}

void TestFeatureCatalogue::fixtureRecords_data()
{
  // Both rows run against the same expectations, so a namespace prefix must make no difference to
  // any record.
  QTest::addColumn<QString>( "prefix" );
  QTest::newRow( "no prefix" ) << QString();
  QTest::newRow( "prefixed" ) << QStringLiteral( "S100FC" );
}

void TestFeatureCatalogue::fixtureRecords()
{
  QFETCH( QString, prefix );
  FeatureCatalogue fc;
  QString error;
  QVERIFY2( fc.load( writeFile( QStringLiteral( "fixture-%1.xml" ).arg( prefix ), catalogueXml( QString::fromUtf8( kFixtureBody ), prefix ) ), error ),
            qPrintable( error ) );

  // Simple attributes: stored by whichever key they have.
  QCOMPARE( fc.simpleAttributesByAlias.keys().size(), 2 );
  // Of the four simple attributes, colour has both keys, one has only an alias and one only a
  // code, which gives two entries in each table. The fourth has neither and is stored nowhere.
  QCOMPARE( fc.simpleAttributesByCode.size(), 2 );
  QVERIFY( fc.simpleAttributesByAlias.contains( QStringLiteral( "ALONLY" ) ) );
  QVERIFY( fc.simpleAttributesByCode.contains( QStringLiteral( "codeOnly" ) ) );
  const SimpleAttribute colour = fc.simpleAttributesByCode.value( QStringLiteral( "colour" ) );
  // The unit also contains a name nested in another element, x, which must not replace its own.
  QCOMPARE( colour.uomName, QStringLiteral( "none" ) );
  QCOMPARE( colour.uomSymbol, QStringLiteral( "-" ) );
  // Black sits one level deeper, inside a group, and is still found. The value without a code is
  // dropped, as it has no key.
  QCOMPARE( colour.listedValues.keys(), QStringList( { QStringLiteral( "1" ), QStringLiteral( "2" ), QStringLiteral( "3" ) } ) );
  // Two values carry the code 3, and the later one, Red, replaces Red (old).
  QCOMPARE( colour.listedValues.value( QStringLiteral( "3" ) ).label, QStringLiteral( "Red" ) );
  QCOMPARE( colour.listedValues.value( QStringLiteral( "3" ) ).definition, QStringLiteral( "The colour red." ) );

  // Complex attribute and its bindings.
  QCOMPARE( fc.complexAttributesByCode.size(), 1 );
  const ComplexAttribute name = fc.complexAttributesByCode.value( QStringLiteral( "featureName" ) );
  QCOMPARE( name.subAttributeBindings.size(), 2 );
  const AttributeBinding first = name.subAttributeBindings.at( 0 );
  QCOMPARE( first.attributeRef, QStringLiteral( "name" ) );
  // The flag is set by exactly "true"; the second binding says "True" and stays unset.
  QVERIFY( first.sequential );
  QCOMPARE( first.multiplicity.lower, 1 );
  // The binding has two upper elements, one with the number 3 and one marked infinite. The mark
  // does not erase the number, so code that reads the upper bound has to look at the flag as well.
  QCOMPARE( first.multiplicity.upper, 3 );
  QVERIFY( first.multiplicity.infinite );
  // The first value is written with spaces around it and the second is nested in another element;
  // both arrive as bare text in document order.
  QCOMPARE( first.permittedValues, QStringList( { QStringLiteral( "1" ), QStringLiteral( "4" ) } ) );
  QVERIFY( first.privateVisibility );
  const AttributeBinding second = name.subAttributeBindings.at( 1 );
  QVERIFY( !second.sequential );
  // The lower bound is the letter x, which reads as 0. The upper element has no number, only the
  // infinite mark, and leaves the number at 1.
  QCOMPARE( second.multiplicity.lower, 0 );
  QCOMPARE( second.multiplicity.upper, 1 );
  QVERIFY( second.multiplicity.infinite );
  QVERIFY( !second.privateVisibility );

  // Roles, associations, information types; "isAbstract" only for exactly "true".
  QCOMPARE( fc.rolesByCode.value( QStringLiteral( "theUpdate" ) ).name, QStringLiteral( "The Update" ) );
  const AssociationType info = fc.informationAssociationsByCode.value( QStringLiteral( "AdditionalInformation" ) );
  QVERIFY( info.isAbstract );
  // The record has a second role with an empty reference, which is left out instead of being kept
  // as an empty string.
  QCOMPARE( info.roles, QStringList( QStringLiteral( "theInformation" ) ) );
  const AssociationType updated = fc.featureAssociationsByCode.value( QStringLiteral( "UpdatedInformation" ) );
  // Written as "True" in the fixture, hence not abstract; the information type below has "1" and
  // is not abstract either.
  QVERIFY( !updated.isAbstract );
  // The role element has a child here, which must not disturb the reading of its reference.
  QCOMPARE( updated.roles, QStringList( QStringLiteral( "theUpdate" ) ) );
  const InformationType quality = fc.informationTypesByCode.value( QStringLiteral( "SpatialQuality" ) );
  QVERIFY( !quality.isAbstract );
  QCOMPARE( quality.attributeBindings.size(), 1 );

  // Feature types: every alias indexed, first non-empty alias kept, primitive masks.
  QCOMPARE( fc.featureTypesByCode.size(), 2 );
  // The third feature type has no code, so it appears in neither the table by code nor this list
  // and can be reached by its alias only.
  QCOMPARE( fc.featureTypes().size(), 2 );
  // M_COVR, M_CSCL, LNDARE and NOCODE. The empty alias of the first record adds no entry.
  QCOMPARE( fc.featureTypesByAlias.size(), 4 );
  const FeatureType coverage = fc.featureTypesByAlias.value( QStringLiteral( "M_CSCL" ) );
  QCOMPARE( coverage.code, QStringLiteral( "DataCoverage" ) );
  // Found through its second alias, the record still names the first one that is not empty.
  QCOMPARE( coverage.alias, QStringLiteral( "M_COVR" ) );
  // "Point, CURVE" gives two bits, 1 and 2: the list is split at commas, the space is dropped and
  // case does not matter.
  QCOMPARE( coverage.permittedPrimitives, quint8( 3 ) );
  QVERIFY( !coverage.isAbstract );
  QCOMPARE( coverage.featureUseType, QStringLiteral( "meta" ) );
  QCOMPARE( coverage.featureBindings.size(), 1 );
  QCOMPARE( coverage.featureBindings.at( 0 ).association, QStringLiteral( "UpdatedInformation" ) );
  QCOMPARE( coverage.featureBindings.at( 0 ).role, QStringLiteral( "theUpdate" ) );
  // The feature binding also holds an informationType reference, wrongKind, after the feature
  // type. It must not take the place of the target, although it comes last.
  QCOMPARE( coverage.featureBindings.at( 0 ).targetType, QStringLiteral( "UpdateInformation" ) );
  QVERIFY( coverage.featureBindings.at( 0 ).multiplicity.infinite );
  QCOMPARE( coverage.informationBindings.size(), 1 );
  // In an information binding it is the informationType reference that gives the target.
  QCOMPARE( coverage.informationBindings.at( 0 ).targetType, QStringLiteral( "NauticalInformation" ) );
  const FeatureType land = fc.featureTypesByCode.value( QStringLiteral( "LandArea" ) );
  QVERIFY( land.isAbstract );
  // The bits of several permittedPrimitives elements and of geometryType add up instead of
  // replacing each other. The unknown word sphere sets no bit.
  QCOMPARE( land.permittedPrimitives, quint8( FeatureType::CurveBit | FeatureType::SurfaceBit | FeatureType::NoGeometryBit ) );
  // Both words of "multipoint,,pointSet" stay within the lowest bit, and the empty piece between
  // the commas adds nothing.
  QCOMPARE( fc.featureTypesByAlias.value( QStringLiteral( "NOCODE" ) ).permittedPrimitives, quint8( 1 ) );
}

void TestFeatureCatalogue::lookups()
{
  FeatureCatalogue fc;
  QString error;
  QVERIFY( fc.load( writeFile( QStringLiteral( "lookups.xml" ), catalogueXml( QString::fromUtf8( kFixtureBody ) ) ), error ) );

  // One lookup of a listed value, made by alias or by code depending on the flag.
  struct Case
  {
    const char *attributeKey;
    bool byAlias;
    const char *valueCode;
    const char *label; // null: a miss
  };
  // Keys match character for character: "01" and " 1" are not "1", "Colour" is not "colour", and a
  // code is not accepted where an alias is asked for. ALONLY exists but has no listed values,
  // which is a miss like an unknown attribute.
  const Case cases[] = {
    { "COLOUR", true, "1", "White" },
    { "colour", false, "2", "Black" },
    { "colour", false, "3", "Red" },
    { "colour", false, "01", nullptr },
    { "colour", false, " 1", nullptr },
    { "colour", false, "", nullptr },
    { "Colour", false, "1", nullptr },
    { "colour", true, "1", nullptr },
    { "ALONLY", true, "1", nullptr },
    { "missing", false, "1", nullptr },
  };
  for ( const Case &c : cases )
  {
    ListedValue out;
    // A miss must leave the caller's value alone, and the preset label shows whether it did.
    out.label = QStringLiteral( "untouched" );
    const bool found = c.byAlias
                         ? fc.findListedValueByAlias( QString::fromLatin1( c.attributeKey ), QString::fromLatin1( c.valueCode ), out )
                         : fc.findListedValueByCode( QString::fromLatin1( c.attributeKey ), QString::fromLatin1( c.valueCode ), out );
    // Names the case in the failure text, for example "colour/01", since all cases share one loop.
    const QByteArray what = QByteArray( c.attributeKey ) + '/' + c.valueCode;
    QVERIFY2( found == ( c.label != nullptr ), what.constData() );
    QCOMPARE( out.label, c.label ? QString::fromUtf8( c.label ) : QStringLiteral( "untouched" ) );
  }

  SimpleAttribute attribute;
  QVERIFY( fc.findSimpleAttributeByAlias( QStringLiteral( "ALONLY" ), attribute ) );
  QCOMPARE( attribute.name, QStringLiteral( "Alias only" ) );
  // An attribute with only an alias is not reachable by code, not even when the alias is given as
  // the code.
  QVERIFY( !fc.findSimpleAttributeByCode( QStringLiteral( "ALONLY" ), attribute ) );
  QVERIFY( fc.findSimpleAttributeByCode( QStringLiteral( "codeOnly" ), attribute ) );
  QCOMPARE( attribute.valueType, QStringLiteral( "real" ) );
  QVERIFY( !fc.findSimpleAttributeByAlias( QStringLiteral( "alonly" ), attribute ) );
  // Still the result of the lookup before: the missed one for "alonly" wrote nothing.
  QCOMPARE( attribute.name, QStringLiteral( "Code only" ) );

  ComplexAttribute complex;
  QVERIFY( fc.findComplexAttribute( QStringLiteral( "featureName" ), complex ) );
  QCOMPARE( complex.name, QStringLiteral( "Feature Name" ) );
  // Complex attributes are looked up with regard to case as well, and a miss leaves the earlier
  // result in place.
  QVERIFY( !fc.findComplexAttribute( QStringLiteral( "FeatureName" ), complex ) );
  QCOMPARE( complex.name, QStringLiteral( "Feature Name" ) );

  // A simple attribute without a code is never listed.
  const QList<SimpleAttribute> listed = fc.simpleAttributes();
  QCOMPARE( listed.size(), 2 );
  for ( const SimpleAttribute &a : listed )
    QVERIFY( a.alias != QLatin1String( "ALONLY" ) );
}

void TestFeatureCatalogue::failures_data()
{
  QTest::addColumn<QByteArray>( "content" ); // empty: no file at all
  QTest::addColumn<QString>( "expectedError" ); // regular expression

  // The empty content stands for a file that does not exist; failures() picks the path by it.
  QTest::newRow( "missing file" ) << QByteArray() << QStringLiteral( "^Failed to open Feature Catalogue: .*/absent\\.xml$" );
  QTest::newRow( "malformed" ) << QByteArray( "<S100_FC_FeatureCatalogue><S100_FC_SimpleAttribute><code>a</alias>" )
                               << QStringLiteral( "^Error parsing Feature Catalogue XML at line 1, column \\d+: .+" );
  QTest::newRow( "element inside text element" )
    << catalogueXml( QStringLiteral( "<S100_FC_SimpleAttribute><code>a</code><alias>A<b/></alias></S100_FC_SimpleAttribute>" ) )
    << QStringLiteral( "^Error parsing Feature Catalogue XML at line 3, column \\d+: .+" );
  QTest::newRow( "not xml" ) << QByteArray( "\x01\x02 binary" )
                             << QStringLiteral( "^Error parsing Feature Catalogue XML at line 1, column \\d+: .+" );
  // A single space stands in for an empty file, because empty content already means no file.
  QTest::newRow( "empty file" ) << QByteArray( " " )
                                << QStringLiteral( "^Error parsing Feature Catalogue XML at line \\d+, column \\d+: .+" );
}

void TestFeatureCatalogue::failures()
{
  QFETCH( QByteArray, content );
  QFETCH( QString, expectedError );

  FeatureCatalogue fc;
  QString error;
  // A loaded catalogue first, so that the failed load has something to empty.
  QVERIFY( fc.load( writeFile( QStringLiteral( "good.xml" ), catalogueXml( QString::fromUtf8( kFixtureBody ) ) ), error ) );
  // The missing file is given by a name that no test writes, so opening it fails before any XML is
  // read.
  const QString path = content.isEmpty() ? mDir.filePath( QStringLiteral( "absent.xml" ) )
                                         : writeFile( QStringLiteral( "bad.xml" ), content );
  QVERIFY( !fc.load( path, error ) );
  QVERIFY2( QRegularExpression( expectedError ).match( error ).hasMatch(), qPrintable( error ) );
  if ( !content.isEmpty() )
  {
    // The bytes of the same file fail the same way.
    QString bytesError;
    // The missing file has no bytes to try and is left out. For the others the text must be the
    // same, position included, whichever way the content comes in.
    QVERIFY( !fc.loadBytes( content, bytesError ) );
    QCOMPARE( bytesError, error );
  }
  // Every table has to be empty, also when the file could not even be opened: a failed load never
  // leaves the records of the earlier catalogue in place.
  QVERIFY( !fc.isLoaded() );
  QVERIFY( fc.simpleAttributesByAlias.isEmpty() );
  QVERIFY( fc.simpleAttributesByCode.isEmpty() );
  QVERIFY( fc.featureTypesByCode.isEmpty() );
  QVERIFY( fc.featureTypesByAlias.isEmpty() );
  QVERIFY( fc.complexAttributesByCode.isEmpty() );
  QVERIFY( fc.rolesByCode.isEmpty() );
  QVERIFY( fc.informationTypesByCode.isEmpty() );
  QVERIFY( fc.featureAssociationsByCode.isEmpty() );
  QVERIFY( fc.informationAssociationsByCode.isEmpty() );
}

void TestFeatureCatalogue::noAliasDoesNotLoad()
{
  FeatureCatalogue fc;
  QString error;
  // All three records have a code and none has an alias.
  const QByteArray xml = catalogueXml( QStringLiteral(
    "<S100_FC_SimpleAttribute><code>depth</code><valueType>real</valueType></S100_FC_SimpleAttribute>"
    "<S100_FC_FeatureType><code>Sounding</code></S100_FC_FeatureType>"
    "<S100_FC_Role><code>theUpdate</code></S100_FC_Role>" ) );
  // The document is well-formed and its records are read, yet the load counts as failed because
  // nothing was found by alias.
  QVERIFY( !fc.load( writeFile( QStringLiteral( "noalias.xml" ), xml ), error ) );
  QCOMPARE( error, QStringLiteral( "Feature Catalogue parsed but no attributes or feature types were found." ) );
  QVERIFY( !fc.isLoaded() );
  // What was read stays in the tables.
  SimpleAttribute depth;
  // Unlike after an XML error, the lookups work here. A caller that ignores the result of load()
  // would therefore find data in a catalogue that says it is not loaded.
  QVERIFY( fc.findSimpleAttributeByCode( QStringLiteral( "depth" ), depth ) );
  QCOMPARE( fc.featureTypes().size(), 1 );
  QCOMPARE( fc.rolesByCode.size(), 1 );
}

void TestFeatureCatalogue::truncatedRealCatalogue()
{
  VESK_REQUIRE_REAL_DATA();
  QFile real( FeatureCatalogue::pathIn( TestData::dataDir() ) );
  QVERIFY( real.open( QIODevice::ReadOnly ) );
  const QByteArray whole = real.readAll();
  // Guarantees that the 50 cuts below all differ: with more than 1000 bytes they lie at least 20
  // apart.
  QVERIFY( whole.size() > 1000 );

  // 50 cuts spread over the file, from inside the prolog to inside the closing root tag.
  const QRegularExpression pattern( QStringLiteral( "^Error parsing Feature Catalogue XML at line \\d+, column \\d+: .+" ) );
  for ( int i = 0; i < 50; ++i )
  {
    // The first cut keeps 1 byte and the last all but 19. For 1000020 bytes the cuts are 1, 20409
    // and so on up to 1000001. The product is formed in 64 bits, as 49 times the size of a large
    // file would not fit into an int.
    const int cut = 1 + static_cast<int>( ( static_cast<qint64>( whole.size() - 20 ) * i ) / 49 );
    FeatureCatalogue fc;
    QString error;
    QVERIFY( !fc.load( writeFile( QStringLiteral( "cut.xml" ), whole.left( cut ) ), error ) );
    QVERIFY2( pattern.match( error ).hasMatch(), qPrintable( QStringLiteral( "cut %1: %2" ).arg( cut ).arg( error ) ) );
    QVERIFY( !fc.isLoaded() );
    // Late cuts come after many complete records, and even those must not remain in the tables.
    QVERIFY( fc.simpleAttributesByCode.isEmpty() );
    QVERIFY( fc.featureTypesByCode.isEmpty() );
  }
}

void TestFeatureCatalogue::globalCatalogueState()
{
  QString error;
  QVERIFY( FeatureCatalogue::loadGlobal( writeFile( QStringLiteral( "global.xml" ), catalogueXml( QString::fromUtf8( kFixtureBody ) ) ), error ) );
  // The pointer is kept on purpose across the failed loads below, to show that it stays usable.
  FeatureCatalogue *const fc = FeatureCatalogue::instance();
  QVERIFY( fc );
  QCOMPARE( FeatureCatalogue::instance(), fc );
  SimpleAttribute attribute;
  QVERIFY( fc->findSimpleAttributeByAlias( QStringLiteral( "COLOUR" ), attribute ) );

  // A failed load unloads and empties: an earlier pointer only misses.
  QVERIFY( !FeatureCatalogue::loadGlobal( mDir.filePath( QStringLiteral( "absent.xml" ) ), error ) );
  // instance() gives null as soon as the catalogue is not loaded, while the object itself lives
  // on; the lookup through the old pointer is valid and finds nothing.
  QVERIFY( !FeatureCatalogue::instance() );
  QVERIFY( !fc->findSimpleAttributeByAlias( QStringLiteral( "COLOUR" ), attribute ) );

  // A load without aliases leaves the global unloaded but its tables filled.
  QVERIFY( !FeatureCatalogue::loadGlobal( writeFile( QStringLiteral( "global-noalias.xml" ),
                                                     catalogueXml( QStringLiteral( "<S100_FC_SimpleAttribute><code>depth</code></S100_FC_SimpleAttribute>" ) ) ),
                                          error ) );
  QVERIFY( !FeatureCatalogue::instance() );
  // The old pointer sees the new record, so a later load fills the same object instead of making
  // another one.
  QVERIFY( fc->findSimpleAttributeByCode( QStringLiteral( "depth" ), attribute ) );
}

// Runs with a core application only: the catalogue needs no display.
QTEST_GUILESS_MAIN( TestFeatureCatalogue )
#include "tst_catalogue_featurecatalogue.moc"
