/*
 * Checks how a rule's list of instruction entries, together with spatial ids, becomes drawing
 * records for point, curve and surface features. Entries are read in order and leave state behind,
 * such as scale limits, text style, rotation, line style, geometry and target curves, so most rows
 * are about how long that state lasts. records() runs one interpreter, compares the records as
 * text through describe(), then asks InterpretedInstructionCache for the same answer, before and
 * after it knows the list. The last slots cover empty id lists, megabyte items and
 * collectSpatialIds(), which picks a feature's ids for one kind of primitive.
 */
#include "portrayal/instructions/InstructionInterpreters.h"
#include "portrayal/instructions/InterpretedInstructionCache.h"
#include "portrayal/rules/LuaFeatureTable.h"

#include <QtTest/QtTest>

namespace
{
// Twelve significant digits keep values such as 0.32 and -3.51 readable in the expected texts,
// free of binary rounding noise.
QString number( double value )
{
  return QString::number( value, 'g', 12 );
}

// The fields a record of its kind carries, then the display fields that differ from the defaults.
QString describe( const DrawingInstruction &r )
{
  // The head of a line reads like "Curve/1 #41": primitive, kind as a number, spatial id. In the
  // tables 0 is a symbol, 1 a line, 2 a fill and 3 a text. The primitive belongs to the record,
  // not to the feature: a surface's drawing aimed at a curve says Curve.
  QString s = QStringLiteral( "%1/%2 #%3 " ).arg( QString::fromLatin1( primitiveTypeName( r.primitive ) ) ).arg( r.kind ).arg( r.spatialId );
  switch ( r.kind )
  {
    // The three numbers after place= are offset, mode and option. "LinePlacement:Absolute,0.2"
    // gives 0.2,1,2 and "Relative,0.25,,false" gives 0.25,0,0; mode 1 is absolute, and option 0
    // comes from the false.
    case DrawingInstruction::KindSymbol:
      s += QStringLiteral( "sym=%1 rot=%2 place=%3,%4,%5" )
             .arg( r.symbolName, number( r.rotation ), number( r.linePlacementOffset ) )
             .arg( r.linePlacementMode )
             .arg( r.linePlacementOption );
      if ( r.upright )
        s += QStringLiteral( " upright" );
      break;
    case DrawingInstruction::KindLine:
      s += QStringLiteral( "line=%1 width=%2 colour=%3" ).arg( r.lineStyle, number( r.lineWidth ), r.lineColorToken );
      // Paths are shown by their number of points, not by coordinates: 2 for a ray, 19 for an arc
      // of 90 degrees. Lines on the feature's own geometry print nothing here.
      if ( r.hasAugmentedGeometry )
      {
        QStringList sizes;
        for ( const QList<QPointF> &path : r.augmentedPaths )
          sizes << QString::number( path.size() );
        s += QStringLiteral( " aug=[%1] mode=%2" ).arg( sizes.join( QLatin1Char( ',' ) ) ).arg( r.augmentedCrsMode );
        // Set apart because a leg's length may be given on the ground instead of on the chart: the
        // leg of 22224 in GeographicCRS prints "metres", the one of 25 in LocalCRS does not.
        if ( r.augmentedLengthCrs == DrawingInstruction::LengthCrsGeographic )
          s += QStringLiteral( " metres" );
      }
      break;
    case DrawingInstruction::KindAreaFill:
      s += QStringLiteral( "fill=%1 transparency=%2 pattern=%3" ).arg( r.fillColorToken, number( r.fillTransparency ), r.areaFillReference );
      break;
    // Size and colour are those of the finished record, after defaults: a text for which no
    // FontSize was given prints size=12, with an empty colour.
    case DrawingInstruction::KindText:
      s += QStringLiteral( "text=%1 size=%2 colour=%3 align=%4,%5 offset=%6,%7" )
             .arg( r.text, number( r.textStyle.fontSize ), r.textStyle.fontColorToken )
             .arg( r.textStyle.alignHorizontal )
             .arg( r.textStyle.alignVertical )
             .arg( number( r.textStyle.offsetX ), number( r.textStyle.offsetY ) );
      break;
    default:
      // No expected text holds this, so a record of an unforeseen kind fails its row.
      s += QStringLiteral( "kind?" );
  }

  // Display fields are printed when they differ from the default. A line without " | " therefore
  // states that groups, priority, plane, scale limits and hover are all unset.
  QStringList display;
  if ( !r.viewingGroups.isEmpty() )
    display << QStringLiteral( "vg=" ) + r.viewingGroups.join( QLatin1Char( ',' ) );
  if ( r.drawingPriority != 0 )
    display << QStringLiteral( "pr=%1" ).arg( r.drawingPriority );
  if ( !r.displayPlane.isEmpty() )
    display << QStringLiteral( "pl=" ) + r.displayPlane;
  if ( r.scaleMinimum != 0 )
    display << QStringLiteral( "min=%1" ).arg( r.scaleMinimum );
  if ( r.scaleMaximum != 0 )
    display << QStringLiteral( "max=%1" ).arg( r.scaleMaximum );
  if ( r.hover )
    display << QStringLiteral( "hover" );
  if ( !display.isEmpty() )
    s += QStringLiteral( " | " ) + display.join( QLatin1Char( ' ' ) );
  return s;
}

QStringList describeAll( const QList<DrawingInstruction> &records )
{
  QStringList lines;
  for ( const DrawingInstruction &record : records )
    lines << describe( record );
  return lines;
}

// Fields that no interpreter fills must keep the defaults of the record.
bool untouchedFieldsAtDefault( const DrawingInstruction &r )
{
  // Comparing with a freshly made record avoids repeating the defaults here, so the check follows
  // them if they change. Exact comparison of numbers is right, since the fields are expected to be
  // unwritten. A field that an interpreter starts to fill has to leave this list and join
  // describe().
  const DrawingInstruction d;
  const TextStyle &t = r.textStyle;
  const TextStyle &dt = d.textStyle;
  return r.featureTypeCode == d.featureTypeCode && r.symbolScale == d.symbolScale && r.symbolOffsetX == d.symbolOffsetX
         && r.symbolOffsetY == d.symbolOffsetY && r.symbolOverrideKey == d.symbolOverrideKey
         && r.symbolColorOverrides == d.symbolColorOverrides && t.haloColorToken == dt.haloColorToken
         && t.serif == dt.serif && t.weight == dt.weight && t.italic == dt.italic && t.rotation == dt.rotation
         && t.underline == dt.underline && t.strikeOut == dt.strikeOut;
}

// Any name other than "point" or "curve" runs the surface interpreter. The result is true when
// records were made, which records() checks against the expected list.
bool interpret( const QString &interpreter, const QStringList &entries, const QList<int> &ids, QList<DrawingInstruction> &out )
{
  if ( interpreter == QLatin1String( "point" ) )
    return interpretPointInstructions( entries, ids, out );
  if ( interpreter == QLatin1String( "curve" ) )
    return interpretCurveInstructions( entries, ids, out );
  return interpretSurfaceInstructions( entries, ids, out );
}

// One style for the rows on rays and arcs. There a single SimpleLineStyle serves several augmented
// lines, so the list states it just once.
const QString SIMPLE_STYLE = QStringLiteral( "SimpleLineStyle:dash,0.32,CHBLK" );
} // namespace

// Two of the tests are driven by tables; emptyIds() and hugeItems() instead loop over the three
// interpreters themselves.
class TestPortrayalInterpreters : public QObject
{
    Q_OBJECT

  private slots:
    void records_data();
    void records();
    void emptyIds();
    void hugeItems();
    void spatialIds_data();
    void spatialIds();
};

// Expected lists are in drawing order, so a row fails on a record out of place as well as on a
// wrong field. Many lists are given to two or three interpreters in turn, which puts their
// differences side by side.
void TestPortrayalInterpreters::records_data()
{
  QTest::addColumn<QString>( "interpreter" );
  QTest::addColumn<QStringList>( "entries" );
  QTest::addColumn<QList<int>>( "ids" );
  QTest::addColumn<QStringList>( "expected" );

  const QStringList symbolAndText {
    "ViewingGroup:27010;DrawingPriority:24;DisplayPlane:OverRadar;PointInstruction:LITFLT02",
    "LocalOffset:-3.51,3.51;TextAlignHorizontal:End;FontSize:10;FontColor:CHBLK",
    "ViewingGroup:27020;DrawingPriority:26;TextInstruction:Fl&m R" };
  // Records are grouped by instruction, not by id: the symbol for 1, 2 and 3, then the text for 1,
  // 2 and 3. The text entry has display keys of its own (27020, 26), so it takes neither the
  // symbol's priority nor its plane, while size, colour and offset come from the entry before.
  QTest::newRow( "point: symbols of every id, then texts" )
    << "point" << symbolAndText << QList<int> { 1, 2, 3 }
    << QStringList {
         "Point/0 #1 sym=LITFLT02 rot=0 place=0,0,2 | vg=27010 pr=24 pl=OverRadar",
         "Point/0 #2 sym=LITFLT02 rot=0 place=0,0,2 | vg=27010 pr=24 pl=OverRadar",
         "Point/0 #3 sym=LITFLT02 rot=0 place=0,0,2 | vg=27010 pr=24 pl=OverRadar",
         "Point/3 #1 text=Fl, R size=10 colour=CHBLK align=2,1 offset=-3.51,3.51 | vg=27020 pr=26",
         "Point/3 #2 text=Fl, R size=10 colour=CHBLK align=2,1 offset=-3.51,3.51 | vg=27020 pr=26",
         "Point/3 #3 text=Fl, R size=10 colour=CHBLK align=2,1 offset=-3.51,3.51 | vg=27020 pr=26" };

  // Display fields: an entry's own keys, else the merged ones; never a mix. The scale limits in force apply either way.
  const QStringList display { "ViewingGroup:1;DrawingPriority:5;ScaleMinimum:10000", "DisplayPlane:OverRadar;PointInstruction:A",
                              "PointInstruction:B", "Hover:TRUE;PointInstruction:C" };
  // A has a plane of its own and so gets no group, priority or hover from elsewhere. B has no keys
  // and takes the merged set, including the hover that stands in a later entry. C has just its own
  // hover. The limit 10000 reaches all three.
  QTest::newRow( "point: own display keys win over merged" )
    << "point" << display << QList<int> { 4 }
    << QStringList { "Point/0 #4 sym=A rot=0 place=0,0,2 | pl=OverRadar min=10000", "Point/0 #4 sym=B rot=0 place=0,0,2 | vg=1 pr=5 pl=OverRadar min=10000 hover",
                     "Point/0 #4 sym=C rot=0 place=0,0,2 | min=10000 hover" };

  // Scale limits are state: a later item overrides an earlier one for what follows it, never for what came before.
  QTest::newRow( "point: the rule's scale minimum overrides the feature's" )
    << "point" << QStringList { "ScaleMinimum:12000", "ViewingGroup:14010;DrawingPriority:24;ScaleMinimum:2147483647", "PointInstruction:ISODGR01" }
    << QList<int> { 1 } << QStringList { "Point/0 #1 sym=ISODGR01 rot=0 place=0,0,2 | vg=14010 pr=24 min=2147483647" };
  // The limit changes inside B's own entry and already holds for B. C names none and keeps 1000;
  // A, drawn before, stays at 500.
  QTest::newRow( "point: a later scale maximum" )
    << "point" << QStringList { "ScaleMaximum:500", "PointInstruction:A", "ScaleMaximum:1000;PointInstruction:B", "PointInstruction:C" }
    << QList<int> { 1 }
    << QStringList { "Point/0 #1 sym=A rot=0 place=0,0,2 | max=500", "Point/0 #1 sym=B rot=0 place=0,0,2 | max=1000",
                     "Point/0 #1 sym=C rot=0 place=0,0,2 | max=1000" };
  // Shared by the next two rows to show two rules at work. A gets group 2 from a later entry,
  // because groups are merged over the whole list, but no limits, because those count from where
  // they stand. L gets the new minimum 20000 and still the old maximum 100.
  const QStringList laterLimits { "PointInstruction:A", "ScaleMinimum:8000;ScaleMaximum:100", "ViewingGroup:2;PointInstruction:B",
                                  "ScaleMinimum:20000", "ViewingGroup:3;LineInstruction:L" };
  // The numbers not named in the entries are defaults: a curve symbol sits at relative offset 0.5,
  // and a named line is 0.32 wide with no colour.
  QTest::newRow( "curve: later limits apply only to what follows" )
    << "curve" << laterLimits << QList<int> { 1 }
    << QStringList { "Curve/0 #1 sym=A rot=0 place=0.5,0,2 | vg=2", "Curve/0 #1 sym=B rot=0 place=0.5,0,2 | vg=2 min=8000 max=100",
                     "Curve/1 #1 line=L width=0.32 colour= | vg=3 min=20000 max=100" };
  // The same limits as for the curve, but a surface symbol has placement offset 0.
  QTest::newRow( "surface: later limits apply only to what follows" )
    << "surface" << laterLimits << QList<int> { 1 }
    << QStringList { "Surface/0 #1 sym=A rot=0 place=0,0,2 | vg=2", "Surface/0 #1 sym=B rot=0 place=0,0,2 | vg=2 min=8000 max=100",
                     "Surface/1 #1 line=L width=0.32 colour= | vg=3 min=20000 max=100" };
  // The text style too: the markers appended after a rule reset the offset without moving the rule's texts.
  QTest::newRow( "point: a later text style leaves earlier texts" )
    << "point"
    << QStringList { "LocalOffset:3,4;FontColor:CHBLK", "TextInstruction:A", "LocalOffset:0,0;ClearGeometry",
                     "ViewingGroup:9,90020;DrawingPriority:24;PointInstruction:INFORM01", "TextInstruction:B" }
    << QList<int> { 1 }
    << QStringList { "Point/3 #1 text=A size=12 colour=CHBLK align=0,1 offset=3,4 | vg=9,90020 pr=24",
                     "Point/0 #1 sym=INFORM01 rot=0 place=0,0,2 | vg=9,90020 pr=24",
                     "Point/3 #1 text=B size=12 colour=CHBLK align=0,1 offset=0,0 | vg=9,90020 pr=24" };
  // A priority standing alone in an earlier entry reaches the symbol through the merged keys.
  QTest::newRow( "point: merged priority" )
    << "point" << QStringList { "DrawingPriority:12", "PointInstruction:A" } << QList<int> { 5 }
    << QStringList { "Point/0 #5 sym=A rot=0 place=0,0,2 | pr=12" };

  // Rotation: in the portrayal frame a curve symbol stands upright, at its angle to the map.
  const QStringList rotations { "Rotation:PortrayalCRS,30", "PointInstruction:A", "Rotation:GeographicCRS,45;PointInstruction:B",
                                "Rotation:45;PointInstruction:C" };
  // "Rotation:45" names no CRS and parseRotation() refuses it, so C has B's 45 left over rather
  // than an angle of its own.
  QTest::newRow( "point: rotation" ) << "point" << rotations << QList<int> { 1 }
                                     << QStringList { "Point/0 #1 sym=A rot=30 place=0,0,2", "Point/0 #1 sym=B rot=45 place=0,0,2", "Point/0 #1 sym=C rot=45 place=0,0,2" };
  // The upright flag follows the frame: A, turned in the portrayal frame, has it; B in the
  // geographic frame has not. C keeps B's rotation and is not upright either.
  QTest::newRow( "curve: rotation" ) << "curve" << rotations << QList<int> { 1 }
                                     << QStringList { "Curve/0 #1 sym=A rot=30 place=0.5,0,2 upright", "Curve/0 #1 sym=B rot=45 place=0.5,0,2", "Curve/0 #1 sym=C rot=45 place=0.5,0,2" };
  // A surface symbol takes the angles as a point symbol does, with no upright flag in either
  // frame.
  QTest::newRow( "surface: rotation" ) << "surface" << rotations << QList<int> { 1 }
                                       << QStringList { "Surface/0 #1 sym=A rot=30 place=0,0,2", "Surface/0 #1 sym=B rot=45 place=0,0,2", "Surface/0 #1 sym=C rot=45 place=0,0,2" };

  // The absolute placement serves both A and B, but not C: after the line X it is back at the
  // default 0.5,0. D names that same default explicitly, and E shows the fourth value turning the
  // option to 0.
  QTest::newRow( "curve: line placement" )
    << "curve"
    << QStringList { "LinePlacement:Absolute,0.2", "PointInstruction:A", "PointInstruction:B", "LineInstruction:X", "PointInstruction:C",
                     "LinePlacement:Relative,0.5;PointInstruction:D", "LinePlacement:Relative,0.25,,false;PointInstruction:E" }
    << QList<int> { 9 }
    << QStringList { "Curve/0 #9 sym=A rot=0 place=0.2,1,2", "Curve/0 #9 sym=B rot=0 place=0.2,1,2", "Curve/1 #9 line=X width=0.32 colour=",
                     "Curve/0 #9 sym=C rot=0 place=0.5,0,2", "Curve/0 #9 sym=D rot=0 place=0.5,0,2", "Curve/0 #9 sym=E rot=0 place=0.25,0,0" };

  // Simple line styles draw only through "_simple_", once.
  const QStringList simpleLines { "SimpleLineStyle:dash,0.64,CHMGD", "LineInstruction:_simple_", "LineInstruction:_simple_",
                                  "SimpleLineStyle:solid,1,CHBLK;LineInstruction:_simple_" };
  // The first style is used up by the first _simple_, drawn for ids 3 and 4; the second _simple_
  // finds none and draws nothing. The last entry sets a new style and uses it at once.
  QTest::newRow( "curve: simple lines" ) << "curve" << simpleLines << QList<int> { 3, 4 }
                                         << QStringList { "Curve/1 #3 line=dash width=0.64 colour=CHMGD", "Curve/1 #4 line=dash width=0.64 colour=CHMGD",
                                                          "Curve/1 #3 line=solid width=1 colour=CHBLK", "Curve/1 #4 line=solid width=1 colour=CHBLK" };
  QTest::newRow( "surface: simple lines" ) << "surface" << simpleLines << QList<int> { 3 }
                                           << QStringList { "Surface/1 #3 line=dash width=0.64 colour=CHMGD", "Surface/1 #3 line=solid width=1 colour=CHBLK" };
  // A point has no line of its own to stroke. Without a ray or arc in force the same list gives no
  // records and the interpreter returns false.
  QTest::newRow( "point: simple lines need geometry" ) << "point" << simpleLines << QList<int> { 3 } << QStringList();

  // One entry gives two kinds of fill record: the colour for both ids, then the pattern for both,
  // with the other field left empty. That order matters for drawing, as a colour laid after its
  // pattern would cover it. The line has no display keys and takes the merged ones.
  QTest::newRow( "surface: fills and a named line" )
    << "surface"
    << QStringList { "ViewingGroup:26010;DrawingPriority:3;DisplayPlane:UnderRadar;ColorFill:DEPVS,0.25;AreaFillReference:DIAMOND1", "LineInstruction:DEPCNT02" }
    << QList<int> { 7, 8 }
    << QStringList { "Surface/2 #7 fill=DEPVS transparency=0.25 pattern= | vg=26010 pr=3 pl=UnderRadar", "Surface/2 #8 fill=DEPVS transparency=0.25 pattern= | vg=26010 pr=3 pl=UnderRadar",
                     "Surface/2 #7 fill= transparency=0 pattern=DIAMOND1 | vg=26010 pr=3 pl=UnderRadar", "Surface/2 #8 fill= transparency=0 pattern=DIAMOND1 | vg=26010 pr=3 pl=UnderRadar",
                     "Surface/1 #7 line=DEPCNT02 width=0.32 colour= | vg=26010 pr=3 pl=UnderRadar", "Surface/1 #8 line=DEPCNT02 width=0.32 colour= | vg=26010 pr=3 pl=UnderRadar" };

  // Drawing aimed at single curves: on those curves until "ClearGeometry", then on the feature's own geometry again.
  const QStringList references { "ViewingGroup:13030;ColorFill:DEPVS", "SpatialReference:41", "SpatialReference:42,false",
                                 "SimpleLineStyle:dash,0.64,DEPSC", "LineInstruction:_simple_",
                                 "LinePlacement:Relative,0.5,,true", "PointInstruction:SAFCON01;TextInstruction:T",
                                 "ClearGeometry", "SpatialReference:43", "LineInstruction:LOWACC21;ClearGeometry",
                                 "SimpleLineStyle:solid,0.32,CHBLK", "LineInstruction:_simple_" };
  // References 41 and 42 add up, and lines, symbol and text then go to both instead of to surface
  // 7. They take curve defaults there: offset 0.5 and alignment 0,2. LOWACC21 shares its entry
  // with a ClearGeometry that stands behind it, so it is still drawn on 43; the last line is back
  // on 7. The "false" behind 42 does not keep that curve from being drawn.
  QTest::newRow( "surface: spatial references go to their curves" )
    << "surface" << references << QList<int> { 7 }
    << QStringList { "Surface/2 #7 fill=DEPVS transparency=0 pattern= | vg=13030", "Curve/1 #41 line=dash width=0.64 colour=DEPSC | vg=13030",
                     "Curve/1 #42 line=dash width=0.64 colour=DEPSC | vg=13030", "Curve/0 #41 sym=SAFCON01 rot=0 place=0.5,0,2 | vg=13030",
                     "Curve/0 #42 sym=SAFCON01 rot=0 place=0.5,0,2 | vg=13030", "Curve/3 #41 text=T size=12 colour= align=0,2 offset=0,0 | vg=13030",
                     "Curve/3 #42 text=T size=12 colour= align=0,2 offset=0,0 | vg=13030", "Curve/1 #43 line=LOWACC21 width=0.32 colour= | vg=13030",
                     "Surface/1 #7 line=solid width=0.32 colour=CHBLK | vg=13030" };
  // Records follow the references, not the id list: 2 comes first, then 1 and 3. After the last
  // ClearGeometry the symbol goes to all three ids again.
  QTest::newRow( "curve: spatial references pick curves of the feature" )
    << "curve"
    << QStringList { "SimpleLineStyle:dash,0.32,DEPCN", "SpatialReference:2", "LineInstruction:_simple_;ClearGeometry",
                     "SimpleLineStyle:solid,0.32,DEPCN", "SpatialReference:1", "SpatialReference:3", "LineInstruction:_simple_;ClearGeometry",
                     "PointInstruction:SAFCON01" }
    << QList<int> { 1, 2, 3 }
    << QStringList { "Curve/1 #2 line=dash width=0.32 colour=DEPCN", "Curve/1 #1 line=solid width=0.32 colour=DEPCN", "Curve/1 #3 line=solid width=0.32 colour=DEPCN",
                     "Curve/0 #1 sym=SAFCON01 rot=0 place=0.5,0,2", "Curve/0 #2 sym=SAFCON01 rot=0 place=0.5,0,2", "Curve/0 #3 sym=SAFCON01 rot=0 place=0.5,0,2" };

  // Text variants
  const QStringList centred { "TextAlignHorizontal:Center", "TextInstruction:Name" };
  // Center sets the horizontal alignment to 1. The vertical one is not named, and a point then
  // gets 1.
  QTest::newRow( "point: text centred" ) << "point" << centred << QList<int> { 1 } << QStringList { "Point/3 #1 text=Name size=12 colour= align=1,1 offset=0,0" };
  // The same list on a curve gives vertical alignment 2, where point and surface give 1.
  QTest::newRow( "curve: text centred" ) << "curve" << centred << QList<int> { 1 } << QStringList { "Curve/3 #1 text=Name size=12 colour= align=1,2 offset=0,0" };
  QTest::newRow( "surface: text centred" ) << "surface" << centred << QList<int> { 1 } << QStringList { "Surface/3 #1 text=Name size=12 colour= align=1,1 offset=0,0" };
  const QStringList offsets { "LocalOffset:3,4;TextVerticalOffset:2", "TextInstruction:Name" };
  // For a point the vertical offset is added to the local one: 4 + 2 = 6.
  QTest::newRow( "point: text offsets" ) << "point" << offsets << QList<int> { 1 } << QStringList { "Point/3 #1 text=Name size=12 colour= align=0,1 offset=3,6" };
  // On a curve the vertical offset is left out, so y stays at 4.
  QTest::newRow( "curve: text offsets" ) << "curve" << offsets << QList<int> { 1 } << QStringList { "Curve/3 #1 text=Name size=12 colour= align=0,2 offset=3,4" };
  // Without any style item a point's text has vertical alignment 2, not the 1 it gets in the rows
  // above once a style is present.
  QTest::newRow( "point: text without style" ) << "point" << QStringList { "TextInstruction:Name" } << QList<int> { 1 }
                                               << QStringList { "Point/3 #1 text=Name size=12 colour= align=0,2 offset=0,0" };

  // How much of one entry each interpreter takes
  const QStringList mixed { "PointInstruction:A;TextInstruction:T", "LineInstruction:L;TextInstruction:U" };
  // T is not drawn because the symbol before it ends the entry, while U comes through: a named
  // line does not end one.
  QTest::newRow( "curve: a symbol ends its entry" ) << "curve" << mixed << QList<int> { 1 }
                                                    << QStringList { "Curve/0 #1 sym=A rot=0 place=0.5,0,2", "Curve/1 #1 line=L width=0.32 colour=",
                                                                     "Curve/3 #1 text=U size=12 colour= align=0,2 offset=0,0" };
  // The surface interpreter goes on after a symbol, so both texts appear, each behind the item
  // that precedes it in its entry.
  QTest::newRow( "surface: every item" ) << "surface" << mixed << QList<int> { 1 }
                                         << QStringList { "Surface/0 #1 sym=A rot=0 place=0,0,2", "Surface/3 #1 text=T size=12 colour= align=0,2 offset=0,0",
                                                          "Surface/1 #1 line=L width=0.32 colour=", "Surface/3 #1 text=U size=12 colour= align=0,2 offset=0,0" };
  // L is passed over without a record, yet the text behind it in the same entry is still drawn.
  QTest::newRow( "point: no named lines" ) << "point" << mixed << QList<int> { 1 }
                                           << QStringList { "Point/0 #1 sym=A rot=0 place=0,0,2", "Point/3 #1 text=T size=12 colour= align=0,2 offset=0,0",
                                                            "Point/3 #1 text=U size=12 colour= align=0,2 offset=0,0" };

  // Augmented geometry of point features (a light with sectors)
  QTest::newRow( "point: rays and arcs" )
    << "point"
    << QStringList { SIMPLE_STYLE,
                     "AugmentedRay:GeographicCRS,90,PortrayalCRS,25",
                     "LineInstruction:_simple_",
                     "ArcByRadius:0,0,20,0,90",
                     "AugmentedPath:LocalCRS,GeographicCRS,LocalCRS",
                     "LineInstruction:_simple_",
                     "AugmentedPath:GeographicCRS",
                     "LineInstruction:_simple_",
                     "ClearGeometry;PointInstruction:LIGHTS11",
                     "LineInstruction:_simple_" }
    << QList<int> { 2 }
    << QStringList { "Point/1 #2 line=dash width=0.32 colour=CHBLK aug=[2] mode=0", "Point/1 #2 line=dash width=0.32 colour=CHBLK aug=[19] mode=0",
                     "Point/1 #2 line=dash width=0.32 colour=CHBLK aug=[19] mode=1", "Point/0 #2 sym=LIGHTS11 rot=0 place=0,0,2" };
  // A light's legs: 25 mm on the chart unless the rule gives a length on the ground
  QTest::newRow( "point: leg lengths in both CRSs" )
    << "point"
    << QStringList { SIMPLE_STYLE, "AugmentedRay:GeographicCRS,30,LocalCRS,25", "LineInstruction:_simple_",
                     "AugmentedRay:GeographicCRS,120,GeographicCRS,22224", "LineInstruction:_simple_", "ArcByRadius:0,0,25,30,90",
                     "AugmentedPath:LocalCRS,GeographicCRS,LocalCRS", "LineInstruction:_simple_" }
    << QList<int> { 2 }
    << QStringList { "Point/1 #2 line=dash width=0.32 colour=CHBLK aug=[2] mode=0", "Point/1 #2 line=dash width=0.32 colour=CHBLK aug=[2] mode=0 metres",
                     "Point/1 #2 line=dash width=0.32 colour=CHBLK aug=[19] mode=0" };
  // LocalCRS,GeographicCRS is not a path the interpreter accepts, unlike the three-part form in
  // the rows above. Until ClearGeometry nothing of the entry is drawn, not even the symbol and
  // text that need no path. Afterwards A is drawn again, while _simple_ has no geometry left.
  QTest::newRow( "point: refused path silences the whole entry" )
    << "point"
    << QStringList { SIMPLE_STYLE, "AugmentedRay:GeographicCRS,90,PortrayalCRS,25", "AugmentedPath:LocalCRS,GeographicCRS",
                     "LineInstruction:_simple_;PointInstruction:A;TextInstruction:T", "ClearGeometry", "LineInstruction:_simple_;PointInstruction:A" }
    << QList<int> { 1 } << QStringList { "Point/0 #1 sym=A rot=0 place=0,0,2" };
  // Ray and first _simple_ share an entry and a second _simple_ follows alone, yet one record is
  // expected, not two.
  QTest::newRow( "point: geometry serves later entries" )
    << "point" << QStringList { SIMPLE_STYLE, "AugmentedRay:GeographicCRS,0,PortrayalCRS,5;LineInstruction:_simple_", "LineInstruction:_simple_" }
    << QList<int> { 1 } << QStringList { "Point/1 #1 line=dash width=0.32 colour=CHBLK aug=[2] mode=0" };
  // The rows above give 19 points for 90 degrees, which fits steps of five degrees and a first
  // point. 73 is 360 / 5 + 1, so a sweep of 1e12 yields no more points than a full circle, where
  // stepping through it would exhaust memory.
  QTest::newRow( "point: huge sweep is one bounded arc" )
    << "point" << QStringList { SIMPLE_STYLE, "ArcByRadius:0,0,20,0,1e12", "LineInstruction:_simple_" } << QList<int> { 1 }
    << QStringList { "Point/1 #1 line=dash width=0.32 colour=CHBLK aug=[73] mode=0" };

  // Nothing to draw
  const QStringList nothing { "ViewingGroup:1;DrawingPriority:3", "SpatialReference:12,false", "LineInstruction:_simple_" };
  // Each string fails in its own way: empty values, unreadable numbers, missing quotes, bare
  // separators. In the simple line entry the width is unreadable, so the _simple_ behind it has no
  // valid style to draw.
  const QStringList malformed { "ViewingGroup:,,",      "Rotation:45",        "LinePlacement:Foo,1", "ArcByRadius:a,b,c,d,e", "AugmentedRay:,x,,",
                                "PointInstruction:",    "PointSymbol(A)",     "TextInstruction:",    "LineInstruction:",      "ColorFill:",
                                "AreaFillReference:",   "SimpleLineStyle:,,", "SimpleLineStyle:dash,x,CHBLK;LineInstruction:_simple_", "", ";;;", ":" };
  // The interpreter's name goes into the row's name, so a failure tells which of the three it was.
  for ( const QString &interpreter : { QStringLiteral( "point" ), QStringLiteral( "curve" ), QStringLiteral( "surface" ) } )
  {
    QTest::addRow( "%s: only display keys", qPrintable( interpreter ) ) << interpreter << nothing << QList<int> { 1 } << QStringList();
    QTest::addRow( "%s: malformed items", qPrintable( interpreter ) ) << interpreter << malformed << QList<int> { 1 } << QStringList();
  }
}

void TestPortrayalInterpreters::records()
{
  QFETCH( QString, interpreter );
  QFETCH( QStringList, entries );
  QFETCH( QList<int>, ids );
  QFETCH( QStringList, expected );

  // The list starts with a stray record, so the comparison also proves that the interpreter
  // empties it before adding its own.
  QList<DrawingInstruction> out { DrawingInstruction() };
  const bool ok = interpret( interpreter, entries, ids, out );

  QStringList actual;
  for ( const DrawingInstruction &record : out )
  {
    actual << describe( record );
    // Checked apart from the text comparison, because describe() does not print these fields and a
    // changed one would otherwise go unseen.
    QVERIFY2( untouchedFieldsAtDefault( record ), qPrintable( describe( record ) ) );
  }
  QCOMPARE( actual, expected );
  // The return value is not a verdict on the input: malformed entries and entries with nothing to
  // draw both give false, simply because no record came out.
  QCOMPARE( ok, !expected.isEmpty() );

  // The cache gives the same records, on a first call and once the list is known, for these ids
  // and for another feature's.
  const PrimitiveKind mode = interpreter == QLatin1String( "point" )   ? PrimitiveKind::Point
                             : interpreter == QLatin1String( "curve" ) ? PrimitiveKind::Curve
                                                                       : PrimitiveKind::Surface;
  // These ids differ from those of the rows in value and order, and in number from most. A cache
  // that kept ids from the first call along with the entries would give itself away.
  const QList<int> otherIds { 9, 8, 7 };
  // The expected records for the other ids come from the interpreter itself, as the tables list
  // them for the row's own ids alone.
  QList<DrawingInstruction> direct;
  const bool otherOk = interpret( interpreter, entries, otherIds, direct );
  const QStringList otherExpected = describeAll( direct );
  InterpretedInstructionCache cache;
  // The first pass starts with an empty cache; in the second the same list has been seen before.
  // Switching ids within a pass checks that known entries are bound afresh to the ids of each
  // call.
  for ( int pass = 0; pass < 2; ++pass )
  {
    // It starts with a stray record and is then passed on, still full, to the call for the other
    // ids; both calls must replace the content rather than append to it.
    QList<DrawingInstruction> cached { DrawingInstruction() };
    QCOMPARE( cache.interpret( mode, entries, ids, cached ), ok );
    QCOMPARE( describeAll( cached ), expected );
    QCOMPARE( cache.interpret( mode, entries, otherIds, cached ), otherOk );
    QCOMPARE( describeAll( cached ), otherExpected );
  }
}

// Entries that would draw a symbol, fill, line and text give nothing without an id to draw on. The
// result is false and the stray record is gone, so a caller does not see leftovers.
void TestPortrayalInterpreters::emptyIds()
{
  const QStringList entries { "PointInstruction:A;ColorFill:DEPVS;LineInstruction:L;TextInstruction:T" };
  for ( const QString &interpreter : { QStringLiteral( "point" ), QStringLiteral( "curve" ), QStringLiteral( "surface" ) } )
  {
    QList<DrawingInstruction> out { DrawingInstruction() };
    QVERIFY( !interpret( interpreter, entries, QList<int>(), out ) );
    QVERIFY( out.isEmpty() );
  }
}

void TestPortrayalInterpreters::hugeItems()
{
  // Megabyte items go through every interpreter without a crash and give only what they say.
  const int size = 1 << 20;
  // Of these items the text alone makes a record. The groups are commas only, the arc has no line
  // to draw it, the run of fours is no usable number, the placement has no comma and so no offset,
  // and the last string has no key at all.
  const QStringList entries { QStringLiteral( "ViewingGroup:" ) + QString( size, QLatin1Char( ',' ) ),
                              QStringLiteral( "TextInstruction:" ) + QString( size, QLatin1Char( 'x' ) ),
                              QStringLiteral( "ArcByRadius:0,0,20,0,1e12" ) + QString( size, QLatin1Char( ',' ) ),
                              QStringLiteral( "Rotation:PortrayalCRS," ) + QString( size, QLatin1Char( '4' ) ),
                              QStringLiteral( "LinePlacement:" ) + QString( size, QLatin1Char( 'R' ) ),
                              QString( size, QLatin1Char( ':' ) ) };
  for ( const QString &interpreter : { QStringLiteral( "point" ), QStringLiteral( "curve" ), QStringLiteral( "surface" ) } )
  {
    QList<DrawingInstruction> out;
    QVERIFY( interpret( interpreter, entries, QList<int> { 1 }, out ) );
    QCOMPARE( out.size(), 1 );
    // A single text of full length proves that the items around it neither added records nor cut
    // it short.
    QCOMPARE( out.at( 0 ).kind, int( DrawingInstruction::KindText ) );
    QCOMPARE( out.at( 0 ).text.size(), size );
    QVERIFY( out.at( 0 ).viewingGroups.isEmpty() );
  }
}

// The same feature serves all rows; a row picks the kind asked for and the ids expected, in order.
void TestPortrayalInterpreters::spatialIds_data()
{
  // The kind travels as an int and is cast back in the test, so the enum needs no metatype
  // declaration for the table.
  QTest::addColumn<int>( "kind" );
  QTest::addColumn<QList<int>>( "expected" );

  // 30 comes before 10 because it was associated first; the ids are not sorted.
  QTest::newRow( "points only, in association order" ) << int( PrimitiveKind::Point ) << QList<int> { 30, 10 };
  QTest::newRow( "multipoints" ) << int( PrimitiveKind::MultiPoint ) << QList<int> { 20 };
  // Curve 101 is the one direct association, yet 102 and 103 are expected too: for curves the ids
  // come from the curve references, which also hold the parts of a composite curve.
  QTest::newRow( "curves through the curve references" ) << int( PrimitiveKind::Curve ) << QList<int> { 101, 102, 103 };
  // The composite itself is reported under its own id 50, not as its parts.
  QTest::newRow( "composite curves by association" ) << int( PrimitiveKind::CompositeCurve ) << QList<int> { 50 };
  QTest::newRow( "surfaces" ) << int( PrimitiveKind::Surface ) << QList<int> { 60, 61 };
}

void TestPortrayalInterpreters::spatialIds()
{
  QFETCH( int, kind );
  QFETCH( QList<int>, expected );

  // The feature is given the addresses of these objects, so they are declared ahead of it and
  // outlive it.
  CurvePrimitive c1;
  c1.id = 101;
  CurvePrimitive c2;
  c2.id = 102;
  CurvePrimitive c3;
  c3.id = 103;

  S101Feature feature( 1, 75, QStringLiteral( "LightAllAround" ) );
  // The kinds are mixed on purpose: both points and both surfaces have others between them, so
  // each query has to filter and still keep the order.
  feature.addSpatialAssociation( PrimitiveKind::Point, 30 );
  feature.addSpatialAssociation( PrimitiveKind::MultiPoint, 20 );
  feature.addSpatialAssociation( PrimitiveKind::Curve, 101 );
  feature.addSpatialAssociation( PrimitiveKind::CompositeCurve, 50 );
  feature.addSpatialAssociation( PrimitiveKind::Surface, 60 );
  feature.addSpatialAssociation( PrimitiveKind::Point, 10 );
  feature.addSpatialAssociation( PrimitiveKind::Surface, 61 );
  feature.addCurveRef( &c1 );
  feature.addCurveRef( &c2 ); // parts of the composite curve
  feature.addCurveRef( &c3 );

  QCOMPARE( collectSpatialIds( feature, static_cast<PrimitiveKind>( kind ) ), expected );

  // A multipoint is not offered as a point: asking this feature for points gives an empty list,
  // not id 7.
  S101Feature multipointOnly( 2, 129, QStringLiteral( "Sounding" ) );
  multipointOnly.addSpatialAssociation( PrimitiveKind::MultiPoint, 7 );
  QVERIFY( collectSpatialIds( multipointOnly, PrimitiveKind::Point ).isEmpty() );
}

// Records are compared as data and nothing is painted, so a core application without a window
// system is enough. The moc output is included below because the test class lives in this source
// file.
QTEST_GUILESS_MAIN( TestPortrayalInterpreters )
#include "tst_portrayal_interpreters.moc"
