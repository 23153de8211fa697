/*
 * Owns the life of one sandboxed Lua state and runs host code, rule files and modules in it.
 * createState() has to come first: it drops any earlier state and fills the registry slot through
 * which runProtected() enters Lua. Host bodies, file runs and require calls all go through
 * sandbox.call(), whose message is handed out as the error. The stack and table helpers further
 * down work directly on the state; those that can raise a Lua error belong inside a runProtected()
 * body.
 */
#include "portrayal/rules/LuaBridge.h"

#include "portrayal/rules/LuaHostFunctions.h"

#include <lua.hpp>


namespace
{
// The body arrives as light userdata, a bare pointer, so one C function without upvalues serves
// every call. The std::function has to outlive the call, which it does because runProtected()
// holds it by reference until the call returns.
int protectedTrampoline( lua_State *L )
{
  const auto *body = static_cast<const std::function<void()> *>( lua_touserdata( L, 1 ) );
  // Popped before the body runs, so that the body starts with an empty frame: the first value it
  // pushes has index 1.
  lua_pop( L, 1 );
  ( *body )();
  return 0;
}
} // namespace

LuaBridge::LuaBridge() = default;

LuaBridge::~LuaBridge()
{
  close();
}

bool LuaBridge::createState()
{
  // A second call thus starts from nothing: close() also resets the table writer and the rule
  // calls before the new state exists.
  close();
  state = sandbox.createState();
  if ( !state )
    return false;
  lua_pushcfunction( state, LuaHost::hostDebuggerEntry );
  lua_setglobal( state, "HostDebuggerEntry" );
  lua_pushcfunction( state, LuaHost::contextToNumber );
  lua_setglobal( state, "luaContextToNumber" );
  lua_pushcfunction( state, protectedTrampoline );
  // luaL_ref takes the function off the stack, so the new state starts with the stack level it had
  // before.
  trampolineRef = luaL_ref( state, LUA_REGISTRYINDEX );
  return true;
}

void LuaBridge::close()
{
  // The sandbox closes the state, so the pointer held here is only dropped. The slot number goes
  // with it, as it meant something only in the registry of the closed state.
  sandbox.close();
  state = nullptr;
  trampolineRef = LUA_NOREF;
  tableWriter.reset();
  calls.reset();
}

void LuaBridge::setInstructionBudget( qint64 instructions )
{
  sandbox.setInstructionBudget( instructions );
}

void LuaBridge::setMemoryLimit( std::size_t bytes )
{
  sandbox.setMemoryLimit( bytes );
}

bool LuaBridge::sealGlobals( QString *error )
{
  QString message;
  if ( sandbox.sealGlobals( message ) )
  {
    // The enumerations the host puts into the feature and association tables it keeps, and the
    // scaled decimal maker it calls through a registry slot, are not read as globals each time.
    for ( const char *kept : { "PrimitiveType", "SpatialType", "Orientation", "CreateScaledDecimal" } )
      sandbox.keepComparing( kept );
    return true;
  }
  if ( error )
    *error = message;
  return false;
}

bool LuaBridge::runProtected( const std::function<void()> &body, QString &error )
{
  if ( !state )
  {
    error = QStringLiteral( "Lua state not initialized" );
    return false;
  }
  // One slot for the trampoline and one for its argument. lua_checkstack tells of a full stack by
  // its result, where luaL_checkstack would raise a Lua error.
  if ( !lua_checkstack( state, 2 ) )
  {
    error = QStringLiteral( "Lua stack exhausted" );
    return false;
  }
  lua_rawgeti( state, LUA_REGISTRYINDEX, trampolineRef );
  lua_pushlightuserdata( state, const_cast<std::function<void()> *>( &body ) );
  return sandbox.call( 1, 0, error );
}

void LuaBridge::requireStack( int count )
{
  if ( state )
    luaL_checkstack( state, count, "attribute tables nested too deeply" );
}

bool LuaBridge::setPackagePath( const QString &rulesFolder, QString *error )
{
  if ( !state )
    return false;
  QString folder = rulesFolder;
  // With forward slashes a folder C:\rules gives the pattern C:/rules/?.lua; several folders are
  // joined by semicolons in the order ruleFolders() returns them.
  folder.replace( QLatin1Char( '\\' ), QLatin1Char( '/' ) );
  sandbox.addRuleFolder( folder );
  QStringList patterns;
  for ( const QString &entry : sandbox.ruleFolders() )
    patterns.append( entry + QStringLiteral( "/?.lua" ) );
  const QByteArray path = patterns.join( QLatin1Char( ';' ) ).toUtf8();

  // package.path shows the folders; the rules reach package only until the globals are sealed.
  lua_State *L = state;
  QString message;
  // The string and the field can run out of memory, hence the protected mode. The package table is
  // reached through the registry, not through a global. When it is no table nothing is set and the
  // result is still true.
  const bool ok = runProtected( [L, &path]() {
    lua_getfield( L, LUA_REGISTRYINDEX, "_LOADED" );
    lua_getfield( L, -1, LUA_LOADLIBNAME );
    if ( lua_istable( L, -1 ) )
    {
      lua_pushlstring( L, path.constData(), static_cast<size_t>( path.size() ) );
      lua_setfield( L, -2, "path" );
    }
    lua_pop( L, 2 );
  },
                                message );
  if ( !ok && error )
    *error = message;
  return ok;
}

bool LuaBridge::runFile( const QString &path, QString *error )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return false;
  QString message;
  if ( sandbox.loadFile( path, message ) )
  {
    // The guard spans only the run of the chunk: it is gone before the message is handed out.
    const LuaSandbox::Loading loading( sandbox );
    if ( sandbox.call( 0, 0, message ) )
      return true;
  }
  if ( error )
    *error = message;
  return false;
}

bool LuaBridge::requireModule( const QString &name, QString *error, QSet<QByteArray> *definedGlobals )
{
  if ( !state )
    return false;
  if ( !lua_checkstack( state, 2 ) )
    return false;
  sandbox.pushGlobal( "require" );
  if ( !lua_isfunction( state, -1 ) )
  {
    lua_pop( state, 1 );
    if ( error )
      *error = QStringLiteral( "require is not available" );
    return false;
  }
  const QByteArray module = name.toUtf8();
  // Named before require runs, because the module's globals are defined during that call. They are
  // read back below even when the call fails.
  if ( definedGlobals )
    sandbox.noteGlobalsOf( module );
  lua_pushlstring( state, module.constData(), static_cast<size_t>( module.size() ) );
  QString message;
  bool ok = false;
  {
    const LuaSandbox::Loading loading( sandbox );
    ok = sandbox.call( 1, 0, message );
  }
  if ( definedGlobals )
    *definedGlobals = sandbox.globalsDefinedBy( module );
  if ( !ok && error )
    *error = message;
  return ok;
}

void LuaBridge::noteGlobalsOf( const QString &name )
{
  sandbox.noteGlobalsOf( name.toUtf8() );
}

bool LuaBridge::reloadModule( const QString &name, const QSet<QByteArray> &ownGlobals, QString *error )
{
  if ( !state )
    return false;
  const QByteArray module = name.toUtf8();
  lua_State *L = state;
  QString message;
  // require answers from the loaded table while the module has an entry there, so the entry is
  // cleared first. It is not put back when the new run fails.
  const bool forgotten = runProtected( [L, &module]() {
    lua_getfield( L, LUA_REGISTRYINDEX, "_LOADED" );
    if ( lua_istable( L, -1 ) )
    {
      lua_pushlstring( L, module.constData(), static_cast<size_t>( module.size() ) );
      lua_pushnil( L );
      lua_rawset( L, -3 );
    }
    lua_pop( L, 1 );
  },
                                       message );
  if ( !forgotten )
  {
    if ( error )
      *error = message;
    return false;
  }
  if ( !lua_checkstack( state, 2 ) )
    return false;
  sandbox.pushGlobal( "require" );
  if ( !lua_isfunction( state, -1 ) )
  {
    lua_pop( state, 1 );
    return false;
  }
  lua_pushlstring( state, module.constData(), static_cast<size_t>( module.size() ) );
  // Once the catalogue is sealed, a module run again may replace no one else's rule.
  const LuaSandbox::Reloading reloading( sandbox, ownGlobals );
  if ( sandbox.call( 1, 0, message ) )
    return true;
  if ( error )
    *error = message;
  return false;
}

int LuaBridge::stackTop() const
{
  return state ? lua_gettop( state ) : 0;
}

void LuaBridge::setStackTop( int top )
{
  // lua_settop counts a negative number from the top of the stack, so a negative top is ignored
  // instead of cutting values off.
  if ( state && top >= 0 )
    lua_settop( state, top );
}

void LuaBridge::pop()
{
  if ( state && lua_gettop( state ) > 0 )
    lua_pop( state, 1 );
}

int LuaBridge::newTable( int fields )
{
  // The -1 returned on failure is also a valid relative index in Lua, so callers have to test it
  // before using it as a table.
  if ( !state || !lua_checkstack( state, 2 ) )
    return -1;
  lua_createtable( state, 0, fields );
  return lua_gettop( state );
}

int LuaBridge::pushGuardedView( int table )
{
  // Unlike newTable(), this and the two methods below do not test for a state and raise a Lua
  // error on a full stack: they need a state and protected mode.
  luaL_checkstack( state, 2, "feature table" );
  lua_pushvalue( state, table );
  LuaSandbox::pushGuardedView( state );
  return lua_gettop( state );
}

int LuaBridge::pushSiblingView( int view )
{
  luaL_checkstack( state, 2, "feature table" );
  LuaSandbox::pushSiblingView( state, view );
  return lua_gettop( state );
}

int LuaBridge::pushFieldsOf( int table )
{
  luaL_checkstack( state, 2, "feature table" );
  lua_pushvalue( state, table );
  LuaSandbox::readThrough( state, -1 );
  return lua_gettop( state );
}

bool LuaBridge::hasGlobalFunction( const QByteArray &name ) const
{
  // A missing state or a full stack gives the same answer as a missing function. The probed value
  // is popped again, so the stack stays as it was.
  if ( !state || !lua_checkstack( state, 2 ) )
    return false;
  sandbox.pushGlobal( name.constData() );
  const bool function = lua_isfunction( state, -1 );
  lua_pop( state, 1 );
  return function;
}
