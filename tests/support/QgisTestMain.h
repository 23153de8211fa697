#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <qgsapplication.h>

/**
 * main() of a test program that needs QGIS: private runtime and cache folders
 * (Qt warns without the first, and the SVG cache must not land in the user's
 * home), PROJ_LIB left unset unless proj.db is beside the executable, then
 * QGIS set up around the test run.
 */
namespace QgisTestMain
{
template<class TestObject>
int run( int argc, char **argv )
{
  QTemporaryDir scratch;
  const QString runtime = scratch.filePath( QStringLiteral( "runtime" ) );
  QDir().mkpath( runtime );
  QFile::setPermissions( runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  qputenv( "XDG_RUNTIME_DIR", runtime.toLocal8Bit() );
  qputenv( "XDG_CACHE_HOME", scratch.filePath( QStringLiteral( "cache" ) ).toLocal8Bit() );
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  qunsetenv( "PROJ_LIB" );

  QgsApplication app( argc, argv, true );
  const QString prefix = qEnvironmentVariableIsEmpty( "QGIS_PREFIX_PATH" ) ? QStringLiteral( "/usr" )
                                                                            : qEnvironmentVariable( "QGIS_PREFIX_PATH" );
  QgsApplication::setPrefixPath( prefix, true );
  QgsApplication::init( scratch.filePath( QStringLiteral( "profile" ) ) );
  QgsApplication::initQgis();
  int status = 0;
  {
    TestObject test;
    status = QTest::qExec( &test, argc, argv );
  }
  QgsApplication::exitQgis();
  return status;
}
} // namespace QgisTestMain

#define VESK_QGIS_TEST_MAIN( TestObject ) \
  int main( int argc, char **argv ) { return QgisTestMain::run<TestObject>( argc, argv ); }
