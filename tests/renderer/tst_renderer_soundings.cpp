/*
 * Follows depth soundings from dataset to pixels. Points made in memory go through
 * PointLayerBuilder, which turns depths into features holding the figures to draw; these are
 * compared as text, put on layers whose renderer is asked what it shows at a scale, or painted
 * into images whose pixels are measured. A small encoded cell supplies the cases with quality
 * marks and scale limits. A layer needs applySoundingSymbols before its renderer is used, and
 * symbols are fetched and drawn between startRender and stopRender.
 */
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/PointLayerBuilder.h"
#include "s101/VeskS101Dataset.h"

#include "QgisTestMain.h"
#include "RendererFixture.h"
#include "S101FileFixture.h"
#include "TestData.h"

#include <QPainter>
#include <QtTest>

#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgsrendercontext.h>
#include <qgsrenderer.h>
#include <qgstextrenderer.h>
#include <qgssymbollayer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// The two sounding colours are kept apart on purpose: SNDG1 is a grey that reads back as #787878
// (120 is hex 78) and SNDG2 is black, so the expected strings tell which one the builder chose.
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
    // The alignment fields exist only on the features of decimal soundings. A whole sounding
    // therefore gives four parts, such as "5|0|9|#000000", and a decimal one six, ending in
    // "|Right|Half" or "|Left|Top".
    if ( feature.fields().indexOf( "LBL_HALIGN" ) >= 0 )
      line += '|' + feature.attribute( "LBL_HALIGN" ).toString() + '|' + feature.attribute( "LBL_VALIGN" ).toString();
    lines << line;
  }
  return lines;
}

/*
 * One sounding per multipoint, each with a feature of its own: 12 m with a scale minimum of
 * 89,999, 13 m shown between 1:20,000 and 1:59,999, 14 m at every scale; then the quality cases:
 * 40 m of a low vertical quality, 5.4 m swept, 41 m where no bottom was found, 42 m of status 18,
 * 43 m and 44 m with a spatial quality of a low and of a good horizontal quality, 6 m swept and of
 * low vertical quality.
 */
QByteArray qualityCell()
{
  using Iso8211Fixture::codes;
  // Codes are local to this cell: they count up from 1, and the ATCS table below ties each to its
  // attribute name. A new attribute needs an entry in both places, or its code has no name to
  // resolve to.
  enum : quint16 { Minimum = 1, Maximum, VerticalQuality, Technique, Status, HorizontalQuality };
  S101FileFixture::File f;
  f.dsid( { { "FTCS", codes( { { "Sounding", 1 }, { "DepthNoBottomFound", 2 } } ) },
            { "ATCS", codes( { { "scaleMinimum", Minimum }, { "scaleMaximum", Maximum }, { "qualityOfVerticalMeasurement", VerticalQuality },
                               { "techniqueOfVerticalMeasurement", Technique }, { "status", Status },
                               { "qualityOfHorizontalMeasurement", HorizontalQuality } } ) },
            { "ITCS", codes( { { "SpatialQuality", 1 } } ) },
            { "IACS", codes( { { "SpatialAssociation", 1 } } ) },
            { "ARCS", codes( { { "theQualityInformation", 1 } } ) } } );
  // Two information records that differ only in horizontal quality. A sounding points to one of
  // them by its number, 90 or 91.
  f.information( 90, 1, { { HorizontalQuality, "4" } } );
  f.information( 91, 1, { { HorizontalQuality, "1" } } );
  struct Sounding
  {
    double depth;
    quint16 type;
    QList<S101FileFixture::Attr> attributes;
    // Number of the information record to associate with the sounding's multipoint; 0 stands for
    // none.
    quint32 quality;
  };
  const QList<Sounding> soundings = {
    { 12, 1, { { Minimum, "89999" } }, 0 },
    { 13, 1, { { Minimum, "59999" }, { Maximum, "20000" } }, 0 },
    { 14, 1, {}, 0 },
    { 40, 1, { { VerticalQuality, "4" } }, 0 },
    { 5.4, 1, { { Technique, "4" } }, 0 },
    { 41, 2, {}, 0 },
    { 42, 1, { { Status, "18" } }, 0 },
    { 43, 1, {}, 90 },
    { 44, 1, {}, 91 },
    { 6, 1, { { Technique, "18" }, { VerticalQuality, "9" } }, 0 },
  };
  // The index ties the records together: entry 3, the 40 m sounding, becomes multipoint 203 and
  // feature 103. The first coordinate grows by 0.01 per entry, so no two soundings share a
  // position.
  for ( int i = 0; i < soundings.size(); ++i )
  {
    const Sounding &sounding = soundings.at( i );
    const quint32 id = 200 + i;
    Iso8211Bytes c3il;
    // Depths are stored in tenths, so 5.4 becomes 54. Rounding matters because a product just
    // under the whole number would otherwise be cut to the tenth below.
    c3il.b11( 1 ).b24( S101FileFixture::scaled( 47.0 + i * 0.01 ) ).b24( S101FileFixture::scaled( -3.0 ) )
      .b24( static_cast<qint32>( std::lround( sounding.depth * 10 ) ) );
    QList<Iso8211Field> fields { { "MRID", Iso8211Fixture::spatialId( 115, id ) } };
    // The association is left out altogether when there is no quality record, instead of being
    // written with a reference to record 0.
    if ( sounding.quality )
      fields.append( { "INAS", S101FileFixture::inasField( sounding.quality, 1, 1 ) } );
    fields.append( { "C3IL", c3il.end() } );
    f.record( fields );
    f.feature( 100 + i, sounding.type, { { 115, id } }, sounding.attributes );
  }
  return f.bytes();
}

// The TEXT of each feature of \a layer that its renderer draws at the scale \a scale, sorted.
QStringList drawnAt( QgsVectorLayer *layer, double scale )
{
  // Nothing is painted here. The image only gives the render context a painter to work with, so
  // its size does not matter.
  QImage image( 10, 10, QImage::Format_ARGB32 );
  QPainter painter( &image );
  QgsRenderContext context = QgsRenderContext::fromQPainter( &painter );
  // Set before startRender, so that the renderer already knows the scale under test when it
  // prepares itself.
  context.setRendererScale( scale );
  // Works on a copy, which leaves the layer's own renderer untouched between calls at different
  // scales.
  std::unique_ptr<QgsFeatureRenderer> renderer( layer->renderer()->clone() );
  renderer->startRender( context, layer->fields() );
  QStringList texts;
  for ( const QgsFeature &feature : RendererFixture::features( layer ) )
  {
    if ( renderer->willRenderFeature( feature, context ) )
      texts << feature.attribute( "TEXT" ).toString();
  }
  renderer->stopRender( context );
  // The order is that of text, not of depth: "6" comes after "44". Expected lists have to be
  // written the same way.
  texts.sort();
  return texts;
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
    void qualityMarks();
    void scaleLimits();
    void marksDrawn();

  private:
    // Kept out of the slots section, since Qt Test would otherwise take it for a test function.
    bool parseQualityCell( VeskS101Dataset &dataset );
};

// Reports a parse error as a warning and hands back the result instead of checking it here: a
// QVERIFY leaves only the function it stands in, so each caller has to wrap the call in its own.
bool TestSoundings::parseQualityCell( VeskS101Dataset &dataset )
{
  const QByteArray bytes = qualityCell();
  QString error;
  const bool parsed = dataset.parseBytes( std::vector<quint8>( bytes.begin(), bytes.end() ), nullptr, error );
  if ( !parsed )
    qWarning( "%s", qPrintable( error ) );
  return parsed;
}

// Each row gives the features expected in the two lists for one depth. A whole depth fills the
// first list with one figure of size 9; a depth with tenths fills the second with two, the metres
// at size 9 and the tenths digit at size 6, and leaves the first empty.
void TestSoundings::labelValues_data()
{
  QTest::addColumn<double>( "depth" );
  QTest::addColumn<QStringList>( "integer" );
  QTest::addColumn<QStringList>( "decimal" );

  const QString deep = "#787878";
  const QString shoal = "#000000";
  QTest::newRow( "whole metres" ) << 5.0 << QStringList { "5|0|9|" + shoal } << QStringList();
  QTest::newRow( "tenths" ) << 5.4 << QStringList() << QStringList { "5|0|9|" + shoal + "|Right|Half", "4|0|6|" + shoal + "|Left|Top" };
  // Tenths are cut, not rounded: 5.46 shows as 5 and 4. Rounding would give 5 and 5, a depth
  // greater than the one measured.
  QTest::newRow( "truncated" ) << 5.46 << QStringList() << QStringList { "5|0|9|" + shoal + "|Right|Half", "4|0|6|" + shoal + "|Left|Top" };
  // Cutting also keeps 0.95 from becoming 1. The zero metres are still written, as a figure of
  // their own beside the 9.
  QTest::newRow( "below a metre" ) << 0.95 << QStringList() << QStringList { "0|0|9|" + shoal + "|Right|Half", "9|0|6|" + shoal + "|Left|Top" };
  // A drying height loses its sign and has its metres underlined instead. The tenths digit stays
  // without a line, hence 1 in the first entry and 0 in the second.
  QTest::newRow( "drying height" ) << -1.2 << QStringList() << QStringList { "1|1|9|" + shoal + "|Right|Half", "2|0|6|" + shoal + "|Left|Top" };
  QTest::newRow( "drying, whole" ) << -2.0 << QStringList { "2|1|9|" + shoal } << QStringList();
  // The tenths digit of 0.04 is 0, so the sounding counts as whole and goes to the first list.
  QTest::newRow( "tiny" ) << 0.04 << QStringList { "0|0|9|" + shoal } << QStringList();
  QTest::newRow( "at the safety depth" ) << 30.0 << QStringList { "30|0|9|" + shoal } << QStringList();
  // The colour follows the full depth, not the figures: 30.01 is written as 30 like the row above,
  // yet it lies beyond the safety depth and turns grey.
  QTest::newRow( "beyond it" ) << 30.01 << QStringList { "30|0|9|" + deep } << QStringList();
  // A depth that is not finite has no figures to show, so it must yield no feature in either list.
  QTest::newRow( "not a depth" ) << std::numeric_limits<double>::quiet_NaN() << QStringList() << QStringList();
  QTest::newRow( "infinite" ) << std::numeric_limits<double>::infinity() << QStringList() << QStringList();
}

void TestSoundings::labelValues()
{
  QFETCH( double, depth );
  QFETCH( QStringList, integer );
  QFETCH( QStringList, decimal );

  VeskS101Dataset dataset;
  // A plain point without a depth stands ahead of the sounding. It must not come out as a feature;
  // the rows that expect two empty lists would catch it.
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
  // Figures of one sounding share its identity, depth and position, so this holds for the metres
  // and the tenths alike. DEPTH carries the full value: 5.46 stays 5.46 although the figures say 5
  // and 4.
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
  // At 40 m the sounding lies beyond the default safety depth and would be grey with a palette, so
  // the black below shows the fallback and not the shoal colour.
  dataset.points.appendPoint( 7, 1.5, 47.25, 40.0 );
  PointLayerBuilder builder( nullptr, nullptr );
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  QCOMPARE( integerFeatures.size(), 1 );
  QCOMPARE( integerFeatures.first().attribute( "FONT_COLOR" ).toString(), QStringLiteral( "#000000" ) );
  // Without a dataset name in the options the attribute stays null, which is not the same as an
  // empty text.
  QVERIFY( integerFeatures.first().attribute( "DATASET_ID" ).isNull() );
  QCOMPARE( builder.soundingTextFormat().color(), QColor( Qt::black ) );
}

void TestSoundings::thinning_data()
{
  // Soundings as "x y depth", the thinning factor, and the depths left in order.
  QTest::addColumn<QStringList>( "soundings" );
  QTest::addColumn<double>( "factor" );
  QTest::addColumn<QList<double>>( "kept" );

  // The two lie 0.01 apart in x, which is within one cell at a factor of 0.001. The deeper one
  // comes first, so keeping the first sounding of a cell instead of the shoalest would give 12
  // rather than 8.
  const QStringList pair { "0.001 0.001 12", "0.011 0.001 8" };
  QTest::newRow( "no thinning" ) << pair << 0.0 << QList<double> { 12, 8 };
  QTest::newRow( "shoalest of a cell" ) << pair << 0.001 << QList<double> { 8 };
  QTest::newRow( "first of equal depths" ) << QStringList { "0.001 0.001 5", "0.011 0.001 5" } << 0.001 << QList<double> { 5 };
  // Here 0.05 in x and 0.03 in y each reach another cell, so all three stay, in the order they
  // were given.
  QTest::newRow( "cells apart" ) << QStringList { "0.001 0.001 5", "0.05 0.001 6", "0.001 0.03 7" } << 0.001 << QList<double> { 5, 6, 7 };
  // The cells on the two sides of zero must stay separate. Cutting the cell index towards zero
  // would put -0.001 and 0.001 into the same cell and lose the 6.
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
  // A point without a depth, as in labelValues; thinning has to leave it out of the result too.
  points.addPoint( 1, 0.0, 0.0 );
  for ( const QString &sounding : soundings )
  {
    const QStringList parts = sounding.split( ' ' );
    points.appendPoint( 9, parts.at( 0 ).toDouble(), parts.at( 1 ).toDouble(), parts.at( 2 ).toDouble() );
  }
  PointLayerBuilder builder( nullptr, nullptr );
  // Thinning is an option of the builder, so it has to be set before thinSoundings is called. A
  // factor of 0 keeps all soundings.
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
    // The caller owns the layer that createSoundingLayer returns, hence the smart pointer around
    // it.
    std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( decimal ) );
    QVERIFY( layer );
    // The decimal layer has two fields more, LBL_HALIGN and LBL_VALIGN, which place the two
    // figures on either side of the point.
    QCOMPARE( layer->fields().count(), decimal ? 12 : 10 );
    // An empty feature list means no marks and no scale limits to tell apart, so a single style is
    // expected below.
    builder.applySoundingSymbols( layer.get(), {} );
    // Drawn as symbols; in the label engine only as the heaviest obstacles, drawing nothing there.
    const auto *renderer = dynamic_cast<const S101Renderer::ChartStyleRenderer *>( layer->renderer() );
    QVERIFY( renderer );
    QCOMPARE( renderer->styles().size(), 1 );
    const QgsSymbol *symbol = renderer->styles().first()->symbol.get();
    QCOMPARE( symbol->symbolLayerCount(), 1 );
    QCOMPARE( symbol->symbolLayer( 0 )->layerType(), QStringLiteral( "VeskSounding" ) );
    QVERIFY( layer->labelsEnabled() );
    // The cast is not checked at run time; it relies on applySoundingSymbols having given the
    // layer simple labeling.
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
  // The alignment also picks the kind of layer: a row without one is a whole sounding, whose layer
  // lacks the two alignment fields set further down.
  const bool decimal = !halign.isEmpty();
  std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( decimal ) );
  QgsFeature feature( layer->fields() );
  feature.setAttribute( "TEXT", "12" );
  feature.setAttribute( "FONT_SIZE", size );
  // Pure red is in neither the palette nor the background, so the pixel search below finds the
  // figures alone and proves that the colour came from the feature.
  feature.setAttribute( "FONT_COLOR", "#ff0000" );
  feature.setAttribute( "LBL_UNDERLINE", 0 );
  if ( decimal )
  {
    feature.setAttribute( "LBL_HALIGN", halign );
    feature.setAttribute( "LBL_VALIGN", valign );
  }
  feature.setGeometry( QgsGeometry::fromPointXY( QgsPointXY( 0, 0 ) ) );
  builder.applySoundingSymbols( layer.get(), {} );

  QImage image( 200, 200, QImage::Format_ARGB32 );
  image.fill( Qt::white );
  QPainter painter( &image );
  QgsRenderContext context = QgsRenderContext::fromQPainter( &painter );
  QgsFeatureRenderer *renderer = layer->renderer();
  renderer->startRender( context, layer->fields() );
  const QPointF point( 100, 100 );
  QgsMarkerSymbol *symbol = static_cast<QgsMarkerSymbol *>( renderer->symbolForFeature( feature, context ) );
  // The box is asked for with the same point, context and feature as the drawing, and while the
  // renderer is started, so that it describes exactly what renderPoint puts down.
  const QRectF box = symbol->bounds( point, context, feature );
  symbol->renderPoint( point, &feature, context );
  renderer->stopRender( context );
  painter.end();

  // The figures are drawn in the feature's colour, inside the box that the label engine avoids.
  QRect drawn;
  // Grows a rectangle around the strongly red pixels. White has a green of 255 and is passed over,
  // and so are pale edge pixels with a green of 100 or more, so the result follows the solid part
  // of the figures.
  for ( int y = 0; y < image.height(); ++y )
    for ( int x = 0; x < image.width(); ++x )
      if ( QColor( image.pixel( x, y ) ).red() > 200 && QColor( image.pixel( x, y ) ).green() < 100 )
        drawn |= QRect( x, y, 1, 1 );
  QVERIFY( !drawn.isEmpty() );
  // One pixel of slack on each side allows for the box having fractional edges while the drawn
  // area is counted in whole pixels.
  QVERIFY2( box.adjusted( -1, -1, 1, 1 ).contains( QRectF( drawn ) ), qPrintable( QStringLiteral( "drawn %1,%2 %3x%4" )
                                                                                      .arg( drawn.x() ).arg( drawn.y() ).arg( drawn.width() ).arg( drawn.height() ) ) );
  if ( side == QLatin1String( "centred" ) )
  {
    // The tolerance of 1.5 pixels covers whole-pixel rounding and the uneven space that a font
    // leaves around its digits.
    QVERIFY( std::abs( drawn.center().x() - point.x() ) <= 1.5 );
    QVERIFY( drawn.top() < point.y() && drawn.bottom() > point.y() );
  }
  else if ( side == QLatin1String( "left" ) )
  {
    // Ends on the point, the middle of its figures on it.
    QVERIFY( drawn.right() < point.x() && drawn.right() >= point.x() - 2 );
    // Dividing by 2.0 keeps the half pixel: rows 95 to 104 have their middle at 99.5, half a pixel
    // from the point.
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
  // The styles are chosen in pairs that differ in one property: the first two in size, the third
  // and fifth in colour, the first and fifth in underline, the first and fourth in text. If any of
  // these were left out when measured figures are looked up again, a wrong one would be drawn.
  const QList<Figure> figures = { { "12", 9.0, "#ff0000", 0 }, { "12", 6.0, "#ff0000", 0 }, { "12", 9.0, "#0000ff", 1 },
                                  { "7", 9.0, "#ff0000", 0 },  { "12", 9.0, "#ff0000", 1 } };
  const ColorProfile profile = soundingProfile();
  PointLayerBuilder builder( nullptr, &profile );
  std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( false ) );
  builder.applySoundingSymbols( layer.get(), {} );

  // The repeated 96 draws from figures already measured, 192 must measure afresh, and the last 96
  // shows that the change of resolution did not spoil what is drawn afterwards.
  for ( const double dpi : { 96.0, 96.0, 192.0, 96.0 } )
  {
    // Sizes grow with the resolution: a row is 40 pixels high at 96 dpi and 80 at 192, which
    // leaves the same room around a figure.
    const int rowHeight = static_cast<int>( 40 * dpi / 96.0 );
    QImage drawn( static_cast<int>( 120 * dpi / 96.0 ), rowHeight * figures.size(), QImage::Format_ARGB32 );
    drawn.fill( Qt::white );
    QImage expected = drawn;
    QPainter painter( &drawn );
    QPainter reference( &expected );
    QgsRenderContext context = QgsRenderContext::fromQPainter( &painter );
    QgsRenderContext referenceContext = QgsRenderContext::fromQPainter( &reference );
    // The scale factor is in pixels per millimetre, so 96 dpi gives 96 / 25.4, about 3.78. Both
    // contexts need the same value, or the images could not match.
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

      // Rebuilds the figure's style from the builder's base format, so that the reference text
      // shares the font and differs only in what the feature sets.
      QgsTextFormat format = builder.soundingTextFormat();
      format.setSize( figure.size );
      format.setColor( QColor( figure.color ) );
      QFont font = format.font();
      font.setUnderline( figure.underline != 0 );
      format.setFont( font );
      const double scale = QgsTextRenderer::FONT_WORKAROUND_SCALE;
      // The text renderer wants a baseline, while the symbol reports a box. Going up from the
      // bottom of the box by the font's descent gives it; the metrics are measured at the enlarged
      // workaround scale and have to be divided back to pixels.
      const double baseline = box.bottom() - QgsTextRenderer::fontMetrics( referenceContext, format, scale ).descent() / scale + 0.5;
      QgsTextRenderer::drawText( QPointF( box.left(), baseline ), 0.0, QgsTextRenderer::AlignLeft, { figure.text }, referenceContext, format );
    }
    renderer->stopRender( context );
    painter.end();
    reference.end();

    for ( int i = 0; i < figures.size(); ++i )
    {
      // Comparing row by row lets the message name the figure that differs. The match is exact,
      // with no tolerance, so a shift of part of a pixel shows in the smoothed edges.
      const QRect row( 0, rowHeight * i, drawn.width(), rowHeight );
      QVERIFY2( drawn.copy( row ) == expected.copy( row ), qPrintable( QStringLiteral( "figure %1 at %2 dpi differs" ).arg( i ).arg( dpi ) ) );
    }
  }
}

void TestSoundings::qualityMarks()
{
  VeskS101Dataset dataset;
  QVERIFY( parseQualityCell( dataset ) );
  PointLayerBuilder builder( nullptr, nullptr );
  // Puts 5.4 m and 6 m on the shoal side and the rest, from 12 m on, on the deep side, so that
  // both families of marks occur.
  builder.options.safetyDepth = 10.0;
  QList<QgsFeature> integerFeatures;
  QList<QgsFeature> decimalFeatures;
  builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
  QStringList marks;
  // Whole soundings come first and the figures of decimal ones after them, which is why 6 stands
  // before 5 and 4 in the expected list although the cell has them the other way round.
  for ( const QgsFeature &feature : integerFeatures + decimalFeatures )
    marks << feature.attribute( "TEXT" ).toString() + '|' + feature.attribute( "MARKS" ).toString() + '|'
               + feature.attribute( "SCALE_MIN" ).toString() + '|' + feature.attribute( "SCALE_MAX" ).toString();
  // Deep soundings take the deep ring, shoal ones the shoal marks; a decimal sounding's marks go
  // with its whole metres only, its band with both figures.
  QCOMPARE( marks, QStringList( { "12||89999|", "13||59999|20000", "14|||", "40|SOUNDGC2||", "41|SOUNDGC2||", "42|SOUNDGC2||",
                                  "43|SOUNDGC2||", "44|||", "6|SOUNDSB1;SOUNDSC3||", "5|SOUNDSB1||", "4|||" } ) );
}

void TestSoundings::scaleLimits()
{
  VeskS101Dataset dataset;
  QVERIFY( parseQualityCell( dataset ) );

  // The full build, and the refill of the thinned soundings after a zoom.
  for ( const bool rebuild : { false, true } )
  {
    PointLayerBuilder builder( nullptr, nullptr );
    if ( rebuild )
      builder.options.setSoundingThinning( 1e-6 );
    QList<QgsFeature> integerFeatures;
    QList<QgsFeature> decimalFeatures;
    builder.buildSoundingFeatures( dataset, integerFeatures, decimalFeatures );
    std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( false ) );
    // addFeatures takes a list it may change, so it gets a copy and integerFeatures reaches the
    // builder as it was made.
    QgsFeatureList list = integerFeatures;
    QVERIFY( layer->dataProvider()->addFeatures( list ) );
    // The features go in along with the layer, because their scale limits decide which styles are
    // needed. The decimal features are not used here, so 5.4 m is missing from the lists below.
    builder.applySoundingSymbols( layer.get(), integerFeatures );

    const auto drawn = [&]( double scale ) { return drawnAt( layer.get(), scale ); };
    // At 1:15,000 the view is closer in than the maximum of 13 m, so that one is hidden. At
    // 1:50,000 all are shown. At 1:89,999 the 13 m sounding is past its minimum of 59,999, while
    // 12 m is exactly on its own and still drawn; at 1:500,000 it is gone too.
    QCOMPARE( drawn( 15000 ), QStringList( { "12", "14", "40", "41", "42", "43", "44", "6" } ) );
    QCOMPARE( drawn( 50000 ), QStringList( { "12", "13", "14", "40", "41", "42", "43", "44", "6" } ) );
    QCOMPARE( drawn( 89999 ), QStringList( { "12", "14", "40", "41", "42", "43", "44", "6" } ) );
    QCOMPARE( drawn( 500000 ), QStringList( { "14", "40", "41", "42", "43", "44", "6" } ) );
  }
}

void TestSoundings::marksDrawn()
{
  VESK_REQUIRE_REAL_DATA();
  PortrayalEngine engine;
  QString error;
  QVERIFY2( RendererFixture::setUpReal( engine, error ), qPrintable( error ) );
  const ColorProfile profile = soundingProfile();
  // Unlike the other tests this one hands the builder an engine, since the marks are symbols of
  // the catalogue and not text.
  PointLayerBuilder builder( &engine, &profile );
  std::unique_ptr<QgsVectorLayer> layer( PointLayerBuilder::createSoundingLayer( false ) );
  // A plain, a ringed and a swept sounding, the last two in the deep colour.
  QgsFeatureList features;
  for ( const QString &marks : { QString(), QStringLiteral( "SOUNDGC2" ), QStringLiteral( "SOUNDGB1" ) } )
  {
    QgsFeature feature( layer->fields() );
    feature.setAttribute( "TEXT", "12" );
    feature.setAttribute( "FONT_SIZE", 9.0 );
    feature.setAttribute( "FONT_COLOR", "#787878" );
    feature.setAttribute( "LBL_UNDERLINE", 0 );
    // A sounding without marks gets a null value, not an empty text.
    feature.setAttribute( "MARKS", marks.isEmpty() ? QVariant() : QVariant( marks ) );
    feature.setGeometry( QgsGeometry::fromPointXY( QgsPointXY( 0, 0 ) ) );
    features << feature;
  }
  QVERIFY( layer->dataProvider()->addFeatures( features ) );
  builder.applySoundingSymbols( layer.get(), features );

  // What each draws in the sounding colour around the point, at 4 pixels a millimetre: the figures
  // within 2 mm of it, the ring on a circle of 4.27 mm, the swept mark below, 1.8 to 3.1 mm down.
  QStringList found;
  for ( const QgsFeature &feature : RendererFixture::features( layer.get() ) )
  {
    QImage image( 100, 100, QImage::Format_ARGB32 );
    image.fill( Qt::white );
    QPainter painter( &image );
    QgsRenderContext context = QgsRenderContext::fromQPainter( &painter );
    // At 4 pixels a millimetre the image covers 25 mm with the point in its middle, so the ring,
    // about 17 pixels from the centre, fits inside.
    context.setScaleFactor( 4.0 );
    std::unique_ptr<QgsFeatureRenderer> renderer( layer->renderer()->clone() );
    renderer->startRender( context, layer->fields() );
    // A feature can have more than one symbol, so every one the renderer returns is drawn; taking
    // just the first could leave out a mark.
    for ( QgsSymbol *symbol : renderer->symbolsForFeature( feature, context ) )
      static_cast<QgsMarkerSymbol *>( symbol )->renderPoint( QPointF( 50, 50 ), &feature, context );
    renderer->stopRender( context );
    painter.end();
    int figures = 0, ring = 0, swept = 0;
    for ( int y = 0; y < image.height(); ++y )
    {
      for ( int x = 0; x < image.width(); ++x )
      {
        const QColor color( image.pixel( x, y ) );
        // Keeps greys near the 120 of the deep colour: red from 60 to 180 and blue within 30 of
        // it. The white ground and clearly coloured pixels are skipped.
        if ( color.red() > 200 || std::abs( color.red() - 120 ) > 60 || std::abs( color.red() - color.blue() ) > 30 )
          continue;
        // Measures from the middle of the pixel, hence the 0.5. Pixel 67,50 lies 4.375 mm right
        // and 0.125 mm below, a distance of about 4.38 mm, and so counts for the ring.
        const double dx = ( x + 0.5 - 50 ) / 4.0;
        const double dy = ( y + 0.5 - 50 ) / 4.0;
        const double r = std::hypot( dx, dy );
        // A pixel is counted once, and the order decides where: the figures' circle comes first,
        // then the ring, and the swept area takes what is left.
        if ( r < 2.0 )
          ++figures;
        else if ( std::abs( r - 4.27 ) < 0.4 )
          ++ring;
        else if ( dy > 1.6 && dy < 3.3 && dx > -4.3 && dx < 2.4 )
          ++swept;
      }
    }
    // The ring and the swept mark need more than a handful of pixels, so that stray edge pixels of
    // the figures do not pass for a mark. A plain sounding gives ":figures", with nothing ahead of
    // the colon.
    found << QStringLiteral( "%1:%2%3%4" ).arg( feature.attribute( "MARKS" ).toString(), figures > 0 ? "figures" : "",
                                                ring > 20 ? " ring" : "", swept > 10 ? " swept" : "" );
  }
  QCOMPARE( found, QStringList( { ":figures", "SOUNDGC2:figures ring", "SOUNDGB1:figures swept" } ) );
}

VESK_QGIS_TEST_MAIN( TestSoundings )
#include "tst_renderer_soundings.moc"
