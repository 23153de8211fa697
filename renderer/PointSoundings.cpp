#include "diagnostics/DebugLogger.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/ChartStyleRenderer.h"
#include "renderer/PointFeatureValues.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/SoundingMarks.h"
#include "renderer/SoundingSymbolLayer.h"
#include "renderer/SvgColorizer.h"
#include "renderer/SymbolVariant.h"
#include "renderer/ViewingGroupFilter.h"
#include "s101/VeskS101Dataset.h"

#include <QElapsedTimer>
#include <QPair>
#include <QSet>

#include <qgslabelobstaclesettings.h>
#include <qgsmarkersymbol.h>
#include <qgspallabeling.h>
#include <qgspropertycollection.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
struct SoundingField
{
  const char *name;
  QVariant::Type type;
};

// Fields of the two sounding layers, in layer order.
const QList<SoundingField> &soundingFieldList( bool decimal )
{
  static const QList<SoundingField> integerFields = {
    { "RCID", QVariant::Int },         { "DEPTH", QVariant::Double },     { "TEXT", QVariant::String },
    { "LBL_UNDERLINE", QVariant::Int }, { "FONT_SIZE", QVariant::Double }, { "FONT_COLOR", QVariant::String },
    { "DATASET_ID", QVariant::String }, { "SCALE_MIN", QVariant::Int },  { "SCALE_MAX", QVariant::Int },
    { "MARKS", QVariant::String },
  };
  static const QList<SoundingField> decimalFields = {
    { "RCID", QVariant::Int },          { "DEPTH", QVariant::Double },      { "TEXT", QVariant::String },
    { "LBL_HALIGN", QVariant::String }, { "LBL_VALIGN", QVariant::String }, { "LBL_UNDERLINE", QVariant::Int },
    { "FONT_SIZE", QVariant::Double },  { "FONT_COLOR", QVariant::String }, { "DATASET_ID", QVariant::String },
    { "SCALE_MIN", QVariant::Int },     { "SCALE_MAX", QVariant::Int },     { "MARKS", QVariant::String },
  };
  return decimal ? decimalFields : integerFields;
}

QgsFields soundingFields( bool decimal )
{
  QgsFields fields;
  for ( const SoundingField &field : soundingFieldList( decimal ) )
    fields.append( QgsField( QString::fromLatin1( field.name ), field.type ) );
  return fields;
}

QString fieldSpec( const SoundingField &field )
{
  const char *type = field.type == QVariant::Int ? "integer" : ( field.type == QVariant::Double ? "double" : "string" );
  return QStringLiteral( "%1:%2" ).arg( QLatin1String( field.name ), QLatin1String( type ) );
}

// A grid cell index that is always defined, however far the coordinate lies from the origin.
qint64 cellIndex( double coordinate, double cellSize )
{
  const double cell = std::floor( coordinate / cellSize );
  if ( std::isnan( cell ) )
    return 0;
  constexpr double limit = 4.0e18;
  return static_cast<qint64>( std::max( -limit, std::min( limit, cell ) ) );
}

// Positions of the sounding fields in one of the two field sets; -1 where the set has none.
struct SoundingFieldIndex
{
  explicit SoundingFieldIndex( const QgsFields &fields )
    : rcid( fields.indexOf( QStringLiteral( "RCID" ) ) )
    , depth( fields.indexOf( QStringLiteral( "DEPTH" ) ) )
    , text( fields.indexOf( QStringLiteral( "TEXT" ) ) )
    , halign( fields.indexOf( QStringLiteral( "LBL_HALIGN" ) ) )
    , valign( fields.indexOf( QStringLiteral( "LBL_VALIGN" ) ) )
    , underline( fields.indexOf( QStringLiteral( "LBL_UNDERLINE" ) ) )
    , fontSize( fields.indexOf( QStringLiteral( "FONT_SIZE" ) ) )
    , fontColor( fields.indexOf( QStringLiteral( "FONT_COLOR" ) ) )
    , datasetId( fields.indexOf( QStringLiteral( "DATASET_ID" ) ) )
    , scaleMin( fields.indexOf( QStringLiteral( "SCALE_MIN" ) ) )
    , scaleMax( fields.indexOf( QStringLiteral( "SCALE_MAX" ) ) )
    , marks( fields.indexOf( QStringLiteral( "MARKS" ) ) )
  {}
  int rcid, depth, text, halign, valign, underline, fontSize, fontColor, datasetId, scaleMin, scaleMax, marks;
};

// The figures' scale band and quality marks (symbol names joined by ';'); each field null when it has none.
void setSoundingMarks( QgsFeature &feature, const SoundingFieldIndex &index, const ScaleBand &band, const QStringList &marks )
{
  if ( band.hasMinimum() )
    feature.setAttribute( index.scaleMin, band.scaleMinimum );
  if ( band.hasMaximum() )
    feature.setAttribute( index.scaleMax, band.scaleMaximum );
  if ( !marks.isEmpty() )
    feature.setAttribute( index.marks, marks.join( QLatin1Char( ';' ) ) );
}

// One label of a sounding; alignment only where the field set has it.
QgsFeature soundingFeature( const QgsFields &fields, const SoundingFieldIndex &index, const PointPrimitive &point,
                            const QString &text, int underline, double size, const QString &color,
                            const QVariant &datasetId, const QString &halign = QString(), const QString &valign = QString() )
{
  QgsFeature feature( fields );
  feature.setGeometry( QgsGeometry( new QgsPoint( point.x, point.y ) ) );
  feature.setAttribute( index.rcid, point.id );
  feature.setAttribute( index.depth, point.z );
  feature.setAttribute( index.text, text );
  if ( index.halign >= 0 )
  {
    feature.setAttribute( index.halign, halign );
    feature.setAttribute( index.valign, valign );
  }
  feature.setAttribute( index.underline, underline );
  feature.setAttribute( index.fontSize, size );
  feature.setAttribute( index.fontColor, color );
  feature.setAttribute( index.datasetId, datasetId );
  return feature;
}

// The distinct scale bands and marks of \a features as "SCALE_MIN|SCALE_MAX|MARKS", a null read as
// 0 (or empty), sorted; always with the plain figures' "0|0|".
QStringList soundingStyleKeys( const QList<QgsFeature> &features )
{
  QSet<QString> keys { QStringLiteral( "0|0|" ) };
  for ( const QgsFeature &feature : features )
  {
    keys.insert( QStringLiteral( "%1|%2|%3" ).arg( feature.attribute( QStringLiteral( "SCALE_MIN" ) ).toInt() )
                   .arg( feature.attribute( QStringLiteral( "SCALE_MAX" ) ).toInt() )
                   .arg( feature.attribute( QStringLiteral( "MARKS" ) ).toString() ) );
  }
  QStringList sorted = keys.values();
  std::sort( sorted.begin(), sorted.end() );
  return sorted;
}

// A quality mark drawn with its pivot on the sounding; null when the catalogue has no such symbol.
QgsSymbolLayer *soundingMarkLayer( const PointLayerBuilder &builder, const QString &symbolId, SvgColorizer *colorizer )
{
  if ( !builder.engine )
    return nullptr;
  const QString file = builder.engine->symbolLibrary.symbolFile( symbolId );
  if ( file.isEmpty() )
    return nullptr;
  SymbolVariant variant;
  variant.symbolId = symbolId;
  const SvgSymbolGeometry geometry = readSvgSymbolGeometry( file );
  const double size = ( geometry.viewBoxWidth > 0.001 ? geometry.viewBoxWidth : 5.0 ) * builder.options.symbolSizeMultiplier;
  if ( geometry.hasPivot )
  {
    variant.offsetX = -geometry.pivotX * size;
    variant.offsetY = -geometry.pivotY * size * geometry.aspectRatio;
  }
  const std::unique_ptr<QgsMarkerSymbol> marker( builder.variantMarker( variant, colorizer ) );
  if ( !marker || marker->symbolLayerCount() == 0 )
    return nullptr;
  QgsSymbolLayer *layer = marker->symbolLayer( 0 )->clone();
  // The sounding layers carry no rotation or offset of their own.
  layer->setDataDefinedProperties( QgsPropertyCollection() );
  return layer;
}

// In the label engine the soundings are obstacles only, as heavy as obstacles go, so that the
// chart's other texts still give way to them, and only the texts that must show (priority 10) are
// drawn over them.
void setSoundingObstacles( QgsVectorLayer *layer )
{
  QgsPalLayerSettings settings;
  settings.drawLabels = false;
  settings.fieldName = QStringLiteral( "TEXT" );
  settings.placement = QgsPalLayerSettings::OverPoint;
  QgsLabelObstacleSettings obstacle;
  obstacle.setIsObstacle( true );
  obstacle.setFactor( 2.0 );
  obstacle.setType( QgsLabelObstacleSettings::PolygonWhole );
  settings.setObstacleSettings( obstacle );
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( settings ) );
  layer->setLabelsEnabled( true );
}
} // namespace

QgsVectorLayer *PointLayerBuilder::createSoundingLayer( bool decimal )
{
  QStringList specs;
  for ( const SoundingField &field : soundingFieldList( decimal ) )
    specs << fieldSpec( field );
  auto *layer = new QgsVectorLayer( buildMemoryLayerUri( QStringLiteral( "Point" ), specs, QStringLiteral( "epsg:4326" ) ),
                                    decimal ? S101Renderer::LayerNames::SoundingsDecimal
                                            : S101Renderer::LayerNames::SoundingsInteger,
                                    QStringLiteral( "memory" ) );
  if ( !layer->isValid() || !layer->dataProvider() )
  {
    delete layer;
    return nullptr;
  }
  return layer;
}

QList<PointPrimitive> PointLayerBuilder::thinSoundings( const PrimitiveTable<PointPrimitive> &points ) const
{
  QList<PointPrimitive> soundings;
  const double factor = options.soundingThinning;
  if ( !( factor > 0.0 ) )
  {
    for ( const PointPrimitive &point : points.items )
    {
      if ( std::isfinite( point.z ) )
        soundings << point;
    }
    return soundings;
  }

  // One sounding per cell of 40 x 20 times the factor: the shoalest, the first of equal depths.
  // Cells keep the order in which the point table first reaches them.
  const double width = factor * 40.0;
  const double height = factor * 20.0;
  QHash<QPair<qint64, qint64>, int> cells;
  for ( const PointPrimitive &point : points.items )
  {
    if ( !std::isfinite( point.z ) )
      continue;
    const QPair<qint64, qint64> cell( cellIndex( point.x, width ), cellIndex( point.y, height ) );
    const auto it = cells.constFind( cell );
    if ( it == cells.constEnd() )
    {
      cells.insert( cell, soundings.size() );
      soundings << point;
    }
    else if ( point.z < soundings.at( it.value() ).z )
    {
      soundings[it.value()] = point;
    }
  }
  return soundings;
}

void PointLayerBuilder::buildSoundingFeatures( const VeskS101Dataset &dataset, QList<QgsFeature> &integerFeatures,
                                               QList<QgsFeature> &decimalFeatures ) const
{
  // Soundings are drawn from the point table, not by a rule: their viewing group is asked here.
  if ( !options.drawsViewingGroup( S101Renderer::kSoundingViewingGroup ) )
    return;
  QElapsedTimer timer;
  timer.start();

  QColor deep( Qt::black );
  QColor shoal( Qt::black );
  if ( colorProfile )
  {
    const QColor deepColor = colorProfile->color( QStringLiteral( "SNDG1" ), QColor() );
    const QColor shoalColor = colorProfile->color( QStringLiteral( "SNDG2" ), QColor() );
    if ( deepColor.isValid() )
      deep = deepColor;
    if ( shoalColor.isValid() )
      shoal = shoalColor;
  }
  const QString deepName = deep.name();
  const QString shoalName = shoal.name();

  const QgsFields integerFields = soundingFields( false );
  const QgsFields decimalFields = soundingFields( true );
  const SoundingFieldIndex integerIndex( integerFields );
  const SoundingFieldIndex decimalIndex( decimalFields );
  const QVariant datasetValue = options.datasetId.isEmpty() ? QVariant() : QVariant( options.datasetId );

  const QList<PointPrimitive> soundings = thinSoundings( dataset.points );
  const SoundingMarks soundingMarks( dataset, engine && engine->ignoresScaleMinimum() );
  for ( const PointPrimitive &point : soundings )
  {
    const bool shoal = point.z <= options.safetyDepth;
    const QString color = shoal ? shoalName : deepName;
    const int underline = point.z < 0.0 ? 1 : 0;
    const SoundingFigures figures = soundingFigures( point.z );
    const SoundingMarks::Marks marks = soundingMarks.of( point.id );
    // The marks go with the whole metres only: a decimal sounding draws them once.
    const QStringList symbols = SoundingMarks::symbols( marks, shoal );

    if ( figures.tenths == 0 )
    {
      integerFeatures << soundingFeature( integerFields, integerIndex, point, figures.whole, underline, 9.0, color, datasetValue );
      setSoundingMarks( integerFeatures.last(), integerIndex, marks.band, symbols );
      continue;
    }
    decimalFeatures << soundingFeature( decimalFields, decimalIndex, point, figures.whole, underline, 9.0, color, datasetValue,
                                        QStringLiteral( "Right" ), QStringLiteral( "Half" ) );
    setSoundingMarks( decimalFeatures.last(), decimalIndex, marks.band, symbols );
    decimalFeatures << soundingFeature( decimalFields, decimalIndex, point, QString::number( figures.tenths ), 0, 6.0, color,
                                        datasetValue, QStringLiteral( "Left" ), QStringLiteral( "Top" ) );
    setSoundingMarks( decimalFeatures.last(), decimalIndex, marks.band, QStringList() );
  }

  DebugLogger *logger = DebugLogger::instance();
  if ( logger->isEnabled() )
    logger->log( 2, "render", "[PERF] buildSoundingFeatures : %lldms  (int=%d  dec=%d)\n",
                 static_cast<long long>( timer.elapsed() ), static_cast<int>( integerFeatures.size() ),
                 static_cast<int>( decimalFeatures.size() ) );
}

QgsTextFormat PointLayerBuilder::soundingTextFormat() const
{
  QgsTextFormat format;
  QFont font( QStringLiteral( "Arial" ) );
  font.setWeight( QFont::Normal );
  format.setFont( font );
  format.setSize( 9.0 );
  format.setSizeUnit( QgsUnitTypes::RenderPoints );
  QColor color( Qt::black );
  if ( colorProfile )
  {
    const QColor deep = colorProfile->color( QStringLiteral( "SNDG1" ), QColor() );
    if ( deep.isValid() )
      color = deep;
  }
  format.setColor( color );
  return format;
}

void PointLayerBuilder::applySoundingSymbols( QgsVectorLayer *layer, const QList<QgsFeature> &features ) const
{
  if ( !layer )
    return;
  // The figures as one marker per feature, sized and coloured per feature, drawn within their
  // feature's scale band and over its quality marks. A decimal sounding is anchored on its point:
  // the whole metres end there, the tenths digit starts there, below the middle of the whole
  // metres. As labels, a few thousand soundings cost most of a redraw; as symbols they cost their
  // drawing. Every style's figures share one layer's fonts and outlines.
  const SoundingSymbolLayer figures( soundingTextFormat() );
  SvgColorizer colorizer( colorProfile );
  SvgColorizer *recolour = colorProfile ? &colorizer : nullptr;
  using S101Renderer::ChartStyleRenderer;
  auto renderer = std::make_unique<ChartStyleRenderer>();
  const int key = renderer->addKey( { QStringLiteral( "SCALE_MIN" ), QStringLiteral( "SCALE_MAX" ), QStringLiteral( "MARKS" ) },
                                    { 0, 0, QStringLiteral( "" ) } );
  for ( const QString &styleKey : soundingStyleKeys( features ) )
  {
    const QStringList values = styleKey.split( QLatin1Char( '|' ) );
    QgsSymbolLayerList layers;
    for ( const QString &mark : values.at( 2 ).split( QLatin1Char( ';' ), Qt::SkipEmptyParts ) )
    {
      if ( QgsSymbolLayer *markLayer = soundingMarkLayer( *this, mark, recolour ) )
        layers << markLayer;
    }
    layers << figures.clone();
    const int minimum = values.at( 0 ).toInt();
    const int maximum = values.at( 1 ).toInt();
    const int style = renderer->addStyle( new QgsMarkerSymbol( layers ), QStringLiteral( "Soundings " ) + styleKey, ScaleBand( minimum, maximum ) );
    renderer->assign( key, { minimum, maximum, values.at( 2 ) }, style );
  }
  layer->setRenderer( renderer.release() );
  setSoundingObstacles( layer );
}
