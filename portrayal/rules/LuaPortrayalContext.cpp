#include "portrayal/rules/LuaPortrayalContext.h"

#include "portrayal/rules/LuaSandbox.h"

#include <lua.hpp>

LuaPortrayalContext::LuaPortrayalContext( LuaSandbox &sandbox )
  : sandbox( sandbox )
  , featureCacheRef( LUA_NOREF )
{}

void LuaPortrayalContext::reset()
{
  featureCacheRef = LUA_NOREF;
}

int LuaPortrayalContext::getFeatures( lua_State *L )
{
  auto *context = static_cast<LuaPortrayalContext *>( lua_touserdata( L, lua_upvalueindex( 1 ) ) );
  size_t length = 0;
  const char *typeName = luaL_optlstring( L, 2, "", &length );
  const QString type = QString::fromUtf8( typeName, static_cast<int>( length ) );
  luaL_checkstack( L, 6, "portrayalContext:GetFeatures" );

  if ( context->featureCacheRef == LUA_NOREF )
  {
    lua_newtable( L );
    context->featureCacheRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, context->featureCacheRef );
  const int cache = lua_gettop( L );
  lua_pushlstring( L, typeName, length );
  lua_rawget( L, cache );
  if ( lua_istable( L, -1 ) )
    return 1;
  lua_pop( L, 1 );

  const int before = lua_gettop( L );
  // The provider builds on the state's own stack; called from a coroutine it is left out.
  if ( context->provider && L == context->sandbox.state() )
    context->provider( type );
  lua_settop( L, before + 1 );
  if ( !lua_istable( L, -1 ) )
  {
    lua_pop( L, 1 );
    lua_newtable( L );
  }
  lua_pushlstring( L, typeName, length );
  lua_pushvalue( L, -2 );
  lua_rawset( L, cache );
  return 1;
}

void LuaPortrayalContext::install( FeatureProvider featureProvider )
{
  provider = std::move( featureProvider );
  lua_State *L = sandbox.state();
  if ( !L || !lua_checkstack( L, 4 ) )
    return;
  clearFeatureCache();
  lua_createtable( L, 0, 2 );
  lua_pushliteral( L, "PortrayalContext" );
  lua_setfield( L, -2, "Type" );
  lua_pushlightuserdata( L, this );
  lua_pushcclosure( L, getFeatures, 1 );
  lua_setfield( L, -2, "GetFeatures" );
  sandbox.setGlobal( "portrayalContext" );
}

void LuaPortrayalContext::clearFeatureCache()
{
  lua_State *L = sandbox.state();
  if ( L && featureCacheRef != LUA_NOREF )
    luaL_unref( L, LUA_REGISTRYINDEX, featureCacheRef );
  featureCacheRef = LUA_NOREF;
}
