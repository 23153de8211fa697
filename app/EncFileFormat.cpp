/*
 * Turns the dataset library's verdict on a file into the viewer's result code and a translated
 * text for the user. checkEncFileFormat() has the file identified once and hands that same verdict
 * to encRefusalMessage(), which can also be called alone with a verdict obtained elsewhere.
 * Neither function keeps anything between calls.
 */
#include "app/EncFileFormat.h"

#include "s101/DatasetFileFormat.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace
{
// The context string is part of the key of each translation: changed here alone, existing
// translations no longer match and the source text is shown.
QString tr( const char *text )
{
  return QCoreApplication::translate( "VeskS101MainWin", text );
}
} // namespace

EncFileFormat checkEncFileFormat( const QString &path, QString &message, QString *reason )
{
  const DatasetFileCheck check = identifyDatasetFile( path );
  if ( check.isS101() )
    return EncFileFormat::Accepted;
  if ( reason )
    *reason = check.reason;
  message = encRefusalMessage( path, check );
  switch ( check.kind )
  {
    case DatasetFileKind::S57:
      return EncFileFormat::S57;
    case DatasetFileKind::S63:
      return EncFileFormat::S63;
    // Missing, unreadable and empty files, folders, and files of another product or an update all
    // end here; only the message and the reason tell them apart.
    default:
      return EncFileFormat::NotIso8211;
  }
}

QString encRefusalMessage( const QString &path, const DatasetFileCheck &check )
{
  const QString name = QFileInfo( path ).fileName();
  const QString cannotOpen = tr( "Cannot open file:\n%1" ).arg( path );
  switch ( check.kind )
  {
    case DatasetFileKind::S57:
      return tr( "The selected file is an S-57 ENC file, not S-101.\n\nThis viewer supports S-101 ENC files only. S-57 files use a different data model and cannot be loaded.\n\nFile: %1" ).arg( name );
    case DatasetFileKind::S63:
      return tr( "The selected file appears to be an S-63 ENC file (encrypted S-57).\n\nS-63 decryption is not supported by this viewer. Only S-101 ENC files can be loaded.\n\nFile: %1" ).arg( name );
    case DatasetFileKind::NotS101:
    case DatasetFileKind::S101Update:
      // Both values go into one arg() call, so a "%2" inside the reason is not taken for a
      // placeholder.
      return tr( "The selected file cannot be loaded: %1.\n\nThis viewer loads S-101 ENC base datasets only.\n\nFile: %2" ).arg( check.reason, name );
    case DatasetFileKind::Missing:
      return cannotOpen + tr( "\n\nThe file does not exist." );
    case DatasetFileKind::Folder:
      return cannotOpen + tr( "\n\nThe path is a folder, not a file." );
    case DatasetFileKind::Unreadable:
      return check.systemError.isEmpty() ? cannotOpen + tr( "\n\nThe path is not a regular file." )
                                         : cannotOpen + tr( "\n\nThe file cannot be read: %1." ).arg( check.systemError );
    // These kinds share the general text after the switch.
    case DatasetFileKind::Empty:
    case DatasetFileKind::NotIso8211:
    case DatasetFileKind::S101:
      break;
  }
  return tr( "The selected file is not a valid ENC file.\n\nIt does not have an ISO 8211 structure and cannot be loaded.\n\nFile: %1" ).arg( name );
}
