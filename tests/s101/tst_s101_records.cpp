/*
 * Checks how S101DataRecord turns a sequence of tagged fields into record objects, without any
 * file. The helpers encode single fields as bytes, and feed() passes them to addField() in order,
 * with the first tag deciding what kind of record is being built. Order matters throughout: a
 * field attaches to the record object, segment or reference system that came before it. The tests
 * then look at the resulting objects and at three counters, failedFields, skippedFields and
 * repeatedFields, which tell apart malformed fields, fields with no place, and second copies of a
 * field that may occur once.
 */
#include "s101/S101DataRecord.h"

#include "Iso8211Writer.h"
#include "S101FileFixture.h"

#include <QtTest/QtTest>

namespace
{
using Iso8211Fixture::codes;
using Iso8211Fixture::spatialId;

//! Hands fields to a data record as the data-record parse does: the first tag names the record.
void feed( S101DataRecord &record, const QList<Iso8211Field> &fields )
{
  // The list must not be empty. The tag of its first field goes along with each call, so a later
  // identifier field with another tag does not change the kind of record.
  const std::string recordTag = fields.first().tag.toStdString();
  for ( const Iso8211Field &f : fields )
    record.addField( recordTag, reinterpret_cast<const quint8 *>( f.bytes.constData() ), static_cast<quint32>( f.bytes.size() ), f.tag.toStdString() );
}

QByteArray dsid( const QByteArray &name )
{
  // RCNM 10 and RCID 1 lead, then the texts in the order of the standard; the sixth text is the
  // data set name that the tests read back as dsnm.
  return Iso8211Bytes().b11( 10 ).b14( 1 ).text( "" ).text( "1.1" ).text( "S-101" ).text( "1.0" ).text( "1" ).text( name ).text( "" )
    .raw( "20240101" ).text( "" ).text( "" ).text( "1" ).end();
}

QByteArray featureId( quint32 rcid, quint16 nftc )
{
  // Record name 100 goes with FRID; rcid and nftc are the two values the tests tell features apart
  // by.
  return Iso8211Bytes().b11( 100 ).b14( rcid ).b12( nftc ).b12( 1 ).b11( 1 ).end();
}

QByteArray attr( quint16 natc, const QByteArray &value )
{
  // One attribute entry: the code, index 1, parent 0 for no parent, one instruction byte and the
  // value. Calls with several ATTR fields therefore give one entry in each.
  return Iso8211Bytes().b12( natc ).b12( 1 ).b12( 0 ).b11( 1 ).text( value ).end();
}

QByteArray c2it( qint32 y, qint32 x )
{
  // Latitude comes before longitude. These are raw integers, which the reader divides by its
  // factors: 100 at a factor of 10 reads as 10.0.
  return Iso8211Bytes().b24( y ).b24( x ).end();
}

QByteArray c3fl( double y, double x, double z )
{
  // A leading byte comes before the doubles, again with latitude first. Floating-point coordinates
  // are stored as they are, with no factor.
  return Iso8211Bytes().b11( 1 ).b48( y ).b48( x ).b48( z ).end();
}
} // namespace

// Lets QTest::addColumn() and QFETCH() carry a list of fields, which Qt stores in a QVariant.
Q_DECLARE_METATYPE( QList<Iso8211Field> )

class TestS101Records : public QObject
{
    Q_OBJECT

  private slots:
    void unknownRecordTag();
    void secondDsidFieldLeftOut();
    void factorsFromDssi_data();
    void factorsFromDssi();
    void featureTypeNames();
    void slotsAndLists();
    void unknownFieldBetweenAttributes();
    void repeatedIdentifierField();
    void coordinateFieldsKeepTheirFactors();
    void fieldsBeforeTheirParent();
    void curveSegments();
    void failedFieldsAreCounted();
    void fieldsCountedByUse_data();
    void fieldsCountedByUse();
};

void TestS101Records::unknownRecordTag()
{
  // An S-57 record starts with "0001": nothing of it is an S-101 record.
  S101DataRecord record( 1e7, 1e7, 10 );
  // The FRID and DSID fields are well formed, so it is the leading tag alone that keeps them from
  // becoming records.
  feed( record, { { "0001", QByteArray( "\x01\x00\x1e", 3 ) }, { "FRID", featureId( 1, 2 ) }, { "DSID", dsid( "x" ) } } );
  QVERIFY( !record.dsid );
  QVERIFY( !record.csid );
  QVERIFY( record.frids.empty() && record.prids.empty() && record.irids.empty() && record.mrids.empty() );
  QVERIFY( record.crids.empty() && record.ccids.empty() && record.srids.empty() );
  // Fields that are passed over do not count as failed.
  QCOMPARE( record.failedFields, 0u );
}

void TestS101Records::secondDsidFieldLeftOut()
{
  // The first DSID field stands with its DSSI and code lists; what follows the second one goes to it too.
  S101DataRecord record( 1e7, 1e7, 10 );
  feed( record, { { "DSID", dsid( "first" ) }, { "DSSI", S101FileFixture::dssiField( 100, 100, 100 ) }, { "FTCS", codes( { { "Buoy", 1 } } ) },
                  { "DSID", dsid( "second" ) }, { "DSSI", S101FileFixture::dssiField( 200, 200, 200 ) }, { "ATCS", codes( { { "depth", 3 } } ) } } );
  QVERIFY( record.dsid );
  QCOMPARE( record.dsid->dsnm, std::string( "first" ) );
  QCOMPARE( record.dsid->featureTypeName( 1 ), std::string( "Buoy" ) );
  QCOMPARE( record.dsid->attributeName( 3 ), std::string( "depth" ) );
  QCOMPARE( record.dsid->cmfx(), 100.0 );
  QCOMPARE( record.cmfz, 100.0 );
  // The second DSID and the second DSSI are the two repeats. ATCS is not one, since the fields
  // before it held only an FTCS list.
  QCOMPARE( record.repeatedFields, 2u );
}

void TestS101Records::factorsFromDssi_data()
{
  QTest::addColumn<quint32>( "cmfx" );
  QTest::addColumn<quint32>( "cmfy" );
  QTest::addColumn<quint32>( "cmfz" );
  QTest::addColumn<double>( "x" );
  QTest::addColumn<double>( "y" );
  QTest::addColumn<double>( "z" );

  // Each row gives the factors written to DSSI and then the values expected in use.
  QTest::newRow( "given factors" ) << 100u << 200u << 1000u << 100.0 << 200.0 << 1000.0;
  QTest::newRow( "zero factors fall back" ) << 0u << 0u << 0u << 1e7 << 1e7 << 10.0;
  // Each factor falls back on its own: X and Y keep 5 and 6 while Z takes its default.
  QTest::newRow( "only Z zero" ) << 5u << 6u << 0u << 5.0 << 6.0 << 10.0;
  // Factors with which no coordinate could reach 180 or 90 degrees, or no depth 12,000 m, cannot be the file's: the default.
  QTest::newRow( "factors too large for the range" ) << 0xFFFFFFFFu << 23860930u << 178957u << 1e7 << 1e7 << 10.0;
  // The limits come from the largest 32-bit integer, 2147483647: divided by 180 it gives
  // 11930464.7, by 90 it gives 23860929.4 and by 12000 it gives 178956.97. These are the whole
  // numbers just below, and the row above uses the next ones for Y and Z.
  QTest::newRow( "largest factors for the range" ) << 11930464u << 23860929u << 178956u << 11930464.0 << 23860929.0 << 178956.0;
}

void TestS101Records::factorsFromDssi()
{
  QFETCH( quint32, cmfx );
  QFETCH( quint32, cmfy );
  QFETCH( quint32, cmfz );
  // The starting factors 1, 2 and 3 differ from both the DSSI values and the defaults, so a factor
  // left unset would show.
  S101DataRecord record( 1, 2, 3 );
  feed( record, { { "DSID", dsid( "x" ) }, { "DSSI", S101FileFixture::dssiField( cmfx, cmfy, cmfz ) } } );
  // QTEST compares the value with the named column of the current row.
  QTEST( record.cmfx, "x" );
  QTEST( record.cmfy, "y" );
  QTEST( record.cmfz, "z" );
  QTEST( record.dsid->cmfx(), "x" );
  QTEST( record.dsid->cmfz(), "z" );

  // Without DSSI the record keeps the factors it was created with; DSID reports the defaults.
  S101DataRecord bare( 1, 2, 3 );
  feed( bare, { { "DSID", dsid( "x" ) } } );
  QCOMPARE( bare.cmfx, 1.0 );
  QCOMPARE( bare.dsid->cmfy(), 1e7 );
}

void TestS101Records::featureTypeNames()
{
  S101DataRecord record( 1e7, 1e7, 10 );
  // Code 1 appears twice within one FTCS list, and the first name has to win. Code 7 occurs only
  // in the second FTCS field.
  feed( record, { { "DSID", dsid( "x" ) },
                  { "ATCS", codes( { { "depth", 3 } } ) },
                  { "FTCS", codes( { { "Buoy", 1 }, { "Light", 2 }, { "Buoy again", 1 } } ) },
                  { "FTCS", codes( { { "DepthArea", 7 } } ) } } );
  const DsidRecord &d = *record.dsid;
  // A second FTCS field is left out: it would rename the codes of the first.
  QCOMPARE( d.codeLists.size(), std::size_t( 2 ) );
  QCOMPARE( record.repeatedFields, 1u );
  // Code 7 gets no name, because the field that holds it was left out.
  QCOMPARE( d.featureTypeName( 7 ), std::string() );
  QCOMPARE( d.featureTypeName( 1 ), std::string( "Buoy" ) );
  QCOMPARE( d.featureTypeName( 2 ), std::string( "Light" ) );
  QCOMPARE( d.attributeName( 3 ), std::string( "depth" ) );
  QCOMPARE( d.attributeName( 7 ), std::string() );

  // The same duplicate code in a record with FTCS as its only list, so the result does not depend
  // on an ATCS list coming first.
  S101DataRecord first( 1e7, 1e7, 10 );
  feed( first, { { "DSID", dsid( "x" ) }, { "FTCS", codes( { { "Buoy", 1 }, { "Light", 2 }, { "Buoy again", 1 } } ) } } );
  QCOMPARE( first.dsid->featureTypeName( 1 ), std::string( "Buoy" ) );

  S101DataRecord none( 1e7, 1e7, 10 );
  feed( none, { { "DSID", dsid( "x" ) } } );
  // Without any code list a lookup gives an empty string and does not fail.
  QCOMPARE( none.dsid->featureTypeName( 1 ), std::string() );
  QCOMPARE( none.dsid->attributeName( 1 ), std::string() );
}

void TestS101Records::slotsAndLists()
{
  S101DataRecord point( 10, 10, 10 );
  // C2IT has a single slot in a point record, while C3FL further down is collected in a list.
  feed( point, { { "PRID", spatialId( 110, 5 ) }, { "C2IT", c2it( 1, 2 ) }, { "C2IT", c2it( 30, 40 ) } } );
  QCOMPARE( point.prids.size(), std::size_t( 1 ) );
  QCOMPARE( point.prids[0]->rcid, 5u );
  // The first of two C2IT fields is the point; the second is counted.
  QCOMPARE( point.prids[0]->c2it->ycoo, 1 );
  QCOMPARE( point.repeatedFields, 1u );

  S101DataRecord multi( 10, 10, 10 );
  feed( multi, { { "MRID", spatialId( 115, 6 ) }, { "C3FL", c3fl( 1, 2, 3 ) }, { "C3FL", c3fl( 4, 5, 6 ) } } );
  const MridRecord &m = *multi.mrids[0];
  QCOMPARE( m.c3flFields.size(), std::size_t( 2 ) );
  QCOMPARE( m.c3flFields[0]->zcoo, QList<double>{ 3 } );
  QCOMPARE( m.c3flFields[1]->zcoo, QList<double>{ 6 } );
  // Fields that may occur more than once are not counted as repeats.
  QCOMPARE( multi.repeatedFields, 0u );
}

void TestS101Records::unknownFieldBetweenAttributes()
{
  S101DataRecord record( 1e7, 1e7, 10 );
  // The unknown field sits between two attributes to show that it does not end the feature or
  // detach what follows.
  feed( record, { { "FRID", featureId( 9, 4 ) }, { "ATTR", attr( 1, "a" ) }, { "XXXX", QByteArray( "junk\x1e" ) }, { "ATTR", attr( 2, "b" ) } } );
  const FridRecord &f = *record.frids[0];
  QCOMPARE( f.nftc, quint16( 4 ) );
  QCOMPARE( f.attrFields.size(), std::size_t( 2 ) );
  QCOMPARE( f.attrFields[1]->atvl, QList<std::string>{ "b" } );
}

void TestS101Records::repeatedIdentifierField()
{
  // One record object per data record: a second FRID field is left out and what follows it stays with the first.
  S101DataRecord record( 1e7, 1e7, 10 );
  feed( record, { { "FRID", featureId( 1, 4 ) }, { "ATTR", attr( 1, "a" ) }, { "FRID", featureId( 2, 5 ) }, { "ATTR", attr( 2, "b" ) }, { "ATTR", attr( 3, "c" ) } } );
  QCOMPARE( record.frids.size(), std::size_t( 1 ) );
  QCOMPARE( record.frids[0]->rcid, 1u );
  QCOMPARE( record.frids[0]->nftc, quint16( 4 ) );
  // All three attributes end up with feature 1, including the two that follow the second FRID
  // field.
  QCOMPARE( record.frids[0]->attrFields.size(), std::size_t( 3 ) );
  QCOMPARE( record.repeatedFields, 1u );
}

void TestS101Records::coordinateFieldsKeepTheirFactors()
{
  // A DSSI arriving later in the same record changes the factors only for fields created after it.
  S101DataRecord record( 10, 10, 10 );
  feed( record, { { "PRID", spatialId( 110, 1 ) }, { "C2IT", c2it( 100, 200 ) } } );
  QCOMPARE( record.prids[0]->c2it->y(), 10.0 );
  // The factors are set directly here, standing in for a later DSSI. If the point read them live,
  // y() would now give 100 / 100 = 1 instead of 100 / 10 = 10.
  record.cmfx = record.cmfy = 100;
  QCOMPARE( record.prids[0]->c2it->y(), 10.0 );
  const QByteArray c3it = Iso8211Bytes().b11( 1 ).b24( 1 ).b24( 2 ).b24( 3 ).end();
  // addField() is called directly because feed() would need an identifier field first, and a
  // second PRID would be a repeat.
  record.addField( "PRID", reinterpret_cast<const quint8 *>( c3it.constData() ), static_cast<quint32>( c3it.size() ), "C3IT" );
  QVERIFY( record.prids[0]->c3it );
  QCOMPARE( record.prids[0]->c3it->xFactor, 100.0 );
  QCOMPARE( record.prids[0]->c2it->xFactor, 10.0 );
}

void TestS101Records::fieldsBeforeTheirParent()
{
  // Fields whose record object never came (its identifier field was skipped) are dropped.
  S101DataRecord record( 1e7, 1e7, 10 );
  const std::string none;
  // Pairs nine record tags with twelve field tags, 108 calls on one record, none of them with the
  // identifier field that would create an object.
  for ( const char *recordTag : { "DSID", "CSID", "IRID", "PRID", "MRID", "CRID", "CCID", "SRID", "FRID" } )
  {
    const QByteArray bytes = attr( 1, "x" );
    for ( const char *fieldTag : { "DSSI", "ATCS", "CRSH", "ATTR", "INAS", "C2IT", "C3IL", "SEGH", "C2IL", "CUCO", "RIAS", "SPAS" } )
      record.addField( recordTag, reinterpret_cast<const quint8 *>( bytes.constData() ), static_cast<quint32>( bytes.size() ), fieldTag );
  }
  QVERIFY( !record.dsid && !record.csid );
  QVERIFY( record.frids.empty() && record.crids.empty() && record.prids.empty() );
  // A DSSI field without its DSID must not change the factors either.
  QCOMPARE( record.cmfx, 1e7 );
}

void TestS101Records::curveSegments()
{
  S101DataRecord record( 10, 10, 10 );
  const QByteArray c2il = Iso8211Bytes().b24( 10 ).b24( 20 ).b24( 30 ).b24( 40 ).end();
  // Coordinate lists and COCC go to the latest SEGH, so the second C2IL belongs to segment 0, and
  // C2FL and COCC to segment 1.
  feed( record, { { "CRID", spatialId( 120, 3 ) },
                  { "C2IL", c2il }, // before any SEGH: ignored
                  { "PTAS", Iso8211Bytes().b11( 110 ).b14( 1 ).b11( 1 ).b11( 110 ).b14( 2 ).b11( 2 ).end() },
                  { "SEGH", Iso8211Bytes().b11( 4 ).end() },
                  { "C2IL", c2il },
                  { "SEGH", Iso8211Bytes().b11( 4 ).end() },
                  { "C2FL", Iso8211Bytes().b48( 1.5 ).b48( 2.5 ).end() },
                  { "COCC", Iso8211Bytes().b11( 1 ).b12( 1 ).b12( 2 ).end() } } );
  const CridRecord &c = *record.crids[0];
  QCOMPARE( c.ptas->rrid, ( QList<quint32>{ 1, 2 } ) );
  QCOMPARE( c.segments.size(), std::size_t( 2 ) );
  QCOMPARE( c.segments[0]->intp, QList<quint8>{ 4 } );
  QCOMPARE( c.segments[0]->c2ilFields.size(), std::size_t( 1 ) );
  // The raw latitudes 10 and 30 are divided by the factor 10.
  QCOMPARE( c.segments[0]->c2ilFields[0]->y, ( QList<double>{ 1, 3 } ) );
  QCOMPARE( c.segments[1]->c2flFields[0]->xcoo, QList<double>{ 2.5 } );
  QCOMPARE( int( c.segments[1]->cocc->count ), 2 );
  QVERIFY( !c.segments[0]->cocc );
}

void TestS101Records::failedFieldsAreCounted()
{
  S101DataRecord record( 1e7, 1e7, 10 );
  // The shortened ATTR and the two-byte SPAS, too short for one reference, make the two failures.
  // XXXX is unknown and so not a failure, and the FOID after them must still be read.
  feed( record, { { "FRID", featureId( 1, 4 ) },
                  { "ATTR", attr( 1, "a" ).chopped( 3 ) },
                  { "SPAS", QByteArray( "\x6e\x01", 2 ) },
                  { "XXXX", QByteArray( "?" ) },
                  { "FOID", Iso8211Bytes().b12( 1 ).b14( 2 ).b12( 3 ).end() } } );
  QCOMPARE( record.failedFields, 2u );
  QVERIFY( record.frids[0]->foid );
}

void TestS101Records::fieldsCountedByUse_data()
{
  // A row holds the fields of one record, then the expected number of malformed, skipped and
  // repeated ones.
  QTest::addColumn<QList<Iso8211Field>>( "fields" );
  QTest::addColumn<quint32>( "malformed" );
  QTest::addColumn<quint32>( "skipped" );
  QTest::addColumn<quint32>( "repeated" );

  const QByteArray feature = featureId( 1, 4 );
  const QByteArray foid = Iso8211Bytes().b12( 1 ).b14( 2 ).b12( 3 ).end();
  // One whole reference takes 15 bytes: record name 1, identifier 4, orientation 1, two scale
  // limits of 4 each and a last byte. The field terminator follows.
  const QByteArray spas = Iso8211Bytes().b11( 110 ).b14( 7 ).b11( 1 ).b14( 0 ).b14( 0 ).b11( 1 ).end();
  const QByteArray point = spatialId( 110, 5 );
  const QByteArray multi = spatialId( 115, 6 );
  const QByteArray curve = spatialId( 120, 3 );
  const QByteArray segh = Iso8211Bytes().b11( 4 ).end();
  const QByteArray c2il = Iso8211Bytes().b24( 10 ).b24( 20 ).end();
  const QByteArray cocc = Iso8211Bytes().b11( 1 ).b12( 1 ).b12( 2 ).end();
  const QByteArray crsh = Iso8211Bytes().b11( 1 ).b11( 1 ).b11( 1 ).text( "WGS84" ).text( "4326" ).b11( 2 ).text( "" ).end();
  const QByteArray csax = Iso8211Bytes().b11( 4 ).b11( 2 ).b11( 5 ).b11( 2 ).end();
  const QByteArray csid = Iso8211Bytes().b11( 15 ).b14( 1 ).b11( 1 ).end();
  using F = QList<Iso8211Field>;
  QTest::newRow( "sound feature" ) << F { { "FRID", feature }, { "FOID", foid }, { "ATTR", attr( 1, "a" ) }, { "SPAS", spas } } << 0u << 0u << 0u;
  // A tag that is unknown counts as skipped even though its bytes would decode well under the
  // proper tag.
  QTest::newRow( "SPAS renamed SPAX" ) << F { { "FRID", feature }, { "FOID", foid }, { "SPAX", spas } } << 0u << 1u << 0u;
  QTest::newRow( "ATTR renamed" ) << F { { "FRID", feature }, { "ATTX", attr( 1, "a" ) }, { "SPAS", spas } } << 0u << 1u << 0u;
  // Nine bytes end inside the first scale limit, so the only reference is incomplete.
  QTest::newRow( "SPAS cut short" ) << F { { "FRID", feature }, { "SPAS", spas.left( 9 ) } } << 1u << 0u << 0u;
  QTest::newRow( "a point's tag in a feature" ) << F { { "FRID", feature }, { "C2IT", c2it( 1, 2 ) } } << 0u << 1u << 0u;
  // With an unknown leading tag nothing has a place, and the leading field itself is counted too:
  // three in all.
  QTest::newRow( "unknown record tag" ) << F { { "FRIX", feature }, { "FOID", foid }, { "SPAS", spas } } << 0u << 3u << 0u;
  QTest::newRow( "second FOID" ) << F { { "FRID", feature }, { "FOID", foid }, { "FOID", foid } } << 0u << 0u << 1u;
  // The SPAS before the second FRID stays valid; only the FRID counts.
  QTest::newRow( "second FRID" ) << F { { "FRID", feature }, { "SPAS", spas }, { "FRID", featureId( 2, 4 ) } } << 0u << 0u << 1u;
  QTest::newRow( "ATTR, SPAS and INAS repeat" )
    << F { { "FRID", feature }, { "ATTR", attr( 1, "a" ) }, { "ATTR", attr( 2, "b" ) }, { "SPAS", spas }, { "SPAS", spas },
           { "INAS", S101FileFixture::inasField( 1, 1, 1 ) }, { "INAS", S101FileFixture::inasField( 2, 1, 1 ) } }
    << 0u << 0u << 0u;
  QTest::newRow( "second C2IT" ) << F { { "PRID", point }, { "C2IT", c2it( 1, 2 ) }, { "C2IT", c2it( 3, 4 ) } } << 0u << 0u << 1u;
  QTest::newRow( "C3IL and C3FL repeat" ) << F { { "MRID", multi }, { "C3FL", c3fl( 1, 2, 3 ) }, { "C3FL", c3fl( 4, 5, 6 ) } } << 0u << 0u << 0u;
  // One COCC is allowed for each multipoint, and for each segment in the curve row below.
  QTest::newRow( "second COCC of a multipoint" ) << F { { "MRID", multi }, { "COCC", cocc }, { "COCC", cocc } } << 0u << 0u << 1u;
  QTest::newRow( "segments and lists repeat" )
    << F { { "CRID", curve }, { "SEGH", segh }, { "C2IL", c2il }, { "C2IL", c2il }, { "SEGH", segh }, { "C2IL", c2il } } << 0u << 0u << 0u;
  // The list has no segment to go to yet. The SEGH that follows does not bring it back.
  QTest::newRow( "C2IL before SEGH" ) << F { { "CRID", curve }, { "C2IL", c2il }, { "SEGH", segh } } << 0u << 1u << 0u;
  QTest::newRow( "second COCC of a segment" ) << F { { "CRID", curve }, { "SEGH", segh }, { "COCC", cocc }, { "COCC", cocc } } << 0u << 0u << 1u;
  QTest::newRow( "second DSSI" ) << F { { "DSID", dsid( "x" ) }, { "DSSI", S101FileFixture::dssiField( 1, 1, 1 ) }, { "DSSI", S101FileFixture::dssiField( 2, 2, 2 ) } }
                                 << 0u << 0u << 1u;
  QTest::newRow( "second ATCS" ) << F { { "DSID", dsid( "x" ) }, { "ATCS", codes( { { "a", 1 } } ) }, { "ATCS", codes( { { "b", 1 } } ) } } << 0u << 0u << 1u;
  // CSAX may occur once under each CRSH. The second one repeats the first, but the third follows a
  // new CRSH and is no repeat.
  QTest::newRow( "CRSH repeats, CSAX does not" )
    << F { { "CSID", csid }, { "CRSH", crsh }, { "CSAX", csax }, { "CSAX", csax }, { "CRSH", crsh }, { "CSAX", csax } } << 0u << 0u << 1u;
}

// Every field either read, read as far as it goes, left out as a repeat of what may be one, or skipped.
void TestS101Records::fieldsCountedByUse()
{
  QFETCH( QList<Iso8211Field>, fields );
  S101DataRecord record( 10, 10, 10 );
  feed( record, fields );
  // The column "malformed" stands for failedFields; the other two names match their counters.
  QTEST( record.failedFields, "malformed" );
  QTEST( record.skippedFields, "skipped" );
  QTEST( record.repeatedFields, "repeated" );
}

// The test class is declared in a source file, so the output of moc has to be included at its end
// for the slots to be found.
QTEST_GUILESS_MAIN( TestS101Records )
#include "tst_s101_records.moc"
