#include "app/EncFileFormat.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace
{
QString tr( const char *text )
{
  return QCoreApplication::translate( "VeskS101MainWin", text );
}

bool isDigit( char c )
{
  return c >= '0' && c <= '9';
}

bool allDigits( const QByteArray &bytes, int from, int to )
{
  for ( int i = from; i <= to; ++i )
  {
    if ( !isDigit( bytes.at( i ) ) )
      return false;
  }
  return true;
}

//! The leader of an ISO/IEC 8211 record: lengths and addresses in digits where the standard puts them.
bool hasIso8211Leader( const QByteArray &bytes )
{
  if ( bytes.size() < 24 )
    return false;
  return allDigits( bytes, 0, 4 ) && allDigits( bytes, 10, 11 ) && allDigits( bytes, 12, 16 ) && allDigits( bytes, 20, 21 )
         && static_cast<unsigned char>( bytes.at( 22 ) ) >= 0x20 && isDigit( bytes.at( 23 ) );
}

//! Control bytes that neither text nor the ISO/IEC 8211 terminators explain: a sign of encrypted content.
int strayControlBytes( const QByteArray &bytes )
{
  const int n = bytes.size();
  int count = 0;
  for ( int i = qMin( n, 200 ); i < qMin( n, 512 ); ++i )
  {
    const unsigned char c = static_cast<unsigned char>( bytes.at( i ) );
    if ( c < 0x20 && c != 0x00 && c != 0x09 && c != 0x0A && c != 0x0D && c != 0x1E && c != 0x1F )
      ++count;
  }
  return count;
}
} // namespace

EncFileFormat checkEncFileFormat( const QString &path, QString &message )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
  {
    message = tr( "Cannot open file:\n%1" ).arg( path );
    return EncFileFormat::NotIso8211;
  }
  const QByteArray head = file.read( 512 );
  file.close();

  const QString name = QFileInfo( path ).fileName();
  if ( !hasIso8211Leader( head ) )
  {
    message = tr( "The selected file is not a valid ENC file.\n\nIt does not have an ISO 8211 structure and cannot be loaded.\n\nFile: %1" ).arg( name );
    return EncFileFormat::NotIso8211;
  }
  // S-101 has no VRID field; S-57 and S-63 cells have one in their descriptive record.
  if ( !head.contains( "VRID" ) )
    return EncFileFormat::Accepted;

  if ( strayControlBytes( head ) > 5 )
  {
    message = tr( "The selected file appears to be an S-63 ENC file (encrypted S-57).\n\nS-63 decryption is not supported by this viewer. Only S-101 ENC files can be loaded.\n\nFile: %1" ).arg( name );
    return EncFileFormat::S63;
  }
  message = tr( "The selected file is an S-57 ENC file, not S-101.\n\nThis viewer supports S-101 ENC files only. S-57 files use a different data model and cannot be loaded.\n\nFile: %1" ).arg( name );
  return EncFileFormat::S57;
}
