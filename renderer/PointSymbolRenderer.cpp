#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/DrawOnceLabeling.h"
#include "renderer/LabelObstacleRule.h"
#include "renderer/LabelTextFormat.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/ScaleBand.h"
#include "renderer/SvgColorizer.h"

#include <QDir>
#include <QFileInfo>

#include <qgsapplication.h>
#include <qgsmarkersymbol.h>
#include <qgsnullsymbolrenderer.h>
#include <qgspallabeling.h>
#include <qgsproperty.h>
#include <qgsrulebasedlabeling.h>
#include <qgssymbollayer.h>
#include <qgssymbollayerregistry.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/**
 * Marker symbols by SVG path, size and offset, for the whole run: a symbol met
 * once is cloned from here in every later build.
 */
std::map<QString, std::unique_ptr<QgsMarkerSymbol>> &markerSymbolCache()
{
  static std::map<QString, std::unique_ptr<QgsMarkerSymbol>> cache;
  return cache;
}

//! Guards the cache: point layers may be built beside other layers on threads of their own.
std::mutex &markerSymbolCacheMutex()
{
  static std::mutex mutex;
  return mutex;
}

QVariantMap transparentCircle()
{
  return { { QStringLiteral( "name" ), QStringLiteral( "circle" ) },
           { QStringLiteral( "color" ), QStringLiteral( "transparent" ) },
           { QStringLiteral( "outline_color" ), QStringLiteral( "transparent" ) },
           { QStringLiteral( "size" ), QStringLiteral( "0" ) } };
}

// An SVG marker of \a size millimetres whose angle and offset come from the feature.
QgsMarkerSymbol *svgMarker( const QString &path, double size, const QString &offset, bool hasOffset )
{
  const QString key = path + '|' + QString::number( size, 'f', 4 ) + '|' + offset;
  {
    const std::lock_guard<std::mutex> lock( markerSymbolCacheMutex() );
    auto &cache = markerSymbolCache();
    const auto cached = cache.find( key );
    if ( cached != cache.end() )
      return cached->second->clone();
  }

  QgsSymbolLayerRegistry *registry = QgsApplication::symbolLayerRegistry();
  if ( !registry )
    return nullptr;
  QVariantMap properties { { QStringLiteral( "name" ), path },
                           { QStringLiteral( "size" ), QString::number( size, 'f', 2 ) },
                           { QStringLiteral( "size_unit" ), QStringLiteral( "MM" ) },
                           { QStringLiteral( "angle" ), 0.0 },
                           { QStringLiteral( "offset_unit" ), QStringLiteral( "MM" ) } };
  if ( hasOffset )
    properties.insert( QStringLiteral( "offset" ), offset );
  QgsSymbolLayer *layer = registry->createSymbolLayer( QStringLiteral( "SvgMarker" ), properties );
  if ( !layer )
    return nullptr;
  // Straight from the feature's fields: a null rotation keeps the angle 0, and every symbol feature
  // carries its pivot offset as the marker reads it ("0,0" without one).
  layer->setDataDefinedProperty( QgsSymbolLayer::PropertyAngle, QgsProperty::fromField( QStringLiteral( "ROTATION" ) ) );
  layer->setDataDefinedProperty( QgsSymbolLayer::PropertyOffset, QgsProperty::fromField( QStringLiteral( "SYM_OFFSET" ) ) );
  // Made outside the lock, which would keep other threads from making theirs; a symbol made twice
  // at once is made the same.
  auto *symbol = new QgsMarkerSymbol( QgsSymbolLayerList() << layer );
  const std::lock_guard<std::mutex> lock( markerSymbolCacheMutex() );
  auto &cached = markerSymbolCache()[key];
  if ( !cached )
    cached.reset( symbol->clone() );
  return symbol;
}
} // namespace

QString PointLayerBuilder::resolveSymbolFile( const QString &symbolId ) const
{
  if ( !engine )
    return QString();
  QString file = engine->symbolLibrary.symbolFile( symbolId );
  if ( file.isEmpty() && !engine->symbolLibrary.files.contains( symbolId ) )
  {
    const QFileInfo named( QDir( engine->rootPath ).filePath( QStringLiteral( "Symbols/%1.svg" ).arg( symbolId ) ) );
    if ( named.exists() && named.isFile() )
      file = named.filePath();
  }
  if ( file.isEmpty() )
    file = engine->symbolLibrary.fallbackSymbolFile();
  return file;
}

QgsMarkerSymbol *PointLayerBuilder::variantMarker( const SymbolVariant &variant, SvgColorizer *colorizer ) const
{
  const QString file = resolveSymbolFile( variant.symbolId );
  if ( file.isEmpty() )
    return nullptr;

  QString markerPath = file;
  if ( colorizer )
  {
    const bool overridden = !variant.colorOverride.isEmpty() || !variant.colorOverrides.isEmpty();
    const QString copy = overridden ? colorizer->colorizeWithOverrides( file, variant.colorOverride, variant.colorOverrides )
                                    : colorizer->colorize( file, QString(), QString() );
    if ( !copy.isEmpty() )
      markerPath = copy;
  }

  const SvgSymbolGeometry geometry = readSvgSymbolGeometry( file );
  const double size = ( geometry.viewBoxWidth > 0.001 ? geometry.viewBoxWidth : 5.0 ) * variant.scale * options.symbolSizeMultiplier;
  const bool hasOffset = variant.offsetX != 0.0 || variant.offsetY != 0.0;
  const QString offset = hasOffset ? QStringLiteral( "%1,%2" ).arg( variant.offsetX ).arg( variant.offsetY ) : QStringLiteral( "0,0" );
  return svgMarker( markerPath, size, offset, hasOffset );
}

std::vector<std::unique_ptr<QgsMarkerSymbol>> PointLayerBuilder::variantMarkers( const QStringList &keys,
                                                                                  const QHash<QString, SymbolVariant> &symbolVariants ) const
{
  // Each variant's copy, size and marker are its own, and the first build of a run makes every one
  // of them (reading, recolouring and parsing an SVG): they are made on a few threads at once.
  std::vector<std::unique_ptr<QgsMarkerSymbol>> symbols( static_cast<std::size_t>( keys.size() ) );
  std::atomic<int> next { 0 };
  const auto work = [&]() {
    // A colouriser of this thread's own: the copies it knows are its own.
    SvgColorizer colorizer( colorProfile );
    SvgColorizer *recolour = colorProfile ? &colorizer : nullptr;
    for ( int i = next++; i < keys.size(); i = next++ )
      symbols[static_cast<std::size_t>( i )].reset( variantMarker( symbolVariants[keys.at( i )], recolour ) );
  };
  const int threads = std::clamp( static_cast<int>( std::thread::hardware_concurrency() ), 1, 4 );
  std::vector<std::thread> helpers;
  for ( int t = 1; t < std::min( threads, static_cast<int>( keys.size() ) ); ++t )
    helpers.emplace_back( work );
  work();
  for ( std::thread &helper : helpers )
    helper.join();
  return symbols;
}

void PointLayerBuilder::applySvgSymbolRenderer( QgsVectorLayer *layer, const QHash<QString, SymbolVariant> &symbolVariants,
                                                const QSet<quint16> &nullInstructionNftcs, const QSet<QPair<int, int>> &textOnlyBands )
{
  if ( !layer )
    return;
  if ( !engine || ( symbolVariants.isEmpty() && textOnlyBands.isEmpty() ) )
  {
    layer->setRenderer( new QgsNullSymbolRenderer() );
    return;
  }

  using S101Renderer::ChartStyleRenderer;
  auto renderer = std::make_unique<ChartStyleRenderer>();
  // A variant draws the features of its symbol and scale band; an unset band field reads as 0.
  const int variantKey = renderer->addKey( { QStringLiteral( "SYMBOL_ID" ), QStringLiteral( "SCALE_MIN" ), QStringLiteral( "SCALE_MAX" ) },
                                           { QVariant(), 0, 0 } );
  QStringList keys = symbolVariants.keys();
  std::sort( keys.begin(), keys.end() );
  std::vector<std::unique_ptr<QgsMarkerSymbol>> symbols = variantMarkers( keys, symbolVariants );
  for ( int i = 0; i < keys.size(); ++i )
  {
    if ( !symbols[i] )
      continue;
    const SymbolVariant &variant = symbolVariants[keys.at( i )];
    const int style = renderer->addStyle( symbols[i].release(), keys.at( i ), ScaleBand( variant.scaleMinimum, variant.scaleMaximum ) );
    renderer->assign( variantKey, { variant.symbolId, std::max( variant.scaleMinimum, 0 ), std::max( variant.scaleMaximum, 0 ) }, style );
  }

  QList<quint16> codes = nullInstructionNftcs.values();
  std::sort( codes.begin(), codes.end() );
  const int typeKey = renderer->addKey( { QStringLiteral( "NFTC" ) } );
  for ( const quint16 code : qAsConst( codes ) )
  {
    const int style = renderer->addStyle( QgsMarkerSymbol::createSimple( transparentCircle() ),
                                          QStringLiteral( "NullInstruction NFTC %1" ).arg( code ), ScaleBand(), true );
    renderer->assign( typeKey, { static_cast<int>( code ) }, style );
  }

  // A text without a symbol shows only where it is drawn: within its band.
  if ( !textOnlyBands.isEmpty() )
  {
    QList<QPair<int, int>> bands = textOnlyBands.values();
    std::sort( bands.begin(), bands.end() );
    const int textKey = renderer->addKey( { QStringLiteral( "HAS_SYMBOL" ), QStringLiteral( "SCALE_MIN" ), QStringLiteral( "SCALE_MAX" ) },
                                          { QVariant(), 0, 0 } );
    for ( const QPair<int, int> &band : qAsConst( bands ) )
    {
      const int style = renderer->addStyle( QgsMarkerSymbol::createSimple( transparentCircle() ),
                                            QStringLiteral( "Text only %1 %2" ).arg( band.first ).arg( band.second ),
                                            ScaleBand( band.first, band.second ), true );
      renderer->assign( textKey, { 0, band.first, band.second }, style );
    }
  }

  renderer->setFallbackStyle( QgsMarkerSymbol::createSimple( transparentCircle() ), QStringLiteral( "Other Points (hidden)" ) );
  layer->setRenderer( renderer.release() );
}

void PointLayerBuilder::applyPointLabels( QgsVectorLayer *layer, const TextStyle &style, const QString &textField ) const
{
  if ( !layer )
    return;

  QgsPalLayerSettings settings;
  settings.fieldName = textField;
  settings.isExpression = false;
  settings.drawLabels = true;

  const QgsTextFormat format = labelTextFormat( style, colorProfile, true );
  settings.setFormat( format );

  // Each value straight from a field the layer build filled in, none computed per feature: a null
  // size or colour keeps the format's, a null alignment, weight, slant or show-flag the default.
  // The quadrant, rank and offset are worked out at build time (TXT_QUAD, TXT_RANK, TXT_OFFSET).
  QgsPropertyCollection properties;
  const auto field = [&]( QgsPalLayerSettings::Property key, const char *name ) {
    properties.setProperty( key, QgsProperty::fromField( QString::fromLatin1( name ) ) );
  };
  field( QgsPalLayerSettings::Size, "TXT_SIZE" );
  field( QgsPalLayerSettings::Color, "TXT_COLOR" );
  field( QgsPalLayerSettings::OffsetXY, "TXT_OFFSET" );
  field( QgsPalLayerSettings::OffsetQuad, "TXT_QUAD" );
  field( QgsPalLayerSettings::Hali, "TXT_HALIGN" );
  field( QgsPalLayerSettings::Vali, "TXT_VALIGN" );
  field( QgsPalLayerSettings::Bold, "TXT_BOLD" );
  field( QgsPalLayerSettings::Italic, "TXT_ITALIC" );
  // Texts that must show are placed whatever they collide with, win the conflicts they can and are drawn on top.
  field( QgsPalLayerSettings::AlwaysShow, "TXT_ALWAYS" );
  field( QgsPalLayerSettings::ZIndex, "TXT_ALWAYS" );
  field( QgsPalLayerSettings::Priority, "TXT_RANK" );
  settings.setDataDefinedProperties( properties );

  settings.placement = QgsPalLayerSettings::OverPoint;
  settings.xOffset = style.offsetX;
  settings.yOffset = -style.offsetY;
  settings.offsetUnits = QgsUnitTypes::RenderMillimeters;
  if ( std::fabs( style.rotation ) > 0.001 )
    settings.angleOffset = style.rotation;
  settings.priority = 5;
  settings.wrapChar = QStringLiteral( "\n" );

  // A text forced to show over a hard obstacle (a sounding) is drawn twice by QGIS, heavier than
  // its neighbours; one that shows with every label of its provider is drawn once. So the texts
  // that must show get a provider of their own that shows all its labels, and the others keep
  // giving way. The points without a text that may give way only keep the texts off their
  // symbols; those of texts that must show stay in their provider, where a forced text is drawn once.
  QgsPalLayerSettings mustShow( settings );
  mustShow.displayAll = true;
  const QString mayGiveWay = QStringLiteral( "COALESCE(\"TXT_ALWAYS\", 0) != 1" );
  auto *root = new QgsRuleBasedLabeling::Rule( nullptr );
  root->appendChild( new QgsRuleBasedLabeling::Rule( new QgsPalLayerSettings( mustShow ), 0, 0,
                                                     QStringLiteral( "COALESCE(\"TXT_ALWAYS\", 0) = 1" ), QStringLiteral( "must show" ) ) );
  root->appendChild( new QgsRuleBasedLabeling::Rule( new QgsPalLayerSettings( settings ), 0, 0,
                                                     S101Renderer::hasTextFilter( textField ) + QStringLiteral( " AND " ) + mayGiveWay,
                                                     QStringLiteral( "may give way" ) ) );
  root->appendChild( S101Renderer::obstacleOnlyRule( settings, textField, mayGiveWay ) );
  layer->setLabeling( new S101Renderer::DrawOnceLabeling( root ) );
  layer->setLabelsEnabled( true );
}
