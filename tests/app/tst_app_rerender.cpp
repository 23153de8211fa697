// Re-renders after a settings change on real cells, offscreen: every loaded
// cell rebuilt in path order with the current one, the view and the stacking
// by scale kept, the safety depth and
// safety contour reaching the rebuilt charts, and the symbol size reaching the
// symbols of the point, curve and surface layers; the viewing groups, from the
// toolbar, switching what the charts draw.

#include "app/VeskContextParametersDialog.h"
#include "app/VeskDisplayPreferences.h"
#include "app/VeskPreferencesDialog.h"
#include "app/VeskS101MainWin.h"
#include "app/VeskViewingGroupDialog.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartStyleRenderer.h"

#include "AppTestSupport.h"
#include "ChartTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>

#include <qgsexpression.h>
#include <qgsexpressioncontext.h>
#include <qgsexpressioncontextutils.h>
#include <qgslinesymbol.h>
#include <qgsmapcanvas.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmarkersymbollayer.h>
#include <qgsrenderer.h>
#include <qgsrulebasedrenderer.h>
#include <qgssymbol.h>
#include <qgssymbollayer.h>

#include <cmath>
#include <memory>

namespace
{
using namespace ChartTest;
namespace LayerNames = S101Renderer::LayerNames;

const QString kPerfRebuild = QStringLiteral( "[PERF] rebuildLayersFromDataset" );

void pressDialogButton( QWidget *dialog, QDialogButtonBox::StandardButton which )
{
  QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>();
  QVERIFY( box && box->button( which ) );
  box->button( which )->click();
}

using S101Renderer::ChartStyleRenderer;

//! The labels of every style of a chart layer's renderer, joined.
QString surfaceRuleLabels( QgsVectorLayer *layer )
{
  QStringList labels;
  if ( auto *renderer = layer ? dynamic_cast<ChartStyleRenderer *>( layer->renderer() ) : nullptr )
  {
    for ( const ChartStyleRenderer::Style *style : renderer->styles() )
      labels << style->label;
  }
  return labels.join( QLatin1Char( ' ' ) );
}

//! True when the canvas's layers draw no pixel over its background, at the canvas's own extent.
bool chartIsEmpty( QgsMapCanvas *canvas )
{
  QgsMapSettings settings = canvas->mapSettings();
  settings.setOutputSize( QSize( 400, 300 ) );
  QgsExpressionContext context;
  context << QgsExpressionContextUtils::mapSettingsScope( settings );
  settings.setExpressionContext( context );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  const QImage image = job.renderedImage().convertToFormat( QImage::Format_ARGB32 );
  const QRgb background = settings.backgroundColor().rgba();
  for ( int y = 0; y < image.height(); ++y )
  {
    for ( int x = 0; x < image.width(); ++x )
    {
      if ( image.pixel( x, y ) != background )
        return false;
    }
  }
  return true;
}

//! The sum of the sizes of every marker in \a symbol, sub-symbols of lines and fills included.
double markerSizes( const QgsSymbol *symbol )
{
  double sum = 0.0;
  if ( !symbol )
    return sum;
  for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
  {
    const QgsSymbolLayer *layer = symbol->symbolLayer( i );
    if ( const auto *marker = dynamic_cast<const QgsMarkerSymbolLayer *>( layer ) )
      sum += marker->size();
    sum += markerSizes( const_cast<QgsSymbolLayer *>( layer )->subSymbol() );
  }
  return sum;
}

//! The sum of the marker sizes over every style of a chart layer's renderer.
double markerSizes( const QgsVectorLayer *layer )
{
  auto *renderer = layer ? dynamic_cast<ChartStyleRenderer *>( const_cast<QgsVectorLayer *>( layer )->renderer() ) : nullptr;
  if ( !renderer )
    return 0.0;
  double sum = 0.0;
  for ( const ChartStyleRenderer::Style *style : renderer->styles() )
    sum += markerSizes( style->symbol.get() );
  return sum;
}

//! Depth-contour labels of a cell's curve layer.
QSet<QString> contourLabels( const QgsVectorLayer *curves )
{
  QSet<QString> labels;
  QgsFeature feature;
  QgsFeatureIterator it = curves->getFeatures();
  while ( it.nextFeature( feature ) )
  {
    if ( feature.attribute( QStringLiteral( "IS_DEPTH_LABEL" ) ).toInt() == 1 )
      labels.insert( feature.attribute( QStringLiteral( "TEXT" ) ).toString() );
  }
  return labels;
}
//! RCID -> label text of the curves drawn with the safety contour's line: colour \a colour, 0.64 mm wide.
QMap<int, QString> safetyContourCurves( QgsVectorLayer *curves, const QColor &colour )
{
  QMap<int, QString> drawn;
  auto *renderer = dynamic_cast<ChartStyleRenderer *>( curves->renderer() );
  if ( !renderer )
    return drawn;
  QSet<QString> safetyStyles;
  for ( const ChartStyleRenderer::Style *style : renderer->styles() )
  {
    const auto *line = dynamic_cast<const QgsLineSymbol *>( style->symbol.get() );
    if ( line && line->color() == colour && qFuzzyCompare( line->width(), 0.64 ) )
      safetyStyles.insert( style->label );
  }
  QgsFeature feature;
  QgsFeatureIterator it = curves->getFeatures();
  while ( it.nextFeature( feature ) )
  {
    for ( const QString &label : renderer->labelsFor( feature, 0 ) )
    {
      if ( safetyStyles.contains( label ) )
        drawn.insert( feature.attribute( QStringLiteral( "RCID" ) ).toInt(), feature.attribute( QStringLiteral( "TEXT" ) ).toString() );
    }
  }
  return drawn;
}

//! The distinct labels among \a curves, the empty text left out.
QSet<QString> labelsOf( const QMap<int, QString> &curves )
{
  QSet<QString> labels;
  for ( const QString &text : curves )
  {
    if ( !text.isEmpty() )
      labels.insert( text );
  }
  return labels;
}
} // namespace

class TestRerender : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void contextParametersRerenderEveryCell();
    void viewingGroupsSwitchWhatIsDrawn();
    void symbolSizeEnlargesEverySymbol();

  private:
    QAction *action( const QString &text ) const { return WindowTest::toolbarAction( *window, text ); }
    QList<QgsVectorLayer *> layersOf( const QString &path ) const { return chartLayersOf( window->mapCanvas()->layers(), path ); }
    //! Answers the context-parameters dialog with \a values by parameter id.
    void acceptContextParameters( const QHash<QString, QString> &values );
    //! The shoal and deep sounding colours, checked against \a safetyDepth in every sounding of \a path.
    QString soundingColourFault( const QString &path, double safetyDepth ) const;

    std::unique_ptr<VeskS101MainWin> window;
    QString cellA;
    QString cellB;
};

void TestRerender::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  QVERIFY( QDir().mkpath( QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "logs" ) ) ) );
  // Loaded in the order opposite to their paths, so that the re-render order shows.
  cellA = TestData::path( QStringLiteral( "datasets/s101/101FR00369300.000" ) );
  cellB = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  QVERIFY( cellA < cellB );
  window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  for ( const QString &path : { cellB, cellA } )
  {
    const int handled = AppTest::handleModals( [&]() { WindowTest::loadAndWait( *window, path ); }, { []( QWidget *widget ) { widget->close(); } } );
    QCOMPARE( handled, 0 );
    QVERIFY( window->findDataset( path ) );
  }
  // Zoomed out beyond cell B's range (1:45,000 to 1:90,000) the cell of the smaller scale is on top.
  const bool beyondB = window->mapCanvas()->scale() > 90000.0;
  QCOMPARE( canvasDatasetOrder( window->mapCanvas()->layers() ), ( beyondB ? QStringList { cellA, cellB } : QStringList { cellB, cellA } ) );
}

void TestRerender::cleanupTestCase()
{
  window.reset();
}

void TestRerender::acceptContextParameters( const QHash<QString, QString> &values )
{
  const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "Context Parameters" ) )->trigger(); },
                                             { [&]( QWidget *widget ) {
                                               auto *dialog = qobject_cast<VeskContextParametersDialog *>( widget );
                                               QVERIFY( dialog );
                                               for ( auto it = values.constBegin(); it != values.constEnd(); ++it )
                                                 qobject_cast<QLineEdit *>( dialog->editor( it.key() ) )->setText( it.value() );
                                               pressDialogButton( dialog, QDialogButtonBox::Ok );
                                             } } );
  QCOMPARE( handled, 1 );
}

QString TestRerender::soundingColourFault( const QString &path, double safetyDepth ) const
{
  const QString deep = window->portrayal().colorProfile.color( QStringLiteral( "SNDG1" ), QColor() ).name();
  const QString shoal = window->portrayal().colorProfile.color( QStringLiteral( "SNDG2" ), QColor() ).name();
  int between = 0;
  for ( const QString &name : { LayerNames::SoundingsInteger, LayerNames::SoundingsDecimal } )
  {
    QgsVectorLayer *layer = layerNamed( layersOf( path ), name );
    if ( !layer )
      return QStringLiteral( "no layer %1" ).arg( name );
    QgsFeature feature;
    QgsFeatureIterator it = layer->getFeatures();
    while ( it.nextFeature( feature ) )
    {
      const double depth = feature.attribute( QStringLiteral( "DEPTH" ) ).toDouble();
      if ( feature.attribute( QStringLiteral( "FONT_COLOR" ) ).toString() != ( depth <= safetyDepth ? shoal : deep ) )
        return QStringLiteral( "wrong colour at %1 m" ).arg( depth );
      between += depth > 10.0 && depth <= 30.0 ? 1 : 0;
    }
  }
  // Soundings between the two safety depths tried show that the split moved.
  return between > 0 ? QString() : QStringLiteral( "no sounding between 10 and 30 m" );
}

void TestRerender::contextParametersRerenderEveryCell()
{
  // The safety contour (the shallowest contour at or below the Safety Contour) is drawn by the
  // depth areas in its own line, with its value: 30 m by default.
  const QColor safetyColour = window->portrayal().colorProfile.color( QStringLiteral( "DEPSC" ), QColor() );
  const QMap<int, QString> safetyBefore = safetyContourCurves( layerNamed( layersOf( cellB ), LayerNames::Curves ), safetyColour );
  QVERIFY( !safetyBefore.isEmpty() );
  // Where a deeper area meets a shallower one on a curve of another contour, that contour's value stays.
  QVERIFY( labelsOf( safetyBefore ).contains( QStringLiteral( "30" ) ) && !labelsOf( safetyBefore ).contains( QStringLiteral( "10" ) ) );
  const QSet<QString> labelsBefore = contourLabels( layerNamed( layersOf( cellB ), LayerNames::Curves ) );
  QVERIFY( labelsBefore.contains( QStringLiteral( "10" ) ) && labelsBefore.contains( QStringLiteral( "20" ) ) );
  for ( const QString &path : { cellA, cellB } )
    QVERIFY2( soundingColourFault( path, 30.0 ).isEmpty(), qPrintable( soundingColourFault( path, 30.0 ) ) );

  // The user looks at a part of the chart: the re-render keeps it.
  QgsMapCanvas *canvas = window->mapCanvas();
  canvas->setExtent( S101Renderer::ChartProjection().toMap( QgsRectangle( -3.2, 48.85, -3.1, 48.9 ) ) );
  const QgsRectangle view = canvas->extent();
  const double scale = canvas->scale();

  const int before = logCount( QStringLiteral( "render.log" ), kPerfRebuild );
  acceptContextParameters( { { QStringLiteral( "SafetyDepth" ), QStringLiteral( "10" ) }, { QStringLiteral( "SafetyContour" ), QStringLiteral( "10" ) } } );
  QCOMPARE( logCount( QStringLiteral( "render.log" ), kPerfRebuild ), before + 2 );
  QCOMPARE( canvas->extent(), view );
  QCOMPARE( canvas->scale(), scale );
  // The cells keep their places by scale, whatever the order of the rebuilds.
  QCOMPARE( canvasDatasetOrder( canvas->layers() ), ( QStringList { cellB, cellA } ) );
  for ( const QString &path : { cellA, cellB } )
    QVERIFY2( soundingColourFault( path, 10.0 ).isEmpty(), qPrintable( soundingColourFault( path, 10.0 ) ) );

  // The safety contour moved to the 10 m contour; the 30 m contour is an ordinary one again.
  const QMap<int, QString> safetyAfter = safetyContourCurves( layerNamed( layersOf( cellB ), LayerNames::Curves ), safetyColour );
  QVERIFY( !safetyAfter.isEmpty() );
  QVERIFY( labelsOf( safetyAfter ).contains( QStringLiteral( "10" ) ) && !labelsOf( safetyAfter ).contains( QStringLiteral( "30" ) ) );
  QVERIFY( safetyAfter.keys() != safetyBefore.keys() );
  QCOMPARE( contourLabels( layerNamed( layersOf( cellB ), LayerNames::Curves ) ), labelsBefore );
}

void TestRerender::viewingGroupsSwitchWhatIsDrawn()
{
  QAction *groups = action( QStringLiteral( "Viewing Groups" ) );
  QVERIFY( groups );
  groups->trigger();
  QPointer<VeskViewingGroupDialog> dialog = window->findChild<VeskViewingGroupDialog *>();
  QVERIFY( dialog );
  QTreeWidget *tree = dialog->findChild<QTreeWidget *>();
  const auto groupRow = [tree]( const QString &id ) -> QTreeWidgetItem * {
    const QList<QTreeWidgetItem *> rows = tree->findItems( id, Qt::MatchExactly | Qt::MatchRecursive, 1 );
    return rows.isEmpty() ? nullptr : rows.first();
  };
  const auto clickButton = [&dialog]( const QString &text ) {
    for ( QPushButton *button : dialog->findChildren<QPushButton *>() )
    {
      if ( button->text() == text )
        button->click();
    }
  };
  // The zone-of-confidence patterns (DQUAL..) of the data-quality group.
  const auto drawsQuality = [this]( const QString &path ) {
    return surfaceRuleLabels( layerNamed( layersOf( path ), LayerNames::Surfaces ) ).contains( QStringLiteral( "DQUAL" ) );
  };
  QVERIFY( !drawsQuality( cellA ) && !drawsQuality( cellB ) );
  QVERIFY( !chartIsEmpty( window->mapCanvas() ) );

  // Each change rebuilds every loaded cell once the event loop runs.
  int rebuilds = logCount( QStringLiteral( "render.log" ), kPerfRebuild );
  const auto expectRebuilds = [&]() {
    rebuilds += 2;
    QTRY_COMPARE( logCount( QStringLiteral( "render.log" ), kPerfRebuild ), rebuilds );
  };
  QTreeWidgetItem *quality = groupRow( QStringLiteral( "90010" ) );
  QVERIFY( quality );
  QCOMPARE( quality->checkState( 0 ), Qt::Unchecked );
  quality->setCheckState( 0, Qt::Checked );
  expectRebuilds();
  QVERIFY( drawsQuality( cellA ) && drawsQuality( cellB ) );

  // A whole category switched off changes each of its groups, and is still one rebuild.
  QTreeWidgetItem *base = groupRow( QStringLiteral( "14010" ) )->parent();
  base->setCheckState( 0, Qt::Unchecked );
  expectRebuilds();
  QTest::qWait( 50 );
  QCOMPARE( logCount( QStringLiteral( "render.log" ), kPerfRebuild ), rebuilds );

  // Every group off draws nothing at all; on again, everything is back.
  clickButton( QStringLiteral( "Disable All" ) );
  expectRebuilds();
  QVERIFY( chartIsEmpty( window->mapCanvas() ) );
  clickButton( QStringLiteral( "Enable All" ) );
  expectRebuilds();
  QVERIFY( !chartIsEmpty( window->mapCanvas() ) );
  groupRow( QStringLiteral( "90010" ) )->setCheckState( 0, Qt::Unchecked );
  expectRebuilds();
  QVERIFY( !drawsQuality( cellA ) );
  QCOMPARE( canvasDatasetOrder( window->mapCanvas()->layers() ), ( QStringList { cellB, cellA } ) );
  dialog->close();
  QTRY_VERIFY( !dialog );
}

void TestRerender::symbolSizeEnlargesEverySymbol()
{
  const QStringList kinds = { LayerNames::FeaturePointsPortrayed, LayerNames::Curves, LayerNames::Surfaces };
  QHash<QString, double> base;
  window->mapCanvas()->setExtent( QgsRectangle( -3.3, 48.8, -3.0, 49.0 ) );
  const QgsRectangle view = window->mapCanvas()->extent();
  for ( int index : { 0, 1, 2 } )
  {
    const int before = logCount( QStringLiteral( "render.log" ), kPerfRebuild );
    const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "Preferences" ) )->trigger(); },
                                               { [&]( QWidget *widget ) {
                                                 auto *dialog = qobject_cast<VeskPreferencesDialog *>( widget );
                                                 QVERIFY( dialog );
                                                 dialog->findChildren<QComboBox *>().first()->setCurrentIndex( index );
                                                 pressDialogButton( dialog, QDialogButtonBox::Ok );
                                               } } );
    QCOMPARE( handled, 1 );
    // Both cells again, also when nothing changed, and the view stays where it was.
    QCOMPARE( logCount( QStringLiteral( "render.log" ), kPerfRebuild ), before + 2 );
    QCOMPARE( window->mapCanvas()->extent(), view );
    const int factor = 1 << index;
    QCOMPARE( static_cast<int>( VeskDisplayPreferences::instance()->symbolSize ), factor );

    for ( const QString &path : { cellA, cellB } )
    {
      for ( const QString &kind : kinds )
      {
        const double sizes = markerSizes( layerNamed( layersOf( path ), kind ) );
        const QString key = path + kind;
        if ( index == 0 )
        {
          QVERIFY2( sizes > 0.0, qPrintable( key ) );
          base.insert( key, sizes );
          continue;
        }
        QVERIFY2( std::fabs( sizes - factor * base.value( key ) ) < 1e-6 * sizes,
                  qPrintable( QStringLiteral( "%1: %2 at %3x, %4 at 1x" ).arg( key ).arg( sizes ).arg( factor ).arg( base.value( key ) ) ) );
      }
    }
  }
  VeskDisplayPreferences::instance()->symbolSize = VeskDisplayPreferences::Small;
}

VESK_QGIS_TEST_MAIN( TestRerender )
#include "tst_app_rerender.moc"
