/*
 * Tells S-101 datasets from other files in two stages. Before the parse, identifyDatasetFile()
 * rules out paths that are not readable regular files and passes the first bytes to
 * identifyDatasetBytes(), which looks for an ISO/IEC 8211 leader and then for signs of S-57. After
 * the parse, identifyDatasetRecord() judges the DSID, since bytes that pass the first stage may
 * still belong to another product or an update. The first test that fails decides the kind and the
 * reason.
 */
#include "s101/DatasetFileFormat.h"

#include "s101/Iso8211Leader.h"
#include "s101/S101DatasetRecords.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>

namespace
{
// The descriptive record names its fields near its start: 512 bytes hold the directory.
constexpr std::size_t headSize = 512;
// Encrypted records follow the leader and directory; the first 200 bytes say nothing of them.
constexpr std::size_t encryptedFrom = 200;
// Up to five unexplained control bytes still count as plain S-57; the sixth makes the file S-63.
constexpr int maxStrayControlBytes = 5;

QString tr( const char *text )
{
  return QCoreApplication::translate( "DatasetFileFormat", text );
}

DatasetFileCheck refusal( DatasetFileKind kind, const QString &reason, const QString &systemError = QString() )
{
  return DatasetFileCheck { kind, reason, systemError, {} };
}

bool contains( const quint8 *bytes, std::size_t size, const char *needle )
{
  // Wraps the bytes without copying them, so head must not outlive the caller's buffer.
  const QByteArray head = QByteArray::fromRawData( reinterpret_cast<const char *>( bytes ), static_cast<int>( size ) );
  return head.contains( needle );
}

QString text( const std::string &bytes )
{
  return QString::fromUtf8( bytes.data(), static_cast<int>( bytes.size() ) ).trimmed();
}

//! An update's dataset name ends in its update number: "101FR00369300.001".
bool namesAnUpdate( const QString &datasetName )
{
  const int dot = datasetName.lastIndexOf( QLatin1Char( '.' ) );
  if ( dot < 0 )
    return false;
  bool number = false;
  const int update = datasetName.mid( dot + 1 ).toInt( &number );
  // A suffix of 001 gives 1 and is an update, 000 gives 0 and is not, and a suffix that is no
  // number fails the conversion.
  return number && update > 0;
}

int strayControlBytes( const quint8 *bytes, std::size_t size )
{
  int count = 0;
  // With 200 bytes or fewer the loop never runs and the count is 0, so such a short S-57 head is
  // never taken for S-63.
  for ( std::size_t i = std::min( size, encryptedFrom ); i < size; ++i )
  {
    const quint8 c = bytes[i];
    // Exempt are zero, tab, line feed, carriage return and the ISO/IEC 8211 terminators 0x1E and
    // 0x1F.
    if ( c < 0x20 && c != 0x00 && c != 0x09 && c != 0x0A && c != 0x0D && c != 0x1E && c != 0x1F )
      ++count;
  }
  return count;
}
} // namespace

DatasetFileCheck identifyDatasetBytes( const quint8 *bytes, std::size_t size )
{
  if ( !bytes || size == 0 )
    return refusal( DatasetFileKind::Empty, tr( "Error reading S-101 file: the file is empty" ) );
  size = std::min( size, headSize );
  if ( !checkIso8211Leader( bytes, static_cast<quint32>( size ) ) )
    return refusal( DatasetFileKind::NotIso8211, tr( "Error: Not an S-101 format file: it has no ISO/IEC 8211 structure" ) );
  // Without VRID the default check is returned, whose kind is S101; it is provisional until the
  // DSID has been read.
  if ( !contains( bytes, size, "VRID" ) )
    return DatasetFileCheck();
  if ( strayControlBytes( bytes, size ) > maxStrayControlBytes )
    return refusal( DatasetFileKind::S63, tr( "Error: Not an S-101 format file: it appears to be an S-63 (encrypted S-57) cell" ) );
  return refusal( DatasetFileKind::S57, tr( "Error: Not an S-101 format file: it is an S-57 cell" ) );
}

DatasetFileCheck identifyDatasetFile( const QString &path )
{
  const QFileInfo info( path );
  if ( path.isEmpty() || !info.exists() )
    return refusal( DatasetFileKind::Missing, tr( "Error reading S-101 file: the file does not exist" ) );
  // Tested before isFile(), which is false for a folder too and would report it as Unreadable.
  if ( info.isDir() )
    return refusal( DatasetFileKind::Folder, tr( "Error reading S-101 file: the path is a folder, not a file" ) );
  // A pipe or a device could block the reader or never end.
  if ( !info.isFile() )
    return refusal( DatasetFileKind::Unreadable, tr( "Error reading S-101 file: the path is not a regular file" ) );
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return refusal( DatasetFileKind::Unreadable, tr( "Error reading S-101 file: the file cannot be opened (%1)" ).arg( file.errorString() ),
                    file.errorString() );
  const QByteArray head = file.read( static_cast<qint64>( headSize ) );
  return identifyDatasetBytes( reinterpret_cast<const quint8 *>( head.constData() ), static_cast<std::size_t>( head.size() ) );
}

DatasetFileCheck identifyDatasetRecord( const DsidRecord *dsid )
{
  if ( !dsid )
    return refusal( DatasetFileKind::NotS101, tr( "not an S-101 dataset: no DSID" ) );
  DatasetFileCheck check;
  const QString product = text( dsid->prsp );
  if ( product.isEmpty() )
    check.oddities << tr( "no product specification in the DSID" );
  else if ( product.contains( QLatin1String( "S101" ), Qt::CaseInsensitive ) )
    check.oddities << tr( "the product specification spelt %1" ).arg( product );
  else if ( !product.contains( QLatin1String( "S-101" ), Qt::CaseInsensitive ) )
    return refusal( DatasetFileKind::NotS101, tr( "not an S-101 dataset: the product specification is %1" ).arg( product ) );

  const QString profile = text( dsid->prof );
  const QString name = text( dsid->dsnm );
  // Profile 2 settles it whatever the name; profile 1 overrides the name; with another or no
  // profile, a name ending in .001 is enough to refuse.
  if ( profile == QLatin1String( "2" ) || ( profile != QLatin1String( "1" ) && namesAnUpdate( name ) ) )
    return refusal( DatasetFileKind::S101Update, tr( "an S-101 update file: updates are not applied" ) );
  // The profile says what the file is; a name is only a name.
  if ( namesAnUpdate( name ) )
    check.oddities << tr( "a base dataset named %1, like an update" ).arg( name );
  return check;
}
