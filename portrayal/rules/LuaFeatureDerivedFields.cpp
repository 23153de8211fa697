// Derived fields of the feature table: what the rules read even where a dataset
// encodes it differently or not at all.

#include "portrayal/rules/AttributeInfo.h"
#include "portrayal/rules/AttributeNames.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/LuaTableWriter.h"
#include "portrayal/rules/LuaFeatureTable.h"
#include "portrayal/rules/Utf8Text.h"
#include "s101/S101Feature.h"

#include <QMap>
#include <QVarLengthArray>

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using FeatureTableDetail::Build;
using FeatureTableDetail::convertsToDouble;
using FeatureTableDetail::convertsToInt;
using FeatureTableDetail::isTrueText;

namespace
{

// The marker is itself an int, so an attribute whose value is INT_MIN counts as not given. Zero
// and other negative numbers remain ordinary values.
constexpr int absentInt = INT_MIN;

// Attribute names for the feature's lookups, which ignore case: plain ASCII in lower case.
using LowerCaseNames = std::initializer_list<QLatin1String>;

// The first value under any of the names (any depth), names in their order: under each name the
// first value that \a convert reads, unless \a absent takes it for none. \a absent when none.
template<typename T, typename Convert, typename Absent>
T firstValue( const S101Feature &feature, LowerCaseNames names, Convert convert, Absent absent, T none )
{
  // The names form the outer loop, so their order beats the feature's. With the names drval1 and
  // depthrangeminimumvalue, a feature listing depthrangeminimumvalue 5 before drval1 3 yields 3.
  for ( const QLatin1String &name : names )
  {
    for ( const FeatureAttribute &attribute : feature.attributes )
    {
      T value {};
      // Most names differ in length: those are passed over without a call.
      if ( attribute.name.size() == name.size() && isAttributeNamed( attribute.name, name ) && convert( attribute.value, value ) )
      {
        // A text that does not convert is passed over and the search goes on to the next attribute
        // of that name. A value that converts but counts as absent ends the search under this
        // name, and the next name is tried.
        if ( !absent( value ) )
          return value;
        break;
      }
    }
  }
  return none;
}

// The feature's first integer under any of the names, or absentInt.
int firstInt( const S101Feature &feature, LowerCaseNames names )
{
  return firstValue( feature, names, convertsToInt, []( int value ) { return value == absentInt; }, absentInt );
}

// NaN stands for none because 0 is a valid depth or sounding. Callers test the result with
// std::isnan or std::isfinite, never by comparing it.
double firstDouble( const S101Feature &feature, LowerCaseNames names )
{
  return firstValue( feature, names, convertsToDouble, []( double value ) { return std::isnan( value ); },
                     std::numeric_limits<double>::quiet_NaN() );
}

// Every integer under the name (any depth), in the feature's order.
QList<int> allInts( const S101Feature &feature, QLatin1String name )
{
  // Duplicates stay and texts that are no integer are skipped: the values "1", "x" and "1" give 1,
  // 1. The list is empty when nothing fits.
  QList<int> result;
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    int value = 0;
    if ( attribute.name.size() == name.size() && isAttributeNamed( attribute.name, name ) && convertsToInt( attribute.value, value ) )
      result.append( value );
  }
  return result;
}

QList<int> convertibleInts( const QStringList &values )
{
  QList<int> result;
  for ( const QString &value : values )
  {
    int number = 0;
    if ( convertsToInt( value, number ) )
      result.append( number );
  }
  return result;
}

// Values given under the older six-letter acronyms.
void pushAcronyms( Build &b )
{
  const S101Feature &f = b.feature;
  // The field as a QString literal too: the lookups in the feature's attributes make no copy.
  struct IntRow
  {
    const char *field;
    QString code;
    // A row marked true writes the acronym's value even when the feature carries the attribute
    // under its own code; the other rows give way to that attribute.
    bool always;
    // The names live as long as the row array because the rows are aggregates. A constructor
    // taking the list would leave this member pointing at names already destroyed.
    LowerCaseNames sources;
  };
  const IntRow intRows[] = {
    { "categoryOfObstruction", QStringLiteral( "categoryOfObstruction" ), true, { QLatin1String( "catobs" ) } },
    { "waterLevelEffect", QStringLiteral( "waterLevelEffect" ), true, { QLatin1String( "watlev" ) } },
    { "categoryOfWreck", QStringLiteral( "categoryOfWreck" ), false, { QLatin1String( "catwrk" ), QLatin1String( "categoryofwreck" ) } },
    { "marksNavigationalSystemOf", QStringLiteral( "marksNavigationalSystemOf" ), false,
      { QLatin1String( "marsys" ), QLatin1String( "marksofnavigationalsystemof" ), QLatin1String( "marksnavigationalsystemof" ) } },
    { "categoryOfBridge", QStringLiteral( "categoryOfBridge" ), false, { QLatin1String( "catbrg" ), QLatin1String( "categoryofbridge" ) } },
  };
  for ( const IntRow &row : intRows )
  {
    // With catobs 6 the table gets categoryOfObstruction 6 in any case, while catwrk is looked up
    // only when categoryOfWreck is not among the simple attributes.
    if ( !row.always && b.isSimple( row.code ) )
      continue;
    const int value = firstInt( f, row.sources );
    if ( value != absentInt )
      b.tables.set( b.table, row.field, LuaValue::integer( value ) );
  }

  struct RealRow
  {
    const char *field;
    QString code;
    LowerCaseNames sources;
  };
  // The order of the sources is their precedence, so drval1 serves as clearance depth only when no
  // defaultclearancedepth can be read. The same drval1 also feeds depthRangeMinimumValue in
  // pushMembersAndDefaults(): a lone drval1 of 10 fills both fields.
  const RealRow realRows[] = {
    { "valueOfSounding", QStringLiteral( "valueOfSounding" ), { QLatin1String( "valsou" ), QLatin1String( "valueofsounding" ) } },
    { "defaultClearanceDepth", QStringLiteral( "defaultClearanceDepth" ),
      { QLatin1String( "defaultclearancedepth" ), QLatin1String( "drval1" ) } },
    { "surroundingDepth", QStringLiteral( "surroundingDepth" ), { QLatin1String( "surroundingdepth" ), QLatin1String( "surend" ) } },
  };
  for ( const RealRow &row : realRows )
  {
    if ( b.isSimple( row.code ) )
      continue;
    const double value = firstDouble( f, row.sources );
    if ( !std::isnan( value ) )
      b.tables.set( b.table, row.field, LuaValue::scaledDecimal( value ) );
  }
}

// Loose sub-attributes copied into their complex attribute. Only the two built-in
// pairs: the catalogue's bindings would invent complex attributes (a topmark on every buoy
// that has a colour) that the feature does not have.
void pushLooseSubAttributes( Build &b )
{
  const QHash<QString, QString> &parents = builtInParentComplex();
  for ( const QString &key : b.simple.keys() )
  {
    // value() gives an empty string for a key without a built-in parent, which skips nearly every
    // attribute here. A loose orientationValue of 45 ends up as orientation.orientationValue,
    // unless the feature has an orientation of its own.
    const QString parent = parents.value( key );
    if ( parent.isEmpty() || b.isComplex( parent ) )
      continue;
    // The key comes from the map itself, so the lookup finds it. Only the first of several values
    // is copied, and first() relies on each list holding at least one.
    const QString &value = b.simple.find( key )->first();
    if ( value.isEmpty() )
      continue;

    const QByteArray parentName = parent.toUtf8();
    const QByteArray name = key.toUtf8();
    double number = 0;
    int integer = 0;
    // The catalogue's type decides first: a declared real that does not convert is left out.
    // Without one of the three types the text decides, as a number if it converts, else as a
    // string, so "45" becomes the number 45 even without a catalogue.
    if ( b.info && b.info->isReal( key ) )
    {
      if ( convertsToDouble( value, number ) )
        b.tables.set( b.table, parentName.constData(), name.constData(), LuaValue::number( number ) );
    }
    else if ( b.info && b.info->isBoolean( key ) )
    {
      b.tables.set( b.table, parentName.constData(), name.constData(), LuaValue::boolean( isTrueText( value.trimmed() ) ) );
    }
    else if ( b.info && b.info->isText( key ) )
    {
      b.tables.set( b.table, parentName.constData(), name.constData(), LuaValue::string( value ) );
    }
    else if ( convertsToDouble( value, number ) )
    {
      b.tables.set( b.table, parentName.constData(), name.constData(), LuaValue::number( number ) );
    }
    else if ( convertsToInt( value, integer ) )
    {
      b.tables.set( b.table, parentName.constData(), name.constData(), LuaValue::integer( integer ) );
    }
    else
    {
      b.tables.set( b.table, parentName.constData(), name.constData(), LuaValue::string( value ) );
    }
  }
}

// Light rhythm and surface fields given loose.
void pushLightRhythmAndSurface( Build &b )
{
  if ( const QStringList *nature = b.simple.find( QStringLiteral( "natureOfSurface" ) ) )
  {
    // The values "4" and "1" become two records, the first with natureOfSurface 4 and the second
    // with 1. When none converts, whatever surfaceCharacteristics held is left alone.
    const QList<int> values = convertibleInts( *nature );
    if ( !values.isEmpty() )
    {
      // One record per value, in place of whatever the table held there.
      b.tables.rawSetEmptyTable( b.table, "surfaceCharacteristics" );
      const int records = b.tables.subTable( b.table, "surfaceCharacteristics", LuaTableWriter::TableShape::Array );
      if ( records >= 0 )
      {
        for ( int i = 0; i < values.size(); ++i )
        {
          // Lua arrays start at 1, hence i + 1. appendTable leaves the record on the stack and the
          // pop after the set removes it, so the stack does not grow with the number of values. A
          // negative index means nothing was pushed, so the loop can be left without a pop.
          const int record = b.tables.appendTable( records, i + 1 );
          if ( record < 0 )
            break;
          b.tables.set( record, "natureOfSurface", LuaValue::integer( values.at( i ) ) );
          b.tables.pop();
        }
        b.tables.pop();
      }
    }
  }

  const QStringList *characteristic = b.simple.find( QStringLiteral( "lightCharacteristic" ) );
  int integer = 0;
  if ( characteristic && convertsToInt( characteristic->first(), integer ) )
    b.tables.set( b.table, "rhythmOfLight", "lightCharacteristic", LuaValue::integer( integer ) );

  if ( const QStringList *group = b.simple.find( QStringLiteral( "signalGroup" ) ) )
  {
    // Groups stay strings and are only trimmed. Blank ones are dropped, so "(2)", " " and "(1)"
    // give a list of two; when nothing is left the field is not written at all.
    QStringList groups;
    for ( const QString &value : *group )
    {
      const QString trimmed = value.trimmed();
      if ( !trimmed.isEmpty() )
        groups.append( trimmed );
    }
    if ( !groups.isEmpty() )
      b.tables.set( b.table, "rhythmOfLight", "signalGroup", LuaValue::strings( groups ) );
  }

  const QStringList *period = b.simple.find( QStringLiteral( "signalPeriod" ) );
  double number = 0;
  if ( period && convertsToDouble( period->first(), number ) )
    b.tables.set( b.table, "rhythmOfLight", "signalPeriod", LuaValue::scaledDecimal( number ) );
}

// The "!" fields, which the rules read as nil-if-missing.
void pushBangFields( Build &b )
{
  if ( b.info )
  {
    for ( const QString &key : b.simple.keys() )
    {
      // Only the attributes the catalogue marks as private are written here with their declared
      // type. The rest wait for the mirror below, which copies their plain field.
      if ( !b.info->privateAttributes.contains( key ) )
        continue;
      const QStringList &values = *b.simple.find( key );
      const Utf8Text name( key, '!' );
      const QString type = b.info->valueType( key );
      double number = 0;
      if ( type == QLatin1String( "real" ) )
      {
        if ( convertsToDouble( values.first(), number ) )
          b.tables.set( b.table, name.constData(), LuaValue::scaledDecimal( number ) );
      }
      else if ( type == QLatin1String( "text" ) )
      {
        b.tables.set( b.table, name.constData(), LuaValue::string( values.first() ) );
      }
      else if ( type == QLatin1String( "boolean" ) )
      {
        b.tables.set( b.table, name.constData(), LuaValue::boolean( isTrueText( values.first().trimmed() ) ) );
      }
      else
      {
        // Types other than real, text and boolean are written as a list of integers, even for a
        // single value. When none converts the field stays nil here, and the mirror below may
        // still fill it from the plain field.
        const QList<int> integers = convertibleInts( values );
        if ( !integers.isEmpty() )
          b.tables.set( b.table, name.constData(), LuaValue::integers( integers ) );
      }
    }
  }
  else
  {
    // Without a catalogue there is no list of private attributes, so these two are written by
    // name, with their types fixed here.
    const QStringList *range = b.simple.find( QStringLiteral( "valueOfNominalRange" ) );
    double number = 0;
    if ( range && convertsToDouble( range->first(), number ) )
      b.tables.set( b.table, "!valueOfNominalRange", LuaValue::scaledDecimal( number ) );
    if ( const QStringList *generation = b.simple.find( QStringLiteral( "signalGeneration" ) ) )
      b.tables.set( b.table, "!signalGeneration", LuaValue::integers( convertibleInts( *generation ) ) );
  }

  // Every other attribute the feature carries gets its "!" field too, holding the same value,
  // so that nil-if-missing reads (nominal range, clearances, topmark) see what is there.
  // featureName keeps the meaning the feature names gave it.
  auto mirror = [&b]( const QString &key ) {
    // pushFeatureName() leaves an array under featureName even for a feature without names.
    // Copying it would make "!featureName" non-nil there, and a nil-if-missing read would take the
    // feature for a named one.
    if ( key == QLatin1String( "featureName" ) )
      return;
    // The code follows its "!": one conversion gives both keys.
    const Utf8Text bang( key, '!' );
    // Fields written with their type above are no longer nil and so keep that value. The pointer
    // one past the start skips the "!": in "!status" it points at "status".
    b.tables.rawCopyFieldWhereNil( b.table, bang.constData() + 1, bang.constData() );
  };
  for ( const QString &key : b.simple.keys() )
    mirror( key );
  for ( const QString &key : b.complex.keys() )
    mirror( key );
}

// Multi-valued complex attributes rebuilt from loose sub-attributes.
void pushRebuiltComplexAttributes( Build &b )
{
  if ( b.info )
  {
    // Only the complex attributes that bind one of the loose attributes can have any, in the sorted order.
    QVarLengthArray<int, 16> positions;
    // Two loose attributes may belong to the same complex attribute, whose position is then
    // collected twice. Sorting brings equal positions together, which std::unique needs: 7, 3, 7
    // becomes 3, 7.
    for ( const QString &key : b.simple.keys() )
    {
      const auto parents = b.info->rebuiltComplexBySub.constFind( key );
      if ( parents == b.info->rebuiltComplexBySub.constEnd() )
        continue;
      for ( const int position : parents.value() )
        positions.append( position );
    }
    std::sort( positions.begin(), positions.end() );
    positions.erase( std::unique( positions.begin(), positions.end() ), positions.end() );
    for ( const int position : qAsConst( positions ) )
    {
      const QString &code = b.info->sortedMultiValuedComplex.at( position );
      if ( b.isComplex( code ) )
        continue;
      const QStringList subs = b.info->subAttributes.value( code );
      // The longest list of values decides the number of elements. With two values of one
      // sub-attribute and three of another, three elements are made and the third holds only the
      // second sub-attribute.
      int depth = 0;
      for ( const QString &sub : subs )
      {
        if ( const QStringList *values = b.simple.find( sub ) )
          depth = std::max( depth, static_cast<int>( values->size() ) );
      }
      if ( depth == 0 )
        continue;
      const Utf8Text name( code );
      // A field that an earlier step has filled, such as surfaceCharacteristics, is not rebuilt,
      // even when the feature does not carry it as a complex attribute.
      if ( !b.tables.rawIsNil( b.table, name.constData() ) )
        continue;

      const int outer = b.tables.subTable( b.table, name.constData(), LuaTableWriter::TableShape::Array );
      if ( outer < 0 )
        return;
      for ( int k = 0; k < depth; ++k )
      {
        const int element = b.tables.appendTable( outer, k + 1 );
        if ( element < 0 )
          break;
        for ( const QString &sub : subs )
        {
          const QStringList *values = b.simple.find( sub );
          // Value k of every sub-attribute goes into element k + 1. A list that is too short or a
          // blank value leaves out just that field, so the other values keep their element.
          if ( !values || k >= values->size() )
            continue;
          const QString &value = values->at( k );
          if ( value.trimmed().isEmpty() )
            continue;
          const Utf8Text subName( sub );
          const QString type = b.info->valueType( sub );
          double number = 0;
          int integer = 0;
          // A real that does not convert is dropped, while a value of any type not named here
          // falls back from integer to string, so that a code which is no number still reaches the
          // rules.
          if ( type == QLatin1String( "real" ) )
          {
            if ( convertsToDouble( value, number ) )
              b.tables.set( element, subName.constData(), LuaValue::scaledDecimal( number ) );
          }
          else if ( type == QLatin1String( "text" ) )
          {
            b.tables.set( element, subName.constData(), LuaValue::string( value ) );
          }
          else if ( type == QLatin1String( "boolean" ) )
          {
            b.tables.set( element, subName.constData(), LuaValue::boolean( isTrueText( value.trimmed() ) ) );
          }
          else if ( convertsToInt( value, integer ) )
          {
            b.tables.set( element, subName.constData(), LuaValue::integer( integer ) );
          }
          else
          {
            b.tables.set( element, subName.constData(), LuaValue::string( value ) );
          }
        }
        // Each pop matches one table: this one the element, the next one the outer array. Leaving
        // the element loop early still passes the outer pop, because a failed append has pushed
        // nothing to remove.
        b.tables.pop();
      }
      b.tables.pop();
    }
    return;
  }

  // Without a catalogue only the magnetic anomaly is rebuilt, as nothing tells which other loose
  // attributes belong together.
  const QStringList *anomaly = b.simple.find( QStringLiteral( "magneticAnomalyValue" ) );
  const QStringList *direction = b.simple.find( QStringLiteral( "referenceDirection" ) );
  if ( !anomaly && !direction )
    return;
  QList<double> anomalies;
  if ( anomaly )
  {
    for ( const QString &value : *anomaly )
    {
      double number = 0;
      if ( convertsToDouble( value, number ) )
        anomalies.append( number );
    }
  }
  const QList<int> directions = direction ? convertibleInts( *direction ) : QList<int>();
  const int outer = b.tables.subTable( b.table, "valueOfLocalMagneticAnomaly", LuaTableWriter::TableShape::Array );
  if ( outer < 0 )
    return;
  // The longer list sets the count. With one anomaly and two directions, the second element has a
  // referenceDirection and no magneticAnomalyValue.
  const int depth = std::max( anomalies.size(), directions.size() );
  for ( int k = 0; k < depth; ++k )
  {
    const int element = b.tables.appendTable( outer, k + 1 );
    if ( element < 0 )
      break;
    if ( k < anomalies.size() )
      b.tables.set( element, "magneticAnomalyValue", LuaValue::scaledDecimal( anomalies.at( k ) ) );
    if ( k < directions.size() )
      b.tables.set( element, "referenceDirection", LuaValue::integer( directions.at( k ) ) );
    b.tables.pop();
  }
  b.tables.pop();
}

// The sub-tables the light rules index without checking.
void completeLightSubTables( Build &b )
{
  lua_State *L = b.bridge.luaState();
  // The pushes below would shift a relative index, so it is made absolute first: with five values
  // on the stack, -1 becomes 5 - 1 + 1 = 5.
  const int table = b.table > 0 ? b.table : lua_gettop( L ) + b.table + 1;
  // At its deepest the walk holds four values: the sectors, one entry, its lightSector list and
  // one item of that list. That leaves two slots to spare.
  b.bridge.requireStack( 6 );

  lua_getfield( L, table, "rhythmOfLight" );
  // lua_getfield pushes nil for a missing field, so the pop after each test is needed whether or
  // not a table was found.
  if ( lua_istable( L, -1 ) )
    b.tables.ensureSubTable( lua_gettop( L ), "signalGroup" );
  lua_pop( L, 1 );

  lua_getfield( L, table, "sectorCharacteristics" );
  if ( lua_istable( L, -1 ) )
  {
    const int sectors = lua_gettop( L );
    const int sectorCount = static_cast<int>( lua_objlen( L, sectors ) );
    for ( int i = 1; i <= sectorCount; ++i )
    {
      lua_rawgeti( L, sectors, i );
      const int entry = lua_gettop( L );
      if ( lua_istable( L, entry ) )
      {
        // The two levels need different tables: signalGroup belongs to the sector entry, colour to
        // each item of the entry's lightSector list. Items that are no tables are skipped.
        b.tables.ensureSubTable( entry, "signalGroup" );
        lua_getfield( L, entry, "lightSector" );
        if ( lua_istable( L, -1 ) )
        {
          const int lightSectors = lua_gettop( L );
          const int count = static_cast<int>( lua_objlen( L, lightSectors ) );
          for ( int j = 1; j <= count; ++j )
          {
            lua_rawgeti( L, lightSectors, j );
            if ( lua_istable( L, -1 ) )
              b.tables.ensureSubTable( lua_gettop( L ), "colour" );
            lua_pop( L, 1 );
          }
        }
        lua_pop( L, 1 );
      }
      lua_pop( L, 1 );
    }
  }
  lua_pop( L, 1 );
}

// Light categories, colours and status.
void pushLightFields( Build &b )
{
  const S101Feature &f = b.feature;
  // Set even when the feature has no catlit, with an empty list, unless categoryOfLight is among
  // the simple attributes.
  if ( !b.isSimple( QStringLiteral( "categoryOfLight" ) ) )
    b.tables.set( b.table, "categoryOfLight", LuaValue::integers( allInts( f, QLatin1String( "catlit" ) ) ) );

  // Without a catalogue the type's name decides: any name containing "light", in whatever case, is
  // treated as a light.
  const bool light = b.info ? b.info->lightFeatureTypes.contains( f.typeName )
                            : f.typeName.contains( QLatin1String( "Light" ), Qt::CaseInsensitive );
  if ( light )
  {
    completeLightSubTables( b );

    const QStringList *colourValues = b.simple.find( QStringLiteral( "colour" ) );
    QList<int> colours = colourValues ? convertibleInts( *colourValues ) : QList<int>();
    // Only when the simple attribute gives no integer are the colours collected from any depth,
    // which takes in those given inside sub-attributes. The status below follows the same order.
    if ( colours.isEmpty() )
      colours = allInts( f, QLatin1String( "colour" ) );
    b.tables.set( b.table, "colour", LuaValue::integers( colours ) );

    const QStringList *statusValues = b.simple.find( QStringLiteral( "status" ) );
    QList<int> status = statusValues ? convertibleInts( *statusValues ) : QList<int>();
    if ( status.isEmpty() )
      status = allInts( f, QLatin1String( "status" ) );
    b.tables.set( b.table, "status", LuaValue::integers( status ) );
  }
  else if ( !b.isSimple( QStringLiteral( "status" ) ) )
  {
    // Unlike for a light, an empty status is not written here, so for other features the field
    // stays as the earlier steps left it.
    const QList<int> status = allInts( f, QLatin1String( "status" ) );
    if ( !status.isEmpty() )
      b.tables.set( b.table, "status", LuaValue::integers( status ) );
  }
}

// The feature's promoted members, depth range and empty defaults.
void pushMembersAndDefaults( Build &b )
{
  // The promoted members stand in for attributes the table lacks; what the data put there
  // under the attribute's own type stays. inTheWater is a boolean whatever the data gave.
  const S101Feature &f = b.feature;
  b.tables.setWhereNil( b.table, "visualProminence", LuaValue::integer( f.visualProminence ) );
  if ( !b.tables.rawIsBoolean( b.table, "inTheWater" ) )
    b.tables.set( b.table, "inTheWater", LuaValue::boolean( f.inTheWater ) );
  if ( !f.function.isEmpty() )
    b.tables.setWhereNil( b.table, "function", LuaValue::integers( f.function ) );
  // An elevation of exactly 0 counts as not given, as do NaN and the infinities; a negative one is
  // written.
  if ( std::isfinite( f.elevation ) && f.elevation != 0.0 )
    b.tables.setWhereNil( b.table, "elevation", LuaValue::number( f.elevation ) );

  // Here, in contrast to the elevation, 0 is written as a depth. These two fields also replace
  // what the table already held, since they use set() and not setWhereNil().
  const double minimum = firstDouble( f, { QLatin1String( "drval1" ), QLatin1String( "depthrangeminimumvalue" ) } );
  const double maximum = firstDouble( f, { QLatin1String( "drval2" ), QLatin1String( "depthrangemaximumvalue" ) } );
  if ( std::isfinite( minimum ) )
    b.tables.set( b.table, "depthRangeMinimumValue", LuaValue::scaledDecimal( minimum ) );
  if ( std::isfinite( maximum ) )
    b.tables.set( b.table, "depthRangeMaximumValue", LuaValue::scaledDecimal( maximum ) );

  // Without a simple restriction the field becomes an empty table whatever it held before, so a
  // rule can index it without a test for nil.
  if ( !b.isSimple( QStringLiteral( "restriction" ) ) )
    b.tables.rawSetEmptyTable( b.table, "restriction" );

  // The catalogue's list attributes that the feature lacks: some fifty per type, of which a rule
  // reads a few, so each is made when read.
  if ( b.info )
    b.tables.setAbsentLists( b.table, b.feature.typeName, b.info->emptyTableCodesFor( b.feature.typeName ) );
}

// One name of the feature while it is gathered, from either form. An entry without a name is not
// kept, even when it has a usage or a language.
struct NameEntry
{
  QString name;
  // Stays 1 when no usage is given or its text is no integer, and is then written as nameUsage
  // like any other.
  int usage = 1;
  QString language;
};

// Case folding keeps the length of every UTF-16 unit: a name of another length is rejected unread.
bool keyIs( const QString &key, std::initializer_list<QLatin1String> names )
{
  for ( const QLatin1String &name : names )
  {
    if ( key.size() == name.size() && key.compare( name, Qt::CaseInsensitive ) == 0 )
      return true;
  }
  return false;
}

} // namespace

// Maps each sub-attribute to its complex attribute, not the other way round. The table is built on
// the first call and lives until the program ends, so callers may keep the reference.
const QHash<QString, QString> &builtInParentComplex()
{
  static const QHash<QString, QString> parents {
    { QStringLiteral( "orientationValue" ), QStringLiteral( "orientation" ) },
    { QStringLiteral( "speedMaximum" ), QStringLiteral( "speed" ) } };
  return parents;
}

void pushFeatureName( LuaTableWriter &tables, int table, const S101Feature &feature )
{
  const QList<FeatureAttribute> &attributes = feature.attributes;
  // The code identifies an attribute when there is one, else its name. Acronyms such as OBJNAM are
  // thus recognised in either place.
  auto keyOf = []( const FeatureAttribute &a ) -> const QString & { return a.code.isEmpty() ? a.name : a.code; };
  const auto isName = []( const QString &key ) {
    return keyIs( key, { QLatin1String( "name" ), QLatin1String( "OBJNAM" ), QLatin1String( "NOBJNM" ) } );
  };
  const auto isUsage = []( const QString &key ) { return keyIs( key, { QLatin1String( "nameUsage" ), QLatin1String( "NMUSE" ) } ); };
  const auto isLanguage = []( const QString &key ) { return keyIs( key, { QLatin1String( "language" ), QLatin1String( "LANGU" ) } ); };

  QList<NameEntry> kept;

  // Complex form: featureName attributes with their sub-attributes.
  for ( int p = 0; p < attributes.size(); ++p )
  {
    const FeatureAttribute &parent = attributes.at( p );
    // A parentIndex of 0 marks an attribute without a parent; other values count from 1. The
    // children of the attribute at position 2 therefore carry parentIndex 3, which is the p + 1
    // tested below.
    if ( parent.parentIndex != 0 || !keyIs( keyOf( parent ), { QLatin1String( "featureName" ) } ) )
      continue;
    NameEntry entry;
    for ( const FeatureAttribute &child : attributes )
    {
      if ( child.parentIndex != p + 1 )
        continue;
      const QString &key = keyOf( child );
      int usage = 0;
      if ( isName( key ) )
        entry.name = child.value;
      else if ( isUsage( key ) )
      {
        if ( convertsToInt( child.value, usage ) )
          entry.usage = usage;
      }
      else if ( isLanguage( key ) )
        entry.language = child.value;
    }
    if ( !entry.name.isEmpty() )
      kept.append( entry );
  }

  // Flat form: loose names, with usage and language attached to the nearest name before them.
  if ( kept.isEmpty() )
  {
    // The map sorts the names by attribute index, and this is also the order in which they are
    // written. A second name with the same index replaces the text of the first.
    QMap<quint16, NameEntry> byIndex;
    for ( const FeatureAttribute &attribute : attributes )
    {
      const QString &key = keyOf( attribute );
      int usage = 0;
      if ( isName( key ) )
      {
        if ( !attribute.value.isEmpty() )
          byIndex[attribute.index].name = attribute.value;
      }
      else if ( isUsage( key ) )
      {
        if ( convertsToInt( attribute.value, usage ) )
        {
          // lowerBound finds the first name whose index is not smaller, and one step back is the
          // nearest name before. With names at 1 and 4, a usage at 3 goes to the name at 1 and one
          // at 5 to the name at 4. Without a name before it the usage is dropped. Only names
          // already met in the loop are in the map.
          auto it = byIndex.lowerBound( attribute.index );
          if ( it != byIndex.begin() )
            ( --it ).value().usage = usage;
        }
      }
      else if ( isLanguage( key ) )
      {
        if ( !attribute.value.isEmpty() )
        {
          auto it = byIndex.lowerBound( attribute.index );
          if ( it != byIndex.begin() )
            ( --it ).value().language = attribute.value;
        }
      }
    }
    for ( const NameEntry &entry : qAsConst( byIndex ) )
    {
      if ( !entry.name.isEmpty() )
        kept.append( entry );
    }
  }

  // Always a fresh array: the complex attribute itself may have been put here already.
  tables.rawSetEmptyTable( table, "featureName" );
  // A feature without a name ends here with an empty featureName array and without "!featureName".
  if ( kept.isEmpty() )
    return;
  const int array = tables.subTable( table, "featureName", LuaTableWriter::TableShape::Array );
  if ( array < 0 )
    return;
  for ( int i = 0; i < kept.size(); ++i )
  {
    const NameEntry &entry = kept.at( i );
    const int element = tables.appendTable( array, i + 1 );
    if ( element < 0 )
      break;
    tables.set( element, "name", LuaValue::string( entry.name ) );
    tables.set( element, "nameUsage", LuaValue::integer( entry.usage ) );
    if ( !entry.language.isEmpty() )
      tables.set( element, "language", LuaValue::string( entry.language ) );
    tables.pop();
  }
  tables.pop();
  if ( !kept.isEmpty() )
    tables.set( table, "!featureName", LuaValue::boolean( true ) );
}

// The order matters. pushLightRhythmAndSurface() runs before pushRebuiltComplexAttributes(), which
// leaves filled fields alone, and that one before pushLightFields(), so that rebuilt sectors are
// completed too. pushBangFields() copies the plain fields as they stand at that moment; what later
// steps change is not carried over. pushMembersAndDefaults() comes last because its defaults fill
// only what is still nil.
void FeatureTableDetail::pushDerivedFields( Build &b )
{
  pushAcronyms( b );
  pushFeatureName( b.tables, b.table, b.feature );
  pushLooseSubAttributes( b );
  pushLightRhythmAndSurface( b );
  pushBangFields( b );
  pushRebuiltComplexAttributes( b );
  pushLightFields( b );
  pushMembersAndDefaults( b );
}
