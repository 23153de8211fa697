/*
 * Turns the curves of one S-101 dataset into a QGIS memory line layer, styled and labelled by the
 * rules of the portrayal engine. Drafting runs the rules over the curve features, gathers line
 * styles, symbols and label texts by curve id into a CurvePortrayal, and makes one QgsFeature for
 * each drawable curve. Finishing merges in the records that other features wrote on these curves,
 * copies texts and priorities into the attributes, then sets renderer, labels and drawing order.
 * Finishing reads referencedRecords, so that list must be complete before it starts. Without an
 * engine the layer still gets its geometry, but no styling or labels.
 */
#include "renderer/CurveLayerBuilder.h"

#include "diagnostics/DebugLogger.h"
#include "portrayal/PortrayalEngine.h"
#include "renderer/ChartLayers.h"
#include "renderer/GeometryHelpers.h"
#include "renderer/LayerFeatures.h"
#include "renderer/LabelTextFormat.h"
#include "renderer/RenderLog.h"
#include "renderer/SvgColorizer.h"
#include "renderer/ViewingGroupFilter.h"
#include "s101/VeskS101Dataset.h"

#include <QDir>
#include <QElapsedTimer>

#include <qgsfeature.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>
#include <qgspallabeling.h>
#include <qgsrulebasedlabeling.h>
#include <qgstextbuffersettings.h>
#include <qgstextformat.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorsimplifymethod.h>

#include <cmath>
#include <limits>

namespace
{
// The point limit handed to simplifyToMaxPoints for each curve.
constexpr int MAX_CURVE_POINTS = 5000;
// Plain dash patterns, compared in lower case. addLineStyle does not look these names up in the
// catalogue's line styles.
const QStringList DASH_NAMES { QStringLiteral( "dash" ), QStringLiteral( "dot" ), QStringLiteral( "solid" ), QStringLiteral( "dashdot" ),
                               QStringLiteral( "dashdotdot" ) };

// The layer's attribute fields as name:type pairs. The methods below find them by name, so their
// order is free, but renaming one also means changing the indexOf calls, the PRIORITY sort clause
// and the label rule filters.
const QStringList &fieldSpecs()
{
  static const QStringList specs { QStringLiteral( "RCID:integer" ),         QStringLiteral( "CCID:integer" ),
                                   QStringLiteral( "NFTC:integer" ),         QStringLiteral( "PRIORITY:integer" ),
                                   QStringLiteral( "SCALE_MIN:integer" ),    QStringLiteral( "SCALE_MAX:integer" ),
                                   QStringLiteral( "DISPLAY_PLANE:string" ), QStringLiteral( "TEXT:string" ),
                                   QStringLiteral( "IS_DEPTH_LABEL:integer" ), QStringLiteral( "DATASET_ID:string" ) };
  return specs;
}

//! The symbol entry of a symbol record placed along a curve.
CurveSymbolEntry curveSymbolEntry( const DrawingInstruction &r )
{
  // Only an upright symbol carries its own rotation here. With a rotation of 45, an upright symbol
  // gets angle 45 and does not turn with the line, while another gets angle 0 and turns with it if
  // its placement option is 2.
  CurveSymbolEntry entry;
  entry.symbolName = r.symbolName;
  entry.placementOffset = r.linePlacementOffset;
  entry.relativePlacement = r.linePlacementMode == 0;
  // The rule's rotation in the portrayal frame comes before the placement's turning with the line.
  entry.rotateWithLine = r.linePlacementOption == 2 && !r.upright;
  entry.angle = r.upright ? r.rotation : 0.0;
  entry.scale = r.symbolScale;
  entry.offsetX = r.symbolOffsetX;
  entry.offsetY = r.symbolOffsetY;
  entry.drawingPriority = r.drawingPriority;
  entry.displayPlane = r.displayPlane;
  entry.viewingGroups = r.viewingGroups;
  return entry;
}

// The look of a label made from a contour's value. The fromDepthContour mark tells the collecting
// methods that this style came from a depth and not from a text instruction, so another depth may
// set it again without losing a text's style.
CurveLabelStyle depthLabelStyle()
{
  CurveLabelStyle style;
  style.fontColorToken = QStringLiteral( "CHBLK" );
  style.fontSize = 12.0;
  style.weight = 2;
  style.serif = false;
  style.curvedPlacement = true;
  style.fromDepthContour = true;
  return style;
}

//! Symbols whose meaning is the contour's depth: drawn as the depth label, never as symbols.
bool isDepthFigureSymbol( const QString &name )
{
  return name.startsWith( QLatin1String( "SOUNDG" ) ) || name.startsWith( QLatin1String( "SOUNDS" ) )
         || name.startsWith( QLatin1String( "SAFCON" ) );
}

//! The portrayal's idea of equal widths.
bool sameWidth( double a, double b )
{
  // The comparison is relative, so 0.32 matches a value that differs only by rounding, while zero
  // matches nothing but zero.
  return qFuzzyCompare( a, b ) || ( a == 0.0 && b == 0.0 );
}

bool logging()
{
  return DebugLogger::instance()->isEnabled();
}

// A component becomes an entry without curve ids, priority, scale limits or viewing groups:
// addLineStyle sets those on the entry that holds the component. Components nested deeper are not
// copied.
CurveStyleEntry componentEntry( const LineStyle &component )
{
  CurveStyleEntry entry;
  entry.styleName = component.id;
  entry.width = component.penWidth;
  entry.colorToken = component.penColor;
  entry.intervalLength = component.intervalLength;
  entry.offset = component.offset;
  entry.dashes = component.dashes;
  entry.symbols = component.symbols;
  entry.capStyle = component.capStyle;
  entry.joinStyle = component.joinStyle;
  entry.hasPattern = !component.dashes.isEmpty() || !component.symbols.isEmpty();
  return entry;
}
} // namespace

// The shallow limit of a depth range, read from DRVAL1 first and from depthRangeMinimumValue when
// that is absent. The result is NaN when neither has a value, so callers must test it before use.
double depthRangeValue( const S101Feature &feature )
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double drval1 = feature.attributeDouble( QStringLiteral( "DRVAL1" ), nan );
  if ( !std::isnan( drval1 ) )
    return drval1;
  return feature.attributeDouble( QStringLiteral( "depthRangeMinimumValue" ), nan );
}

QString depthContourLabel( double value )
{
  // Whole values lose their decimals and others keep one: 10.0 gives "10", 2.5 gives "2.5" and
  // 10.04 gives "10.0". The bound keeps the cast to int within range, and larger whole values take
  // the decimal form.
  double whole = 0.0;
  if ( std::modf( value, &whole ) == 0.0 && std::fabs( whole ) < 2147483647.0 )
    return QString::number( static_cast<int>( whole ) );
  return QString::number( value, 'f', 1 );
}

CurveLayerBuilder::CurveLayerBuilder( PortrayalEngine *engine, const ColorProfile *palette,
                                      const S101Renderer::LayerBuildOptions &options )
  : engine( engine )
  , colorProfile( palette )
  , options( options )
{
  // Both pointers may be null. Without an engine symbolFolder stays empty, and the colorizer is
  // created only for a palette.
  if ( engine )
    symbolFolder = QDir( engine->rootPath ).filePath( QStringLiteral( "Symbols" ) );
  if ( palette )
    colorizer = new SvgColorizer( palette );
}

CurveLayerBuilder::~CurveLayerBuilder()
{
  // The builder owns its colorizer and releases it here.
  SvgColorizer::deleteInstance( &colorizer );
}

bool CurveLayerBuilder::hasPalette() const
{
  // A palette without colours counts as none.
  return colorProfile && !colorProfile->colors.isEmpty();
}

QgsVectorLayer *CurveLayerBuilder::buildCurveLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc,
                                                    const QList<qsizetype> &curveFeatures )
{
  return finishCurveLayer( draftCurveLayer( dataset, curveNftc, curveFeatures ) );
}

// The first half of the build: runs the rules and makes the features, but leaves referencedRecords
// unread, so those records may still be gathered afterwards. If the memory layer cannot be made,
// the draft comes back with a null layer, which finishCurveLayer answers with null.
CurveLayerDraft CurveLayerBuilder::draftCurveLayer( const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc,
                                                    const QList<qsizetype> &curveFeatures )
{
  QElapsedTimer timer;
  timer.start();
  CurveLayerDraft draft;
  const QString uri = buildMemoryLayerUri( QStringLiteral( "LineString" ), fieldSpecs(), QStringLiteral( "epsg:4326" ) );
  draft.layer = std::make_unique<QgsVectorLayer>( uri, S101Renderer::LayerNames::Curves, QStringLiteral( "memory" ) );
  if ( !draft.layer->isValid() || !draft.layer->dataProvider() )
  {
    draft.layer.reset();
    return draft;
  }
  if ( engine )
    collectOwnLineStyles( dataset, curveFeatures, draft.portrayal );
  buildCurveFeatures( dataset, curveNftc, draft.layer.get(), draft.features );
  // Kept on the builder for the summary that finishCurveLayer logs. A second draft overwrites both
  // values, so that summary describes the latest draft.
  draftMs = timer.elapsed();
  draftFeatures = static_cast<int>( curveFeatures.size() );
  return draft;
}

// The second half of the build, which consumes the draft. Returns null when the draft has no layer
// or no features; otherwise the caller receives the layer and must take ownership of it.
QgsVectorLayer *CurveLayerBuilder::finishCurveLayer( CurveLayerDraft draft )
{
  QElapsedTimer total;
  total.start();
  if ( !draft.layer || draft.features.isEmpty() )
    return nullptr;
  CurvePortrayal &portrayal = draft.portrayal;
  QList<QgsFeature> &features = draft.features;
  // From here on the layer is a raw pointer that nothing in this method deletes, so an early
  // return added below would have to free it.
  QgsVectorLayer *layer = draft.layer.release();
  if ( engine )
    addReferencedRecords( portrayal );

  // A curve drawn by styles of several feature types takes the priority of the
  // last one, visiting the types in code order.
  QHash<int, int> priorityByRcid;
  // Each insert overwrites the one before, so the last entry wins and not the highest number: a
  // curve with priority 8 under type 10 and 3 under type 20 ends with 3.
  for ( auto it = portrayal.stylesByNftc.constBegin(); it != portrayal.stylesByNftc.constEnd(); ++it )
  {
    for ( const CurveStyleEntry &entry : it.value() )
    {
      for ( const int rcid : entry.rcids )
        priorityByRcid.insert( rcid, entry.drawingPriority );
    }
  }

  const int textField = layer->fields().indexOf( QStringLiteral( "TEXT" ) );
  const int depthField = layer->fields().indexOf( QStringLiteral( "IS_DEPTH_LABEL" ) );
  const int priorityField = layer->fields().indexOf( QStringLiteral( "PRIORITY" ) );
  const int rcidField = layer->fields().indexOf( QStringLiteral( "RCID" ) );
  // The attributes are filled in before the features are handed to the layer, as changes to these
  // objects afterwards would not reach the stored ones. A curve without a label text keeps TEXT
  // unset.
  for ( QgsFeature &feature : features )
  {
    const int rcid = feature.attribute( rcidField ).toInt();
    const auto text = portrayal.labelTextsByRcid.constFind( rcid );
    if ( text != portrayal.labelTextsByRcid.constEnd() )
      feature.setAttribute( textField, text.value() );
    // Written as 0 or 1 for each curve, since the two label rules choose by this value.
    feature.setAttribute( depthField, portrayal.depthLabelRcids.contains( rcid ) ? 1 : 0 );
    const auto priority = priorityByRcid.constFind( rcid );
    if ( priority != priorityByRcid.constEnd() )
      feature.setAttribute( priorityField, priority.value() );
  }

  QElapsedTimer adding;
  adding.start();
  S101Renderer::addLayerFeatures( layer, features, curveLayerLog );
  if ( logging() )
    DebugLogger::instance()->log( 2, "render", "[PERF]   addFeatures(curves)     : %lldms  (%d features)\n",
                                  static_cast<long long>( adding.elapsed() ), static_cast<int>( features.size() ) );
  layer->updateExtents( false );

  if ( engine )
  {
    // Also when nothing was gathered: curves that no rule styles stay invisible
    // rather than take QGIS's default line.
    QElapsedTimer styling;
    styling.start();
    applyLineStyleRenderer( layer, portrayal.stylesByNftc, portrayal.nullInstructionNftcs, portrayal.symbolsByRcid );
    if ( logging() )
      DebugLogger::instance()->log( 2, "render", "[PERF]   applyLineStyleRenderer  : %lldms\n", static_cast<long long>( styling.elapsed() ) );
    if ( portrayal.hasCurveLabels )
    {
      CurveLabelStyle &style = portrayal.labelStyle;
      // An empty colour token means that no text instruction or depth supplied a style, as happens
      // when the only labels are texts from referenced records. Those get black 12-point text. A
      // supplied style keeps its look, but a size below 6, such as 4, is raised to 12.
      if ( style.fontColorToken.isEmpty() )
      {
        style.fontColorToken = QStringLiteral( "CHBLK" );
        style.serif = false;
        style.weight = 1;
        style.fontSize = 12.0;
      }
      else if ( style.fontSize < 6.0 )
      {
        style.fontSize = 12.0;
      }
      applyCurveLabeling( layer, style, QStringLiteral( "TEXT" ) );
    }
  }

  if ( QgsFeatureRenderer *renderer = layer->renderer() )
  {
    // Ascending order draws low priorities first, so a curve of priority 8 lies over one of
    // priority 3.
    renderer->setOrderBy( QgsFeatureRequest::OrderBy( { QgsFeatureRequest::OrderByClause( QStringLiteral( "PRIORITY" ), true ) } ) );
    renderer->setOrderByEnabled( true );
  }
  layer->setSimplifyMethod( QgsVectorSimplifyMethod() );
  // Set last, once the features are in: a read-only layer does not accept edits.
  layer->setReadOnly( true );
  if ( logging() )
    DebugLogger::instance()->log( 2, "render", "[PERF] buildCurveLayer  : total=%lldms  (rules and features=%lldms)  features=%d\n",
                                  static_cast<long long>( draftMs + total.elapsed() ), static_cast<long long>( draftMs ),
                                  draftFeatures );
  return layer;
}

// Gathers the portrayal without building a layer. The features' own records must come first,
// because addReferencedRecords relies on the contour depths and depth-labelled curves they leave
// in the result.
void CurveLayerBuilder::collectLineStyles( const VeskS101Dataset &dataset, const QList<qsizetype> &curveFeatures, CurvePortrayal &out )
{
  if ( !engine )
    return;
  collectOwnLineStyles( dataset, curveFeatures, out );
  addReferencedRecords( out );
}

// Runs the rules once for each listed feature and sorts the resulting curve records by purpose:
// texts, line styles, symbols and null instructions. Depth figures are set aside and turned into
// labels after the feature's records have been read.
void CurveLayerBuilder::collectOwnLineStyles( const VeskS101Dataset &dataset, const QList<qsizetype> &curveFeatures, CurvePortrayal &out )
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  QHash<int, int> textPriorityByRcid;
  // Two sets with different jobs: depthLabelledRcids holds curves labelled from depth figures,
  // whose text later instructions must not replace, while depthLabelRcids also takes in texts from
  // features with a depth and ends up as IS_DEPTH_LABEL.
  QSet<int> &depthLabelledRcids = out.depthLabelledRcids;
  QHash<int, double> &contourDepths = out.contourDepths;
  bool styleTaken = false;
  // Summed in nanoseconds: a single call takes well under a millisecond.
  qint64 portrayalNs = 0;
  int calls = 0;
  QElapsedTimer timer;

  for ( const qsizetype index : curveFeatures )
  {
    // Indices outside the dataset are skipped; the sign is tested before the cast, which would
    // turn -1 into a huge number.
    if ( index < 0 || static_cast<std::size_t>( index ) >= dataset.features.size() )
      continue;
    const S101Feature &feature = dataset.features[static_cast<std::size_t>( index )];

    // The depth is looked for in valueOfDepthContour, then VALDCO, then the depth range, and stays
    // non-finite when none of them gives a number.
    double depth = feature.attributeDouble( QStringLiteral( "valueOfDepthContour" ), nan );
    if ( !std::isfinite( depth ) )
      depth = feature.attributeDouble( QStringLiteral( "VALDCO" ), nan );
    if ( !std::isfinite( depth ) )
      depth = depthRangeValue( feature );
    const bool isContour = feature.typeName.compare( QLatin1String( "DepthContour" ), Qt::CaseInsensitive ) == 0;
    const bool depthCandidate = isContour || std::isfinite( depth );
    if ( isContour && std::isfinite( depth ) )
    {
      // Stored before the rules run, so a contour whose portrayal fails below still gives its
      // depth to referenced figures on the same curve. When contours share a curve, the last one's
      // depth stays.
      for ( const CurvePrimitive *curve : feature.curveRefs )
      {
        if ( curve )
          contourDepths.insert( curve->id, depth );
      }
    }

    QList<DrawingInstruction> records;
    timer.start();
    const bool portrayed = engine->buildCurveDrawInstructions( feature, records );
    portrayalNs += timer.nsecsElapsed();
    ++calls;
    if ( !portrayed )
    {
      logPortrayalGap( *engine, feature, QStringLiteral( "buildCurveDrawInstructions" ), feature.curveRefs.isEmpty(), curveLayerLog );
      continue;
    }
    // Hidden instructions go before the sorting, so they leave neither styles nor labels behind.
    options.removeHiddenInstructions( records );

    // Texts: the strictly higher priority wins a curve; a depth label is never replaced.
    for ( const DrawingInstruction &r : records )
    {
      if ( r.primitive != PrimitiveKind::Curve || r.kind != DrawingInstruction::KindText || r.text.isEmpty() )
        continue;
      const int rcid = r.spatialId;
      if ( depthLabelledRcids.contains( rcid ) )
        continue;
      const auto known = textPriorityByRcid.constFind( rcid );
      // On a tie the earlier text stays: after a text of priority 5, another of 5 is ignored and
      // one of 6 replaces it.
      if ( known != textPriorityByRcid.constEnd() && known.value() >= r.drawingPriority )
        continue;
      out.labelTextsByRcid.insert( rcid, r.text );
      textPriorityByRcid.insert( rcid, r.drawingPriority );
      if ( depthCandidate )
        out.depthLabelRcids.insert( rcid );
      out.hasCurveLabels = true;
      // One label style serves the whole layer, and the first accepted text supplies it unless a
      // depth label already has.
      if ( !styleTaken )
      {
        CurveLabelStyle &style = out.labelStyle;
        // Copies only the TextStyle part; the two fields that CurveLabelStyle adds are set
        // separately below.
        static_cast<TextStyle &>( style ) = r.textStyle;
        style.curvedPlacement = true;
        style.fromDepthContour = false;
        styleTaken = true;
      }
    }

    // Styles, symbols and null instructions.
    QList<int> depthFigureRcids;
    for ( const DrawingInstruction &r : records )
    {
      if ( r.primitive != PrimitiveKind::Curve )
        continue;
      if ( r.kind == DrawingInstruction::KindLine )
      {
        addLineStyle( r, feature.typeCode, out.stylesByNftc );
      }
      else if ( r.kind == DrawingInstruction::KindSymbol )
      {
        if ( isDepthFigureSymbol( r.symbolName ) )
        {
          // Held back until the loop ends, because one label replaces the figures: several digit
          // symbols on a curve together spell a single value. Without a usable depth they are
          // dropped and not drawn as symbols.
          depthFigureRcids.append( r.spatialId );
          continue;
        }
        out.symbolsByRcid[r.spatialId].append( curveSymbolEntry( r ) );
      }
      else if ( r.kind == DrawingInstruction::KindNone )
      {
        // Recorded for the whole feature type, not for the single curve, and passed on to the
        // renderer set-up.
        out.nullInstructionNftcs.insert( feature.typeCode );
      }
    }

    // The contour's depth figures become its label.
    if ( depthFigureRcids.isEmpty() || !depthCandidate || std::isnan( depth ) )
      continue;
    const QString text = depthContourLabel( depth );
    for ( const int rcid : depthFigureRcids )
    {
      // Replaces any text already stored for the curve, whatever its priority, and locks it
      // against texts of later features.
      out.labelTextsByRcid.insert( rcid, text );
      depthLabelledRcids.insert( rcid );
      out.depthLabelRcids.insert( rcid );
    }
    out.hasCurveLabels = true;
    // A style taken from a text instruction is kept, and the depth labels then share it; only a
    // missing style or an earlier depth style is set here.
    if ( !styleTaken || out.labelStyle.fromDepthContour )
    {
      out.labelStyle = depthLabelStyle();
      styleTaken = true;
    }
  }

  if ( logging() )
  {
    // Whole milliseconds for the total, fractions for the average: 4,500,000 ns over 3 calls logs
    // a total of 4 ms and an average of 1.5 ms.
    const qint64 portrayalMs = portrayalNs / 1000000;
    DebugLogger::instance()->log( 2, "render", "[PERF] collectLineStyles (Lua) : total=%lldms  calls=%d  avg=%.1fms/feat\n",
                                  static_cast<long long>( portrayalMs ), calls, calls > 0 ? portrayalNs / 1e6 / calls : 0.0 );
  }
}

// Merges the records that rules of other features wrote on curves. These give way to what the
// curves' own features supplied: an existing text or depth label is left alone, and priorities are
// not compared.
void CurveLayerBuilder::addReferencedRecords( CurvePortrayal &out ) const
{
  const QHash<int, double> &contourDepths = out.contourDepths;
  const QSet<int> &depthLabelledRcids = out.depthLabelledRcids;
  for ( const ReferencedCurveRecord &referenced : referencedRecords )
  {
    const DrawingInstruction &r = referenced.record;
    if ( r.primitive != PrimitiveKind::Curve )
      continue;
    if ( r.kind == DrawingInstruction::KindLine )
    {
      addLineStyle( r, referenced.typeCode, out.stylesByNftc );
    }
    else if ( r.kind == DrawingInstruction::KindSymbol && isDepthFigureSymbol( r.symbolName ) )
    {
      // The figures of the contour value that the rule wrote on the curve: the contour's value as its label.
      const auto depth = contourDepths.constFind( r.spatialId );
      // Figures on a curve with no known contour depth are dropped, being neither labelled nor
      // drawn as symbols.
      if ( depth == contourDepths.constEnd() || depthLabelledRcids.contains( r.spatialId ) )
        continue;
      out.labelTextsByRcid.insert( r.spatialId, depthContourLabel( depth.value() ) );
      out.depthLabelRcids.insert( r.spatialId );
      // Must be tested before hasCurveLabels is set below, or the first depth label would find the
      // flag already true and miss its style.
      if ( !out.hasCurveLabels || out.labelStyle.fromDepthContour )
        out.labelStyle = depthLabelStyle();
      out.hasCurveLabels = true;
    }
    else if ( r.kind == DrawingInstruction::KindSymbol )
    {
      out.symbolsByRcid[r.spatialId].append( curveSymbolEntry( r ) );
    }
    else if ( r.kind == DrawingInstruction::KindText && !r.text.isEmpty() && !out.labelTextsByRcid.contains( r.spatialId ) )
    {
      // Only the text is taken. Its text style is not read, so the layer's common style applies.
      out.labelTextsByRcid.insert( r.spatialId, r.text );
      out.hasCurveLabels = true;
    }
  }
}

// Resolves a line record to a drawable entry and files it under its feature type. Records that
// look the same share one entry, which collects their curve ids, so the renderer handles fewer
// styles.
void CurveLayerBuilder::addLineStyle( const DrawingInstruction &record, quint16 nftc, CurveStylesByNftc &stylesByNftc ) const
{
  CurveStyleEntry entry;
  entry.styleName = record.lineStyle;
  entry.width = record.lineWidth;
  entry.colorToken = record.lineColorToken;

  const LineStyle *style = nullptr;
  // A colour on the record means a simple line that is complete in itself, so the catalogue is
  // asked only for a named style without one.
  if ( entry.colorToken.isEmpty() && !entry.styleName.isEmpty() && !DASH_NAMES.contains( entry.styleName.toLower() ) )
  {
    style = engine ? engine->lineStyles.find( entry.styleName ) : nullptr;
    if ( style )
    {
      entry.colorToken = style->penColor;
      // A positive catalogue width replaces the record's: with 0.5 on the record, a pen width of
      // 0.32 gives 0.32, while a pen width of 0 leaves 0.5.
      if ( style->penWidth > 0.0 )
        entry.width = style->penWidth;
    }
  }
  // A dash name without a colour, an unknown style or a style without a pen colour draws nothing.
  if ( entry.colorToken.isEmpty() )
    return;

  if ( style )
  {
    // A composite counts as patterned even without dashes or symbols of its own, since its
    // components do the drawing.
    entry.hasPattern = !style->dashes.isEmpty() || !style->symbols.isEmpty() || style->composite;
    entry.intervalLength = style->intervalLength;
    entry.offset = style->offset;
    entry.dashes = style->dashes;
    entry.symbols = style->symbols;
    entry.capStyle = style->capStyle;
    entry.joinStyle = style->joinStyle;
    entry.isComposite = style->composite;
    for ( const LineStyle &component : style->components )
      entry.components.append( componentEntry( component ) );
  }
  entry.drawingPriority = record.drawingPriority;
  entry.displayPlane = record.displayPlane;
  entry.scaleMinimum = record.scaleMinimum;
  entry.scaleMaximum = record.scaleMaximum;
  entry.viewingGroups = record.viewingGroups;

  QList<CurveStyleEntry> &entries = stylesByNftc[nftc];
  for ( CurveStyleEntry &known : entries )
  {
    // Scale limits are part of the match because curves in one entry are shown over the same
    // range. Priority, display plane and viewing groups are not compared; the entry keeps those of
    // its first record.
    if ( known.styleName == entry.styleName && sameWidth( known.width, entry.width ) && known.colorToken == entry.colorToken
         && known.scaleMinimum == entry.scaleMinimum && known.scaleMaximum == entry.scaleMaximum )
    {
      known.rcids.insert( record.spatialId );
      return;
    }
  }
  entry.rcids.insert( record.spatialId );
  entries.append( entry );
}

// Makes one feature for each curve in the dataset that has at least two finite points, whether or
// not a listed feature refers to it. Label texts and priorities are left for finishCurveLayer.
void CurveLayerBuilder::buildCurveFeatures( const VeskS101Dataset &dataset, const QHash<int, quint16> &curveNftc, QgsVectorLayer *layer,
                                            QList<QgsFeature> &out ) const
{
  const QgsFields fields = layer->fields();
  const int rcidField = fields.indexOf( QStringLiteral( "RCID" ) );
  const int ccidField = fields.indexOf( QStringLiteral( "CCID" ) );
  const int nftcField = fields.indexOf( QStringLiteral( "NFTC" ) );
  const int datasetField = fields.indexOf( QStringLiteral( "DATASET_ID" ) );

  for ( const CurvePrimitive &curve : dataset.curves.items )
  {
    // Vertices that are not finite numbers cannot be drawn or measured.
    QgsPolylineXY line;
    line.reserve( curve.points.size() );
    for ( const QPointF &p : curve.points )
    {
      if ( std::isfinite( p.x() ) && std::isfinite( p.y() ) )
        line.append( QgsPointXY( p.x(), p.y() ) );
    }
    if ( line.size() < 2 )
      continue;

    QgsPolylineXY circle;
    // Tested on the full set of points, before thinning could change the shape that the circle
    // test sees.
    if ( regulariseNearCircle( line, circle, NEAR_CIRCLE_SPREAD_LIMIT ) )
      line = circle;
    line = simplifyToMaxPoints( line, MAX_CURVE_POINTS );

    QgsFeature feature( fields );
    feature.setGeometry( QgsGeometry::fromPolylineXY( line ) );
    feature.setAttribute( rcidField, curve.id );
    feature.setAttribute( ccidField, curve.ccid );
    const quint16 nftc = curveNftc.value( curve.id, 0 );
    // Zero stands for a curve without a feature type, and NFTC then stays unset.
    if ( nftc != 0 )
      feature.setAttribute( nftcField, static_cast<int>( nftc ) );
    if ( !options.datasetId.isEmpty() )
      feature.setAttribute( datasetField, options.datasetId );
    out.append( feature );
  }
}

// Gives the layer two label rules built from one base: depth labels lie on the line with a halo,
// and other texts go beside or along it without one. The settings are copied from the base, so
// changing one rule's copy leaves the other untouched.
void CurveLayerBuilder::applyCurveLabeling( QgsVectorLayer *layer, const CurveLabelStyle &style, const QString &fieldName ) const
{
  if ( !layer )
    return;

  QgsPalLayerSettings base;
  base.drawLabels = true;
  base.fieldName = fieldName;
  base.isExpression = false;

  base.setFormat( labelTextFormat( style, colorProfile, false ) );

  QgsPalLayerSettings depth( base );
  QColor halo;
  // The halo colour falls back in steps: the style's own token, then the palette's DEPDW, then a
  // fixed light blue, so the buffer has a valid colour even without a palette.
  if ( colorProfile && !style.haloColorToken.isEmpty() )
    halo = colorProfile->color( style.haloColorToken, QColor() );
  if ( !halo.isValid() && colorProfile )
    halo = colorProfile->color( QStringLiteral( "DEPDW" ), QColor() );
  if ( !halo.isValid() )
    halo = QColor( 200, 230, 255 );
  QgsTextFormat depthFormat = depth.format();
  QgsTextBufferSettings buffer;
  buffer.setEnabled( true );
  buffer.setSize( 1.0 );
  buffer.setSizeUnit( QgsUnitTypes::RenderMillimeters );
  buffer.setColor( halo );
  depthFormat.setBuffer( buffer );
  // The format was edited as a copy, so it must be set back to take effect; the other rule below
  // does the same.
  depth.setFormat( depthFormat );
  depth.placement = QgsPalLayerSettings::Curved;
  depth.lineSettings().setPlacementFlags( QgsLabeling::OnLine | QgsLabeling::MapOrientation );
  depth.dist = 0.0;
  depth.distUnits = QgsUnitTypes::RenderMillimeters;

  QgsPalLayerSettings other( base );
  QgsTextFormat otherFormat = other.format();
  QgsTextBufferSettings noBuffer = otherFormat.buffer();
  noBuffer.setEnabled( false );
  otherFormat.setBuffer( noBuffer );
  other.setFormat( otherFormat );
  other.placement = style.curvedPlacement ? QgsPalLayerSettings::Curved : QgsPalLayerSettings::Line;
  // The text's vertical offset serves as its distance from the line in millimetres, where depth
  // labels use 0.
  other.dist = style.offsetY;
  other.distUnits = QgsUnitTypes::RenderMillimeters;
  other.wrapChar = QStringLiteral( "\n" );

  auto *root = new QgsRuleBasedLabeling::Rule( nullptr );
  // The zeros set no scale limits. COALESCE counts an unset IS_DEPTH_LABEL as 0, so a curve with
  // 0, 1 or no value matches exactly one of the two rules and is not labelled twice.
  auto *depthRule = new QgsRuleBasedLabeling::Rule( new QgsPalLayerSettings( depth ), 0, 0,
                                                   QStringLiteral( "COALESCE(\"IS_DEPTH_LABEL\",0)=1" ), QStringLiteral( "DepthContourLabels" ) );
  auto *otherRule = new QgsRuleBasedLabeling::Rule( new QgsPalLayerSettings( other ), 0, 0,
                                                   QStringLiteral( "COALESCE(\"IS_DEPTH_LABEL\",0)=0" ), QStringLiteral( "OtherCurveLabels" ) );
  root->appendChild( depthRule );
  root->appendChild( otherRule );
  // Ownership passes down the chain: each rule owns its settings, the root owns both rules, the
  // labeling owns the root and the layer owns the labeling.
  layer->setLabeling( new QgsRuleBasedLabeling( root ) );
  layer->setLabelsEnabled( true );
}
