#include "portrayal/instructions/InstructionInterpreters.h"

#include "portrayal/instructions/AugmentedGeometry.h"
#include "portrayal/instructions/InstructionEntry.h"

#include <QVector>

namespace
{
const QLatin1String SIMPLE_LINE( "_simple_" );
constexpr double NAMED_LINE_WIDTH = 0.32;

/*
 * State shared by the three interpreters for one call: every entry scanned once, its
 * display keys (used both for the merge and for the entry itself) and the text style
 * in force at it.
 *
 * The scale limits and the text style are state, as the rules use them: an item sets
 * them for its own entry and every later one until a later item changes them. A rule
 * may thus narrow or widen the limits that the host puts in front of it, and the
 * entries appended after the rule (name, information and date markers) leave the
 * rule's own texts as they were.
 */
struct CallContext
{
  explicit CallContext( const QStringList &instructions )
  {
    entries.reserve( instructions.size() );
    own.reserve( instructions.size() );
    textStyles.reserve( instructions.size() );
    int scaleMinimum = 0;
    int scaleMaximum = 0;
    TextStyleParams textStyle;
    for ( const QString &text : instructions )
    {
      entries.append( InstructionEntry( text ) );
      const InstructionEntry &entry = entries.constLast();
      DisplayParameters display = parseDisplayParameters( entry );
      mergeDisplayParametersInto( merged, display );
      if ( display.scaleMinimum != 0 )
        scaleMinimum = display.scaleMinimum;
      if ( display.scaleMaximum != 0 )
        scaleMaximum = display.scaleMaximum;
      // Kept apart from the keys that decide whether the entry's own display keys are present.
      display.scaleMinimum = scaleMinimum;
      display.scaleMaximum = scaleMaximum;
      own.append( display );
      applyTextStyle( textStyle, entry );
      textStyles.append( textStyle );
    }
  }

  QVector<InstructionEntry> entries;
  //! Each entry's own display keys, with the scale limits in force at it.
  QVector<DisplayParameters> own;
  DisplayParameters merged;
  QVector<TextStyleParams> textStyles;
};

// An entry that names any display key takes none of the list's other display values; the scale
// limits are those in force at the entry either way.
void applyDisplayFields( DrawingInstruction &record, const DisplayParameters &own, const DisplayParameters &merged )
{
  if ( own.scaleMinimum != 0 )
    record.scaleMinimum = own.scaleMinimum;
  if ( own.scaleMaximum != 0 )
    record.scaleMaximum = own.scaleMaximum;
  const DisplayParameters *chosen = own.present ? &own : ( merged.present ? &merged : nullptr );
  if ( !chosen )
    return;
  if ( !chosen->viewingGroups.isEmpty() )
    record.viewingGroups = chosen->viewingGroups;
  if ( chosen->drawingPriority != 0 )
    record.drawingPriority = chosen->drawingPriority;
  if ( !chosen->displayPlane.isEmpty() )
    record.displayPlane = chosen->displayPlane;
  record.hover = chosen->hover;
}

// Appends one copy of the template per spatial id, each with its display fields.
void emitRecords( DrawingInstruction record, const QList<int> &spatialIds, const DisplayParameters &own,
                  const DisplayParameters &merged, QList<DrawingInstruction> &out )
{
  applyDisplayFields( record, own, merged );
  for ( const int id : spatialIds )
  {
    record.spatialId = id;
    out.append( record );
  }
}

DrawingInstruction makeRecord( PrimitiveKind primitive, int kind )
{
  DrawingInstruction record;
  record.primitive = primitive;
  record.kind = kind;
  return record;
}

DrawingInstruction symbolRecord( PrimitiveKind primitive, const QString &symbol, double rotation )
{
  DrawingInstruction record = makeRecord( primitive, DrawingInstruction::KindSymbol );
  record.symbolName = symbol;
  record.symbolScale = 1.0;
  record.rotation = rotation;
  return record;
}

DrawingInstruction simpleLineRecord( PrimitiveKind primitive, const SimpleLineStyleParams &style )
{
  DrawingInstruction record = makeRecord( primitive, DrawingInstruction::KindLine );
  record.lineStyle = style.dashName;
  record.lineWidth = style.width;
  record.lineColorToken = style.colorToken;
  return record;
}

DrawingInstruction namedLineRecord( PrimitiveKind primitive, const QString &lineStyle )
{
  DrawingInstruction record = makeRecord( primitive, DrawingInstruction::KindLine );
  record.lineStyle = lineStyle;
  record.lineWidth = NAMED_LINE_WIDTH;
  return record;
}

// A line entry of curves and surfaces: "_simple_" draws the saved simple style once and uses it
// up, any other name draws that line style.
void emitLineRecords( PrimitiveKind primitive, const QString &line, SimpleLineStyleParams &savedStyle, const QList<int> &spatialIds,
                      const DisplayParameters &own, const DisplayParameters &merged, QList<DrawingInstruction> &out )
{
  if ( line != SIMPLE_LINE )
  {
    emitRecords( namedLineRecord( primitive, line ), spatialIds, own, merged, out );
  }
  else if ( savedStyle.valid )
  {
    emitRecords( simpleLineRecord( primitive, savedStyle ), spatialIds, own, merged, out );
    savedStyle = SimpleLineStyleParams();
  }
}

// A symbol placed along a curve: at the placement in force, else at the middle, turning with the line
// unless it is upright (at \a angle to the map).
DrawingInstruction curveSymbolRecord( const QString &symbol, double angle, const LinePlacementParams &placement, bool upright = false )
{
  DrawingInstruction record = symbolRecord( PrimitiveKind::Curve, symbol, angle );
  record.upright = upright;
  if ( placement.present )
  {
    record.linePlacementOffset = placement.offset;
    record.linePlacementMode = placement.relative ? 0 : 1;
    record.linePlacementOption = placement.fourthValue ? 2 : 0;
  }
  else
  {
    record.linePlacementOffset = 0.5;
    record.linePlacementMode = 0;
    record.linePlacementOption = 2;
  }
  return record;
}

/*
 * The curves a rule aimed its drawing at: each "SpatialReference:<id>[,false]" adds one,
 * and an entry with "ClearGeometry" ends them after its own drawing. While there are any,
 * lines, symbols and texts go to those curves instead of the feature's own geometry.
 */
class SpatialReferences
{
  public:
    //! Takes the entry's reference and a clear left by the previous entry.
    void apply( const InstructionEntry &entry )
    {
      if ( mClearPending )
        mIds.clear();
      QStringView value;
      if ( entry.findValue( QLatin1String( "SpatialReference:" ), value ) )
      {
        const qsizetype comma = value.indexOf( QLatin1Char( ',' ) );
        bool ok = false;
        const int id = readInteger( ( comma < 0 ? value : value.left( comma ) ).trimmed(), ok );
        if ( ok && id != 0 && !mIds.contains( id ) )
          mIds.append( id );
      }
      mClearPending = !mIds.isEmpty() && hasClearGeometry( entry );
    }

    bool active() const { return !mIds.isEmpty(); }
    //! The referenced curves, else \a own.
    const QList<int> &idsOr( const QList<int> &own ) const { return mIds.isEmpty() ? own : mIds; }

  private:
    QList<int> mIds;
    bool mClearPending = false;
};

// Text of point and surface features: the vertical offset adds to y, vertical alignment defaults to centre.
DrawingInstruction areaTextRecord( PrimitiveKind primitive, const QString &text, const TextStyleParams &params )
{
  DrawingInstruction record = makeRecord( primitive, DrawingInstruction::KindText );
  record.text = text;
  if ( !params.present )
    return record;
  TextStyle &style = record.textStyle;
  if ( params.fontSize > 0 )
    style.fontSize = params.fontSize;
  if ( !params.fontColorToken.isEmpty() )
    style.fontColorToken = params.fontColorToken;
  if ( params.offsetX != 0.0 || params.offsetY != 0.0 || params.verticalOffset != 0.0 )
  {
    style.offsetX = params.offsetX;
    style.offsetY = params.offsetY + params.verticalOffset;
  }
  style.alignHorizontal = params.alignHorizontal >= 0 ? params.alignHorizontal : 0;
  style.alignVertical = params.alignVertical >= 0 ? params.alignVertical : 1;
  return record;
}

// Text along curves: no vertical offset, alignments keep the record defaults when unset.
DrawingInstruction curveTextRecord( const QString &text, const TextStyleParams &params )
{
  DrawingInstruction record = makeRecord( PrimitiveKind::Curve, DrawingInstruction::KindText );
  record.text = text;
  if ( !params.present )
    return record;
  TextStyle &style = record.textStyle;
  if ( params.fontSize > 0 )
    style.fontSize = params.fontSize;
  if ( !params.fontColorToken.isEmpty() )
    style.fontColorToken = params.fontColorToken;
  if ( params.offsetX != 0.0 || params.offsetY != 0.0 )
  {
    style.offsetX = params.offsetX;
    style.offsetY = params.offsetY;
  }
  if ( params.alignHorizontal >= 0 )
    style.alignHorizontal = params.alignHorizontal;
  if ( params.alignVertical >= 0 )
    style.alignVertical = params.alignVertical;
  return record;
}
} // namespace

QList<int> collectSpatialIds( const S101Feature &feature, PrimitiveKind kind )
{
  QList<int> ids;
  if ( kind == PrimitiveKind::Curve )
  {
    for ( const CurvePrimitive *curve : feature.curveRefs )
    {
      if ( curve )
        ids.append( curve->id );
    }
    return ids;
  }
  for ( const SpatialAssociation &association : feature.spatialAssociations )
  {
    if ( association.kind == kind )
      ids.append( association.recordId );
  }
  return ids;
}

bool interpretPointInstructions( const QStringList &instructions, const QList<int> &spatialIds, QList<DrawingInstruction> &out )
{
  out.clear();
  if ( spatialIds.isEmpty() )
    return false;

  const CallContext context( instructions );
  double angle = 0.0;
  SimpleLineStyleParams savedStyle;
  AugmentedGeometry geometry;

  for ( int i = 0; i < instructions.size(); ++i )
  {
    const InstructionEntry &entry = context.entries.at( i );
    const DisplayParameters &own = context.own.at( i );

    double entryAngle = 0.0;
    bool geographic = true;
    if ( parseRotation( entry, entryAngle, geographic ) )
      angle = entryAngle;

    const SimpleLineStyleParams style = parseSimpleLineStyle( entry );
    if ( style.valid )
      savedStyle = style;

    // A "_simple_" line draws the geometry of earlier entries, never of its own.
    if ( savedStyle.valid && geometry.hasPaths() && parseLineInstruction( entry ) == SIMPLE_LINE )
    {
      // A refused "AugmentedPath:" silences the rest of this entry.
      if ( !geometry.pathAccepted )
        continue;
      DrawingInstruction record = simpleLineRecord( PrimitiveKind::Point, savedStyle );
      record.hasAugmentedGeometry = 1;
      record.augmentedPaths = geometry.currentPaths();
      record.augmentedCrsMode = geometry.crsMode;
      record.augmentedLengthCrs = geometry.lengthCrs;
      emitRecords( record, spatialIds, own, context.merged, out );
    }

    geometry.apply( entry );

    const QString symbol = parsePointInstruction( entry );
    if ( !symbol.isEmpty() )
      emitRecords( symbolRecord( PrimitiveKind::Point, symbol, angle ), spatialIds, own, context.merged, out );

    const QString text = parseTextInstruction( entry );
    if ( !text.isEmpty() )
      emitRecords( areaTextRecord( PrimitiveKind::Point, text, context.textStyles.at( i ) ), spatialIds, own, context.merged, out );
  }
  return !out.isEmpty();
}

bool interpretCurveInstructions( const QStringList &instructions, const QList<int> &spatialIds, QList<DrawingInstruction> &out )
{
  out.clear();
  if ( spatialIds.isEmpty() )
    return false;

  const CallContext context( instructions );
  double angle = 0.0;
  bool angleGeographic = true;
  SimpleLineStyleParams savedStyle;
  LinePlacementParams placement;
  SpatialReferences references;

  for ( int i = 0; i < instructions.size(); ++i )
  {
    const InstructionEntry &entry = context.entries.at( i );
    const DisplayParameters &own = context.own.at( i );
    references.apply( entry );
    const QList<int> &ids = references.idsOr( spatialIds );

    double entryAngle = 0.0;
    bool geographic = true;
    if ( parseRotation( entry, entryAngle, geographic ) )
    {
      angle = entryAngle;
      angleGeographic = geographic;
    }

    const LinePlacementParams entryPlacement = parseLinePlacement( entry );
    if ( entryPlacement.present )
      placement = entryPlacement;

    // Each of the next two steps ends the work on its entry.
    const QString symbol = parsePointInstruction( entry );
    if ( !symbol.isEmpty() )
    {
      // A rotation in the portrayal frame holds the symbol at its angle to the map, whatever the line does.
      emitRecords( curveSymbolRecord( symbol, angle, placement, !angleGeographic ), ids, own, context.merged, out );
      continue;
    }

    // A simple style is drawn by the "_simple_" line that follows it, on the curves referenced by then.
    const SimpleLineStyleParams style = parseSimpleLineStyle( entry );
    if ( style.valid )
    {
      savedStyle = style;
      placement = LinePlacementParams();
    }

    const QString line = parseLineInstruction( entry );
    if ( !line.isEmpty() )
    {
      emitLineRecords( PrimitiveKind::Curve, line, savedStyle, ids, own, context.merged, out );
      placement = LinePlacementParams();
    }

    const QString text = parseTextInstruction( entry );
    if ( !text.isEmpty() )
      emitRecords( curveTextRecord( text, context.textStyles.at( i ) ), ids, own, context.merged, out );
  }
  return !out.isEmpty();
}

bool interpretSurfaceInstructions( const QStringList &instructions, const QList<int> &spatialIds, QList<DrawingInstruction> &out )
{
  out.clear();
  if ( spatialIds.isEmpty() )
    return false;

  const CallContext context( instructions );
  double angle = 0.0;
  SimpleLineStyleParams savedStyle;
  LinePlacementParams placement;
  SpatialReferences references;

  for ( int i = 0; i < instructions.size(); ++i )
  {
    const InstructionEntry &entry = context.entries.at( i );
    const DisplayParameters &own = context.own.at( i );
    // Drawing aimed at single curves of the surface belongs to those curves, not to its boundary.
    references.apply( entry );
    const bool onCurves = references.active();
    const PrimitiveKind linePrimitive = onCurves ? PrimitiveKind::Curve : PrimitiveKind::Surface;
    const QList<int> &ids = references.idsOr( spatialIds );

    double entryAngle = 0.0;
    bool geographic = true;
    if ( parseRotation( entry, entryAngle, geographic ) )
      angle = entryAngle;

    const LinePlacementParams entryPlacement = parseLinePlacement( entry );
    if ( entryPlacement.present )
      placement = entryPlacement;

    const QString symbol = parsePointInstruction( entry );
    if ( !symbol.isEmpty() && onCurves )
      emitRecords( curveSymbolRecord( symbol, geographic ? angle : 0.0, placement ), ids, own, context.merged, out );
    else if ( !symbol.isEmpty() )
      emitRecords( symbolRecord( PrimitiveKind::Surface, symbol, angle ), spatialIds, own, context.merged, out );

    const QString colorToken = parseColorFillToken( entry );
    if ( !colorToken.isEmpty() )
    {
      DrawingInstruction record = makeRecord( PrimitiveKind::Surface, DrawingInstruction::KindAreaFill );
      record.fillColorToken = colorToken;
      record.fillTransparency = parseColorFillTransparency( entry );
      emitRecords( record, spatialIds, own, context.merged, out );
    }

    const QString areaFill = parseAreaFillReference( entry );
    if ( !areaFill.isEmpty() )
    {
      DrawingInstruction record = makeRecord( PrimitiveKind::Surface, DrawingInstruction::KindAreaFill );
      record.areaFillReference = areaFill;
      emitRecords( record, spatialIds, own, context.merged, out );
    }

    const SimpleLineStyleParams style = parseSimpleLineStyle( entry );
    if ( style.valid )
      savedStyle = style;

    const QString line = parseLineInstruction( entry );
    if ( !line.isEmpty() )
    {
      emitLineRecords( linePrimitive, line, savedStyle, ids, own, context.merged, out );
      placement = LinePlacementParams();
    }

    const QString text = parseTextInstruction( entry );
    if ( !text.isEmpty() && onCurves )
      emitRecords( curveTextRecord( text, context.textStyles.at( i ) ), ids, own, context.merged, out );
    else if ( !text.isEmpty() )
      emitRecords( areaTextRecord( PrimitiveKind::Surface, text, context.textStyles.at( i ) ), spatialIds, own, context.merged, out );
  }
  return !out.isEmpty();
}
