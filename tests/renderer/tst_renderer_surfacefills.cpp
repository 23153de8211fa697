/*
 * Checks the QGIS fill symbols and the style table that SurfaceLayerBuilder makes from
 * SurfaceStyle values. Setup fills one shared PortrayalEngine by hand with colours, SVG symbols,
 * area fills parsed from small XML files and one line style, with the files kept in a temporary
 * directory. Every test then makes a builder over that engine, turns styles into a symbol or a
 * layer renderer, and compares layer types, sizes, colours and labels with worked values. Several
 * names are left unregistered on purpose, so that the fallbacks are tested beside the normal
 * cases.
 */
#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/SurfaceLayerBuilder.h"

#include "QgisTestMain.h"
#include "RendererFixture.h"
#include "TestFiles.h"

#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgsgeometrygeneratorsymbollayer.h>
#include <qgslinesymbollayer.h>
#include <qgsmarkersymbol.h>
#include <qgsmarkersymbollayer.h>
#include <qgsvectorlayer.h>

#include <QImage>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace
{
// The circle is the same for each symbol, so the viewBox is what tells them apart. The expected
// marker sizes below follow the viewBox width, not the drawn shape.
QByteArray svg( const char *viewBox )
{
  return QByteArray( "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" ) + viewBox
         + "\"><circle class=\"sCHBLK fCHBLK\" cx=\"1\" cy=\"1\" r=\"1\"/></svg>";
}

// Without an area fill the reference stays null, which leaves the base colour as the sole fill.
SurfaceStyle fillStyle( const QString &token, const QString &areaFill = QString() )
{
  SurfaceStyle style;
  style.fillColorToken = token;
  style.areaFillReference = areaFill;
  return style;
}

// The types come in symbol layer order, which is also drawing order, so a comparison checks the
// stacking as well as the content.
QStringList layerTypes( const QgsSymbol *symbol )
{
  QStringList types;
  for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
    types << symbol->symbolLayer( i )->layerType();
  return types;
}

// An absent key gives an invalid QVariant, which reads as an empty string in the comparisons.
QVariant layerProperty( const QgsSymbolLayer *layer, const QString &key )
{
  return layer->properties().value( key );
}

//! The size of the SVG marker under a centroid or pattern layer.
double markerSize( QgsSymbolLayer *layer )
{
  // The result is -1 when there is no sub-symbol or it is empty, a value no expected size can
  // match. The cast is unchecked, so the first sub-layer must be a marker layer.
  QgsSymbol *sub = layer->subSymbol();
  return sub && sub->symbolLayerCount() ? static_cast<QgsMarkerSymbolLayer *>( sub->symbolLayer( 0 ) )->size() : -1.0;
}

// The caller owns the layer. RCID and NFTC are the two fields by which the style table is tested:
// a surface's record id and its type.
QgsVectorLayer *polygonLayer()
{
  return new QgsVectorLayer( QStringLiteral( "Polygon?crs=epsg:4326&field=RCID:integer&field=NFTC:integer" ), QStringLiteral( "s" ),
                             QStringLiteral( "memory" ) );
}
} // namespace

// Qt Test runs initTestCase once before the tests, and symbolFill_data before symbolFill to supply
// its rows. The tests rely on the engine content that initTestCase leaves behind.
class TestSurfaceFills : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void styleTable();
    void withoutPalette();
    void colourFills();
    void symbolFill_data();
    void symbolFill();
    void hatchAndPixmapFills();
    void centroidSymbols();
    void boundaryLine();
    void multiplierBetweenBuilds();

  private:
    void addAreaFill( const QString &id, const QByteArray &xml );

    // Declared before the engine and so destroyed after it, which keeps the files on disk for as
    // long as the engine holds paths to them.
    QTemporaryDir mDir;
    PortrayalEngine mEngine;
};

// Sends the XML through the real parser by way of a file, then registers the result under its id,
// the key that areaFillReference uses. QVERIFY returns from the function it stands in, so this
// helper has to return void.
void TestSurfaceFills::addAreaFill( const QString &id, const QByteArray &xml )
{
  AreaFill fill;
  fill.id = id;
  QVERIFY( AreaFillLibrary::parseFile( TestFiles::writeFile( mDir, QStringLiteral( "AreaFills/%1.xml" ).arg( id ), xml ), fill ) );
  mEngine.areaFills.fills.insert( id, fill );
}

void TestSurfaceFills::initTestCase()
{
  QVERIFY( mDir.isValid() );
  mEngine.rootPath = mDir.path();
  // NOSUCH is used as a colour token further down and is left out here, which makes it the test
  // for an unknown colour.
  mEngine.colorProfile.colors = { { QStringLiteral( "DEPDW" ), QColor( 200, 230, 255 ) },
                                  { QStringLiteral( "CHBLK" ), QColor( 0, 0, 0 ) },
                                  { QStringLiteral( "CHGRD" ), QColor( 100, 100, 100 ) },
                                  { QStringLiteral( "CHMGF" ), QColor( 200, 0, 200 ) } };
  mEngine.symbolLibrary.rootPath = mDir.path();
  // The viewBox widths give base sizes of 5, 7, 4 and 2. ENTRES61 separates its numbers with
  // commas, PATT1 has its origin at the centre, and NOBOX has no viewBox. MISSING is not
  // registered, so references to it test the fallback.
  const QList<QPair<QString, const char *>> symbols { { "QUESMRK1", "0 0 5 5" }, { "ACHARE51", "0 0 7 7" },
                                                      { "ENTRES61", "0,0,4,4" }, { "PATT1", "-1 -1 2 2" },
                                                      { "NOBOX", nullptr } };
  for ( const auto &entry : symbols )
  {
    const QString file = QStringLiteral( "Symbols/%1.svg" ).arg( entry.first );
    TestFiles::writeFile( mDir, file, entry.second ? svg( entry.second ) : QByteArray( "<svg/>" ) );
    mEngine.symbolLibrary.files.insert( entry.first, file );
  }
  // A new QImage has undefined pixels until it is filled. Saving does not create directories, so
  // this must follow the loop that writes the SVG files into Symbols.
  QImage pixmap( 4, 4, QImage::Format_ARGB32 );
  pixmap.fill( Qt::red );
  QVERIFY( pixmap.save( mDir.filePath( QStringLiteral( "Symbols/PIX1.png" ) ) ) );

  // Without vectors the builder has to choose the pattern spacing itself.
  addAreaFill( QStringLiteral( "PLAIN" ), "<symbolFill><symbol reference=\"PATT1\"/></symbolFill>" );
  addAreaFill( QStringLiteral( "VECTORS" ), "<symbolFill><symbol reference=\"PATT1\"/><v1><x>5</x><y>1</y></v1>"
                                            "<v2><x>2</x><y>6</y></v2></symbolFill>" );
  addAreaFill( QStringLiteral( "LOST" ), "<symbolFill><symbol reference=\"MISSING\"/></symbolFill>" );
  // Names a colour other than the base fill's, so that colourFills can tell which of the two
  // colours is drawn.
  addAreaFill( QStringLiteral( "HALF" ), "<colorFill><color token=\"CHBLK\"/><transparency>0.5</transparency></colorFill>" );
  // Two hatches with different directions and spacings; the second pen names an unknown colour.
  addAreaFill( QStringLiteral( "HATCH" ), "<hatchFill><hatch><direction><x>1</x><y>1</y></direction><distance>5</distance>"
                                          "<pen><color token=\"CHGRD\"/><width>0.64</width></pen></hatch>"
                                          "<hatch><direction><x>0</x><y>1</y></direction><distance>2.5</distance>"
                                          "<pen><color token=\"NOSUCH\"/><width>0.3</width></pen></hatch></hatchFill>" );
  addAreaFill( QStringLiteral( "PIXMAP" ), "<pixmapFill><pixmap reference=\"PIX1.png\"/><size><width>12</width></size></pixmapFill>" );
  // GONE.png is not written, so this fill refers to a picture that does not exist.
  addAreaFill( QStringLiteral( "NOPIXMAP" ), "<pixmapFill><pixmap reference=\"GONE.png\"/></pixmapFill>" );

  LineStyle boundary;
  boundary.id = QStringLiteral( "ACHARE51" );
  boundary.intervalLength = 10.0;
  boundary.penWidth = 0.64;
  boundary.penColor = QStringLiteral( "CHMGF" );
  // Start and length of the dashes within the interval of 10: one runs from 0 to 3.6, the other
  // from 5 to 6.
  boundary.dashes = { LineDash { 0.0, 3.6 }, LineDash { 5.0, 1.0 } };
  // Lower case on purpose: boundaryLine expects the size of PATT1, so the lookup has to ignore
  // case. A question mark would measure 5 instead of 2.
  boundary.symbols = { LineSymbol { QStringLiteral( "patt1" ), 7.0, 90.0, 1.0 } };
  mEngine.lineStyles.styles.insert( boundary.id, boundary );
}

// Covers merging of equal styles, scale bands, null instructions and the order of the rules, then
// asks which rules take a given surface.
void TestSurfaceFills::styleTable()
{
  QMap<quint32, SurfaceStyle> styles;
  styles[42] = fillStyle( QStringLiteral( "DEPDW" ) );
  styles[42].spatialIds = { 9, 7 };
  styles[50000] = fillStyle( QStringLiteral( "DEPDW" ) ); // draws as 42 does: one rule for both
  styles[50000].spatialIds = { 11 };
  styles[50001] = fillStyle( QStringLiteral( "DEPDW" ) ); // the same in another band
  styles[50001].spatialIds = { 12 };
  // A zero leaves that side of the band open. This style is thus drawn at 1:20000 but not at
  // 1:100000, being past the 50000 limit.
  styles[50001].addScaleBand( 50000, 0 );
  styles[43] = fillStyle( QString(), QStringLiteral( "PLAIN" ) );
  styles[43].spatialIds = { 3 };
  styles[43].addCentroidSymbol( { QStringLiteral( "ACHARE51" ), 0.0, 1.0 } );
  // The opposite limit: the style disappears when zoomed in beyond 1:5000, as the case at 4000
  // shows.
  styles[43].addScaleBand( 0, 5000 );
  // It names no surfaces, so it is matched by type 44 instead of by record id.
  styles[44] = SurfaceStyle(); // null instructions alone
  styles[45] = fillStyle( QString(), QStringLiteral( "UNKNOWN" ) );
  styles[45].spatialIds = { 4 };

  SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
  std::unique_ptr<QgsVectorLayer> layer( polygonLayer() );
  // The types are passed out of order to show that the null rules come out sorted. 42 already has
  // a style that draws and gets no null rule, while 44, whose style is transparent, does. The
  // layer takes ownership of the renderer.
  builder.applySurfaceRenderer( layer.get(), styles, { 46, 44, 42 } );
  auto *renderer = dynamic_cast<S101Renderer::ChartStyleRenderer *>( layer->renderer() );
  QVERIFY( renderer );

  struct Expected
  {
    QString label;
    int scaleMinimum;
    int scaleMaximum;
    bool invisible;
  };
  // Styles come first in key order, then the null instructions by type, then the rest. 50000 has
  // no row because it is merged into 42, whose label is kept.
  const QList<Expected> expected {
    { "Surface_NFTC_42_DEPDW", 0, 0, false },
    { "Surface_NFTC_43_PLAIN_centroid", 0, 5000, false },
    { "Surface_NFTC_44_transparent", 0, 0, true },
    { "Surface_NFTC_45_UNKNOWN", 0, 0, false },
    { "Surface_NFTC_50001_DEPDW", 50000, 0, false },
    { "NullInstruction_NFTC_44", 0, 0, true },
    { "NullInstruction_NFTC_46", 0, 0, true },
    { "Other Surfaces", 0, 0, true },
  };
  // The pointers belong to the renderer, so they are good only while the layer keeps it.
  const QList<const S101Renderer::ChartStyleRenderer::Style *> drawn = renderer->styles();
  // Checked before the loop, which uses the same index for both lists.
  QCOMPARE( drawn.size(), expected.size() );
  for ( int i = 0; i < drawn.size(); ++i )
  {
    QCOMPARE( drawn.at( i )->label, expected.at( i ).label );
    QCOMPARE( drawn.at( i )->band.scaleMinimum, expected.at( i ).scaleMinimum );
    QCOMPARE( drawn.at( i )->band.scaleMaximum, expected.at( i ).scaleMaximum );
    QCOMPARE( drawn.at( i )->invisible, expected.at( i ).invisible );
  }
  // An unknown area fill still draws the style's base fill, transparent.
  QCOMPARE( layerTypes( drawn.at( 3 )->symbol.get() ), QStringList { "SimpleFill" } );

  // Which styles take a surface, by its record id or, for a style of no surfaces, its type; the scale
  // minimum bounds the zoomed-out side, and a surface out of its styles' bands is not drawn at all;
  // a surface that nothing takes falls to the invisible rest.
  const QList<RendererFixture::StyleCase> cases {
    { 11, 42, 100000, { "Surface_NFTC_42_DEPDW" } },
    { 12, 42, 20000, { "Surface_NFTC_50001_DEPDW" } },
    { 12, 42, 100000, {} },
    { 3, 43, 4000, {} },
    { 3, 43, 0, { "Surface_NFTC_43_PLAIN_centroid" } },
    { 99, 44, 20000, { "Surface_NFTC_44_transparent", "NullInstruction_NFTC_44" } },
    { 7, 46, 20000, { "Surface_NFTC_42_DEPDW", "NullInstruction_NFTC_46" } },
    { 98, 47, 20000, { "Other Surfaces" } },
  };
  // Record 7 with type 46 shows both ways of matching at once: its id brings the fill of style 42
  // and its type brings the null instruction. Record 3 at 1:4000 gets no label, not even the rest,
  // because its style exists but is out of band.
  for ( const RendererFixture::StyleCase &test : cases )
    QCOMPARE( RendererFixture::styleLabels( layer.get(), test.rcid, test.nftc, test.scale ), test.labels );
}

// With no colours the style for 42 is dropped, while the null instruction and the invisible rest
// remain, hence two rules. A null profile pointer gives a null symbol instead of a crash.
void TestSurfaceFills::withoutPalette()
{
  ColorProfile empty;
  QMap<quint32, SurfaceStyle> styles;
  styles[42] = fillStyle( QStringLiteral( "DEPDW" ) );
  styles[42].spatialIds = { 7 };
  SurfaceLayerBuilder builder( &mEngine, &empty );
  std::unique_ptr<QgsVectorLayer> layer( polygonLayer() );
  builder.applySurfaceRenderer( layer.get(), styles, { 30 } );
  const auto drawn = static_cast<S101Renderer::ChartStyleRenderer *>( layer->renderer() )->styles();
  QCOMPARE( drawn.size(), 2 );
  QCOMPARE( drawn.at( 0 )->label, QStringLiteral( "NullInstruction_NFTC_30" ) );
  QVERIFY( !SurfaceLayerBuilder( &mEngine, nullptr ).styleFillSymbol( styles[42] ) );
}

// Transparency becomes alpha: 0.25 leaves 0.75 * 255 = 191.25, so 191, and 0.5 leaves 127.5,
// rounded to 128. The HALF case keeps the DEPDW colour and takes just the transparency from the
// area fill. An unknown token gives a fully transparent fill.
void TestSurfaceFills::colourFills()
{
  SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
  struct Case
  {
    SurfaceStyle style;
    QColor colour;
  };
  SurfaceStyle quarter = fillStyle( QStringLiteral( "DEPDW" ) );
  quarter.fillTransparency = 0.25;
  QList<Case> cases {
    { fillStyle( QStringLiteral( "DEPDW" ) ), QColor( 200, 230, 255 ) },
    { quarter, QColor( 200, 230, 255, 191 ) },
    { fillStyle( QStringLiteral( "DEPDW" ), QStringLiteral( "HALF" ) ), QColor( 200, 230, 255, 128 ) },
    { fillStyle( QStringLiteral( "NOSUCH" ) ), QColor( Qt::transparent ) },
  };
  for ( const Case &c : cases )
  {
    std::unique_ptr<QgsFillSymbol> symbol( builder.styleFillSymbol( c.style ) );
    QVERIFY( symbol );
    QCOMPARE( layerTypes( symbol.get() ), QStringList { "SimpleFill" } );
    // Compared as eight-bit channels, because QColor keeps finer values whose rounding could
    // differ.
    QCOMPARE( symbol->symbolLayer( 0 )->color().rgba(), c.colour.rgba() );
    QCOMPARE( layerProperty( symbol->symbolLayer( 0 ), "outline_style" ).toString(), QStringLiteral( "no" ) );
  }
}

// The values in a row must follow the order of the columns. For VECTORS, v1 is (5, 1) and v2 is
// (2, 6): the distances are 5 and 6, and the displacements are half of the cross terms, 2 / 2 = 1
// and 1 / 2 = 0.5. Without vectors the spacing is 3.5 whatever the symbol size, as PLAIN and LOST
// show.
void TestSurfaceFills::symbolFill_data()
{
  QTest::addColumn<QString>( "fill" );
  QTest::addColumn<int>( "multiplier" );
  QTest::addColumn<QStringList>( "distances" );
  QTest::addColumn<double>( "size" );

  QTest::newRow( "no vectors" ) << "PLAIN" << 1 << QStringList { "3.5", "3.5", "0", "0" } << 2.0;
  QTest::newRow( "vectors" ) << "VECTORS" << 1 << QStringList { "5", "6", "1", "0.5" } << 2.0;
  QTest::newRow( "symbol missing: question mark" ) << "LOST" << 1 << QStringList { "3.5", "3.5", "0", "0" } << 5.0;
  // The spacing grows with the symbols, or the pattern closes up into a mesh.
  QTest::newRow( "vectors at 2x" ) << "VECTORS" << 2 << QStringList { "10", "12", "2", "1" } << 4.0;
  QTest::newRow( "no vectors at 4x" ) << "PLAIN" << 4 << QStringList { "14", "14", "0", "0" } << 8.0;
}

void TestSurfaceFills::symbolFill()
{
  QFETCH( QString, fill );
  QFETCH( int, multiplier );
  QFETCH( QStringList, distances );
  QFETCH( double, size );

  SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
  // Has to be set before the symbol is built, since spacing and marker size are stored in the
  // layers as plain numbers.
  builder.options.setSymbolSizeMultiplier( multiplier );
  std::unique_ptr<QgsFillSymbol> symbol( builder.styleFillSymbol( fillStyle( QString(), fill ) ) );
  // A transparent base fill sits at index 0 even when the style has no colour, so the pattern is
  // at index 1. This check also makes the unchecked cast below valid.
  QCOMPARE( layerTypes( symbol.get() ), ( QStringList { "SimpleFill", "PointPatternFill" } ) );
  auto *pattern = static_cast<QgsPointPatternFillSymbolLayer *>( symbol->symbolLayer( 1 ) );
  // Compared as text, which rounds to six significant digits and hides tiny floating-point
  // differences.
  const QStringList got { QString::number( pattern->distanceX() ), QString::number( pattern->distanceY() ),
                          QString::number( pattern->displacementX() ), QString::number( pattern->displacementY() ) };
  QCOMPARE( got, distances );
  QCOMPARE( markerSize( pattern ), size );
}

void TestSurfaceFills::hatchAndPixmapFills()
{
  SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
  std::unique_ptr<QgsFillSymbol> hatch( builder.styleFillSymbol( fillStyle( QString(), QStringLiteral( "HATCH" ) ) ) );
  QCOMPARE( layerTypes( hatch.get() ), ( QStringList { "SimpleFill", "LinePatternFill", "LinePatternFill" } ) );
  // The angle is that of the direction vector: (1, 1) gives 45 degrees and (0, 1) gives 90.
  const QList<QPair<double, double>> angleDistance { { 45.0, 5.0 }, { 90.0, 2.5 } };
  // An unknown pen colour falls back to black, unlike an unknown fill colour, which turns
  // transparent.
  const QList<QColor> colours { QColor( 100, 100, 100 ), QColor( Qt::black ) };
  for ( int i = 0; i < 2; ++i )
  {
    auto *lines = static_cast<QgsLinePatternFillSymbolLayer *>( hatch->symbolLayer( i + 1 ) );
    QCOMPARE( lines->lineAngle(), angleDistance.at( i ).first );
    QCOMPARE( lines->distance(), angleDistance.at( i ).second );
    QCOMPARE( lines->color(), colours.at( i ) );
  }

  std::unique_ptr<QgsFillSymbol> pixmap( builder.styleFillSymbol( fillStyle( QString(), QStringLiteral( "PIXMAP" ) ) ) );
  QCOMPARE( layerTypes( pixmap.get() ), ( QStringList { "SimpleFill", "RasterFill" } ) );
  auto *raster = static_cast<QgsRasterFillSymbolLayer *>( pixmap->symbolLayer( 1 ) );
  QCOMPARE( raster->imageFilePath(), mDir.filePath( QStringLiteral( "Symbols/PIX1.png" ) ) );
  QCOMPARE( raster->coordinateMode(), QgsRasterFillSymbolLayer::Feature );
  // The width comes from the size in the XML, not from the picture, which is 4 pixels wide.
  QCOMPARE( raster->width(), 12.0 );

  std::unique_ptr<QgsFillSymbol> missing( builder.styleFillSymbol( fillStyle( QString(), QStringLiteral( "NOPIXMAP" ) ) ) );
  QCOMPARE( layerTypes( missing.get() ), QStringList { "SimpleFill" } );
}

void TestSurfaceFills::centroidSymbols()
{
  SurfaceStyle style;
  style.addCentroidSymbol( { QStringLiteral( "ACHARE51" ), 0.0, 1.0 } );
  style.addCentroidSymbol( { QStringLiteral( "ENTRES61" ), 45.0, 1.5 } );
  style.addCentroidSymbol( { QStringLiteral( "NOBOX" ), 0.0, 1.0 } );
  style.addCentroidSymbol( { QStringLiteral( "MISSING" ), 0.0, 1.0 } );

  // Base size times the symbol's own scale times the multiplier: ENTRES61 gives 4 * 1.5 = 6, and
  // 24 at 4x. NOBOX comes out at 5, and MISSING takes the question mark's 5.
  const QList<QPair<int, QList<double>>> sizes { { 1, { 7.0, 6.0, 5.0, 5.0 } }, { 4, { 28.0, 24.0, 20.0, 20.0 } } };
  for ( const auto &entry : sizes )
  {
    SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
    builder.options.setSymbolSizeMultiplier( entry.first );
    std::unique_ptr<QgsFillSymbol> symbol( builder.styleFillSymbol( style ) );
    QCOMPARE( layerTypes( symbol.get() ),
              ( QStringList { "SimpleFill", "GeometryGenerator", "GeometryGenerator", "GeometryGenerator", "GeometryGenerator" } ) );
    for ( int i = 0; i < 4; ++i )
    {
      // Drawn at the anchor the build placed, never searched for on a redraw.
      auto *anchored = static_cast<QgsGeometryGeneratorSymbolLayer *>( symbol->symbolLayer( i + 1 ) );
      QCOMPARE( anchored->geometryExpression(), QStringLiteral( "make_point(\"ANCHOR_X\", \"ANCHOR_Y\")" ) );
      QCOMPARE( markerSize( anchored ), entry.second.at( i ) );
    }
    // Index 2 is the second centroid symbol, ENTRES61, since the base fill holds index 0. The
    // rotation is set on the marker symbol as a whole.
    QCOMPARE( static_cast<QgsMarkerSymbol *>( symbol->symbolLayer( 2 )->subSymbol() )->angle(), 45.0 );
  }
}

// A line style from the catalogue adds a dash layer and a marker layer over the fill, while a
// plain dash name changes just the outline of the base fill.
void TestSurfaceFills::boundaryLine()
{
  SurfaceStyle style;
  style.lineStyle = QStringLiteral( "ACHARE51" );
  style.lineWidth = 0.32;
  SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
  std::unique_ptr<QgsFillSymbol> symbol( builder.styleFillSymbol( style ) );
  QCOMPARE( layerTypes( symbol.get() ), ( QStringList { "SimpleFill", "SimpleLine", "MarkerLine" } ) );

  // Without a colour of its own the outline takes the line style's pen; two dashes read as dash-dot.
  auto *base = static_cast<QgsSimpleFillSymbolLayer *>( symbol->symbolLayer( 0 ) );
  QCOMPARE( base->strokeColor(), QColor( 200, 0, 200 ) );
  // The pen's 0.64 wins over the 0.32 set in the style.
  QCOMPARE( base->strokeWidth(), 0.64 );
  QCOMPARE( base->strokeStyle(), Qt::DashDotLine );

  const QgsSymbolLayer *dashes = symbol->symbolLayer( 1 );
  // Dash and gap in turn: 3.6 drawn, 5 - 3.6 = 1.4 empty, 1 drawn, then 10 - 6 = 4 empty up to the
  // end of the interval.
  QCOMPARE( layerProperty( dashes, "customdash" ).toString(), QStringLiteral( "3.6;1.4;1;4" ) );
  QCOMPARE( layerProperty( dashes, "line_width" ).toString(), QStringLiteral( "0.64" ) );

  auto *markers = static_cast<QgsMarkerLineSymbolLayer *>( symbol->symbolLayer( 2 ) );
  QCOMPARE( markers->placement(), QgsTemplatedLineSymbolLayerBase::Interval );
  // The markers repeat at the same interval as the dashes and start 7 along the line, so the
  // symbol falls in the long gap between 6 and 10.
  QCOMPARE( markers->interval(), 10.0 );
  QCOMPARE( markers->offsetAlongLine(), 7.0 );
  auto *marker = static_cast<QgsMarkerSymbolLayer *>( markers->subSymbol()->symbolLayer( 0 ) );
  QCOMPARE( marker->size(), 2.0 );
  QCOMPARE( marker->angle(), 90.0 );
  QCOMPARE( marker->offset(), QPointF( 0.0, 0.0 ) ); // the viewBox -1 -1 2 2 is centred on its origin

  // A dash name with a colour of its own draws the outline in that colour and dash.
  SurfaceStyle dashed;
  dashed.lineStyle = QStringLiteral( "dash" );
  dashed.lineColorToken = QStringLiteral( "CHGRD" );
  dashed.lineWidth = 0.32;
  std::unique_ptr<QgsFillSymbol> simple( builder.styleFillSymbol( dashed ) );
  QCOMPARE( layerTypes( simple.get() ), QStringList { "SimpleFill" } );
  auto *outline = static_cast<QgsSimpleFillSymbolLayer *>( simple->symbolLayer( 0 ) );
  QCOMPARE( outline->strokeColor(), QColor( 100, 100, 100 ) );
  // With a colour token of its own the style's width is used as well.
  QCOMPARE( outline->strokeWidth(), 0.32 );
  QCOMPARE( outline->strokeStyle(), Qt::DashLine );
}

// Going from 1 to 4 and back to 1 shows that no scaled size is carried over from one build to the
// next through the shared engine or the styles; a leftover would spoil the third value.
void TestSurfaceFills::multiplierBetweenBuilds()
{
  QMap<quint32, SurfaceStyle> styles;
  styles[15].addCentroidSymbol( { QStringLiteral( "ACHARE51" ), 0.0, 1.0 } );
  styles[15].spatialIds = { 1 };
  QList<double> sizes;
  for ( int multiplier : { 1, 4, 1 } )
  {
    SurfaceLayerBuilder builder( &mEngine, &mEngine.colorProfile );
    builder.options.setSymbolSizeMultiplier( multiplier );
    std::unique_ptr<QgsVectorLayer> layer( polygonLayer() );
    builder.applySurfaceRenderer( layer.get(), styles, {} );
    // The renderer hands out const styles, but markerSize needs a mutable layer to reach the
    // sub-symbol. The size is read before the layer, and the renderer it owns, goes out of scope.
    auto *symbol = const_cast<QgsSymbol *>( static_cast<S101Renderer::ChartStyleRenderer *>( layer->renderer() )->styles().at( 0 )->symbol.get() );
    sizes << markerSize( symbol->symbolLayer( 1 ) );
  }
  QCOMPARE( sizes, ( QList<double> { 7.0, 28.0, 7.0 } ) );
}

// The test class is declared in this source file, so its generated moc code has to be included
// here, after the class.
VESK_QGIS_TEST_MAIN( TestSurfaceFills )
#include "tst_renderer_surfacefills.moc"
