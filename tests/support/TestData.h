#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

namespace TestData
{
//! The folder of the real IHO data: S101_DATA_DIR from the environment, else the configured default.
QString dataDir();

//! True when the real data folder holds the catalogues and datasets.
bool available();

//! True when the run must have the real data (S101_DATA_REQUIRED set and not "0").
bool required();

//! Absolute paths of the datasets in datasets/<sub> ("s101", "s164", "s57"), sorted by name.
QStringList datasets( const QString &sub );

//! Path of a file under the data folder.
QString path( const QString &relative );

/**
 * Copies the real Portrayal Catalogue's index and rule files (not its symbols or styles) into
 * \a folder, for tests that replace a rule; returns \a folder, or an empty text when a copy failed.
 */
QString copyPortrayalRules( const QString &folder );

/**
 * Puts \a before ahead of the function line of \a rule in the copy under \a folder, \a body right
 * after it and \a after at the end of the rule file; false when the file or its function line is missing.
 */
bool editRule( const QString &folder, const QByteArray &rule, const QByteArray &before, const QByteArray &body, const QByteArray &after = QByteArray() );
}

/**
 * Skips the current test when the real data is absent: the warning line tells ctest to count the
 * program as skipped, not passed. Where S101_DATA_REQUIRED is set (CI), the data must be there and
 * its absence fails the test.
 */
#define VESK_REQUIRE_REAL_DATA() \
  do { \
    if ( !TestData::available() ) \
    { \
      if ( TestData::required() ) \
        QFAIL( qPrintable( QStringLiteral( "real IHO data required (S101_DATA_REQUIRED) but missing in %1" ).arg( TestData::dataDir() ) ) ); \
      qWarning( "REAL DATA MISSING: %s has no IHO data; set S101_DATA_DIR", qPrintable( TestData::dataDir() ) ); \
      QSKIP( "real IHO data missing (S101_DATA_DIR)" ); \
    } \
  } while ( false )
