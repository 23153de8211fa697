#pragma once

#include <qgsapplication.h>

#include <QtTest/QtTest>

//! main() of a test program that needs QGIS: the application, its providers and registries.
#define VESK_QGIS_TEST_MAIN( TestObject ) \
  int main( int argc, char **argv ) \
  { \
    QgsApplication app( argc, argv, true ); \
    QgsApplication::init(); \
    QgsApplication::initQgis(); \
    TestObject test; \
    const int result = QTest::qExec( &test, argc, argv ); \
    QgsApplication::exitQgis(); \
    return result; \
  }
