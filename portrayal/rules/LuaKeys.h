#pragma once

#include <lua.hpp>

#include <array>

/*
 * The fixed names the host reads and writes in the rules' tables for every feature, made Lua
 * strings once per state and held in the registry's first slots. Pushing one is an array read;
 * a name given as C text is hashed and looked up in the string table on every call.
 */
enum class LuaKey
{
  DrawingInstructions,
  FeaturePortrayal,
  //! One number per feature table: its position in the dataset's features (-1 outside) times 8 plus the geometry mode.
  FeatureRef,
  //! The primitive kind of a spatial association, beside its SpatialID.
  SpatialKind,
  FlattenedSpatialAssociations,
  PrimitiveType,
  GetFeatureNameCalled,
  Type,
  Name,
  SpatialAssociation,
  SpatialType,
  SpatialID,
  Orientation,
  Forward,
  Reverse,
  Point,
  MultiPoint,
  Curve,
  CompositeCurve,
  Surface,
  //! The metatable fields of the views the host makes.
  IndexEvent,
  NewIndexEvent,
  MetatableField,
  Count
};

namespace LuaKeys
{
constexpr std::array<const char *, static_cast<std::size_t>( LuaKey::Count )> names {
  "DrawingInstructions", "_featurePortrayal", "_featureRef", "_spatialKind", "FlattenedSpatialAssociations",
  "PrimitiveType", "GetFeatureNameCalled", "Type", "Name", "SpatialAssociation", "SpatialType", "SpatialID",
  "Orientation", "Forward", "Reverse", "Point", "MultiPoint", "Curve", "CompositeCurve", "Surface", "__index",
  "__newindex", "__metatable" };

inline int slotOf( LuaKey key )
{
  return static_cast<int>( key ) + 1;
}

//! Fills the registry's slots 1..Count; for a new state, before anything takes a registry reference.
inline void create( lua_State *L )
{
  for ( std::size_t i = 0; i < names.size(); ++i )
  {
    lua_pushstring( L, names[i] );
    lua_rawseti( L, LUA_REGISTRYINDEX, static_cast<int>( i ) + 1 );
  }
}

inline void push( lua_State *L, LuaKey key )
{
  lua_rawgeti( L, LUA_REGISTRYINDEX, slotOf( key ) );
}

//! table[key] as lua_getfield gets it, metamethods included.
inline void get( lua_State *L, int table, LuaKey key )
{
  if ( table < 0 && table > LUA_REGISTRYINDEX )
    table = lua_gettop( L ) + table + 1;
  push( L, key );
  lua_gettable( L, table );
}

//! table[key] = the value on top, popped, as lua_setfield sets it.
inline void set( lua_State *L, int table, LuaKey key )
{
  if ( table < 0 && table > LUA_REGISTRYINDEX )
    table = lua_gettop( L ) + table + 1;
  push( L, key );
  lua_insert( L, -2 );
  lua_settable( L, table );
}
} // namespace LuaKeys
