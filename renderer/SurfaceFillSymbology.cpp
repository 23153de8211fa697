// Fill symbols and the renderer of the surface layer.

#include "renderer/ChartStyleRenderer.h"
#include "renderer/GeometryHelpers.h"
#include "renderer/LineStyleProperties.h"
#include "renderer/ScaleBand.h"
#include "renderer/SurfaceLayerBuilder.h"
#include "renderer/SvgColorizer.h"
#include "renderer/SvgMarkerLayer.h"

#include "portrayal/PortrayalEngine.h"

#include <qgsapplication.h>
#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgsgeometrygeneratorsymbollayer.h>
#include <qgslinesymbollayer.h>
#include <qgsmarkersymbol.h>
#include <qgssymbollayerregistry.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
// Turns the radians of std::atan2 into degrees in linePatternLayer.
constexpr double Pi = 3.14159265358979323846;

//! Process-wide: style key -> the symbol made for it, handed out as clones; kept until exit.
std::map<QString, std::unique_ptr<QgsSymbol>> &surfaceSymbolCache()
{
  // Built on the first call. C++ makes that construction thread-safe, but not the use of the map
  // afterwards: hold surfaceSymbolCacheMutex for as long as the returned reference is in use.
  static std::map<QString, std::unique_ptr<QgsSymbol>> cache;
  return cache;
}

//! Guards the cache: surface layers may be built beside other layers on threads of their own.
std::mutex &surfaceSymbolCacheMutex()
{
  // Not recursive: code that runs with it held, such as styleFillSymbol and its helpers, must not
  // lock it again.
  static std::mutex mutex;
  return mutex;
}

// QString::number writes a point as the decimal sign in every locale, as symbol layer properties
// need: 3.14159 with two decimals gives "3.14".
QString fixed( double value, int decimals )
{
  return QString::number( value, 'f', decimals );
}

// The caller owns the result. It is null for a type the registry does not know, so callers test it
// and leave that layer out.
QgsSymbolLayer *createLayer( const QString &type, const QVariantMap &properties )
{
  return QgsApplication::symbolLayerRegistry()->createSymbolLayer( type, properties );
}

// A new symbol on each call, since the renderer takes one for each style it is given.
QgsFillSymbol *transparentFill()
{
  return QgsFillSymbol::createSimple( { { QStringLiteral( "color" ), QStringLiteral( "transparent" ) },
                                        { QStringLiteral( "outline_color" ), QStringLiteral( "transparent" ) } } );
}

//! Width of a pattern or centroid symbol: its viewBox width, else 5 mm.
double symbolWidth( const QString &svgPath )
{
  const double width = readSvgViewBox( svgPath, QRectF() ).width();
  // A width of 0.001 or less counts as none, so that no marker shrinks to nothing: 0 gives 5.0,
  // while 7.5 stays 7.5.
  return width > 0.001 ? width : 5.0;
}

// Matches the exact lower-case names; "solid" and names not listed here both end at the solid
// line.
Qt::PenStyle penStyleOfName( const QString &name )
{
  if ( name == QLatin1String( "dash" ) )
    return Qt::DashLine;
  if ( name == QLatin1String( "dot" ) )
    return Qt::DotLine;
  if ( name == QLatin1String( "dash dot" ) )
    return Qt::DashDotLine;
  if ( name == QLatin1String( "dash dot dot" ) )
    return Qt::DashDotDotLine;
  return Qt::SolidLine;
}

// The symbol takes ownership of the marker layer. Null when the layer could not be made, which
// callers must check.
QgsMarkerSymbol *svgMarkerSymbol( const QVariantMap &properties )
{
  QgsSymbolLayer *marker = createLayer( QStringLiteral( "SvgMarker" ), properties );
  return marker ? new QgsMarkerSymbol( QgsSymbolLayerList() << marker ) : nullptr;
}
} // namespace

// Collects the styles into groups, adds one renderer style per group and assigns it to the group's
// surfaces by RCID, or to a feature type by NFTC when it has no surfaces. Null instructions and
// the fallback come last and need no colour profile: without one, these transparent styles are all
// the renderer gets.
void SurfaceLayerBuilder::applySurfaceRenderer( QgsVectorLayer *layer, const QMap<quint32, SurfaceStyle> &styles,
                                                const QSet<quint16> &nullInstructionNftcs )
{
  using S101Renderer::ChartStyleRenderer;
  auto renderer = std::make_unique<ChartStyleRenderer>();
  const int surfaceKey = renderer->addKey( { QStringLiteral( "RCID" ) } );
  const int typeKey = renderer->addKey( { QStringLiteral( "NFTC" ) } );
  // A style's surfaces by record id; a style without surfaces (null instructions alone) takes the
  // surfaces of the feature type its code names.
  const auto assignStyle = [&]( const SurfaceStyle &style, quint32 code, int index ) {
    // Only one of the two assignments happens: the loop below has nothing to run over when the set
    // of surfaces is empty.
    if ( style.spatialIds.isEmpty() )
      renderer->assign( typeKey, { static_cast<qint64>( code ) }, index );
    for ( const int rcid : style.spatialIds )
      renderer->assign( surfaceKey, { rcid }, index );
  };

  if ( colorProfile && !colorProfile->colors.isEmpty() )
  {
    // Styles that draw alike in the same band share one style over all their surfaces: a chart has
    // a style per surface, and each style's symbol is copied by every redraw that draws it. A
    // group keeps the place and code of its first style.
    struct GroupedStyle
    {
      quint32 code = 0;
      SurfaceStyle style;
      bool transparent = false;
    };
    //! A style as the key of its group: what it draws, not where.
    struct Drawing
    {
      // Points into the caller's map, which stays unchanged during the build. A pointer into the
      // vector of rules would dangle as soon as the vector grew.
      const SurfaceStyle *style = nullptr;
      bool operator==( const Drawing &other ) const { return style->drawsLike( *other.style ); }
    };
    // Must agree with the equality above: styles for which drawsLike holds need equal hashes, or
    // they land in separate groups.
    struct DrawingHash
    {
      std::size_t operator()( const Drawing &drawing ) const { return drawingHash( *drawing.style ); }
    };
    // Holds the groups in the order of their first style's code, as the map is walked in ascending
    // order. The hash stores positions in this vector, which stay valid while it grows.
    std::vector<GroupedStyle> rules;
    std::unordered_map<Drawing, std::size_t, DrawingHash> groups;
    for ( auto it = styles.constBegin(); it != styles.constEnd(); ++it )
    {
      const SurfaceStyle &style = it.value();
      // These styles are kept out of the groups. One without surfaces is assigned by its own code,
      // which would be lost in a group that keeps only its first style's code; one that draws
      // nothing needs just the transparent fill.
      if ( !style.drawsSomething() || style.spatialIds.isEmpty() )
      {
        rules.push_back( { it.key(), style, !style.drawsSomething() } );
        continue;
      }
      const auto found = groups.find( Drawing { &style } );
      if ( found != groups.end() )
      {
        // With code 10 on surfaces 1 and 2, and code 12 drawing alike on surface 5, one rule
        // remains: code 10 with surfaces 1, 2 and 5.
        rules[found->second].style.spatialIds.unite( style.spatialIds );
        continue;
      }
      groups.emplace( Drawing { &style }, rules.size() );
      rules.push_back( { it.key(), style, false } );
    }

    // Part of the cache key, because the cache outlives this builder and the same symbol name in
    // another catalogue leads to another file.
    const QString catalogueRoot = engine ? engine->rootPath : QString();
    for ( const GroupedStyle &entry : rules )
    {
      const SurfaceStyle &style = entry.style;
      if ( entry.transparent )
      {
        // Neither the colour profile nor the cache is needed here. The assignment still matters:
        // it gives these surfaces a style of their own instead of leaving them to the fallback.
        assignStyle( style, entry.code,
                     renderer->addStyle( transparentFill(), QStringLiteral( "Surface_NFTC_%1_transparent" ).arg( entry.code ), ScaleBand(), true ) );
        continue;
      }

      // Whatever changes the finished symbol has to be in this key: the style, the palette, the
      // symbol size and the catalogue. A new option read by styleFillSymbol or its helpers must be
      // added too, or a symbol made under the old setting would be handed out.
      const QString key = surfaceStyleKey( style, colorProfile->palette, options.symbolSizeMultiplier, catalogueRoot );
      QgsSymbol *symbol = nullptr;
      {
        // Held over both the search and the making of the symbol, so two threads that miss the
        // same key do not both build it: the second waits and clones the first one's.
        const std::lock_guard<std::mutex> lock( surfaceSymbolCacheMutex() );
        auto &cache = surfaceSymbolCache();
        const auto cached = cache.find( key );
        // The cached symbol itself never leaves the cache: a hit hands out a clone, and a miss
        // stores a clone and hands out the original. A null result is not stored, so each entry
        // can be cloned without a test and a failed style is tried again at the next build.
        if ( cached != cache.end() )
          symbol = cached->second->clone();
        else if ( ( symbol = styleFillSymbol( style ) ) )
          cache[key].reset( symbol->clone() );
      }
      if ( !symbol )
        continue;

      // Code 42 with the fill token "ABC" and a centroid symbol gives
      // "Surface_NFTC_42_ABC_centroid". For a group, the code is that of its first style only.
      QString label = QStringLiteral( "Surface_NFTC_%1" ).arg( entry.code );
      if ( !style.fillColorToken.isEmpty() )
        label += QLatin1Char( '_' ) + style.fillColorToken;
      if ( !style.areaFillReference.isEmpty() )
        label += QLatin1Char( '_' ) + style.areaFillReference;
      if ( !style.centroidSymbols.isEmpty() )
        label += QLatin1String( "_centroid" );

      // The band of the group's first style serves all its surfaces, because only styles of the
      // same band share a group.
      assignStyle( style, entry.code, renderer->addStyle( symbol, label, ScaleBand( style.scaleMinimum, style.scaleMaximum ) ) );
    }
  }

  // A QSet has no fixed order; sorting adds the styles in the same order at every build.
  QList<quint16> nullCodes = nullInstructionNftcs.values();
  std::sort( nullCodes.begin(), nullCodes.end() );
  for ( const quint16 code : qAsConst( nullCodes ) )
  {
    // A type that also has a style that draws something keeps it; the transparent one must not be
    // assigned over it.
    const auto own = styles.constFind( code );
    if ( own != styles.constEnd() && own.value().drawsSomething() )
      continue;
    renderer->assign( typeKey, { static_cast<int>( code ) },
                      renderer->addStyle( transparentFill(), QStringLiteral( "NullInstruction_NFTC_%1" ).arg( code ), ScaleBand(), true ) );
  }

  // Takes the surfaces that no assignment above matches and draws them invisibly.
  renderer->setFallbackStyle( transparentFill(), QStringLiteral( "Other Surfaces" ) );
  layer->setRenderer( renderer.release() );
}

// Stacks the symbol layers in drawing order, the first at the bottom: base fill, area fill,
// centroid symbols, then the boundary's line and markers. The base has to come first, because
// setBaseFillOutline looks for it at position 0. The caller owns the result, which is null without
// a colour profile or when no layer could be made.
QgsFillSymbol *SurfaceLayerBuilder::styleFillSymbol( const SurfaceStyle &style )
{
  if ( !colorProfile )
    return nullptr;

  QgsSymbolLayerList layers;

  // Stays transparent when the style names no fill colour or the profile does not know the token;
  // the base layer is made all the same, to carry the outline.
  QColor fillColor( Qt::transparent );
  if ( !style.fillColorToken.isEmpty() )
  {
    const QColor token = colorProfile->color( style.fillColorToken, QColor() );
    if ( token.isValid() )
    {
      fillColor = token;
      // Transparency is the reverse of alpha: 0.25 gives an alpha of 0.75. HexArgb below keeps
      // that alpha, which a plain name() would drop.
      if ( style.fillTransparency > 0.0 )
        fillColor.setAlphaF( 1.0 - style.fillTransparency );
    }
  }
  if ( QgsSymbolLayer *base = createLayer( QStringLiteral( "SimpleFill" ),
                                           { { QStringLiteral( "color" ), fillColor.name( QColor::HexArgb ) },
                                             { QStringLiteral( "outline_style" ), style.lineStyle.isEmpty() ? QStringLiteral( "no" ) : QStringLiteral( "solid" ) } } ) )
    layers << base;

  // A fill is found only with an engine, so the helpers called for it below can count on one.
  const AreaFill *fill = engine && !style.areaFillReference.isEmpty() ? engine->areaFills.find( style.areaFillReference ) : nullptr;
  if ( fill )
  {
    switch ( fill->type )
    {
      // A fill without a type is tried as a symbol fill; pointPatternLayer returns null when it
      // names no symbol, and nothing is added.
      case AreaFill::None:
      case AreaFill::SymbolFill:
        if ( QgsSymbolLayer *pattern = pointPatternLayer( *fill ) )
          layers << pattern;
        break;
      case AreaFill::ColorFill:
        if ( fill->transparency > 0.0 && !layers.isEmpty() && dynamic_cast<QgsSimpleFillSymbolLayer *>( layers.first() ) )
        {
          QColor color = layers.first()->color();
          // Replaces the alpha set from the style rather than multiplying it: a style transparency
          // of 0.5 and a fill transparency of 0.25 end at an alpha of 0.75.
          color.setAlphaF( 1.0 - fill->transparency );
          layers.first()->setColor( color );
        }
        break;
      case AreaFill::HatchFill:
        // One layer per hatch, so hatches in two directions cross each other.
        for ( int i = 0; i < fill->hatches.size(); ++i )
        {
          if ( QgsSymbolLayer *hatch = linePatternLayer( *fill, i ) )
            layers << hatch;
        }
        break;
      case AreaFill::PixmapFill:
        if ( QgsSymbolLayer *raster = rasterFillLayer( *fill ) )
          layers << raster;
        break;
    }
  }

  for ( const SurfaceCentroidSymbol &centroid : style.centroidSymbols )
  {
    if ( QgsSymbolLayer *layer = centroidSymbolLayer( centroid ) )
      layers << layer;
  }

  const LineStyle *boundary = engine && !style.lineStyle.isEmpty() ? engine->lineStyles.find( style.lineStyle ) : nullptr;
  // Only a line style that repeats symbols along the border needs layers of its own. The interval
  // is the distance between the repeats, so a length of about zero is ruled out here.
  if ( boundary && boundary->intervalLength > 0.001 && !boundary->symbols.isEmpty() )
    layers << boundaryLineLayers( *boundary );

  // Needed before the constructor, which puts a default fill into a symbol given no layers. From
  // there on the symbol owns the layers.
  if ( layers.isEmpty() )
    return nullptr;
  auto *symbol = new QgsFillSymbol( layers );
  setBaseFillOutline( symbol, style );
  return symbol;
}

// Uses colorProfile unchecked: styleFillSymbol, which calls it, has already returned when there is
// none.
void SurfaceLayerBuilder::setBaseFillOutline( QgsFillSymbol *symbol, const SurfaceStyle &style ) const
{
  // Position 0 holds something else when the base could not be created; the cast then fails and no
  // stroke is set.
  auto *base = dynamic_cast<QgsSimpleFillSymbolLayer *>( symbol->symbolLayer( 0 ) );
  if ( !base )
    return;

  QColor color;
  double width = 0.0;
  Qt::PenStyle pen = Qt::SolidLine;
  const LineStyle *lineStyle = engine && !style.lineStyle.isEmpty() ? engine->lineStyles.find( style.lineStyle ) : nullptr;
  // The style's own line colour goes before the catalogue's line style, and brings the style's
  // width with it. The pen of the catalogue's line style counts only when the style names no
  // colour.
  if ( !style.lineColorToken.isEmpty() )
  {
    color = colorProfile->color( style.lineColorToken, QColor() );
    width = style.lineWidth;
    pen = penStyleOfName( penStyleName( style.lineStyle ) );
  }
  else if ( lineStyle && !lineStyle->penColor.isEmpty() )
  {
    color = colorProfile->color( lineStyle->penColor, QColor() );
    width = lineStyle->penWidth > 0.0 ? lineStyle->penWidth : style.lineWidth;
    const QString name = penStyleName( lineStyle->id );
    // "solid" does not settle the matter here: the dashes listed in the line style then decide the
    // pen.
    pen = name == QLatin1String( "solid" ) ? penStyleFromDashCount( *lineStyle ) : penStyleOfName( name );
  }
  if ( !color.isValid() )
    return;
  base->setStrokeColor( color );
  base->setStrokeWidth( width );
  base->setStrokeStyle( pen );
}

// Puts the library's fallback symbol in place of an unknown one, so the gap shows on the chart.
// Empty without an engine or when there is no fallback file either; callers then leave the layer
// out.
QString SurfaceLayerBuilder::symbolFileOrFallback( const QString &symbolId ) const
{
  if ( !engine )
    return QString();
  const QString file = engine->symbolLibrary.symbolFile( symbolId );
  return file.isEmpty() ? engine->symbolLibrary.fallbackSymbolFile() : file;
}

// Falls back to the file as it is when there is no colouriser or it returns no copy, so the symbol
// is still drawn.
QString SurfaceLayerBuilder::markerFile( const QString &svgPath, const QString &strokeOverride, const QString &fillOverride )
{
  SvgColorizer *colouriser = svgColorizer();
  const QString copy = colouriser ? colouriser->colorize( svgPath, strokeOverride, fillOverride ) : QString();
  return copy.isEmpty() ? svgPath : copy;
}

QgsSymbolLayer *SurfaceLayerBuilder::pointPatternLayer( const AreaFill &fill )
{
  if ( fill.symbolReference.isEmpty() )
    return nullptr;
  const QString svg = symbolFileOrFallback( fill.symbolReference );
  if ( svg.isEmpty() )
    return nullptr;
  const QString marker = markerFile( svg, QString(), QString() );
  // Measured on the catalogue's file, not on the coloured copy.
  const double width = symbolWidth( svg );

  // The spacing grows with the symbols: larger symbols at the catalogue's spacing would close up.
  const double grow = options.symbolSizeMultiplier;
  // With a multiplier of 1.5, a vector1X of 6 gives a distance of 9.00, and one of 0 takes 3.5 and
  // gives 5.25. The displacements are half the cross components: a vector2X of 3 gives 2.25.
  const QVariantMap properties {
    { QStringLiteral( "distance_x" ), fixed( grow * ( std::abs( fill.vector1X ) > 0.01 ? fill.vector1X : 3.5 ), 2 ) },
    { QStringLiteral( "distance_y" ), fixed( grow * ( std::abs( fill.vector2Y ) > 0.01 ? fill.vector2Y : 3.5 ), 2 ) },
    { QStringLiteral( "displacement_x" ), fixed( grow * fill.vector2X / 2.0, 2 ) },
    { QStringLiteral( "displacement_y" ), fixed( grow * fill.vector1Y / 2.0, 2 ) },
  };
  QgsSymbolLayer *pattern = createLayer( QStringLiteral( "PointPatternFill" ), properties );
  if ( !pattern )
    return nullptr;
  if ( QgsMarkerSymbol *symbol = svgMarkerSymbol( { { QStringLiteral( "name" ), marker },
                                                     { QStringLiteral( "size" ), fixed( options.symbolSizeMultiplier * width, 2 ) },
                                                     { QStringLiteral( "size_unit" ), QStringLiteral( "MM" ) } } ) )
    pattern->setSubSymbol( symbol );
  return pattern;
}

QgsSymbolLayer *SurfaceLayerBuilder::rasterFillLayer( const AreaFill &fill ) const
{
  if ( fill.pixmapReference.isEmpty() || !engine )
    return nullptr;
  // An image the library does not know is looked for in the catalogue's Symbols directory, under
  // the reference as written; no extension is added, so the reference must carry it. That path may
  // not exist, hence the file test before a layer is made.
  QString image = engine->symbolLibrary.symbolFile( fill.pixmapReference );
  if ( image.isEmpty() )
    image = QDir( engine->rootPath ).filePath( QStringLiteral( "Symbols/%1" ).arg( fill.pixmapReference ) );
  if ( !QFileInfo( image ).isFile() )
    return nullptr;

  QVariantMap properties {
    { QStringLiteral( "imageFile" ), image },
    { QStringLiteral( "coordinate_mode" ), QString::number( QgsRasterFillSymbolLayer::Feature ) },
  };
  // Left out when the catalogue gives no width, so the layer's own default applies.
  if ( fill.pixmapWidth > 0.0 )
    properties.insert( QStringLiteral( "width" ), fixed( fill.pixmapWidth, 2 ) );
  return createLayer( QStringLiteral( "RasterFill" ), properties );
}

QgsSymbolLayer *SurfaceLayerBuilder::linePatternLayer( const AreaFill &fill, int hatch ) const
{
  const AreaFillHatch &lines = fill.hatches.at( hatch );
  // Stays black when the hatch names no colour or the profile does not know its token.
  QColor color( Qt::black );
  if ( !lines.penColor.isEmpty() )
  {
    const QColor token = colorProfile->color( lines.penColor, QColor() );
    if ( token.isValid() )
      color = token;
  }
  // std::atan2 takes y first and copes with vertical lines: direction (1, 1) gives 45.00 and (0,
  // 1) gives 90.00. Unlike the spacing of a point pattern, the distance here does not grow with
  // symbolSizeMultiplier.
  return createLayer( QStringLiteral( "LinePatternFill" ),
                      { { QStringLiteral( "lineangle" ), fixed( std::atan2( lines.directionY, lines.directionX ) * 180.0 / Pi, 2 ) },
                        { QStringLiteral( "distance" ), fixed( lines.distance, 2 ) },
                        { QStringLiteral( "line_width" ), fixed( lines.penWidth, 2 ) },
                        { QStringLiteral( "color" ), color.name() },
                        { QStringLiteral( "offset" ), QStringLiteral( "0" ) } } );
}

QgsSymbolLayer *SurfaceLayerBuilder::centroidSymbolLayer( const SurfaceCentroidSymbol &centroid )
{
  const QString svg = symbolFileOrFallback( centroid.name );
  if ( svg.isEmpty() )
    return nullptr;
  const QString marker = markerFile( svg, QString(), QString() );
  const double width = symbolWidth( svg );
  // The three factors multiply: a symbol 5 mm wide at scale 1.2 and a multiplier of 2 is drawn at
  // 12.00 mm.
  QgsMarkerSymbol *symbol = svgMarkerSymbol( { { QStringLiteral( "name" ), marker },
                                               { QStringLiteral( "size" ), fixed( width * centroid.scale * options.symbolSizeMultiplier, 2 ) },
                                               { QStringLiteral( "size_unit" ), QStringLiteral( "MM" ) },
                                               { QStringLiteral( "angle" ), fixed( centroid.rotation, 1 ) } } );
  if ( !symbol )
    return nullptr;
  // At the anchor the build placed inside the surface: finding a point inside on every redraw
  // costs more than the rest of the surface layer.
  auto *layer = static_cast<QgsGeometryGeneratorSymbolLayer *>( QgsGeometryGeneratorSymbolLayer::create(
    { { QStringLiteral( "geometryModifier" ), QStringLiteral( "make_point(\"%1\", \"%2\")" ).arg( SURFACE_ANCHOR_X_FIELD, SURFACE_ANCHOR_Y_FIELD ) },
      { QStringLiteral( "SymbolType" ), QStringLiteral( "Marker" ) } } ) );
  // The generator owns the marker from here on. Its expression reads the two anchor fields from
  // the feature, so the layer must have them filled for each surface with a centroid symbol.
  layer->setSubSymbol( symbol );
  return layer;
}

// Returns the line first and then one marker line per symbol, so the symbols lie over the line.
// The caller takes ownership of the layers. Needs both the engine and the colour profile, which
// styleFillSymbol has made sure of.
QList<QgsSymbolLayer *> SurfaceLayerBuilder::boundaryLineLayers( const LineStyle &lineStyle )
{
  QList<QgsSymbolLayer *> layers;
  // Without a valid colour the line is made transparent, while the symbols are still placed, in
  // the colours of their files.
  const QColor color = lineStyle.penColor.isEmpty() ? QColor() : colorProfile->color( lineStyle.penColor, QColor() );

  QVariantMap base {
    { QStringLiteral( "color" ), color.isValid() ? color.name() : QStringLiteral( "transparent" ) },
    { QStringLiteral( "width" ), fixed( lineStyle.penWidth > 0.0 ? lineStyle.penWidth : 0.32, 2 ) },
    { QStringLiteral( "width_unit" ), QStringLiteral( "MM" ) },
    { QStringLiteral( "capstyle" ), capStyleName( lineStyle.capStyle ) },
    { QStringLiteral( "joinstyle" ), joinStyleName( lineStyle.joinStyle ) },
  };
  // Inserted over the base properties, so a dash property wins where both have the same key.
  const QVariantMap dashes = customDashPattern( lineStyle.dashes, lineStyle.intervalLength );
  for ( auto it = dashes.constBegin(); it != dashes.constEnd(); ++it )
    base.insert( it.key(), it.value() );
  if ( QgsSymbolLayer *line = createLayer( QStringLiteral( "SimpleLine" ), base ) )
    layers << line;

  for ( const LineSymbol &placed : lineStyle.symbols )
  {
    // With an interval of 20 and a position of 5, markers sit 5, 25, 45 mm and so on along the
    // border. The interval keeps the catalogue's length at any symbolSizeMultiplier; only the
    // symbols grow. The smart pointer frees the layer on each early continue below.
    std::unique_ptr<QgsSymbolLayer> markerLine( createLayer( QStringLiteral( "MarkerLine" ),
                                                             { { QStringLiteral( "placement" ), QStringLiteral( "interval" ) },
                                                               { QStringLiteral( "interval" ), fixed( lineStyle.intervalLength, 2 ) },
                                                               { QStringLiteral( "interval_unit" ), QStringLiteral( "MM" ) },
                                                               { QStringLiteral( "offset_along_line" ), fixed( placed.position, 2 ) },
                                                               { QStringLiteral( "offset_along_line_unit" ), QStringLiteral( "MM" ) },
                                                               { QStringLiteral( "rotate" ), QStringLiteral( "1" ) },
                                                               { QStringLiteral( "average_angle_length" ), fixed( 4.0, 1 ) },
                                                               { QStringLiteral( "average_angle_unit" ), QStringLiteral( "MM" ) } } ) );
    if ( !markerLine )
      continue;

    // Three tries: the library under the upper-case name, a file named exactly as the reference is
    // written, then the fallback symbol.
    QString svg = engine->symbolLibrary.symbolFile( placed.reference.toUpper() );
    if ( svg.isEmpty() )
    {
      const QString candidate = QDir( engine->rootPath ).filePath( QStringLiteral( "Symbols/%1.svg" ).arg( placed.reference ) );
      svg = QFileInfo( candidate ).isFile() ? candidate : engine->symbolLibrary.fallbackSymbolFile();
    }
    if ( svg.isEmpty() )
      continue;
    // The symbol's strokes take the colour of the line and its fills are dropped, so that both
    // look like one line.
    const QString drawn = color.isValid() ? markerFile( svg, color.name(), QStringLiteral( "none" ) ) : svg;

    QgsSymbolLayer *marker = lineSvgMarkerLayer( drawn, svg, QRectF( 0.0, 0.0, 2.0, 2.0 ),
                                                 placed.scaleFactor * options.symbolSizeMultiplier, placed.rotation, QPointF() );
    if ( !marker )
      continue;
    // The marker line owns the new symbol, which owns the marker. Only a complete marker line is
    // released to the list; one without its symbol never gets there.
    markerLine->setSubSymbol( new QgsMarkerSymbol( QgsSymbolLayerList() << marker ) );
    layers << markerLine.release();
  }
  return layers;
}
