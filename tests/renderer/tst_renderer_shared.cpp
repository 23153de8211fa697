/*
 * Compares the two answers a ScaleBand gives, its direct test of a scale and the filter expression
 * it writes for QGIS, over a table of limits and map scales. A second test follows lines into
 * render.log: with the channel closed they must vanish without creating a folder or file, and with
 * it open the builders' lines and the logger's own must arrive complete. The order inside that
 * test matters, since the drop checks have to run before the channel is opened.
 */
#include "diagnostics/DebugLogger.h"
#include "portrayal/instructions/DrawingInstruction.h"
#include "renderer/ChartLayers.h"
#include "renderer/RenderLog.h"
#include "renderer/ScaleBand.h"

#include "QgisTestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <qgsexpression.h>
#include <qgsexpressioncontext.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <algorithm>

class TestRendererShared : public QObject
{
    Q_OBJECT

  private slots:
    void scaleBands_data();
    void scaleBands();
    void renderLog();
};

void TestRendererShared::scaleBands_data()
{
  QTest::addColumn<int>( "scaleMinimum" );
  QTest::addColumn<int>( "scaleMaximum" );
  QTest::addColumn<double>( "mapScale" );
  QTest::addColumn<bool>( "shown" );

  // SCAMIN 50000: shown from 1:50,000 inwards.
  QTest::newRow( "inside the scale minimum" ) << 50000 << 0 << 20000.0 << true;
  QTest::newRow( "at the scale minimum" ) << 50000 << 0 << 50000.0 << true;
  QTest::newRow( "beyond the scale minimum" ) << 50000 << 0 << 100000.0 << false;
  // The rules' "infinite" scale minimum: no bound at all, even zoomed out past it.
  QTest::newRow( "infinite scale minimum" ) << 2147483647 << 0 << 5.0e7 << true;
  QTest::newRow( "infinite scale minimum, zoomed far out" ) << 2147483647 << 0 << 5.0e9 << true;
  // The infinite minimum lifts one bound only: 1:5,000 is still closer in than the maximum of
  // 1:10,000, so the band hides it.
  QTest::newRow( "infinite scale minimum with a maximum" ) << 2147483647 << 10000 << 5000.0 << false;
  QTest::newRow( "below the scale maximum" ) << 0 << 10000 << 5000.0 << false;
  QTest::newRow( "above the scale maximum" ) << 0 << 10000 << 20000.0 << true;
  QTest::newRow( "inside a band" ) << 90000 << 10000 << 40000.0 << true;
  QTest::newRow( "outside a band" ) << 90000 << 10000 << 95000.0 << false;
  // Zero as the minimum and a negative maximum both count as no limit, so even 1:1,000,000,000 is
  // shown.
  QTest::newRow( "unbounded" ) << 0 << -1 << 1.0e9 << true;
}

void TestRendererShared::scaleBands()
{
  QFETCH( int, scaleMinimum );
  QFETCH( int, scaleMaximum );
  QFETCH( double, mapScale );
  QFETCH( bool, shown );

  const ScaleBand band( scaleMinimum, scaleMaximum );
  QCOMPARE( band.contains( mapScale ), shown );

  const QString filter = band.filterExpression();
  // An empty filter has to mean exactly "no bounds"; a bounded band with an empty filter would be
  // drawn at every scale.
  QCOMPARE( filter.isEmpty(), band.isUnbounded() );
  if ( filter.isEmpty() )
    return;
  QgsExpressionContext context;
  // The context takes ownership of the scope in appendScope, so it is not deleted here.
  QgsExpressionContextScope *scope = new QgsExpressionContextScope();
  scope->setVariable( QStringLiteral( "map_scale" ), mapScale );
  context.appendScope( scope );
  QgsExpression expression( filter );
  QVERIFY2( !expression.hasParserError(), qPrintable( filter ) );
  QCOMPARE( expression.evaluate( &context ).toBool(), shown );
}

void TestRendererShared::renderLog()
{
  const QString logs = QCoreApplication::applicationDirPath() + "/logs";
  const QString path = logs + "/render.log";
  // Clears what an earlier run left, or the checks for a missing folder and file would fail on old
  // output.
  QDir( logs ).removeRecursively();

  // Without the channel the line is dropped, also where a logs folder beside the program exists:
  // that folder may be a viewer's.
  pointLayerLog( "dropped" );
  QVERIFY( !QDir( logs ).exists() );
  QVERIFY( QDir().mkpath( logs ) );
  curveLayerLog( "dropped" );
  QVERIFY( !QFileInfo::exists( path ) );

  // While the channel owns the file, builder lines and channel lines all land whole.
  DebugLogger *logger = DebugLogger::instance();
  logger->setEnabled( true );
  logger->setLevel( 3 );
  QVERIFY( logger->openChannel( "render", path.toStdString() ) );
  // The two writers take turns, so that a line of one that cut into a line of the other would
  // spoil the counts below.
  for ( int i = 0; i < 50; ++i )
  {
    logger->log( 2, "render", "channel line %d\n", i );
    surfaceLayerLog( QStringLiteral( "builder line %1" ).arg( i ) );
  }
  // The file is read while the channel is still open, so buffered lines have to be written out
  // first.
  logger->flushAll();

  QFile file( path );
  QVERIFY( file.open( QIODevice::ReadOnly ) );
  const QStringList lines = QString::fromUtf8( file.readAll() ).split( '\n', Qt::SkipEmptyParts );
  int channelLines = 0;
  int builderLines = 0;
  for ( const QString &line : lines )
  {
    if ( line.startsWith( "[SurfaceLayer] builder line " ) )
      ++builderLines;
    else if ( line.contains( "[INFO] channel line " ) )
      ++channelLines;
  }
  QCOMPARE( builderLines, 50 );
  QCOMPARE( channelLines, 50 );
  QVERIFY( !lines.join( '\n' ).contains( "dropped" ) );
}

VESK_QGIS_TEST_MAIN( TestRendererShared )
#include "tst_renderer_shared.moc"
