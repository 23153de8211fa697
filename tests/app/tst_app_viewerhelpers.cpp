// The viewer's file format check, coordinate read-out, query geometry,
// feature-type filter text, the rule-failure box's text and the release of
// freed memory: no window.

#include "app/DatasetViewState.h"
#include "app/EncFileFormat.h"
#include "app/HeapPrefault.h"
#include "app/MapQueryGeometry.h"
#include "app/MemoryRelease.h"
#include "app/RuleFailureSummary.h"
#include "s101/PrimitiveTable.h"

#include "QgisTestMain.h"
#include "TestData.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined( __GLIBC__ )
#include <malloc.h>
#endif

// The format is a data column of formats(), and QTest::addColumn and QFETCH need the enum known to
// Qt's meta-type system. The macro has to stand at global scope, before the first use of the type
// as a column.
Q_DECLARE_METATYPE( EncFileFormat )

namespace
{
//! An ISO/IEC 8211 leader followed by \a body, padded with \a filler to \a size bytes.
QByteArray leaderFile( const QByteArray &body, int size, char filler = 'a' )
{
  // The pieces add up to the 24 bytes of a leader: 5 + 7 + 5 + 3 + 4. A body therefore starts at
  // position 24.
  QByteArray bytes = QByteArray( "00512" ) + "3LE1 09" + "00200" + "   " + "3404";
  bytes += body;
  while ( bytes.size() < size )
    bytes += filler;
  // The cut also works below the leader's length: a size of 23 drops the last digit of "3404" and
  // gives a leader one byte short.
  return bytes.left( size );
}

//! An S-57 style head: a VRID field tag between terminators.
QByteArray s57Head()
{
  // Behind a 24-byte leader these 30 bytes end at position 54, so the tag lies well before
  // position 200, where stray control bytes begin to count.
  return QByteArray( "0001VRID0120000\x1e" "VRID\x1f" "RCNM!RCID\x1e\x1f", 30 );
}

// The points stay in the order given and nothing closes the ring: the surface rings below repeat
// their first point at the end, the curves do not.
QVector<QPointF> ring( std::initializer_list<QPointF> points )
{
  return QVector<QPointF>( points );
}
} // namespace

// Qt Test runs the private slots in declared order, and a slot ending in _data fills the rows for
// the slot of the same stem before that one runs. The last three tests work on the heap of this
// very process, so what ran earlier shows in their figures; they take a reading first and judge
// the change against it.
class TestViewerHelpers : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void dms_data();
    void dms();
    void queryGeometry();
    void extents();
    void filterText();
    void ruleFailureBox_data();
    void ruleFailureBox();
    void freedMemoryGoesBack();
    void threadsShareHeaps();
    void prefaultedPagesServeTheNextAllocations();

  private:
    // The rows of formats() write all their files here before the first row is checked, so each
    // file needs its own name; a repeated name would overwrite the bytes of an earlier row. The
    // folder is removed with the test object.
    QTemporaryDir folder;
    QString write( const QString &name, const QByteArray &bytes );
};

void TestViewerHelpers::initTestCase()
{
  // A failed check in initTestCase() keeps Qt Test from running the other slots, so none of them
  // works with a folder that could not be made.
  QVERIFY( folder.isValid() );
}

QString TestViewerHelpers::write( const QString &name, const QByteArray &bytes )
{
  const QString path = folder.filePath( name );
  QFile file( path );
  // The QFile closes when the function returns, which flushes the bytes before anyone reads the
  // path.
  if ( file.open( QIODevice::WriteOnly ) )
    file.write( bytes );
  return path;
}

void TestViewerHelpers::formats_data()
{
  QTest::addColumn<QString>( "path" );
  QTest::addColumn<EncFileFormat>( "format" );
  QTest::addColumn<QString>( "message" );

  // The texts are compared whole. A refused format names the file alone, such as a.000, while the
  // rows for paths that are no regular file expect the full path.
  const QString s57Text = QStringLiteral( "The selected file is an S-57 ENC file, not S-101.\n\nThis viewer supports S-101 ENC files only. "
                                          "S-57 files use a different data model and cannot be loaded.\n\nFile: %1" );
  const QString s63Text = QStringLiteral( "The selected file appears to be an S-63 ENC file (encrypted S-57).\n\nS-63 decryption is not "
                                          "supported by this viewer. Only S-101 ENC files can be loaded.\n\nFile: %1" );
  const QString notEnc = QStringLiteral( "The selected file is not a valid ENC file.\n\nIt does not have an ISO 8211 structure and "
                                         "cannot be loaded.\n\nFile: %1" );

  // Bytes 200-511 of an S-57 cell hold text and ISO/IEC 8211 terminators; an S-63 cell scrambles them.
  QByteArray terminators = leaderFile( s57Head(), 512 );
  // Steps of 7 from 200 to 508 give 45 positions. As 7 is odd, even and odd positions alternate,
  // and so do the terminators 0x1f and 0x1e.
  for ( int i = 200; i < 512; i += 7 )
    terminators[i] = ( i % 2 ) ? '\x1e' : '\x1f';
  QByteArray fiveStray = terminators;
  QByteArray sixStray = terminators;
  // The two files end up differing in one byte, at the limit: 300 to 304 hold five stray bytes,
  // which still pass as S-57, and 305 adds the sixth, which makes the file S-63.
  for ( int i = 0; i < 6; ++i )
  {
    if ( i < 5 )
      fiveStray[300 + i] = '\x02';
    sixStray[300 + i] = '\x02';
  }
  // Stray bytes before position 200 say nothing.
  QByteArray earlyStray = leaderFile( s57Head(), 512 );
  // Twenty stray bytes are far more than the six that tip the verdict, so only their position can
  // keep this file S-57.
  for ( int i = 100; i < 120; ++i )
    earlyStray[i] = '\x03';

  QImage image( 4, 4, QImage::Format_ARGB32 );
  image.fill( Qt::red );
  const QString png = folder.filePath( QStringLiteral( "chart.png" ) );
  image.save( png );

  QTest::newRow( "S-57 leader, terminators only" ) << write( "a.000", terminators ) << EncFileFormat::S57 << s57Text.arg( "a.000" );
  QTest::newRow( "five stray control bytes" ) << write( "b.000", fiveStray ) << EncFileFormat::S57 << s57Text.arg( "b.000" );
  QTest::newRow( "S-63: six stray control bytes" ) << write( "c.000", sixStray ) << EncFileFormat::S63 << s63Text.arg( "c.000" );
  QTest::newRow( "stray bytes before 200" ) << write( "d.000", earlyStray ) << EncFileFormat::S57 << s57Text.arg( "d.000" );
  // Of the 150 bytes, 96 are 0x02 filler, but the file ends before position 200 and none of them
  // counts.
  QTest::newRow( "S-57 under 201 bytes" ) << write( "e.000", leaderFile( s57Head(), 150, '\x02' ) ) << EncFileFormat::S57 << s57Text.arg( "e.000" );
  // The 0x02 filler runs well past position 200, yet the file is accepted: without the VRID tag
  // the stray bytes are not held against it.
  QTest::newRow( "leader without VRID" ) << write( "f.000", leaderFile( QByteArray( "0001DSID\x1e\x02\x02\x02\x02\x02\x02\x02", 16 ), 512, '\x02' ) )
                                         << EncFileFormat::Accepted << QStringLiteral( "untouched" );
  QTest::newRow( "10-byte text file" ) << write( "notes.txt", "hello you\n" ) << EncFileFormat::NotIso8211 << notEnc.arg( "notes.txt" );
  QTest::newRow( "23 bytes of leader" ) << write( "short.000", leaderFile( QByteArray(), 23 ) ) << EncFileFormat::NotIso8211 << notEnc.arg( "short.000" );
  QTest::newRow( "PNG image" ) << png << EncFileFormat::NotIso8211 << notEnc.arg( "chart.png" );
  // The next three paths name no regular file. They share the format value of a file with a wrong
  // structure, so only the message tells the cases apart.
  const QString missing = folder.filePath( QStringLiteral( "missing/none.000" ) );
  QTest::newRow( "missing path" ) << missing << EncFileFormat::NotIso8211
                                  << QStringLiteral( "Cannot open file:\n%1\n\nThe file does not exist." ).arg( missing );
  QTest::newRow( "folder" ) << folder.path() << EncFileFormat::NotIso8211
                            << QStringLiteral( "Cannot open file:\n%1\n\nThe path is a folder, not a file." ).arg( folder.path() );
  QTest::newRow( "device" ) << QStringLiteral( "/dev/null" ) << EncFileFormat::NotIso8211
                            << QStringLiteral( "Cannot open file:\n/dev/null\n\nThe path is not a regular file." );
  QTest::newRow( "real S-101 cell" ) << TestData::path( "datasets/s101/101FR00471530.000" ) << EncFileFormat::Accepted << QStringLiteral( "untouched" );
  QTest::newRow( "real S-57 cell" ) << TestData::path( "datasets/s57/US5MA1BO.000" ) << EncFileFormat::S57 << s57Text.arg( "US5MA1BO.000" );
}

void TestViewerHelpers::formats()
{
  QFETCH( QString, path );
  // Only rows under the data folder depend on the real datasets; the generated files are checked
  // without asking for them.
  if ( path.startsWith( TestData::dataDir() ) )
    VESK_REQUIRE_REAL_DATA();
  QFETCH( EncFileFormat, format );
  // The preset text shows whether the check wrote a message: accepted rows expect it back
  // unchanged.
  QString message = QStringLiteral( "untouched" );
  QCOMPARE( checkEncFileFormat( path, message ), format );
  QTEST( message, "message" );
}

void TestViewerHelpers::dms_data()
{
  QTest::addColumn<double>( "value" );
  QTest::addColumn<bool>( "latitude" );
  QTest::addColumn<QString>( "text" );
  const QString deg( QChar( 0x00B0 ) );
  QTest::newRow( "12.5 N" ) << 12.5 << true << "12" + deg + " 30' 0.00\" N";
  // The letter has to come from the sign of the value itself: the whole degrees are 0 here and
  // would lose the minus.
  QTest::newRow( "-0.5 W" ) << -0.5 << false << "0" + deg + " 30' 0.00\" W";
  // Zero counts as east. Minutes are padded to two digits, seconds are not.
  QTest::newRow( "0 E" ) << 0.0 << false << "0" + deg + " 00' 0.00\" E";
  // 0.8568 degrees are 51.408 minutes, and 0.408 minutes are 24.48 seconds.
  QTest::newRow( "-33.8568 S" ) << -33.8568 << true << "33" + deg + " 51' 24.48\" S";
  // Just below a whole minute: the seconds round up and carry into the minutes.
  QTest::newRow( "47.4999999 N" ) << 47.4999999 << true << "47" + deg + " 30' 0.00\" N";
  // 0.9999999 degrees are 59 minutes and 59.99964 seconds, which is 60.00 at two decimals. The
  // carry makes 60 minutes, these carry in turn, and 4 degrees become 5.
  QTest::newRow( "carry into degrees" ) << -4.9999999 << false << "5" + deg + " 00' 0.00\" W";
  // The counterpart without a carry: 0.4999 degrees are 29.994 minutes, and 0.994 minutes are
  // 59.64 seconds.
  QTest::newRow( "47.4999 N" ) << 47.4999 << true << "47" + deg + " 29' 59.64\" N";
}

void TestViewerHelpers::dms()
{
  QFETCH( double, value );
  QFETCH( bool, latitude );
  QTEST( formatDMS( value, latitude ), "text" );
}

void TestViewerHelpers::queryGeometry()
{
  // A 4 x 4 square (clockwise) with a 2 x 2 hole in its middle.
  SurfacePrimitive surface;
  // Both rings are closed, and the hole runs the other way round than the outer ring.
  surface.outerRing = ring( { { 0, 0 }, { 0, 4 }, { 4, 4 }, { 4, 0 }, { 0, 0 } } );
  surface.innerRings.push_back( ring( { { 1, 1 }, { 3, 1 }, { 3, 3 }, { 1, 3 }, { 1, 1 } } ) );
  QVERIFY( surfaceContainsPoint( QgsPointXY( 0.5, 0.5 ), &surface ) );
  QVERIFY( !surfaceContainsPoint( QgsPointXY( 2, 2 ), &surface ) );
  // A point on an edge belongs to the surface, on the outer ring at x = 0 as well as on the rim of
  // the hole at x = 1.
  QVERIFY( surfaceContainsPoint( QgsPointXY( 0, 2 ), &surface ) );
  QVERIFY( surfaceContainsPoint( QgsPointXY( 1, 2 ), &surface ) );
  QVERIFY( !surfaceContainsPoint( QgsPointXY( 5, 2 ), &surface ) );
  QVERIFY( !surfaceContainsPoint( QgsPointXY( 0.5, 0.5 ), nullptr ) );

  CurvePrimitive curve;
  curve.points = ring( { { 0, 0 }, { 2, 0 }, { 2, 2 } } );
  // The tolerance is inclusive: a distance of exactly 0.1 is near, 0.11 is not.
  QVERIFY( curveNearPoint( QgsPointXY( 1, 0.1 ), &curve, 0.1 ) );
  QVERIFY( !curveNearPoint( QgsPointXY( 1, 0.11 ), &curve, 0.1 ) );
  // This point is 0.05 from the second segment, x = 2, and far from the first one's line end
  // tolerance only by that segment, so every segment has to be tried.
  QVERIFY( curveNearPoint( QgsPointXY( 2.05, 1 ), &curve, 0.1 ) );
  CurvePrimitive single;
  single.points = ring( { { 1, 1 } } );
  // One point makes no segment, so nothing is near it, not even the same position with a tolerance
  // of 1.
  QVERIFY( !curveNearPoint( QgsPointXY( 1, 1 ), &single, 1.0 ) );
}

void TestViewerHelpers::extents()
{
  // Only a rectangle without any extent is empty; a line along a parallel or a point still has one.
  QgsRectangle minimal;
  // setMinimal() leaves the minimum above the maximum, the state in which a rectangle has taken in
  // no point yet.
  minimal.setMinimal();
  QVERIFY( !hasExtent( minimal ) );
  QVERIFY( !hasExtent( QgsRectangle() ) );
  // Width 2 and height 0: a test for area would drop this line, and with it the layer of a dataset
  // that holds nothing else.
  QVERIFY( hasExtent( QgsRectangle( -1, 47, 1, 47 ) ) );
  QVERIFY( hasExtent( QgsRectangle( -1, 47, -1, 48 ) ) );
  QVERIFY( hasExtent( QgsRectangle( -1, 47, -1, 47 ) ) );
  // One coordinate that is not a number is enough to void the rectangle.
  QVERIFY( !hasExtent( QgsRectangle( 0, std::nan( "" ), 1, 1 ) ) );
}

void TestViewerHelpers::filterText()
{
  DatasetViewState state;
  QCOMPARE( state.subsetString(), QString() );
  // The codes go in unordered and come out sorted as numbers; as text, 120 would stand before 5.
  state.hiddenCodes = { 17, 5, 120, 12 };
  QCOMPARE( state.subsetString(), QStringLiteral( "\"NFTC\" NOT IN (5,12,17,120)" ) );
  // Code 12 is hidden already, but the state does not count soundings as hidden until it knows
  // that 12 is their code.
  QVERIFY( !state.soundingsHidden() );
  state.soundingCode = 12;
  QVERIFY( state.soundingsHidden() );
}

void TestViewerHelpers::ruleFailureBox_data()
{
  QTest::addColumn<QString>( "error" );
  //! What the box shows of it.
  QTest::addColumn<QString>( "shown" );
  // Text that would pass for a further line of the box if the break in front of it got through.
  // Each row puts another kind of break or control character there.
  const QString forged = QStringLiteral( "portrayed.rule: 99999" );
  QTest::newRow( "carriage return" ) << "/pc/Rules/Landmark.lua:3: own\r" + forged << "Landmark.lua:3: own\\r" + forged;
  QTest::newRow( "line separator" ) << QStringLiteral( "/pc/Rules/Landmark.lua:3: own\u2028" ) + forged << "Landmark.lua:3: own\\u2028" + forged;
  QTest::newRow( "NUL" ) << QStringLiteral( "Landmark.lua:3: own" ) + QChar( 0 ) + forged << "Landmark.lua:3: own\\x00" + forged;
  // A tab is the one control character that passes unchanged; the escape is spelled out as \x1b.
  QTest::newRow( "tab and escape" ) << "own\t\x1b[2J" + forged << "own\t\\x1b[2J" + forged;
}

void TestViewerHelpers::ruleFailureBox()
{
  // A rule's error, however made, stays on the line of its rule or module.
  QFETCH( QString, error );
  QFETCH( QString, shown );
  PortrayalEngine::RuleFailure rule;
  rule.name = QStringLiteral( "Landmark" );
  rule.error = error;
  rule.features = 23;
  // The module entry is a copy with no features, which changes its line from "Landmark (23
  // features): " to "Landmark: ". The two searches below can thus tell the lines apart although
  // the error is the same.
  PortrayalEngine::RuleFailure module = rule;
  module.features = 0;
  PortrayalEngine::RuleFailures failures;
  failures.failedModules = 1;
  failures.fallbackFeatures = 23;
  failures.modules << module;
  failures.rules << rule;
  RuleFailureSummary summary;
  summary.add( failures );
  const QString text = summary.text( QStringLiteral( "/logs/portrayal.log" ) );

  QVERIFY2( text.contains( "\nLandmark: " + shown + "\n" ), qPrintable( text ) );
  QVERIFY2( text.contains( "\nLandmark (23 features): " + shown ), qPrintable( text ) );
  // The whole box is scanned, not just the two lines, so a raw carriage return, NUL or line
  // separator fails wherever it turns up.
  for ( const QChar c : text )
    QVERIFY2( c == '\n' || c == '\t' || ( c.category() != QChar::Other_Control && c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph ),
              qPrintable( QStringLiteral( "U+%1 in the box" ).arg( c.unicode(), 4, 16, QChar( '0' ) ) ) );
}

namespace
{
//! The process's resident memory; 0 without /proc.
double residentMb()
{
  QFile statm( QStringLiteral( "/proc/self/statm" ) );
  if ( !statm.open( QIODevice::ReadOnly ) )
    return 0.0;
  // The second field of statm is the number of resident pages. With pages of 4096 bytes, 25600 of
  // them give 100 MB. A missing field reads as 0, like a missing /proc.
  return statm.readAll().split( ' ' ).value( 1 ).toDouble() * static_cast<double>( sysconf( _SC_PAGESIZE ) ) / 1048576.0;
}

//! \a count blocks of \a bytes from the heap, every page written, as a frame's layer images are.
std::vector<char *> writtenImages( int count, std::size_t bytes )
{
  std::vector<char *> images( static_cast<std::size_t>( count ) );
  for ( char *&image : images )
  {
    image = static_cast<char *>( std::malloc( bytes ) );
    // Memory that is only allocated need not be resident; writing it makes the pages show in
    // residentMb(). The caller frees the blocks.
    std::memset( image, 1, bytes );
  }
  return images;
}
} // namespace

void TestViewerHelpers::freedMemoryGoesBack()
{
#if !defined( __GLIBC__ )
  QSKIP( "the C library here offers no trim" );
#endif
  // 100 MB of small blocks under one that stays: the heap cannot shrink from its top, so only a
  // trim gives the pages of the freed ones back.
  std::vector<char *> blocks( 200000 );
  for ( char *&block : blocks )
  {
    block = static_cast<char *>( std::malloc( 512 ) );
    std::memset( block, 1, 512 );
  }
  char *kept = static_cast<char *>( std::malloc( 512 ) );
  std::memset( kept, 1, 512 );
  for ( char *block : blocks )
    std::free( block );
  // Read after the blocks are freed, so the figure still includes the pages that the heap holds on
  // to.
  const double before = residentMb();
  if ( before <= 0.0 )
    QSKIP( "no /proc here" );
  releaseFreedMemory();
  const double after = residentMb();
  // Freed only after the second reading: while it is allocated it pins the top of the heap.
  std::free( kept );
  QVERIFY2( before - after > 50.0, qPrintable( QStringLiteral( "%1 MB -> %2 MB" ).arg( before ).arg( after ) ) );

  // The layer images of a frame, freed: kept for the next frame until the release gives them back.
  keepFreedMemoryForReuse();
  // One image takes 6.4 million bytes, about 6.1 MB, and eight take about 49 MB. The 5 MB limit
  // below is less than one image, so even a single one handed back on free fails the test.
  constexpr std::size_t imageBytes = 1600 * 1000 * 4;
  const std::vector<char *> images = writtenImages( 8, imageBytes );
  const double drawn = residentMb();
  for ( char *image : images )
    std::free( image );
  const double freed = residentMb();
  QVERIFY2( drawn - freed < 5.0, qPrintable( QStringLiteral( "%1 MB -> %2 MB" ).arg( drawn ).arg( freed ) ) );
  // Keeping freed memory must not stop an explicit release: over 40 of the roughly 49 MB have to
  // go.
  releaseFreedMemory();
  const double released = residentMb();
  QVERIFY2( freed - released > 40.0, qPrintable( QStringLiteral( "%1 MB -> %2 MB" ).arg( freed ).arg( released ) ) );
}

void TestViewerHelpers::threadsShareHeaps()
{
#if !defined( __GLIBC__ )
  QSKIP( "the C library here keeps no heaps per thread" );
#else
  const auto heapCount = []() {
    char *text = nullptr;
    std::size_t size = 0;
    FILE *stream = open_memstream( &text, &size );
    malloc_info( 0, stream );
    // The stream has to be closed before text and size are read, since only a flush or close
    // brings them up to date. The buffer then belongs to the caller, hence the free below.
    std::fclose( stream );
    const int heaps = QByteArray( text, static_cast<int>( size ) ).count( "<heap nr=" );
    std::free( text );
    return heaps;
  };
  // The setting has to be in force before the threads start, as their first allocations are what
  // would create more heaps.
  keepFreedMemoryForReuse();
  const int before = heapCount();

  // Twice as many threads as a frame has layers, all allocating at once, as a canvas's render threads do.
  constexpr int threadCount = 16;
  std::mutex mutex;
  std::condition_variable allStarted;
  int started = 0;
  std::vector<std::thread> threads;
  for ( int i = 0; i < threadCount; ++i )
  {
    threads.emplace_back( [&]() {
      char *block = static_cast<char *>( std::malloc( 64 * 1024 ) );
      std::memset( block, 1, 64 * 1024 );
      std::unique_lock<std::mutex> lock( mutex );
      ++started;
      allStarted.notify_all();
      // Each thread holds its block until all 16 have one. Without the wait an early thread could
      // end and leave its heap to the next, and the count would stay low whatever the setting. The
      // predicate also covers a thread that arrives after the last notification.
      allStarted.wait( lock, [&]() { return started == threadCount; } );
      std::free( block );
    } );
  }
  for ( std::thread &thread : threads )
    thread.join();

  const int after = heapCount();
  // Heaps that existed before the threads do not go away, so a process already above kMaxHeaps is
  // only required not to add any.
  QVERIFY2( after <= std::max( before, kMaxHeaps ), qPrintable( QStringLiteral( "%1 heaps -> %2" ).arg( before ).arg( after ) ) );
#endif
}

void TestViewerHelpers::prefaultedPagesServeTheNextAllocations()
{
  keepFreedMemoryForReuse();
  // Free pages left by earlier tests go first; otherwise they would be in the first reading and
  // hide what the prefault adds.
  releaseFreedMemory();
  const double before = residentMb();
  if ( before <= 0.0 )
    QSKIP( "no /proc here" );
  // A small trial: when not even 64 KB can be mapped ahead, there is nothing to measure.
  if ( prefaultHeap( 64 * 1024 ) == 0 )
    QSKIP( "the system maps no pages ahead" );

  // Mapped in steps on the event loop, then freed: the pages stay with the heap.
  constexpr std::size_t imageBytes = 1600 * 1000 * 4;
  QObject owner;
  // Eight steps of one image each, about 49 MB together.
  prefaultHeapInSteps( &owner, 8 * imageBytes, imageBytes );
  // The macro runs the event loop that the steps need. They are over once the owner has no child
  // objects left, so the owner has to live until then.
  QTRY_VERIFY( owner.findChildren<QObject *>().isEmpty() );
  const double mapped = residentMb();
  QVERIFY2( mapped - before > 40.0, qPrintable( QStringLiteral( "%1 MB -> %2 MB" ).arg( before ).arg( mapped ) ) );

  // A frame's images written whole find their pages there.
  const std::vector<char *> images = writtenImages( 8, imageBytes );
  const double drawn = residentMb();
  for ( char *image : images )
    std::free( image );
  releaseFreedMemory();
  // Images without waiting pages would add about 49 MB; growth below 10 MB shows that they were
  // served from the mapped ones.
  QVERIFY2( drawn - mapped < 10.0, qPrintable( QStringLiteral( "%1 MB -> %2 MB" ).arg( mapped ).arg( drawn ) ) );
}

VESK_QGIS_TEST_MAIN( TestViewerHelpers )
#include "tst_app_viewerhelpers.moc"
