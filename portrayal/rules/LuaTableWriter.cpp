/*
 * Turns host values into Lua values and stores them in the tables the rules read, working on the
 * Lua stack with raw access for nearly all reads and writes. The set calls pick a row by the
 * value's kind and let it push one Lua value, then store it. Lists and sub-tables pass through
 * makeArray(), which makes them read-only and notes them while an array log is open; the log is
 * opened before the tables are built and ended once they are filled, so that restoreArrays() can
 * later undo changes. Registry slots, filled on first use, hold what outlives a call and are valid
 * for one Lua state only.
 */
#include "portrayal/rules/LuaTableWriter.h"

#include "portrayal/rules/LuaHostFunctions.h"
#include "portrayal/rules/LuaKeys.h"
#include "portrayal/rules/LuaSandbox.h"
#include "portrayal/rules/Utf8Text.h"

#include <lua.hpp>

#include <cmath>
#include <iterator>

namespace
{
// Largest integer a double holds exactly.
constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53

void pushUtf8( lua_State *L, const QString &text )
{
  // The byte count is passed along, so a zero byte inside the text does not cut it short. Lua
  // copies the bytes, which lets the converted text go when the function returns.
  const Utf8Text utf8( text );
  lua_pushlstring( L, utf8.constData(), static_cast<size_t>( utf8.size() ) );
}
} // namespace

bool LuaTableWriter::pushArray( lua_State *L, int size )
{
  if ( size == 0 )
  {
    LuaSandbox::pushEmptyList( L );
    // False tells the caller to stop: the list on the stack is shared, and an element written into
    // it would show up in every table that holds it.
    return false;
  }
  lua_createtable( L, size, 0 );
  makeArray( L );
  return true;
}

void LuaTableWriter::makeArray( lua_State *L )
{
  // The table is still empty here. The host fills it afterwards with raw writes, and the log keeps
  // only a reference until endArrayLog() reads the contents.
  LuaSandbox::makeArrayReadOnly( L, -1 );
  if ( arrayLogCount < 0 )
    return;
  // One table notes the arrays of every build, for as long as the build runs.
  if ( arrayLogRef == LUA_NOREF )
  {
    lua_newtable( L );
    arrayLogRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, arrayLogRef );
  // The log table is on top, so the new array is just below it at -2. The count goes up before the
  // write, which puts the first array at index 1.
  lua_pushvalue( L, -2 );
  lua_rawseti( L, -2, ++arrayLogCount );
  lua_pop( L, 1 );
}

void LuaTableWriter::clearArrayLog( lua_State *L )
{
  if ( arrayLogCount > 0 && arrayLogRef != LUA_NOREF && lua_checkstack( L, 2 ) )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, arrayLogRef );
    for ( int i = 1; i <= arrayLogCount; ++i )
    {
      // Setting each entry to nil lets Lua collect the arrays. The log table itself stays in its
      // registry slot for the next build.
      lua_pushnil( L );
      lua_rawseti( L, -2, i );
    }
    lua_pop( L, 1 );
  }
  arrayLogCount = -1;
}

void LuaTableWriter::beginArrayLog()
{
  lua_State *L = state();
  if ( !L )
    return;
  // A log left open by a build that failed is dropped.
  clearArrayLog( L );
  // Zero means open with nothing noted yet; makeArray() skips the log only for a negative count.
  arrayLogCount = 0;
}

void LuaTableWriter::endArrayLog()
{
  lua_State *L = state();
  if ( !L )
    return;
  // Unlike the other calls, a full stack raises a Lua error here instead of returning quietly.
  // With a state, every normal return leaves exactly one value on the stack, the log or nil.
  luaL_checkstack( L, 6, "array log" );
  if ( arrayLogCount <= 0 || arrayLogRef == LUA_NOREF )
  {
    arrayLogCount = -1;
    lua_pushnil( L );
    return;
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, arrayLogRef );
  const int arrays = lua_gettop( L );
  // The log is one flat array made at its size: per table, the table and what it holds now that
  // it is filled, an array as its length and elements, a record as minus its field count and its
  // keys and values. A table with nothing in it has nothing to put back.
  int entries = 0;
  // The first pass only counts, so that the log can be created at its full size. An array of 2
  // elements needs 2 + 2 = 4 entries, a record of 3 fields 2 + 2 * 3 = 8.
  for ( int i = 1; i <= arrayLogCount; ++i )
  {
    lua_rawgeti( L, arrays, i );
    const int length = static_cast<int>( lua_objlen( L, -1 ) );
    // Fields are counted only when the length is 0: a table with elements is logged by position,
    // and only the others as key and value pairs.
    const int fields = length > 0 ? 0 : LuaSandbox::fieldCount( L, lua_gettop( L ) );
    if ( length > 0 )
      entries += 2 + length;
    else if ( fields > 0 )
      entries += 2 + 2 * fields;
    lua_pop( L, 1 );
  }
  if ( entries == 0 )
  {
    clearArrayLog( L );
    lua_pop( L, 1 );
    lua_pushnil( L );
    return;
  }
  lua_createtable( L, entries, 0 );
  const int log = arrays + 1;
  int j = 0;
  // The second pass must meet the same tables with the same contents as the first. After an array
  // {7, 9} the log holds the table, 2, 7, 9 and j is 4.
  for ( int i = 1; i <= arrayLogCount; ++i )
  {
    lua_rawgeti( L, arrays, i );
    const int table = lua_gettop( L );
    const int length = static_cast<int>( lua_objlen( L, table ) );
    if ( length > 0 )
    {
      lua_pushvalue( L, table );
      lua_rawseti( L, log, ++j );
      lua_pushinteger( L, length );
      lua_rawseti( L, log, ++j );
      for ( int k = 1; k <= length; ++k )
      {
        lua_rawgeti( L, table, k );
        lua_rawseti( L, log, ++j );
      }
    }
    else
    {
      // The keys and values first, the table and its count before them once they are known.
      int fields = 0;
      lua_pushnil( L );
      while ( lua_next( L, table ) )
      {
        // lua_next needs the key again for its next step, so a copy goes into the log and the
        // original stays on the stack.
        lua_pushvalue( L, -2 );
        // With j = 4 the first key goes to slot 7 and its value to slot 8; slots 5 and 6 are kept
        // for the table and its count. A record of one field then moves j on to 8.
        lua_rawseti( L, log, j + 3 + 2 * fields );
        lua_rawseti( L, log, j + 4 + 2 * fields );
        ++fields;
      }
      if ( fields > 0 )
      {
        lua_pushvalue( L, table );
        lua_rawseti( L, log, j + 1 );
        lua_pushinteger( L, -fields );
        lua_rawseti( L, log, j + 2 );
        j += 2 + 2 * fields;
      }
    }
    lua_pop( L, 1 );
  }
  // This comes after both passes because it sets the count they loop over to -1. The finished log
  // refers to the tables itself, so they stay alive.
  clearArrayLog( L );
  lua_remove( L, arrays );
}

void LuaTableWriter::restoreArrays( lua_State *L, int log )
{
  // The pushes below would shift a relative index, so it is made absolute first.
  log = LuaSandbox::absoluteIndex( L, log );
  const int size = static_cast<int>( lua_objlen( L, log ) );
  int j = 1;
  while ( j < size )
  {
    lua_rawgeti( L, log, j );
    const int table = lua_gettop( L );
    lua_rawgeti( L, log, j + 1 );
    const int length = static_cast<int>( lua_tointeger( L, -1 ) );
    lua_pop( L, 1 );
    j += 2;
    // New fields are refused: only the fields the log holds can differ. An array's are read by position.
    for ( int k = 1; k <= length; ++k, ++j )
    {
      lua_rawgeti( L, table, k );
      lua_rawgeti( L, log, j );
      // The value now in the table was pushed first and the logged one is on top, so the raw write
      // takes the logged one and the pop after it drops the other. Unchanged elements are not
      // written.
      if ( !lua_rawequal( L, -1, -2 ) )
        lua_rawseti( L, table, k );
      else
        lua_pop( L, 1 );
      lua_pop( L, 1 );
    }
    // A record's count is negative and runs up to 0: -2 gives two passes of two slots each. For an
    // array the count is positive and this loop is skipped, just as a record skips the one above.
    for ( int field = length; field < 0; ++field, j += 2 )
    {
      // (key, value now, value made)
      lua_rawgeti( L, log, j );
      lua_pushvalue( L, -1 );
      lua_rawget( L, table );
      lua_rawgeti( L, log, j + 1 );
      if ( !lua_rawequal( L, -1, -2 ) )
      {
        // The value made replaces the value now, which leaves the key and the value made on the
        // stack as the raw write needs them.
        lua_replace( L, -2 );
        lua_rawset( L, table );
      }
      else
      {
        lua_pop( L, 3 );
      }
    }
    lua_pop( L, 1 );
  }
}

// No Lua call is made here: each registry slot starts as LUA_NOREF and is filled when first
// needed, and the count of -1 means that no array log is open.
LuaTableWriter::LuaTableWriter( LuaSandbox &sandbox )
  : sandbox( sandbox )
  , arrayLogRef( LUA_NOREF )
  , arrayLogCount( -1 )
  , scaledDecimalRef( LUA_NOREF )
  , scaledDecimalShapeRef( LUA_NOREF )
  , absentListMetatableRef( LUA_NOREF )
{}

void LuaTableWriter::reset()
{
  // The slots are forgotten without luaL_unref, since the registry they belonged to went with its
  // state. A number kept from it would name an unrelated slot in the next state.
  arrayLogRef = LUA_NOREF;
  arrayLogCount = -1;
  scaledDecimalRef = LUA_NOREF;
  scaledDecimalShapeRef = LUA_NOREF;
  // The map points into the deque, so both are emptied together. Tables of a live state hold the
  // same pointers, which is why the state must be closed before this runs.
  absentLists.clear();
  absentListSets.clear();
  absentListMetatableRef = LUA_NOREF;
}

lua_State *LuaTableWriter::state() const
{
  return sandbox.state();
}

// The first number of a row is the stack room its push needs, which callers must reserve before
// they call it. A list of scaled decimals asks for 9: the 8 of one decimal plus the array beneath
// it.
const LuaTableWriter::KindWriter &LuaTableWriter::writerOf( LuaValue::Kind kind )
{
  // One row per LuaValue::Kind, in its order. A list is an array table filled raw.
  static const KindWriter writers[] = {
    { 1, []( LuaTableWriter &, lua_State *L, const LuaValue &v ) { lua_pushboolean( L, v.toBool() ); } },
    { 1, []( LuaTableWriter &, lua_State *L, const LuaValue &v ) { lua_pushinteger( L, v.toInt() ); } },
    { 1, []( LuaTableWriter &, lua_State *L, const LuaValue &v ) { lua_pushnumber( L, v.toDouble() ); } },
    { 8, []( LuaTableWriter &w, lua_State *, const LuaValue &v ) { w.pushScaledDecimal( v.toDouble() ); } },
    { 1, []( LuaTableWriter &, lua_State *L, const LuaValue &v ) { pushUtf8( L, v.toString() ); } },
    { 2, []( LuaTableWriter &w, lua_State *L, const LuaValue &v ) {
        const QList<int> &values = v.toIntegers();
        if ( !w.pushArray( L, values.size() ) )
          return;
        int i = 0;
        for ( const int value : values )
        {
          lua_pushinteger( L, value );
          // The array lies under the value at -2. The increment comes first because Lua arrays
          // start at 1: a list of 4 and 6 becomes t[1] = 4 and t[2] = 6.
          lua_rawseti( L, -2, ++i );
        }
      } },
    { 9, []( LuaTableWriter &w, lua_State *L, const LuaValue &v ) {
        const QList<double> &values = v.toDoubles();
        if ( !w.pushArray( L, values.size() ) )
          return;
        int i = 0;
        for ( const double value : values )
        {
          w.pushScaledDecimal( value );
          lua_rawseti( L, -2, ++i );
        }
      } },
    { 2, []( LuaTableWriter &w, lua_State *L, const LuaValue &v ) {
        const QStringList &values = v.toStrings();
        if ( !w.pushArray( L, values.size() ) )
          return;
        int i = 0;
        for ( const QString &value : values )
        {
          pushUtf8( L, value );
          lua_rawseti( L, -2, ++i );
        }
      } },
  };
  // This catches a row that is missing at the end, not two rows that are swapped: the order has to
  // be kept by hand.
  static_assert( sizeof( writers ) / sizeof( writers[0] ) == static_cast<int>( LuaValue::Kind::StringList ) + 1,
                 "one writer per kind of value" );
  return writers[static_cast<int>( kind )];
}

void LuaTableWriter::set( int table, const char *name, const LuaValue &value )
{
  lua_State *L = state();
  const KindWriter &writer = writerOf( value.kind() );
  // The extra slot is for the name. When the stack cannot grow, the field is left unwritten and
  // the caller is not told.
  if ( !L || !lua_checkstack( L, writer.stackRoom + 1 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  // Raw: the records the host fills refuse the rules' writes.
  lua_pushstring( L, name );
  writer.push( *this, L, value );
  lua_rawset( L, table );
}

void LuaTableWriter::setWhereNil( int table, const char *name, const LuaValue &value )
{
  lua_State *L = state();
  const KindWriter &writer = writerOf( value.kind() );
  if ( !L || !lua_checkstack( L, writer.stackRoom + 2 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  lua_pushstring( L, name );
  // The read uses up the copy of the name; the original stays below as the key for the write.
  lua_pushvalue( L, -1 );
  lua_rawget( L, table );
  // Only nil counts as free: a field that holds false is kept.
  const bool taken = !lua_isnil( L, -1 );
  lua_pop( L, 1 );
  if ( taken )
  {
    lua_pop( L, 1 );
    return;
  }
  writer.push( *this, L, value );
  lua_rawset( L, table );
}

void LuaTableWriter::set( int table, const char *name, const char *key, const LuaValue &value )
{
  lua_State *L = state();
  const KindWriter &writer = writerOf( value.kind() );
  if ( !L || !lua_checkstack( L, writer.stackRoom + 3 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  pushSubTableRaw( table, name, TableShape::Record );
  lua_pushstring( L, key );
  writer.push( *this, L, value );
  // The stack holds the sub-table, the key and the value, so -3 is the sub-table. The pop that
  // follows removes it and leaves the stack as the caller had it.
  lua_rawset( L, -3 );
  lua_pop( L, 1 );
}

namespace
{
// The fields of the catalogue's scaled decimal, in the order its constructor sets them.
const char *const scaledDecimalFields[] = { "Type", "Value", "Scale", "Split", "ToNumber" };
// Positions in the shape table that learnScaledDecimalShape() stores. ScaledDecimalValues is 5 and
// has to stay last, because places 0 to 6 take slots 5 to 11: 12.5 has one decimal place and is
// looked up in slot 6.
enum ScaledDecimalPart
{
  ScaledDecimalType = 1,
  ScaledDecimalSplit,
  ScaledDecimalToNumber,
  ScaledDecimalMetatable,
  //! The made values by mantissa, one table for each number of decimal places from 0 to 6.
  ScaledDecimalValues,
};
constexpr int maxDecimalPlaces = 6;
} // namespace

// Every path leaves exactly one value on the stack, a scaled decimal or the plain number. The
// state is not checked here, so callers must have done it.
void LuaTableWriter::pushScaledDecimal( double value )
{
  lua_State *L = state();
  if ( scaledDecimalRef == LUA_NOREF )
  {
    // While the rules have no such function the slot stays LUA_NOREF, so the next value looks for
    // it again.
    sandbox.pushGlobal( "CreateScaledDecimal" );
    if ( !lua_isfunction( L, -1 ) )
    {
      lua_pop( L, 1 );
      lua_pushnumber( L, value );
      return;
    }
    scaledDecimalRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }

  // Decimal places, at most six.
  double c = std::fabs( value );
  int places = 0;
  // Multiplies by ten until c is whole to within 1e-7: 12.5 becomes 125 after one step. Adding
  // 1e-7 inside floor lets a product such as 28.999999999999996 pass for 29. NaN fails the
  // comparison and runs through all six steps.
  while ( places < maxDecimalPlaces && !( c - std::floor( c + 1e-7 ) < 1e-7 ) )
  {
    c *= 10.0;
    ++places;
  }
  // Only a mantissa that a double holds exactly is a valid scaled decimal; inf, NaN and
  // huge values stay plain numbers.
  const double mantissa = std::round( value * std::pow( 10.0, places ) );
  if ( !std::isfinite( mantissa ) || std::fabs( mantissa ) > exactIntegerLimit )
  {
    lua_pushnumber( L, value );
    return;
  }

  // The probes run once: any failure to learn the shape is stored as LUA_REFNIL and holds until
  // reset(). From then on each value calls the rules' function. luaL_ref gives LUA_REFNIL only for
  // nil, so the mark cannot be mistaken for a stored table.
  if ( scaledDecimalShapeRef == LUA_NOREF && !learnScaledDecimalShape() )
    scaledDecimalShapeRef = LUA_REFNIL;
  if ( scaledDecimalShapeRef == LUA_REFNIL )
  {
    if ( !callScaledDecimal( mantissa, places ) )
      lua_pushnumber( L, value );
    return;
  }

  // One read-only table per value, shared by every table the host fills: no rule changes a value
  // that other rules read, and a value met again costs a lookup. A key -0 is 0: -0 is made anew.
  const bool shared = !( mantissa == 0 && std::signbit( mantissa ) );
  lua_rawgeti( L, LUA_REGISTRYINDEX, scaledDecimalShapeRef );
  lua_rawgeti( L, -1, ScaledDecimalValues + places );
  lua_pushnumber( L, mantissa );
  lua_rawget( L, -2 );
  if ( shared && !lua_isnil( L, -1 ) )
  {
    // The stack is (shape, values, found). The found value takes the place of the shape and the
    // pop drops the values table, which leaves just the result.
    lua_replace( L, -3 );
    lua_pop( L, 1 );
    return;
  }
  lua_pop( L, 1 );
  // Moves the values table below the shape, so that the shape can be removed once the fields are
  // copied and the values table is still there for storing the result.
  lua_insert( L, -2 );

  // The table the constructor would make, field by field in its order.
  lua_createtable( L, 0, static_cast<int>( std::size( scaledDecimalFields ) ) );
  lua_rawgeti( L, -2, ScaledDecimalType );
  lua_setfield( L, -2, "Type" );
  lua_pushnumber( L, mantissa );
  lua_setfield( L, -2, "Value" );
  lua_pushinteger( L, places );
  lua_setfield( L, -2, "Scale" );
  lua_rawgeti( L, -2, ScaledDecimalSplit );
  lua_setfield( L, -2, "Split" );
  lua_rawgeti( L, -2, ScaledDecimalToNumber );
  lua_setfield( L, -2, "ToNumber" );
  // The metatable is set after the fields, so none of its metamethods can take part in the writes
  // above.
  lua_rawgeti( L, -2, ScaledDecimalMetatable );
  lua_setmetatable( L, -2 );
  lua_remove( L, -2 );
  LuaSandbox::pushReadOnlyView( L, LuaSandbox::KeepMetamethods );
  // (values, value)
  if ( shared )
  {
    lua_pushnumber( L, mantissa );
    lua_pushvalue( L, -2 );
    lua_rawset( L, -4 );
  }
  lua_remove( L, -2 );
}

bool LuaTableWriter::callScaledDecimal( double mantissa, int places )
{
  lua_State *L = state();
  lua_rawgeti( L, LUA_REGISTRYINDEX, scaledDecimalRef );
  // If the slot no longer holds a function it is given up, and the next pushScaledDecimal() looks
  // the global up afresh.
  if ( !lua_isfunction( L, -1 ) )
  {
    lua_pop( L, 1 );
    luaL_unref( L, LUA_REGISTRYINDEX, scaledDecimalRef );
    scaledDecimalRef = LUA_NOREF;
    return false;
  }
  lua_pushnumber( L, mantissa );
  lua_pushinteger( L, places );
  // The function belongs to the rules and may raise an error. The protected call turns that into
  // false, and pushScaledDecimal() then falls back to the plain number.
  if ( lua_pcall( L, 2, 1, 0 ) != 0 )
  {
    lua_pop( L, 1 );
    return false;
  }
  return true;
}

bool LuaTableWriter::learnScaledDecimalShape()
{
  // Two answers of the function must be plain tables of exactly the five fields, the values
  // given back as they went in, the rest and the metatable the same in both.
  lua_State *L = state();
  if ( !lua_checkstack( L, 12 ) )
    return false;
  const int base = lua_gettop( L );
  const auto fail = [&]() {
    lua_settop( L, base );
    return false;
  };
  // The probes differ in mantissa, sign and places, so a function that ignores or changes its
  // arguments does not pass both. The second one stands for -12.345.
  const struct
  {
    double mantissa;
    int places;
  } probes[] = { { 0, 0 }, { -12345, 3 } };
  for ( const auto &probe : probes )
  {
    if ( !callScaledDecimal( probe.mantissa, probe.places ) )
      return fail();
    const int answer = lua_gettop( L );
    if ( !lua_istable( L, answer ) || !lua_getmetatable( L, answer ) )
      return fail();
    // lua_getmetatable pushes only when there is a metatable. Here its presence is all that
    // matters; the two are compared further down.
    lua_pop( L, 1 );
    int fields = 0;
    lua_pushnil( L );
    while ( lua_next( L, answer ) )
    {
      lua_pop( L, 1 );
      ++fields;
    }
    if ( fields != static_cast<int>( std::size( scaledDecimalFields ) ) )
      return fail();
    // The fields land above the answer in the order of the list: Type at answer + 1, Value, Scale,
    // Split, and ToNumber at answer + 5. The checks below count on that order.
    for ( const char *field : scaledDecimalFields )
      lua_getfield( L, answer, field );
    const int type = answer + 1;
    size_t length = 0;
    // The types are checked before reading because Lua would convert: lua_tolstring turns a number
    // into a string in place, and lua_tonumber accepts a string of digits.
    const char *typeName = lua_type( L, type ) == LUA_TSTRING ? lua_tolstring( L, type, &length ) : nullptr;
    if ( !typeName || qstrcmp( typeName, "ScaledDecimal" ) != 0 || lua_type( L, type + 1 ) != LUA_TNUMBER
         || lua_tonumber( L, type + 1 ) != probe.mantissa || lua_type( L, type + 2 ) != LUA_TNUMBER
         || lua_tonumber( L, type + 2 ) != probe.places || !lua_isfunction( L, type + 3 ) || !lua_isfunction( L, type + 4 ) )
      return fail();
    // Drops the five fields and keeps the answer, so the two answers end up at base + 1 and base +
    // 2.
    lua_settop( L, answer );
  }
  // Both answers are on the stack: their shared parts must be the same values.
  const int first = base + 1;
  const int second = base + 2;
  for ( const char *field : { "Type", "Split", "ToNumber" } )
  {
    lua_getfield( L, first, field );
    lua_getfield( L, second, field );
    // Functions are equal only when they are the same object. A constructor that creates new
    // closures at each call fails here, since its parts could not be shared.
    const bool same = lua_rawequal( L, -1, -2 );
    lua_pop( L, 2 );
    if ( !same )
      return fail();
  }
  lua_getmetatable( L, first );
  lua_getmetatable( L, second );
  if ( !lua_rawequal( L, -1, -2 ) )
    return fail();
  lua_pop( L, 2 );

  lua_createtable( L, ScaledDecimalValues + maxDecimalPlaces, 0 );
  const int shape = lua_gettop( L );
  lua_getfield( L, first, "Type" );
  lua_rawseti( L, shape, ScaledDecimalType );
  lua_getfield( L, first, "Split" );
  lua_rawseti( L, shape, ScaledDecimalSplit );
  lua_getfield( L, first, "ToNumber" );
  lua_rawseti( L, shape, ScaledDecimalToNumber );
  lua_getmetatable( L, first );
  lua_rawseti( L, shape, ScaledDecimalMetatable );
  // The values no table holds any more may go.
  lua_createtable( L, 0, 1 );
  lua_pushliteral( L, "v" );
  lua_setfield( L, -2, "__mode" );
  for ( int places = 0; places <= maxDecimalPlaces; ++places )
  {
    lua_newtable( L );
    lua_pushvalue( L, -2 );
    lua_setmetatable( L, -2 );
    lua_rawseti( L, shape, ScaledDecimalValues + places );
  }
  lua_pop( L, 1 );
  scaledDecimalShapeRef = luaL_ref( L, LUA_REGISTRYINDEX );
  lua_settop( L, base );
  return true;
}

void LuaTableWriter::setPrimitiveType( int table, LuaKey primitiveName )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 4 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  LuaKeys::get( L, LUA_GLOBALSINDEX, LuaKey::PrimitiveType );
  if ( lua_istable( L, -1 ) )
  {
    LuaKeys::get( L, -1, primitiveName );
    // Both branches leave one value on top for the write below. A name the global table does not
    // have gives nil, which clears the field.
    lua_remove( L, -2 );
  }
  else
  {
    lua_pop( L, 1 );
    lua_pushnil( L );
  }
  LuaKeys::set( L, table, LuaKey::PrimitiveType );
}

// The index must be absolute and the stack room reserved, since this pushes before it uses the
// table and checks neither.
void LuaTableWriter::pushSubTableRaw( int table, const char *name, TableShape shape )
{
  lua_State *L = state();
  lua_pushstring( L, name );
  lua_rawget( L, table );
  // The empty list is every feature's: a table goes in its place.
  if ( lua_istable( L, -1 ) && !LuaSandbox::isEmptyList( L, -1 ) )
  {
    LuaSandbox::readThrough( L, -1 );
    return;
  }
  lua_pop( L, 1 );
  lua_pushstring( L, name );
  // Leaves (table to fill, key, table for the rules). The raw write takes the upper two, so the
  // table to fill remains on the stack for the caller.
  pushNewTable( shape );
  lua_rawset( L, table );
}

void LuaTableWriter::pushNewTable( TableShape )
{
  // (key) -> (table the host fills, key, what the rules get of it).
  lua_State *L = state();
  lua_newtable( L );
  // From (key, t) this gives (t, key), and the next push gives (t, key, t). makeArray() then works
  // on the top one.
  lua_insert( L, -2 );
  lua_pushvalue( L, -2 );
  // A record is as read-only as an array: no new field, and what a rule writes over is put back.
  makeArray( L );
}

int LuaTableWriter::appendTable( int table, int i )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 6 ) )
    return -1;
  table = LuaSandbox::absoluteIndex( L, table );
  // The position is used as given: a value already at i is replaced, and calls that skip a number
  // leave a gap in the array.
  lua_pushinteger( L, i );
  pushNewTable( TableShape::Record );
  lua_rawset( L, table );
  return lua_gettop( L );
}

int LuaTableWriter::arrayLength( int table ) const
{
  lua_State *L = state();
  return L ? static_cast<int>( lua_objlen( L, table ) ) : 0;
}

int LuaTableWriter::nestedArrayLength( int table, const char *name, const char *key ) const
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 3 ) )
    return -1;
  table = LuaSandbox::absoluteIndex( L, table );
  const int top = lua_gettop( L );
  int length = -1;
  lua_pushstring( L, name );
  lua_rawget( L, table );
  if ( lua_istable( L, -1 ) )
  {
    LuaSandbox::readThrough( L, -1 );
    lua_pushstring( L, key );
    lua_rawget( L, -2 );
    if ( lua_istable( L, -1 ) )
      length = static_cast<int>( lua_objlen( L, -1 ) );
  }
  // Resetting the top drops whatever was pushed, however far the lookup got. A result of 0 means
  // an array with nothing in it, as opposed to -1 for no table.
  lua_settop( L, top );
  return length;
}

int LuaTableWriter::subTable( int table, const char *name, TableShape shape )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 8 ) )
    return -1;
  table = LuaSandbox::absoluteIndex( L, table );
  pushSubTableRaw( table, name, shape );
  return lua_gettop( L );
}

int LuaTableWriter::rawType( int table, const char *name ) const
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 2 ) )
    return LUA_TNONE;
  table = LuaSandbox::absoluteIndex( L, table );
  lua_pushstring( L, name );
  lua_rawget( L, table );
  const int type = lua_type( L, -1 );
  lua_pop( L, 1 );
  return type;
}

// Also true when rawType() could not look, for want of a state or of stack room. rawIsBoolean()
// answers false in that case.
bool LuaTableWriter::rawIsNil( int table, const char *name ) const
{
  const int type = rawType( table, name );
  return type == LUA_TNIL || type == LUA_TNONE;
}

bool LuaTableWriter::rawIsBoolean( int table, const char *name ) const
{
  return rawType( table, name ) == LUA_TBOOLEAN;
}

bool LuaTableWriter::rawIsTrue( int table, LuaKey name ) const
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 2 ) )
    return false;
  table = LuaSandbox::absoluteIndex( L, table );
  LuaKeys::push( L, name );
  lua_rawget( L, table );
  // Follows Lua's rule for truth: the number 0 and the empty string count as true.
  const bool isTrue = lua_toboolean( L, -1 ) != 0;
  lua_pop( L, 1 );
  return isTrue;
}

void LuaTableWriter::rawSetEmptyTable( int table, const char *name )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 2 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  lua_pushstring( L, name );
  // Replaces whatever the field held. The list is shared, so it is not to be filled: subTable()
  // puts a new table in its place when one is needed.
  LuaSandbox::pushEmptyList( L );
  lua_rawset( L, table );
}

void LuaTableWriter::rawCopyFieldWhereNil( int table, const char *source, const char *target )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 3 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  // Each key is made a Lua string once: the target's is read and then written.
  lua_pushstring( L, target );
  lua_pushvalue( L, -1 );
  lua_rawget( L, table );
  if ( !lua_isnil( L, -1 ) )
  {
    lua_pop( L, 2 );
    return;
  }
  lua_pop( L, 1 );
  lua_pushstring( L, source );
  lua_rawget( L, table );
  if ( lua_isnil( L, -1 ) )
  {
    lua_pop( L, 2 );
    return;
  }
  // The target's name is still below the value read, so the two form the pair to write. A table is
  // copied by reference: both fields then hold the same one.
  lua_rawset( L, table );
}

void LuaTableWriter::setAbsentLists( int table, const QString &typeName, const QList<QByteArray> &codes )
{
  lua_State *L = state();
  if ( !L || codes.isEmpty() || !lua_checkstack( L, 4 ) )
    return;
  table = LuaSandbox::absoluteIndex( L, table );
  // The set is looked up by type name alone. Codes passed later under the same name are not read,
  // so a type must come with the same codes each time.
  auto lists = absentLists.constFind( typeName );
  if ( lists == absentLists.constEnd() )
  {
    // The codes become the keys of a set: a and b give { a = true, b = true }.
    lua_createtable( L, 0, codes.size() );
    for ( const QByteArray &code : codes )
    {
      lua_pushlstring( L, code.constData(), static_cast<size_t>( code.size() ) );
      lua_pushboolean( L, 1 );
      lua_rawset( L, -3 );
    }
    // A deque does not move its elements when it grows at the end. The map and the light userdata
    // in the Lua tables keep pointers to them, which a growing vector would break.
    absentListSets.push_back( { luaL_ref( L, LUA_REGISTRYINDEX ) } );
    lists = absentLists.insert( typeName, &absentListSets.back() );
  }
  lua_pushstring( L, LuaHost::absentListsKey );
  lua_pushlightuserdata( L, const_cast<LuaHost::AbsentLists *>( lists.value() ) );
  lua_rawset( L, table );

  // A metatable the table already has is kept, and the set stored above is then left for that one
  // to read.
  if ( lua_getmetatable( L, table ) )
  {
    lua_pop( L, 1 );
    return;
  }
  if ( absentListMetatableRef == LUA_NOREF )
  {
    lua_createtable( L, 0, 2 );
    LuaHost::pushFeatureTableIndex( L, 0 );
    lua_setfield( L, -2, "__index" );
    // Shared by many tables: out of the rules' reach.
    LuaSandbox::sealMetatable( L );
    absentListMetatableRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, absentListMetatableRef );
  lua_setmetatable( L, table );
}

void LuaTableWriter::ensureSubTable( int table, const char *name )
{
  lua_State *L = state();
  // Writing a field into the shared empty list would change every table that holds it, so it is
  // turned away here.
  if ( !L || !lua_checkstack( L, 4 ) || LuaSandbox::isEmptyList( L, table ) )
    return;
  // The table the rules read is a view: the host writes into what it reads.
  lua_pushvalue( L, table );
  LuaSandbox::readThrough( L, -1 );
  // This read follows metatables, unlike the raw ones elsewhere: a list that an __index supplies
  // counts as present and is not replaced.
  lua_getfield( L, -1, name );
  const bool missing = lua_isnil( L, -1 );
  lua_pop( L, 1 );
  if ( missing )
  {
    lua_pushstring( L, name );
    LuaSandbox::pushEmptyList( L );
    lua_rawset( L, -3 );
  }
  lua_pop( L, 1 );
}

void LuaTableWriter::pop()
{
  lua_State *L = state();
  // Does nothing on an empty stack. What lies on top is not checked, so calls have to pair with
  // subTable() and appendTable(), the last one pushed popped first.
  if ( L && lua_gettop( L ) > 0 )
    lua_pop( L, 1 );
}
