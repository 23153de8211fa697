#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>

class DsidRecord;

//! What a file is, judged before the parse from where it lies and from its first bytes, then from its DSID record.
enum class DatasetFileKind
{
  S101,       //!< ISO/IEC 8211 without the vector records of S-57: read as S-101
  NotS101,    //!< ISO/IEC 8211 without a DSID record naming S-101 (an exchange catalogue, another product)
  S101Update, //!< an S-101 update file, which only amends its base dataset
  S57,        //!< an S-57 cell
  S63,        //!< an S-63 cell (S-57 with encrypted records)
  NotIso8211, //!< no ISO/IEC 8211 leader
  Empty,      //!< a file without a byte
  Missing,    //!< nothing at the path
  Folder,     //!< the path names a folder
  Unreadable, //!< a file that cannot be opened, or no regular file
};

//! The kind of a file, with the reason it is refused in one line (empty for S101).
struct DatasetFileCheck
{
  DatasetFileKind kind = DatasetFileKind::S101;
  QString reason;
  //! What the system said when an unreadable file did not open.
  QString systemError;
  //! What the DSID of an S-101 file says against a base dataset of S-101 without naming anything
  //! else, read past; one phrase each.
  QStringList oddities;

  bool isS101() const { return kind == DatasetFileKind::S101; }
};

/**
 * Judges the first bytes of a file (at most the first 512 count): an ISO/IEC 8211 leader,
 * then the S-57 vector record field VRID, which S-101 does not have, and control bytes that
 * neither text nor the terminators explain, the sign of S-63's encryption.
 */
DatasetFileCheck identifyDatasetBytes( const quint8 *bytes, std::size_t size );

//! As identifyDatasetBytes(), after making sure that \a path is a regular file that opens.
DatasetFileCheck identifyDatasetFile( const QString &path );

/**
 * Judges a file read as ISO/IEC 8211 by its dataset record (null when it has none). Refused is
 * only what the DSID positively says is something else: another product, or an update (application
 * profile 2; without a base profile, also a dataset name whose extension is an update number
 * other than 000). A base profile with such a name, an empty product (PRSP) and S-101 spelt
 * without its hyphen are read, as oddities.
 */
DatasetFileCheck identifyDatasetRecord( const DsidRecord *dsid );
