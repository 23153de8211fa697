/*
 * Runs the S-101 reader over real chart cells and compares what it builds with what the cells say
 * of themselves. Each test works on its own VeskS101Dataset objects; readCell() loads and decodes
 * a file, and countRecords() then gives totals to hold against the DSSI announcement or fixed
 * numbers. The cutting test hands bytes to the dataset directly, so that it can end them exactly
 * at a record boundary. An S-57 cell serves as the counterexample, in which no S-101 record may
 * appear. The tests depend on real data sets and ask for them first through
 * VESK_REQUIRE_REAL_DATA().
 */
#include "s101/VeskS101Dataset.h"

#include "TestData.h"

#include <QtTest/QtTest>

namespace
{
// readFile() has to come first, since readRecords() works on what it loaded. Only readRecords() is
// given errorText, so a failed load gets a fixed text here and callers have a reason to print in
// both cases.
bool readCell( VeskS101Dataset &dataset, const QString &path, QString &errorText )
{
  if ( !dataset.readFile( path ) )
  {
    errorText = QStringLiteral( "Error reading S-101 file" );
    return false;
  }
  return dataset.readRecords( errorText );
}
} // namespace

class TestS101RealFiles : public QObject
{
    Q_OBJECT

  private slots:
    // Qt Test pairs a slot with its _data slot by name, so renaming a test means renaming both.
    void cells_data();
    void cells();
    void knownCell();
    void cutAtRecordBoundary_data();
    void cutAtRecordBoundary();
    void s57Cell();
};

void TestS101RealFiles::cells_data()
{
  QTest::addColumn<QString>( "path" );
  const QStringList paths = TestData::datasets( QStringLiteral( "s101" ) ) + TestData::datasets( QStringLiteral( "s164" ) );
  for ( const QString &path : paths )
    QTest::newRow( qPrintable( QFileInfo( path ).fileName() ) ) << path;
  // Keeps the table from being empty where there is no data. cells() runs its data check before it
  // fetches the path.
  if ( paths.isEmpty() )
    QTest::newRow( "no data" ) << QString();
}

void TestS101RealFiles::cells()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, path );
  VeskS101Dataset dataset;
  QString errorText;
  QVERIFY2( readCell( dataset, path, errorText ), qPrintable( errorText ) );

  // Every record is decoded whole, and the record objects are exactly those the DSSI field announces.
  const RecordCounts c = dataset.countRecords();
  QCOMPARE( c.failedFields, quint64( 0 ) );
  QCOMPARE( c.dsid, 1 );
  QCOMPARE( c.csid, 1 );
  QCOMPARE( dataset.drLeaders.size(), dataset.records.size() );
  // DSID leads the records, so the announced counts are taken from the front one.
  const DsidRecord &dsid = *dataset.records.front()->dsid;
  QVERIFY( dsid.dssi );
  const DssiField &dssi = *dsid.dssi;
  QCOMPARE( c.irid, int( dssi.noir ) );
  QCOMPARE( c.prid, int( dssi.nopn ) );
  QCOMPARE( c.mrid, int( dssi.nomn ) );
  QCOMPARE( c.crid, int( dssi.nocn ) );
  QCOMPARE( c.ccid, int( dssi.noxn ) );
  QCOMPARE( c.srid, int( dssi.nosn ) );
  QCOMPARE( c.frid, int( dssi.nofr ) );
  // DSSI does not announce DSID and CSID records, so they are added here. A record of no known
  // kind would make the list longer than this sum.
  QCOMPARE( std::size_t( c.dsid + c.csid + c.irid + c.prid + c.mrid + c.crid + c.ccid + c.srid + c.frid ), dataset.records.size() );

  // Every feature type code of the file has a name.
  for ( const auto &r : dataset.records )
  {
    for ( const auto &f : r->frids )
      QVERIFY2( !dsid.featureTypeName( f->nftc ).empty(), qPrintable( QString::number( f->nftc ) ) );
  }
}

void TestS101RealFiles::knownCell()
{
  VESK_REQUIRE_REAL_DATA();
  VeskS101Dataset dataset;
  QString errorText;
  QVERIFY2( readCell( dataset, TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) ), errorText ), qPrintable( errorText ) );
  const RecordCounts c = dataset.countRecords();
  // The total is the seven counts below plus one DSID and one CSID record: 2 + 492 + 1473 + 339 +
  // 130 + 209 + 2099 + 2 = 4746.
  QCOMPARE( dataset.records.size(), std::size_t( 4746 ) );
  QCOMPARE( c.irid, 2 );
  QCOMPARE( c.prid, 492 );
  QCOMPARE( c.mrid, 1473 );
  QCOMPARE( c.crid, 339 );
  QCOMPARE( c.ccid, 130 );
  QCOMPARE( c.srid, 209 );
  QCOMPARE( c.frid, 2099 );
  const DsidRecord &dsid = *dataset.records.front()->dsid;
  QCOMPARE( dsid.cmfx(), 1e7 );
  QCOMPARE( dsid.cmfy(), 1e7 );
  QCOMPARE( dsid.cmfz(), 10.0 );
  QCOMPARE( dsid.dsnm, std::string( "101FR00471530.000" ) );
  // Soundings: depths in metres after the Z factor.
  const MridRecord *soundings = nullptr;
  for ( const auto &r : dataset.records )
  {
    if ( !r->mrids.empty() && !r->mrids.front()->c3ilFields.empty() )
    {
      soundings = r->mrids.front().get();
      break;
    }
  }
  QVERIFY( soundings );
  const C3ilField &c3il = *soundings->c3ilFields.front();
  QVERIFY( !c3il.z.isEmpty() );
  QCOMPARE( c3il.z.size(), c3il.x.size() );
  // Shows that the factors were applied: at a factor of 1e7 an undivided integer would pass 180
  // for almost any position.
  QVERIFY( std::abs( c3il.x.first() ) <= 180 && std::abs( c3il.y.first() ) <= 90 );
}

void TestS101RealFiles::cutAtRecordBoundary_data()
{
  QTest::addColumn<QString>( "cell" );
  QTest::addColumn<int>( "nearBytes" );
  // The largest cell cut where a truncated copy once loaded 3,336 of its 8,348 features; a small cell
  // cut after its first few records and before its last one.
  QTest::newRow( "largest, 2.5 MB" ) << QStringLiteral( "101FR00471520.000" ) << 2543005;
  QTest::newRow( "small, first records" ) << QStringLiteral( "101FR00471530.000" ) << 20000;
  QTest::newRow( "small, last record missing" ) << QStringLiteral( "101FR00471530.000" ) << -1;
}

void TestS101RealFiles::cutAtRecordBoundary()
{
  VESK_REQUIRE_REAL_DATA();
  QFETCH( QString, cell );
  QFETCH( int, nearBytes );
  QFile file( TestData::path( QStringLiteral( "datasets/s101/" ) + cell ) );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  const QByteArray bytes = file.readAll();

  // Record ends of the whole file; the cut is the last one at or before nearBytes (-1: the one before the end).
  VeskS101Dataset whole;
  whole.fileBytes.assign( bytes.begin(), bytes.end() );
  // splitRecords() works on fileBytes and fileSize, so both are set by hand in place of
  // readFile().
  whole.fileSize = static_cast<quint32>( bytes.size() );
  QList<int> ends;
  QCOMPARE( whole.splitRecords( ends ), static_cast<quint32>( bytes.size() ) );
  QVERIFY( ends.size() > 3 );
  // Starting at 0 makes the check after the loop fail when no end fits. The ends rise, so the last
  // match wins: with ends 900, 8000, 19500 and 20400 and nearBytes 20000, the cut is 19500.
  int cut = nearBytes < 0 ? ends.at( ends.size() - 2 ) : 0;
  for ( const int end : qAsConst( ends ) )
  {
    if ( nearBytes >= 0 && end <= nearBytes && end > ends.first() )
      cut = end;
  }
  QVERIFY( cut > ends.first() && cut < bytes.size() );

  VeskS101Dataset dataset;
  QString errorText;
  // The bytes stop after a whole record, so no length or field is damaged and only the declared
  // counts reveal the loss.
  QVERIFY( !dataset.parseBytes( std::vector<quint8>( bytes.begin(), bytes.begin() + cut ), nullptr, errorText ) );
  QVERIFY2( errorText.startsWith( QStringLiteral( "Error: the file holds fewer records than it declares: " ) ), qPrintable( errorText ) );
  // The same dataset then takes the whole file: the failed parse must not disturb this one, and
  // errorText must come back empty although it held the message.
  QVERIFY( dataset.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), nullptr, errorText ) );
  QVERIFY( errorText.isEmpty() );
}

void TestS101RealFiles::s57Cell()
{
  VESK_REQUIRE_REAL_DATA();
  const QStringList cells = TestData::datasets( QStringLiteral( "s57" ) );
  QVERIFY( !cells.isEmpty() );
  for ( const QString &path : cells )
  {
    VeskS101Dataset dataset;
    QString errorText;
    // The S-57 cell is valid ISO/IEC 8211: it reads, but none of its records is an S-101 record.
    const bool ok = readCell( dataset, path, errorText );
    const RecordCounts c = dataset.countRecords();
    QCOMPARE( c.dsid + c.csid + c.irid + c.prid + c.mrid + c.crid + c.ccid + c.srid + c.frid, 0 );
    QCOMPARE( c.failedFields, quint64( 0 ) );
    // Either outcome is accepted, but success has to leave records and failure has to leave a
    // reason.
    if ( ok )
      QVERIFY( !dataset.records.empty() );
    else
      QVERIFY( !errorText.isEmpty() );
  }
}

QTEST_GUILESS_MAIN( TestS101RealFiles )
#include "tst_s101_realfiles.moc"
