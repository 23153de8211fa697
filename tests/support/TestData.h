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

//! Absolute paths of the datasets in datasets/<sub> ("s101", "s164", "s57"), sorted by name.
QStringList datasets( const QString &sub );

//! Path of a file under the data folder.
QString path( const QString &relative );
}

//! Skips the current test, loudly, when the real data is absent.
#define VESK_REQUIRE_REAL_DATA() \
  do { \
    if ( !TestData::available() ) \
    { \
      qWarning( "REAL DATA MISSING: %s has no IHO data; set S101_DATA_DIR", qPrintable( TestData::dataDir() ) ); \
      QSKIP( "real IHO data missing (S101_DATA_DIR)" ); \
    } \
  } while ( false )
