#include "diagnostics/DebugLogger.h"
#include "portrayal/instructions/DrawingInstruction.h"
#include "renderer/ChartLayers.h"
#include "renderer/RecordIdFilter.h"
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
    void recordIdFilters_data();
    void recordIdFilters();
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
  QTest::newRow( "infinite scale minimum with a maximum" ) << 2147483647 << 10000 << 5000.0 << false;
  QTest::newRow( "below the scale maximum" ) << 0 << 10000 << 5000.0 << false;
  QTest::newRow( "above the scale maximum" ) << 0 << 10000 << 20000.0 << true;
  QTest::newRow( "inside a band" ) << 90000 << 10000 << 40000.0 << true;
  QTest::newRow( "outside a band" ) << 90000 << 10000 << 95000.0 << false;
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

  QgsRuleBasedRenderer::Rule rule( nullptr );
  band.applyTo( &rule );
  QCOMPARE( rule.isScaleOK( mapScale ), shown );
  QCOMPARE( rule.minimumScale(), scaleMinimum > 0 && scaleMinimum < 2147483647 ? double( scaleMinimum ) : 0.0 );
  QCOMPARE( rule.maximumScale(), scaleMaximum > 0 ? double( scaleMaximum ) : 0.0 );

  const QString filter = band.filterExpression();
  QCOMPARE( filter.isEmpty(), band.isUnbounded() );
  if ( filter.isEmpty() )
    return;
  QgsExpressionContext context;
  QgsExpressionContextScope *scope = new QgsExpressionContextScope();
  scope->setVariable( QStringLiteral( "map_scale" ), mapScale );
  context.appendScope( scope );
  QgsExpression expression( filter );
  QVERIFY2( !expression.hasParserError(), qPrintable( filter ) );
  QCOMPARE( expression.evaluate( &context ).toBool(), shown );
}

void TestRendererShared::recordIdFilters_data()
{
  QTest::addColumn<QList<int>>( "ids" );
  QTest::addColumn<bool>( "listed" );
  QTest::newRow( "one" ) << QList<int> { 5 } << true;
  QTest::newRow( "limit, unsorted" ) << QList<int> { 9, 1, 3, 7, 5, 11, 13, 0 } << true;
  QTest::newRow( "past the limit" ) << QList<int> { 9, 1, 3, 7, 5, 11, 13, 0, 2 } << false;
  QTest::newRow( "negative, missing and large" ) << QList<int> { -3, 40, 1000000, 2147483647, 6, 8, 10, 12, 14, 16 } << false;
  QList<int> many;
  for ( int id = 2; id < 300; id += 3 )
    many << id;
  QTest::newRow( "every third" ) << many << false;
}

void TestRendererShared::recordIdFilters()
{
  QFETCH( QList<int>, ids );
  QFETCH( bool, listed );

  // Features with RCIDs -3..299, 1000000 and 2147483647, and one without an RCID.
  QgsVectorLayer layer( buildMemoryLayerUri( QStringLiteral( "Point" ), { QStringLiteral( "RCID:integer" ) }, QStringLiteral( "EPSG:4326" ) ),
                        QStringLiteral( "ids" ), QStringLiteral( "memory" ) );
  QVERIFY( layer.isValid() );
  QgsFeatureList features;
  QList<int> rcids { 1000000, 2147483647 };
  for ( int id = -3; id < 300; ++id )
    rcids << id;
  for ( const int rcid : qAsConst( rcids ) )
  {
    QgsFeature feature( layer.fields() );
    feature.setAttribute( 0, rcid );
    features << feature;
  }
  features << QgsFeature( layer.fields() );
  QVERIFY( layer.dataProvider()->addFeatures( features ) );

  const auto selected = [&]( const QString &filter ) {
    QgsExpression expression( filter );
    if ( expression.hasParserError() )
      return QList<int> { -999 };
    QList<int> found;
    QgsFeature feature;
    QgsFeatureIterator it = layer.getFeatures( QgsFeatureRequest( expression ) );
    while ( it.nextFeature( feature ) )
      found << feature.attribute( 0 ).toInt();
    std::sort( found.begin(), found.end() );
    return found;
  };

  const QString filter = recordIdFilter( ids );
  QCOMPARE( filter.startsWith( QLatin1String( "\"RCID\" IN (" ) ), listed );
  QList<int> sorted = ids;
  std::sort( sorted.begin(), sorted.end() );
  QStringList plain;
  for ( const int id : qAsConst( sorted ) )
    plain << QString::number( id );
  if ( listed )
    QCOMPARE( filter, QStringLiteral( "\"RCID\" IN (%1)" ).arg( plain.join( ',' ) ) );

  // The features the plain list selects, no more, no fewer; none without an RCID.
  QList<int> expected;
  for ( const int id : qAsConst( sorted ) )
  {
    if ( rcids.contains( id ) )
      expected << id;
  }
  QCOMPARE( selected( QStringLiteral( "\"RCID\" IN (%1)" ).arg( plain.join( ',' ) ) ), expected );
  QCOMPARE( selected( filter ), expected );
}

void TestRendererShared::renderLog()
{
  const QString logs = QCoreApplication::applicationDirPath() + "/logs";
  const QString path = logs + "/render.log";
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
  for ( int i = 0; i < 50; ++i )
  {
    logger->log( 2, "render", "channel line %d\n", i );
    surfaceLayerLog( QStringLiteral( "builder line %1" ).arg( i ) );
  }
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
