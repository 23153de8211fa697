/*
 * Checks how the typed S-101 field classes turn raw field bytes into members, and what they report
 * when the bytes are short, surplus or badly terminated. The test cases build a field with
 * Iso8211Bytes, hand pointer and size to the class's parse, then compare its members. The Boolean
 * result and the kept data are checked separately, because a parse that returns false can still
 * hold the groups it read whole. CSID is the exception in shape: its later fields arrive through
 * addField and are attached to the CRSH read before them.
 */
#include "s101/S101AttributeFields.h"
#include "s101/S101CoordinateFields.h"
#include "s101/S101CrsFields.h"
#include "s101/S101CurveFields.h"
#include "s101/S101DatasetFields.h"
#include "s101/S101DatasetRecords.h"
#include "s101/S101ReferenceFields.h"
#include "s101/S101SpatialRecords.h"

#include "Iso8211Writer.h"

#include <QtTest/QtTest>

#include <cstring>

namespace
{
// Borrows the array's own storage, so the pointer is good only while that array lives unchanged. A
// temporary passed straight into a parse call lasts until the end of that statement, which is long
// enough for the parse itself.
const quint8 *bytesOf( const QByteArray &bytes )
{
  return reinterpret_cast<const quint8 *>( bytes.constData() );
}

// The explicit cast is needed because Qt's size type is signed, while the parsers take an unsigned
// 32-bit length.
quint32 sizeOf( const QByteArray &bytes )
{
  return static_cast<quint32>( bytes.size() );
}

// A template lets one helper serve every field class that has parse( pointer, size ). It takes
// pointer and size from the same array, so the two cannot disagree.
template<class Field>
bool parseInto( Field &field, const QByteArray &bytes )
{
  return field.parse( bytesOf( bytes ), sizeOf( bytes ) );
}

// Builds a DSID field that is fixed up to and including DSED, so a row varies only in the bytes
// that follow: the topic category list and the terminator. The date goes in with raw() instead of
// text() because that subfield has a fixed width and no unit terminator.
QByteArray dsidBytes( const QByteArray &afterDsed )
{
  return Iso8211Bytes()
    .b11( 10 )
    .b14( 1 )
    .text( "S-100 Part 10a" )
    .text( "1.1" )
    .text( "S-101" )
    .text( "1.0.0" )
    .text( "1" )
    .text( "101FR00471530.000" )
    .text( "Title" )
    .raw( "20230412" )
    .text( "fra" )
    .text( "" )
    .text( "2" )
    .raw( afterDsed )
    .bytes();
}

// Makes one repeating group of the attribute layout: three 16-bit numbers, one byte, then a
// terminated text. It adds no field terminator, so groups can be joined or embedded after other
// subfields, and the caller closes the field.
QByteArray attributeGroup( quint16 natc, quint16 atix, quint16 paix, quint8 atin, const QByteArray &value )
{
  return Iso8211Bytes().b12( natc ).b12( atix ).b12( paix ).b11( atin ).text( value );
}
} // namespace

// Qt Test calls the private slots in declaration order and pairs each one with the slot of the
// same name plus _data, running it once per row. A renamed test therefore needs its _data slot
// renamed too, or its QFETCH calls find no columns.
class TestS101Fields : public QObject
{
    Q_OBJECT

  private slots:
    void c2itScaling_data();
    void c2itScaling();
    void integerLists_data();
    void integerLists();
    void c3ilScalesEachAxis();
    void codeList_data();
    void codeList();
    void dsidField_data();
    void dsidField();
    void attributeGroups();
    void associationLayout();
    void dssiExtraBytes();
    void crsFields();
    void truncatedFields_data();
    void truncatedFields();
};

void TestS101Fields::c2itScaling_data()
{
  QTest::addColumn<double>( "xFactor" );
  QTest::addColumn<double>( "yFactor" );
  QTest::addColumn<double>( "x" );
  QTest::addColumn<double>( "y" );

  QTest::newRow( "factors 10" ) << 10.0 << 10.0 << -15.0 << 60.5;
  // Zero would otherwise divide by zero. Taken as 1, it leaves the integers unscaled, so 605 stays
  // 605.0 and -150 stays -150.0.
  QTest::newRow( "factors 0 count as 1" ) << 0.0 << 0.0 << -150.0 << 605.0;
  QTest::newRow( "negative factors count as 1" ) << -5.0 << -5.0 << -150.0 << 605.0;
  QTest::newRow( "dataset factors" ) << 1e7 << 1e7 << -0.000015 << 0.0000605;
}

void TestS101Fields::c2itScaling()
{
  QFETCH( double, xFactor );
  QFETCH( double, yFactor );
  C2itField field( "C2IT", xFactor, yFactor );
  // Y comes before X in the bytes, although the constructor takes the X factor first. With factors
  // of 10, 605 becomes y = 60.5 and -150 becomes x = -15.0. The different signs and sizes expose a
  // swapped pair.
  QVERIFY( parseInto( field, Iso8211Bytes().b24( 605 ).b24( -150 ).end() ) );
  QCOMPARE( field.ycoo, 605 );
  QCOMPARE( field.xcoo, -150 );
  QTEST( field.x(), "x" );
  QTEST( field.y(), "y" );
}

void TestS101Fields::integerLists_data()
{
  QTest::addColumn<QString>( "tag" );
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<int>( "entries" );
  QTest::addColumn<int>( "vcid" );
  QTest::addColumn<bool>( "whole" );

  const QByteArray pair = Iso8211Bytes().b24( 1 ).b24( 2 );
  const QByteArray triple = Iso8211Bytes().b24( 1 ).b24( 2 ).b24( 3 );
  // A list of no bytes at all counts as whole and empty. The single coordinate C2IT is stricter:
  // truncatedFields expects false for 0 bytes.
  QTest::newRow( "C2IL of 0 bytes" ) << "C2IL" << QByteArray() << 0 << 0 << true;
  // Each pair takes 4 + 4 bytes and the field terminator one more, so n pairs fill 8n + 1 bytes: 9
  // for one, 17 for two. Eight bytes have no room for the terminator, and the pair is not kept.
  QTest::newRow( "C2IL of 8 bytes" ) << "C2IL" << pair << 0 << 0 << false;
  QTest::newRow( "C2IL of 9 bytes" ) << "C2IL" << pair + '\x1e' << 1 << 0 << true;
  QTest::newRow( "C2IL of 17 bytes" ) << "C2IL" << pair + pair + '\x1e' << 2 << 0 << true;
  // 8 + 5 + 1 = 14 bytes: the first pair is kept, the five stray bytes are dropped and the parse
  // returns false.
  QTest::newRow( "C2IL with a partial pair" ) << "C2IL" << pair + pair.left( 5 ) + '\x1e' << 1 << 0 << false;
  QTest::newRow( "C3IL of 1 byte" ) << "C3IL" << QByteArray( 1, '\x07' ) << 0 << 0 << false;
  // VCID stands once before the triples, so this field is whole with no entries. The row above has
  // a single byte, and there VCID stays 0 instead of taking the value 7.
  QTest::newRow( "C3IL of VCID and terminator" ) << "C3IL" << QByteArray( "\x07\x1e" ) << 0 << 7 << true;
  // 1 byte of VCID, two triples of 12 and the terminator give 1 + 24 + 1 = 26.
  QTest::newRow( "C3IL of 26 bytes" ) << "C3IL" << QByteArray( 1, '\x07' ) + triple + triple + '\x1e' << 2 << 7 << true;
  QTest::newRow( "C3IL with a partial triple" ) << "C3IL" << QByteArray( 1, '\x07' ) + triple + triple.left( 11 ) + '\x1e' << 1 << 7 << false;
}

void TestS101Fields::integerLists()
{
  QFETCH( QString, tag );
  QFETCH( QByteArray, bytes );
  QFETCH( int, entries );
  if ( tag == QLatin1String( "C2IL" ) )
  {
    C2ilField field( "C2IL", 1e7, 1e7 );
    // An empty row passes a null pointer with size 0, so parse has to look at the size before it
    // touches the data.
    QTEST( field.parse( bytes.isEmpty() ? nullptr : bytesOf( bytes ), sizeOf( bytes ) ), "whole" );
    QCOMPARE( field.ycoo.size(), entries );
    QCOMPARE( field.xcoo.size(), entries );
    // The raw integers and the scaled doubles are parallel lists, so an incomplete pair must leave
    // no entry in one of the four without the others.
    QCOMPARE( field.y.size(), entries );
    QCOMPARE( field.x.size(), entries );
  }
  else
  {
    C3ilField field( "C3IL", 1e7, 1e7, 10 );
    QTEST( parseInto( field, bytes ), "whole" );
    QTEST( int( field.vcid ), "vcid" );
    QCOMPARE( field.zcoo.size(), entries );
    QCOMPARE( field.z.size(), entries );
    QCOMPARE( field.x.size(), entries );
  }
}

void TestS101Fields::c3ilScalesEachAxis()
{
  C3ilField field( "C3IL", 1e7, 2e7, 10 );
  // Three different factors show which one is applied to which axis: y = 400000000 / 2e7 = 20, x =
  // -50000000 / 1e7 = -5 and z = 123 / 10 = 12.3. With equal factors a mix-up of x and y would go
  // unnoticed.
  QVERIFY( parseInto( field, Iso8211Bytes().b11( 1 ).b24( 400000000 ).b24( -50000000 ).b24( 123 ).b24( 0 ).b24( 10000000 ).b24( -7 ).end() ) );
  // The outer parentheses keep the preprocessor from splitting the macro arguments at the comma
  // inside the braces.
  QCOMPARE( field.y, ( QList<double>{ 20.0, 0.0 } ) );
  QCOMPARE( field.x, ( QList<double>{ -5.0, 1.0 } ) );
  QCOMPARE( field.z, ( QList<double>{ 12.3, -0.7 } ) );
}

void TestS101Fields::codeList_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<int>( "pairs" );
  QTest::addColumn<bool>( "whole" );
  QTest::addColumn<QString>( "nameOf7" );

  QTest::newRow( "one pair" ) << Iso8211Bytes().text( "DepthArea" ).b12( 7 ).end().bytes() << 1 << true << "DepthArea";
  QTest::newRow( "length 0" ) << QByteArray() << 0 << true << "";
  // Both entries for code 7 stay in the lists, hence three pairs. Only the lookup prefers the
  // earlier one, so a search from the end or a map that overwrites would return "Second".
  QTest::newRow( "code listed twice: first wins" )
    << Iso8211Bytes().text( "First" ).b12( 7 ).text( "Other" ).b12( 8 ).text( "Second" ).b12( 7 ).end().bytes() << 3 << true << "First";
  // The second code has one of its two bytes. Its name "Cut" was readable, but a name without a
  // code must not stay behind, or names and codes would no longer line up.
  QTest::newRow( "code cut short" ) << Iso8211Bytes().text( "Land" ).b12( 3 ).text( "Cut" ).raw( "\x07" ).bytes() << 1 << false << "";
  QTest::newRow( "name without unit terminator" ) << Iso8211Bytes().raw( "Name" ).b12( 7 ).end().bytes() << 0 << false << "";
  QTest::newRow( "terminator only" ) << Iso8211Bytes().end().bytes() << 0 << true << "";
}

void TestS101Fields::codeList()
{
  QFETCH( QByteArray, bytes );
  CodeListField field( "FTCS" );
  QTEST( field.parse( bytes.isEmpty() ? nullptr : bytesOf( bytes ), sizeOf( bytes ) ), "whole" );
  QTEST( field.names.size(), "pairs" );
  QCOMPARE( field.codes.size(), field.names.size() );
  QTEST( QString::fromStdString( field.nameOf( 7 ) ), "nameOf7" );
  // An unlisted code yields an empty string, not an error, so a caller cannot tell it from a code
  // listed with an empty name.
  QCOMPARE( field.nameOf( 9999 ), std::string() );
}

void TestS101Fields::dsidField_data()
{
  QTest::addColumn<QByteArray>( "afterDsed" );
  QTest::addColumn<QList<quint8>>( "dstc" );
  QTest::addColumn<bool>( "whole" );

  QTest::newRow( "DSED followed by the terminator" ) << QByteArray( "\x1e" ) << QList<quint8>() << true;
  QTest::newRow( "two topic categories" ) << QByteArray( "\x0e\x12\x1e" ) << QList<quint8>{ 14, 18 } << true;
  // The closing terminator may be absent here: running out of bytes after a topic category still
  // counts as whole. Bytes beyond the terminator, as in the next row, do not, though the
  // categories before it are kept.
  QTest::newRow( "topic categories without terminator" ) << QByteArray( "\x0e" ) << QList<quint8>{ 14 } << true;
  QTest::newRow( "bytes after the terminator" ) << QByteArray( "\x0e\x1e\x01" ) << QList<quint8>{ 14 } << false;
}

void TestS101Fields::dsidField()
{
  QFETCH( QByteArray, afterDsed );
  DsidRecord dsid( "DSID" );
  QTEST( parseInto( dsid, dsidBytes( afterDsed ) ), "whole" );
  QCOMPARE( dsid.dsnm, std::string( "101FR00471530.000" ) );
  QCOMPARE( dsid.ened, std::string( "1.1" ) );
  // DSRD has no unit terminator: DSLG starts right after its 8 characters.
  QCOMPARE( dsid.dsrd, std::string( "20230412" ) );
  QCOMPARE( dsid.dslg, std::string( "fra" ) );
  QCOMPARE( dsid.dsab, std::string() );
  QCOMPARE( dsid.dsed, std::string( "2" ) );
  QTEST( dsid.dstc, "dstc" );
}

void TestS101Fields::attributeGroups()
{
  AttrField attr( "ATTR" );
  // The middle value holds a character that takes more than one byte in UTF-8, and the last one is
  // empty. An empty value still fills a place in atvl, so index 2 means the same attribute in all
  // five lists.
  QVERIFY( parseInto( attr, attributeGroup( 1, 1, 0, 1, "12.5" ) + attributeGroup( 2, 1, 0, 1, "Île d'Yeu" ) + attributeGroup( 3, 2, 1, 1, "" ) + "\x1e" ) );
  QCOMPARE( attr.natc, ( QList<quint16>{ 1, 2, 3 } ) );
  QCOMPARE( attr.atix, ( QList<quint16>{ 1, 1, 2 } ) );
  QCOMPARE( attr.paix, ( QList<quint16>{ 0, 0, 1 } ) );
  QCOMPARE( attr.atin, ( QList<quint8>{ 1, 1, 1 } ) );
  QCOMPARE( attr.atvl.size(), 3 );
  QCOMPARE( attr.atvl.at( 1 ), std::string( "Île d'Yeu" ) );
  QCOMPARE( attr.atvl.at( 2 ), std::string() );

  AttrField empty( "ATTR" );
  QVERIFY( parseInto( empty, QByteArray( "\x1e" ) ) );
  QVERIFY( empty.natc.isEmpty() );
}

void TestS101Fields::associationLayout()
{
  // INAS and FASC share one layout: the third subfield lands in niac, the fifth in iuin.
  const QByteArray bytes = Iso8211Bytes().b11( 100 ).b14( 4242 ).b12( 17 ).b12( 23 ).b11( 1 ).raw( attributeGroup( 5, 1, 0, 1, "x" ) ).end();
  for ( const char *tag : { "INAS", "FASC" } )
  {
    AssociationField field( tag );
    QVERIFY( parseInto( field, bytes ) );
    // The tag comes from the constructor and not from the bytes, which is how one class can serve
    // both fields.
    QCOMPARE( field.tag, std::string( tag ) );
    QCOMPARE( int( field.rrnm ), 100 );
    QCOMPARE( field.rrid, 4242u );
    QCOMPARE( int( field.niac ), 17 );
    QCOMPARE( int( field.narc ), 23 );
    QCOMPARE( int( field.iuin ), 1 );
    QCOMPARE( field.natc, QList<quint16>{ 5 } );
    QCOMPARE( field.atvl.value( 0 ), std::string( "x" ) );
  }
}

void TestS101Fields::dssiExtraBytes()
{
  Iso8211Bytes dssi;
  dssi.b48( 1.5 ).b48( 2.5 ).b48( 3.5 );
  // The ten integers run from 100 to 1000 and are all different, so checking the first and the
  // last shows that no subfield in between was skipped or read twice.
  for ( quint32 v = 1; v <= 10; ++v )
    dssi.b14( v * 100 );
  DssiField field( "DSSI" );
  // Two bytes stand between the last subfield and the terminator. The parse reports them by
  // returning false, yet the values before them are complete and stay readable.
  QVERIFY( !parseInto( field, dssi.raw( "\x01\x02" ).end() ) );
  QCOMPARE( field.dcoz, 3.5 );
  QCOMPARE( field.cmfx, 100u );
  QCOMPARE( field.nofr, 1000u );
}

void TestS101Fields::crsFields()
{
  CsidRecord csid( "CSID" );
  QVERIFY( parseInto( csid, Iso8211Bytes().b11( 15 ).b14( 1 ).b11( 2 ).end() ) );
  QCOMPARE( int( csid.ncrc ), 2 );
  // The same VDAT bytes are offered twice, first with no CRSH present and again after one was
  // added, so only the order of the calls can explain the different results.
  const QByteArray vdat = Iso8211Bytes().text( "Mean sea level" ).text( "MSL" ).b11( 2 ).text( "" ).end();
  // A subordinate field before any CRSH has no header to go to.
  QCOMPARE( csid.addField( bytesOf( vdat ), sizeOf( vdat ), "VDAT" ), FieldUse::Skipped );
  QVERIFY( csid.crshFields.empty() );

  const QByteArray crsh = Iso8211Bytes().b11( 1 ).b11( 1 ).b11( 1 ).text( "WGS84" ).text( "4326" ).b11( 2 ).text( "" ).end();
  // Two groups of two bytes, ( 4, 2 ) and ( 5, 2 ). Only the first byte of each lands in axty,
  // which gives { 4, 5 }.
  const QByteArray csax = Iso8211Bytes().b11( 4 ).b11( 2 ).b11( 5 ).b11( 2 ).end();
  QCOMPARE( csid.addField( bytesOf( crsh ), sizeOf( crsh ), "CRSH" ), FieldUse::Read );
  QCOMPARE( csid.addField( bytesOf( csax ), sizeOf( csax ), "CSAX" ), FieldUse::Read );
  QCOMPARE( csid.addField( bytesOf( vdat ), sizeOf( vdat ), "VDAT" ), FieldUse::Read );
  // ncrc announced 2 systems, but the list grows only with each CRSH field added, so its size is 1
  // here.
  QCOMPARE( csid.crshFields.size(), std::size_t( 1 ) );
  const CrshField &header = *csid.crshFields.front();
  QCOMPARE( header.crsi, std::string( "4326" ) );
  QVERIFY( header.csax );
  QCOMPARE( header.csax->axty, ( QList<quint8>{ 4, 5 } ) );
  QVERIFY( header.vdat );
  QCOMPARE( header.vdat->dtid, std::string( "MSL" ) );
  QCOMPARE( int( header.vdat->dtsr ), 2 );
}

// Fields cut short, emptied or without unit terminators: no read leaves the field, the parse
// says false and only groups read whole are kept.
void TestS101Fields::truncatedFields_data()
{
  QTest::addColumn<QString>( "tag" );
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<int>( "groups" );

  // One group is 1 + 4 + 1 + 4 + 4 + 1 = 15 bytes. The SPAS rows below cut the second group at 9
  // or 14 bytes.
  const QByteArray spasGroup = Iso8211Bytes().b11( 110 ).b14( 7 ).b11( 1 ).b14( 0 ).b14( 0 ).b11( 1 );
  QTest::newRow( "C2IT of 0 bytes" ) << "C2IT" << QByteArray() << 0;
  QTest::newRow( "C2IT of 5 bytes" ) << "C2IT" << Iso8211Bytes().b24( 5 ).b11( 1 ).bytes() << 0;
  QTest::newRow( "SPAS cut inside a group" ) << "SPAS" << spasGroup + spasGroup.left( 9 ) + '\x1e' << 1;
  QTest::newRow( "SPAS missing its terminator" ) << "SPAS" << spasGroup + spasGroup.left( 14 ) << 1;
  // The terminator read as the last subfield fills the group; the field is still one byte short.
  QTest::newRow( "SPAS one byte short" ) << "SPAS" << spasGroup + spasGroup.left( 14 ) + '\x1e' << 2;
  QTest::newRow( "SPAS of one odd byte" ) << "SPAS" << QByteArray( 2, '\x01' ) << 0;
  // The text must end with a unit terminator. The field terminator does not stand in for it, so no
  // name is kept.
  QTest::newRow( "ATCS with text but no unit terminator" ) << "ATCS" << QByteArray( "depth\x1e" ) << 0;
  QTest::newRow( "ATCS cut after the name" ) << "ATCS" << QByteArray( "depth\x1f" ) << 0;
  // The second group's numbers are complete and only its value lacks the terminator. The whole
  // group has to go, or natc would be longer than atvl.
  QTest::newRow( "ATTR value without unit terminator" ) << "ATTR" << attributeGroup( 1, 1, 0, 1, "a" ) + Iso8211Bytes().b12( 2 ).b12( 1 ).b12( 0 ).b11( 1 ).raw( "b\x1e" ).bytes() << 1;
  QTest::newRow( "DSSI cut short" ) << "DSSI" << Iso8211Bytes().b48( 0 ).b48( 0 ).b48( 0 ).b14( 1 ).b14( 2 ).raw( "\x03" ).bytes() << 0;
  // The three integers after the single byte make one pair, 3 and 4, and leave 5 without a
  // partner.
  QTest::newRow( "DRVI cut in the derivatives" ) << "DRVI" << Iso8211Bytes().b24( 1 ).b24( 2 ).b11( 1 ).b24( 3 ).b24( 4 ).b24( 5 ).end().bytes() << 1;
  QTest::newRow( "KNOT cut short" ) << "KNOT" << Iso8211Bytes().b11( 1 ).b48( 0.5 ).b11( 2 ).b11( 3 ).end().bytes() << 1;
  // Of the four doubles, three make one point and the fourth is left over.
  QTest::newRow( "C3FL cut short" ) << "C3FL" << Iso8211Bytes().b11( 1 ).b48( 1 ).b48( 2 ).b48( 3 ).b48( 4 ).end().bytes() << 1;
  QTest::newRow( "GDAT without unit terminators" ) << "GDAT" << QByteArray( "WGS 84 World Geodetic System\x1e" ) << 0;
}

void TestS101Fields::truncatedFields()
{
  QFETCH( QString, tag );
  QFETCH( QByteArray, bytes );
  QFETCH( int, groups );
  // A copy of exactly the field's bytes, so AddressSanitizer sees any read past it.
  std::unique_ptr<quint8[]> exact( new quint8[bytes.size() + 1] );
  std::memcpy( exact.get(), bytes.constData(), bytes.size() );
  const quint8 *data = bytes.isEmpty() ? nullptr : exact.get();
  const quint32 size = sizeOf( bytes );

  bool whole = true;
  // A tag that no branch below handles leaves whole true and kept at -1, so a new row without its
  // branch fails instead of passing unnoticed.
  int kept = -1;
  if ( tag == QLatin1String( "C2IT" ) )
  {
    C2itField f( "C2IT", 1, 1 );
    whole = f.parse( data, size );
    kept = 0;
  }
  else if ( tag == QLatin1String( "SPAS" ) )
  {
    SpasField f( "SPAS" );
    whole = f.parse( data, size );
    kept = f.rrid.size();
    QCOMPARE( f.saui.size(), kept );
  }
  else if ( tag == QLatin1String( "ATCS" ) )
  {
    CodeListField f( "ATCS" );
    whole = f.parse( data, size );
    kept = f.codes.size();
  }
  else if ( tag == QLatin1String( "ATTR" ) )
  {
    AttrField f( "ATTR" );
    whole = f.parse( data, size );
    kept = f.atvl.size();
    QCOMPARE( f.natc.size(), kept );
  }
  else if ( tag == QLatin1String( "DSSI" ) )
  {
    DssiField f( "DSSI" );
    whole = f.parse( data, size );
    // Subfields read before the cut keep their values, so false does not mean that the object was
    // left untouched.
    QCOMPARE( f.cmfx, 1u );
    kept = 0;
  }
  else if ( tag == QLatin1String( "DRVI" ) )
  {
    DrviField f( "DRVI" );
    whole = f.parse( data, size );
    kept = f.ydrv.size();
    QCOMPARE( f.xdrv.size(), kept );
  }
  else if ( tag == QLatin1String( "KNOT" ) )
  {
    KnotField f( "KNOT" );
    whole = f.parse( data, size );
    kept = f.kmul.size();
    QCOMPARE( f.knotValue.size(), kept );
  }
  else if ( tag == QLatin1String( "C3FL" ) )
  {
    C3flField f( "C3FL" );
    whole = f.parse( data, size );
    kept = f.zcoo.size();
  }
  else if ( tag == QLatin1String( "GDAT" ) )
  {
    GdatField f( "GDAT" );
    whole = f.parse( data, size );
    QCOMPARE( f.dtnm, std::string() );
    kept = 0;
  }
  QVERIFY( !whole );
  QCOMPARE( kept, groups );
}

// The guiless variant runs on QCoreApplication and needs no display. The moc output is included
// after it because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN( TestS101Fields )
#include "tst_s101_fields.moc"
