/*
 * Checks how single instruction entries such as "ViewingGroup:1;PointInstruction:A" are parsed,
 * and what blank, malformed, overflowing or megabyte-long input leaves behind. A slot ending in
 * _data fills a table, and QtTest runs the slot of the same name once per row. The rows of the key
 * table name a parser as text; describe() calls it and writes the result as one string, so one
 * comparison covers validity and field values together. Tables that combine several entries print
 * through describeDisplay() and describeTextStyle(). Together they pin down what callers can rely
 * on: defaults, which repeated value wins, and when a result counts as present.
 */
#include "portrayal/instructions/InstructionParsers.h"

#include <QtTest/QtTest>

namespace
{
// Twelve significant digits print 120.5 or 0.2 without binary rounding noise. The 'g' format turns
// to an exponent once the power of ten reaches the precision, so 1e12 comes out as "1e+12", which
// is the text the huge sweep row expects.
QString number( double value )
{
  return QString::number( value, 'g', 12 );
}

QString flag( bool value )
{
  return value ? QStringLiteral( "true" ) : QStringLiteral( "false" );
}

// Groups are joined with '|' because ',' separates them in the input: a value that was not split
// would show as [11,12] instead of [11|12]. The present flag is printed beside the values since
// the two can part: a priority of 0 is a readable number, yet does not make the result present.
QString describeDisplay( const DisplayParameters &p )
{
  return QStringLiteral( "groups=[%1] priority=%2 plane=%3 min=%4 max=%5 hover=%6 present=%7" )
    .arg( p.viewingGroups.join( QLatin1Char( '|' ) ) )
    .arg( p.drawingPriority )
    .arg( p.displayPlane )
    .arg( p.scaleMinimum )
    .arg( p.scaleMaximum )
    .arg( flag( p.hover ), flag( p.present ) );
}

// One parser's result as text, so that a single table can cover every key.
QString describe( const QString &parser, const QString &entry )
{
  if ( parser == QLatin1String( "groups" ) )
  {
    // The count goes in front because the joined text cannot tell an empty list from a list
    // holding one empty string; both would print as [].
    const QStringList groups = parseViewingGroups( entry );
    return QStringLiteral( "%1:[%2]" ).arg( groups.size() ).arg( groups.join( QLatin1Char( '|' ) ) );
  }
  if ( parser == QLatin1String( "display" ) )
    return describeDisplay( parseDisplayParameters( entry ) );
  if ( parser == QLatin1String( "hover" ) )
    return flag( parseHover( entry ) );
  if ( parser == QLatin1String( "point" ) )
    return parsePointInstruction( entry );
  if ( parser == QLatin1String( "line" ) )
    return parseLineInstruction( entry );
  if ( parser == QLatin1String( "text" ) )
    return parseTextInstruction( entry );
  if ( parser == QLatin1String( "areaFill" ) )
    return parseAreaFillReference( entry );
  // Token and transparency come from two separate calls on the same entry. Printing them together
  // checks that both split the value in the same place: "CHBRN,0.5" must give CHBRN/0.5.
  if ( parser == QLatin1String( "colorFill" ) )
    return parseColorFillToken( entry ) + QLatin1Char( '/' ) + number( parseColorFillTransparency( entry ) );
  if ( parser == QLatin1String( "rotation" ) )
  {
    // Starting at -1 shows whether the parser writes the angle: for an unreadable one the table
    // expects 0, so a value left untouched here would fail the row.
    double angle = -1.0;
    bool geographic = false;
    if ( !parseRotation( entry, angle, geographic ) )
      return QStringLiteral( "false" );
    return QStringLiteral( "true %1 %2" ).arg( number( angle ), geographic ? QStringLiteral( "geographic" ) : QStringLiteral( "portrayal" ) );
  }
  if ( parser == QLatin1String( "placement" ) )
  {
    const LinePlacementParams p = parseLinePlacement( entry );
    // The offset and fourth value of an absent placement are not printed, so no row depends on
    // what they hold.
    if ( !p.present )
      return QStringLiteral( "absent" );
    return QStringLiteral( "%1 %2 %3" ).arg( p.relative ? QStringLiteral( "relative" ) : QStringLiteral( "absolute" ), number( p.offset ), flag( p.fourthValue ) );
  }
  if ( parser == QLatin1String( "simpleLine" ) )
  {
    // The fields are printed even for an invalid style, which fixes what a failed parse leaves: a
    // bad width keeps dash name and colour, while too few parts leave them empty.
    const SimpleLineStyleParams p = parseSimpleLineStyle( entry );
    return QStringLiteral( "%1 %2,%3,%4" ).arg( p.valid ? QStringLiteral( "valid" ) : QStringLiteral( "invalid" ), p.dashName, number( p.width ), p.colorToken );
  }
  if ( parser == QLatin1String( "ray" ) )
  {
    const AugmentedRayParams p = parseAugmentedRay( entry );
    return QStringLiteral( "%1 %2,%3,%4,%5" ).arg( p.valid ? QStringLiteral( "valid" ) : QStringLiteral( "invalid" ), p.crs, number( p.direction ), p.lengthCrs, number( p.length ) );
  }
  if ( parser == QLatin1String( "arc" ) )
  {
    // As with the simple line, a refused number is expected as 0 beside those that were read. Nine
    // strings fit in one arg() call, but the sixth value goes in a second call, which fills the
    // marker still open, %6.
    const ArcByRadiusParams p = parseArcByRadius( entry );
    return QStringLiteral( "%1 %2,%3,%4,%5,%6" )
      .arg( p.valid ? QStringLiteral( "valid" ) : QStringLiteral( "invalid" ), number( p.centreX ), number( p.centreY ), number( p.radius ), number( p.startAngle ) )
      .arg( number( p.sweepAngle ) );
  }
  if ( parser == QLatin1String( "path" ) )
  {
    const AugmentedPathParams p = parseAugmentedPath( entry );
    return QStringLiteral( "%1 [%2]" ).arg( p.present ? QStringLiteral( "present" ) : QStringLiteral( "absent" ), p.crsNames.join( QLatin1Char( '|' ) ) );
  }
  if ( parser == QLatin1String( "clear" ) )
    return flag( hasClearGeometry( entry ) );
  // A mistyped parser name in a row ends here, with a text that no row expects, so the row fails
  // instead of passing unnoticed.
  return QStringLiteral( "unknown parser %1" ).arg( parser );
}

// An alignment of -1 means that none was read, since 0 is already taken by Start and Top; Center
// is 1 on both axes.
QString describeTextStyle( const TextStyleParams &s )
{
  return QStringLiteral( "size=%1 colour=%2 offset=%3,%4 vertical=%5 align=%6,%7 present=%8" )
    .arg( number( s.fontSize ), s.fontColorToken, number( s.offsetX ), number( s.offsetY ), number( s.verticalOffset ) )
    .arg( s.alignHorizontal )
    .arg( s.alignVertical )
    .arg( flag( s.present ) );
}

// What describeDisplay() gives for untouched defaults. It repeats that function's format string,
// so a change to one needs the same change here.
const QString NO_DISPLAY = QStringLiteral( "groups=[] priority=0 plane= min=0 max=0 hover=false present=false" );
} // namespace

// QtTest runs the private slots in the order declared and finds a table by the suffix _data, so
// the names of a pair must stay in step. hugeItems() has no table and runs once.
class TestPortrayalInstructions : public QObject
{
    Q_OBJECT

  private slots:
    void keys_data();
    void keys();
    void hugeItems();
    void mergeDisplay_data();
    void mergeDisplay();
    void textStyle_data();
    void textStyle();
    void removeNull_data();
    void removeNull();
    void shallowPattern_data();
    void shallowPattern();
    void integers_data();
    void integers();
};

// The entry column holds what a rule would emit, and the expected column the exact text of
// describe(). Rows with bad input matter as much as the good ones: they say whether a parser gives
// up, falls back to a default or keeps what it could read.
void TestPortrayalInstructions::keys_data()
{
  QTest::addColumn<QString>( "parser" );
  QTest::addColumn<QString>( "entry" );
  QTest::addColumn<QString>( "expected" );

  // Viewing groups and display keys
  QTest::newRow( "groups, empty part dropped" ) << "groups" << "ViewingGroup:11,,12" << "2:[11|12]";
  // A part counts as empty before it is trimmed: the single blank survives as an empty string,
  // hence three groups where the row above has two.
  QTest::newRow( "groups, blank part kept empty" ) << "groups" << "ViewingGroup:11, ,12" << "3:[11||12]";
  // The value ends at ';', so the item that follows must not be taken for a group.
  QTest::newRow( "groups, empty value" ) << "groups" << "ViewingGroup:;DrawingPriority:0" << "0:[]";
  QTest::newRow( "groups, only commas" ) << "groups" << "ViewingGroup:,," << "0:[]";
  QTest::newRow( "groups, absent" ) << "groups" << "PointInstruction:A" << "0:[]";
  QTest::newRow( "display, full entry" ) << "display" << "  ViewingGroup:27070;DrawingPriority:24;DisplayPlane:OverRadar;Hover:true  "
                                         << "groups=[27070] priority=24 plane=OverRadar min=0 max=0 hover=true present=true";
  QTest::newRow( "display, empty group value not present" ) << "display" << "ViewingGroup:" << NO_DISPLAY;
  QTest::newRow( "display, bad priority with plane" ) << "display" << "DrawingPriority:high;DisplayPlane:UnderRadar"
                                                      << "groups=[] priority=0 plane=UnderRadar min=0 max=0 hover=false present=true";
  // 0 is also the default priority, so it cannot mark the entry as carrying display keys. Merging
  // relies on this to pass over zeros.
  QTest::newRow( "display, zero priority alone not present" ) << "display" << "DrawingPriority:0" << NO_DISPLAY;
  QTest::newRow( "display, empty values" ) << "display" << "ViewingGroup:;DrawingPriority:;DisplayPlane:;ScaleMinimum:;Hover:" << NO_DISPLAY;
  QTest::newRow( "display, scales" ) << "display" << "ScaleMinimum:22000;ScaleMaximum:1000"
                                     << "groups=[] priority=0 plane= min=22000 max=1000 hover=false present=true";
  QTest::newRow( "display, first key occurrence wins" ) << "display" << "DrawingPriority:3;DrawingPriority:9"
                                                        << "groups=[] priority=3 plane= min=0 max=0 hover=false present=true";
  // The key is found anywhere in the text, not just at the start of an item, so a longer word
  // ending in it matches as well.
  QTest::newRow( "display, key inside a longer word" ) << "display" << "MyDrawingPriority:4"
                                                       << "groups=[] priority=4 plane= min=0 max=0 hover=false present=true";
  QTest::newRow( "hover TRUE" ) << "hover" << "Hover:TRUE" << "true";
  QTest::newRow( "hover 1" ) << "hover" << "Hover:1" << "true";
  QTest::newRow( "hover yes" ) << "hover" << "Hover:yes" << "false";
  QTest::newRow( "hover empty" ) << "hover" << "Hover:" << "false";

  // Symbols, lines, fills, texts
  QTest::newRow( "point" ) << "point" << "ViewingGroup:1;PointInstruction: LIGHTS82 ;DrawingPriority:2" << "LIGHTS82";
  QTest::newRow( "point, empty value" ) << "point" << "PointInstruction:" << "";
  QTest::newRow( "PointSymbol single quotes" ) << "point" << "PointSymbol('QUESMRK1')" << "QUESMRK1";
  QTest::newRow( "PointSymbol double quotes" ) << "point" << "PointSymbol( \"QUESMRK1\" )" << "QUESMRK1";
  // The name is taken from between quotes; without them, or with the closing one absent, the
  // result is empty.
  QTest::newRow( "PointSymbol unquoted" ) << "point" << "PointSymbol(QUESMRK1)" << "";
  QTest::newRow( "PointSymbol unclosed quote" ) << "point" << "PointSymbol('QUESMRK1)" << "";
  QTest::newRow( "PointSymbol no parenthesis" ) << "point" << "PointSymbol 'QUESMRK1'" << "";
  // Once PointSymbol occurs it decides the result, even when it yields nothing: there is no
  // falling back to the PointInstruction behind it.
  QTest::newRow( "PointSymbol hides PointInstruction" ) << "point" << "PointSymbol();PointInstruction:X" << "";
  QTest::newRow( "line named" ) << "line" << "LineInstruction:NAVARE51;ViewingGroup:1" << "NAVARE51";
  QTest::newRow( "line not the longer key" ) << "line" << "LineInstructionUnsuppressed:A" << "";
  QTest::newRow( "text plain" ) << "text" << "ViewingGroup:26,0;DrawingPriority:24;TextInstruction:Nr 5" << "Nr 5";
  // Comma, semicolon and colon separate parts of the instruction syntax, so text carries them as
  // &m, &s and &c, and the ampersand itself as &a.
  QTest::newRow( "text escapes decoded" ) << "text" << "TextInstruction:Bay&m Inner&s Fl&c 5s &a more" << "Bay, Inner; Fl: 5s & more";
  // Decoding takes one pass from left to right: "&a" becomes '&' and the 'm' after it stays a
  // letter. A second pass would read the new "&m" as a comma.
  QTest::newRow( "text escaped ampersand not rescanned" ) << "text" << "TextInstruction:a&am&as" << "a&m&s";
  QTest::newRow( "text unknown and trailing escapes" ) << "text" << "TextInstruction:R&D &x &" << "R&D &x &";
  QTest::newRow( "areaFill" ) << "areaFill" << "AreaFillReference:DIAMOND1" << "DIAMOND1";
  QTest::newRow( "colorFill token and transparency" ) << "colorFill" << "ColorFill:CHBRN,0.5" << "CHBRN/0.5";
  QTest::newRow( "colorFill token alone" ) << "colorFill" << "ColorFill:DEPVS" << "DEPVS/0";
  // A comma in first place does not split the value: the whole of ",0.5" is the token and the
  // transparency stays 0.
  QTest::newRow( "colorFill leading comma" ) << "colorFill" << "ColorFill:,0.5" << ",0.5/0";
  QTest::newRow( "colorFill bad transparency" ) << "colorFill" << "ColorFill:CHBRN,half" << "CHBRN/0";
  QTest::newRow( "colorFill empty" ) << "colorFill" << "ColorFill:" << "/0";

  // Rotation and placement
  QTest::newRow( "rotation portrayal" ) << "rotation" << "Rotation:PortrayalCRS,45" << "true 45 portrayal";
  QTest::newRow( "rotation geographic any case" ) << "rotation" << "Rotation:geographiccrs, 120.5" << "true 120.5 geographic";
  QTest::newRow( "rotation bare number" ) << "rotation" << "Rotation:45" << "false";
  QTest::newRow( "rotation unknown CRS" ) << "rotation" << "Rotation:LocalCRS,45" << "false";
  // A known CRS is enough for success; the unreadable angle becomes 0. A missing or unknown CRS,
  // as in the two rows above, refuses the item.
  QTest::newRow( "rotation bad angle" ) << "rotation" << "Rotation:PortrayalCRS,east" << "true 0 portrayal";
  QTest::newRow( "rotation empty" ) << "rotation" << "Rotation:" << "false";
  QTest::newRow( "placement absolute" ) << "placement" << "LinePlacement:Absolute,0.2" << "absolute 0.2 true";
  // The third part may be empty but still holds its place, so "false" is read as the fourth. Where
  // the fourth part is missing, as in the absolute row, the flag is true.
  QTest::newRow( "placement fourth false" ) << "placement" << "LinePlacement:Relative,0.5,,false" << "relative 0.5 false";
  QTest::newRow( "placement fourth 1" ) << "placement" << "LinePlacement:relative,0.5,x,1" << "relative 0.5 true";
  QTest::newRow( "placement unknown mode" ) << "placement" << "LinePlacement:Foo,1" << "absent";
  QTest::newRow( "placement one part" ) << "placement" << "LinePlacement:Relative" << "absent";

  // Simple line style: the value runs to the end, the colour is cut at ";"
  QTest::newRow( "simple line then item" ) << "simpleLine" << "SimpleLineStyle:dash,0.64,CHMGD;LineInstruction:_simple_" << "valid dash,0.64,CHMGD";
  QTest::newRow( "simple line bad width" ) << "simpleLine" << "SimpleLineStyle:dash,wide,CHMGD" << "invalid dash,0,CHMGD";
  QTest::newRow( "simple line empty parts" ) << "simpleLine" << "SimpleLineStyle:,0,"
                                             << "invalid ,0,";
  // With two parts nothing is stored, not even the readable "solid" and 0.32, unlike the bad width
  // row, which keeps its neighbours.
  QTest::newRow( "simple line two parts" ) << "simpleLine" << "SimpleLineStyle:solid,0.32" << "invalid ,0,";

  // Augmented geometry
  QTest::newRow( "ray" ) << "ray" << "AugmentedRay:GeographicCRS,225,PortrayalCRS,25" << "valid GeographicCRS,225,PortrayalCRS,25";
  QTest::newRow( "ray three parts" ) << "ray" << "AugmentedRay:GeographicCRS,225,PortrayalCRS" << "invalid ,0,,0";
  QTest::newRow( "ray empty CRS" ) << "ray" << "AugmentedRay:,225,PortrayalCRS,25" << "invalid ,225,PortrayalCRS,25";
  QTest::newRow( "ray infinite length" ) << "ray" << "AugmentedRay:GeographicCRS,225,PortrayalCRS,inf" << "invalid GeographicCRS,225,PortrayalCRS,0";
  QTest::newRow( "arc" ) << "arc" << "ArcByRadius:0,0,20,45,-90" << "valid 0,0,20,45,-90";
  QTest::newRow( "arc four parts" ) << "arc" << "ArcByRadius:0,0,20,45" << "invalid 0,0,0,0,0";
  QTest::newRow( "arc non-number" ) << "arc" << "ArcByRadius:0,0,twenty,45,90" << "invalid 0,0,0,45,90";
  QTest::newRow( "arc empty part" ) << "arc" << "ArcByRadius:0,,20,45,90" << "invalid 0,0,20,45,90";
  QTest::newRow( "arc NaN sweep" ) << "arc" << "ArcByRadius:0,0,20,45,nan" << "invalid 0,0,20,45,0";
  QTest::newRow( "arc huge sweep still reads" ) << "arc" << "ArcByRadius:0,0,20,0,1e12" << "valid 0,0,20,0,1e+12";
  // 1e999 is beyond the largest double (about 1.8e308) and is refused, whereas 1e12 in the row
  // above is merely large and passes unclipped.
  QTest::newRow( "arc overflowing sweep" ) << "arc" << "ArcByRadius:0,0,20,0,1e999" << "invalid 0,0,20,0,0";
  QTest::newRow( "arc extra parts ignored" ) << "arc" << "ArcByRadius:1,2,3,4,5,x" << "valid 1,2,3,4,5";
  QTest::newRow( "path" ) << "path" << "AugmentedPath:LocalCRS, GeographicCRS ,LocalCRS" << "present [LocalCRS|GeographicCRS|LocalCRS]";
  // Here a part holding just a blank is dropped, unlike a blank viewing group, which stays in its
  // list as an empty string.
  QTest::newRow( "path empty parts dropped" ) << "path" << "AugmentedPath:,GeographicCRS,, " << "present [GeographicCRS]";
  QTest::newRow( "path empty" ) << "path" << "AugmentedPath:" << "absent []";
  QTest::newRow( "clear alone" ) << "clear" << "ClearGeometry" << "true";
  // The word is searched for in the whole entry, whatever the case and even inside another item's
  // value.
  QTest::newRow( "clear inside text, any case" ) << "clear" << "TextInstruction:see cleargeometry notes" << "true";
  QTest::newRow( "clear absent" ) << "clear" << "ClearTime;ViewingGroup:1" << "false";
}

void TestPortrayalInstructions::keys()
{
  QFETCH( QString, parser );
  QFETCH( QString, entry );
  QFETCH( QString, expected );
  QCOMPARE( describe( parser, entry ), expected );
}

// Exact results are checked rather than running time. The length is 1048576 characters, which
// gives a list parser over a million empty parts to deal with.
void TestPortrayalInstructions::hugeItems()
{
  // About a megabyte per item: results stay bounded by what the key can use.
  const int size = 1 << 20;

  const QString commas = QStringLiteral( "ViewingGroup:" ) + QString( size, QLatin1Char( ',' ) );
  QVERIFY( parseViewingGroups( commas ).isEmpty() );
  QVERIFY( !parseDisplayParameters( commas ).present );

  // The first five numbers are complete, so the million empty parts behind them must not affect
  // the result.
  const QString longArc = QStringLiteral( "ArcByRadius:0,0,20,0,1e12" ) + QString( size, QLatin1Char( ',' ) );
  const ArcByRadiusParams arc = parseArcByRadius( longArc );
  QVERIFY( arc.valid );
  QCOMPARE( arc.sweepAngle, 1e12 );

  // Over a million nines overflow a double, so the sweep is refused just like 1e999.
  const QString longNumber = QStringLiteral( "ArcByRadius:0,0,20,0," ) + QString( size, QLatin1Char( '9' ) );
  QVERIFY( !parseArcByRadius( longNumber ).valid );

  // The escape at the very end adds one character, a comma, to the million letters: size + 1, not
  // size + 2.
  const QString longText = QStringLiteral( "TextInstruction:" ) + QString( size, QLatin1Char( 'x' ) ) + QStringLiteral( "&m" );
  QCOMPARE( parseTextInstruction( longText ).size(), size + 1 );

  QCOMPARE( describe( QStringLiteral( "rotation" ), QStringLiteral( "Rotation:" ) + QString( size, QLatin1Char( 'r' ) ) ), QStringLiteral( "false" ) );
  QVERIFY( !parseSimpleLineStyle( QStringLiteral( "SimpleLineStyle:" ) + QString( size, QLatin1Char( ';' ) ) ).valid );
}

// Merging reads a list of entries as one rule's output and gives a single set of display values.
void TestPortrayalInstructions::mergeDisplay_data()
{
  QTest::addColumn<QStringList>( "entries" );
  QTest::addColumn<QString>( "expected" );

  // The priority 0 of the first entry is passed over, 5 is taken, and 7 comes too late. Hover
  // counts although it stands in the last entry.
  QTest::newRow( "first non-zero value of each key, hover from any" )
    << QStringList { "ViewingGroup:1;DrawingPriority:0", "DrawingPriority:5", "DrawingPriority:7;Hover:true" }
    << "groups=[1] priority=5 plane= min=0 max=0 hover=true present=true";
  // Keys are settled one by one: UnderRadar from the second entry stays, while groups and scale
  // minimum still come from the third, whose OverRadar is ignored.
  QTest::newRow( "keys from different entries" )
    << QStringList { "PointInstruction:A", "DisplayPlane:UnderRadar", "ViewingGroup:27010,27020;DisplayPlane:OverRadar;ScaleMinimum:90000" }
    << "groups=[27010|27020] priority=0 plane=UnderRadar min=90000 max=0 hover=false present=true";
  QTest::newRow( "no display keys" ) << QStringList { "PointInstruction:A", "ViewingGroup:,", "DrawingPriority:0" } << NO_DISPLAY;
  QTest::newRow( "empty list" ) << QStringList() << NO_DISPLAY;
}

void TestPortrayalInstructions::mergeDisplay()
{
  QFETCH( QStringList, entries );
  QFETCH( QString, expected );
  QCOMPARE( describeDisplay( mergeDisplayParameters( entries ) ), expected );
}

// Text style runs the other way from display keys: the last readable value wins, not the first.
void TestPortrayalInstructions::textStyle_data()
{
  QTest::addColumn<QStringList>( "entries" );
  QTest::addColumn<QString>( "expected" );

  QTest::newRow( "rule output" )
    << QStringList { "ViewingGroup:27070", "LocalOffset:7.02,0;TextAlignHorizontal:Start;TextAlignVertical:Center", "TextVerticalOffset:-3.51;FontColor:CHBLK;FontSize:10" }
    << "size=10 colour=CHBLK offset=7.02,0 vertical=-3.51 align=0,1 present=true";
  // The vertical alignment keeps -1 because neither entry names it, and colour stays empty;
  // overriding touches just the keys that are given.
  QTest::newRow( "later entries override" )
    << QStringList { "FontSize:10;TextAlignHorizontal:End", "FontSize:12;TextAlignHorizontal:Center" }
    << "size=12 colour= offset=0,0 vertical=0 align=1,-1 present=true";
  QTest::newRow( "unknown word keeps earlier alignment" )
    << QStringList { "TextAlignVertical:Top", "TextAlignVertical:Middle" }
    << "size=0 colour= offset=0,0 vertical=0 align=-1,0 present=true";
  QTest::newRow( "unknown alignment alone not present" ) << QStringList { "TextAlignHorizontal:Left" }
                                                         << "size=0 colour= offset=0,0 vertical=0 align=-1,-1 present=false";
  // None of these values is usable, and "LocalOffset:3" lacks its second part, so everything stays
  // at its default.
  QTest::newRow( "bad values" ) << QStringList { "FontSize:0", "FontSize:big", "FontColor:", "TextVerticalOffset:x", "LocalOffset:3" }
                                << "size=0 colour= offset=0,0 vertical=0 align=-1,-1 present=false";
  // The readable half is stored and the other stays 0, but the flag is not set. An offset can
  // therefore be non-zero in a style that is not present.
  QTest::newRow( "half a local offset sets, not present" ) << QStringList { "LocalOffset:3,y" }
                                                           << "size=0 colour= offset=3,0 vertical=0 align=-1,-1 present=false";
}

void TestPortrayalInstructions::textStyle()
{
  QFETCH( QStringList, entries );
  QFETCH( QString, expected );
  QCOMPARE( describeTextStyle( parseTextStyle( entries ) ), expected );
}

void TestPortrayalInstructions::removeNull_data()
{
  QTest::addColumn<QStringList>( "entries" );
  QTest::addColumn<QStringList>( "expected" );

  // An entry goes when the trimmed text is nothing but the word, in either case. With another item
  // behind it the entry stays whole, word included.
  QTest::newRow( "mixed" ) << QStringList { "NullInstruction", "  nullinstruction ", "PointInstruction:A", "NullInstruction;ViewingGroup:1" }
                           << QStringList { "PointInstruction:A", "NullInstruction;ViewingGroup:1" };
  QTest::newRow( "only nulls" ) << QStringList { "NullInstruction", "NULLINSTRUCTION" } << QStringList();
  // Either end may be a blank or a letter of either case; anything else there keeps the entry.
  QTest::newRow( "ends" ) << QStringList { "nullInstructioN", "NullInstruction\t", QString::fromUtf8( "\u3000NullInstruction" ), "NullInstructions",
                                           "XNullInstruction", "NullInstructio" }
                          << QStringList { "NullInstructions", "XNullInstruction", "NullInstructio" };
  QTest::newRow( "empty" ) << QStringList() << QStringList();
}

void TestPortrayalInstructions::removeNull()
{
  QFETCH( QStringList, entries );
  QFETCH( QStringList, expected );
  // The list is changed in place; QFETCH made a local copy, so the table's own row is not altered.
  removeNullInstructions( entries );
  QCOMPARE( entries, expected );
}

// The check is a plain search for one exact, case-sensitive string. It is bounded at neither end,
// so DIAMOND12 matches, while a blank after the colon or a lower-case key does not.
void TestPortrayalInstructions::shallowPattern_data()
{
  QTest::addColumn<QString>( "entry" );
  QTest::addColumn<bool>( "expected" );

  QTest::newRow( "alone" ) << "AreaFillReference:DIAMOND1" << true;
  QTest::newRow( "after other items" ) << "ViewingGroup:3;DrawingPriority:3;AreaFillReference:DIAMOND1" << true;
  QTest::newRow( "inside a longer word" ) << "XAreaFillReference:DIAMOND12" << true;
  QTest::newRow( "after a colon of its own key" ) << "AreaFillReference:AreaFillReference:DIAMOND1" << true;
  QTest::newRow( "other pattern" ) << "AreaFillReference:DIAMOND" << false;
  QTest::newRow( "blank inside" ) << "AreaFillReference: DIAMOND1" << false;
  QTest::newRow( "other case" ) << "areafillreference:DIAMOND1" << false;
  QTest::newRow( "no colon" ) << "AreaFillReference DIAMOND1" << false;
}

void TestPortrayalInstructions::shallowPattern()
{
  QFETCH( QString, entry );
  QFETCH( bool, expected );
  QCOMPARE( hasShallowPattern( entry ), expected );
}

void TestPortrayalInstructions::integers_data()
{
  QTest::addColumn<QString>( "text" );
  QTest::addColumn<bool>( "ok" );
  QTest::addColumn<int>( "value" );

  // Whatever QString::toInt reads: plain digits take a shorter way.
  QTest::newRow( "digits" ) << "12" << true << 12;
  QTest::newRow( "negative" ) << "-7" << true << -7;
  QTest::newRow( "negative zero" ) << "-0" << true << 0;
  QTest::newRow( "leading zeros" ) << "007" << true << 7;
  // Nine digits fit an int whatever they are (at most 999999999), while ten may not: the next two
  // rows stand on either side of the limit, 2147483647.
  QTest::newRow( "nine digits" ) << "123456789" << true << 123456789;
  QTest::newRow( "ten digits" ) << "2147483647" << true << 2147483647;
  QTest::newRow( "overflow" ) << "2147483648" << false << 0;
  QTest::newRow( "plus" ) << "+5" << true << 5;
  QTest::newRow( "letter after" ) << "12a" << false << 0;
  QTest::newRow( "decimal" ) << "1.5" << false << 0;
  QTest::newRow( "sign alone" ) << "-" << false << 0;
  QTest::newRow( "empty" ) << "" << false << 0;
}

void TestPortrayalInstructions::integers()
{
  QFETCH( QString, text );
  QFETCH( bool, ok );
  QFETCH( int, value );
  bool read = false;
  const int result = readInteger( text, read );
  QCOMPARE( read, ok );
  // When reading fails the returned number is not compared, so the 0 in those rows is a filler and
  // not a promise.
  if ( ok )
    QCOMPARE( result, value );
}

// The parsers need no window system, so the main function sets up a core application. The class is
// declared in a source file, so moc's output has to be included below it.
QTEST_GUILESS_MAIN( TestPortrayalInstructions )
#include "tst_portrayal_instructions.moc"
