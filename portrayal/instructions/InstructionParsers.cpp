/*
 * Turns the text of drawing-instruction entries into plain values: ids, colour tokens, numbers and
 * small parameter structs. A typical parser asks an InstructionEntry for the value behind its key,
 * cuts that view on commas when it has several parts, and copies what it returns, so the result
 * does not depend on the entry's lifetime. The entry overloads let one scanned entry serve several
 * parsers, as parseDisplayParameters does; the QString overloads are for single look-ups. Text
 * that does not read is answered with defaults and with flags such as valid or present. Two folds
 * run over whole lists and depend on order: display keys keep the first useful value, text style
 * keys the last.
 */
#include "portrayal/instructions/InstructionParsers.h"

#include "portrayal/instructions/InstructionEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
/*
 * Splits value on "," into at most maxParts trimmed parts and returns how many it stored.
 * Stopping at maxParts keeps a huge value from costing more than its first parts.
 */
int splitParts( QStringView value, QStringView *parts, int maxParts )
{
  // The caller's array must have room for maxParts views; they point into value's text and own
  // nothing. An empty value still stores one empty part and returns 1, so callers compare the
  // count with the number of parts they need.
  int count = 0;
  qsizetype start = 0;
  while ( count < maxParts )
  {
    const qsizetype comma = value.indexOf( QLatin1Char( ',' ), start );
    // Text beyond the last wanted part is dropped, not joined to it: "a,b,c" with maxParts 2
    // stores "a" and "b".
    parts[count++] = ( comma < 0 ? value.mid( start ) : value.mid( start, comma - start ) ).trimmed();
    if ( comma < 0 )
      break;
    start = comma + 1;
  }
  return count;
}

double toNumber( QStringView text, bool *ok = nullptr )
{
  return text.toString().toDouble( ok );
}

// Augmented geometry feeds segment counts and coordinates: infinities and NaN are not numbers there.
double toFiniteNumber( QStringView text, bool &ok )
{
  const double value = toNumber( text, &ok );
  // Only ok is changed: the infinity or NaN itself is still returned, so callers must replace the
  // value when ok is false.
  if ( ok && !std::isfinite( value ) )
    ok = false;
  return value;
}

// Unreadable text becomes 0, the value that the display merge treats as "not given".
int toInteger( QStringView text )
{
  bool ok = false;
  const int value = readInteger( text, ok );
  return ok ? value : 0;
}

bool isTruthValue( QStringView text )
{
  return text.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 || text == QLatin1String( "1" );
}

bool sameWord( QStringView text, const char *word )
{
  return text.compare( QLatin1String( word ), Qt::CaseInsensitive ) == 0;
}

// Splits on "," dropping empty parts; a part of blanks survives as an empty string only when keepBlank is set.
QStringList splitList( QStringView value, bool keepBlank )
{
  // For "a,,b, " the result is "a", "b" and an empty string with keepBlank, and just "a", "b"
  // without it: the test for empty comes before trimming, the test for blank after it.
  QStringList result;
  if ( value.isEmpty() )
    return result;
  qsizetype start = 0;
  for ( ;; )
  {
    const qsizetype comma = value.indexOf( QLatin1Char( ',' ), start );
    const QStringView part = comma < 0 ? value.mid( start ) : value.mid( start, comma - start );
    if ( !part.isEmpty() )
    {
      const QStringView trimmed = part.trimmed();
      if ( keepBlank || !trimmed.isEmpty() )
        result.append( trimmed.toString() );
    }
    if ( comma < 0 )
      break;
    start = comma + 1;
  }
  return result;
}

// Drops the found flag of findValue, so it suits callers for whom a missing key and an empty value
// mean the same. The view refers to the entry's text and must be copied before the entry goes
// away.
QStringView valueOf( const InstructionEntry &entry, QLatin1String key )
{
  QStringView value;
  entry.findValue( key, value );
  return value;
}

// ASCII letters of word against text ignoring case; what a case-insensitive search gives for
// words whose letters no other character folds to (no "k" or "s").
bool containsWordNoCase( QStringView text, QLatin1String word )
{
  const qsizetype length = word.size();
  const auto fold = []( ushort c ) -> ushort { return ( c >= 'A' && c <= 'Z' ) ? c + ( 'a' - 'A' ) : c; };
  // Tries each start where the whole word still fits; a text shorter than the word skips the loop
  // and gives false.
  for ( qsizetype at = 0; at + length <= text.size(); ++at )
  {
    qsizetype i = 0;
    while ( i < length && fold( text.at( at + i ).unicode() ) == fold( static_cast<uchar>( word.data()[i] ) ) )
      ++i;
    if ( i == length )
      return true;
  }
  return false;
}
} // namespace

int readInteger( QStringView text, bool &ok )
{
  // Plain digits, as nearly every value is, are read without a copy; at most nine cannot overflow.
  const bool negative = !text.isEmpty() && text.front() == QLatin1Char( '-' );
  const QStringView digits = negative ? text.mid( 1 ) : text;
  // A lone "-", a leading "+", blanks and ten or more digits go to toInt below, which also detects
  // overflow. The largest value built here is 999999999, within a 32-bit int.
  if ( !digits.isEmpty() && digits.size() <= 9 )
  {
    int value = 0;
    qsizetype i = 0;
    for ( ; i < digits.size() && digits.at( i ) >= QLatin1Char( '0' ) && digits.at( i ) <= QLatin1Char( '9' ); ++i )
      value = value * 10 + ( digits.at( i ).unicode() - '0' );
    // Stopping early means a character that is no digit, as in "12a"; the partial value is
    // discarded and toInt decides.
    if ( i == digits.size() )
    {
      ok = true;
      return negative ? -value : value;
    }
  }
  return text.toString().toInt( &ok, 10 );
}

// A part made only of blanks is kept as an empty string, so "1, ,2" gives three groups while
// "1,,2" gives two.
QStringList parseViewingGroups( const InstructionEntry &entry )
{
  QStringView value;
  if ( !entry.findValue( QLatin1String( "ViewingGroup:" ), value ) )
    return QStringList();
  return splitList( value, true );
}

bool parseHover( const InstructionEntry &entry )
{
  QStringView value;
  if ( !entry.findValue( QLatin1String( "Hover:" ), value ) )
    return false;
  return isTruthValue( value );
}

// Reads all display keys from one scanned entry. Numbers that do not read are stored as 0 and so
// look the same as an absent key.
DisplayParameters parseDisplayParameters( const InstructionEntry &entry )
{
  DisplayParameters params;
  params.viewingGroups = parseViewingGroups( entry );
  QStringView value;
  if ( entry.findValue( QLatin1String( "DrawingPriority:" ), value ) )
    params.drawingPriority = toInteger( value );
  if ( entry.findValue( QLatin1String( "DisplayPlane:" ), value ) )
    params.displayPlane = value.toString();
  if ( entry.findValue( QLatin1String( "ScaleMinimum:" ), value ) )
    params.scaleMinimum = toInteger( value );
  if ( entry.findValue( QLatin1String( "ScaleMaximum:" ), value ) )
    params.scaleMaximum = toInteger( value );
  params.hover = parseHover( entry );
  // Derived from the values, not from which keys were found: "DrawingPriority:0" does not make the
  // parameters present by itself. mergeDisplayParametersInto skips entries where this is false, so
  // a new display field has to be added here as well as there.
  params.present = !params.viewingGroups.isEmpty() || params.drawingPriority != 0 || params.scaleMinimum != 0
                   || params.scaleMaximum != 0 || !params.displayPlane.isEmpty() || params.hover;
  return params;
}

// A field is filled only while merged still holds zero or an empty value, so entries must be
// folded in list order. With priorities 0, 5 and 9 in turn, the 0 leaves the field open, 5 fills
// it and 9 is ignored.
void mergeDisplayParametersInto( DisplayParameters &merged, const DisplayParameters &entry )
{
  if ( !entry.present )
    return;
  if ( merged.viewingGroups.isEmpty() && !entry.viewingGroups.isEmpty() )
    merged.viewingGroups = entry.viewingGroups;
  if ( merged.drawingPriority == 0 )
    merged.drawingPriority = entry.drawingPriority;
  if ( merged.scaleMinimum == 0 )
    merged.scaleMinimum = entry.scaleMinimum;
  if ( merged.scaleMaximum == 0 )
    merged.scaleMaximum = entry.scaleMaximum;
  if ( merged.displayPlane.isEmpty() )
    merged.displayPlane = entry.displayPlane;
  // Hover is the exception to the first-value rule: one entry that sets it is enough, and no later
  // entry can clear it.
  if ( entry.hover )
    merged.hover = true;
  merged.present = true;
}

DisplayParameters mergeDisplayParameters( const QStringList &entries )
{
  DisplayParameters merged;
  for ( const QString &entry : entries )
    mergeDisplayParametersInto( merged, parseDisplayParameters( InstructionEntry( entry ) ) );
  return merged;
}

// An entry that starts with "PointSymbol" is committed to that form: when its brackets or quotes
// are incomplete the result is empty, and "PointInstruction:" is not tried.
QString parsePointInstruction( const InstructionEntry &entry )
{
  const QStringView e = entry.text();
  if ( e.startsWith( QLatin1String( "PointSymbol" ) ) )
  {
    const qsizetype open = e.indexOf( QLatin1Char( '(' ) );
    if ( open < 0 )
      return QString();
    const qsizetype close = e.indexOf( QLatin1Char( ')' ), open + 1 );
    if ( close < 0 )
      return QString();
    const QStringView inner = e.mid( open + 1, close - open - 1 ).trimmed();
    // Double quotes count only when there is no single quote between the brackets, and the closing
    // quote must be of the same kind as the opening one.
    QChar quote( QLatin1Char( '\'' ) );
    qsizetype first = inner.indexOf( quote );
    if ( first < 0 )
    {
      quote = QLatin1Char( '"' );
      first = inner.indexOf( quote );
      if ( first < 0 )
        return QString();
    }
    // Takes the next matching quote after the opening one, so text after the first quoted id is
    // ignored.
    const qsizetype last = inner.indexOf( quote, first + 1 );
    if ( last < 0 )
      return QString();
    return inner.mid( first + 1, last - first - 1 ).trimmed().toString();
  }
  return valueOf( entry, QLatin1String( "PointInstruction:" ) ).toString();
}

QString parseLineInstruction( const InstructionEntry &entry )
{
  return valueOf( entry, QLatin1String( "LineInstruction:" ) ).toString();
}

QString parseTextInstruction( const InstructionEntry &entry )
{
  // The escapes are decoded only after the value has been cut out. Decoded earlier, a ";" from
  // "&s" would be taken for the end of the item.
  return decodeInstructionText( valueOf( entry, QLatin1String( "TextInstruction:" ) ) );
}

QString parseAreaFillReference( const InstructionEntry &entry )
{
  return valueOf( entry, QLatin1String( "AreaFillReference:" ) ).toString();
}

QString parseColorFillToken( const InstructionEntry &entry )
{
  const QStringView value = valueOf( entry, QLatin1String( "ColorFill:" ) );
  const qsizetype comma = value.indexOf( QLatin1Char( ',' ) );
  // The comma must have something before it: "RED,0.5" gives "RED", while a value that begins with
  // a comma is returned whole and parseColorFillTransparency gives 0.0 for it.
  if ( comma > 0 )
    return value.left( comma ).trimmed().toString();
  return value.toString();
}

double parseColorFillTransparency( const InstructionEntry &entry )
{
  const QStringView value = valueOf( entry, QLatin1String( "ColorFill:" ) );
  const qsizetype comma = value.indexOf( QLatin1Char( ',' ) );
  if ( comma > 0 )
  {
    bool ok = false;
    // Everything after the first comma has to read as one number, so "RED,0.5,1" falls back to
    // 0.0. The number is passed on as written, without limiting its range.
    const double transparency = toNumber( value.mid( comma + 1 ).trimmed(), &ok );
    return ok ? transparency : 0.0;
  }
  return 0.0;
}

bool parseRotation( const InstructionEntry &entry, double &angle, bool &geographic )
{
  // Both outputs are set before the first return, so they hold defined values even when the result
  // is false.
  angle = 0.0;
  geographic = true;
  QStringView value;
  if ( !entry.findValue( QLatin1String( "Rotation:" ), value ) )
    return false;
  QStringView parts[2];
  if ( splitParts( value, parts, 2 ) < 2 )
    return false;
  if ( sameWord( parts[0], "GeographicCRS" ) )
    geographic = true;
  else if ( sameWord( parts[0], "PortrayalCRS" ) )
    geographic = false;
  else
    return false;
  bool ok = false;
  const double number = toNumber( parts[1], &ok );
  // An unreadable angle does not fail the call: the reference system was recognised, so the result
  // is true with an angle of 0.
  angle = ok ? number : 0.0;
  return true;
}

// Needs a mode and an offset; the third part is skipped, and the fourth is optional.
LinePlacementParams parseLinePlacement( const InstructionEntry &entry )
{
  LinePlacementParams params;
  QStringView value;
  if ( !entry.findValue( QLatin1String( "LinePlacement:" ), value ) )
    return params;
  QStringView parts[4];
  const int count = splitParts( value, parts, 4 );
  if ( count < 2 )
    return params;
  // "Relative" is already the default, so only "Absolute" changes the field. Any other word gives
  // the untouched default, with present false.
  if ( sameWord( parts[0], "Absolute" ) )
    params.relative = false;
  else if ( !sameWord( parts[0], "Relative" ) )
    return LinePlacementParams();
  bool ok = false;
  const double offset = toNumber( parts[1], &ok );
  params.offset = ok ? offset : 0.0;
  // With fewer than four parts fourthValue keeps its default of true; a fourth part other than
  // "true" or "1" makes it false.
  if ( count >= 4 )
    params.fourthValue = isTruthValue( parts[3] );
  params.present = true;
  return params;
}

SimpleLineStyleParams parseSimpleLineStyle( const InstructionEntry &entry )
{
  SimpleLineStyleParams params;
  const QLatin1String key( "SimpleLineStyle:" );
  const qsizetype at = entry.findKey( key );
  if ( at < 0 )
    return params;
  // The value runs to the end of the entry; only the colour is cut at the next item.
  QStringView parts[3];
  // Too few parts before the ";" can borrow commas from the next item: "a,b;X:c,d" splits into
  // "a", "b;X:c" and "d". The second part then fails as a number, which leaves valid false.
  if ( splitParts( entry.text().mid( at + key.size() ), parts, 3 ) < 3 )
    return params;
  params.dashName = parts[0].toString();
  bool widthOk = false;
  const double width = toNumber( parts[1], &widthOk );
  params.width = widthOk ? width : 0.0;
  QStringView colour = parts[2];
  // The third part may carry the following item along: from "dash,0.3,RED;X:1" it is "RED;X:1",
  // cut here to "RED".
  const qsizetype semicolon = colour.indexOf( QLatin1Char( ';' ) );
  if ( semicolon >= 0 )
    colour = colour.left( semicolon ).trimmed();
  params.colorToken = colour.toString();
  // The fields are filled even when this is false, so callers have to test valid before using
  // them. A width of 0 that was really written counts as valid.
  params.valid = !params.dashName.isEmpty() && widthOk && !params.colorToken.isEmpty();
  return params;
}

// Changes only what the entry's keys supply and leaves the rest of style alone, so calling it for
// one entry after another makes later entries override earlier ones. The present flag is only ever
// set here, not reset.
void applyTextStyle( TextStyleParams &style, const InstructionEntry &entry )
{
  QStringView value;
  bool ok = false;

  if ( entry.findValue( QLatin1String( "FontSize:" ), value ) )
  {
    const double size = toNumber( value, &ok );
    // A size that is zero, negative or unreadable keeps the one from an earlier entry.
    if ( ok && size > 0 )
    {
      style.fontSize = size;
      style.present = true;
    }
  }
  if ( entry.findValue( QLatin1String( "FontColor:" ), value ) && !value.isEmpty() )
  {
    style.fontColorToken = value.toString();
    style.present = true;
  }
  if ( entry.findValue( QLatin1String( "LocalOffset:" ), value ) )
  {
    QStringView parts[2];
    if ( splitParts( value, parts, 2 ) >= 2 )
    {
      bool okX = false;
      bool okY = false;
      const double x = toNumber( parts[0], &okX );
      const double y = toNumber( parts[1], &okY );
      // Unlike the other keys, a two-part offset replaces both coordinates even if one does not
      // read: "3,x" stores 3 and 0. Only a fully readable pair marks the style as present.
      style.offsetX = okX ? x : 0.0;
      style.offsetY = okY ? y : 0.0;
      if ( okX && okY )
        style.present = true;
    }
  }
  if ( entry.findValue( QLatin1String( "TextVerticalOffset:" ), value ) )
  {
    const double offset = toNumber( value, &ok );
    if ( ok )
    {
      style.verticalOffset = offset;
      style.present = true;
    }
  }
  if ( entry.findValue( QLatin1String( "TextAlignHorizontal:" ), value ) )
  {
    if ( sameWord( value, "Start" ) )
      style.alignHorizontal = 0;
    else if ( sameWord( value, "Center" ) )
      style.alignHorizontal = 1;
    else if ( sameWord( value, "End" ) )
      style.alignHorizontal = 2;
    // An unknown word leaves the earlier alignment in place. The test looks at the accumulated
    // style, so it can also hold because of an earlier entry, which had then set present already.
    if ( style.alignHorizontal >= 0 )
      style.present = true;
  }
  if ( entry.findValue( QLatin1String( "TextAlignVertical:" ), value ) )
  {
    if ( sameWord( value, "Top" ) )
      style.alignVertical = 0;
    else if ( sameWord( value, "Center" ) )
      style.alignVertical = 1;
    else if ( sameWord( value, "Bottom" ) )
      style.alignVertical = 2;
    if ( style.alignVertical >= 0 )
      style.present = true;
  }
}

// Starts from the unset defaults and passes one style through all entries in list order; an empty
// list returns those defaults.
TextStyleParams parseTextStyle( const QStringList &entries )
{
  TextStyleParams style;
  for ( const QString &entry : entries )
    applyTextStyle( style, InstructionEntry( entry ) );
  return style;
}

AugmentedRayParams parseAugmentedRay( const InstructionEntry &entry )
{
  AugmentedRayParams params;
  QStringView value;
  if ( !entry.findValue( QLatin1String( "AugmentedRay:" ), value ) )
    return params;
  QStringView parts[4];
  // All four parts are required, in the order crs, direction, length crs, length; with fewer, the
  // result keeps its defaults.
  if ( splitParts( value, parts, 4 ) < 4 )
    return params;
  bool directionOk = false;
  bool lengthOk = false;
  params.crs = parts[0].toString();
  params.direction = toFiniteNumber( parts[1], directionOk );
  params.lengthCrs = parts[2].toString();
  params.length = toFiniteNumber( parts[3], lengthOk );
  // toFiniteNumber hands back an infinity or NaN together with ok false, so the rejected number is
  // replaced to keep it out of the fields.
  if ( !directionOk )
    params.direction = 0.0;
  if ( !lengthOk )
    params.length = 0.0;
  params.valid = directionOk && lengthOk && !params.crs.isEmpty() && !params.lengthCrs.isEmpty();
  return params;
}

ArcByRadiusParams parseArcByRadius( const InstructionEntry &entry )
{
  ArcByRadiusParams params;
  QStringView value;
  if ( !entry.findValue( QLatin1String( "ArcByRadius:" ), value ) )
    return params;
  QStringView parts[5];
  if ( splitParts( value, parts, 5 ) < 5 )
    return params;
  double numbers[5];
  bool allOk = true;
  // Runs through all five numbers even after a failure, so each readable one reaches its field and
  // each rejected one becomes 0. One failure is enough to make valid false.
  for ( int i = 0; i < 5; ++i )
  {
    bool ok = false;
    numbers[i] = toFiniteNumber( parts[i], ok );
    if ( !ok )
    {
      numbers[i] = 0.0;
      allOk = false;
    }
  }
  params.centreX = numbers[0];
  params.centreY = numbers[1];
  params.radius = numbers[2];
  params.startAngle = numbers[3];
  params.sweepAngle = numbers[4];
  // Says that five finite numbers were read, not that the radius or the angles lie in a useful
  // range.
  params.valid = allOk;
  return params;
}

AugmentedPathParams parseAugmentedPath( const InstructionEntry &entry )
{
  AugmentedPathParams params;
  QStringView value;
  if ( !entry.findValue( QLatin1String( "AugmentedPath:" ), value ) )
    return params;
  // Blank names are dropped here, unlike in parseViewingGroups, so a value of only commas and
  // blanks counts as not present.
  params.crsNames = splitList( value, false );
  params.present = !params.crsNames.isEmpty();
  return params;
}

bool hasClearGeometry( const InstructionEntry &entry )
{
  // Looks through the whole text, not at one item's key. The word has no "k" or "s", as
  // containsWordNoCase requires.
  return containsWordNoCase( entry.text(), QLatin1String( "ClearGeometry" ) );
}

// The string forms scan the entry and hand it on.

QStringList parseViewingGroups( const QString &entry )
{
  // The InstructionEntry argument selects the overload above, so this is no recursion. The
  // temporary lives until the call has returned, and the result holds its own strings.
  return parseViewingGroups( InstructionEntry( entry ) );
}

bool parseHover( const QString &entry )
{
  return parseHover( InstructionEntry( entry ) );
}

DisplayParameters parseDisplayParameters( const QString &entry )
{
  return parseDisplayParameters( InstructionEntry( entry ) );
}

QString parsePointInstruction( const QString &entry )
{
  return parsePointInstruction( InstructionEntry( entry ) );
}

QString parseLineInstruction( const QString &entry )
{
  return parseLineInstruction( InstructionEntry( entry ) );
}

QString parseTextInstruction( const QString &entry )
{
  return parseTextInstruction( InstructionEntry( entry ) );
}

QString parseAreaFillReference( const QString &entry )
{
  return parseAreaFillReference( InstructionEntry( entry ) );
}

QString parseColorFillToken( const QString &entry )
{
  return parseColorFillToken( InstructionEntry( entry ) );
}

double parseColorFillTransparency( const QString &entry )
{
  return parseColorFillTransparency( InstructionEntry( entry ) );
}

bool parseRotation( const QString &entry, double &angle, bool &geographic )
{
  return parseRotation( InstructionEntry( entry ), angle, geographic );
}

LinePlacementParams parseLinePlacement( const QString &entry )
{
  return parseLinePlacement( InstructionEntry( entry ) );
}

SimpleLineStyleParams parseSimpleLineStyle( const QString &entry )
{
  return parseSimpleLineStyle( InstructionEntry( entry ) );
}

AugmentedRayParams parseAugmentedRay( const QString &entry )
{
  return parseAugmentedRay( InstructionEntry( entry ) );
}

ArcByRadiusParams parseArcByRadius( const QString &entry )
{
  return parseArcByRadius( InstructionEntry( entry ) );
}

AugmentedPathParams parseAugmentedPath( const QString &entry )
{
  return parseAugmentedPath( InstructionEntry( entry ) );
}

bool hasClearGeometry( const QString &entry )
{
  // Searches the text directly instead of building an InstructionEntry, since no item of the entry
  // has to be located.
  return containsWordNoCase( QStringView( entry ).trimmed(), QLatin1String( "ClearGeometry" ) );
}

bool isNullInstruction( const QString &entry )
{
  const QLatin1String null( "NullInstruction" );
  // Also guards the calls to front() and back() below, which need a non-empty string.
  if ( entry.size() < null.size() )
    return false;
  // Most entries start or end with a character that is neither a blank nor an "n" of any case:
  // they are told apart without trimming.
  const auto couldBound = []( QChar c ) {
    if ( c.isSpace() )
      return true;
    // ASCII without Qt's case tables, which are out of the cache by the time the rules have run.
    return c.unicode() < 0x80 ? c == QLatin1Char( 'n' ) || c == QLatin1Char( 'N' ) : c.toCaseFolded() == QLatin1Char( 'n' );
  };
  // "NullInstruction" begins and ends with an "n", so any other visible character at either end
  // rules it out; "NullInstruction;" is refused here because of its ";".
  if ( !couldBound( entry.front() ) || !couldBound( entry.back() ) )
    return false;
  const QStringView text = QStringView( entry ).trimmed();
  return text.size() == null.size() && text.compare( null, Qt::CaseInsensitive ) == 0;
}

void removeNullInstructions( QStringList &entries )
{
  // Searched before erasing: a list without any (most of them) is not detached from its copies.
  const auto first = std::find_if( entries.cbegin(), entries.cend(), isNullInstruction );
  if ( first == entries.cend() )
    return;
  // Starts again from begin() and does not reuse first: the non-const begin() may detach the list,
  // and first would still refer to the old shared data.
  entries.erase( std::remove_if( entries.begin(), entries.end(), isNullInstruction ), entries.end() );
}

bool hasShallowPattern( const QString &entry )
{
  // Every occurrence has its ":" at one of the entry's few colons; a plain loop finds them
  // cheaper than a search for each.
  const QLatin1String key( "AreaFillReference:" );
  const QLatin1String pattern( "DIAMOND1" );
  const QStringView text( entry );
  // A match needs eight characters after its colon, so the colon must lie before this index. The
  // size type is signed: for a text shorter than the pattern this is negative and the loop does
  // not run.
  const qsizetype last = text.size() - pattern.size();
  // Starts at the first index with room for the key up to its colon. In a text of exactly 26
  // characters, 18 for the key and 8 for the pattern, only index 17 is tried.
  for ( qsizetype colon = key.size() - 1; colon < last; ++colon )
  {
    // The cheap colon test comes first, so the views are compared only at colons. Case matters,
    // and what follows the pattern is not looked at, so a longer name that begins with it matches
    // too.
    if ( text.at( colon ) == QLatin1Char( ':' ) && text.mid( colon + 1, pattern.size() ) == pattern
         && text.mid( colon + 1 - key.size(), key.size() ) == key )
      return true;
  }
  return false;
}

QString decodeInstructionText( QStringView text )
{
  if ( !text.contains( QLatin1Char( '&' ) ) )
    return text.toString();
  // One pass from left to right, so a decoded "&" never starts another escape.
  QString decoded;
  // Each escape turns two characters into one, so the result cannot outgrow this reservation.
  decoded.reserve( text.size() );
  for ( qsizetype i = 0; i < text.size(); ++i )
  {
    const QChar c = text.at( i );
    // An "&" at the very end has no code after it and is copied as it is.
    if ( c == QLatin1Char( '&' ) && i + 1 < text.size() )
    {
      const QChar code = text.at( i + 1 );
      QChar plain;
      if ( code == QLatin1Char( 'a' ) )
        plain = QLatin1Char( '&' );
      else if ( code == QLatin1Char( 's' ) )
        plain = QLatin1Char( ';' );
      else if ( code == QLatin1Char( 'c' ) )
        plain = QLatin1Char( ':' );
      else if ( code == QLatin1Char( 'm' ) )
        plain = QLatin1Char( ',' );
      // A null plain marks an unknown code: only the "&" is then copied, and the next character
      // gets its own turn, so "&&a" becomes "&&".
      if ( !plain.isNull() )
      {
        decoded.append( plain );
        // Skips the code letter, so "&as" becomes "&s" and not ";".
        ++i;
        continue;
      }
    }
    decoded.append( c );
  }
  return decoded;
}
