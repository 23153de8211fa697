/*
 * Carries values, calls and results between C++ and a Lua state that the sandbox creates and
 * closes. A caller builds feature, portrayal and context tables on the Lua stack, fills them by
 * stack index, hands them to callRule() and then reads the drawing instructions out of the
 * portrayal table. Registry references keep the context table, the scaled decimal constructor and
 * the feature cache alive between calls. createState() has to come first, as the setters and calls
 * do nothing or report failure without a state, and the rule files have to run before their
 * functions can be called by name.
 */
#include "portrayal/LuaBridge.h"

#include "portrayal/ContextParameter.h"
#include "portrayal/LuaHostFunctions.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Runs a C++ body as a Lua function, so that a Lua error inside it ends the call made by
// runProtected(). The pointer is popped before the body starts, which gives the body an empty
// stack. An error may leave the body by a long jump, so a body should not hold C++ objects that
// rely on their destructors.
int protectedTrampoline( lua_State *L )
{
  const auto *body = static_cast<const std::function<void()> *>( lua_touserdata( L, 1 ) );
  lua_pop( L, 1 );
  ( *body )();
  return 0;
}

// Largest integer a double holds exactly.
constexpr double exactIntegerLimit = 9007199254740992.0; // 2^53
} // namespace

LuaBridge::LuaBridge() = default;

LuaBridge::~LuaBridge()
{
  close();
}

bool LuaBridge::createState()
{
  close();
  state = sandbox.createState();
  if ( !state )
    return false;
  lua_pushcfunction( state, LuaHost::hostDebuggerEntry );
  lua_setglobal( state, "HostDebuggerEntry" );
  lua_pushcfunction( state, LuaHost::contextToNumber );
  lua_setglobal( state, "luaContextToNumber" );
  return true;
}

// Registry references are plain integers that mean something just in the state that issued them:
// kept, they would fetch unrelated values from the next state. Clearing stopped also lets rules
// that hit a limit run again.
void LuaBridge::close()
{
  sandbox.close();
  state = nullptr;
  stopped.clear();
  scaledDecimalRef = NoRef;
  contextTableRef = NoRef;
  featureCacheRef = NoRef;
  contextDirty = true;
}

void LuaBridge::setInstructionBudget( qint64 instructions )
{
  sandbox.setInstructionBudget( instructions );
}

void LuaBridge::setMemoryLimit( std::size_t bytes )
{
  sandbox.setMemoryLimit( bytes );
}

void LuaBridge::sealGlobals()
{
  sandbox.sealGlobals();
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
  return sandbox.call( 1, 0, error );
}

// Raises a Lua error when the stack cannot grow, where the other methods test lua_checkstack and
// return. It therefore belongs in code that already runs under a protected call.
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
  folder.replace( QLatin1Char( '\\' ), QLatin1Char( '/' ) );
  sandbox.addRuleFolder( folder );
  // The path is rebuilt from all the folders the sandbox lists, not from the new one alone: "a"
  // and "b" give "a/?.lua;b/?.lua".
  QStringList patterns;
  for ( const QString &entry : sandbox.ruleFolders() )
    patterns.append( entry + QStringLiteral( "/?.lua" ) );
  const QByteArray path = patterns.join( QLatin1Char( ';' ) ).toUtf8();

  // package.path shows the folders; the rules reach package only until the globals are sealed.
  lua_State *L = state;
  QString message;
  const bool ok = runProtected( [L, &path]() {
    // "_LOADED" in the registry is the table that package.loaded refers to, so the package table
    // is found without relying on the global of that name.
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
    const LuaSandbox::Loading loading( sandbox );
    if ( sandbox.call( 0, 0, message ) )
      return true;
  }
  if ( error )
    *error = message;
  return false;
}

bool LuaBridge::requireModule( const QString &name, QString *error )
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
  lua_pushlstring( state, module.constData(), static_cast<size_t>( module.size() ) );
  QString message;
  const LuaSandbox::Loading loading( sandbox );
  if ( sandbox.call( 1, 0, message ) )
    return true;
  if ( error )
    *error = message;
  return false;
}

bool LuaBridge::reloadModule( const QString &name, QString *error )
{
  if ( !state )
    return false;
  const QByteArray module = name.toUtf8();
  lua_State *L = state;
  QString message;
  // With its entry set to nil, the module no longer counts as loaded, and require runs its file
  // again. Values that other modules took from the earlier run stay as they were.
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
  return requireModule( name, error );
}

int LuaBridge::stackTop() const
{
  return state ? lua_gettop( state ) : 0;
}

// Counterpart of stackTop(): take the height before building tables and restore it afterwards to
// release them. A negative top is ignored, because lua_settop would read it as relative to the
// current top.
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

// A negative index counts from the top and so shifts with each push; callers convert it before
// pushing. With five values on the stack, -1 becomes 5 - 1 + 1 = 5 and -2 becomes 4.
// Pseudo-indexes, from LUA_REGISTRYINDEX down, name no stack slot and pass unchanged.
int LuaBridge::absoluteIndex( int index ) const
{
  return ( index > 0 || index <= LUA_REGISTRYINDEX ) ? index : lua_gettop( state ) + index + 1;
}

bool LuaBridge::newFeatureTable( int &index )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return false;
  // 48 reserves room for named fields and is no limit. The table stays on the stack at index until
  // the caller removes it.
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
  sandbox.pushGlobal( "PrimitiveType" );
  // The name is looked up in the rules' own PrimitiveType table, so the feature holds the value
  // that the rules know. If that global is no table, nil is stored, which leaves the feature
  // without the field.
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
  // featureTable is used after the push, so it has to be absolute; portrayalTable is read before
  // anything is pushed and may stay relative.
  featureTable = absoluteIndex( featureTable );
  lua_pushvalue( state, portrayalTable );
  lua_setfield( state, featureTable, "_featurePortrayal" );
}

void LuaBridge::resetDrawingInstructions( int portrayalTable )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  portrayalTable = absoluteIndex( portrayalTable );
  // A new table replaces the old list instead of emptying it, so whoever still holds the old one
  // keeps its instructions.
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

  // While contextDirty is false the same table is handed out again and both parameters and values
  // are ignored, so a changed value reaches the rules only after the flag is set. Whatever a rule
  // writes into the table is also seen by the rules called later.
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
      // Without a valid live value the default text is converted by type: "TRUE" and "1" give
      // true, "12" gives 12, and text that is no number gives 0.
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

  // luaL_ref pops what it stores, so it gets a copy and the table itself stays at index for the
  // caller.
  lua_pushvalue( state, index );
  contextTableRef = luaL_ref( state, LUA_REGISTRYINDEX );
  contextDirty = false;
  return true;
}

bool LuaBridge::callRule( const QByteArray &ruleName, int featureTable, int portrayalTable, int contextTable, QString &error,
                          const QVariantList &extraArguments, QVariant *result )
{
  if ( !state )
  {
    error = QStringLiteral( "Lua state not initialized" );
    return false;
  }
  if ( !lua_checkstack( state, 5 + extraArguments.size() ) )
  {
    error = QStringLiteral( "Lua stack exhausted" );
    return false;
  }
  // Holds until close() empties stopped; the message of the first stop is repeated in the error.
  const auto barred = stopped.constFind( ruleName );
  if ( barred != stopped.constEnd() )
  {
    error = QStringLiteral( "'%1' is not run again: %2" ).arg( QString::fromUtf8( ruleName ), barred.value() );
    return false;
  }
  // Fixed before the function is pushed: afterwards -1 would mean the function and no longer the
  // caller's table.
  featureTable = absoluteIndex( featureTable );
  portrayalTable = absoluteIndex( portrayalTable );
  contextTable = absoluteIndex( contextTable );

  sandbox.pushGlobal( ruleName.constData() );
  if ( !lua_isfunction( state, -1 ) )
  {
    lua_pop( state, 1 );
    error = QStringLiteral( "'%1' is not a Lua function" ).arg( QString::fromUtf8( ruleName ) );
    return false;
  }
  lua_pushvalue( state, featureTable );
  lua_pushvalue( state, portrayalTable );
  lua_pushvalue( state, contextTable );
  for ( const QVariant &argument : extraArguments )
    pushArgument( argument );
  bool limitReached = false;
  // Asking for exactly one result makes Lua fill in nil or drop extra values, so after a success
  // there is one value to read and pop, whatever the rule returns.
  if ( !sandbox.call( 3 + extraArguments.size(), 1, error, &limitReached ) )
  {
    // A rule stopped by a bound would be stopped again for every feature: one stop costs one bound.
    if ( limitReached )
      stopped.insert( ruleName, error );
    return false;
  }
  if ( result )
    *result = toVariant( -1 );
  lua_pop( state, 1 );
  return true;
}

void LuaBridge::pushArgument( const QVariant &value )
{
  // An int fits a double exactly, so both numeric types share one push. Strings go over with their
  // length, which keeps embedded zero bytes. A type not listed here, such as a 64-bit integer,
  // reaches the rule as nil.
  switch ( value.userType() )
  {
    case QMetaType::Bool:
      lua_pushboolean( state, value.toBool() );
      break;
    case QMetaType::Int:
    case QMetaType::Double:
      lua_pushnumber( state, value.toDouble() );
      break;
    case QMetaType::QByteArray:
    {
      const QByteArray text = value.toByteArray();
      lua_pushlstring( state, text.constData(), static_cast<size_t>( text.size() ) );
      break;
    }
    case QMetaType::QString:
    {
      const QByteArray text = value.toString().toUtf8();
      lua_pushlstring( state, text.constData(), static_cast<size_t>( text.size() ) );
      break;
    }
    default:
      lua_pushnil( state );
      break;
  }
}

QVariant LuaBridge::toVariant( int index ) const
{
  // The type is tested first because lua_tolstring would turn a number on the stack into a string.
  // The bytes are copied into the QByteArray, so the result outlives the pop in callRule(). Nil,
  // tables and functions give an invalid QVariant.
  switch ( lua_type( state, index ) )
  {
    case LUA_TBOOLEAN:
      return QVariant( lua_toboolean( state, index ) != 0 );
    case LUA_TNUMBER:
      return QVariant( static_cast<double>( lua_tonumber( state, index ) ) );
    case LUA_TSTRING:
    {
      size_t length = 0;
      const char *text = lua_tolstring( state, index, &length );
      return QVariant( QByteArray( text, static_cast<int>( length ) ) );
    }
    default:
      return QVariant();
  }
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
      // Numbers are taken as text too: lua_tolstring converts the copy on the stack, not the entry
      // in the list. Entries of other types are skipped, so out can be shorter than
      // drawingInstructionCount() says.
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

int LuaBridge::drawingInstructionCount( int portrayalTable ) const
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return 0;
  portrayalTable = absoluteIndex( portrayalTable );
  lua_getfield( state, portrayalTable, "DrawingInstructions" );
  const int count = lua_istable( state, -1 ) ? static_cast<int>( lua_objlen( state, -1 ) ) : 0;
  lua_pop( state, 1 );
  return count;
}

bool LuaBridge::hasGlobalFunction( const QByteArray &name ) const
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return false;
  sandbox.pushGlobal( name.constData() );
  const bool function = lua_isfunction( state, -1 );
  lua_pop( state, 1 );
  return function;
}

// Table building.

void LuaBridge::setBool( int table, const char *name, bool value )
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return;
  // Converted before the push, after which -1 would name the value. lua_setfield pops the value
  // and honours a __newindex metamethod, unlike the raw methods further down.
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

// Leaves one value on the stack on every path: the result of CreateScaledDecimal( mantissa, places
// ) or, failing that, the plain number. The caller has to reserve the stack, as the function and
// its two arguments take three slots.
void LuaBridge::pushScaledDecimal( double value )
{
  lua_State *L = state;
  if ( scaledDecimalRef == NoRef )
  {
    sandbox.pushGlobal( "CreateScaledDecimal" );
    // A failed lookup is not remembered, so the constructor is found once a rule file has defined
    // it.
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
  // Multiplies by ten until no fraction is left: 2.5 becomes 25 after one step, so mantissa 25 and
  // places 1 are passed. 0.1234567 stops at six places with mantissa 123457. The 1e-7 absorbs
  // binary rounding, so that 28.9999999999 counts as 29. NaN fails the comparison each time and
  // leaves the loop through the limit of six.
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
  // An error in the constructor ends here: its message is popped and the plain number takes its
  // place, so the setters need not handle it.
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
  // Lua lists start at 1, hence the increment before use: 7 and 9 are stored at 1 and 2. An empty
  // list still sets an empty table.
  lua_createtable( state, values.size(), 0 );
  int i = 0;
  for ( const int value : values )
  {
    lua_pushinteger( state, value );
    lua_rawseti( state, -2, ++i );
  }
  lua_setfield( state, table, name );
}

void LuaBridge::setScaledDecimalList( int table, const char *name, const QList<double> &values )
{
  if ( !state || !lua_checkstack( state, 5 ) )
    return;
  table = absoluteIndex( table );
  lua_createtable( state, values.size(), 0 );
  int i = 0;
  for ( const double value : values )
  {
    pushScaledDecimal( value );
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
  // Each value gets a table of its own: 4 and 9 give { { natureOfSurface = 4 }, { natureOfSurface
  // = 9 } }. Unlike in the other list setters, an empty list leaves the field untouched.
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

// Leaves the sub-table on top of the stack, first creating it when the field is missing or holds
// something other than a table, which is then replaced. Raw access keeps an __index metamethod
// from supplying a table that is not stored in this one. table has to be absolute, since it is
// used again after pushes.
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

void LuaBridge::setSubBool( int table, const char *name, const char *key, bool value )
{
  if ( !state || !lua_checkstack( state, 4 ) )
    return;
  table = absoluteIndex( table );
  // An existing sub-table is reused, so several calls with one name fill the same table: key "x"
  // and then key "y" end up side by side.
  pushSubTableRaw( table, name );
  lua_pushboolean( state, value );
  lua_setfield( state, -2, key );
  lua_pop( state, 1 );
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
  // Two slots more than the other sub-table setters, because pushScaledDecimal() works above the
  // sub-table.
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
  // lua_rawseti consumes this copy; the table itself stays on the stack for the caller to fill and
  // remove. An entry already at i is replaced.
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

int LuaBridge::rawType( int table, const char *name ) const
{
  // LUA_TNONE stands for a lookup that could not be made, LUA_TNIL for an absent field; rawIsNil()
  // accepts both.
  if ( !state || !lua_checkstack( state, 2 ) )
    return LUA_TNONE;
  table = absoluteIndex( table );
  lua_pushstring( state, name );
  lua_rawget( state, table );
  const int type = lua_type( state, -1 );
  lua_pop( state, 1 );
  return type;
}

bool LuaBridge::rawIsNil( int table, const char *name ) const
{
  const int type = rawType( table, name );
  return type == LUA_TNIL || type == LUA_TNONE;
}

bool LuaBridge::rawIsBoolean( int table, const char *name ) const
{
  return rawType( table, name ) == LUA_TBOOLEAN;
}

bool LuaBridge::rawIsTrue( int table, const char *name ) const
{
  if ( !state || !lua_checkstack( state, 2 ) )
    return false;
  table = absoluteIndex( table );
  lua_pushstring( state, name );
  lua_rawget( state, table );
  // Lua's notion of truth: everything but nil and false counts, so a field holding 0 or an empty
  // string gives true. Use rawIsBoolean() to test the type.
  const bool isTrue = lua_toboolean( state, -1 ) != 0;
  lua_pop( state, 1 );
  return isTrue;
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
  // The target goes first because lua_rawset expects the key below the value, and lua_rawget puts
  // the value in place of the source name. A table is shared by both fields, not copied, and a
  // missing source removes the target.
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
  // Not a raw read: a value that __index supplies counts as present. A value of another type is
  // left alone too, where pushSubTableRaw() would replace it.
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
  // A hit returns the very table handed out before, without asking the provider.
  if ( lua_istable( L, -1 ) )
    return 1;
  lua_pop( L, 1 );

  const int before = lua_gettop( L );
  // The provider builds on the bridge's own stack; called from a coroutine it is left out.
  if ( bridge->featureProvider && L == bridge->state )
    bridge->featureProvider( type );
  // The provider's table is expected in the first slot above before: with before at 4, slot 5 is
  // kept and anything higher dropped. If nothing was pushed, lua_settop fills the slot with nil,
  // which the next step turns into an empty table.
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
  // Lists cached so far came from the previous provider.
  clearFeatureCache();
  lua_createtable( state, 0, 2 );
  lua_pushliteral( state, "PortrayalContext" );
  lua_setfield( state, -2, "Type" );
  // The closure holds a bare pointer, so the bridge must stay at its address while the state
  // lives; its destructor closes the state.
  lua_pushlightuserdata( state, this );
  lua_pushcclosure( state, featureProviderThunk, 1 );
  lua_setfield( state, -2, "GetFeatures" );
  sandbox.setGlobal( "portrayalContext" );
}

// To be called when the features behind the provider change. Lists that a rule still holds stay
// alive; the next uncached GetFeatures call starts a new cache.
void LuaBridge::clearFeatureCache()
{
  if ( state && featureCacheRef != NoRef )
    luaL_unref( state, LUA_REGISTRYINDEX, featureCacheRef );
  featureCacheRef = NoRef;
}
