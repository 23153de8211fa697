/*
 * Turns the line instructions that point rules hang on a point into a memory layer of lines around
 * that point. buildSectorLineLayer() picks the qualifying instructions, has
 * appendSectorLineFeatures() place their polylines, and passes the styles it met to
 * applySectorLineRenderer(). A line sized in screen millimetres carries its offsets as text and is
 * rebuilt from them at drawing time, its stored geometry giving only the origin; other lines are
 * drawn as stored. The style key ties data to drawing: the string written on a feature is the one
 * its rule filters on. Finished features go to the caller's list, not into the layer.
 */
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/GeometryHelpers.h"
#include "renderer/LineStyleProperties.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/ScaleBand.h"
#include "renderer/ViewingGroupFilter.h"
#include "s101/VeskS101Dataset.h"

#include <qgsgeometry.h>
#include <qgsgeometrygeneratorsymbollayer.h>
#include <qgslinesymbol.h>
#include <qgsnullsymbolrenderer.h>
#include <qgsrulebasedrenderer.h>
#include <qgsvectorlayer.h>

#include <cmath>

namespace
{
//! Metres on the ground per millimetre of a screen-sized line, for the geometry it is stored with.
constexpr double CHART_MM_TO_METRES = 15.0;

// The order here is a contract: appendSectorLineFeatures() writes attributes by position, 0 to 8,
// so a field added or moved here must be moved there too.
const QStringList &sectorFieldSpecs()
{
  static const QStringList specs { QStringLiteral( "FRID:integer" ),      QStringLiteral( "NFTC:integer" ),
                                   QStringLiteral( "STYLEKEY:string" ),   QStringLiteral( "PRIORITY:integer" ),
                                   QStringLiteral( "SCALE_MIN:integer" ), QStringLiteral( "SCALE_MAX:integer" ),
                                   QStringLiteral( "DISPLAY_PLANE:string" ), QStringLiteral( "DATASET_ID:string" ),
                                   // A whole circle takes more than the default 255 characters.
                                   S101Renderer::ScreenMillimetresField + QStringLiteral( ":string(0)" ) };
  return specs;
}

//! Offsets in millimetres on the screen: LocalCRS and PortrayalCRS lengths, outside a GeographicCRS path.
bool isScreenSized( const DrawingInstruction &instruction )
{
  return instruction.augmentedCrsMode != 1 && instruction.augmentedLengthCrs != DrawingInstruction::LengthCrsGeographic;
}

/**
 * One augmented polyline around its origin, in degrees. Offsets in a single
 * GeographicCRS path are taken as they come; GeographicCRS lengths are metres
 * on the ground; millimetres on the screen are laid on the ground at 15 m
 * each, after the origin itself.
 */
QgsPolylineXY placePolyline( const QgsPointXY &origin, const QList<QPointF> &offsets, const DrawingInstruction &instruction )
{
  if ( instruction.augmentedCrsMode == 1 )
  {
    QgsPolylineXY line;
    line.reserve( offsets.size() );
    for ( const QPointF &offset : offsets )
      line.append( QgsPointXY( origin.x() + CHART_MM_TO_METRES * offset.x(), origin.y() + CHART_MM_TO_METRES * offset.y() ) );
    return line;
  }
  // A screen-sized offset of (0, 25) is stored 375 m from the origin, while the same offset given
  // in ground metres stays at 25 m.
  const bool screenSized = isScreenSized( instruction );
  const double factor = screenSized ? CHART_MM_TO_METRES : 1.0;
  QList<QPointF> metres;
  // The extra slot is for the origin. The list must not be empty, since first() is read below;
  // appendSectorLineFeatures() ensures that by skipping short polylines. An arc from (10, 0) to
  // (0, 10) is stored with three vertices, but a ray that already starts at (0, 0) does not get
  // the origin twice.
  metres.reserve( offsets.size() + 1 );
  // The drawing finds the origin on the screen as the first vertex.
  if ( screenSized && !offsets.first().isNull() )
    metres.append( QPointF( 0.0, 0.0 ) );
  for ( const QPointF &offset : offsets )
    metres.append( offset * factor );
  return groundOffsetsToDegrees( origin.x(), origin.y(), metres );
}

//! "LINESTRING (x y, ...)" of millimetre offsets.
QString offsetsWkt( const QList<QPointF> &offsets )
{
  // The origin is not added here, unlike in the stored geometry, so the leg from the origin to the
  // start of an arc is never drawn. Offsets (10, 0) and (0, 10) give "LINESTRING (10.00 0.00, 0.00
  // 10.00)".
  QStringList points;
  points.reserve( offsets.size() );
  for ( const QPointF &offset : offsets )
    points << QStringLiteral( "%1 %2" ).arg( offset.x(), 0, 'f', 2 ).arg( offset.y(), 0, 'f', 2 );
  return QStringLiteral( "LINESTRING (%1)" ).arg( points.join( QLatin1String( ", " ) ) );
}

/**
 * A line symbol that draws screen-sized features from their millimetre
 * offsets around the first vertex, on the screen, north up; other features
 * as they lie. The stored line is not cut to the view first, so that its
 * first vertex stays the origin.
 */
QgsLineSymbol *sectorLineSymbol( QgsLineSymbol *line )
{
  // The field doubles as the switch: NULL keeps the stored line, any text replaces it. With the
  // origin drawn at (100, 80) mm, an offset of (0, 10) is flipped to (0, -10) and then moved to
  // (100, 70), which is above the origin on the screen.
  const QString field = QgsExpression::quotedColumnRef( S101Renderer::ScreenMillimetresField );
  // Screen y grows downwards: scaling y by -1 turns the offsets' north up.
  const QString expression = QStringLiteral( "if(%1 IS NULL, $geometry, affine_transform(geom_from_wkt(%1), "
                                             "x(start_point($geometry)), y(start_point($geometry)), 0, 1, -1))" )
                               .arg( field );
  auto *generator = static_cast<QgsGeometryGeneratorSymbolLayer *>(
    QgsGeometryGeneratorSymbolLayer::create( { { QStringLiteral( "geometryModifier" ), expression },
                                               { QStringLiteral( "SymbolType" ), QStringLiteral( "Line" ) } } ) );
  // Millimetre units make $geometry arrive in screen millimetres, the same unit as the offsets. In
  // map units the offsets would be added to degrees.
  generator->setUnits( QgsUnitTypes::RenderMillimeters );
  // The generator takes ownership of the line, and the new symbol below takes the generator.
  generator->setSubSymbol( line );
  auto *symbol = new QgsLineSymbol( QgsSymbolLayerList { generator } );
  symbol->setClipFeaturesToExtent( false );
  return symbol;
}
} // namespace

QString PointLayerBuilder::sectorStyleKey( const DrawingInstruction &instruction )
{
  // The width is rounded to two decimals, so 0.321 and 0.324 share a key and are drawn alike.
  return QStringLiteral( "%1|%2|%3|%4|%5" )
    .arg( instruction.lineColorToken, instruction.lineStyle, QString::number( instruction.lineWidth, 'f', 2 ) )
    .arg( instruction.scaleMinimum )
    .arg( instruction.scaleMaximum );
}

bool PointLayerBuilder::isSectorLine( const DrawingInstruction &instruction )
{
  return instruction.primitive == PrimitiveKind::Point && instruction.kind == DrawingInstruction::KindLine
         && instruction.hasAugmentedGeometry == 1 && !instruction.augmentedPaths.isEmpty();
}

QgsVectorLayer *PointLayerBuilder::buildSectorLineLayer( const VeskS101Dataset &dataset, const QList<qsizetype> &pointFeatureIndices,
                                                         QList<QgsFeature> &features, const SectorLineInstructions *kept )
{
  const QString uri = buildMemoryLayerUri( QStringLiteral( "LineString" ), sectorFieldSpecs(), QStringLiteral( "epsg:4326" ) );
  auto *layer = new QgsVectorLayer( uri, S101Renderer::LayerNames::PointSectorLines, QStringLiteral( "memory" ) );
  if ( !layer->isValid() || !layer->dataProvider() )
  {
    delete layer;
    return nullptr;
  }
  // Without an engine the result is a valid layer with no features, even when kept instructions
  // are given.
  if ( !engine )
    return layer;

  const QgsFields fields = layer->fields();
  QMap<QString, SectorLineStyle> sectorStyles;
  // The list may already hold features of the caller, so only growth from here on counts as output
  // of this layer.
  const int before = features.size();
  for ( const qsizetype index : pointFeatureIndices )
  {
    if ( index < 0 || static_cast<std::size_t>( index ) >= dataset.features.size() )
      continue;
    const S101Feature &feature = dataset.features[static_cast<std::size_t>( index )];
    QList<DrawingInstruction> instructions;
    // A feature absent from the kept instructions yields an empty list and is passed over without
    // running its rule. Kept lists are used as they stand; only freshly run ones are filtered for
    // hidden instructions here.
    if ( kept )
      instructions = kept->value( index );
    else if ( !engine->buildPointDrawInstructions( feature, instructions ) )
      continue;
    else
      options.removeHiddenInstructions( instructions );

    for ( const DrawingInstruction &instruction : qAsConst( instructions ) )
    {
      if ( !isSectorLine( instruction ) )
        continue;
      // The origin is a point record: multipoint members (soundings) share its id space.
      const PointPrimitive *point = dataset.points.findPoint( instruction.spatialId );
      if ( !point || !std::isfinite( point->x ) || !std::isfinite( point->y ) )
        continue;

      const QString key = sectorStyleKey( instruction );
      // The first instruction with a key sets the style for all that share it.
      if ( !sectorStyles.contains( key ) )
        sectorStyles.insert( key, SectorLineStyle { instruction.lineColorToken, instruction.lineStyle, instruction.lineWidth,
                                                    instruction.scaleMinimum, instruction.scaleMaximum } );

      appendSectorLineFeatures( feature, instruction, QgsPointXY( point->x, point->y ), fields, key, features );
    }
  }

  if ( features.size() > before )
    applySectorLineRenderer( layer, sectorStyles );
  return layer;
}

void PointLayerBuilder::appendSectorLineFeatures( const S101Feature &feature, const DrawingInstruction &instruction, const QgsPointXY &origin,
                                                  const QgsFields &fields, const QString &styleKey, QList<QgsFeature> &features ) const
{
  for ( const QList<QPointF> &offsets : instruction.augmentedPaths )
  {
    // One point makes no line, and placePolyline() relies on there being a first offset.
    if ( offsets.size() < 2 )
      continue;
    QgsFeature lineFeature( fields );
    lineFeature.setGeometry( QgsGeometry::fromPolylineXY( placePolyline( origin, offsets, instruction ) ) );
    lineFeature.setAttribute( 0, feature.recordId );
    lineFeature.setAttribute( 1, static_cast<int>( feature.typeCode ) );
    lineFeature.setAttribute( 2, styleKey );
    lineFeature.setAttribute( 3, instruction.drawingPriority );
    // Zero means no limit, and the field then stays NULL.
    if ( instruction.scaleMinimum > 0 )
      lineFeature.setAttribute( 4, instruction.scaleMinimum );
    if ( instruction.scaleMaximum > 0 )
      lineFeature.setAttribute( 5, instruction.scaleMaximum );
    if ( !instruction.displayPlane.isEmpty() )
      lineFeature.setAttribute( 6, instruction.displayPlane );
    if ( !options.datasetId.isEmpty() )
      lineFeature.setAttribute( 7, options.datasetId );
    // Left NULL for ground-sized lines, which tells the symbol to draw the stored geometry.
    if ( isScreenSized( instruction ) )
      lineFeature.setAttribute( 8, offsetsWkt( offsets ) );
    features.append( lineFeature );
  }
}

void PointLayerBuilder::applySectorLineRenderer( QgsVectorLayer *layer, const QMap<QString, SectorLineStyle> &sectorStyles ) const
{
  if ( !layer )
    return;
  if ( !colorProfile || colorProfile->colors.isEmpty() || sectorStyles.isEmpty() )
  {
    layer->setRenderer( new QgsNullSymbolRenderer() );
    return;
  }

  auto *root = new QgsRuleBasedRenderer::Rule( nullptr );
  for ( auto it = sectorStyles.constBegin(); it != sectorStyles.constEnd(); ++it )
  {
    const SectorLineStyle &style = it.value();
    QColor color = colorProfile->color( style.colorToken, QColor() );
    // An unknown colour token falls back to CHBLK. If the palette lacks that too, the style gets
    // no rule and its features are not drawn.
    if ( !color.isValid() )
      color = colorProfile->color( QStringLiteral( "CHBLK" ), QColor() );
    if ( !color.isValid() )
      continue;
    QgsLineSymbol *symbol = QgsLineSymbol::createSimple( { { QStringLiteral( "color" ), color.name() },
                                                           { QStringLiteral( "width" ), QString::number( style.width, 'f', 2 ) },
                                                           { QStringLiteral( "width_unit" ), QStringLiteral( "MM" ) },
                                                           { QStringLiteral( "line_style" ), penStyleName( style.lineStyle ) } } );
    if ( !symbol )
      continue;
    symbol = sectorLineSymbol( symbol );

    // Quotes in the key are doubled to keep the expression valid: a'b is compared as 'a''b'.
    QString filter = QStringLiteral( "\"STYLEKEY\" = '%1'" ).arg( QString( it.key() ).replace( '\'', QLatin1String( "''" ) ) );
    // The scale limits are part of the key, so one band holds for every feature the rule matches.
    // An empty band expression leaves the key test alone.
    const QString band = ScaleBand( style.scaleMinimum, style.scaleMaximum ).filterExpression();
    if ( !band.isEmpty() )
      filter = QStringLiteral( "(%1) AND (%2)" ).arg( filter, band );
    auto *rule = new QgsRuleBasedRenderer::Rule( symbol );
    rule->setFilterExpression( filter );
    rule->setLabel( it.key() );
    root->appendChild( rule );
  }

  // No style found a colour or symbol. The root still belongs to this method here, so it is
  // deleted by hand; below, the renderer takes it over.
  if ( root->children().isEmpty() )
  {
    delete root;
    layer->setRenderer( new QgsNullSymbolRenderer() );
    return;
  }
  layer->setRenderer( new QgsRuleBasedRenderer( root ) );
}
