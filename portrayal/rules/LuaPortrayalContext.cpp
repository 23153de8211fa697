/*
 * Gives Lua rules a global table whose GetFeatures function answers with an array that a C++
 * callback builds. install() stores the callback and binds the object's address to the function,
 * so the object must stay in place while scripts can call it. The callback pushes on the main
 * state's stack; a call from a coroutine runs it there and carries the answer over through the
 * registry, which both share.
 */
#include "portrayal/rules/LuaPortrayalContext.h"

#include "portrayal/rules/LuaSandbox.h"

#include <lua.hpp>

namespace
{
// What provideOnState() needs: the provider and the type name.
struct Request
{
  const LuaPortrayalContext::FeatureProvider *provider;
  const QString *typeName;
  //! Registry slot of the answer.
  int answer;
};
} // namespace

LuaPortrayalContext::LuaPortrayalContext( LuaSandbox &sandbox )
  : sandbox( sandbox )
{}

int LuaPortrayalContext::provideOnState( lua_State *L )
{
  auto *request = static_cast<Request *>( lua_touserdata( L, 1 ) );
  const int before = lua_gettop( L );
  ( *request->provider )( *request->typeName );
  // Leaves exactly one value for luaL_ref to take, nil if the provider pushed none.
  lua_settop( L, before + 1 );
  request->answer = luaL_ref( L, LUA_REGISTRYINDEX );
  return 0;
}

int LuaPortrayalContext::getFeatures( lua_State *L )
{
  auto *context = static_cast<LuaPortrayalContext *>( lua_touserdata( L, lua_upvalueindex( 1 ) ) );
  size_t length = 0;
  const char *typeName = luaL_optlstring( L, 2, "", &length );
  const QString type = QString::fromUtf8( typeName, static_cast<int>( length ) );
  luaL_checkstack( L, 6, "portrayalContext:GetFeatures" );
  lua_State *main = context->sandbox.state();
  const int before = lua_gettop( L );
  if ( context->provider && L == main )
  {
    context->provider( type );
  }
  else if ( context->provider && main )
  {
    // From a coroutine: the provider builds on the state's own stack, which waits for the coroutine.
    if ( !lua_checkstack( main, 4 ) )
      return luaL_error( L, "portrayalContext:GetFeatures: Lua stack exhausted" );
    const int mainTop = lua_gettop( main );
    Request request { &context->provider, &type, LUA_REFNIL };
    // An error raised on the main state must not jump past the coroutine's running frames, so it
    // is caught here and raised again on L.
    if ( lua_cpcall( main, provideOnState, &request ) != 0 )
    {
      // Copied, because the lua_settop below drops the message from the stack.
      const QByteArray message = lua_isstring( main, -1 ) ? QByteArray( lua_tostring( main, -1 ) ) : QByteArrayLiteral( "error" );
      lua_settop( main, mainTop );
      return luaL_error( L, "portrayalContext:GetFeatures: %s", message.constData() );
    }
    lua_settop( main, mainTop );
    lua_rawgeti( L, LUA_REGISTRYINDEX, request.answer );
    luaL_unref( L, LUA_REGISTRYINDEX, request.answer );
  }
  // Keeps one value whatever the provider pushed: with before at 2, the top becomes 3. Anything
  // but a table is then replaced by an empty one.
  lua_settop( L, before + 1 );
  if ( !lua_istable( L, -1 ) )
  {
    lua_pop( L, 1 );
    lua_newtable( L );
  }
  // A new array each call: a rule that asks again and again pays for what it is handed.
  LuaSandbox::chargeWork( L, static_cast<qint64>( lua_objlen( L, -1 ) ) );
  return 1;
}

void LuaPortrayalContext::install( FeatureProvider featureProvider )
{
  provider = std::move( featureProvider );
  lua_State *L = sandbox.state();
  if ( !L || !lua_checkstack( L, 4 ) )
    return;
  lua_createtable( L, 0, 2 );
  lua_pushliteral( L, "PortrayalContext" );
  lua_setfield( L, -2, "Type" );
  lua_pushlightuserdata( L, this );
  lua_pushcclosure( L, getFeatures, 1 );
  lua_setfield( L, -2, "GetFeatures" );
  sandbox.setGlobal( "portrayalContext" );
}
