/*
 * Turns point features into one in-memory QGIS point layer whose attributes carry symbol, label
 * and scale settings. The engine's drawing instructions for a source feature are first scanned for
 * texts and symbols, then turned into one output feature per point symbol; a source feature
 * without point symbols gets text-only features instead. Labels are remembered by position in the
 * output list, so that once the list is complete those sharing a point and anchor are stacked
 * before their placement fields are computed. Symbol variants and scale bands collected on the way
 * then configure the renderer.
 */
#include "diagnostics/DebugLogger.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/PointFeatureValues.h"
#include "renderer/PointLayerBuilder.h"
#include "renderer/RenderLog.h"
#include "renderer/ScaleBand.h"
#include "renderer/SvgColorizer.h"
#include "renderer/ViewingGroupFilter.h"
#include "s101/VeskS101Dataset.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>

#include <qgsfeaturerequest.h>
#include <qgsrenderer.h>
#include <qgsvectorlayer.h>

#include <cmath>
#include <vector>

namespace
{
// Fields of "S-101 Feature Points (Portrayed)", in layer order.
enum PortrayedField
{
  // The values are attribute indices, so an entry and its spec in portrayedFieldSpecs() must keep
  // the same position: FieldText is 4 and "TEXT" is the fifth spec. A field added or moved in one
  // list alone would send values into the wrong columns.
  FieldFrid,
  FieldNftc,
  FieldName,
  FieldSymbolId,
  FieldText,
  FieldHasSymbol,
  FieldPriority,
  FieldScaleMin,
  FieldScaleMax,
  FieldDisplayPlane,
  FieldRotation,
  FieldOffsetX,
  FieldOffsetY,
  FieldTextOffsetX,
  FieldTextOffsetY,
  FieldTextSize,
  FieldTextColor,
  FieldTextHali,
  FieldTextVali,
  FieldTextBold,
  FieldTextItalic,
  FieldTextPriority,
  FieldDatasetId,
  FieldTextAlways,
  FieldTextQuadrant,
  FieldTextRank,
  FieldTextOffset,
  FieldSymbolOffset,
};

// Names matter as well as order: the label set-up is given "TEXT" and the drawing order sorts on
// "PRIORITY" by name, so renaming one of these specs means changing those strings too.
const QStringList &portrayedFieldSpecs()
{
  static const QStringList specs = {
    QStringLiteral( "FRID:integer" ),        QStringLiteral( "NFTC:integer" ),      QStringLiteral( "NAME:string" ),
    QStringLiteral( "SYMBOL_ID:string" ),    QStringLiteral( "TEXT:string" ),       QStringLiteral( "HAS_SYMBOL:integer" ),
    QStringLiteral( "PRIORITY:integer" ),    QStringLiteral( "SCALE_MIN:integer" ), QStringLiteral( "SCALE_MAX:integer" ),
    QStringLiteral( "DISPLAY_PLANE:string" ), QStringLiteral( "ROTATION:double" ),  QStringLiteral( "OFFSET_X:double" ),
    QStringLiteral( "OFFSET_Y:double" ),     QStringLiteral( "TXT_OFF_X:double" ),  QStringLiteral( "TXT_OFF_Y:double" ),
    QStringLiteral( "TXT_SIZE:double" ),     QStringLiteral( "TXT_COLOR:string" ),  QStringLiteral( "TXT_HALIGN:string" ),
    QStringLiteral( "TXT_VALIGN:string" ),   QStringLiteral( "TXT_BOLD:integer" ),  QStringLiteral( "TXT_ITALIC:integer" ),
    QStringLiteral( "TXT_PRIORITY:integer" ), QStringLiteral( "DATASET_ID:string" ), QStringLiteral( "TXT_ALWAYS:integer" ),
    QStringLiteral( "TXT_QUAD:integer" ),    QStringLiteral( "TXT_RANK:integer" ),  QStringLiteral( "TXT_OFFSET:string" ),
    QStringLiteral( "SYM_OFFSET:string" ),
  };
  return specs;
}

// What every feature of one portrayed feature shares.
QgsFeature startFeature( const QgsFields &fields, const S101Feature &source, const PointPrimitive &point )
{
  // Constructing with the fields sizes the attribute list, so values can be set by index and those
  // not set stay null, which later code reads as "not given".
  QgsFeature feature( fields );
  feature.setGeometry( QgsGeometry( new QgsPoint( point.x, point.y ) ) );
  feature.setAttribute( FieldFrid, source.recordId );
  feature.setAttribute( FieldNftc, static_cast<int>( source.typeCode ) );
  feature.setAttribute( FieldName, source.typeName );
  return feature;
}

// The TXT_ fields of a point's label, its offset already placed.
void setTextFields( QgsFeature &feature, const CombinedPointText &label, QPointF offset, const ColorProfile *profile )
{
  const TextStyle &style = label.style;
  feature.setAttribute( FieldTextOffsetX, offset.x() );
  feature.setAttribute( FieldTextOffsetY, offset.y() );
  if ( style.fontSize > 0.0 )
    feature.setAttribute( FieldTextSize, style.fontSize );
  if ( !style.fontColorToken.isEmpty() && profile )
  {
    // The invalid fallback colour tells an unknown token apart from a real colour: TXT_COLOR then
    // stays null instead of becoming black.
    const QColor color = profile->color( style.fontColorToken, QColor() );
    if ( color.isValid() )
      feature.setAttribute( FieldTextColor, color.name() );
  }
  feature.setAttribute( FieldTextHali, horizontalAlignmentName( style.alignHorizontal ) );
  feature.setAttribute( FieldTextVali, verticalAlignmentName( style.alignVertical ) );
  feature.setAttribute( FieldTextBold, style.weight == 2 ? 1 : 0 );
  feature.setAttribute( FieldTextItalic, style.italic ? 1 : 0 );
  feature.setAttribute( FieldTextPriority, label.drawingPriority );
}

//! A label placed on a point, to be kept clear of the labels placed there before it.
struct PlacedText
{
  int featurePosition = 0;
  int pointId = 0;
  //! Alignment and offset: labels that share them would print over each other.
  QString anchor;
  //! Height of the label in millimetres.
  double height = 0.0;
};

// Reads the label back from the attributes, so its text, size, alignment and offset must be set
// before the call. featurePosition is the index the feature will have in the output list, taken
// just before it is appended.
PlacedText placedText( const QgsFeature &feature, int featurePosition, int pointId )
{
  const QString text = feature.attribute( FieldText ).toString();
  const QVariant size = feature.attribute( FieldTextSize );
  PlacedText placed;
  placed.featurePosition = featurePosition;
  placed.pointId = pointId;
  // Offsets are rounded to two decimals, so that labels a rounding error apart still share an
  // anchor: x offsets of 4.001 and 4.0 with the same alignment both give "Left|Half|4.00|0.00".
  placed.anchor = QStringLiteral( "%1|%2|%3|%4" )
                    .arg( feature.attribute( FieldTextHali ).toString(), feature.attribute( FieldTextVali ).toString() )
                    .arg( feature.attribute( FieldTextOffsetX ).toDouble(), 0, 'f', 2 )
                    .arg( feature.attribute( FieldTextOffsetY ).toDouble(), 0, 'f', 2 );
  placed.height = ( text.count( QLatin1Char( '\n' ) ) + 1 ) * textLineHeight( size.isNull() ? 0.0 : size.toDouble() );
  return placed;
}

/**
 * Labels of several features on one point with the same anchor (lights of one structure) go one
 * under the other, in the order they were portrayed, instead of over each other.
 */
void stackColocatedTexts( QList<QgsFeature> &features, const std::vector<PlacedText> &placed )
{
  // Millimetres already taken under each point and anchor. A new key starts at 0, so the first
  // label keeps its offset and only later ones move.
  QHash<QPair<int, QString>, double> depthBelowAnchor;
  for ( const PlacedText &text : placed )
  {
    double &below = depthBelowAnchor[qMakePair( text.pointId, text.anchor )];
    if ( below > 0.0 )
    {
      QgsFeature &feature = features[text.featurePosition];
      // The y offset counts upwards, so subtracting moves the label down. Three one-line labels of
      // 10 points that start at y 0 end up at 0, -4.23 and -8.47 mm.
      feature.setAttribute( FieldTextOffsetY, feature.attribute( FieldTextOffsetY ).toDouble() - below );
    }
    below += text.height;
  }
}

// What the label engine reads of a text, worked out once here rather than by expressions per feature on every redraw.
void setLabelPlacementFields( QgsFeature &feature )
{
  // Missing alignments read as empty strings and count as "Left" and "Half", which gives quadrant
  // 5, right of the point; this is the case for the depth text added to a wreck.
  feature.setAttribute( FieldTextQuadrant,
                        labelQuadrant( feature.attribute( FieldTextHali ).toString(), feature.attribute( FieldTextVali ).toString() ) );
  feature.setAttribute( FieldTextRank,
                        labelRank( feature.attribute( FieldTextAlways ).toInt() == 1, feature.attribute( FieldTextPriority ) ) );
  // Taken from the offset as stacking left it, so this must run after stackColocatedTexts().
  feature.setAttribute( FieldTextOffset,
                        labelOffset( feature.attribute( FieldTextOffsetX ).toDouble(), feature.attribute( FieldTextOffsetY ).toDouble() ) );
}

QString missingPointMessage( const S101Feature &feature, const char *what, int spatialId )
{
  return QStringLiteral( "FRID %1 (%2): %3 PRID %4 not found in point collection" )
    .arg( feature.recordId )
    .arg( feature.typeName, QLatin1String( what ) )
    .arg( spatialId );
}
} // namespace

// Fills features but does not add them to the layer: the caller owns both and passes them to
// commitLayer(). Returns null when there is no engine or the memory layer cannot be created, in
// which case no rule has run and sectorLines is untouched. A layer may also come back with an
// empty feature list, which commitLayer() discards. sectorLines may be null when the caller has no
// use for the sector lines.
QgsVectorLayer *PointLayerBuilder::buildFeaturePointLayer( const VeskS101Dataset &dataset,
                                                           const QList<qsizetype> &pointFeatureIndices,
                                                           QList<QgsFeature> &features, SectorLineInstructions *sectorLines )
{
  if ( !engine )
    return nullptr;
  const QString uri = buildMemoryLayerUri( QStringLiteral( "Point" ), portrayedFieldSpecs(), QStringLiteral( "epsg:4326" ) );
  auto *layer = new QgsVectorLayer( uri, S101Renderer::LayerNames::FeaturePointsPortrayed, QStringLiteral( "memory" ) );
  if ( !layer->isValid() || !layer->dataProvider() )
  {
    delete layer;
    return nullptr;
  }
  const QgsFields fields = layer->fields();
  const QVariant datasetValue = options.datasetId.isEmpty() ? QVariant() : QVariant( options.datasetId );

  QHash<QString, SymbolVariant> symbolVariants;
  QSet<quint16> nullInstructionNftcs;
  QSet<QPair<int, int>> textOnlyBands;
  TextStyle labelStyle;
  bool labelStyleTaken = false;
  bool anyText = false;
  std::vector<PlacedText> placedTexts;
  // Summed in nanoseconds, because a single call may take less than a millisecond and would be cut
  // to 0.
  qint64 luaNs = 0;
  int luaCalls = 0;
  const qsizetype featureCount = static_cast<qsizetype>( dataset.features.size() );

  for ( const qsizetype index : pointFeatureIndices )
  {
    if ( index < 0 || index >= featureCount )
      continue;
    const S101Feature &feature = dataset.features[static_cast<size_t>( index )];
    const bool isWreck = feature.typeName == QLatin1String( "Wreck" );
    // Texts of lights and dangers are drawn whatever they collide with; others may give way.
    const QVariant textAlways = textMustShow( feature ) ? QVariant( 1 ) : QVariant();

    QList<DrawingInstruction> instructions;
    QElapsedTimer lua;
    lua.start();
    const bool portrayed = engine->buildPointDrawInstructions( feature, instructions );
    luaNs += lua.nsecsElapsed();
    ++luaCalls;
    if ( !portrayed )
      continue;
    // Must come before the instructions are read: a hidden one then yields no symbol, text or
    // sector line here, and a feature whose symbols are all hidden is handled as text-only.
    options.removeHiddenInstructions( instructions );
    if ( sectorLines )
    {
      for ( const DrawingInstruction &instruction : qAsConst( instructions ) )
      {
        if ( isSectorLine( instruction ) )
          ( *sectorLines )[index].append( instruction );
      }
    }

    // Texts per point, gathered in instruction order; ordered map so text-only features come in id order.
    QMap<int, QList<PointTextRecord>> textsByPoint;
    // Both flags describe the whole source feature, so this pass has to finish before the symbol
    // loop uses showsDepthFigure: a depth figure may follow the wreck symbol in the list.
    bool hasSymbol = false;
    bool showsDepthFigure = false;
    for ( const DrawingInstruction &instruction : qAsConst( instructions ) )
    {
      if ( instruction.kind == DrawingInstruction::KindNone )
        nullInstructionNftcs.insert( feature.typeCode );
      if ( instruction.primitive != PrimitiveKind::Point )
        continue;
      if ( instruction.kind == DrawingInstruction::KindSymbol )
      {
        hasSymbol = true;
        showsDepthFigure = showsDepthFigure || isDepthFigureSymbol( instruction.symbolName );
      }
      else if ( instruction.kind == DrawingInstruction::KindText && !instruction.text.isEmpty() )
      {
        textsByPoint[instruction.spatialId].append( PointTextRecord { instruction.text, instruction.textStyle, instruction.drawingPriority,
                                                                                   instruction.scaleMinimum, instruction.scaleMaximum } );
        anyText = true;
        if ( !labelStyleTaken )
        {
          labelStyle = instruction.textStyle;
          labelStyleTaken = true;
        }
      }
    }
    QMap<int, CombinedPointText> labels;
    for ( auto it = textsByPoint.constBegin(); it != textsByPoint.constEnd(); ++it )
      labels.insert( it.key(), combinePointTexts( it.value() ) );
    // A point with several symbols (a landmark and its information marker) shows its text once, on the first.
    QSet<int> labelledPoints;

    for ( const DrawingInstruction &instruction : qAsConst( instructions ) )
    {
      if ( instruction.primitive != PrimitiveKind::Point || instruction.kind != DrawingInstruction::KindSymbol )
        continue;
      // Point records only: multipoint members carry their record's id too, and would shadow it.
      const PointPrimitive *point = dataset.points.findPoint( instruction.spatialId );
      if ( !point )
      {
        pointLayerLog( missingPointMessage( feature, "symbol", instruction.spatialId ) );
        continue;
      }
      // The substitution comes before the file lookup, so that size, pivot and variant key below
      // belong to the symbol that is drawn.
      const QString symbolId = isWreck ? wreckSymbol( feature, instruction.symbolName ) : instruction.symbolName;
      QgsFeature out = startFeature( fields, feature, *point );
      out.setAttribute( FieldSymbolId, symbolId );
      out.setAttribute( FieldHasSymbol, 1 );

      double baseSize = 5.0;
      SvgSymbolGeometry geometry;
      const QString file = engine->symbolLibrary.symbolFile( symbolId );
      if ( !file.isEmpty() )
      {
        geometry = readSvgSymbolGeometry( file );
        if ( geometry.viewBoxWidth > 0.001 )
          baseSize = geometry.viewBoxWidth;
      }
      // With multiplier 1, a view box 6 wide and scale 1 the size is 6 mm, and
      // textOffsetClearOfSymbol() then keeps the text at least 4 mm from the point.
      const double symbolSize = options.symbolSizeMultiplier * baseSize * instruction.symbolScale;

      const bool firstOnPoint = !labelledPoints.contains( instruction.spatialId );
      labelledPoints.insert( instruction.spatialId );
      const auto label = firstOnPoint ? labels.constFind( instruction.spatialId ) : labels.constEnd();
      if ( label != labels.constEnd() )
      {
        out.setAttribute( FieldText, label->text );
        const QPointF offset( label->style.offsetX, label->style.offsetY );
        setTextFields( out, *label, textOffsetClearOfSymbol( offset, symbolSize ), colorProfile );
      }
      else if ( firstOnPoint && isWreck && !showsDepthFigure )
      {
        // Only where the catalogue's own rule drew no depth figures for the wreck.
        const QString depthText = wreckDepthText( wreckValueOfSounding( feature ) );
        if ( !depthText.isEmpty() )
        {
          // The alignment, size, colour and priority fields stay null. The missing priority has no
          // effect on the rank, since a wreck's text must show.
          out.setAttribute( FieldText, depthText );
          // Beside the symbol, not over it.
          const QPointF offset = textOffsetClearOfSymbol( QPointF(), symbolSize );
          out.setAttribute( FieldTextOffsetX, offset.x() );
          out.setAttribute( FieldTextOffsetY, offset.y() );
          // Upright and regular whatever the layer's first text style is.
          out.setAttribute( FieldTextBold, 0 );
          out.setAttribute( FieldTextItalic, 0 );
        }
      }
      // Tested on the attribute, so it covers both the label and the wreck depth. placedText()
      // needs the feature's future index, which is features.size() until the feature is appended
      // at the end of the loop.
      if ( !out.attribute( FieldText ).isNull() )
      {
        out.setAttribute( FieldTextAlways, textAlways );
        placedTexts.push_back( placedText( out, features.size(), instruction.spatialId ) );
      }

      out.setAttribute( FieldPriority, instruction.drawingPriority );
      if ( instruction.scaleMinimum > 0 )
        out.setAttribute( FieldScaleMin, instruction.scaleMinimum );
      if ( instruction.scaleMaximum > 0 )
        out.setAttribute( FieldScaleMax, instruction.scaleMaximum );
      if ( !instruction.displayPlane.isEmpty() )
        out.setAttribute( FieldDisplayPlane, instruction.displayPlane );
      if ( std::fabs( instruction.rotation ) > 0.001 )
        out.setAttribute( FieldRotation, instruction.rotation );
      // The drawn symbol's pivot point lands on the feature's point.
      QPointF symbolOffset;
      if ( geometry.hasPivot && !( geometry.pivotX == 0.0 && geometry.pivotY == 0.0 ) )
      {
        // The pivot is a fraction of the symbol: x of its width, y of its height, which is the
        // width times aspectRatio. Pivot (0.1, -0.2) on a symbol of 10 mm with ratio 1.5 gives the
        // offset (-1, 3).
        symbolOffset = QPointF( -geometry.pivotX * symbolSize, -geometry.pivotY * symbolSize * geometry.aspectRatio );
        out.setAttribute( FieldOffsetX, symbolOffset.x() );
        out.setAttribute( FieldOffsetY, symbolOffset.y() );
      }
      // As the marker reads it; set on every symbol, as it replaces the symbol's own offset.
      out.setAttribute( FieldSymbolOffset, offsetPair( symbolOffset.x(), symbolOffset.y() ) );

      // The renderer gets each distinct key once, however many features use it. The key is built
      // from the variant as filled here, so the variant must be complete before makeSymbolKey().
      SymbolVariant variant;
      variant.symbolId = symbolId;
      variant.scale = instruction.symbolScale;
      variant.rotation = instruction.rotation;
      variant.offsetX = instruction.symbolOffsetX;
      variant.offsetY = instruction.symbolOffsetY;
      variant.colorOverride = instruction.symbolOverrideKey;
      variant.colorOverrides = instruction.symbolColorOverrides;
      variant.scaleMinimum = instruction.scaleMinimum;
      variant.scaleMaximum = instruction.scaleMaximum;
      const QString key = makeSymbolKey( variant );
      if ( !symbolVariants.contains( key ) )
        symbolVariants.insert( key, variant );

      out.setAttribute( FieldDatasetId, datasetValue );
      features << out;
    }

    if ( hasSymbol )
      continue;
    for ( auto label = labels.constBegin(); label != labels.constEnd(); ++label )
    {
      const PointPrimitive *point = dataset.points.findPoint( label.key() );
      if ( !point )
      {
        pointLayerLog( missingPointMessage( feature, "text-only", label.key() ) );
        continue;
      }
      QgsFeature out = startFeature( fields, feature, *point );
      out.setAttribute( FieldText, label->text );
      out.setAttribute( FieldHasSymbol, 0 );
      // The text's own scale limits, as a symbol's are its instruction's.
      if ( label->scaleMinimum > 0 )
        out.setAttribute( FieldScaleMin, label->scaleMinimum );
      if ( label->scaleMaximum > 0 )
        out.setAttribute( FieldScaleMax, label->scaleMaximum );
      // Negative limits are folded to 0, so that (-1, 50000) and (0, 50000) count as one band, in
      // line with SCALE_MIN, which stays null for both.
      if ( !ScaleBand( label->scaleMinimum, label->scaleMaximum ).isUnbounded() )
        textOnlyBands.insert( qMakePair( std::max( label->scaleMinimum, 0 ), std::max( label->scaleMaximum, 0 ) ) );
      setTextFields( out, *label, QPointF( label->style.offsetX, label->style.offsetY ), colorProfile );
      out.setAttribute( FieldDatasetId, datasetValue );
      out.setAttribute( FieldTextAlways, textAlways );
      placedTexts.push_back( placedText( out, features.size(), label.key() ) );
      features << out;
    }
  }

  // Waits until all features are built, since labels sharing a point may come from source features
  // far apart in the list. The placement fields follow, as they read the shifted offsets.
  stackColocatedTexts( features, placedTexts );
  for ( const PlacedText &text : placedTexts )
    setLabelPlacementFields( features[text.featurePosition] );

  DebugLogger *logger = DebugLogger::instance();
  const qint64 luaMs = luaNs / 1000000;
  if ( !features.isEmpty() )
  {
    QElapsedTimer timer;
    timer.start();
    applySvgSymbolRenderer( layer, symbolVariants, nullInstructionNftcs, textOnlyBands );
    if ( logger->isEnabled() )
      logger->log( 2, "render", "[PERF]     applySvgSymbolRenderer : %lldms\n", static_cast<long long>( timer.elapsed() ) );
    if ( anyText )
      applyPointLabels( layer, labelStyle, QStringLiteral( "TEXT" ) );
    // Feature order is a property of the renderer, so it is set after applySvgSymbolRenderer(); a
    // renderer installed later would come without it.
    if ( QgsFeatureRenderer *renderer = layer->renderer() )
    {
      // Higher drawing priorities are drawn later, on top.
      renderer->setOrderBy( QgsFeatureRequest::OrderBy( { QgsFeatureRequest::OrderByClause( QStringLiteral( "PRIORITY" ), true ) } ) );
      renderer->setOrderByEnabled( true );
    }
  }
  // luaCalls is 0 when no index was usable, hence the test before dividing. 5,000,000 ns over 2
  // calls print as 5 ms in total and 2.5 ms on average.
  if ( logger->isEnabled() )
    logger->log( 2, "render", "[PERF] buildFeaturePointLayer (Lua) : total=%lldms  calls=%d  avg=%.1fms/feat\n",
                 static_cast<long long>( luaMs ), luaCalls, luaCalls > 0 ? luaNs / 1.0e6 / luaCalls : 0.0 );
  return layer;
}
