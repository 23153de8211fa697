/*
 * Checks the layers that take an ISO 8211 record apart: the cursor that reads single values, the
 * leader, the directory whose entry widths come from that leader, and the field descriptions of
 * the DDR. The tests are mostly tables of small byte strings with expected results rendered as
 * text, so one comparison covers several members at once. Rows with damaged input also fix the
 * state left behind, such as the cursor position or an empty entry list. The directory test parses
 * a leader first, since the widths must come from its entry map.
 */
#include "s101/Iso8211Cursor.h"
#include "s101/Iso8211Directory.h"
#include "s101/Iso8211FieldDescription.h"
#include "s101/Iso8211Leader.h"

#include "Iso8211Writer.h"

#include <QtTest/QtTest>

namespace
{
// Returns a view and not a copy: the cursors built on it read from the array's storage, so the
// array must outlive them.
const quint8 *bytesOf( const QByteArray &bytes )
{
  return reinterpret_cast<const quint8 *>( bytes.constData() );
}

//! Runs one named reader over \a bytes and renders its result as text.
QString readWith( Iso8211Cursor &cursor, const QString &reader, int argument )
{
  // Choosing the reader by name lets one table cover readers with different return types, each
  // turned into text. The argument is the width and matters only to "fixed" and "digits".
  if ( reader == QLatin1String( "b11" ) )
    return QString::number( cursor.readB11() );
  if ( reader == QLatin1String( "b12" ) )
    return QString::number( cursor.readB12() );
  if ( reader == QLatin1String( "b14" ) )
    return QString::number( cursor.readB14() );
  if ( reader == QLatin1String( "b24" ) )
    return QString::number( cursor.readB24() );
  // QString::number prints a double with six significant digits. That is enough for -12.25, but a
  // row with a longer value would see it rounded.
  if ( reader == QLatin1String( "b48" ) )
    return QString::number( cursor.readB48() );
  if ( reader == QLatin1String( "fixed" ) )
    return QString::fromStdString( cursor.readFixedText( static_cast<quint32>( argument ) ) );
  if ( reader == QLatin1String( "digits" ) )
    return QString::number( cursor.readDigits( static_cast<quint32>( argument ) ) );
  if ( reader == QLatin1String( "unit" ) )
    return QString::fromStdString( cursor.readUnitText() );
  // No row expects this text, so a misspelt reader name shows up as a failed comparison.
  return QStringLiteral( "?" );
}

// Writes each entry as tag:length@position, so 9 bytes at offset 0 under PRID read "PRID:9@0". An
// empty result means that no entries were kept.
QString directoryText( const Iso8211Directory &d )
{
  QStringList entries;
  for ( std::size_t i = 0; i < d.tags.size(); ++i )
    entries << QStringLiteral( "%1:%2@%3" ).arg( QString::fromStdString( d.tags.at( i ) ) ).arg( d.lengths.at( i ) ).arg( d.positions.at( i ) );
  return entries.join( ' ' );
}

// Joins label and format with an equals sign, so one subfield with both parts empty gives "=" and
// a list without subfields gives "".
QString subfieldText( const Iso8211FieldDescription &d )
{
  QStringList parts;
  for ( const Iso8211SubfieldFormat &s : d.subfields )
    parts << QString::fromStdString( s.label ) + '=' + QString::fromStdString( s.format );
  return parts.join( ' ' );
}

// Exactly 24 characters. By offset: record length 0-4, interchange level 5, identifier 6, field
// control length 10-11, base address 12-16, character set 17-19 and entry map 20-23. The rows of
// leaderCheck_data overwrite single bytes by these offsets.
QByteArray goodLeader()
{
  return QByteArrayLiteral( "028763LE1 0900388 ! 3404" );
}
} // namespace

class TestS101Iso8211 : public QObject
{
    Q_OBJECT

  private slots:
    void byteReaders_data();
    void byteReaders();
    void extractUntil();
    void leaderCheck_data();
    void leaderCheck();
    void leaderParse();
    void directory_data();
    void directory();
    void fieldDescriptionName_data();
    void fieldDescriptionName();
    void arrayDescriptor_data();
    void arrayDescriptor();
    void formatControls_data();
    void formatControls();
};

void TestS101Iso8211::byteReaders_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<QString>( "reader" );
  QTest::addColumn<int>( "argument" );
  QTest::addColumn<QString>( "value" );
  QTest::addColumn<int>( "position" );
  QTest::addColumn<bool>( "failed" );

  // The explicit length is not needed for this byte, but an array that contains a zero byte
  // depends on it, because the constructor without a length stops at the first zero.
  QTest::newRow( "b11" ) << QByteArray( "\xfe", 1 ) << "b11" << 0 << "254" << 1 << false;
  // The low byte comes first: 0x34 + 0x12 * 256 = 0x1234 = 4660.
  QTest::newRow( "b12 little-endian" ) << QByteArray( "\x34\x12" ) << "b12" << 0 << "4660" << 2 << false;
  QTest::newRow( "b14 little-endian" ) << QByteArray( "\x78\x56\x34\x12" ) << "b14" << 0 << "305419896" << 4 << false;
  QTest::newRow( "b24 negative" ) << Iso8211Bytes().b24( -150 ).bytes() << "b24" << 0 << "-150" << 4 << false;
  QTest::newRow( "b48" ) << Iso8211Bytes().b48( -12.25 ).bytes() << "b48" << 0 << "-12.25" << 8 << false;
  // A number that does not fit is not assembled from the bytes there are. The result is 0 and the
  // cursor goes to the end.
  QTest::newRow( "b14 cut short" ) << QByteArray( "\x01\x02\x03" ) << "b14" << 0 << "0" << 3 << true;
  QTest::newRow( "b48 cut short" ) << QByteArray( 7, '\x01' ) << "b48" << 0 << "0" << 7 << true;
  QTest::newRow( "b11 on nothing" ) << QByteArray() << "b11" << 0 << "0" << 0 << true;
  QTest::newRow( "fixed text" ) << QByteArray( "20240131rest" ) << "fixed" << 8 << "20240131" << 8 << false;
  QTest::newRow( "fixed text cut short" ) << QByteArray( "2024" ) << "fixed" << 8 << "" << 4 << true;
  QTest::newRow( "digits" ) << QByteArray( "00388" ) << "digits" << 5 << "388" << 5 << false;
  QTest::newRow( "digits, leading blanks" ) << QByteArray( "  388" ) << "digits" << 5 << "388" << 5 << false;
  // The digits before the letter are still returned, here 3 from "03", while the cursor passes the
  // full width. The value alone looks plausible, so a caller has to ask failed().
  QTest::newRow( "digits, letter inside" ) << QByteArray( "03a88" ) << "digits" << 5 << "3" << 5 << true;
  // Leading blanks are accepted only if a digit follows, so a field left blank is a failure and
  // not a valid zero.
  QTest::newRow( "digits, only blanks" ) << QByteArray( "     " ) << "digits" << 5 << "0" << 5 << true;
  // This is the one failure that does not move the cursor by itself. The later reads in
  // byteReaders then take it to the end.
  QTest::newRow( "digits, width 0" ) << QByteArray( "12" ) << "digits" << 0 << "0" << 0 << true;
  // The literal is split because c and d are hex digits and would otherwise be taken into the \x1f
  // escape. The terminator is consumed but not returned, hence position 3 for two characters.
  QTest::newRow( "unit text" ) << QByteArray( "ab\x1f" "cd" ) << "unit" << 0 << "ab" << 3 << false;
  QTest::newRow( "unit text, empty" ) << QByteArray( "\x1f" ) << "unit" << 0 << "" << 1 << false;
  QTest::newRow( "unit text without terminator" ) << QByteArray( "ab" ) << "unit" << 0 << "" << 2 << true;
  QTest::newRow( "unit text, field terminator is no unit terminator" ) << QByteArray( "ab\x1e" ) << "unit" << 0 << "" << 3 << true;
}

void TestS101Iso8211::byteReaders()
{
  QFETCH( QByteArray, bytes );
  QFETCH( QString, reader );
  QFETCH( int, argument );
  Iso8211Cursor cursor( bytesOf( bytes ), static_cast<quint32>( bytes.size() ) );
  // The read has to come first, since position and failed are compared as it left them.
  QTEST( readWith( cursor, reader, argument ), "value" );
  QTEST( static_cast<int>( cursor.position() ), "position" );
  QTEST( cursor.failed(), "failed" );
  // Once failed, every further read stays failed and at the end.
  if ( cursor.failed() )
  {
    QCOMPARE( cursor.readB11(), quint8( 0 ) );
    QCOMPARE( cursor.readUnitText(), std::string() );
    QCOMPARE( cursor.position(), cursor.size() );
  }
}

void TestS101Iso8211::extractUntil()
{
  const QByteArray bytes( "PRID0090000\x1e" "rest" );
  Iso8211Cursor cursor( bytesOf( bytes ), static_cast<quint32>( bytes.size() ) );
  cursor.skip( 4 );
  // Returns a separate cursor over the 7 bytes "0090000" between the current position and the
  // terminator. The original stays at 4, so the caller must advance it itself.
  const Iso8211Cursor until = cursor.extractUntil( 0x1e );
  QCOMPARE( until.size(), 7u );
  QCOMPARE( cursor.position(), 4u );
  // With only the 4 bytes of "PRID" in view there is no terminator, and the extract takes all that
  // remains. A missing terminator therefore cannot be told from the size alone.
  const Iso8211Cursor toEnd = Iso8211Cursor( bytesOf( bytes ), 4 ).extractUntil( 0x1e );
  QCOMPARE( toEnd.size(), 4u );
  Iso8211Cursor atEnd( bytesOf( bytes ), 4 );
  atEnd.skip( 4 );
  QCOMPARE( atEnd.extractUntil( 0x1e ).size(), 0u );
}

void TestS101Iso8211::leaderCheck_data()
{
  QTest::addColumn<QByteArray>( "leader" );
  QTest::addColumn<bool>( "plausible" );

  // Overwrites as many bytes as the replacement holds, so the leader keeps its 24 bytes and a row
  // fails for its content and not for its length.
  auto with = []( int at, const QByteArray &replacement ) {
    QByteArray l = goodLeader();
    l.replace( at, replacement.size(), replacement );
    return l;
  };
  QTest::newRow( "real DDR leader" ) << goodLeader() << true;
  QTest::newRow( "23 bytes" ) << goodLeader().left( 23 ) << false;
  QTest::newRow( "nothing" ) << QByteArray() << false;
  // Unlike readDigits, the leader check refuses a leading blank in the record length.
  QTest::newRow( "record length with a blank" ) << with( 0, " " ) << false;
  QTest::newRow( "field control length is a letter" ) << with( 10, "x" ) << false;
  QTest::newRow( "base address with a letter" ) << with( 16, "x" ) << false;
  QTest::newRow( "size of field length is a letter" ) << with( 20, "x" ) << false;
  QTest::newRow( "byte 22 below 0x20" ) << with( 22, "\x1f" ) << false;
  QTest::newRow( "byte 22 digit zero" ) << with( 22, "0" ) << true;
  // 0xff passes the lower bound only when bytes are compared as unsigned. As a signed char it
  // would be -1 and fall below 0x20.
  QTest::newRow( "byte 22 above 0x7f" ) << with( 22, "\xff" ) << true;
  QTest::newRow( "size of field tag is a letter" ) << with( 23, "x" ) << false;
  // The zero byte at offset 17 is why this replacement is built with an explicit length of 3.
  QTest::newRow( "bytes 5-9 and 17-19 hold anything" ) << with( 5, "\x01\x02\x03\x04\x05" ).replace( 17, 3, QByteArray( "\x00\xff\x1e", 3 ) ) << true;
}

void TestS101Iso8211::leaderCheck()
{
  QFETCH( QByteArray, leader );
  QTEST( checkIso8211Leader( leader.isEmpty() ? nullptr : bytesOf( leader ), static_cast<quint32>( leader.size() ) ), "plausible" );
}

void TestS101Iso8211::leaderParse()
{
  Iso8211Leader ddr;
  // The return value is the number of bytes consumed. Whether the numbers in them were readable is
  // reported separately in numbersValid.
  QCOMPARE( ddr.parse( bytesOf( goodLeader() ), 24 ), 24u );
  QCOMPARE( ddr.recordLength, 2876u );
  QCOMPARE( ddr.interchangeLevel, '3' );
  QCOMPARE( ddr.leaderIdentifier, 'L' );
  QCOMPARE( ddr.fieldControlLength(), 9 );
  QCOMPARE( ddr.baseAddress(), 388u );
  // The three characters are kept with their blanks and are not trimmed.
  QCOMPARE( ddr.extendedCharacterSet, std::string( " ! " ) );
  QCOMPARE( int( ddr.sizeOfFieldLength() ), 3 );
  QCOMPARE( int( ddr.sizeOfFieldPosition() ), 4 );
  QCOMPARE( int( ddr.sizeOfFieldTag() ), 4 );
  QVERIFY( ddr.numbersValid );

  // A data record's leader has blanks where the DDR keeps its field control length.
  Iso8211Leader dr;
  QCOMPARE( dr.parse( bytesOf( QByteArray( "00091 D     00049   2204" ) ), 24 ), 24u );
  QCOMPARE( dr.leaderIdentifier, 'D' );
  QCOMPARE( dr.fieldControlLengthText, std::string( "  " ) );
  QCOMPARE( dr.baseAddress(), 49u );
  // A blank field control length does not clear numbersValid, while the letter in the base address
  // of the next leader does.
  QVERIFY( dr.numbersValid );

  Iso8211Leader broken;
  broken.parse( bytesOf( QByteArray( "00091 D     0x049   2204" ) ), 24 );
  QVERIFY( !broken.numbersValid );
}

void TestS101Iso8211::directory_data()
{
  QTest::addColumn<QByteArray>( "entryMap" );
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<bool>( "ok" );
  QTest::addColumn<QString>( "entries" );
  QTest::addColumn<int>( "cursorAfter" );

  // Each entry takes 4 + 3 + 4 = 11 bytes, so "PRID0090000" splits into tag PRID, length 009 and
  // position 0000. Three entries make 33 bytes.
  const QByteArray three( "PRID0090000C2IT0130009INAS0200022" );
  // The record cursor starts at 24 after the leader and moves over the 33 bytes and one more for
  // the terminator, which is not part of the bytes handed in: 58.
  QTest::newRow( "three entries of 4+3+4" ) << QByteArray( "3404" ) << three << true
                                            << "PRID:9@0 C2IT:13@9 INAS:20@22" << 24 + 33 + 1;
  // Two surplus bytes make the whole directory invalid. No entries are kept and the cursor stays
  // at 24, as in the other failing rows.
  QTest::newRow( "35 bytes are no whole entries" ) << QByteArray( "3404" ) << three + "XY" << false << "" << 24;
  QTest::newRow( "empty directory" ) << QByteArray( "3404" ) << QByteArray() << true << "" << 25;
  QTest::newRow( "entry map 0000" ) << QByteArray( "0000" ) << three << false << "" << 24;
  // Without bytes the entry map alone decides: widths of 0 are refused here, while the empty
  // directory under 3404 is valid and still steps over its terminator to 25.
  QTest::newRow( "entry map 0000, no bytes" ) << QByteArray( "0000" ) << QByteArray() << false << "" << 24;
  QTest::newRow( "entry map of letters" ) << QByteArray( "AB0C" ) << three << false << "" << 24;
  QTest::newRow( "entry map of blanks" ) << QByteArray( "    " ) << three << false << "" << 24;
  // The colon follows 9 in ASCII, so plain subtraction of '0' would give a width of 10. Only a
  // real digit test refuses it.
  QTest::newRow( "entry map with a colon" ) << QByteArray( ":404" ) << three << false << "" << 24;
  QTest::newRow( "length that is no number" ) << QByteArray( "3404" ) << QByteArray( "PRID0x90000" ) << false << "" << 24;
  // 4 + 0 + 4 = 8 bytes would make a whole entry, but an entry without length digits has no
  // readable length.
  QTest::newRow( "length field of zero digits" ) << QByteArray( "0404" ) << QByteArray( "PRID0000" ) << false << "" << 24;
}

void TestS101Iso8211::directory()
{
  QFETCH( QByteArray, entryMap );
  QFETCH( QByteArray, bytes );
  // The first 20 characters stay the same and the row supplies the last four, the entry map.
  QByteArray leaderBytes = QByteArray( "00100 D     00058   " ) + entryMap;
  Iso8211Leader leader;
  leader.parse( bytesOf( leaderBytes ), 24 );
  // The constructor takes tag, length, position, whereas the entry map holds length, position, a
  // reserved digit and tag. For 3404 the call passes 4, 3, 4.
  Iso8211Directory directory( static_cast<qint8>( leader.sizeOfFieldTag() ), static_cast<qint8>( leader.sizeOfFieldLength() ),
                              static_cast<qint8>( leader.sizeOfFieldPosition() ) );
  quint32 recordCursor = 24;
  QTEST( directory.parse( bytes.isEmpty() ? nullptr : bytesOf( bytes ), static_cast<quint32>( bytes.size() ), recordCursor ), "ok" );
  QTEST( directoryText( directory ), "entries" );
  QTEST( static_cast<int>( recordCursor ), "cursorAfter" );
  // Tags, lengths and positions are parallel lists, so they must agree in size after a failed
  // parse too.
  QCOMPARE( directory.fieldLengths().size(), directory.fieldTags().size() );
  QCOMPARE( directory.fieldPositions().size(), directory.fieldTags().size() );
}

void TestS101Iso8211::fieldDescriptionName_data()
{
  QTest::addColumn<QByteArray>( "field" );
  QTest::addColumn<int>( "fieldControlLength" );
  QTest::addColumn<bool>( "ok" );
  QTest::addColumn<QString>( "tag" );
  QTest::addColumn<QString>( "name" );
  QTest::addColumn<QString>( "controls" );
  QTest::addColumn<QString>( "fieldTagPairs" );

  // The nine control characters split as 1, 6, "00", ";&" and three blanks. The name begins at the
  // field control length, offset 9.
  QTest::newRow( "named vector field" ) << Iso8211Writer::fieldDescription( "1600;&   ", "Data Set Structure Information", "CMFX!CMFY", "(2b14)" )
                                        << 9 << true << "DSSI" << "Data Set Structure Information" << "1|6|00|;&|   " << "";
  // The first piece ends right after its 9 control characters, so there is no name and the default
  // text stays. The rest of the field, terminator included, goes to fieldTagPairs.
  QTest::newRow( "first piece of 9 characters" ) << QByteArray( "0000;&   \x1f" "DSIDDSSI\x1e" ) << 9 << true << "DSSI"
                                                 << "No Description" << "0|0|00|;&|   " << "DSIDDSSI\x1e";
  // Nothing is stored when the first unit terminator is missing: even the tag passed in stays
  // empty and the codes keep their 0.
  QTest::newRow( "no unit terminator" ) << QByteArray( "1600;&   Name\x1e" ) << 9 << false << "" << "No Description" << "0|0|||" << "";
  // Offset 60 lies beyond the 13 characters before the terminator. The name becomes empty instead
  // of reading into the labels, and the parse still succeeds.
  QTest::newRow( "field-name offset past the unit terminator" ) << Iso8211Writer::fieldDescription( "1600;&   ", "Name", "A", "(A)" )
                                                                << 60 << true << "DSSI" << "" << "1|6|00|;&|   " << "";
  // With two characters the two codes can still be read, while the three texts behind them stay
  // empty.
  QTest::newRow( "field controls shorter than 9" ) << QByteArray( "16\x1f" "A\x1f" "(A)\x1e" ) << 9 << true << "DSSI"
                                                   << "No Description" << "1|6|||" << "";
}

void TestS101Iso8211::fieldDescriptionName()
{
  QFETCH( QByteArray, field );
  QFETCH( int, fieldControlLength );
  Iso8211FieldDescription description;
  QTEST( description.parse( bytesOf( field ), static_cast<quint32>( field.size() ), static_cast<quint8>( fieldControlLength ), "DSSI" ), "ok" );
  QTEST( QString::fromStdString( description.tag ), "tag" );
  QTEST( QString::fromStdString( description.name ), "name" );
  const QString controls = QStringLiteral( "%1|%2|%3|%4|%5" )
                             .arg( description.dataStructureCode )
                             .arg( description.dataTypeCode )
                             .arg( QString::fromStdString( description.auxiliaryControls ) )
                             .arg( QString::fromStdString( description.printableGraphics ) )
                             .arg( QString::fromStdString( description.truncatedEscapeSequence ) );
  QTEST( controls, "controls" );
  QTEST( QString::fromStdString( description.fieldTagPairs ), "fieldTagPairs" );
}

void TestS101Iso8211::arrayDescriptor_data()
{
  QTest::addColumn<QByteArray>( "labels" );
  QTest::addColumn<QString>( "subfields" );

  // The exclamation mark separates labels. Until format controls are parsed, each subfield carries
  // its own label as its format, which is why both sides are equal.
  QTest::newRow( "two four-character labels" ) << QByteArray( "YCOO!XCOO" ) << "YCOO=YCOO XCOO=XCOO";
  QTest::newRow( "repeating group marker" ) << QByteArray( "*ATCD!ANCD" ) << "*ATCD=*ATCD ANCD=ANCD";
  // The source escapes make two backslashes in the data. They separate DSED from the repeating
  // part, whose asterisk stays in the label.
  QTest::newRow( "joined four and five characters" ) << QByteArray( "DSAB!DSED\\\\*DSTC" ) << "DSAB=DSAB DSED=DSED *DSTC=*DSTC";
  QTest::newRow( "joined label first" ) << QByteArray( "DSED\\\\*DSTC" ) << "DSED=DSED *DSTC=*DSTC";
  QTest::newRow( "short label near the start" ) << QByteArray( "AB" ) << "AB=AB";
  // An empty descriptor gives one subfield with empty label and format, not an empty list.
  QTest::newRow( "empty descriptor" ) << QByteArray() << "=";
}

void TestS101Iso8211::arrayDescriptor()
{
  QFETCH( QByteArray, labels );
  Iso8211FieldDescription description;
  description.parseArrayDescriptor( labels.toStdString() );
  QTEST( subfieldText( description ), "subfields" );
}

void TestS101Iso8211::formatControls_data()
{
  QTest::addColumn<QByteArray>( "labels" );
  QTest::addColumn<QByteArray>( "formats" );
  QTest::addColumn<QString>( "subfields" );

  // A leading count repeats the format over the following labels, so 2b12 fills NATC and ATIX.
  QTest::newRow( "A and 2b12 on three labels" ) << QByteArray( "ATVL!NATC!ATIX" ) << QByteArray( "(A,2b12)" ) << "ATVL=A NATC=b12 ATIX=b12";
  QTest::newRow( "A and 2b12 on two labels" ) << QByteArray( "ATVL!NATC" ) << QByteArray( "(A,2b12)" ) << "ATVL=A NATC=b12";
  // A count larger than the number of labels left, 12 for three, stops at the last label and adds
  // no subfields.
  QTest::newRow( "12A on three labels" ) << QByteArray( "AAAA!BBBB!CCCC" ) << QByteArray( "(12A)" ) << "AAAA=A BBBB=A CCCC=A";
  // A count of 0 uses up no label, so b11 moves to AAAA. BBBB gets no format and keeps its label
  // in that place.
  QTest::newRow( "repeat 0 writes nothing" ) << QByteArray( "AAAA!BBBB" ) << QByteArray( "(0A,b11)" ) << "AAAA=b11 BBBB=BBBB";
  QTest::newRow( "fewer formats than labels" ) << QByteArray( "AAAA!BBBB" ) << QByteArray( "(b11)" ) << "AAAA=b11 BBBB=BBBB";
  QTest::newRow( "A(8) loses its parentheses" ) << QByteArray( "DSTL!DSRD!DSLG" ) << QByteArray( "(A,A(8),A)" ) << "DSTL=A DSRD=A8 DSLG=A";
}

void TestS101Iso8211::formatControls()
{
  QFETCH( QByteArray, labels );
  QFETCH( QByteArray, formats );
  Iso8211FieldDescription description;
  // The labels must be parsed first, because the format controls only fill in subfields that
  // already exist.
  description.parseArrayDescriptor( labels.toStdString() );
  description.parseFormatControls( formats.toStdString() );
  QTEST( subfieldText( description ), "subfields" );
}

QTEST_GUILESS_MAIN( TestS101Iso8211 )
#include "tst_s101_iso8211.moc"
