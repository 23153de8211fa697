#include "portrayal/rules/LuaLibraryCharges.h"

#include "portrayal/rules/LuaSandbox.h"

#include <lua.hpp>

#include <algorithm>

namespace
{
// What a wrapped function is charged for.
enum Charge
{
  //! The strings it is given, read in full.
  ArgumentBytes = 1,
  //! The strings it gives back, written and interned (or compared with the interned copy) in full.
  ResultBytes = 2,
  //! The values it gives back, moved one by one.
  ResultValues = 4,
};

std::size_t stringBytes( lua_State *L, int first, int last )
{
  std::size_t bytes = 0;
  for ( int i = first; i <= last; ++i )
  {
    if ( lua_type( L, i ) == LUA_TSTRING )
      bytes += lua_objlen( L, i );
  }
  return bytes;
}

qint64 byteCharge( std::size_t bytes )
{
  return static_cast<qint64>( bytes / LuaSandbox::BytesPerInstruction );
}

// Most calls, on short strings, come to no charge: the budget is left alone then.
void charge( lua_State *L, qint64 units )
{
  if ( units > 0 )
    LuaSandbox::chargeWork( L, units );
}

// The \a results values on the top of the stack.
void chargeResults( lua_State *L, int charges, int results )
{
  const int top = lua_gettop( L );
  qint64 units = 0;
  if ( charges & ResultBytes )
    units += byteCharge( stringBytes( L, top - results + 1, top ) );
  if ( charges & ResultValues )
    units += results / LuaLibraryCharges::ValuesPerInstruction;
  charge( L, units );
}

// Upvalue 1: the library function, which has no upvalues of its own and so runs in this frame as
// it would in its own.
template<int Charges>
int chargedInPlace( lua_State *L )
{
  const lua_CFunction function = lua_tocfunction( L, lua_upvalueindex( 1 ) );
  if ( Charges & ArgumentBytes )
    charge( L, byteCharge( stringBytes( L, 1, lua_gettop( L ) ) ) );
  const int results = function( L );
  chargeResults( L, Charges, results );
  return results;
}

// os.date: each conversion of the format is a call of strftime, which a format of millions of them repeats.
int boundedDate( lua_State *L )
{
  std::size_t length = 0;
  const char *format = luaL_optlstring( L, 1, "%c", &length );
  if ( length > static_cast<std::size_t>( LuaLibraryCharges::MaxDateFormat ) )
    return luaL_error( L, "date format of %d bytes is longer than %d", static_cast<int>( length ), LuaLibraryCharges::MaxDateFormat );
  const qint64 conversions = std::count( format, format + length, '%' );
  LuaSandbox::chargeWork( L, conversions * LuaLibraryCharges::DateConversionCost + byteCharge( length ) );
  const int results = lua_tocfunction( L, lua_upvalueindex( 1 ) )( L );
  chargeResults( L, ResultBytes, results );
  return results;
}

// Replaces t[name] of the table at \a table by \a wrapper with t[name] as its upvalue; leaves
// anything but a C function without upvalues.
void wrap( lua_State *L, int table, const char *name, lua_CFunction wrapper )
{
  lua_getfield( L, table, name );
  if ( !lua_iscfunction( L, -1 ) )
  {
    lua_pop( L, 1 );
    return;
  }
  if ( lua_getupvalue( L, -1, 1 ) )
  {
    lua_pop( L, 2 );
    return;
  }
  lua_pushcclosure( L, wrapper, 1 );
  lua_setfield( L, table, name );
}
} // namespace

namespace LuaLibraryCharges
{
void install( lua_State *L, int stringTable )
{
  const struct
  {
    const char *name;
    lua_CFunction wrapper;
  } stringFunctions[] = {
    { "byte", chargedInPlace<ResultValues> },
    { "char", chargedInPlace<ResultBytes> },
    { "format", chargedInPlace<ArgumentBytes | ResultBytes> },
    { "lower", chargedInPlace<ArgumentBytes | ResultBytes> },
    { "reverse", chargedInPlace<ArgumentBytes | ResultBytes> },
    { "sub", chargedInPlace<ResultBytes> },
    { "upper", chargedInPlace<ArgumentBytes | ResultBytes> },
  };
  for ( const auto &function : stringFunctions )
    wrap( L, stringTable, function.name, function.wrapper );
  // A numeral is read to its end, trailing spaces included.
  wrap( L, LUA_GLOBALSINDEX, "tonumber", chargedInPlace<ArgumentBytes> );
  wrap( L, LUA_GLOBALSINDEX, "select", chargedInPlace<ResultValues> );

  lua_getfield( L, LUA_GLOBALSINDEX, LUA_OSLIBNAME );
  if ( lua_istable( L, -1 ) )
  {
    lua_getfield( L, -1, "date" );
    if ( lua_iscfunction( L, -1 ) )
    {
      lua_pushcclosure( L, boundedDate, 1 );
      lua_setfield( L, -2, "date" );
    }
    else
    {
      lua_pop( L, 1 );
    }
  }
  lua_pop( L, 1 );
}

std::size_t frameStringBytes( lua_State *L )
{
  // Inside a count hook the stack is the running function's registers.
  const std::size_t bytes = stringBytes( L, 1, lua_gettop( L ) );
  return bytes > FreeFrameStringBytes ? bytes - FreeFrameStringBytes : 0;
}
} // namespace LuaLibraryCharges
