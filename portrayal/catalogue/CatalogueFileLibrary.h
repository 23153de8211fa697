#pragma once

#include "portrayal/catalogue/PortrayalCatalogue.h"

#include <QDir>
#include <QHash>
#include <QString>

// Shared by the libraries that keep one record per file the catalogue index lists (line styles,
// area fills). A record type has the members id and file.
namespace CatalogueFileLibrary
{
/**
 * Fills \a records with one record per listed item: its id, its file (\a dir prefixed) and, with
 * \a parseFiles, what \a parseFile reads from that file below \a rootPath. A file that cannot be
 * read still leaves its record listed, with the defaults. False when nothing is listed.
 */
template<class Record>
bool load( QHash<QString, Record> &records, const QHash<QString, CatalogueItem> &listed, const QString &dir,
           const QString &rootPath, bool parseFiles, bool ( *parseFile )( const QString &, Record & ) )
{
  records.clear();
  if ( listed.isEmpty() )
    return false;

  const QDir root( rootPath );
  for ( auto it = listed.constBegin(); it != listed.constEnd(); ++it )
  {
    Record record;
    record.id = it.key();
    record.file = dir + it.value().fileName;
    if ( parseFiles )
      parseFile( root.filePath( record.file ), record );
    records.insert( record.id, record );
  }
  return !records.isEmpty();
}

//! The record with exactly this id, or null. Valid until \a records changes.
template<class Record>
const Record *find( const QHash<QString, Record> &records, const QString &id )
{
  const auto it = records.constFind( id );
  return it == records.constEnd() ? nullptr : &it.value();
}
} // namespace CatalogueFileLibrary
