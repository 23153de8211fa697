/*
 * Builds small S-101 cells in code, parses them with VeskS101Dataset and checks the resulting
 * model: what is refused, how points, curves, composites, surfaces and features are assembled, and
 * what the integrity summary counts. Most slots write the bytes to a numbered file in a shared
 * temporary folder and parse that file into a dataset of their own. Slots with a _data partner
 * take their cells and expected values from its rows. One slot loads the process-wide
 * FeatureCatalogue and requires that nothing loaded it earlier, so the order of the slots matters
 * there.
 */
#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include "BrokenCells.h"
#include "Iso8211Writer.h"
#include "S101FileFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>
#include <map>
#include <type_traits>

namespace
{
using Iso8211Fixture::codes;
using Iso8211Fixture::spatialId;

using S101FileFixture::Attr;
using S101FileFixture::c2il;
using S101FileFixture::Ref;
using S101FileFixture::scaled;
using Fixture = S101FileFixture::File;

// Gives braced points a type. Its parentheses also keep the commas of the list from splitting the
// arguments of QCOMPARE.
QVector<QPointF> line( std::initializer_list<QPointF> points )
{
  return QVector<QPointF>( points );
}

//! A closed square ring from (x, y) with side d, counter-clockwise.
QVector<QPointF> square( double x, double y, double d )
{
  // The first corner is repeated at the end. The signed area is positive, +100 for side 10, so as
  // an outer ring it has to be turned round by the assembly.
  return line( { { x, y }, { x + d, y }, { x + d, y + d }, { x, y + d }, { x, y } } );
}

// Works on its own copy, so the caller's points keep their order.
QVector<QPointF> reversed( QVector<QPointF> points )
{
  std::reverse( points.begin(), points.end() );
  return points;
}

// Shoelace sum: positive for counter-clockwise, negative for clockwise. The ring must repeat its
// first point, as no closing edge is added. For square( 0, 0, 10 ) the terms are 0, 100, 100 and
// 0, which gives 100.
double area( const QVector<QPointF> &ring )
{
  double twice = 0.0;
  for ( int i = 0; i + 1 < ring.size(); ++i )
    twice += ring.at( i ).x() * ring.at( i + 1 ).y() - ring.at( i + 1 ).x() * ring.at( i ).y();
  return twice / 2.0;
}
} // namespace

// Lets lists of Ref travel as test columns through QVariant. The macro specialises a template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE( Ref )

class TestS101Assembly : public QObject
{
    Q_OBJECT

  private:
    // Shared by the slots of this object; the folder and the files in it go when the object is
    // destroyed.
    QTemporaryDir mDir;
    // Gives each file its own name. A _data slot writes the files of its rows before the first row
    // runs, so one fixed name would leave them all with the last row's bytes.
    int mFileCount = 0;

    QString writeFile( const QByteArray &bytes )
    {
      const QString path = mDir.filePath( QStringLiteral( "fixture%1.000" ).arg( ++mFileCount ) );
      QFile file( path );
      // QVERIFY cannot be used here, since it returns without a value; a failed write ends the
      // whole program instead. The file is closed when the function returns, before a caller opens
      // the path.
      if ( !file.open( QIODevice::WriteOnly ) || file.write( bytes ) != bytes.size() )
        qFatal( "cannot write %s", qPrintable( path ) );
      return path;
    }

    //! Parses the bytes through a file, as the viewer does; fails the test on an error.
    bool parse( VeskS101Dataset &dataset, const QByteArray &bytes )
    {
      // Starts with text in the error so that the check below also proves that a successful parse
      // clears it.
      QString error = QStringLiteral( "stale" );
      const bool ok = dataset.parse( writeFile( bytes ), nullptr, error );
      if ( !ok )
        qWarning( "parse failed: %s", qPrintable( error ) );
      return ok && error.isEmpty();
    }

  private slots:
    // The rows of failures() include files of other products and paths that are no files, so the
    // slot checks the message as well as the result.
    void failures_data();
    void failures();
    void datasetIdentification_data();
    void datasetIdentification();
    void successReleasesBytes();
    void pointsAndMultipoints();
    void curves();
    void features();
    void promotedAttributes_data();
    void promotedAttributes();
    void pointersStayValidWhileTablesGrow();
    void compositeCurves();
    void surfaces();
    void rings_data();
    void rings();
    void reusedPartsAreBounded();
    void sharedBoundaryKeepsWholeRings();
    void parseAgain();
    void integrity_data();
    void integrity();
    void wildCoordinates_data();
    void wildCoordinates();
    void soundingDepths_data();
    void soundingDepths();
    void attributeValueTypes();
    void attributesResolveThroughTheGivenCatalogue();
    void datasetsLiveInPlace();
    void repeatedReferences_data();
    void repeatedReferences();
};

void TestS101Assembly::failures_data()
{
  QTest::addColumn<QString>( "path" );
  QTest::addColumn<QString>( "message" );
  //! Whether the file is refused as no S-101 dataset (the rest are damaged S-101 files).
  QTest::addColumn<bool>( "refused" );

  // The sound cell from which the damaged ones are made, each by one small change, so that a row
  // fails for one known reason.
  const QByteArray good = Fixture().dsid().point( 1, 1, 1 ).bytes();
  // Bytes 12 to 16 of an ISO 8211 leader give the start of the field area as five digits. One more
  // makes the descriptive record disagree with its own directory. The padding keeps the width, so
  // nothing else moves.
  QByteArray badDdr = good;
  badDdr.replace( 12, 5, QByteArray::number( badDdr.mid( 12, 5 ).toInt() + 1 ).rightJustified( 5, '0' ) );
  // The first five digits of the leader are the record's length, so this is also where the first
  // data record begins.
  const int ddrLength = good.left( 5 ).toInt();
  // The same five digits in the first data record, lowered by one this time, with the descriptive
  // record left sound.
  QByteArray badDr = good;
  badDr.replace( ddrLength + 12, 5, QByteArray::number( badDr.mid( ddrLength + 12, 5 ).toInt() - 1 ).rightJustified( 5, '0' ) );
  // S-57 names its vector records (VRID) in the descriptive record; S-101 has none.
  QByteArray s57 = QByteArray( "005123LE1 0900200   3404" ) + QByteArray( "0001VRID0120000\x1eVRID\x1f\x1e", 21 );
  // Filled up to 512 bytes, the length that the leader's first five digits state.
  s57 += QByteArray( 512 - s57.size(), 'a' );
  // The 2 in second place of the counts declares two point records, while the file gets one. That
  // yields "1 of 2 point records".
  QByteArray dssi = Iso8211Bytes().b48( 0 ).b48( 0 ).b48( 0 ).b14( 10000000 ).b14( 10000000 ).b14( 10 );
  for ( const quint32 declared : { 0, 2, 0, 0, 0, 0, 0 } )
    dssi += Iso8211Bytes().b14( declared ).bytes();
  const QByteArray shortOfDeclared = Fixture().dsid( { { "DSSI", dssi + Iso8211Bytes().end().bytes() } } ).point( 1, 1, 1 ).bytes();

  // The folder carries the name of a cell, so the ending of a path is not enough to accept it.
  const QString folder = mDir.filePath( QStringLiteral( "folder.000" ) );
  QDir().mkpath( folder );
  // Opening a pipe for reading waits for a writer, so the parser has to reject it by its type;
  // otherwise this row would hang.
  const QString pipe = mDir.filePath( QStringLiteral( "pipe.000" ) );
  // Waits for the command to end, so the pipe is in place before the rows run.
  QProcess::execute( QStringLiteral( "mkfifo" ), { pipe } );

  const QString unreadable = QStringLiteral( "Error reading S-101 file: %1" );
  const QString notS101 = QStringLiteral( "Error: Not an S-101 format file: %1" );
  QTest::newRow( "missing file" ) << mDir.filePath( QStringLiteral( "absent.000" ) ) << unreadable.arg( "the file does not exist" ) << true;
  QTest::newRow( "folder" ) << folder << unreadable.arg( "the path is a folder, not a file" ) << true;
  QTest::newRow( "pipe" ) << pipe << unreadable.arg( "the path is not a regular file" ) << true;
  QTest::newRow( "empty file" ) << writeFile( "" ) << unreadable.arg( "the file is empty" ) << true;
  QTest::newRow( "not ISO 8211" ) << writeFile( "This is plain text, not a chart at all." ) << notS101.arg( "it has no ISO/IEC 8211 structure" ) << true;
  QTest::newRow( "S-57" ) << writeFile( s57 ) << notS101.arg( "it is an S-57 cell" ) << true;
  // This row and the next are one byte short and three bytes over: in both the data does not end
  // where a record ends. The file is still known as S-101, hence not refused.
  QTest::newRow( "cut short" ) << writeFile( good.left( good.size() - 1 ) ) << QStringLiteral( "Error: could not read the entire S-101 file" ) << false;
  QTest::newRow( "trailing bytes" ) << writeFile( good + "xyz" ) << QStringLiteral( "Error: could not read the entire S-101 file" ) << false;
  // The records themselves are whole here; the fault shows when the declared counts are compared
  // with what was read.
  QTest::newRow( "fewer records than declared" ) << writeFile( shortOfDeclared )
                                                 << QStringLiteral( "Error: the file holds fewer records than it declares: 1 of 2 point records" ) << false;
  QTest::newRow( "bad DDR" ) << writeFile( badDdr ) << QStringLiteral( "Error parsing DDR record" ) << false;
  QTest::newRow( "bad DR" ) << writeFile( badDr ) << QStringLiteral( "Error parsing DR records" ) << false;

  // Files without a DSID: an exchange-set catalogue, say. What a DSID says is in datasetIdentification.
  const QString noDsid = QStringLiteral( "not an S-101 dataset: no DSID" );
  QTest::newRow( "exchange-set catalogue" ) << writeFile( S101FileFixture::exchangeCatalogue() ) << noDsid << true;
  // Sound records and a feature are not enough: without a DSID the file is refused as a whole.
  QTest::newRow( "no DSID" ) << writeFile( Fixture().point( 1, 1, 1 ).feature( 5, 1, { { 110, 1 } } ).bytes() ) << noDsid << true;
}

void TestS101Assembly::failures()
{
  QFETCH( QString, path );
  QFETCH( QString, message );
  // Passing no catalogue is allowed; the failures here do not depend on one.
  VeskS101Dataset dataset;
  QString error;
  QVERIFY( !dataset.parse( path, nullptr, error ) );
  QCOMPARE( error, message );
  // QTEST compares with the row's "refused" column. A damaged S-101 file fails to parse but still
  // counts as S-101, which tells the two kinds of failure apart.
  QTEST( !dataset.identification.isS101(), "refused" );
  // A failed parse leaves nothing half built, even when the DSID was read before the damage was
  // met.
  QVERIFY( !dataset.dsid );
  QVERIFY( dataset.features.empty() );
}

void TestS101Assembly::datasetIdentification_data()
{
  QTest::addColumn<QByteArray>( "product" );
  QTest::addColumn<QByteArray>( "profile" );
  QTest::addColumn<QByteArray>( "name" );
  //! The refusal; empty for a file that is read.
  QTest::addColumn<QString>( "refusal" );
  //! The integrity summary of a file that is read: its oddities.
  QTest::addColumn<QString>( "oddities" );

  // The rows using this text show the order of the tests: the product first, then the profile,
  // then the file name.
  const QString update = QStringLiteral( "an S-101 update file: updates are not applied" );
  const QByteArray s101 = "INT.IHO.S-101.1.1";
  // Refused: what the DSID positively says is something else.
  QTest::newRow( "update, profile 2" ) << s101 << QByteArray( "2" ) << QByteArray( "FIXTURE.001" ) << update << QString();
  // Profile 2 marks an update whatever the name says.
  QTest::newRow( "profile 2, named like a base" ) << s101 << QByteArray( "2" ) << QByteArray( "FIXTURE.000" ) << update << QString();
  // With no profile the ending of the name decides: .001 is taken for an update, while .000 in a
  // later row is read as a base.
  QTest::newRow( "no profile, named like an update" ) << s101 << QByteArray() << QByteArray( "FIXTURE.001" ) << update << QString();
  QTest::newRow( "S-102" ) << QByteArray( "INT.IHO.S-102.2.0" ) << QByteArray( "1" ) << QByteArray( "102FR0001.000" )
                           << QStringLiteral( "not an S-101 dataset: the product specification is INT.IHO.S-102.2.0" ) << QString();
  QTest::newRow( "S-57" ) << QByteArray( "S-57 Edition 3.1" ) << QByteArray( "1" ) << QByteArray( "FR471530.000" )
                          << QStringLiteral( "not an S-101 dataset: the product specification is S-57 Edition 3.1" ) << QString();
  // Profile 2 and the ending .001 would both say update, but the product is judged first and gives
  // the message.
  QTest::newRow( "another product, profile 2" ) << QByteArray( "INT.IHO.S-122.1.0" ) << QByteArray( "2" ) << QByteArray( "122FR0001.001" )
                                                << QStringLiteral( "not an S-101 dataset: the product specification is INT.IHO.S-122.1.0" )
                                                << QString();
  // Read: a base dataset of S-101, with what is odd about it told.
  QTest::newRow( "base" ) << s101 << QByteArray( "1" ) << QByteArray( "FIXTURE.000" ) << QString() << QString();
  QTest::newRow( "no profile, named like a base" ) << s101 << QByteArray() << QByteArray( "FIXTURE.000" ) << QString() << QString();
  // Profile 1 wins over the ending .012, so the file is read and the name is merely reported.
  QTest::newRow( "base named like an update" ) << s101 << QByteArray( "1" ) << QByteArray( "101FR00471530.012" ) << QString()
                                               << "a base dataset named 101FR00471530.012, like an update";
  QTest::newRow( "no product" ) << QByteArray() << QByteArray( "1" ) << QByteArray( "FIXTURE.000" ) << QString()
                                << "no product specification in the DSID";
  QTest::newRow( "S101 without hyphen" ) << QByteArray( "INT.IHO.S101.1.1" ) << QByteArray( "1" ) << QByteArray( "FIXTURE.000" ) << QString()
                                         << "the product specification spelt INT.IHO.S101.1.1";
  // A product of one blank counts as none. Two oddities are joined by a comma, in a fixed order
  // that the comparison relies on.
  QTest::newRow( "every oddity" ) << QByteArray( " " ) << QByteArray( "1" ) << QByteArray( "FIXTURE.999" ) << QString()
                                  << "no product specification in the DSID, a base dataset named FIXTURE.999, like an update";
}

void TestS101Assembly::datasetIdentification()
{
  QFETCH( QByteArray, product );
  QFETCH( QByteArray, profile );
  QFETCH( QByteArray, name );
  QFETCH( QString, refusal );
  QFETCH( QString, oddities );
  const QByteArray bytes = Fixture().dsidOf( product, profile, name ).point( 1, 1, 1 ).feature( 5, 1, { { 110, 1 } } ).bytes();
  VeskS101Dataset dataset;
  QString error;
  // An empty refusal stands for success, so one column gives the expected result, the error text
  // and the number of features.
  QCOMPARE( dataset.parse( writeFile( bytes ), nullptr, error ), refusal.isEmpty() );
  QCOMPARE( error, refusal );
  QCOMPARE( dataset.identification.isS101(), refusal.isEmpty() );
  QCOMPARE( dataset.features.size(), std::size_t( refusal.isEmpty() ? 1 : 0 ) );
  // An oddity is told, but it is no fault: nothing of the chart is lost.
  QCOMPARE( dataset.integrity.summary(), oddities );
  QVERIFY( dataset.integrity.isClean() );
}

void TestS101Assembly::successReleasesBytes()
{
  // What a finished parse gives back and what it keeps. Later readers use the records, so only
  // parts that the model has copied may go.
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, Fixture().dsid().point( 1, 1, 1 ).feature( 5, 1, { { 110, 1 } }, { { 1, "3" } } ).bytes() ) );
  QVERIFY( dataset.fileBytes.empty() );
  // clear() alone would empty the vector and keep its memory; a capacity of 0 shows that the
  // memory was given back.
  QCOMPARE( dataset.fileBytes.capacity(), std::size_t( 0 ) );
  QVERIFY( dataset.drLeaders.empty() );
  QVERIFY( dataset.drDirectories.empty() );
  // The records stay for what reads them later, without what the model holds a copy of.
  QCOMPARE( dataset.records.size(), std::size_t( 3 ) );
  QVERIFY( dataset.dsid );
  QCOMPARE( QString::fromStdString( dataset.dsid->dsnm ), QStringLiteral( "FIXTURE.000" ) );
  // The records stay in file order: 0 is the DSID, 1 the point, 2 the feature.
  const PridRecord &prid = *dataset.records.at( 1 )->prids.at( 0 );
  QVERIFY( !prid.c2it );
  QCOMPARE( dataset.points.items.size(), std::size_t( 1 ) );
  // The attributes have moved into the feature and are dropped from the record, while the spatial
  // references are still there.
  const FridRecord &frid = *dataset.records.at( 2 )->frids.at( 0 );
  QVERIFY( frid.attrFields.empty() );
  QCOMPARE( frid.spasFields.size(), std::size_t( 1 ) );
  QCOMPARE( dataset.features.size(), std::size_t( 1 ) );
  QCOMPARE( dataset.features.front().attributes.size(), 1 );
  QCOMPARE( dataset.features.front().pointRefs.size(), 1 );

  // From memory, as benchmarks and the fuzzer do.
  VeskS101Dataset fromMemory;
  QString error;
  const QByteArray bytes = Fixture().dsid().point( 1, 1, 1 ).bytes();
  QVERIFY( fromMemory.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), nullptr, error ) );
  QCOMPARE( fromMemory.points.items.size(), std::size_t( 1 ) );
  // The dataset holds a parsed cell at this point. Empty bytes must fail with the same message as
  // an empty file.
  QVERIFY( !fromMemory.parseBytes( {}, nullptr, error ) );
  QCOMPARE( error, QStringLiteral( "Error reading S-101 file: the file is empty" ) );
}

void TestS101Assembly::pointsAndMultipoints()
{
  // Six entries are expected in the table: points 1 and 2, three members of multipoint 11 and one
  // of multipoint 2. Point 3 and multipoints 12 and 13 add none.
  Fixture f;
  f.dsid();
  // C2FT wins over C2IT; a point with only a 3-D tuple yields nothing.
  f.record( { { "PRID", spatialId( 110, 1 ) },
              { "C2IT", Iso8211Bytes().b24( scaled( 9 ) ).b24( scaled( 9 ) ).end() },
              { "C2FT", Iso8211Bytes().b48( 6.5 ).b48( 5.5 ).end() } } );
  f.point( 2, 1.25, -2.5 );
  f.record( { { "PRID", spatialId( 110, 3 ) }, { "C3IT", Iso8211Bytes().b11( 1 ).b24( 1 ).b24( 1 ).b24( 1 ).end() } } );
  // Soundings: three members, depth scaled by 10.
  Iso8211Bytes c3il;
  // One byte stands before the list; after it the tuples repeat as y, x, depth.
  c3il.b11( 1 );
  for ( int i = 0; i < 3; ++i )
    c3il.b24( scaled( 40 + i ) ).b24( scaled( 10 + i ) ).b24( 125 + i );
  f.record( { { "MRID", spatialId( 115, 11 ) }, { "C3IL", c3il.end() } } );
  // An empty first C3FL does not fall back to C3IL; 2-D lists make no soundings.
  f.record( { { "MRID", spatialId( 115, 12 ) }, { "C3FL", Iso8211Bytes().b11( 1 ).end() }, { "C3IL", c3il.bytes() } } );
  // The list is sound, but it carries no depths, so multipoint 13 adds nothing to the table.
  f.record( { { "MRID", spatialId( 115, 13 ) }, { "C2IL", c2il( line( { { 1, 1 }, { 2, 2 } } ) ) } } );
  // A multipoint with the identifier of a point record.
  f.record( { { "MRID", spatialId( 115, 2 ) }, { "C3FL", Iso8211Bytes().b11( 1 ).b48( 7 ).b48( 8 ).b48( 0.5 ).end() } } );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  QCOMPARE( dataset.points.items.size(), std::size_t( 6 ) );

  const PointPrimitive *p1 = dataset.points.findPoint( 1 );
  QVERIFY( p1 );
  // The field holds 6.5 and then 5.5, with y first, so x is 5.5. A 9 here would mean that the
  // integer field was taken.
  QCOMPARE( p1->x, 5.5 );
  QCOMPARE( p1->y, 6.5 );
  // A point without a depth has NaN, not 0, which would be a real depth.
  QVERIFY( std::isnan( p1->z ) );
  const PointPrimitive *p2 = dataset.points.findPoint( 2 );
  QVERIFY( p2 );
  QCOMPARE( p2->x, 1.25 );
  QCOMPARE( p2->y, -2.5 );
  QVERIFY( std::isnan( p2->z ) ); // the point record, not the member
  QVERIFY( !dataset.points.findPoint( 3 ) );
  // findPoint() finds point records; the members of multipoint 11 are in the same table but are
  // not found by it.
  QVERIFY( !dataset.points.findPoint( 11 ) );

  // Entries follow the file: 0 and 1 are the points, 2 to 4 the members of multipoint 11. 125
  // divided by 10 is 12.5, and the third member's 127 gives 12.7.
  const PointPrimitive &m0 = dataset.points.items[2];
  QCOMPARE( m0.id, 11 );
  QCOMPARE( m0.x, 10.0 );
  QCOMPARE( m0.y, 40.0 );
  QCOMPARE( m0.z, 12.5 );
  QCOMPARE( dataset.points.items[4].z, 12.7 );
  const PointPrimitive &last = dataset.points.items[5];
  QCOMPARE( last.id, 2 );
  QCOMPARE( last.x, 8.0 );
  QCOMPARE( last.z, 0.5 );

  // The record can still be found although it gave no entries, with its integer list in place.
  const MridRecord *mrid = dataset.findMultiPointRecord( 12 );
  QVERIFY( mrid );
  QCOMPARE( mrid->c3ilFields.size(), std::size_t( 1 ) );
  // Identifier 1 belongs to a point record, which is a different kind of record.
  QVERIFY( !dataset.findMultiPointRecord( 1 ) );
}

void TestS101Assembly::curves()
{
  Fixture f;
  f.dsid();
  // The first C2FL is empty: the segment's C2IL points are taken.
  f.record( { { "CRID", spatialId( 120, 20 ) }, { "SEGH", Iso8211Bytes().b11( 4 ).end() }, { "C2FL", Iso8211Bytes().end() },
              { "C2IL", c2il( line( { { 0, 0 }, { 1, 1 } } ) ) } } );
  // One position makes no curve, so 21 stays out of the table. The feature below refers to it
  // nevertheless.
  f.curve( 21, line( { { 3, 3 } } ) );
  // Two segments are concatenated; the shared point is kept twice.
  f.record( { { "CRID", spatialId( 120, 22 ) }, { "SEGH", Iso8211Bytes().b11( 4 ).end() }, { "C2IL", c2il( line( { { 0, 0 }, { 1, 0 } } ) ) },
              { "SEGH", Iso8211Bytes().b11( 4 ).end() }, { "C2IL", c2il( line( { { 1, 0 }, { 2, 0 } } ) ) } } );
  // 3-D lists give their x and y.
  f.record( { { "CRID", spatialId( 120, 23 ) }, { "SEGH", Iso8211Bytes().b11( 4 ).end() },
              { "C3FL", Iso8211Bytes().b11( 1 ).b48( 1 ).b48( 2 ).b48( 9 ).b48( 3 ).b48( 4 ).b48( 9 ).end() } } );
  // A second record with identifier 20. It is added beside the first one, and the lookup moves on
  // to it.
  f.curve( 20, line( { { 5, 5 }, { 6, 6 }, { 7, 7 } } ) );
  f.feature( 100, 2, { { 120, 21 }, { 120, 20 }, { 120, 20 } } );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  // Both curves 20, then 22 and 23; curve 21 is left out.
  QCOMPARE( dataset.curves.items.size(), std::size_t( 4 ) );
  QCOMPARE( dataset.curves.items[0].points, line( { { 0, 0 }, { 1, 1 } } ) );
  QVERIFY( !dataset.curves.findCurve( 21 ) );
  QCOMPARE( dataset.curves.findCurve( 22 )->points, line( { { 0, 0 }, { 1, 0 }, { 1, 0 }, { 2, 0 } } ) );
  // The tuples are y, x and a third value: 1, 2, 9 becomes the position (2, 1).
  QCOMPARE( dataset.curves.findCurve( 23 )->points, line( { { 2, 1 }, { 4, 3 } } ) );
  QCOMPARE( dataset.curves.findCurve( 20 )->points.size(), 3 ); // the later record of the identifier
  QCOMPARE( dataset.curves.findCurve( 20 )->ccid, 0 );

  const S101Feature *feature = dataset.findFeature( 100 );
  QVERIFY( feature );
  // The repeated reference is left out.
  QCOMPARE( feature->spatialAssociations.size(), std::size_t( 2 ) );
  QCOMPARE( feature->spatialAssociations[0].kind, PrimitiveKind::Curve );
  // The association to curve 21 is kept although the curve was not built; only the pointer is left
  // out.
  QCOMPARE( feature->spatialAssociations[0].recordId, 21 );
  // No pointer for the 1-point curve; curve 20 once, the curve the lookup finds then.
  QCOMPARE( feature->curveRefs, QList<const CurvePrimitive *>( { dataset.curves.findCurve( 20 ) } ) );
  QCOMPARE( feature->primitive(), PrimitiveKind::Curve );
}

void TestS101Assembly::features()
{
  // One feature with nearly every kind of field, then features that test the order of records and
  // a repeated identifier.
  Fixture f;
  f.dsid();
  f.point( 1, 1, 1 );
  f.point( 0, 3, 3 ); // a reference with identifier 0 never reaches it
  f.feature( 0, 1, { { 110, 1 } } ); // identifier 0: no feature
  // INAS and FASC begin with record name, record id, association code, role code and update
  // instruction. The four numbers and the text after that in INAS are one attribute; FASC has none
  // here. THAS repeats name, id and instruction.
  const QList<Iso8211Field> extra {
    { "FOID", Iso8211Bytes().b12( 540 ).b14( 123456 ).b12( 7 ).end() },
    { "INAS", Iso8211Bytes().b11( 150 ).b14( 9 ).b12( 3 ).b12( 4 ).b11( 1 ).b12( 6 ).b12( 1 ).b12( 0 ).b11( 1 ).text( "red" ).end() },
    { "FASC", Iso8211Bytes().b11( 100 ).b14( 51 ).b12( 5 ).b12( 6 ).b11( 2 ).end() },
    { "THAS", Iso8211Bytes().b11( 100 ).b14( 52 ).b11( 1 ).b11( 100 ).b14( 53 ).b11( 2 ).end() },
    { "MASK", Iso8211Bytes().b11( 120 ).b14( 20 ).b11( 1 ).b11( 1 ).end() },
  };
  // Of the eight references three stay: point 1, multipoint 11 and surface 40. The two repeats,
  // the two with identifier 0 and the one with the unknown record name 99 are left out.
  f.feature( 50, 2,
             { { 110, 1 }, { 110, 0 }, { 110, 1 }, { 115, 11 }, { 115, 11 }, { 130, 40 }, { 99, 5 }, { 115, 0 } },
             { { 6, "1" }, { 99, "unnamed" }, { 6, "3" } }, extra );
  // Refers to a point that follows it: the association stays, the pointer does not come.
  f.feature( 51, 3, { { 110, 60 } } );
  // Comes after feature 51 and before feature 52, so the same reference gets no pointer in the
  // first and one in the second.
  f.point( 60, 2, 2 );
  f.feature( 52, 1, { { 110, 60 } } );
  f.feature( 52, 3, {} );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  // Features 50, 51 and both of 52; the one with identifier 0 is not there.
  QCOMPARE( dataset.features.size(), std::size_t( 4 ) );

  const S101Feature &light = dataset.features[0];
  QCOMPARE( light.recordId, 50 );
  QCOMPARE( light.typeCode, quint16( 2 ) );
  QCOMPARE( light.typeName, QStringLiteral( "Light" ) );
  QCOMPARE( light.foidAgency, quint16( 540 ) );
  QCOMPARE( light.foidNumber, quint32( 123456 ) );
  QCOMPARE( light.foidSubdivision, quint16( 7 ) );
  // Point 1 and multipoint 11 once each: the repeats are left out.
  QCOMPARE( light.spatialAssociations.size(), std::size_t( 3 ) );
  QCOMPARE( light.spatialAssociations[1].kind, PrimitiveKind::MultiPoint );
  QCOMPARE( light.spatialAssociations[2].kind, PrimitiveKind::Surface );
  QCOMPARE( light.spatialAssociations[2].recordId, 40 );
  QCOMPARE( light.pointRefs, QList<const PointPrimitive *>( { dataset.points.findPoint( 1 ) } ) );
  QCOMPARE( light.multiPointIds, QList<int>( { 11 } ) );
  QVERIFY( light.surfaceRefs.isEmpty() ); // surface 40 does not exist
  // The first association gives the primitive here, though a multipoint and a surface follow it.
  QCOMPARE( light.primitive(), PrimitiveKind::Point );

  QCOMPARE( light.attributes.size(), 3 );
  QCOMPARE( light.attributes[0].name, QStringLiteral( "colour" ) );
  QCOMPARE( light.attributes[0].numericCode, quint16( 6 ) );
  QCOMPARE( light.attributes[0].index, quint16( 1 ) );
  QCOMPARE( light.attributes[0].instruction, quint8( 1 ) );
  // Code 99 is not in the cell's attribute table. The attribute is kept with its value and an
  // empty name, so nothing is lost.
  QVERIFY( light.attributes[1].name.isEmpty() );
  QCOMPARE( light.attributes[1].value, QStringLiteral( "unnamed" ) );
  // The upper-case name finds the attribute named "colour", and the values of both entries come
  // back in file order.
  QCOMPARE( light.attributeIntList( QStringLiteral( "COLOUR" ) ), QList<int>( { 1, 3 } ) );

  QCOMPARE( light.informationAssociations.size(), 1 );
  const FeatureAssociationEntry &inas = light.informationAssociations[0];
  QCOMPARE( inas.recordName, quint8( 150 ) );
  QCOMPARE( inas.recordId, quint32( 9 ) );
  QCOMPARE( inas.associationCode, quint16( 3 ) );
  QCOMPARE( inas.roleCode, quint16( 4 ) );
  QCOMPARE( inas.updateInstruction, quint8( 1 ) );
  QCOMPARE( inas.attributes.size(), 1 );
  QCOMPARE( inas.attributes[0].name, QStringLiteral( "colour" ) );
  QCOMPARE( inas.attributes[0].value, QStringLiteral( "red" ) );
  // No catalogue was given to the parse, so the catalogue's code stays empty while the name comes
  // from the cell.
  QVERIFY( inas.attributes[0].code.isEmpty() );
  QCOMPARE( light.featureAssociations.size(), 1 );
  QCOMPARE( light.featureAssociations[0].recordId, quint32( 51 ) );
  QCOMPARE( light.featureAssociations[0].updateInstruction, quint8( 2 ) );
  QVERIFY( light.featureAssociations[0].attributes.isEmpty() );
  QCOMPARE( light.themeAssociations.size(), 1 );
  QCOMPARE( light.themeAssociations[0].recordIds, QList<quint32>( { 52, 53 } ) );
  QCOMPARE( light.themeAssociations[0].updateInstructions, QList<quint8>( { 1, 2 } ) );
  QCOMPARE( light.masks.size(), 1 );
  QCOMPARE( light.masks[0].recordNames, QList<quint8>( { 120 } ) );
  QCOMPARE( light.masks[0].maskIndicators, QList<quint8>( { 1 } ) );

  const S101Feature &early = dataset.features[1];
  QCOMPARE( early.spatialAssociations.size(), std::size_t( 1 ) );
  QVERIFY( early.pointRefs.isEmpty() );
  QCOMPARE( early.typeName, QStringLiteral( "LandArea" ) );

  // Two features of one identifier: both kept, the later one found.
  QCOMPARE( dataset.features[2].recordId, 52 );
  QCOMPARE( dataset.features[2].pointRefs.size(), 1 );
  QCOMPARE( dataset.findFeature( 52 ), &dataset.features[3] );
  QCOMPARE( dataset.findFeature( 52 )->typeCode, quint16( 3 ) );
  QVERIFY( !dataset.findFeature( 0 ) );
  QVERIFY( !dataset.findFeature( 999 ) );
}

void TestS101Assembly::promotedAttributes_data()
{
  // Attribute codes of the cell; the value at the same index belongs to it, so the two lists must
  // be equally long.
  QTest::addColumn<QList<int>>( "natc" );
  QTest::addColumn<QStringList>( "values" );
  QTest::addColumn<int>( "visualProminence" );
  QTest::addColumn<bool>( "inTheWater" );
  QTest::addColumn<QList<int>>( "function" );
  QTest::addColumn<double>( "elevation" );

  // ATCS of the fixture: 1 VISPRM, 2 visualProminence, 3 inTheWater, 4 function, 5 elevation, 7 FUNCTN, 8 " INWATR ".
  QTest::newRow( "none" ) << QList<int>() << QStringList() << 0 << false << QList<int>() << 0.0;
  // Codes 1 and 2 both feed the one field: 2, then 3, then "x", which does not convert and leaves
  // the 3.
  QTest::newRow( "later convertible wins" ) << QList<int> { 1, 2, 1 } << QStringList { "2", "3", "x" } << 3 << false << QList<int>() << 0.0;
  QTest::newRow( "empty value keeps the earlier" ) << QList<int> { 5, 5 } << QStringList { "12.5", "" } << 0 << false << QList<int>() << 12.5;
  // "x" is passed over, and the repeated 5 is kept, so the list is 5, 6, 5 and not a set.
  QTest::newRow( "functions collect in order" ) << QList<int> { 4, 7, 4, 4 } << QStringList { "5", "x", "6", "5" } << 0 << false
                                                << QList<int> { 5, 6, 5 } << 0.0;
  QTest::newRow( "inTheWater" ) << QList<int> { 3 } << QStringList { "1" } << 0 << true << QList<int>() << 0.0;
  // The later 0 sets the field back to false, so a readable value counts even when it is false.
  QTest::newRow( "inTheWater zero" ) << QList<int> { 3, 3 } << QStringList { "1", "0" } << 0 << false << QList<int>() << 0.0;
  QTest::newRow( "inTheWater true" ) << QList<int> { 3 } << QStringList { "true" } << 0 << true << QList<int>() << 0.0;
  // The name and the value are both padded and the value is in capitals; it still reads as true
  // until the second entry turns it off.
  QTest::newRow( "inTheWater TRUE then false" ) << QList<int> { 8, 3 } << QStringList { " TRUE ", "false" } << 0 << false << QList<int>() << 0.0;
  QTest::newRow( "inTheWater unreadable keeps" ) << QList<int> { 3, 3 } << QStringList { "true", "yes" } << 0 << true << QList<int>() << 0.0;
  // The number 2 reads as true, so a number other than 0 and 1 is accepted.
  QTest::newRow( "padded name" ) << QList<int> { 8 } << QStringList { "2" } << 0 << true << QList<int>() << 0.0;
  // "2.5" is not cut down to 2; the field keeps its initial 0.
  QTest::newRow( "decimal is no integer" ) << QList<int> { 1 } << QStringList { "2.5" } << 0 << false << QList<int>() << 0.0;
}

void TestS101Assembly::promotedAttributes()
{
  QFETCH( QList<int>, natc );
  QFETCH( QStringList, values );
  QFETCH( int, visualProminence );
  QFETCH( bool, inTheWater );
  QFETCH( QList<int>, function );
  QFETCH( double, elevation );

  // Pairs codes and values by index and puts them into one feature without geometry.
  QList<Attr> attrs;
  for ( int i = 0; i < natc.size(); ++i )
    attrs.append( { static_cast<quint16>( natc[i] ), values[i].toUtf8() } );
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, Fixture().dsid().feature( 1, 2, {}, attrs ).bytes() ) );
  QCOMPARE( dataset.features.size(), std::size_t( 1 ) );
  const S101Feature &feature = dataset.features[0];
  QCOMPARE( feature.visualProminence, visualProminence );
  QCOMPARE( feature.inTheWater, inTheWater );
  QCOMPARE( feature.function, function );
  QCOMPARE( feature.elevation, elevation );
}

void TestS101Assembly::pointersStayValidWhileTablesGrow()
{
  // Features before most of the spatial records: their pointers must survive
  // every later addition to the tables.
  Fixture f;
  // Feature 10 is built when the tables hold one point and one curve. Its pointers are taken at
  // that moment.
  f.dsid().point( 1, 0.5, 0.25 ).curve( 1, line( { { 0, 0 }, { 1, 1 } } ) );
  f.feature( 10, 1, { { 110, 1 }, { 120, 1 } } );
  // Adds 298 more points and curves, and the multipoint below adds 200 members to the points
  // table, so the tables grow far beyond their size at feature 10.
  for ( quint32 i = 2; i < 300; ++i )
    f.point( i, i / 100.0, 0 ).curve( i, line( { { 0, 0 }, { i / 100.0, 1 } } ) );
  Iso8211Bytes c3il;
  c3il.b11( 1 );
  for ( int i = 0; i < 200; ++i )
    c3il.b24( scaled( i / 10.0 ) ).b24( scaled( 1 ) ).b24( i );
  f.record( { { "MRID", spatialId( 115, 500 ) }, { "C3IL", c3il.end() } } );
  f.feature( 11, 1, { { 110, 299 }, { 120, 299 } } );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  // 299 point records and 200 members share the table.
  QCOMPARE( dataset.points.items.size(), std::size_t( 299 + 200 ) );
  const S101Feature &first = dataset.features[0];
  QCOMPARE( first.pointRefs.size(), 1 );
  // The address must be that of the entry the lookup finds after all additions; the lines below
  // then read the values through the pointer.
  QCOMPARE( first.pointRefs[0], dataset.points.findPoint( 1 ) );
  QCOMPARE( first.pointRefs[0]->x, 0.5 );
  QCOMPARE( first.pointRefs[0]->y, 0.25 );
  QCOMPARE( first.curveRefs.size(), 1 );
  QCOMPARE( first.curveRefs[0], dataset.curves.findCurve( 1 ) );
  QCOMPARE( first.curveRefs[0]->points.size(), 2 );
  // Point 299 was written with x = 299 / 100. It shows that a late feature gets the right entry as
  // well.
  QCOMPARE( dataset.features[1].pointRefs[0]->x, 2.99 );
}

void TestS101Assembly::compositeCurves()
{
  // Composites may name composites that come later in the file, so they are resolved in more than
  // one pass. Surfaces 1200 to 1207 each use one composite as their ring, which makes the resolved
  // points visible.
  Fixture f;
  f.dsid();
  f.curve( 1, line( { { 0, 0 }, { 1, 0 }, { 1, 1 } } ) );
  f.curve( 2, line( { { 1, 1 }, { 0, 1 } } ) );
  f.curve( 3, line( { { 0, 1 }, { 0, 0 } } ) );
  f.curve( 4, line( { { 5, 5 }, { 6, 5 }, { 6, 6 } } ) );
  // A = curve 1 + composite B, with B after A: A takes curve 1 only, in the first pass.
  f.composite( 200, { { 120, 1 }, { 125, 201 } } );
  f.composite( 201, { { 120, 2 }, { 120, 3 } } );
  // E = composite D only, D after E: E waits for the second pass.
  f.composite( 202, { { 125, 203 } } );
  // The third number is the orientation; 2 takes the curve backwards, so D starts at (6, 6).
  f.composite( 203, { { 120, 4, 2 } } );
  // A cycle and a self reference never yield points, and end.
  f.composite( 204, { { 125, 205 } } );
  f.composite( 205, { { 125, 204 } } );
  f.composite( 206, { { 125, 206 } } );
  // Parts that do not touch are joined end to start with both points.
  f.composite( 207, { { 120, 2 }, { 120, 4 } } );
  // The rings show what the composites hold.
  for ( quint32 id = 200; id <= 207; ++id )
    f.surface( 1000 + id, { { { 125, id } } } );
  // A feature on a composite gets pointers to the curves that the composite names directly.
  f.feature( 300, 3, { { 125, 200 } } );
  f.feature( 301, 3, { { 125, 202 }, { 125, 201 } } );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );

  // A surface that was not built gives an empty ring, so a comparison fails with a message and no
  // null pointer is read.
  const auto outer = [&dataset]( int id ) {
    const SurfacePrimitive *s = dataset.surfaces.findSurface( id );
    return s ? s->outerRing : QVector<QPointF>();
  };
  // A: curve 1 closed to four points (clockwise after the reversal).
  QCOMPARE( outer( 1200 ), line( { { 0, 0 }, { 1, 1 }, { 1, 0 }, { 0, 0 } } ) );
  // B: the shared point (0, 1) once, closed, and turned clockwise.
  QCOMPARE( outer( 1201 ), line( { { 1, 1 }, { 0, 0 }, { 0, 1 }, { 1, 1 } } ) );
  // E: D's reversed curve 4, already clockwise.
  QCOMPARE( outer( 1202 ), line( { { 6, 6 }, { 6, 5 }, { 5, 5 }, { 6, 6 } } ) );
  // E holds nothing but D, so both rings must be the same points.
  QCOMPARE( outer( 1203 ), outer( 1202 ) );
  // The composites in the cycle and the one that names itself have no points, so no surface comes
  // from them.
  QVERIFY( !dataset.surfaces.findSurface( 1204 ) );
  QVERIFY( !dataset.surfaces.findSurface( 1205 ) );
  QVERIFY( !dataset.surfaces.findSurface( 1206 ) );
  // Curve 2 gives (1, 1) and (0, 1), curve 4 three more points; the first one is repeated to close
  // the ring.
  QCOMPARE( outer( 1207 ).size(), 6 ); // 2 + 3 points, closed

  // The parts listed are curves only, in file order. The later composite 201 is not opened up
  // here, so 200 holds curve 1 alone.
  QCOMPARE( dataset.compositeCurveParts.value( 200 ), QList<int>( { 1 } ) );
  QCOMPARE( dataset.compositeCurveParts.value( 201 ), QList<int>( { 2, 3 } ) );
  QVERIFY( !dataset.compositeCurveParts.contains( 202 ) ); // only composite parts
  QCOMPARE( dataset.compositeCurveParts.value( 203 ), QList<int>( { 4 } ) );

  const S101Feature *a = dataset.findFeature( 300 );
  QCOMPARE( a->curveRefs, QList<const CurvePrimitive *>( { dataset.curves.findCurve( 1 ) } ) );
  QCOMPARE( a->primitive(), PrimitiveKind::Curve );
  const S101Feature *b = dataset.findFeature( 301 );
  QCOMPARE( b->spatialAssociations.size(), std::size_t( 2 ) );
  // Composite 202 has no curves of its own and adds no pointer; the two come from composite 201.
  QCOMPARE( b->curveRefs, QList<const CurvePrimitive *>( { dataset.curves.findCurve( 2 ), dataset.curves.findCurve( 3 ) } ) );
}

void TestS101Assembly::surfaces()
{
  Fixture f;
  f.dsid();
  f.curve( 1, square( 0, 0, 10 ) );
  // Unlike the reference to a later point, one to a later surface does get its pointer, as the
  // checks below show.
  f.feature( 400, 3, { { 130, 10 }, { 130, 11 }, { 130, 10 } } ); // before its surfaces
  f.surface( 10, { { { 120, 1 } } } );
  f.curve( 2, line( { { 0, 0 }, { 1, 0 } } ) );
  f.surface( 11, { { { 120, 2 } } } ); // a two-point ring: no surface
  // The four numbers are record name, identifier, orientation and usage. Usage 2 is an interior
  // ring, and without an exterior one there is nothing to cut a hole into.
  f.surface( 12, { { { 120, 1, 1, 2 } } } ); // only an interior ring: no surface

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  QCOMPARE( dataset.surfaces.items.size(), std::size_t( 1 ) );
  const S101Feature *feature = dataset.findFeature( 400 );
  // Surface 11 was not built, yet its association stays. Only the repeated reference to surface 10
  // is left out.
  QCOMPARE( feature->spatialAssociations.size(), std::size_t( 2 ) ); // surface 10 once
  QCOMPARE( feature->surfaceRefs, QList<const SurfacePrimitive *>( { dataset.surfaces.findSurface( 10 ) } ) );
  QCOMPARE( feature->primitive(), PrimitiveKind::Surface );
}

void TestS101Assembly::rings_data()
{
  // The outer list holds the fields of the surface record, the inner one the references in a
  // field. A reference with two numbers acts as forward and exterior.
  QTest::addColumn<QList<QList<Ref>>>( "fields" );
  QTest::addColumn<int>( "outerPoints" );   // 0: no surface
  QTest::addColumn<QPointF>( "outerSecond" ); // the second point shows the direction
  // The number of points in each interior ring, in order, with the repeated first point counted.
  QTest::addColumn<QList<int>>( "innerPoints" );

  // Curves of the fixture (see rings()):
  // 1 square (0,0)-(10,0)-(10,10)-(0,10)-(0,0), counter-clockwise
  // 2 square (2,2) side 2, counter-clockwise; 3 square (5,5) side 2, clockwise
  // 4 (0,0)-(0,10)-(10,10) and 5 (0,0)-(10,0)-(10,10): the outer square in two halves
  // 6 (20,20)-(21,20)-(20,21): three points; 7 one point (not in the table)
  // 8 square (50,50) side 1; 9 (0,0)-(1,0): two points
  QTest::newRow( "exterior counter-clockwise is reversed" )
    << QList<QList<Ref>> { { { 120, 1 } } } << 5 << QPointF( 0, 10 ) << QList<int>();
  // Taken backwards, the square is clockwise already and is left so. The result equals the row
  // above: the area decides the direction, not the orientation written in the file.
  QTest::newRow( "exterior reversed by its orientation" )
    << QList<QList<Ref>> { { { 120, 1, 2 } } } << 5 << QPointF( 0, 10 ) << QList<int>();
  // Curve 2 runs counter-clockwise and curve 3 clockwise. Both must come out counter-clockwise,
  // which rings() checks by area.
  QTest::newRow( "rings of one field by usage" )
    << QList<QList<Ref>> { { { 120, 1 }, { 120, 2, 1, 2 }, { 120, 3, 1, 2 } } } << 5 << QPointF( 0, 10 ) << QList<int> { 5, 5 };
  QTest::newRow( "interior rings first" )
    << QList<QList<Ref>> { { { 120, 3, 1, 2 }, { 120, 1 } } } << 5 << QPointF( 0, 10 ) << QList<int> { 5 };
  QTest::newRow( "rings in their own fields" )
    << QList<QList<Ref>> { { { 120, 1 } }, { { 120, 2, 1, 2 } } } << 5 << QPointF( 0, 10 ) << QList<int> { 5 };
  // Curve 4 ends at (10, 10), which is the last point of curve 5, so curve 5 is joined backwards:
  // (0, 0), (0, 10), (10, 10), (10, 0), (0, 0).
  QTest::newRow( "second half meets by its last point" )
    << QList<QList<Ref>> { { { 120, 4 }, { 120, 5 }, { 120, 2, 1, 2 } } } << 5 << QPointF( 0, 10 ) << QList<int> { 5 };
  // The first point is added at the end, giving four. The triangle runs counter-clockwise and is
  // turned, which makes (20, 21) the second point.
  QTest::newRow( "three points are closed" )
    << QList<QList<Ref>> { { { 120, 6 } } } << 4 << QPointF( 20, 21 ) << QList<int>();
  QTest::newRow( "two points are dropped" ) << QList<QList<Ref>> { { { 120, 9 } } } << 0 << QPointF() << QList<int>();
  // In order: no such curve, a curve of one point, no such composite, a point record, then the
  // usable square. The unusable interior reference at the end adds no hole.
  QTest::newRow( "missing and one-point curves skipped" )
    << QList<QList<Ref>> { { { 120, 999 }, { 120, 7 }, { 125, 5 }, { 110, 1 }, { 120, 1 }, { 120, 7, 1, 2 } } } << 5 << QPointF( 0, 10 ) << QList<int>();
  // Squares 8 and 1 do not touch and so form two exterior rings, and a third one comes in its own
  // field. The first is kept and the others are dropped.
  QTest::newRow( "first exterior ring wins" )
    << QList<QList<Ref>> { { { 120, 8 }, { 120, 1 } }, { { 120, 6 } } } << 5 << QPointF( 50, 51 ) << QList<int>();
  // Square 8 would be the first exterior ring if its usage 3 were taken for one; the second point
  // (0, 10) shows that square 1 was used.
  QTest::newRow( "unknown usage skipped" )
    << QList<QList<Ref>> { { { 120, 8, 1, 3 }, { 120, 1 } } } << 5 << QPointF( 0, 10 ) << QList<int>();
  QTest::newRow( "only an interior ring" ) << QList<QList<Ref>> { { { 120, 2, 1, 2 } } } << 0 << QPointF() << QList<int>();
  // Curve 4 is cut off from curve 5 by the interior references and is closed alone to four points.
  // Curve 5 would be a second exterior ring and is dropped.
  QTest::newRow( "a change of usage ends a ring" )
    << QList<QList<Ref>> { { { 120, 4 }, { 120, 2, 1, 2 }, { 120, 6, 1, 2 }, { 120, 5 } } } << 4 << QPointF( 0, 10 ) << QList<int> { 5, 4 };
  // Curves 6, 9 and 2 do not touch. Curve 9 becomes a ring of two points and is dropped, which
  // leaves holes of 4 and 5 points.
  QTest::newRow( "a part that does not connect starts a ring" )
    << QList<QList<Ref>> { { { 120, 4 }, { 120, 5 }, { 120, 6, 1, 2 }, { 120, 9, 1, 2 }, { 120, 2, 1, 2 } } } << 5 << QPointF( 0, 10 ) << QList<int> { 4, 5 };
}

void TestS101Assembly::rings()
{
  QFETCH( QList<QList<Ref>>, fields );
  QFETCH( int, outerPoints );
  QFETCH( QPointF, outerSecond );
  QFETCH( QList<int>, innerPoints );

  Fixture f;
  // Point 1 is here so that the row with the reference to record name 110 meets an existing record
  // of the wrong kind.
  f.dsid().point( 1, 0, 0 );
  f.curve( 1, square( 0, 0, 10 ) );
  f.curve( 2, square( 2, 2, 2 ) );
  f.curve( 3, reversed( square( 5, 5, 2 ) ) );
  f.curve( 4, line( { { 0, 0 }, { 0, 10 }, { 10, 10 } } ) );
  f.curve( 5, line( { { 0, 0 }, { 10, 0 }, { 10, 10 } } ) );
  f.curve( 6, line( { { 20, 20 }, { 21, 20 }, { 20, 21 } } ) );
  // Written to the file but not built into the table, because one point makes no curve.
  f.curve( 7, line( { { 30, 30 } } ) );
  f.curve( 8, square( 50, 50, 1 ) );
  f.curve( 9, line( { { 0, 0 }, { 1, 0 } } ) );
  f.surface( 77, fields );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  const SurfacePrimitive *surface = dataset.surfaces.findSurface( 77 );
  // A row with 0 points expects that no surface was built; the remaining checks would read through
  // a null pointer.
  if ( outerPoints == 0 )
  {
    QVERIFY( !surface );
    return;
  }
  QVERIFY( surface );
  QCOMPARE( surface->outerRing.size(), outerPoints );
  QCOMPARE( surface->outerRing.at( 1 ), outerSecond );
  QCOMPARE( surface->outerRing.constFirst(), surface->outerRing.constLast() );
  // Exterior rings are clockwise and interior ones counter-clockwise, whatever direction the file
  // used.
  QVERIFY( area( surface->outerRing ) < 0 );
  QCOMPARE( static_cast<int>( surface->innerRings.size() ), innerPoints.size() );
  for ( int i = 0; i < innerPoints.size(); ++i )
  {
    const QVector<QPointF> &ring = surface->innerRings[static_cast<std::size_t>( i )];
    QCOMPARE( ring.size(), innerPoints[i] );
    QCOMPARE( ring.constFirst(), ring.constLast() );
    QVERIFY( area( ring ) > 0 );
  }
}

void TestS101Assembly::reusedPartsAreBounded()
{
  // Each composite uses the one before it twice: taken literally the last one
  // would hold 2^40 points. Assembly stays bounded and the parse succeeds.
  Fixture f;
  f.dsid().curve( 1, line( { { 0, 0 }, { 1, 0 }, { 1, 1 } } ) );
  // Holds the three points of curve 1. Each of the 40 composites after it doubles the one before
  // when taken literally.
  f.composite( 100, { { 120, 1 } } );
  for ( quint32 i = 101; i <= 140; ++i )
    f.composite( i, { { 125, i - 1 }, { 125, i - 1 } } );
  // The surface then names the largest composite 2000 times, so the references in a ring need a
  // bound as well as the composites.
  QList<Ref> many;
  for ( int i = 0; i < 2000; ++i )
    many.append( { 125, 140 } );
  f.surface( 5, { many } );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  // Counts interior rings too, so points cannot escape the limit by ending up in another ring.
  std::size_t points = 0;
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
  {
    points += static_cast<std::size_t>( surface.outerRing.size() );
    for ( const QVector<QPointF> &ring : surface.innerRings )
      points += static_cast<std::size_t>( ring.size() );
  }
  QVERIFY( points < 1000000 );
}

void TestS101Assembly::sharedBoundaryKeepsWholeRings()
{
  // One long boundary used by many surfaces, as overlapping areas share a
  // coastline: the bound on reused parts must leave such a cell whole.
  QVector<QPointF> circle;
  const int count = 10000;
  // std::acos( -1.0 ) is pi, so the steps divide the full circle into 10000 equal parts.
  const double step = 2 * std::acos( -1.0 ) / count;
  for ( int i = 0; i < count; ++i )
    circle << QPointF( std::cos( step * i ), std::sin( step * i ) );
  // Copies the first point. A computed last one, cos and sin of the full circle, could differ by
  // rounding and leave the ring open.
  circle << circle.constFirst();
  Fixture f;
  f.dsid().curve( 1, circle );
  // 40 rings of 10001 points are 400,040 points. That is honest reuse of one curve and must not
  // run into the bound tested above.
  const int surfaces = 40;
  for ( int i = 0; i < surfaces; ++i )
    f.surface( static_cast<quint32>( 100 + i ), { { { 120, 1 } } } );

  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  QCOMPARE( static_cast<int>( dataset.surfaces.items.size() ), surfaces );
  // Each ring must be whole: a bound that shortened the later ones would show here, while the
  // number of surfaces would not change.
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
    QCOMPARE( surface.outerRing.size(), count + 1 );
}

void TestS101Assembly::parseAgain()
{
  const QByteArray first = Fixture().dsid().point( 1, 1, 1 ).curve( 2, square( 0, 0, 1 ) ).surface( 3, { { { 120, 2 } } } )
                             .feature( 4, 3, { { 130, 3 } } ).bytes();
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, first ) );
  // The second parse into the same dataset must replace the first. If it added to it, the counts
  // below would be 2.
  QVERIFY( parse( dataset, first ) );
  QCOMPARE( dataset.points.items.size(), std::size_t( 1 ) );
  QCOMPARE( dataset.surfaces.items.size(), std::size_t( 1 ) );
  QCOMPARE( dataset.features.size(), std::size_t( 1 ) );
  // The pointer must lead into the newly built table and not to the surface of the first parse.
  QCOMPARE( dataset.features[0].surfaceRefs[0], dataset.surfaces.findSurface( 3 ) );

  // A cell with nothing but a point: whatever the new file does not mention has to be gone, the
  // lookups by identifier included.
  QVERIFY( parse( dataset, Fixture().dsid().point( 7, 1, 1 ).bytes() ) );
  QCOMPARE( dataset.features.size(), std::size_t( 0 ) );
  QVERIFY( dataset.surfaces.items.empty() );
  QVERIFY( dataset.compositeCurveParts.isEmpty() );
  QVERIFY( !dataset.findFeature( 4 ) );
  QVERIFY( dataset.points.findPoint( 7 ) );
  QVERIFY( !dataset.points.findPoint( 1 ) );
}

void TestS101Assembly::datasetsLiveInPlace()
{
  // Features point into the dataset's own tables, so a dataset never moves:
  // the viewer's map constructs each one in place.
  static_assert( !std::is_copy_constructible<VeskS101Dataset>::value, "datasets are not copied" );
  static_assert( !std::is_move_constructible<VeskS101Dataset>::value, "datasets are not moved" );
  std::map<QString, VeskS101Dataset> datasets;
  const QString path = writeFile( Fixture().dsid().point( 1, 1, 1 ).feature( 2, 1, { { 110, 1 } } ).bytes() );
  // Constructs the dataset inside the map's node, with no copy or move. Nodes of a std::map stay
  // where they are when others are added.
  const auto inserted = datasets.try_emplace( path );
  QVERIFY( inserted.second );
  QString error;
  QVERIFY( inserted.first->second.parse( path, nullptr, error ) );
  // The path is taken, so nothing is inserted and the parsed dataset is left as it is.
  QVERIFY( !datasets.try_emplace( path ).second );
  const VeskS101Dataset &dataset = datasets.at( path );
  QCOMPARE( dataset.features[0].pointRefs[0], dataset.points.findPoint( 1 ) );
  datasets.erase( path );
  QVERIFY( datasets.empty() );
}

void TestS101Assembly::integrity_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<QString>( "summary" );

  // Four corners without a return to the first one.
  const QVector<QPointF> open = line( { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } } );
  QTest::newRow( "sound" ) << BrokenCells::sound() << QString();
  // 4 SPAS, 2 CUCO, 8 RIAS, 1 INAS and 1 FASC references; the two surfaces lose every ring.
  QTest::newRow( "every reference missing" ) << BrokenCells::everyReferenceMissing()
                                             << "16 references to missing records, 2 surfaces without a usable outer ring";
  // The first of the 16 features is not counted, only the 15 that repeat its identifier.
  QTest::newRow( "one feature id" ) << BrokenCells::duplicateFeatureIds( 16 ) << "15 duplicate ids";
  QTest::newRow( "composite of itself" ) << BrokenCells::selfContainingComposite( 12 ) << "12 self or cyclic references";
  // Both composites name each other, so each of the two references counts.
  QTest::newRow( "composites of each other" ) << BrokenCells::compositeCycle() << "2 self or cyclic references";
  // The FASC field of feature 7 names record 7 again.
  QTest::newRow( "feature associated with itself" )
    << Fixture().dsid().point( 1, 1, 1 ).feature( 7, 1, { { 110, 1 } }, {}, { { "FASC", Iso8211Bytes().b11( 100 ).b14( 7 ).b12( 1 ).b12( 1 ).b11( 1 ).end() } } ).bytes()
    << "1 self or cyclic reference";
  // The ring is reported, but no lost surface is: the surface is still built from it.
  QTest::newRow( "ring that does not close" ) << Fixture().dsid().curve( 1, open ).surface( 2, { { { 120, 1 } } } ).bytes()
                                              << "1 ring that does not close";
  // The point and the feature both have identifier 0. The reference to point 0 counts as missing
  // as well, since identifier 0 is not found.
  QTest::newRow( "records with id 0" ) << Fixture().dsid().point( 0, 1, 1 ).feature( 0, 1, { { 110, 0 } } ).bytes()
                                       << "1 reference to a missing record, 2 records with id 0";
  // Record name 111 belongs to no kind of spatial record, so the reference is counted as missing
  // although point 1 exists.
  QTest::newRow( "unknown record name" ) << Fixture().dsid().point( 1, 1, 1 ).feature( 1, 1, { { 111, 1 } } ).bytes()
                                         << "1 reference to a missing record";

  // Geometry that the layers leave out: each piece is counted, whatever else is.
  const QByteArray noPosition = Iso8211Bytes().end();
  // A part left out is counted once for itself; the rows below add what is lost because of it.
  QTest::newRow( "curve of one point" ) << Fixture().dsid().curve( 1, line( { { 0, 0 } } ) ).bytes() << "1 curve with fewer than 2 positions";
  QTest::newRow( "curve of no point" ) << Fixture().dsid().record( { { "CRID", spatialId( 120, 1 ) }, { "C2IL", noPosition } } ).bytes()
                                       << "1 field of an unknown tag or out of place, left out, 1 curve with fewer than 2 positions";
  // The curve exists as a record, so no missing reference is counted; the surface is lost as a
  // consequence.
  QTest::newRow( "ring of a one-point curve" ) << Fixture().dsid().curve( 1, line( { { 0, 0 } } ) ).surface( 2, { { { 120, 1 } } } ).bytes()
                                               << "1 curve with fewer than 2 positions, 1 surface without a usable outer ring";
  QTest::newRow( "ring reference lost" ) << Fixture().dsid().curve( 1, square( 0, 0, 1 ) ).surface( 2, { { { 120, 9 } } } ).bytes()
                                         << "1 reference to a missing record, 1 surface without a usable outer ring";
  QTest::newRow( "surface without rings" ) << Fixture().dsid().record( { { "SRID", spatialId( 130, 2 ) } } ).bytes()
                                           << "1 surface without a usable outer ring";
  // The ring has four positions and is closed, but all lie on one line, so its area is 0.
  QTest::newRow( "ring that encloses nothing" )
    << Fixture().dsid().curve( 1, line( { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 0 } } ) ).surface( 2, { { { 120, 1 } } } ).bytes()
    << "1 surface without a usable outer ring";
  QTest::newRow( "point without coordinates" ) << Fixture().dsid().record( { { "PRID", spatialId( 110, 1 ) } } ).bytes()
                                               << "1 point without coordinates";
  // A 3-D tuple is not used for a point's position, so the result is the same as with no
  // coordinates at all.
  QTest::newRow( "point of a 3-D tuple only" )
    << Fixture().dsid().record( { { "PRID", spatialId( 110, 1 ) }, { "C3IT", Iso8211Bytes().b11( 1 ).b24( 1 ).b24( 1 ).b24( 1 ).end() } } ).bytes()
    << "1 point without coordinates";
  QTest::newRow( "multipoint without members" ) << Fixture().dsid().record( { { "MRID", spatialId( 115, 1 ) }, { "C3IL", Iso8211Bytes().b11( 1 ).end() } } ).bytes()
                                                << "1 point without coordinates";
  QTest::newRow( "unknown type code" ) << Fixture().dsid().point( 1, 1, 1 ).feature( 2, 99, { { 110, 1 } } ).bytes()
                                       << "1 feature with an unknown type code";
  QTest::newRow( "one of each" ) << BrokenCells::unbuiltGeometry()
                                 << "1 reference to a missing record, 1 curve with fewer than 2 positions, 1 surface without a usable outer ring, "
                                    "1 point without coordinates, 1 feature with an unknown type code";

  // A point feature with one ATTR field whose entries have these parent indices (PAIX).
  const auto parents = []( std::initializer_list<quint16> paix ) {
    // An entry is attribute code, index, parent, instruction and text. A parent is the 1-based
    // place of another entry in the field, and 0 means the top level.
    Iso8211Bytes attr;
    for ( const quint16 parent : paix )
      attr.b12( 6 ).b12( 1 ).b12( parent ).b11( 1 ).text( "1" );
    return Fixture().dsid().point( 1, 1, 1 ).feature( 1, 1, { { 110, 1 } }, {}, { { "ATTR", attr.end() } } ).bytes();
  };
  // Entry 1 is at the top, 2 and 3 belong to it, and 4 belongs to 2. Every chain ends at 0, so
  // nothing is reported.
  QTest::newRow( "complex attribute" ) << parents( { 0, 1, 1, 2 } ) << QString();
  // None of them at the top level, and what hangs under them neither.
  QTest::newRow( "parents in a cycle" ) << parents( { 2, 3, 1 } ) << "3 attributes with broken parent chains";
  // Entries 2 and 3 are each other's parent, and 4 hangs under 2. Entry 1 is at the top level and
  // is not counted.
  QTest::newRow( "child of a cycle" ) << parents( { 0, 3, 2, 2 } ) << "3 attributes with broken parent chains";
  // Handed over at the top level, away from the parent they meant; their own children stay with them.
  QTest::newRow( "parent is itself" ) << parents( { 1, 1 } ) << "1 attribute with a broken parent chain";
  // The field has three entries, so parent 4 does not exist. Entry 2 under entry 1 is sound.
  QTest::newRow( "parent beyond the field" ) << parents( { 0, 1, 4 } ) << "1 attribute with a broken parent chain";
}

void TestS101Assembly::integrity()
{
  QFETCH( QByteArray, bytes );
  QFETCH( QString, summary );
  VeskS101Dataset dataset;
  // The parse must succeed for these cells too: damage of this kind is counted, not refused.
  QVERIFY( parse( dataset, bytes ) );
  QCOMPARE( dataset.integrity.summary(), summary );
  // In these rows whatever is reported also makes the dataset unclean, unlike the oddities of
  // identification.
  QCOMPARE( dataset.integrity.isClean(), summary.isEmpty() );
  // A parse starts afresh.
  QVERIFY( parse( dataset, BrokenCells::sound() ) );
  QVERIFY( dataset.integrity.isClean() );
}

namespace
{
/**
 * A cell off Brittany: a data coverage and a 5 m depth area over (-4.5, 48.0)..(-4.0, 48.5), a
 * curve through the water and a buoy; \a dssi (when not empty) goes into the DSID record, \a wild
 * is a middle vertex of the curve and \a buoy the buoy's position.
 */
QByteArray coveredCell( const QByteArray &dssi = {}, QPointF wild = { -4.25, 48.1 }, QPointF buoy = { -4.3, 48.2 },
                        quint16 attributeCode = 1 )
{
  // The DSSI field goes before the code tables when it is given.
  QList<Iso8211Field> lists;
  if ( !dssi.isEmpty() )
    lists << Iso8211Field { "DSSI", dssi };
  // These codes are the ones used by the features and the attribute below, so another
  // attributeCode is unknown to the cell.
  lists << Iso8211Field { "FTCS", codes( { { "DataCoverage", 1 }, { "DepthArea", 2 }, { "Coastline", 3 }, { "LateralBuoy", 4 } } ) }
        << Iso8211Field { "ATCS", codes( { { "depthRangeMinimumValue", 1 } } ) };
  Fixture f;
  f.dsid( lists, "2.0" );
  // Surface 1 serves both the data coverage and the depth area, so if it is lost, both go without
  // geometry.
  f.curve( 1, square( -4.5, 48.0, 0.5 ) ).surface( 1, { { { 120, 1 } } } );
  // The ends of the curve are fixed and sound: when the middle vertex is left out, two positions
  // remain and the curve is still built.
  f.curve( 2, line( { { -4.4, 48.05 }, wild, { -4.1, 48.05 } } ) );
  f.point( 3, buoy.x(), buoy.y() );
  f.feature( 1, 1, { { 130, 1 } } );
  f.feature( 2, 2, { { 130, 1 } }, { { attributeCode, "5" } } );
  // The curve and the buoy have features of their own, so leaving out a position touches one of
  // them and not the areas.
  f.feature( 3, 3, { { 120, 2 } } );
  f.feature( 4, 4, { { 110, 3 } } );
  return f.bytes();
}

//! The box of every position the model kept; null when it kept none.
QRectF extentOf( const VeskS101Dataset &dataset )
{
  QVector<QPointF> all;
  for ( const PointPrimitive &point : dataset.points.items )
    all << QPointF( point.x, point.y );
  for ( const CurvePrimitive &curve : dataset.curves.items )
    all << curve.points;
  for ( const SurfacePrimitive &surface : dataset.surfaces.items )
    all << surface.outerRing;
  if ( all.isEmpty() )
    return QRectF();
  // Starts from a kept position and not from (0, 0), which would stretch the box to the origin and
  // look like a wild coordinate.
  QPointF low = all.first();
  QPointF high = all.first();
  for ( const QPointF &p : all )
  {
    low = QPointF( std::min( low.x(), p.x() ), std::min( low.y(), p.y() ) );
    high = QPointF( std::max( high.x(), p.x() ), std::max( high.y(), p.y() ) );
  }
  return QRectF( low, high );
}
} // namespace

void TestS101Assembly::wildCoordinates_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  // The counts can be followed in the cell: curve 1 has five vertices, curve 2 three, and the buoy
  // one position. With all of them lost that makes 9 coordinates, 2 curves, 1 surface and 1 point.
  QTest::addColumn<QString>( "summary" );
  QTest::addColumn<QRectF>( "extent" );

  // x is the longitude and y the latitude, so the "top" of the box is its southern edge.
  const QRectF coverage( QPointF( -4.5, 48.0 ), QPointF( -4.0, 48.5 ) );
  QTest::newRow( "sound" ) << coveredCell() << QString() << coverage;
  // Coordinates are stored as degrees times 10,000,000. Stating the factors outright gives the
  // same chart as leaving the field out.
  QTest::newRow( "default factors" ) << coveredCell( S101FileFixture::dssiField( 10000000, 10000000, 10 ) ) << QString() << coverage;
  // Nothing is left to draw, and nothing is drawn across the world.
  QTest::newRow( "every coordinate at the maximum" ) << BrokenCells::withEveryCoordinateAtMaximum( coveredCell() )
                                                     << "9 coordinates beyond 180° or 90° or depths beyond 12,000 m, 2 curves with fewer than 2 positions, "
                                                        "1 surface without a usable outer ring, 1 point without coordinates"
                                                     << QRectF();
  // -214.7483648 is the lowest 32-bit integer divided by 10,000,000. Only that vertex goes; the
  // curve keeps its two ends, so no lost curve is reported.
  QTest::newRow( "one coordinate at the minimum" ) << coveredCell( {}, { -214.7483648, 48.1 } ) << "1 coordinate beyond 180° or 90° or depth beyond 12,000 m"
                                                   << coverage;
  // The default factor reads the coordinates the file was written with.
  QTest::newRow( "X factor 0xFFFFFFFF" ) << coveredCell( S101FileFixture::dssiField( 0xFFFFFFFF, 10000000, 10 ) )
                                         << "1 unusable coordinate multiplication factor" << coverage;
  // A Z factor serves only 3-D integer coordinates: soundings (C3IL) and 3-D points (C3IT); the cell has none.
  const QByteArray zZero = S101FileFixture::dssiField( 10000000, 10000000, 0 );
  // One tuple inside the coverage: y 48.2, x -4.2 and the integer depth 75, which means 7.5 m
  // under a factor of 10.
  const QByteArray depth = Iso8211Bytes().b24( scaled( 48.2 ) ).b24( scaled( -4.2 ) ).b24( 75 ).bytes();
  // A whole record, so it can be appended to the bytes of a finished cell.
  const QByteArray soundings = Iso8211Writer::record( { { "MRID", spatialId( 115, 9 ) }, { "C3IL", Iso8211Bytes().b11( 1 ).raw( depth ).end() } } );
  const QByteArray point3d = Iso8211Writer::record( { { "PRID", spatialId( 110, 9 ) }, { "C3IT", Iso8211Bytes().b11( 1 ).raw( depth ).end() } } );
  // The tuple is there twice, because a curve needs two positions to be built.
  const QByteArray curve3d = Iso8211Writer::record( { { "CRID", spatialId( 120, 9 ) }, { "SEGH", Iso8211Bytes().b11( 4 ).end() },
                                                      { "C3IL", Iso8211Bytes().b11( 1 ).raw( depth ).raw( depth ).end() } } );
  // All three factors are 0, but 2 are reported: nothing in the cell uses the Z factor. The
  // default factors keep the extent.
  QTest::newRow( "factors 0" ) << coveredCell( S101FileFixture::dssiField( 0, 0, 0 ) ) << "2 unusable coordinate multiplication factors" << coverage;
  QTest::newRow( "Z factor 0, no 3-D coordinates" ) << coveredCell( zZero ) << QString() << coverage;
  // The same cell with one sounding: now the Z factor is used, so it counts.
  QTest::newRow( "Z factor 0, soundings" ) << coveredCell( zZero ) + soundings << "1 unusable coordinate multiplication factor" << coverage;
  // A point of a 3-D tuple alone is left out of the chart as well.
  QTest::newRow( "Z factor 0, a 3-D point" ) << coveredCell( zZero ) + point3d
                                             << "1 unusable coordinate multiplication factor, 1 point without coordinates" << coverage;
  // The curve takes only x and y from its tuples, but its presence is enough for the Z factor to
  // be reported.
  QTest::newRow( "Z factor 0, a 3-D curve" ) << coveredCell( zZero ) + curve3d << "1 unusable coordinate multiplication factor" << coverage;
  // Latitude and longitude 0 are in range, so the range test does not catch them; the distance
  // from the data coverage does.
  QTest::newRow( "a vertex at 0, 0" ) << coveredCell( {}, { 0, 0 } ) << "1 position far outside the data coverage" << coverage;
  // -1e-7 degrees is the integer -1 in the file. The buoy has no other position, so its point is
  // lost as well.
  QTest::newRow( "a point at -1, -1" ) << coveredCell( {}, { -4.25, 48.1 }, { -1e-7, -1e-7 } )
                                       << "1 position far outside the data coverage, 1 point without coordinates" << coverage;
  // Within the margin of a degree a position is the data's own.
  QTest::newRow( "a point just outside the coverage" ) << coveredCell( {}, { -4.25, 48.1 }, { -3.5, 48.7 } ) << QString()
                                                       << QRectF( QPointF( -4.5, 48.0 ), QPointF( -3.5, 48.7 ) );
  // The code table of the cell knows attribute 1 only. The geometry is not affected.
  QTest::newRow( "unknown attribute code" ) << coveredCell( {}, { -4.25, 48.1 }, { -4.3, 48.2 }, 9 ) << "1 attribute with an unknown code"
                                            << coverage;
}

void TestS101Assembly::wildCoordinates()
{
  QFETCH( QByteArray, bytes );
  QFETCH( QString, summary );
  QFETCH( QRectF, extent );
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, bytes ) );
  QCOMPARE( dataset.integrity.summary(), summary );
  QCOMPARE( dataset.integrity.isClean(), summary.isEmpty() );
  const QRectF kept = extentOf( dataset );
  // Compared on its own: the edges of a null box are all 0 and say nothing about whether positions
  // were kept.
  QCOMPARE( kept.isNull(), extent.isNull() );
  // Positions come back from integers in steps of 1e-7, so they need not equal the written numbers
  // exactly.
  QVERIFY2( std::fabs( kept.left() - extent.left() ) < 1e-6 && std::fabs( kept.right() - extent.right() ) < 1e-6
              && std::fabs( kept.top() - extent.top() ) < 1e-6 && std::fabs( kept.bottom() - extent.bottom() ) < 1e-6,
            qPrintable( QStringLiteral( "%1,%2 .. %3,%4" ).arg( kept.left() ).arg( kept.top() ).arg( kept.right() ).arg( kept.bottom() ) ) );
  // What is sound is kept: the depth area has its surface.
  if ( !extent.isNull() )
    QCOMPARE( dataset.findFeature( 2 )->surfaceRefs.size(), 1 );
}

namespace
{
//! A multipoint of soundings inside coveredCell(), one per depth: C3IL with these integer depths.
QByteArray soundings( std::initializer_list<qint32> depths )
{
  Iso8211Bytes c3il;
  c3il.b11( 1 );
  // Increased before each use, so the members stand at -4.35, -4.30, -4.25 and so on. Within the
  // coverage the position gives no reason to drop a member, and the depth alone decides.
  double x = -4.4;
  for ( const qint32 z : depths )
    c3il.b24( scaled( 48.2 ) ).b24( scaled( x += 0.05 ) ).b24( z );
  // soundingDepths() picks the members out by this identifier 9, which no other point of the cell
  // has.
  return Iso8211Writer::record( { { "MRID", spatialId( 115, 9 ) }, { "C3IL", c3il.end() } } );
}
} // namespace

void TestS101Assembly::soundingDepths_data()
{
  QTest::addColumn<QByteArray>( "bytes" );
  QTest::addColumn<QString>( "summary" );
  //! The depths of the multipoint's members, in order.
  QTest::addColumn<QList<double>>( "depths" );

  // Both texts are in the singular, so a row also checks that the fault is counted once and not
  // per sounding.
  const QString badFactor = QStringLiteral( "1 unusable coordinate multiplication factor" );
  const QString outOfRange = QStringLiteral( "1 coordinate beyond 180° or 90° or depth beyond 12,000 m" );
  const auto zFactor = []( quint32 cmfz ) { return coveredCell( S101FileFixture::dssiField( 10000000, 10000000, cmfz ) ); };
  const qint32 lowest = std::numeric_limits<qint32>::min();
  const qint32 highest = std::numeric_limits<qint32>::max();

  // Divided by 10 the depths are 7.5, -1.2 and 12000. The last lies exactly on the limit and is
  // kept.
  QTest::newRow( "as written" ) << coveredCell() + soundings( { 75, -12, 120000 } ) << QString() << QList<double> { 7.5, -1.2, 12000 };
  // A factor under which every depth rounds to about 0: the default reads them as written.
  QTest::newRow( "Z factor 0xFFFFFFFF" ) << zFactor( 0xFFFFFFFF ) + soundings( { 75, -12, 120000 } ) << badFactor
                                        << QList<double> { 7.5, -1.2, 12000 };
  // With no depth to read, the unusable factor does no harm and is not reported.
  QTest::newRow( "Z factor 0xFFFFFFFF, no soundings" ) << zFactor( 0xFFFFFFFF ) << QString() << QList<double>();
  // One wild depth is left out, the rest of the multipoint drawn.
  QTest::newRow( "depth -2^31" ) << coveredCell() + soundings( { lowest, -12, 75 } ) << outOfRange << QList<double> { -1.2, 7.5 };
  QTest::newRow( "depth 2^31-1" ) << coveredCell() + soundings( { 75, highest, -12 } ) << outOfRange << QList<double> { 7.5, -1.2 };
  // -120001 is -12000.1 m, just past the limit on the upper side. It was the only member, so the
  // multipoint is counted as having no coordinates.
  QTest::newRow( "height just beyond 12,000 m" ) << coveredCell() + soundings( { -120001 } ) << outOfRange + ", 1 point without coordinates"
                                                 << QList<double>();
  // Floating tuples hold the depth in metres, so no factor applies: 20000 is out of range as it
  // stands, and 5.5 is kept.
  const QByteArray floating = Iso8211Bytes().b11( 1 ).b48( 48.2 ).b48( -4.3 ).b48( 20000.0 ).b48( 48.2 ).b48( -4.2 ).b48( 5.5 ).end();
  QTest::newRow( "floating depth beyond 12,000 m" ) << coveredCell() + Iso8211Writer::record( { { "MRID", spatialId( 115, 9 ) }, { "C3FL", floating } } )
                                                    << outOfRange << QList<double> { 5.5 };
}

// Nothing downstream reads a depth but from the multipoint's members.
void TestS101Assembly::soundingDepths()
{
  QFETCH( QByteArray, bytes );
  QFETCH( QString, summary );
  QFETCH( QList<double>, depths );
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, bytes ) );
  QCOMPARE( dataset.integrity.summary(), summary );
  // Collects the members of multipoint 9 in table order; the buoy is in the same table under
  // identifier 3.
  QList<double> kept;
  for ( const PointPrimitive &point : dataset.points.items )
  {
    if ( point.id == 9 )
      kept << point.z;
  }
  // Must come before the loop, which reads both lists at the same index.
  QCOMPARE( kept.size(), depths.size() );
  for ( int i = 0; i < kept.size(); ++i )
    QVERIFY2( std::fabs( kept.at( i ) - depths.at( i ) ) < 1e-9, qPrintable( QString::number( kept.at( i ) ) ) );
}

void TestS101Assembly::attributeValueTypes()
{
  // The value types come from the Feature Catalogue when the features are built; set here by hand.
  struct Case
  {
    const char *valueType;
    const char *value;
    bool wrong;
  };
  // A comma is no decimal sign and "01" is no boolean, while "false" and "1" both are. An empty
  // value and a type that was not resolved are not judged, so neither counts as wrong.
  const Case cases[] = {
    { "integer", "12", false }, { "integer", "1.5", true },  { "enumeration", "3", false }, { "enumeration", "three", true },
    { "real", "-0.4", false },  { "real", "-0,4", true },    { "boolean", "1", false },     { "boolean", "false", false },
    { "boolean", "01", true },  { "text", "anything", false }, { "integer", "", false },    { "", "unresolved", false },
  };
  // One cell is parsed for its feature; the loop then changes nothing but the feature's
  // attributes.
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, Fixture().dsid().point( 1, 1, 1 ).feature( 1, 1, { { 110, 1 } } ).bytes() ) );
  for ( const Case &c : cases )
  {
    FeatureAttribute attribute;
    attribute.valueType = QString::fromLatin1( c.valueType );
    attribute.value = QString::fromLatin1( c.value );
    // Replaces the whole list, so the attribute of the case before is gone and the count can only
    // be 0 or 1.
    dataset.features.front().attributes = { attribute };
    QVERIFY2( checkDatasetIntegrity( dataset ).wrongValueTypes == ( c.wrong ? 1 : 0 ), c.value );
  }
}

// The parse resolves through the catalogue it is handed and nothing else: not through the
// process-wide one, whether or not something loaded it before.
void TestS101Assembly::attributesResolveThroughTheGivenCatalogue()
{
  const QByteArray xml = "<S100_FC_FeatureCatalogue><S100_FC_SimpleAttribute><code>visualProminence</code>"
                         "<alias>VISPRM</alias><valueType>enumeration</valueType></S100_FC_SimpleAttribute>"
                         "</S100_FC_FeatureCatalogue>";
  // Knows the attribute as VISPRM, the name the cell uses, and gives it the code visualProminence.
  FeatureCatalogue own;
  QString error;
  QVERIFY2( own.loadBytes( xml, error ), qPrintable( error ) );
  const QByteArray cell = Fixture().dsid().point( 1, 1, 1 ).feature( 1, 1, { { 110, 1 } }, { { 1, "2" } } ).bytes();
  const QString path = writeFile( cell );

  // Parses the same file with the given catalogue and returns code and value type in one text.
  // Without a catalogue both are empty, which leaves just "/".
  const auto resolvedCode = [&path]( const FeatureCatalogue *catalogue ) {
    VeskS101Dataset dataset;
    QString parseError;
    if ( !dataset.parse( path, catalogue, parseError ) || dataset.features.size() != 1 || dataset.features[0].attributes.size() != 1 )
      return QStringLiteral( "parse failed" );
    const FeatureAttribute &attribute = dataset.features[0].attributes.at( 0 );
    return attribute.code + QLatin1Char( '/' ) + attribute.valueType;
  };

  // The process-wide catalogue must still be absent here, or the first half would prove nothing. A
  // slot that loads it has to come after this one.
  QVERIFY( !FeatureCatalogue::instance() );
  QCOMPARE( resolvedCode( &own ), QStringLiteral( "visualProminence/enumeration" ) );
  QCOMPARE( resolvedCode( nullptr ), QStringLiteral( "/" ) );

  QTemporaryDir dir;
  QFile global( dir.filePath( QStringLiteral( "global.xml" ) ) );
  QVERIFY( global.open( QIODevice::WriteOnly ) );
  // The same attribute with another value type, so a result taken from the process-wide catalogue
  // would read "visualProminence/integer".
  global.write( QByteArray( xml ).replace( "enumeration", "integer" ) );
  // Puts the bytes on disk before loadGlobal() reads the file by name.
  global.close();
  QVERIFY2( FeatureCatalogue::loadGlobal( global.fileName(), error ), qPrintable( error ) );
  // Repeats both checks with the process-wide catalogue loaded; the results must not change.
  QCOMPARE( resolvedCode( nullptr ), QStringLiteral( "/" ) );
  QCOMPARE( resolvedCode( &own ), QStringLiteral( "visualProminence/enumeration" ) );
}

void TestS101Assembly::repeatedReferences_data()
{
  QTest::addColumn<QList<Ref>>( "composite" );
  QTest::addColumn<QList<QList<Ref>>>( "surface" );
  QTest::addColumn<QList<Ref>>( "spas" );
  // The references expected to be left out over the composite, the surface and the feature
  // together.
  QTest::addColumn<int>( "dropped" );
  //! What is left: the composite's parts, the feature's associations, the surface's inner rings.
  QTest::addColumn<int>( "parts" );
  QTest::addColumn<int>( "associations" );
  QTest::addColumn<int>( "innerRings" );

  // Curves of the fixture (see repeatedReferences()): 1 square (0,0) side 10; 2 (0,0)-(1,0); 3 square (2,2)
  // side 2; 6 (5,5)-(5,7) between two holes, 7 the rest of the western one, 8 of the eastern one.
  const QList<Ref> composite { { 120, 2 }, { 120, 2, 2 } };
  // The sound surface: the large square with one hole in it. The rows that test composites or
  // features use it unchanged.
  const QList<QList<Ref>> surface { { { 120, 1 } }, { { 120, 3, 1, 2 } } };
  const QList<Ref> point { { 110, 1 } };
  QTest::newRow( "nothing repeated" ) << QList<Ref> { { 120, 2 }, { 120, 6 } } << surface << point << 0 << 2 << 1 << 1;
  // Orientation 2 makes the second mention a different use of the curve, so it is kept and both
  // parts remain.
  QTest::newRow( "a part there and back" ) << composite << surface << point << 0 << 2 << 1 << 1;
  // Three mentions in the same direction leave one part, so two are dropped.
  QTest::newRow( "a part twice one way" ) << QList<Ref> { { 120, 2 }, { 120, 2 }, { 120, 2 } } << surface << point << 2 << 1 << 1 << 1;
  QTest::newRow( "a point named three times" ) << composite << surface << QList<Ref> { { 110, 1 }, { 110, 1 }, { 110, 1 } } << 2 << 2 << 1 << 1;
  QTest::newRow( "a curve both ways" ) << composite << surface << QList<Ref> { { 120, 2 }, { 120, 2, 2 } } << 0 << 2 << 2 << 1;
  // Four references leave two associations: repeats are found even when another reference stands
  // between them.
  QTest::newRow( "a curve and a surface twice" ) << composite << surface << QList<Ref> { { 120, 2 }, { 130, 30 }, { 120, 2 }, { 130, 30 } } << 2 << 2 << 2 << 1;
  // Curve 1 already bounds the surface from outside, so its use as a hole is dropped and no inner
  // ring remains.
  QTest::newRow( "the outer ring as an inner one" ) << composite << QList<QList<Ref>> { { { 120, 1 }, { 120, 1, 1, 2 } } } << point << 1 << 2 << 1 << 0;
  QTest::newRow( "a hole given twice" ) << composite << QList<QList<Ref>> { { { 120, 1 } }, { { 120, 3, 1, 2 } }, { { 120, 3, 1, 2 } } } << point << 1 << 2 << 1 << 1;
  // Curve 6 is the wall between two holes. Forward with curve 7 it bounds the western one;
  // backwards it ends at (5, 5), where curve 8 joins, also backwards, to bound the eastern one.
  // Dropping either use would leave a hole open.
  QTest::newRow( "holes sharing a boundary" ) << composite
                                              << QList<QList<Ref>> { { { 120, 1 } }, { { 120, 6, 1, 2 }, { 120, 7, 1, 2 } }, { { 120, 6, 2, 2 }, { 120, 8, 1, 2 } } }
                                              << point << 0 << 2 << 1 << 2;
}

// References that repeat beyond what the geometry can mean are left out and counted; a part used both ways is kept.
void TestS101Assembly::repeatedReferences()
{
  QFETCH( QList<Ref>, composite );
  QFETCH( QList<QList<Ref>>, surface );
  QFETCH( QList<Ref>, spas );
  QFETCH( int, dropped );
  QFETCH( int, parts );
  QFETCH( int, associations );
  QFETCH( int, innerRings );

  Fixture f;
  f.dsid().point( 1, 0.5, 0.5 );
  f.curve( 1, square( 0, 0, 10 ) ).curve( 2, line( { { 0, 0 }, { 1, 0 } } ) ).curve( 3, square( 2, 2, 2 ) );
  // Curves 7 and 8 both run from (5, 7) to (5, 5), one on the west and one on the east side of
  // curve 6.
  f.curve( 6, line( { { 5, 5 }, { 5, 7 } } ) ).curve( 7, line( { { 5, 7 }, { 4, 7 }, { 4, 5 }, { 5, 5 } } ) );
  f.curve( 8, line( { { 5, 7 }, { 6, 7 }, { 6, 5 }, { 5, 5 } } ) );
  // The composite is not part of the surface or the feature, so a row can change one of the three
  // without touching the others.
  f.composite( 20, composite ).surface( 30, surface ).feature( 50, 1, spas );
  VeskS101Dataset dataset;
  QVERIFY( parse( dataset, f.bytes() ) );
  QCOMPARE( dataset.integrity.repeatedReferences, dropped );
  // A repeated reference names an existing record, so it must not be counted as missing too.
  QCOMPARE( dataset.integrity.missingReferences, 0 );
  QCOMPARE( dataset.compositeCurveParts.value( 20 ).size(), parts );
  QCOMPARE( static_cast<int>( dataset.findFeature( 50 )->spatialAssociations.size() ), associations );
  const SurfacePrimitive *built = dataset.surfaces.findSurface( 30 );
  QVERIFY( built );
  QCOMPARE( static_cast<int>( built->innerRings.size() ), innerRings );
  // Leaving out repeats must not tear a ring apart: the rings that remain are still closed.
  QCOMPARE( dataset.integrity.openRings, 0 );
}

QTEST_GUILESS_MAIN( TestS101Assembly )
#include "tst_s101_assembly.moc"
