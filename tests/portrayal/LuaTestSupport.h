#pragma once

// Small helpers for tests that look into the portrayal Lua state.

#include <QString>

#include <lua.hpp>

namespace LuaTest
{

//! dump(v): a stable text of any value (tables with sorted keys, functions and userdata left out);
//! CreateScaledDecimal(v, s) and the globals of the catalogue that the bridge reads.
inline const char *prelude()
{
  return R"lua(
    local sdmt = {}
    function CreateScaledDecimal(value, scale)
      return setmetatable({ Type = 'ScaledDecimal', Value = value, Scale = scale }, sdmt)
    end
    PrimitiveType = { Point = { Name = 'Point' }, MultiPoint = { Name = 'MultiPoint' },
                      Curve = { Name = 'Curve' }, Surface = { Name = 'Surface' } }
    function dump(v)
      local t = type(v)
      if t == 'table' then
        if getmetatable(v) == sdmt then return 'SD(' .. v.Value .. ',' .. v.Scale .. ')' end
        local keys = {}
        for k, x in pairs(v) do
          if type(x) ~= 'function' and type(x) ~= 'userdata' then keys[#keys + 1] = k end
        end
        table.sort(keys, function(a, b)
          if type(a) == type(b) then return a < b end
          return type(a) == 'number'
        end)
        local parts = {}
        for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. dump(v[k]) end
        return '{' .. table.concat(parts, ',') .. '}'
      elseif t == 'string' then
        return '"' .. v .. '"'
      end
      return tostring(v)
    end
  )lua";
}

//! Runs a chunk; returns the error message, or an empty text on success.
inline QString run( lua_State *L, const QString &code )
{
  const int top = lua_gettop( L );
  const QByteArray utf8 = code.toUtf8();
  QString error;
  if ( luaL_loadstring( L, utf8.constData() ) != 0 || lua_pcall( L, 0, 0, 0 ) != 0 )
    error = QString::fromUtf8( lua_tostring( L, -1 ) );
  lua_settop( L, top );
  return error;
}

//! dump() of a Lua expression, or "error: ..." when it fails.
inline QString eval( lua_State *L, const QString &expression )
{
  const int top = lua_gettop( L );
  const QByteArray utf8 = QStringLiteral( "return dump(%1)" ).arg( expression ).toUtf8();
  QString result;
  if ( luaL_loadstring( L, utf8.constData() ) != 0 || lua_pcall( L, 0, 1, 0 ) != 0 )
    result = QStringLiteral( "error: " ) + QString::fromUtf8( lua_tostring( L, -1 ) );
  else
    result = QString::fromUtf8( lua_tostring( L, -1 ) );
  lua_settop( L, top );
  return result;
}

//! Stores the value at \a index as the global \a name.
inline void setGlobal( lua_State *L, int index, const char *name )
{
  lua_pushvalue( L, index );
  lua_setglobal( L, name );
}

} // namespace LuaTest
