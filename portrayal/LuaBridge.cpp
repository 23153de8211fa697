#include "portrayal/LuaBridge.h"

#include "portrayal/ContextParameter.h"
#include "portrayal/LuaHostFunctions.h"

#include <QFile>

#include <lua.hpp>

#include <cmath>

namespace
{

// Gives every number a ToNumber method, as the rules expect of their host.
const char *const preludeChunk =
  "local debug = require('debug')\n"
  "local mt = debug.getmetatable(0) or {}\n"
  "if type(mt.__index) ~= 'table' then mt.__index = {} end\n"
  "if mt.__index.ToNumber == nil then mt.__index.ToNumber = function(self) return luaContextToNumber(self) end end\n"
  "debug.setmetatable(0, mt)\n";

int protectedTrampoline( lua_State *L )
{
  const auto *body = static_cast<const std::function<void()> *>( lua_touserdata( L, 1 ) );
  lua_pop( L, 1 );
  ( *body )();
  return 0;
}

// Largest integer a double holds exactly.
constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53

void rawGetGlobal( lua_State *L, const char *name )
{
  lua_pushstring( L, name );
  lua_rawget( L, LUA_GLOBALSINDEX );
}

} // namespace

LuaBridge::LuaBridge() = default;

LuaBridge::~LuaBridge()
{
  close();
}

bool LuaBridge::createState()
{
  if ( state )
    close();

  state = luaL_newstate();
  if ( !state )
    return false;

  luaL_openlibs( state );
  lua_pushcfunction( state, LuaHost::hostDebuggerEntry );
  lua_setglobal( state, "HostDebuggerEntry" );
  lua_pushcfunction( state, LuaHost::contextToNumber );
  lua_setglobal( state, "luaContextToNumber" );

  if ( luaL_loadstring( state, preludeChunk ) != 0 || lua_pcall( state, 0, 0, 0 ) != 0 )
    lua_pop( state, 1 );
  return true;
}

void LuaBridge::close()
{
  if ( state )
    lua_close( state );
  state = nullptr;
  scaledDecimalRef = NoRef;
  contextTableRef = NoRef;
  featureCacheRef = NoRef;
  contextDirty = true;
}

QString LuaBridge::popErrorMessage()
{
  QString message = QStringLiteral( "<unknown>" );
  if ( lua_type( state, -1 ) == LUA_TSTRING )
  {
    size_t length = 0;
    const char *text = lua_tolstring( state, -1, &length );
    message = QString::fromUtf8( text, static_cast<int>( length ) );
  }
  lua_pop( state, 1 );
  return message;
}

bool LuaBridge::runProtected( const std::function<void()> &body, QString &error )
{
  if ( !state )
  {
    error = QStringLiteral( "Lua state not initialized" );
    return false;
  }
  if ( !lua_checkstack( state, 2 ) )
  {
    error = QStringLiteral( "Lua stack exhausted" );
    return false;
  }
  lua_pushcfunction( state, protectedTrampoline );
  lua_pushlightuserdata( state, const_cast<std::function<void()> *>( &body ) );
  if ( lua_pcall( state, 1, 0, 0 ) != 0 )
  {
    error = popErrorMessage();
    return false;
  }
  return true;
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
  QString pattern = rulesFolder + QStringLiteral( "/?.lua" );
  pattern.replace( QLatin1Char( '\\' ), QLatin1Char( '/' ) );
  const QByteArray prefix = pattern.toUtf8();

  lua_State *L = state;
  QString message;
  const bool ok = runProtected( [L, &prefix]() {
    lua_getglobal( L, "package" );
    if ( !lua_istable( L, -1 ) )
      luaL_error( L, "the package library is not loaded" );
    lua_getfield( L, -1, "path" );
    lua_pushlstring( L, prefix.constData(), static_cast<size_t>( prefix.size() ) );
    lua_pushliteral( L, ";" );
    if ( lua_isstring( L, -3 ) )
      lua_pushvalue( L, -3 );
    else
      lua_pushliteral( L, "" );
    lua_concat( L, 3 );
    lua_setfield( L, -3, "path" );
    lua_pop( L, 2 );
  },
                                message );
  if ( !ok && error )
    *error = message;
  return ok;
}

bool LuaBridge::runFile( const QString &path, QString *error )
{
  if ( !state )
    return false;
  if ( luaL_loadfile( state, QFile::encodeName( path ).constData() ) != 0 || lua_pcall( state, 0, 0, 0 ) != 0 )
  {
    const QString message = popErrorMessage();
    if ( error )
      *error = message;
    return false;
  }
  return true;
}

bool LuaBridge::requireModule( const QString &name, QString *error )
{
  if ( !state )
    return false;
  if ( !lua_checkstack( state, 2 ) )
    return false;
  rawGetGlobal( state, "require" );
  if ( !lua_isfunction( state, -1 ) )
  {
    lua_pop( state, 1 );
    if ( error )
      *error = QStringLiteral( "require is not available" );
    return false;
  }
  const QByteArray module = name.toUtf8();
  lua_pushlstring( state, module.constData(), static_cast<size_t>( module.size() ) );
  if ( lua_pcall( state, 1, 0, 0 ) != 0 )
  {
    const QString message = popErrorMessage();
    if ( error )
      *error = message;
    return false;
  }
  return true;
}

bool LuaBridge::reloadModule( const QString &name, QString *error )
{
  if ( !state )
    return false;
  const QByteArray module = name.toUtf8();
  lua_State *L = state;
  QString message;
  const bool forgotten = runProtected( [L, &module]() {
    lua_getglobal( L, "package" );
    if ( !lua_istable( L, -1 ) )
      return;
    lua_getfield( L, -1, "loaded" );
    if ( lua_istable( L, -1 ) )
    {
      lua_pushlstring( L, module.constData(), static_cast<size_t>( module.size() ) );
      lua_pushnil( L );
      lua_rawset( L, -3 );
    }
    lua_pop( L, 2 );
  },
                                       message );
  if ( !forgotten )
  {
    if ( error )
      *error = message;
    return false;
  }
  return requireModule( name, error );
}

int LuaBridge::stackTop() const
{
  return state ? lua_gettop( state ) : 0;
}

void LuaBridge::setStackTop( int top )
{
  if ( state && top >= 0 )
    lua_settop( state, top );
}

void LuaBridge::pop()
{
  if ( state && lua_gettop( state ) > 0 )
    lua_pop( state, 1 );
}

int LuaBridge::absoluteIndex( int index ) const
{
  return ( index > 0 || index <= LUA_REGISTRYINDEX ) ? index : lua_gettop( state ) + index + 1;
}

bool LuaBridge::newFeatureTable( int &index )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return false;
  lua_createtable( state, 0, 48 );
  index = lua_gettop( state );
  return true;
}

int LuaBridge::newTable()
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return -1;
  lua_newtable( state );
  return lua_gettop( state );
}

void LuaBridge::setPrimitiveType( int table, const char *primitiveName )
{
  if ( !state || !lua_checkstack( state, 3 ) )
    return;
  table = absoluteIndex( table );
  rawGetGlobal( state, "PrimitiveType" );
  if ( lua_istable( state, -1 ) )
  {
    lua_getfield( state, -1, primitiveName );
    lua_remove( state, -2 );
  }
  else
  {
    lua_pop( state, 1 );
    lua_pushnil( state );
  }
  lua_setfield( state, table, "PrimitiveType" );
}

bool LuaBridge::newPortrayalTable( int &index )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return false;
  lua_createtable( state, 0, 8 );
  index = lua_gettop( state );
  lua_newtable( state );
  lua_setfield( state, index, "DrawingInstructions" );
  const struct
  {
    const char *name;
    lua_CFunction function;
  } functions[] = {
    { "AddInstructions", LuaHost::addInstructions },
    { "AddTextInstruction", LuaHost::addTextInstruction },
    { "GetColocatedTextCount", LuaHost::getColocatedTextCount },
    { "GetFeatureName", LuaHost::getFeatureName },
    { "SimpleLineStyle", LuaHost::simpleLineStyle },
    { "AddSpatialReference", LuaHost::addSpatialReference },
  };
  for ( const auto &f : functions )
  {
    lua_pushcfunction( state, f.function );
    lua_setfield( state, index, f.name );
  }
  return true;
}

void LuaBridge::linkPortrayal( int featureTable, int portrayalTable )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  featureTable = absoluteIndex( featureTable );
  lua_pushvalue( state, portrayalTable );
  lua_setfield( state, featureTable, "_featurePortrayal" );
}

void LuaBridge::resetDrawingInstructions( int portrayalTable )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  portrayalTable = absoluteIndex( portrayalTable );
  lua_newtable( state );
  lua_setfield( state, portrayalTable, "DrawingInstructions" );
}

void LuaBridge::appendDrawingInstruction( int portrayalTable, const QByteArray &instruction )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  LuaHost::appendInstruction( state, absoluteIndex( portrayalTable ), instruction.constData(),
                              static_cast<size_t>( instruction.size() ) );
}

bool LuaBridge::pushContextTable( const ContextParameterList &parameters, const QHash<QString, QVariant> &values, int &index )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return false;

  if ( !contextDirty && contextTableRef != NoRef )
  {
    lua_rawgeti( state, LUA_REGISTRYINDEX, contextTableRef );
    index = lua_gettop( state );
    return true;
  }

  if ( contextTableRef != NoRef )
    luaL_unref( state, LUA_REGISTRYINDEX, contextTableRef );
  contextTableRef = NoRef;

  lua_createtable( state, 0, parameters.parameters.size() );
  index = lua_gettop( state );

  for ( const ContextParameter &parameter : parameters.parameters )
  {
    if ( parameter.id.isEmpty() )
      continue;

    QVariant value;
    const auto live = values.constFind( parameter.id );
    if ( live != values.constEnd() && live.value().isValid() )
    {
      value = live.value();
    }
    else
    {
      const QString &text = parameter.defaultValue;
      switch ( parameter.type )
      {
        case ContextParameterType::Boolean:
          value = text.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 || text == QLatin1String( "1" );
          break;
        case ContextParameterType::Integer:
          value = text.toInt( nullptr, 10 );
          break;
        case ContextParameterType::Real:
          value = text.toDouble();
          break;
        default:
          value = text;
          break;
      }
    }

    const QByteArray name = parameter.id.toUtf8();
    switch ( parameter.type )
    {
      case ContextParameterType::Boolean:
        setBool( index, name.constData(), value.toBool() );
        break;
      case ContextParameterType::Integer:
        setInteger( index, name.constData(), value.toInt() );
        break;
      case ContextParameterType::Real:
        setScaledDecimal( index, name.constData(), value.toDouble() );
        break;
      default:
        setString( index, name.constData(), value.toString() );
        break;
    }
  }

  lua_pushvalue( state, index );
  contextTableRef = luaL_ref( state, LUA_REGISTRYINDEX );
  contextDirty = false;
  return true;
}

bool LuaBridge::callRule( const QByteArray &ruleName, int featureTable, int portrayalTable, int contextTable, QString &error )
{
  if ( !state )
  {
    error = QStringLiteral( "Lua state not initialized" );
    return false;
  }
  if ( !lua_checkstack( state, 5 ) )
  {
    error = QStringLiteral( "Lua stack exhausted" );
    return false;
  }
  featureTable = absoluteIndex( featureTable );
  portrayalTable = absoluteIndex( portrayalTable );
  contextTable = absoluteIndex( contextTable );

  lua_pushlstring( state, ruleName.constData(), static_cast<size_t>( ruleName.size() ) );
  lua_rawget( state, LUA_GLOBALSINDEX );
  if ( !lua_isfunction( state, -1 ) )
  {
    lua_pop( state, 1 );
    error = QStringLiteral( "'%1' is not a Lua function" ).arg( QString::fromUtf8( ruleName ) );
    return false;
  }
  lua_pushvalue( state, featureTable );
  lua_pushvalue( state, portrayalTable );
  lua_pushvalue( state, contextTable );
  if ( lua_pcall( state, 3, 1, 0 ) != 0 )
  {
    error = popErrorMessage();
    return false;
  }
  lua_pop( state, 1 );
  return true;
}

void LuaBridge::collectDrawingInstructions( int portrayalTable, QStringList &out )
{
  out.clear();
  if ( !state || !lua_checkstack( state, 3 ) )
    return;
  portrayalTable = absoluteIndex( portrayalTable );
  lua_getfield( state, portrayalTable, "DrawingInstructions" );
  if ( lua_istable( state, -1 ) )
  {
    const int count = static_cast<int>( lua_objlen( state, -1 ) );
    out.reserve( count );
    for ( int i = 1; i <= count; ++i )
    {
      lua_rawgeti( state, -1, i );
      const int type = lua_type( state, -1 );
      if ( type == LUA_TSTRING || type == LUA_TNUMBER )
      {
        size_t length = 0;
        const char *text = lua_tolstring( state, -1, &length );
        out.append( QString::fromUtf8( text, static_cast<int>( length ) ) );
      }
      lua_pop( state, 1 );
    }
  }
  lua_pop( state, 1 );
}

// Table building.

void LuaBridge::setBool( int table, const char *name, bool value )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  table = absoluteIndex( table );
  lua_pushboolean( state, value );
  lua_setfield( state, table, name );
}

void LuaBridge::setInteger( int table, const char *name, int value )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  table = absoluteIndex( table );
  lua_pushinteger( state, value );
  lua_setfield( state, table, name );
}

void LuaBridge::setNumber( int table, const char *name, double value )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  table = absoluteIndex( table );
  lua_pushnumber( state, value );
  lua_setfield( state, table, name );
}

void LuaBridge::pushScaledDecimal( double value )
{
  lua_State *L = state;
  if ( scaledDecimalRef == NoRef )
  {
    rawGetGlobal( L, "CreateScaledDecimal" );
    if ( !lua_isfunction( L, -1 ) )
    {
      lua_pop( L, 1 );
      lua_pushnumber( L, value );
      return;
    }
    scaledDecimalRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }

  lua_rawgeti( L, LUA_REGISTRYINDEX, scaledDecimalRef );
  if ( !lua_isfunction( L, -1 ) )
  {
    lua_pop( L, 1 );
    luaL_unref( L, LUA_REGISTRYINDEX, scaledDecimalRef );
    scaledDecimalRef = NoRef;
    lua_pushnumber( L, value );
    return;
  }

  // Decimal places, at most six.
  double c = std::fabs( value );
  int places = 0;
  while ( places < 6 && !( c - std::floor( c + 1e-7 ) < 1e-7 ) )
  {
    c *= 10.0;
    ++places;
  }
  // Only a mantissa that a double holds exactly is a valid scaled decimal; inf, NaN and
  // huge values stay plain numbers.
  const double mantissa = std::round( value * std::pow( 10.0, places ) );
  if ( !std::isfinite( mantissa ) || std::fabs( mantissa ) > exactIntegerLimit )
  {
    lua_pop( L, 1 );
    lua_pushnumber( L, value );
    return;
  }

  lua_pushnumber( L, mantissa );
  lua_pushinteger( L, places );
  if ( lua_pcall( L, 2, 1, 0 ) != 0 )
  {
    lua_pop( L, 1 );
    lua_pushnumber( L, value );
  }
}

void LuaBridge::setScaledDecimal( int table, const char *name, double value )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  pushScaledDecimal( value );
  lua_setfield( state, table, name );
}

void LuaBridge::setString( int table, const char *name, const QString &value )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  table = absoluteIndex( table );
  const QByteArray utf8 = value.toUtf8();
  lua_pushlstring( state, utf8.constData(), static_cast<size_t>( utf8.size() ) );
  lua_setfield( state, table, name );
}

void LuaBridge::setIntegerList( int table, const char *name, const QList<int> &values )
{
  if ( !state || !lua_checkstack( state, 3 ) )
    return;
  table = absoluteIndex( table );
  lua_createtable( state, values.size(), 0 );
  int i = 0;
  for ( const int value : values )
  {
    lua_pushinteger( state, value );
    lua_rawseti( state, -2, ++i );
  }
  lua_setfield( state, table, name );
}

void LuaBridge::setStringList( int table, const char *name, const QStringList &values )
{
  if ( !state || !lua_checkstack( state, 3 ) )
    return;
  table = absoluteIndex( table );
  lua_createtable( state, values.size(), 0 );
  int i = 0;
  for ( const QString &value : values )
  {
    const QByteArray utf8 = value.toUtf8();
    lua_pushlstring( state, utf8.constData(), static_cast<size_t>( utf8.size() ) );
    lua_rawseti( state, -2, ++i );
  }
  lua_setfield( state, table, name );
}

void LuaBridge::setSurfaceCharacteristics( int table, const QList<int> &values )
{
  if ( !state || values.isEmpty() || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  lua_createtable( state, values.size(), 0 );
  int i = 0;
  for ( const int value : values )
  {
    lua_createtable( state, 0, 1 );
    lua_pushinteger( state, value );
    lua_setfield( state, -2, "natureOfSurface" );
    lua_rawseti( state, -2, ++i );
  }
  lua_setfield( state, table, "surfaceCharacteristics" );
}

void LuaBridge::pushSubTableRaw( int table, const char *name )
{
  lua_pushstring( state, name );
  lua_rawget( state, table );
  if ( lua_istable( state, -1 ) )
    return;
  lua_pop( state, 1 );
  lua_newtable( state );
  lua_pushstring( state, name );
  lua_pushvalue( state, -2 );
  lua_rawset( state, table );
}

void LuaBridge::setSubInteger( int table, const char *name, const char *key, int value )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  pushSubTableRaw( table, name );
  lua_pushinteger( state, value );
  lua_setfield( state, -2, key );
  lua_pop( state, 1 );
}

void LuaBridge::setSubNumber( int table, const char *name, const char *key, double value )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  pushSubTableRaw( table, name );
  lua_pushnumber( state, value );
  lua_setfield( state, -2, key );
  lua_pop( state, 1 );
}

void LuaBridge::setSubScaledDecimal( int table, const char *name, const char *key, double value )
{
  if ( !state || !lua_checkstack( state, 6 ) )
    return;
  table = absoluteIndex( table );
  pushSubTableRaw( table, name );
  pushScaledDecimal( value );
  lua_setfield( state, -2, key );
  lua_pop( state, 1 );
}

void LuaBridge::setSubString( int table, const char *name, const char *key, const QString &value )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  pushSubTableRaw( table, name );
  const QByteArray utf8 = value.toUtf8();
  lua_pushlstring( state, utf8.constData(), static_cast<size_t>( utf8.size() ) );
  lua_setfield( state, -2, key );
  lua_pop( state, 1 );
}

void LuaBridge::setSubStringList( int table, const char *name, const char *key, const QStringList &values )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  pushSubTableRaw( table, name );
  setStringList( -1, key, values );
  lua_pop( state, 1 );
}

int LuaBridge::appendTable( int table, int i )
{
  if ( !state || !lua_checkstack( state, 3 ) )
    return -1;
  table = absoluteIndex( table );
  lua_newtable( state );
  lua_pushvalue( state, -1 );
  lua_rawseti( state, table, i );
  return lua_gettop( state );
}

int LuaBridge::subTable( int table, const char *name )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return -1;
  table = absoluteIndex( table );
  pushSubTableRaw( table, name );
  return lua_gettop( state );
}

bool LuaBridge::rawIsNil( int table, const char *name ) const
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return true;
  table = absoluteIndex( table );
  lua_pushstring( state, name );
  lua_rawget( state, table );
  const bool isNil = lua_isnil( state, -1 );
  lua_pop( state, 1 );
  return isNil;
}

void LuaBridge::rawSetEmptyTable( int table, const char *name )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  table = absoluteIndex( table );
  lua_pushstring( state, name );
  lua_newtable( state );
  lua_rawset( state, table );
}

void LuaBridge::rawCopyField( int table, const char *source, const char *target )
{
  if ( !state || !lua_checkstack( state, 3 ) )
    return;
  table = absoluteIndex( table );
  lua_pushstring( state, target );
  lua_pushstring( state, source );
  lua_rawget( state, table );
  lua_rawset( state, table );
}

void LuaBridge::ensureSubTable( int table, const char *name )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  table = absoluteIndex( table );
  lua_getfield( state, table, name );
  const bool missing = lua_isnil( state, -1 );
  lua_pop( state, 1 );
  if ( missing )
  {
    lua_newtable( state );
    lua_setfield( state, table, name );
  }
}

// portrayalContext

int LuaBridge::featureProviderThunk( lua_State *L )
{
  auto *bridge = static_cast<LuaBridge *>( lua_touserdata( L, lua_upvalueindex( 1 ) ) );
  size_t length = 0;
  const char *typeName = luaL_optlstring( L, 2, "", &length );
  const QString type = QString::fromUtf8( typeName, static_cast<int>( length ) );
  luaL_checkstack( L, 6, "portrayalContext:GetFeatures" );

  if ( bridge->featureCacheRef == NoRef )
  {
    lua_newtable( L );
    bridge->featureCacheRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, bridge->featureCacheRef );
  const int cache = lua_gettop( L );
  lua_pushlstring( L, typeName, length );
  lua_rawget( L, cache );
  if ( lua_istable( L, -1 ) )
    return 1;
  lua_pop( L, 1 );

  const int before = lua_gettop( L );
  // The provider builds on the bridge's own stack; called from a coroutine it is left out.
  if ( bridge->featureProvider && L == bridge->state )
    bridge->featureProvider( type );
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

void LuaBridge::installPortrayalContext( std::function<void( const QString &typeName )> provider )
{
  featureProvider = std::move( provider );
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  clearFeatureCache();
  lua_pushliteral( state, "portrayalContext" );
  lua_createtable( state, 0, 2 );
  lua_pushliteral( state, "PortrayalContext" );
  lua_setfield( state, -2, "Type" );
  lua_pushlightuserdata( state, this );
  lua_pushcclosure( state, featureProviderThunk, 1 );
  lua_setfield( state, -2, "GetFeatures" );
  lua_rawset( state, LUA_GLOBALSINDEX );
}

void LuaBridge::clearFeatureCache()
{
  if ( state && featureCacheRef != NoRef )
    luaL_unref( state, LUA_REGISTRYINDEX, featureCacheRef );
  featureCacheRef = NoRef;
}
