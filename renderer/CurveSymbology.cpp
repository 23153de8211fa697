/*
 * Turns the gathered curve styles and symbols into the rule-based look of the curve layer.
 * applyLineStyleRenderer ties styles to the RCID and NFTC values of the features, chooses a
 * composite, pattern or simple line for each entry, and gives the finished renderer to the layer.
 * The line builders take their colours from the palette and return null when they have nothing to
 * draw, which makes the caller skip that entry. Pattern symbols and symbols placed on single
 * curves share one path: resolveSymbolFile finds the file, then attachSvgMarker hangs it on a
 * marker line.
 */
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/CurveLayerBuilder.h"
#include "renderer/LineStyleProperties.h"
#include "renderer/ScaleBand.h"
#include "renderer/SvgColorizer.h"
#include "renderer/SvgMarkerLayer.h"

#include <QDir>
#include <QFileInfo>

#include <qgsapplication.h>
#include <qgslinesymbol.h>
#include <qgsmarkersymbol.h>
#include <qgssymbollayer.h>
#include <qgssymbollayerregistry.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <cmath>

namespace
{
const QRectF PATTERN_VIEWBOX( 0.0, 0.0, 2.0, 2.0 );
const QRectF CURVE_SYMBOL_VIEWBOX( 0.0, 0.0, 3.5, 3.5 );

// QGIS symbol properties are strings; QString::number writes a dot whatever the locale. Two
// decimals make 0.32 "0.32", while anything below 0.005 becomes "0.00".
QString length( double value )
{
  return QString::number( value, 'f', 2 );
}

QString angle( double value )
{
  return QString::number( value, 'f', 1 );
}

// Null when there is no registry or it cannot make the type, so callers test the result. They own
// the layer until a symbol takes it.
QgsSymbolLayer *makeLayer( const QString &type, const QVariantMap &properties )
{
  QgsSymbolLayerRegistry *registry = QgsApplication::symbolLayerRegistry();
  return registry ? registry->createSymbolLayer( type, properties ) : nullptr;
}

//! The invisible line of rules that only keep their curves from other rules.
QgsLineSymbol *transparentLine()
{
  return QgsLineSymbol::createSimple( { { QStringLiteral( "color" ), QStringLiteral( "transparent" ) }, { QStringLiteral( "width" ), angle( 0.4 ) } } );
}

//! Fuzzy equality as the portrayal compares placement offsets.
bool fuzzyEqual( double a, double b )
{
  // The tolerance is relative to the smaller value: against 1.0 a difference of 1e-13 passes and
  // 1e-6 fails. Against 0 only an exact 0 passes, so this is no test for nearly zero.
  return std::fabs( a - b ) * 1e12 <= std::min( std::fabs( a ), std::fabs( b ) );
}

void insertDash( QVariantMap &properties, const QList<LineDash> &dashes, double intervalLength )
{
  // Dash keys overwrite equal keys already in the map; an empty pattern leaves the map as it was.
  const QVariantMap dash = customDashPattern( dashes, intervalLength );
  for ( auto it = dash.constBegin(); it != dash.constEnd(); ++it )
    properties.insert( it.key(), it.value() );
}
} // namespace

void CurveLayerBuilder::applyLineStyleRenderer( QgsVectorLayer *layer, const CurveStylesByNftc &stylesByNftc,
                                                const QSet<quint16> &nullInstructionNftcs, const CurveSymbolsByRcid &symbolsByRcid )
{
  if ( !layer )
    return;

  using S101Renderer::ChartStyleRenderer;
  auto renderer = std::make_unique<ChartStyleRenderer>();
  const int curveKey = renderer->addKey( { QStringLiteral( "RCID" ) } );
  const int typeKey = renderer->addKey( { QStringLiteral( "NFTC" ) } );

  // Colours come from the palette, so without one neither symbols nor lines get a style, and the
  // invisible rules below are all that remains.
  if ( hasPalette() )
  {
    // Symbols are keyed on the record alone. A record that also has line styles is assigned to
    // those as well in the next loop, so one curve can carry several styles.
    for ( auto it = symbolsByRcid.constBegin(); it != symbolsByRcid.constEnd(); ++it )
    {
      QgsSymbolLayerList layers;
      // An unseen line of zero width goes under the markers. With it in the list, a record whose
      // symbols all fail still gets a style, one that shows nothing.
      if ( QgsSymbolLayer *base = makeLayer( QStringLiteral( "SimpleLine" ), { { QStringLiteral( "color" ), QStringLiteral( "transparent" ) },
                                                                               { QStringLiteral( "width" ), QStringLiteral( "0" ) } } ) )
        layers << base;
      for ( const CurveSymbolEntry &entry : it.value() )
      {
        if ( QgsSymbolLayer *marker = curveSymbolLayer( entry ) )
          layers << marker;
      }
      if ( layers.isEmpty() )
        continue;
      const int style = renderer->addStyle( new QgsLineSymbol( layers ), QStringLiteral( "CurveSymbol_RCID_%1" ).arg( it.key() ) );
      renderer->assign( curveKey, { it.key() }, style );
    }

    for ( auto it = stylesByNftc.constBegin(); it != stylesByNftc.constEnd(); ++it )
    {
      const QList<CurveStyleEntry> &entries = it.value();
      for ( int i = 0; i < entries.size(); ++i )
      {
        const CurveStyleEntry &entry = entries.at( i );
        // This tests the entry's own token, for composites too: if it has no palette colour, the
        // components are not looked at.
        if ( !colorProfile->color( entry.colorToken, QColor() ).isValid() )
          continue;
        QgsLineSymbol *symbol = nullptr;
        // The order matters: a composite without components falls through to the next tests, and a
        // pattern needs a positive interval plus a dash or a symbol. An entry with hasPattern set
        // but an interval of 0 is therefore drawn as a simple line.
        if ( entry.isComposite && !entry.components.isEmpty() )
          symbol = compositeLineSymbol( entry );
        else if ( entry.hasPattern && entry.intervalLength > 0.0 && ( !entry.dashes.isEmpty() || !entry.symbols.isEmpty() ) )
          symbol = patternLineSymbol( entry );
        else
          symbol = simpleLineSymbol( entry );
        if ( !symbol )
          continue;

        // The label uses the position in the list, so skipped entries leave gaps: if the second of
        // three is skipped, the names end in style0 and style2.
        const int style = renderer->addStyle( symbol, QStringLiteral( "Curve_NFTC_%1_style%2" ).arg( it.key() ).arg( i ),
                                              ScaleBand( entry.scaleMinimum, entry.scaleMaximum ) );
        // Assigned by record and not by type code, because one feature type may have several line
        // styles on different curves.
        for ( const int rcid : entry.rcids )
          renderer->assign( curveKey, { rcid }, style );
      }
    }
  }

  // A QSet has no fixed order; sorting gives the rules the same order on every run.
  QList<quint16> nullCodes( nullInstructionNftcs.constBegin(), nullInstructionNftcs.constEnd() );
  std::sort( nullCodes.begin(), nullCodes.end() );
  for ( const quint16 code : nullCodes )
  {
    // Some features of a type may give a null instruction while others give a line. The line
    // styles then win, and no invisible rule is made for the type.
    if ( stylesByNftc.contains( code ) )
      continue;
    const int style = renderer->addStyle( transparentLine(), QStringLiteral( "NullInstruction_NFTC_%1" ).arg( code ), ScaleBand(), true );
    renderer->assign( typeKey, { static_cast<int>( code ) }, style );
  }

  renderer->setFallbackStyle( transparentLine(), QStringLiteral( "Other Curves" ) );
  // The layer takes ownership of the renderer, hence release().
  layer->setRenderer( renderer.release() );
}

QgsLineSymbol *CurveLayerBuilder::simpleLineSymbol( const CurveStyleEntry &entry ) const
{
  if ( !hasPalette() )
    return nullptr;
  const QColor color = colorProfile->color( entry.colorToken, QColor() );
  if ( !color.isValid() )
    return nullptr;
  // QColor::name() gives #rrggbb, so any alpha of the palette colour is dropped here.
  return QgsLineSymbol::createSimple( { { QStringLiteral( "color" ), color.name() },
                                        { QStringLiteral( "width" ), length( entry.width ) },
                                        { QStringLiteral( "width_unit" ), QStringLiteral( "MM" ) },
                                        { QStringLiteral( "line_style" ), penStyleName( entry.styleName ) },
                                        { QStringLiteral( "capstyle" ), capStyleName( entry.capStyle ) },
                                        { QStringLiteral( "joinstyle" ), joinStyleName( entry.joinStyle ) } } );
}

// Builds one dashed base line and, above it, one marker line per symbol of the pattern. Both
// repeat over the same interval, which keeps symbols and dashes in step.
QgsLineSymbol *CurveLayerBuilder::patternLineSymbol( const CurveStyleEntry &entry )
{
  if ( !hasPalette() )
    return nullptr;
  const QColor color = colorProfile->color( entry.colorToken, QColor() );
  if ( !color.isValid() )
    return nullptr;

  QgsSymbolLayerList layers;
  QVariantMap base { { QStringLiteral( "color" ), color.name() },
                     { QStringLiteral( "width" ), length( entry.width ) },
                     { QStringLiteral( "width_unit" ), QStringLiteral( "MM" ) },
                     { QStringLiteral( "capstyle" ), capStyleName( entry.capStyle ) },
                     { QStringLiteral( "joinstyle" ), joinStyleName( entry.joinStyle ) } };
  insertDash( base, entry.dashes, entry.intervalLength );
  // QGIS draws symbol layers in list order, so the line must come first to lie under its symbols.
  if ( QgsSymbolLayer *line = makeLayer( QStringLiteral( "SimpleLine" ), base ) )
    layers << line;

  for ( const LineSymbol &symbol : entry.symbols )
  {
    // With an interval of 10 and a position of 3, the symbol stands at 3, 13, 23 mm and so on. Its
    // direction is averaged over 4 mm of line, which evens out small kinks.
    QgsSymbolLayer *markerLine = makeLayer( QStringLiteral( "MarkerLine" ), { { QStringLiteral( "placement" ), QStringLiteral( "interval" ) },
                                                                              { QStringLiteral( "placements" ), QStringLiteral( "Interval" ) },
                                                                              { QStringLiteral( "interval" ), length( entry.intervalLength ) },
                                                                              { QStringLiteral( "interval_unit" ), QStringLiteral( "MM" ) },
                                                                              { QStringLiteral( "offset_along_line" ), length( symbol.position ) },
                                                                              { QStringLiteral( "offset_along_line_unit" ), QStringLiteral( "MM" ) },
                                                                              { QStringLiteral( "rotate" ), QStringLiteral( "1" ) },
                                                                              { QStringLiteral( "average_angle_length" ), angle( 4.0 ) },
                                                                              { QStringLiteral( "average_angle_unit" ), QStringLiteral( "MM" ) } } );
    if ( !markerLine )
      continue;
    const QString file = resolveSymbolFile( symbol.reference, true );
    if ( file.isEmpty() )
    {
      // Nothing owns the marker line yet, so it must be deleted by hand before moving on.
      delete markerLine;
      continue;
    }
    attachSvgMarker( markerLine, file, color.name(), QStringLiteral( "none" ), PATTERN_VIEWBOX, symbol.scaleFactor, symbol.rotation, QPointF(), true );
    layers << markerLine;
  }
  return layers.isEmpty() ? nullptr : new QgsLineSymbol( layers );
}

// Stacks one line per component, the first at the bottom. A component without a palette colour is
// left out and the others are still drawn.
QgsLineSymbol *CurveLayerBuilder::compositeLineSymbol( const CurveStyleEntry &entry ) const
{
  if ( !hasPalette() )
    return nullptr;
  QgsSymbolLayerList layers;
  for ( const CurveStyleEntry &component : entry.components )
  {
    const QColor color = colorProfile->color( component.colorToken, QColor() );
    if ( !color.isValid() )
      continue;
    QVariantMap properties { { QStringLiteral( "color" ), color.name() },
                             { QStringLiteral( "width" ), length( component.width ) },
                             { QStringLiteral( "width_unit" ), QStringLiteral( "MM" ) },
                             { QStringLiteral( "capstyle" ), capStyleName( component.capStyle ) },
                             { QStringLiteral( "joinstyle" ), joinStyleName( component.joinStyle ) } };
    // Offsets of up to 0.001 mm count as none and set no property; 0.3 is written as "0.30".
    if ( std::fabs( component.offset ) > 0.001 )
    {
      properties.insert( QStringLiteral( "offset" ), length( component.offset ) );
      properties.insert( QStringLiteral( "offset_unit" ), QStringLiteral( "MM" ) );
    }
    insertDash( properties, component.dashes, component.intervalLength );
    if ( QgsSymbolLayer *line = makeLayer( QStringLiteral( "SimpleLine" ), properties ) )
      layers << line;
  }
  return layers.isEmpty() ? nullptr : new QgsLineSymbol( layers );
}

// Needs the engine for the symbol file but no palette: without one the marker is made from the
// file uncoloured.
QgsSymbolLayer *CurveLayerBuilder::curveSymbolLayer( const CurveSymbolEntry &entry )
{
  if ( !engine )
    return nullptr;
  const QString file = resolveSymbolFile( entry.symbolName, false );
  if ( file.isEmpty() )
    return nullptr;

  // QGIS 3.22 reads "placement"; later versions read the flags of "placements".
  QVariantMap properties;
  // Relative placement knows three spots: 0 is the first vertex, 1 the last, and other values,
  // such as 0.5, give the centre of the line.
  QString placement = QStringLiteral( "centralpoint" );
  QString placements = QStringLiteral( "CentralPoint" );
  if ( entry.relativePlacement )
  {
    if ( entry.placementOffset == 0.0 )
    {
      placement = QStringLiteral( "firstvertex" );
      placements = QStringLiteral( "FirstVertex" );
    }
    else if ( fuzzyEqual( entry.placementOffset, 1.0 ) )
    {
      placement = QStringLiteral( "lastvertex" );
      placements = QStringLiteral( "LastVertex" );
    }
  }
  else
  {
    // Absolute placement measures from the first vertex: an offset of 12.5 becomes "12.50" mm
    // along the line.
    placement = QStringLiteral( "firstvertex" );
    placements = QStringLiteral( "FirstVertex" );
    properties.insert( QStringLiteral( "offset_along_line" ), length( entry.placementOffset ) );
    properties.insert( QStringLiteral( "offset_along_line_unit" ), QStringLiteral( "MM" ) );
  }
  properties.insert( QStringLiteral( "placement" ), placement );
  properties.insert( QStringLiteral( "placements" ), placements );
  // Symbol ids that begin with SAFCON, in either case, stay upright even when rotateWithLine is
  // set.
  const bool upright = entry.symbolName.toUpper().startsWith( QLatin1String( "SAFCON" ) ) || !entry.rotateWithLine;
  properties.insert( QStringLiteral( "rotate" ), upright ? QStringLiteral( "0" ) : QStringLiteral( "1" ) );

  QgsSymbolLayer *markerLine = makeLayer( QStringLiteral( "MarkerLine" ), properties );
  if ( !markerLine )
    return nullptr;
  // The entry's angle counts only for an upright symbol; one that turns with the line gets 0, or
  // both rotations would add up.
  attachSvgMarker( markerLine, file, QString(), QString(), CURVE_SYMBOL_VIEWBOX, entry.scale, upright ? entry.angle : 0.0,
                   QPointF( entry.offsetX, entry.offsetY ),
                   hasPalette() );
  return markerLine;
}

// The library is asked for the upper-case id, the folder for the id as written: "abc" is looked up
// as "ABC", then as the file "abc.svg". An unknown id ends at the fallback symbol, so the result
// is empty only without an engine or a fallback file.
QString CurveLayerBuilder::resolveSymbolFile( const QString &id, bool tryWithoutSvgSuffix )
{
  if ( !engine )
    return QString();
  const QString upper = id.toUpper();
  QString file = engine->symbolLibrary.symbolFile( upper );
  // Cuts the 4 characters of the suffix, so "ABC.SVG" is tried again as "ABC".
  if ( file.isEmpty() && tryWithoutSvgSuffix && upper.endsWith( QLatin1String( ".SVG" ) ) )
    file = engine->symbolLibrary.symbolFile( upper.left( upper.size() - 4 ) );
  if ( file.isEmpty() && !symbolFolder.isEmpty() && !id.isEmpty() )
  {
    const QString candidate = QDir( symbolFolder ).filePath( id + QStringLiteral( ".svg" ) );
    if ( QFileInfo( candidate ).isFile() )
      file = candidate;
  }
  if ( file.isEmpty() )
    file = engine->symbolLibrary.fallbackSymbolFile();
  return file;
}

bool CurveLayerBuilder::attachSvgMarker( QgsSymbolLayer *markerLine, const QString &svgFile, const QString &strokeOverride,
                                         const QString &fillOverride, const QRectF &defaultViewBox, double scale, double angleDegrees,
                                         const QPointF &extraOffset, bool useColorizer )
{
  QString markerFile = svgFile;
  if ( useColorizer && colorizer )
  {
    const QString copy = colorizer->colorize( svgFile, strokeOverride, fillOverride );
    // An empty result means no coloured copy, and the original file is drawn instead.
    if ( !copy.isEmpty() )
      markerFile = copy;
  }

  // The original path goes along with the coloured copy. Scales multiply: a symbol scale of 1.5
  // with a multiplier of 2 gives 3.
  QgsSymbolLayer *svg = lineSvgMarkerLayer( markerFile, svgFile, defaultViewBox, scale * options.symbolSizeMultiplier, angleDegrees, extraOffset );
  if ( !svg )
    return false;
  // The marker line takes ownership of the new marker symbol, which in turn owns the SVG layer.
  return markerLine->setSubSymbol( new QgsMarkerSymbol( QgsSymbolLayerList() << svg ) );
}
