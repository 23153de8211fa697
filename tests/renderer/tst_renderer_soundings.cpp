#include "portrayal/catalogue/ColorProfile.h"
#include "renderer/PointLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"

#include <QPainter>
#include <QtTest>

#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgstextrenderer.h>
#include <qgssymbollayer.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
ColorProfile soundingProfile()
{
  ColorProfile profile;
  profile.colors.insert( "SNDG1", QColor( 120, 120, 120 ) );
  profile.colors.insert( "SNDG2", QColor( 0, 0, 0 ) );
  return profile;
}

// "text|underline|size|colour" for each feature, in order.
QStringList describe( const QList<QgsFeature> &features )
{
  QStringList lines;
  for ( const QgsFeature &feature : features )
  {
    QString line = feature.attribute( "TEXT" ).toString() + '|' + feature.attribute( "LBL_UNDERLINE" ).toString() + '|'
                   + feature.attribute( "FONT_SIZE" ).toString() + '|' + feature.attribute( "FONT_COLOR" ).toString();
    if ( feature.fields().indexOf( "LBL_HALIGN" ) >= 0 )
      line += '|' + feature.attribute( "LBL_HALIGN" ).toString() + '|' + feature.attribute( "LBL_VALIGN" ).toString();
    lines << line;
  }
  return lines;
}
} // namespace

class TestSoundings : public QObject
{
    Q_OBJECT

  private slots:
    void labelValues_data();
    void labelValues();
    void withoutPaletteOrDataset();
    void thinning_data();
    void thinning();
    void labelling();
    void drawing_data();
    void drawing();
    void drawnAsTheTextRendererDraws();
};

void TestSoundings::labelValues_data()
{
  QTest::addColumn<double>( "depth" );
  QTest::addColumn<QStringList>( "integer" );
  QTest::addColumn<QStringList>( "decimal" );

  const QString deep = "#787878";
  const QString shoal = "#000000";
  QTest::newRow( "whole metres" ) << 5.0 << QStringList { "5|0|9|" + shoal } << QStringList();
  QTest::newRow( "tenths" ) << 5.4 << QStringList() << QStringList { "5|0|9|" + shoal + "|Right|Half", "4|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "truncated" ) << 5.46 << QStringList() << QStringList { "5|0|9|" + shoal + "|Right|Half", "4|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "below a metre" ) << 0.95 << QStringList() << QStringList { "0|0|9|" + shoal + "|Right|Half", "9|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "drying height" ) << -1.2 << QStringList() << QStringList { "1|1|9|" + shoal + "|Right|Half", "2|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "drying, whole" ) << -2.0 << QStringList { "2|1|9|" + shoal } << QStringList();
  QTest::newRow( "tiny" ) << 0.04 << QStringList { "0|0|9|" + shoal } << QStringList();
  QTest::newRow( "at the safety depth" ) << 30.0 << QStringList { "30|0|9|" + shoal } << QStringList();
  QTest::newRow( "beyond it" ) << 30.01 << QStringList { "30|0|9|" + deep } << QStringList();
  QTest::newRow( "not a depth" ) << std::numeric_limits<double>::quiet_NaN() << QStringList() << QStringList();
  QTest::newRow( "infinite" ) << std::numeric_limits<double>::infinity() << QStringList() << QStringList();
}

void TestSoundings::labelValues()
{
  QFETCH( double, depth );
  QFETCH( QStringList, integer );
  QFETCH( QStringList, decimal );

  VeskS101Dataset dataset;
  dataset.points.addPoint( 1, 0.5, 0.5 );
  dataset.points.appendPoint( 7, 1.5, 47.25, depth );
  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  builder.options.datasetId = "cell.000";
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  QCOMPARE( describe( integerFeatures ), integer );
  QCOMPARE( describe( decimalFeatures ), decimal );
  for ( const QgsFeature &feature : integerFeatures + decimalFeatures )
  {
    QCOMPARE( feature.attribute( "RCID" ).toInt(), 7 );
    QCOMPARE( feature.attribute( "DEPTH" ).toDouble(), depth );
    QCOMPARE( feature.attribute( "DATASET_ID" ).toString(), QStringLiteral( "cell.000" ) );
    QCOMPARE( feature.geometry().asPoint(), QgsPointXY( 1.5, 47.25 ) );
  }
}

void TestSoundings::withoutPaletteOrDataset()
{
  VeskS101Dataset dataset;
  dataset.points.appendPoint( 7, 1.5, 47.25, 40.0 );
  PointLayerBuilder builder( nullptr, nullptr );
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  QCOMPARE( integerFeatures.size(), 1 );
  QCOMPARE( integerFeatures.first().attribute( "FONT_COLOR" ).toString(), QStringLiteral( "#000000" ) );
  QVERIFY( integerFeatures.first().attribute( "DATASET_ID" ).isNull() );
  QCOMPARE( builder.soundingTextFormat().color(), QColor( Qt::black ) );
}

void TestSoundings::thinning_data()
{
  // Soundings as "x y depth", the thinning factor, and the depths left in order.
  QTest::addColumn<QStringList>( "soundings" );
  QTest::addColumn<double>( "factor" );
  QTest::addColumn<QList<double>>( "kept" );

  const QStringList pair { "0.001 0.001 12", "0.011 0.001 8" };
  QTest::newRow( "no thinning" ) << pair << 0.0 << QList<double> { 12, 8 };
  QTest::newRow( "shoalest of a cell" ) << pair << 0.001 << QList<double> { 8 };
  QTest::newRow( "first of equal depths" ) << QStringList { "0.001 0.001 5", "0.011 0.001 5" } << 0.001 << QList<double> { 5 };
  QTest::newRow( "cells apart" ) << QStringList { "0.001 0.001 5", "0.05 0.001 6", "0.001 0.03 7" } << 0.001 << QList<double> { 5, 6, 7 };
  QTest::newRow( "negative coordinates" ) << QStringList { "-0.001 -0.001 5", "0.001 0.001 6" } << 0.001 << QList<double> { 5, 6 };
  // Cell indices far beyond 32 bits stay defined.
  QTest::newRow( "far from the grid" ) << QStringList { "1e300 -1e300 4", "-1e300 1e300 3", "1 1 2" } << 1e-300 << QList<double> { 4, 3, 2 };
}

void TestSoundings::thinning()
{
  QFETCH( QStringList, soundings );
  QFETCH( double, factor );
  QFETCH( QList<double>, kept );

  PrimitiveTable<PointPrimitive> points;
  points.addPoint( 1, 0.0, 0.0 );
  for ( const QString &sounding : soundings )
  {
    const QStringList parts = sounding.split( ' ' );
    points.appendPoint( 9, parts.at( 0 ).toDouble(), parts.at( 1 ).toDouble(), parts.at( 2 ).toDouble() );
  }
  PointLayerBuilder builder( nullptr, nullptr );
  builder.options.setSoundingThinning( factor );
  QList<double> depths;
  for ( const PointPrimitive &point : builder.thinSoundings( points ) )
    depths << point.z;
  QCOMPARE( depths, kept );
}

void TestSoundings::labelling()
{
  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  QCOMPARE( builder.soundingTextFormat().color(), QColor( 120, 120, 120 ) );
  QCOMPARE( builder.soundingTextFormat().size(), 9.0 );
  QCOMPARE( builder.soundingTextFormat().font().weight(), int( QFont::Normal ) );

  for ( const bool decimal : { false, true } )
  {
    std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( decimal ) );
    QVERIFY( layer );
    QCOMPARE( layer->fields().count(), decimal ? 9 : 7 );
    builder.applySoundingSymbols( layer.get() );
    // Drawn as symbols; in the label engine only as the heaviest obstacles, drawing nothing there.
    const auto *renderer = dynamic_cast<const QgsSingleSymbolRenderer *>( layer->renderer() );
    QVERIFY( renderer );
    QCOMPARE( renderer->symbol()->symbolLayerCount(), 1 );
    QCOMPARE( renderer->symbol()->symbolLayer( 0 )->layerType(), QStringLiteral( "VeskSounding" ) );
    QVERIFY( layer->labelsEnabled() );
    const QgsPalLayerSettings settings = static_cast<const QgsVectorLayerSimpleLabeling *>( layer->labeling() )->settings();
    QVERIFY( !settings.drawLabels );
    QVERIFY( settings.obstacleSettings().isObstacle() );
    QCOMPARE( settings.obstacleSettings().factor(), 2.0 );
  }
}

void TestSoundings::drawing_data()
{
  // One sounding's fields, and where its figures must lie against the point (in pixels, y down):
  // what the label engine did with the same text.
  QTest::addColumn<QString>( "halign" );
  QTest::addColumn<QString>( "valign" );
  QTest::addColumn<double>( "size" );
  QTest::addColumn<QString>( "side" );

  QTest::newRow( "whole metres, centred" ) << QString() << QString() << 9.0 << "centred";
  QTest::newRow( "whole part of a decimal" ) << "Right" << "Half" << 9.0 << "left";
  QTest::newRow( "tenths digit" ) << "Left" << "Top" << 6.0 << "right below";
}

void TestSoundings::drawing()
{
  QFETCH( QString, halign );
  QFETCH( QString, valign );
  QFETCH( double, size );
  QFETCH( QString, side );

  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  const bool decimal = !halign.isEmpty();
  std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( decimal ) );
  QgsFeature feature( layer->fields() );
  feature.setAttribute( "TEXT", "12" );
  feature.setAttribute( "FONT_SIZE", size );
  feature.setAttribute( "FONT_COLOR", "#ff0000" );
  feature.setAttribute( "LBL_UNDERLINE", 0 );
  if ( decimal )
  {
    feature.setAttribute( "LBL_HALIGN", halign );
    feature.setAttribute( "LBL_VALIGN", valign );
  }
  feature.setGeometry( QgsGeometry::fromPointXY( QgsPointXY( 0, 0 ) ) );
  builder.applySoundingSymbols( layer.get() );

  QImage image( 200, 200, QImage::Format_ARGB32 );
  image.fill( Qt::white );
  QPainter painter( &image );
  QgsRenderContext context = QgsRenderContext::fromQPainter( &painter );
  QgsFeatureRenderer *renderer = layer->renderer();
  renderer->startRender( context, layer->fields() );
  const QPointF point( 100, 100 );
  QgsMarkerSymbol *symbol = static_cast<QgsMarkerSymbol *>( renderer->symbolForFeature( feature, context ) );
  const QRectF box = symbol->bounds( point, context, feature );
  symbol->renderPoint( point, &feature, context );
  renderer->stopRender( context );
  painter.end();

  // The figures are drawn in the feature's colour, inside the box that the label engine avoids.
  QRect drawn;
  for ( int y = 0; y < image.height(); ++y )
    for ( int x = 0; x < image.width(); ++x )
      if ( QColor( image.pixel( x, y ) ).red() > 200 && QColor( image.pixel( x, y ) ).green() < 100 )
        drawn |= QRect( x, y, 1, 1 );
  QVERIFY( !drawn.isEmpty() );
  QVERIFY2( box.adjusted( -1, -1, 1, 1 ).contains( QRectF( drawn ) ), qPrintable( QStringLiteral( "drawn %1,%2 %3x%4" )
                                                                                      .arg( drawn.x() ).arg( drawn.y() ).arg( drawn.width() ).arg( drawn.height() ) ) );
  if ( side == QLatin1String( "centred" ) )
  {
    QVERIFY( std::abs( drawn.center().x() - point.x() ) <= 1.5 );
    QVERIFY( drawn.top() < point.y() && drawn.bottom() > point.y() );
  }
  else if ( side == QLatin1String( "left" ) )
  {
    // Ends on the point, the middle of its figures on it.
    QVERIFY( drawn.right() < point.x() && drawn.right() >= point.x() - 2 );
    QVERIFY( std::abs( ( drawn.top() + drawn.bottom() ) / 2.0 - point.y() ) <= 1.5 );
  }
  else
  {
    // Starts on the point and hangs below it.
    QVERIFY( drawn.left() >= point.x() && drawn.left() <= point.x() + 2 );
    QVERIFY( drawn.top() >= point.y() );
  }
}

void TestSoundings::drawnAsTheTextRendererDraws()
{
  // Figures of several styles in one redraw, one a repeat of an earlier figure in another style:
  // each must come out as the text renderer draws the same text on the same baseline. Each redraw
  // draws with a copy of the layer's renderer, as the map does; the copies share what they
  // measured, so the second redraw at a resolution draws from the first one's figures, and a
  // redraw at another resolution must not.
  struct Figure
  {
    QString text;
    double size;
    QString color;
    int underline;
  };
  const QList<Figure> figures = { { "12", 9.0, "#ff0000", 0 }, { "12", 6.0, "#ff0000", 0 }, { "12", 9.0, "#0000ff", 1 },
                                  { "7", 9.0, "#ff0000", 0 },  { "12", 9.0, "#ff0000", 1 } };
  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( false ) );
  builder.applySoundingSymbols( layer.get() );

  for ( const double dpi : { 96.0, 96.0, 192.0, 96.0 } )
  {
    const int rowHeight = static_cast<int>( 40 * dpi / 96.0 );
    QImage drawn( static_cast<int>( 120 * dpi / 96.0 ), rowHeight * figures.size(), QImage::Format_ARGB32 );
    drawn.fill( Qt::white );
    QImage expected = drawn;
    QPainter painter( &drawn );
    QPainter reference( &expected );
    QgsRenderContext context = QgsRenderContext::fromQPainter( &painter );
    QgsRenderContext referenceContext = QgsRenderContext::fromQPainter( &reference );
    context.setScaleFactor( dpi / 25.4 );
    referenceContext.setScaleFactor( dpi / 25.4 );
    std::unique_ptr<QgsFeatureRenderer> renderer( layer->renderer()->clone() );
    renderer->startRender( context, layer->fields() );
    for ( int i = 0; i < figures.size(); ++i )
    {
      const Figure &figure = figures.at( i );
      QgsFeature feature( layer->fields() );
      feature.setAttribute( "TEXT", figure.text );
      feature.setAttribute( "FONT_SIZE", figure.size );
      feature.setAttribute( "FONT_COLOR", figure.color );
      feature.setAttribute( "LBL_UNDERLINE", figure.underline );
      // Off the pixel grid, so that a rounded position shows too.
      const QPointF point( 40.3 + 7 * i, rowHeight * i + 20.6 );
      QgsMarkerSymbol *symbol = static_cast<QgsMarkerSymbol *>( renderer->symbolForFeature( feature, context ) );
      const QRectF box = symbol->bounds( point, context, feature );
      symbol->renderPoint( point, &feature, context );

      QgsTextFormat format = builder.soundingTextFormat();
      format.setSize( figure.size );
      format.setColor( QColor( figure.color ) );
      QFont font = format.font();
      font.setUnderline( figure.underline != 0 );
      format.setFont( font );
      const double scale = QgsTextRenderer::FONT_WORKAROUND_SCALE;
      const double baseline = box.bottom() - QgsTextRenderer::fontMetrics( referenceContext, format, scale ).descent() / scale + 0.5;
      QgsTextRenderer::drawText( QPointF( box.left(), baseline ), 0.0, QgsTextRenderer::AlignLeft, { figure.text }, referenceContext, format );
    }
    renderer->stopRender( context );
    painter.end();
    reference.end();

    for ( int i = 0; i < figures.size(); ++i )
    {
      const QRect row( 0, rowHeight * i, drawn.width(), rowHeight );
      QVERIFY2( drawn.copy( row ) == expected.copy( row ), qPrintable( QStringLiteral( "figure %1 at %2 dpi differs" ).arg( i ).arg( dpi ) ) );
    }
  }
}

VESK_QGIS_TEST_MAIN( TestSoundings )
#include "tst_renderer_soundings.moc"
