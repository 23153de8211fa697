#pragma once

#include "s101/DatasetFileFormat.h"

#include <QString>

//! What the format check makes of a file, before any parse.
enum class EncFileFormat
{
  Accepted = 0,     //!< ISO/IEC 8211 without S-57 vector records: parsed as S-101
  S57 = 1,          //!< an S-57 cell
  S63 = 2,          //!< an S-63 (encrypted S-57) cell
  NotIso8211 = 3,   //!< not ISO/IEC 8211, or not readable
};

/**
 * Has the dataset library identify the file at \a path (from its first 512 bytes). For every
 * result but Accepted, \a message gets the text to show the user and \a reason, when given,
 * the library's one-line reason for the logs; for Accepted both are left as they were.
 */
EncFileFormat checkEncFileFormat( const QString &path, QString &message, QString *reason = nullptr );

//! The text to show the user for a file that the dataset library refused, naming the file.
QString encRefusalMessage( const QString &path, const DatasetFileCheck &check );
