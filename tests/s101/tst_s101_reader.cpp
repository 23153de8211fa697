/*
 * Feeds ISO 8211 files, mostly built byte by byte, to the S-101 reader and checks the message, the
 * decoded records and the count of damaged fields. Helpers build fields, then records, then whole
 * files, and readBytes places the bytes in a dataset and decodes them, so only readFile tests the
 * path from disk. Damage to the file structure has to end in one of four messages, while damage
 * inside a field leaves the read successful and is counted. Most tests decode once into a new
 * dataset; readFile and readAgainAfterReset reuse one to see what an earlier read leaves behind.
 */
#include "s101/VeskS101Dataset.h"

#include "Iso8211Writer.h"
#include "TestData.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace
{
// The tests compare whole messages, so these texts must equal the reader's own. They also tell how
// far a read got: not recognised, lengths that do not add up to the file, a bad DDR, or a bad data
// record after it.
const QString NotS101 = QStringLiteral( "Error: Not an S-101 format file" );
const QString NotWhole = QStringLiteral( "Error: could not read the entire S-101 file" );
const QString BadDdr = QStringLiteral( "Error parsing DDR record" );
const QString BadDr = QStringLiteral( "Error parsing DR records" );

//! Decodes \a bytes from memory; the message on failure, else an empty string.
QString readBytes( VeskS101Dataset &dataset, const QByteArray &bytes )
{
  // Stands in for readFile, so both the bytes and the size have to be set before decoding.
  dataset.fileBytes.assign( bytes.constData(), bytes.constData() + bytes.size() );
  dataset.fileSize = static_cast<quint32>( bytes.size() );
  // The starting text shows whether the reader clears the message on success.
  QString errorText = QStringLiteral( "unset" );
  const bool ok = dataset.readRecords( errorText );
  // Catches a success that leaves a message as well as a failure without one. A success that left
  // "unset" untouched would end here.
  if ( ok != errorText.isEmpty() )
    return QStringLiteral( "result and message disagree: %1" ).arg( errorText );
  return errorText;
}

// Adds up fields that were found but could not be decoded. Fields skipped because they overrun
// their record are counted elsewhere, in countRecords().
quint32 failedFields( const VeskS101Dataset &dataset )
{
  quint32 failed = 0;
  for ( const auto &r : dataset.records )
    failed += r->failedFields;
  return failed;
}

// Writes values for the first 13 of the 14 subfields that onlyDdr finds in the DDR; the last,
// *DSTC, repeats and is given no values. The date is written raw because its format is A8, a fixed
// eight characters that need no terminator.
QByteArray dsidField( const QByteArray &name )
{
  return Iso8211Bytes().b11( 10 ).b14( 1 ).text( "S-100 Part 10a" ).text( "1.1" ).text( "S-101" ).text( "1.0.0" ).text( "1" ).text( name )
    .text( "" ).raw( "20240101" ).text( "fra" ).text( "" ).text( "1" ).end();
}

// The factor is written for x and y, while the third stays at 10, which is why smallDataset
// expects a cmfz of 10. The last two arguments are just stored numbers here: tests with other
// numbers of points and features still read without an error.
QByteArray dssiField( quint32 factor, quint32 points = 0, quint32 features = 0 )
{
  Iso8211Bytes b;
  b.b48( 0 ).b48( 0 ).b48( 0 ).b14( factor ).b14( factor ).b14( 10 ).b14( 0 ).b14( points ).b14( 0 ).b14( 0 ).b14( 0 ).b14( 0 ).b14( features );
  return b.end();
}

// The code tables give depth the number 1 and Buoy the number 7, the same numbers featureRecord
// uses in its ATTR and FRID fields.
QByteArray dsidRecord( quint32 factor, const QByteArray &name = "TEST.000" )
{
  return Iso8211Writer::record( { { "DSID", dsidField( name ) },
                                  { "DSSI", dssiField( factor, 1, 1 ) },
                                  { "ATCS", Iso8211Bytes().text( "depth" ).b12( 1 ).end() },
                                  { "FTCS", Iso8211Bytes().text( "Buoy" ).b12( 7 ).end() } } );
}

// Coordinates are whole numbers with y before x, and the reader divides them by the factor: 605
// with a factor of 100 becomes 6.05.
QByteArray pointRecord( quint32 rcid, qint32 y, qint32 x )
{
  return Iso8211Writer::record( { { "PRID", Iso8211Bytes().b11( 110 ).b14( rcid ).b12( 1 ).b11( 1 ).end() },
                                  { "C2IT", Iso8211Bytes().b24( y ).b24( x ).end() } } );
}

// Extra fields go after FRID and ATTR, so ATTR is directory entry 1 whatever is added.
// overrunningFieldIsSkipped depends on that.
QByteArray featureRecord( const QList<Iso8211Field> &extra = {} )
{
  QList<Iso8211Field> fields{ { "FRID", Iso8211Bytes().b11( 100 ).b14( 1 ).b12( 7 ).b12( 1 ).b11( 1 ).end() },
                              { "ATTR", Iso8211Bytes().b12( 1 ).b12( 1 ).b12( 0 ).b11( 1 ).text( "12.5" ).end() } };
  return Iso8211Writer::record( fields + extra );
}

// The DSID record comes before the point, since a point read earlier would get the default
// factors.
QByteArray smallDataset()
{
  return Iso8211Writer::s101Ddr() + dsidRecord( 100 ) + pointRecord( 1, 605, -150 ) + featureRecord();
}

//! Offsets of the record ends of \a file, read from the record lengths.
QList<int> recordEnds( const QByteArray &file )
{
  QList<int> ends;
  int position = 0;
  while ( position + 5 <= file.size() )
  {
    // The first five bytes of a record hold its length as digits, leader included, so adding it
    // leads to the next record. Lengths of 100 and 60 give the ends 100 and 160.
    position += file.mid( position, 5 ).toInt();
    ends << position;
  }
  return ends;
}

//! Rewrites the length of directory entry \a index of the record at \a offset (sizes from its entry map).
void setEntryLength( QByteArray &file, int offset, int index, int length )
{
  // Bytes 20, 21 and 23 of the leader give the digits used for a field's length, its position and
  // its tag.
  const int lengthSize = file.at( offset + 20 ) - '0';
  const int positionSize = file.at( offset + 21 ) - '0';
  const int tagSize = file.at( offset + 23 ) - '0';
  // Skips the 24-byte leader, the entries before this one and the tag. With an entry map of 2204
  // an entry has 8 bytes, so the length of entry 1 starts at 24 + 8 + 4 = 36.
  const int at = offset + 24 + index * ( tagSize + lengthSize + positionSize ) + tagSize;
  // Zeros fill the number up to the old width. A length with more digits than lengthSize would
  // make the file longer and shift what follows.
  file.replace( at, lengthSize, QByteArray::number( length ).rightJustified( lengthSize, '0' ) );
}
} // namespace

class TestS101Reader : public QObject
{
    Q_OBJECT

  private slots:
    void readFile();
    void onlyDdr();
    // Has the same name as the helper that builds the file, so inside this class the helper is
    // called as ::smallDataset().
    void smallDataset();
    void factorsFollowTheFirstDsid();
    void overrunningFieldIsSkipped();
    void emptyDirectory();
    void badBaseAddressStopsTheParse();
    void badInput_data();
    void badInput();
    void cutAtRecordBoundaries_data();
    void cutAtRecordBoundaries();
    void readAgainAfterReset();
};

void TestS101Reader::readFile()
{
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );
  const QByteArray content = ::smallDataset();
  QFile good( dir.filePath( "good.000" ) );
  QVERIFY( good.open( QIODevice::WriteOnly ) );
  good.write( content );
  good.close();
  QFile empty( dir.filePath( "empty.000" ) );
  QVERIFY( empty.open( QIODevice::WriteOnly ) );
  empty.close();

  // One dataset serves all four reads, with the good file first, so the failing reads also show
  // that the earlier bytes and size are cleared.
  VeskS101Dataset dataset;
  QVERIFY( dataset.readFile( good.fileName() ) );
  QCOMPARE( dataset.fileSize, quint32( content.size() ) );
  QCOMPARE( QByteArray( reinterpret_cast<const char *>( dataset.fileBytes.data() ), int( dataset.fileBytes.size() ) ), content );

  QVERIFY( !dataset.readFile( empty.fileName() ) );
  QCOMPARE( dataset.fileSize, 0u );
  QVERIFY( dataset.fileBytes.empty() );

  QVERIFY( !dataset.readFile( dir.filePath( "missing.000" ) ) );
  QCOMPARE( dataset.fileSize, 0u );

  // A folder opens as a stream on some systems; it must still fail without a giant allocation.
  QVERIFY( !dataset.readFile( dir.path() ) );
  QVERIFY( dataset.fileBytes.empty() );
}

void TestS101Reader::onlyDdr()
{
  VeskS101Dataset dataset;
  QCOMPARE( readBytes( dataset, Iso8211Writer::s101Ddr() ), QString() );
  QVERIFY( dataset.records.empty() );
  // The DDR is not a data record: a file with nothing else is valid and has descriptions but no
  // records.
  QCOMPARE( dataset.ddrFieldDescriptions.size(), std::size_t( 9 ) );
  const Iso8211FieldDescription &control = *dataset.ddrFieldDescriptions[0];
  QCOMPARE( control.name, std::string( "No Description" ) );
  // The control field lists parent and child tags in pairs of four letters each, here DSID
  // followed by its child DSSI.
  QCOMPARE( control.fieldTagPairs.substr( 0, 8 ), std::string( "DSIDDSSI" ) );
  const Iso8211FieldDescription &dsid = *dataset.ddrFieldDescriptions[1];
  QCOMPARE( dsid.tag, std::string( "DSID" ) );
  QCOMPARE( dsid.name, std::string( "Data Set Identification" ) );
  QCOMPARE( dsid.subfields.size(), std::size_t( 14 ) );
  QCOMPARE( dsid.subfields[9].format, std::string( "A8" ) );
  // The asterisk, which marks where repeating subfields start, is kept as part of the label.
  QCOMPARE( dsid.subfields[13].label, std::string( "*DSTC" ) );
  QCOMPARE( dsid.subfields[13].format, std::string( "b11" ) );
}

void TestS101Reader::smallDataset()
{
  VeskS101Dataset dataset;
  QCOMPARE( readBytes( dataset, ::smallDataset() ), QString() );
  QCOMPARE( dataset.records.size(), std::size_t( 3 ) );
  // Leaders and directories are kept per data record, in step with the records and without the
  // DDR.
  QCOMPARE( dataset.drLeaders.size(), std::size_t( 3 ) );
  QCOMPARE( dataset.drDirectories.size(), std::size_t( 3 ) );
  QCOMPARE( failedFields( dataset ), 0u );

  const S101DataRecord &dsid = *dataset.records[0];
  QCOMPARE( dsid.cmfx, 100.0 );
  QCOMPARE( dsid.dsid->dsnm, std::string( "TEST.000" ) );
  QCOMPARE( dsid.dsid->featureTypeName( 7 ), std::string( "Buoy" ) );

  const S101DataRecord &point = *dataset.records[1];
  QCOMPARE( point.cmfx, 100.0 );
  QCOMPARE( point.cmfz, 10.0 );
  QCOMPARE( point.prids[0]->c2it->y(), 6.05 );
  // The stored value is -150, so this also checks that coordinates are read as signed numbers.
  QCOMPARE( point.prids[0]->c2it->x(), -1.5 );

  QCOMPARE( dataset.records[2]->frids[0]->attrFields[0]->atvl.value( 0 ), std::string( "12.5" ) );
}

void TestS101Reader::factorsFollowTheFirstDsid()
{
  // Records before any DSID get the defaults; each later one the factors of the first DSID: a
  // second one, which would move the whole chart, is counted and changes nothing.
  VeskS101Dataset dataset;
  const QByteArray file = Iso8211Writer::s101Ddr() + pointRecord( 1, 10, 10 ) + dsidRecord( 1000 ) + pointRecord( 2, 10, 10 )
                          + pointRecord( 3, 10, 10 ) + dsidRecord( 10 ) + pointRecord( 4, 10, 10 );
  QCOMPARE( readBytes( dataset, file ), QString() );
  QCOMPARE( dataset.records.size(), std::size_t( 6 ) );
  // One value per record, in file order. The second DSID record shows its own 10, but the point
  // after it is back at 1000.
  const QList<double> expected{ 1e7, 1000, 1000, 1000, 10, 1000 };
  for ( std::size_t i = 0; i < dataset.records.size(); ++i )
    QCOMPARE( dataset.records[i]->cmfy, expected.at( int( i ) ) );
  QCOMPARE( dataset.records[5]->prids[0]->c2it->x(), 0.01 );
  QCOMPARE( dataset.countRecords().dsid, 2 );
}

void TestS101Reader::overrunningFieldIsSkipped()
{
  QByteArray file = Iso8211Writer::s101Ddr();
  const int offset = file.size();
  // SPAS is placed behind the damaged ATTR to show that the reader goes on with the rest of the
  // record. Its own position in the directory is unchanged, so it can still be found.
  file += featureRecord( { { "SPAS", Iso8211Bytes().b11( 110 ).b14( 1 ).b11( 1 ).b14( 0 ).b14( 0 ).b11( 1 ).end() } } );
  setEntryLength( file, offset, 1, 99 ); // ATTR now runs past the record's end
  VeskS101Dataset dataset;
  QCOMPARE( readBytes( dataset, file ), QString() );
  QCOMPARE( dataset.records.size(), std::size_t( 1 ) );
  const FridRecord &frid = *dataset.records[0]->frids[0];
  QVERIFY( frid.attrFields.empty() );
  QCOMPARE( frid.spasFields.size(), std::size_t( 1 ) );
  QCOMPARE( dataset.countRecords().skippedFields, quint64( 1 ) );
}

void TestS101Reader::emptyDirectory()
{
  VeskS101Dataset dataset;
  // The leader's 24 bytes and the directory terminator make 25, which is both the record length
  // and the base address, so there is no field area. It still counts as a record.
  QCOMPARE( readBytes( dataset, Iso8211Writer::s101Ddr() + QByteArray( "00025 D     00025   1104\x1e" ) ), QString() );
  QCOMPARE( dataset.records.size(), std::size_t( 1 ) );
  QVERIFY( !dataset.records[0]->dsid );
  QVERIFY( dataset.drDirectories[0]->tags.empty() );
}

void TestS101Reader::badBaseAddressStopsTheParse()
{
  QByteArray broken = pointRecord( 2, 1, 1 );
  // Bytes 12 to 16 of the leader hold the base address. The record length stays right, so the
  // lengths still add up to the file size and the error appears when this record is parsed.
  broken.replace( 12, 5, QByteArray::number( broken.mid( 12, 5 ).toInt() + 1 ).rightJustified( 5, '0' ) );
  VeskS101Dataset dataset;
  QCOMPARE( readBytes( dataset, Iso8211Writer::s101Ddr() + dsidRecord( 10 ) + pointRecord( 1, 1, 1 ) + broken + pointRecord( 3, 1, 1 ) ), BadDr );
  // What came before stays; the broken record's leader and directory are kept, no record for it.
  QCOMPARE( dataset.records.size(), std::size_t( 2 ) );
  // Leaders of the DSID record, the first point and the broken point. The good point behind it is
  // not reached.
  QCOMPARE( dataset.drLeaders.size(), std::size_t( 3 ) );
  QCOMPARE( dataset.drDirectories.size(), std::size_t( 3 ) );
}

void TestS101Reader::badInput_data()
{
  QTest::addColumn<QByteArray>( "file" );
  QTest::addColumn<QString>( "message" );
  QTest::addColumn<int>( "failed" );

  const QByteArray ddr = Iso8211Writer::s101Ddr();
  const QByteArray good = ::smallDataset();
  const int dr = ddr.size() + dsidRecord( 100 ).size(); // offset of the point record
  // Overwrites as many bytes as it is given, so the file keeps its size and a row changes just the
  // value it names.
  auto patched = [&]( int at, const QByteArray &bytes ) {
    QByteArray f = good;
    f.replace( at, bytes.size(), bytes );
    return f;
  };
  auto withFields = []( const QList<Iso8211Field> &fields ) {
    return Iso8211Writer::s101Ddr() + dsidRecord( 100 ) + Iso8211Writer::record( fields );
  };
  const QByteArray prid = Iso8211Bytes().b11( 110 ).b14( 9 ).b12( 1 ).b11( 1 ).end();
  const QByteArray frid = Iso8211Bytes().b11( 100 ).b14( 9 ).b12( 7 ).b12( 1 ).b11( 1 ).end();
  // Left without a field terminator, so that rows can cut or repeat the 15-byte group and then
  // close the field themselves.
  const QByteArray spas = Iso8211Bytes().b11( 110 ).b14( 1 ).b11( 1 ).b14( 0 ).b14( 0 ).b11( 1 );
  // An empty field is handed on only when a field follows it inside the field area.
  const Iso8211Field inas{ "INAS", Iso8211Bytes().b11( 150 ).b14( 1 ).b12( 1 ).b12( 1 ).b11( 1 ).end() };

  QTest::newRow( "no bytes" ) << QByteArray() << NotS101 << 0;
  QTest::newRow( "text file" ) << QByteArray( "This is not an ISO/IEC 8211 file at all.\n" ) << NotS101 << 0;
  // One byte short of a complete leader.
  QTest::newRow( "23 bytes" ) << good.left( 23 ) << NotS101 << 0;
  QTest::newRow( "one extra byte" ) << good + 'x' << NotWhole << 0;
  QTest::newRow( "record length 00000" ) << patched( dr, "00000" ) << NotWhole << 0;
  QTest::newRow( "record length with a letter" ) << patched( dr, "0a100" ) << NotWhole << 0;
  // Digits pass as a DDR leader, and the zero sizes then fail in the parse. The letters in the
  // next row are already refused as not being an S-101 file.
  QTest::newRow( "DDR entry map 0000" ) << patched( 20, "0000" ) << BadDdr << 0;
  QTest::newRow( "DDR entry map of letters" ) << patched( 20, "ab c" ) << NotS101 << 0;
  QTest::newRow( "DDR base address off by one" ) << patched( 12, QByteArray::number( good.mid( 12, 5 ).toInt() + 1 ).rightJustified( 5, '0' ) ) << BadDdr << 0;
  QTest::newRow( "DR entry map 0000" ) << patched( dr + 20, "0000" ) << BadDr << 0;
  QTest::newRow( "DR entry map of blanks" ) << patched( dr + 20, "    " ) << BadDr << 0;
  QTest::newRow( "DR entry map with a letter" ) << patched( dr + 20, "2x04" ) << BadDr << 0;
  QTest::newRow( "DR base address not a number" ) << patched( dr + 12, "00x42" ) << BadDr << 0;
  // The directory starts at byte 24 with a four-letter tag, so byte 28 is the first digit of the
  // first field's length.
  QTest::newRow( "DR directory length not a number" ) << patched( dr + 28, "?" ) << BadDr << 0;
  QTest::newRow( "DR of 10 bytes" ) << ddr + QByteArray( "00010 D   " ) + pointRecord( 1, 1, 1 ) << BadDr << 0;
  // The leader and one six-byte entry fill all 30 bytes, which leaves no room for the terminator.
  // The length itself is right, so the fault is found in the record and not in the file size.
  QTest::newRow( "DR without directory terminator" ) << ddr + QByteArray( "00030 D     00031   1104PRID10" ) << BadDr << 0;
  QTest::newRow( "field-name offset past the unit terminator" ) << patched( 10, "99" ) << QString() << 0;
  // A coordinate pair cannot be empty, so this counts as a failed field. SPAS and ATCS are lists,
  // and in their rows below an empty field is simply a list without entries.
  QTest::newRow( "zero-length C2IT" ) << withFields( { { "PRID", prid }, { "C2IT", QByteArray() }, inas } ) << QString() << 1;
  // Five bytes where two four-byte coordinates are needed.
  QTest::newRow( "truncated C2IT" ) << withFields( { { "PRID", prid }, { "C2IT", Iso8211Bytes().b24( 1 ).b11( 2 ) } } ) << QString() << 1;
  QTest::newRow( "zero-length SPAS" ) << withFields( { { "FRID", frid }, { "SPAS", QByteArray() }, inas } ) << QString() << 0;
  // One complete group and 7 of the 15 bytes of a second. The field counts as one failure, not one
  // per group.
  QTest::newRow( "truncated SPAS" ) << withFields( { { "FRID", frid }, { "SPAS", spas + spas.left( 7 ) + '\x1e' } } ) << QString() << 1;
  QTest::newRow( "zero-length ATCS" ) << ddr + Iso8211Writer::record( { { "DSID", dsidField( "x" ) }, { "ATCS", QByteArray() }, { "FTCS", Iso8211Bytes().text( "Buoy" ).b12( 7 ).end() } } ) << QString() << 0;
  QTest::newRow( "truncated ATCS" ) << ddr + Iso8211Writer::record( { { "DSID", dsidField( "x" ) }, { "ATCS", QByteArray( "depth\x1f\x01" ) } } ) << QString() << 1;
  // The length is given because the data contains zero bytes, at which a plain C string would end:
  // 1 + 4 + 14 characters + 1 terminator = 20.
  QTest::newRow( "text without unit terminator" ) << ddr + Iso8211Writer::record( { { "DSID", QByteArray( "\x0a\x01\x00\x00\x00S-100 Part 10a\x1e", 20 ) } } ) << QString() << 1;
  // Cuts FRID after 3 bytes, in the middle of its four-byte identifier. The SPAS behind it is
  // intact, and the count stays at 1.
  QTest::newRow( "identifier field cut short" ) << withFields( { { "FRID", frid.left( 3 ) }, { "SPAS", spas + '\x1e' } } ) << QString() << 1;
}

void TestS101Reader::badInput()
{
  QFETCH( QByteArray, file );
  QFETCH( QString, message );
  VeskS101Dataset dataset;
  QCOMPARE( readBytes( dataset, file ), message );
  // Failed fields are compared just for files that read successfully; in rows with a message the
  // third column is not used.
  if ( message.isEmpty() )
    QTEST( int( failedFields( dataset ) ), "failed" );
}

void TestS101Reader::cutAtRecordBoundaries_data()
{
  QTest::addColumn<QByteArray>( "file" );
  QTest::newRow( "fixture" ) << ::smallDataset();
  // The smallest real cell: every boundary of a few dozen records.
  QFile real( TestData::path( QStringLiteral( "datasets/s164/101AA00DS0021.000" ) ) );
  // A file that cannot be opened still gets a row, with no bytes, because the test function
  // decides what to do about absent data.
  QTest::newRow( "101AA00DS0021.000" ) << ( real.open( QIODevice::ReadOnly ) ? real.readAll() : QByteArray() );
}

void TestS101Reader::cutAtRecordBoundaries()
{
  QFETCH( QByteArray, file );
  // The built fixture needs no data from disk, so its row runs everywhere.
  if ( QTest::currentDataTag() != QByteArray( "fixture" ) )
    VESK_REQUIRE_REAL_DATA();
  QVERIFY( !file.isEmpty() );
  const QList<int> ends = recordEnds( file );
  // The record lengths must add up to the whole file, otherwise the cuts below would not fall on
  // record ends.
  QCOMPARE( ends.last(), file.size() );
  for ( int r = 0; r < ends.size(); ++r )
  {
    // A cut exactly at a record end leaves a valid, shorter file. One byte less or more leaves
    // part of a record, which must be reported as an incomplete file.
    for ( int delta : { -1, 0, 1 } )
    {
      const int size = ends.at( r ) + delta;
      // One byte past the last record would need more bytes than the file has.
      if ( size > file.size() )
        continue;
      VeskS101Dataset dataset;
      const QString message = readBytes( dataset, file.left( size ) );
      const QString expected = delta == 0 ? QString() : NotWhole;
      if ( message != expected )
        QFAIL( qPrintable( QStringLiteral( "cut at %1: \"%2\", expected \"%3\"" ).arg( size ).arg( message, expected ) ) );
      // The first end belongs to the DDR, so a cut at end r keeps r data records: the fixture has
      // four ends, and its last cut holds 3.
      if ( delta == 0 )
        QCOMPARE( dataset.records.size(), std::size_t( r ) );
    }
  }
}

void TestS101Reader::readAgainAfterReset()
{
  VeskS101Dataset dataset;
  QCOMPARE( readBytes( dataset, ::smallDataset() ), QString() );
  // The same dataset is read twice, so whatever the reset leaves behind would show up in the
  // second read.
  dataset.resetReader();
  QVERIFY( dataset.records.empty() && dataset.drLeaders.empty() && dataset.ddrFieldDescriptions.empty() );
  QVERIFY( !dataset.ddrLeader && !dataset.factorDsid );
  // Without the DSID record the point gets the default factors, not those of the forgotten one.
  QCOMPARE( readBytes( dataset, Iso8211Writer::s101Ddr() + pointRecord( 1, 10, 10 ) ), QString() );
  QCOMPARE( dataset.records.size(), std::size_t( 1 ) );
  // A DSID kept from the first read would give 100 here.
  QCOMPARE( dataset.records[0]->cmfx, 1e7 );
}

QTEST_GUILESS_MAIN( TestS101Reader )
#include "tst_s101_reader.moc"
