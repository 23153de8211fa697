#include "portrayal/rules/LuaLibraryCharges.h"

#include "portrayal/rules/LuaSandbox.h"

#include <lua.hpp>

#include <algorithm>

namespace
{
// What a wrapped function is charged for (its upvalue 2).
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

void chargeArguments( lua_State *L, int charge )
{
  if ( charge & ArgumentBytes )
    LuaSandbox::chargeWork( L, byteCharge( stringBytes( L, 1, lua_gettop( L ) ) ) );
}

// The \a results values on the top of the stack.
void chargeResults( lua_State *L, int charge, int results )
{
  const int top = lua_gettop( L );
  qint64 units = 0;
  if ( charge & ResultBytes )
    units += byteCharge( stringBytes( L, top - results + 1, top ) );
  if ( charge & ResultValues )
    units += results / LuaLibraryCharges::ValuesPerInstruction;
  LuaSandbox::chargeWork( L, units );
}

// Upvalue 1: the library function, which has no upvalues of its own and so runs in this frame as
// it would in its own; upvalue 2: the Charge flags.
int chargedInPlace( lua_State *L )
{
  const lua_CFunction function = lua_tocfunction( L, lua_upvalueindex( 1 ) );
  const int charge = static_cast<int>( lua_tointeger( L, lua_upvalueindex( 2 ) ) );
  chargeArguments( L, charge );
  const int results = function( L );
  chargeResults( L, charge, results );
  return results;
}

// As chargedInPlace, for a function with upvalues of its own (a wrapper of the sandbox's), which is called.
int chargedCall( lua_State *L )
{
  const int charge = static_cast<int>( lua_tointeger( L, lua_upvalueindex( 2 ) ) );
  chargeArguments( L, charge );
  lua_pushvalue( L, lua_upvalueindex( 1 ) );
  lua_insert( L, 1 );
  lua_call( L, lua_gettop( L ) - 1, LUA_MULTRET );
  const int results = lua_gettop( L );
  chargeResults( L, charge, results );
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

// Replaces t[name] of the table at \a table by a charged wrapper of it; leaves anything but a C function.
void wrap( lua_State *L, int table, const char *name, int charge )
{
  lua_getfield( L, table, name );
  if ( !lua_iscfunction( L, -1 ) )
  {
    lua_pop( L, 1 );
    return;
  }
  const bool closure = lua_getupvalue( L, -1, 1 ) != nullptr;
  if ( closure )
    lua_pop( L, 1 );
  lua_pushinteger( L, charge );
  lua_pushcclosure( L, closure ? chargedCall : chargedInPlace, 2 );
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
    int charge;
  } stringFunctions[] = {
    { "byte", ResultValues },
    { "char", ResultBytes },
    { "format", ArgumentBytes | ResultBytes },
    { "lower", ArgumentBytes | ResultBytes },
    { "reverse", ArgumentBytes | ResultBytes },
    { "sub", ResultBytes },
    { "upper", ArgumentBytes | ResultBytes },
  };
  for ( const auto &function : stringFunctions )
    wrap( L, stringTable, function.name, function.charge );
  // A numeral is read to its end, trailing spaces included.
  wrap( L, LUA_GLOBALSINDEX, "tonumber", ArgumentBytes );
  wrap( L, LUA_GLOBALSINDEX, "select", ResultValues );
  wrap( L, LUA_GLOBALSINDEX, "unpack", ResultValues );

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
