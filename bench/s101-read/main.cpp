// s101-read [FILE...]: reads each real cell from memory up to its data records and prints the
// throughput. Without arguments it takes every cell of datasets/s101 and datasets/s164 under
// S101_DATA_DIR. Run it on a Release build.
//
// Per cell: the first (cold) run, then the median of the warm runs that follow (at least 5, about
// a second in all), each timing the decode alone; the copy of the bytes into the dataset and its
// destruction are not timed. MB are 10^6 bytes.
// The closing lines compare the time per byte of the largest cell with that of the smallest
// SHOM cell (101FR*), which shows whether the cost grows linearly with the size.

#include "s101/VeskS101Dataset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
struct Result
{
  QString name;
  qint64 bytes = 0;
  qint64 records = 0;
  double seconds = 0.0;
};

QStringList defaultCells()
{
  const QByteArray env = qgetenv( "S101_DATA_DIR" );
  const QString dataDir = env.isEmpty() ? QStringLiteral( VESK_DATA_DIR ) : QString::fromLocal8Bit( env );
  QStringList cells;
  for ( const QString &sub : { QStringLiteral( "s101" ), QStringLiteral( "s164" ) } )
  {
    const QDir dir( dataDir + QStringLiteral( "/datasets/" ) + sub );
    for ( const QString &name : dir.entryList( { QStringLiteral( "*.000" ) }, QDir::Files, QDir::Name ) )
      cells << dir.absoluteFilePath( name );
  }
  return cells;
}

bool measure( const QString &path, Result &result )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
  {
    std::fprintf( stderr, "cannot open %s\n", qPrintable( path ) );
    return false;
  }
  const QByteArray content = file.readAll();
  const std::vector<quint8> bytes( content.constData(), content.constData() + content.size() );
  result.name = QFileInfo( path ).fileName();
  result.bytes = content.size();

  std::vector<double> runs;
  double total = 0.0;
  // The previous run's dataset is destroyed only after the next decode, so that its freed memory
  // is reused instead of being handed back to the system and faulted in again: the runs after the
  // first measure the decoder on a warm heap. The first run shows the cold cost.
  std::unique_ptr<VeskS101Dataset> previous;
  while ( runs.size() < 6 || ( total < 1.0 && runs.size() < 1000 ) )
  {
    auto dataset = std::make_unique<VeskS101Dataset>();
    dataset->fileBytes = bytes;
    dataset->fileSize = static_cast<quint32>( bytes.size() );
    QString errorText;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = dataset->readRecords( errorText );
    const auto stop = std::chrono::steady_clock::now();
    if ( !ok )
    {
      std::fprintf( stderr, "%s: %s\n", qPrintable( result.name ), qPrintable( errorText ) );
      return false;
    }
    result.records = static_cast<qint64>( dataset->records.size() );
    const double seconds = std::chrono::duration<double>( stop - start ).count();
    runs.push_back( seconds );
    total += seconds;
    previous = std::move( dataset );
  }
  const double cold = runs.front();
  runs.erase( runs.begin() );
  std::sort( runs.begin(), runs.end() );
  result.seconds = runs[runs.size() / 2];

  std::printf( "file: %s\n", qPrintable( result.name ) );
  std::printf( "bytes: %lld\n", static_cast<long long>( result.bytes ) );
  std::printf( "records: %lld\n", static_cast<long long>( result.records ) );
  std::printf( "runs: %zu\n", runs.size() );
  std::printf( "ms.cold: %.3f\n", cold * 1e3 );
  std::printf( "ms: %.3f\n", result.seconds * 1e3 );
  std::printf( "MB/s: %.1f\n", result.bytes / result.seconds / 1e6 );
  std::printf( "records/s: %.0f\n", result.records / result.seconds );
  std::printf( "ns/byte: %.3f\n\n", result.seconds * 1e9 / result.bytes );
  return true;
}
} // namespace

int main( int argc, char **argv )
{
  QStringList cells;
  for ( int i = 1; i < argc; ++i )
    cells << QString::fromLocal8Bit( argv[i] );
  if ( cells.isEmpty() )
    cells = defaultCells();
  if ( cells.isEmpty() )
  {
    std::fprintf( stderr, "no cells found; set S101_DATA_DIR or name the files\n" );
    return 2;
  }

  std::vector<Result> results;
  bool ok = true;
  for ( const QString &cell : cells )
  {
    Result r;
    if ( measure( cell, r ) )
      results.push_back( r );
    else
      ok = false;
  }

  const Result *largest = nullptr;
  const Result *smallestShom = nullptr;
  for ( const Result &r : results )
  {
    if ( !largest || r.bytes > largest->bytes )
      largest = &r;
    if ( r.name.startsWith( QLatin1String( "101FR" ) ) && ( !smallestShom || r.bytes < smallestShom->bytes ) )
      smallestShom = &r;
  }
  if ( largest && smallestShom )
  {
    const double ratio = ( largest->seconds / largest->bytes ) / ( smallestShom->seconds / smallestShom->bytes );
    std::printf( "largest: %s\n", qPrintable( largest->name ) );
    std::printf( "smallest.shom: %s\n", qPrintable( smallestShom->name ) );
    std::printf( "time.per.byte.ratio: %.2f\n", ratio );
  }
  return ok ? 0 : 1;
}
