#include "portrayal/rules/LuaSandbox.h"

#include "portrayal/rules/LuaKeys.h"

#include "portrayal/rules/LuaLibraryCharges.h"
#include "portrayal/rules/LuaPatterns.h"

#include <QFile>
#include <QFileInfo>

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
// Gives every number a ToNumber method, as the rules expect of their host, and keeps the numbers'
// metatable out of the rules' reach. Runs with the debug library as its argument, before that
// library is taken out of the rules' reach.
const char *const preludeChunk =
  "local debug = ...\n"
  "local mt = debug.getmetatable(0) or {}\n"
  "if type(mt.__index) ~= 'table' then mt.__index = {} end\n"
  "if mt.__index.ToNumber == nil then mt.__index.ToNumber = function(self) return luaContextToNumber(self) end end\n"
  "mt.__metatable = false\n"
  "debug.setmetatable(0, mt)\n";

// The count hook looks at the budget every so many instructions.
constexpr int budgetCheckInterval = 1000;

// Allocating this many bytes costs one instruction of the budget, so that a rule whose
// few instructions make C functions copy large strings again and again still ends.
constexpr int allocationBytesPerInstruction = LuaSandbox::BytesPerInstruction;

// A module search touches the file system: it costs as much as this many instructions.
constexpr qint64 searchCost = 10000;

// A print costs as much as this many instructions, and its bytes as allocated ones, written or
// dropped: a rule that prints in a loop spends its budget as one that works in it.
constexpr qint64 printCost = 100;

// Base functions that load code from files or binary chunks, let a rule finalise userdata, or
// change or reach the environment of functions it did not write.
const char *const removedBaseFunctions[] = { "dofile", "loadfile", "load", "loadstring", "newproxy", "setfenv", "getfenv" };
// os functions that act on the process or its environment; time, date, clock and difftime stay.
const char *const removedOsFunctions[] = { "execute", "remove", "rename", "exit", "tmpname", "getenv", "setlocale" };
// table functions that walk a whole table in C for every call; the catalogue uses none of them.
const char *const removedTableFunctions[] = { "foreach", "foreachi", "maxn" };
// Libraries that rules may read but not change once the globals are sealed.
const char *const sharedLibraries[] = { "string", "table", "math", "os", "coroutine" };

void clearFields( lua_State *L, int table, const char *const *names, std::size_t count )
{
  for ( std::size_t i = 0; i < count; ++i )
  {
    lua_pushnil( L );
    lua_setfield( L, table, names[i] );
  }
}

// Opens one standard library the way luaL_openlibs does; leaves its table on the stack.
void openLibrary( lua_State *L, lua_CFunction open, const char *name )
{
  lua_pushcfunction( L, open );
  lua_pushstring( L, name );
  lua_call( L, 1, 1 );
}

//! Replaces t[name] by a C closure of \a function with t's old value as its upvalue.
void wrapField( lua_State *L, int table, const char *name, lua_CFunction function )
{
  lua_getfield( L, table, name );
  lua_pushcclosure( L, function, 1 );
  lua_setfield( L, table, name );
}

//! Calls the wrapped function (upvalue 1) with the arguments of the running one and returns what it returns.
int callWrapped( lua_State *L )
{
  lua_pushvalue( L, lua_upvalueindex( 1 ) );
  lua_insert( L, 1 );
  lua_call( L, lua_gettop( L ) - 1, LUA_MULTRET );
  return lua_gettop( L );
}

int boundedRep( lua_State *L )
{
  std::size_t length = 0;
  const char *text = luaL_checklstring( L, 1, &length );
  const lua_Integer count = luaL_checkinteger( L, 2 );
  if ( count <= 0 || length == 0 )
  {
    lua_pushliteral( L, "" );
    return 1;
  }
  if ( static_cast<std::size_t>( count ) > LuaSandbox::MaxStringResult / length )
    LuaSandbox::checkStringSize( L, LuaSandbox::MaxStringResult + 1 );
  const std::size_t size = length * static_cast<std::size_t>( count );
  LuaSandbox::chargeWork( L, static_cast<qint64>( size / allocationBytesPerInstruction ) );
  std::string result;
  result.reserve( size );
  for ( lua_Integer i = 0; i < count; ++i )
    result.append( text, length );
  lua_pushlstring( L, result.data(), result.size() );
  return 1;
}

// table.concat: the elements it would join are measured first, so an overlong result fails at once.
int boundedConcat( lua_State *L )
{
  std::size_t separator = 0;
  luaL_optlstring( L, 2, "", &separator );
  luaL_checktype( L, 1, LUA_TTABLE );
  LuaSandbox::readThrough( L, 1 );
  const lua_Integer first = luaL_optinteger( L, 3, 1 );
  const lua_Integer last = lua_isnoneornil( L, 4 ) ? static_cast<lua_Integer>( lua_objlen( L, 1 ) ) : luaL_checkinteger( L, 4 );
  std::size_t size = 0;
  qint64 visited = 0;
  for ( lua_Integer i = first; i <= last; ++i, ++visited )
  {
    lua_rawgeti( L, 1, static_cast<int>( i ) );
    const int type = lua_type( L, -1 );
    // A number becomes at most 32 characters; anything else ends the join with concat's own error.
    size += ( type == LUA_TSTRING ? lua_objlen( L, -1 ) : 32 ) + ( i > first ? separator : 0 );
    lua_pop( L, 1 );
    if ( ( type != LUA_TSTRING && type != LUA_TNUMBER ) || size > LuaSandbox::MaxStringResult )
      break;
  }
  LuaSandbox::chargeWork( L, visited );
  LuaSandbox::checkStringSize( L, size );
  // Every byte is copied into the result, which may be interned already and so not allocated.
  LuaSandbox::chargeBytes( L, size );
  return callWrapped( L );
}

// The position argument at \a index of table.insert and table.remove, which the library reads as an
// int; false for NaN, infinities and numbers past the int range, of which it would make some other position.
bool tablePosition( lua_State *L, int index, qint64 &position )
{
  const lua_Number value = lua_tonumber( L, index );
  if ( !( value >= static_cast<lua_Number>( INT_MIN ) && value <= static_cast<lua_Number>( INT_MAX ) ) )
    return false;
  position = static_cast<qint64>( value );
  return true;
}

// table.insert and table.remove at a position move the elements after it.
int boundedInsert( lua_State *L )
{
  LuaSandbox::refuseProtectedTable( L, 1 );
  if ( lua_gettop( L ) == 3 && lua_istable( L, 1 ) && lua_isnumber( L, 2 ) )
  {
    qint64 position = 0;
    if ( !tablePosition( L, 2, position ) )
      return luaL_argerror( L, 2, "position out of range" );
    // A position past the end moves nothing; one before the start moves everything down to it.
    LuaSandbox::chargeWork( L, std::max<qint64>( 0, static_cast<qint64>( lua_objlen( L, 1 ) ) + 1 - position ) );
  }
  return callWrapped( L );
}

int boundedRemove( lua_State *L )
{
  LuaSandbox::refuseProtectedTable( L, 1 );
  if ( lua_gettop( L ) >= 2 && lua_istable( L, 1 ) && lua_isnumber( L, 2 ) )
  {
    qint64 position = 0;
    // Any position outside the elements removes nothing, as one that no int holds is.
    if ( !tablePosition( L, 2, position ) )
      return 0;
    const qint64 length = static_cast<qint64>( lua_objlen( L, 1 ) );
    if ( position >= 1 && position <= length )
      LuaSandbox::chargeWork( L, length - position );
  }
  return callWrapped( L );
}

int boundedSort( lua_State *L )
{
  LuaSandbox::refuseProtectedTable( L, 1 );
  if ( lua_istable( L, 1 ) )
  {
    const double n = static_cast<double>( lua_objlen( L, 1 ) );
    LuaSandbox::chargeWork( L, static_cast<qint64>( n * std::log2( n + 1.0 ) ) );
  }
  return callWrapped( L );
}

// Only "count": stopping the collector or running it again and again would let a rule slow down every other.
int boundedCollectGarbage( lua_State *L )
{
  const char *option = luaL_optstring( L, 1, "collect" );
  if ( qstrcmp( option, "count" ) != 0 )
    return LuaSandbox::raiseLimit( L, "collectgarbage('%s') is not available to the rules; only 'count' is", option );
  lua_pushnumber( L, lua_gc( L, LUA_GCCOUNT, 0 ) + lua_gc( L, LUA_GCCOUNTB, 0 ) / 1024.0 );
  return 1;
}

// xpcall whose handler runs after the failed call, under the budget. Lua runs a message handler
// where the error is raised, which for a spent budget is inside the count hook, where no count
// reaches it.
int boundedXpcall( lua_State *L )
{
  luaL_checkany( L, 2 );
  lua_settop( L, 2 );
  lua_pushvalue( L, 1 );
  if ( lua_pcall( L, 0, LUA_MULTRET, 0 ) == 0 )
  {
    lua_pushboolean( L, 1 );
    lua_replace( L, 2 );
    return lua_gettop( L ) - 1;
  }
  lua_pushvalue( L, 2 );
  lua_insert( L, -2 );
  if ( lua_pcall( L, 1, 1, 0 ) != 0 )
  {
    // A handler stopped by a bound passes the stop on; any other error in it is Lua's own message.
    if ( LuaSandbox::limitReached( L ) )
      return lua_error( L );
    lua_pop( L, 1 );
    lua_pushliteral( L, "error in error handling" );
  }
  lua_pushboolean( L, 0 );
  lua_insert( L, -2 );
  return 2;
}

// Upvalue 1: the name of the library.
int refuseLibraryChange( lua_State *L )
{
  return luaL_error( L, "attempt to change the %s library", lua_tostring( L, lua_upvalueindex( 1 ) ) );
}

// __newindex of a frozen table.
int refuseTableChange( lua_State *L )
{
  const char *key = lua_isstring( L, 2 ) ? lua_tostring( L, 2 ) : luaL_typename( L, 2 );
  return luaL_error( L, "attempt to change field '%s' of a read-only table", key );
}

// The key, in a frozen table's view metatable, of the hidden table that holds its fields; only its address counts.
const char frozenFieldsKey = 0;

// The key that marks the read-only arrays' metatable.
const char readOnlyArrayKey = 0;

// For the frozen table at \a index, pushes its metatable and its hidden fields and returns true;
// pushes nothing for any other value. Only the metatables the sandbox makes hold the key, so that
// other values with a metatable (strings, numbers, the rules' own tables) need no test of their own.
bool pushFrozenFields( lua_State *L, int index )
{
  if ( !lua_getmetatable( L, index ) )
    return false;
  lua_pushlightuserdata( L, const_cast<char *>( &frozenFieldsKey ) );
  lua_rawget( L, -2 );
  if ( lua_type( L, -1 ) == LUA_TTABLE )
    return true;
  lua_pop( L, 2 );
  return false;
}

// next, and the iterator pairs gives for a frozen table: it walks the hidden fields.
int readingNext( lua_State *L )
{
  luaL_checktype( L, 1, LUA_TTABLE );
  lua_settop( L, 2 );
  LuaSandbox::readThrough( L, 1 );
  if ( lua_next( L, 1 ) )
    return 2;
  lua_pushnil( L );
  return 1;
}

// The iterator ipairs gives for a frozen table.
int readingIpairsStep( lua_State *L )
{
  luaL_checktype( L, 1, LUA_TTABLE );
  const lua_Integer i = luaL_checkinteger( L, 2 ) + 1;
  LuaSandbox::readThrough( L, 1 );
  lua_pushinteger( L, i );
  lua_rawgeti( L, 1, static_cast<int>( i ) );
  return lua_isnil( L, -1 ) ? 0 : 2;
}

// pairs and ipairs: Lua's own iterator (upvalue 1), or for a frozen table the one that reads through (upvalue 2),
// never the hidden table itself, which a rule could write.
int readingIterator( lua_State *L, bool indexed )
{
  luaL_checktype( L, 1, LUA_TTABLE );
  const bool frozen = pushFrozenFields( L, 1 );
  if ( frozen )
    lua_pop( L, 2 );
  lua_pushvalue( L, lua_upvalueindex( frozen ? 2 : 1 ) );
  lua_pushvalue( L, 1 );
  if ( indexed )
    lua_pushinteger( L, 0 );
  else
    lua_pushnil( L );
  return 3;
}

int readingPairs( lua_State *L )
{
  return readingIterator( L, false );
}

int readingIpairs( lua_State *L )
{
  return readingIterator( L, true );
}

// rawget and unpack (upvalue 1) of a frozen table read its hidden fields. Both are library functions
// without upvalues, which run in this frame as in their own: a lua_call for each would cost more than they do.
int readingFirstArgument( lua_State *L )
{
  luaL_checktype( L, 1, LUA_TTABLE );
  LuaSandbox::readThrough( L, 1 );
  const int results = lua_tocfunction( L, lua_upvalueindex( 1 ) )( L );
  // unpack moves its values one by one.
  if ( results >= LuaLibraryCharges::ValuesPerInstruction )
    LuaSandbox::chargeWork( L, results / LuaLibraryCharges::ValuesPerInstruction );
  return results;
}

// Metatable fields a frozen table's own metatable does not pass on: the view needs its own.
bool isViewField( lua_State *L, int key )
{
  if ( lua_type( L, key ) != LUA_TSTRING )
    return false;
  const char *name = lua_tostring( L, key );
  return qstrcmp( name, "__index" ) == 0 || qstrcmp( name, "__newindex" ) == 0 || qstrcmp( name, "__metatable" ) == 0
         || qstrcmp( name, "__mode" ) == 0;
}

// Copies the metatable at \a own into the view's metatable at \a view, but for the fields the view sets itself.
void copyMetamethods( lua_State *L, int own, int view )
{
  lua_pushnil( L );
  while ( lua_next( L, own ) )
  {
    if ( isViewField( L, -2 ) )
    {
      lua_pop( L, 1 );
      continue;
    }
    lua_pushvalue( L, -2 );
    lua_insert( L, -2 );
    lua_rawset( L, view );
  }
}

// True when the table at \a table holds exactly the fields of the table at \a copy, which has
// \a copied fields; \a walked counts the fields looked at, the copy's included.
bool sameFields( lua_State *L, int table, int copy, int copied, qint64 &walked )
{
  int count = 0;
  lua_pushnil( L );
  while ( lua_next( L, table ) )
  {
    ++count;
    ++walked;
    lua_pushvalue( L, -2 );
    lua_rawget( L, copy );
    const bool same = lua_rawequal( L, -1, -2 );
    lua_pop( L, 2 );
    if ( !same )
    {
      lua_pop( L, 1 );
      return false;
    }
  }
  // The copy never changes: its fields are counted once, at the seal, yet charged as walked.
  walked += copied;
  return count == copied;
}

// Clears the table at \a table; existing fields may be cleared while it is walked.
void clearTable( lua_State *L, int table )
{
  lua_pushnil( L );
  while ( lua_next( L, table ) )
  {
    lua_pop( L, 1 );
    lua_pushvalue( L, -1 );
    lua_pushnil( L );
    lua_rawset( L, table );
  }
}

// Copies the fields of the table at \a from into the one at \a to; returns how many.
int copyFields( lua_State *L, int from, int to )
{
  int count = 0;
  lua_pushnil( L );
  while ( lua_next( L, from ) )
  {
    lua_pushvalue( L, -2 );
    lua_insert( L, -2 );
    lua_rawset( L, to );
    ++count;
  }
  return count;
}

// Calls the __tostring of its argument, for describing an error object.
int describeObject( lua_State *L )
{
  if ( !luaL_callmeta( L, 1, "__tostring" ) )
    lua_pushnil( L );
  return 1;
}

// Pushes the source chunk of a Lua file; false with the message pushed instead.
bool loadSourceFile( lua_State *L, const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
  {
    const QByteArray message = QStringLiteral( "cannot open %1" ).arg( path ).toUtf8();
    lua_pushlstring( L, message.constData(), static_cast<size_t>( message.size() ) );
    return false;
  }
  QByteArray source = file.readAll();
  if ( source.startsWith( LUA_SIGNATURE[0] ) )
  {
    const QByteArray message = QStringLiteral( "%1: precompiled chunks are not loaded" ).arg( path ).toUtf8();
    lua_pushlstring( L, message.constData(), static_cast<size_t>( message.size() ) );
    return false;
  }
  // A first line starting with '#' is skipped, as luaL_loadfile does; the line count stays.
  if ( source.startsWith( '#' ) )
  {
    const int end = source.indexOf( '\n' );
    source = end < 0 ? QByteArray() : source.mid( end );
  }
  const QByteArray chunkName = '@' + path.toUtf8();
  return luaL_loadbuffer( L, source.constData(), static_cast<size_t>( source.size() ), chunkName.constData() ) == 0;
}

// The file of the Lua function that called print, "S100Scripting" for ".../S100Scripting.lua":
// what a line printed outside a rule call is named after.
QByteArray printingFile( lua_State *L )
{
  lua_Debug info;
  for ( int level = 1; level < 16 && lua_getstack( L, level, &info ); ++level )
  {
    if ( !lua_getinfo( L, "S", &info ) || qstrcmp( info.what, "C" ) == 0 || qstrcmp( info.what, "tail" ) == 0 )
      continue;
    if ( info.source[0] != '@' )
      return QByteArray( info.short_src );
    QByteArray file( info.source + 1 );
    file = file.mid( file.lastIndexOf( '/' ) + 1 );
    if ( file.endsWith( ".lua" ) )
      file.chop( 4 );
    return file;
  }
  return QByteArrayLiteral( "Lua" );
}

QString mebibytes( std::size_t bytes )
{
  return QString::number( static_cast<double>( bytes ) / ( 1024.0 * 1024.0 ), 'g', 4 );
}
} // namespace

LuaSandbox::~LuaSandbox()
{
  close();
}

LuaSandbox::Limits &LuaSandbox::limitsOf( lua_State *L )
{
  void *userData = nullptr;
  lua_getallocf( L, &userData );
  return *static_cast<Limits *>( userData );
}

void LuaSandbox::sealMetatable( lua_State *L )
{
  lua_pushboolean( L, 0 );
  lua_setfield( L, -2, "__metatable" );
}

lua_State *LuaSandbox::createState()
{
  close();
  limits.memoryUsed = 0;
  limits.memoryPeak = 0;
  limits.memoryRefused = false;
  limits.limitReached = false;
  limits.loading = false;
  limits.depth = 0;
  limits.sandbox = this;
  printed.beginDataset();
  // Setting up runs unprotected: it must not meet the cap.
  const std::size_t cap = limits.memoryLimit;
  limits.memoryLimit = SIZE_MAX;
  L = lua_newstate( allocate, &limits );
  if ( L )
  {
    lua_atpanic( L, reportPanic );
    LuaKeys::create( L );
    openLibraries();
    bindLibraryFunctions();
    runPrelude();
    lua_pushboolean( L, 0 );
    openTableRef = luaL_ref( L, LUA_REGISTRYINDEX );
    lua_pushcfunction( L, guardedViewWrite );
    viewWriteRef = luaL_ref( L, LUA_REGISTRYINDEX );
    createReadOnlyShapes();
  }
  limits.memoryLimit = cap;
  if ( L )
    lua_gc( L, LUA_GCSETPAUSE, CollectorPause );
  armBudget();
  return L;
}

void LuaSandbox::close()
{
  if ( L )
    lua_close( L );
  L = nullptr;
  limits.blocks.clear();
  held = 0;
  folders.clear();
  moduleGlobals.clear();
  baseRef = -1;
  protectedRef = -1;
  arraysRef = -1;
  arrayFieldCounts.clear();
  arrayGroups.clear();
  reachingRef = -1;
  reachingGroupsRef = -1;
  openTableRef = -1;
  viewWriteRef = -1;
  refuseWriteRef = -1;
  emptyListRef = -1;
  arrayMetatableRef = -1;
}

void LuaSandbox::openLibraries()
{
  openLibrary( L, luaopen_base, "" );
  clearFields( L, LUA_GLOBALSINDEX, removedBaseFunctions, std::size( removedBaseFunctions ) );
  lua_pop( L, 1 );

  // require keeps the preload table and gets our searcher of the rules folders instead of
  // Lua's own, which would follow package.path anywhere on disk and load precompiled chunks.
  openLibrary( L, luaopen_package, LUA_LOADLIBNAME );
  const int package = lua_gettop( L );
  lua_pushnil( L );
  lua_setfield( L, package, "loadlib" );
  lua_pushliteral( L, "" );
  lua_setfield( L, package, "cpath" );
  lua_pushliteral( L, "" );
  lua_setfield( L, package, "path" );
  lua_createtable( L, 2, 0 );
  lua_getfield( L, package, "loaders" );
  lua_rawgeti( L, -1, 1 );
  lua_rawseti( L, -3, 1 );
  lua_pop( L, 1 );
  lua_pushcfunction( L, ruleFileSearcher );
  lua_rawseti( L, -2, 2 );
  lua_setfield( L, package, "loaders" );
  lua_pop( L, 1 );
  // The package library registers module again.
  lua_pushnil( L );
  lua_setglobal( L, "module" );

  openLibrary( L, luaopen_table, LUA_TABLIBNAME );
  lua_pop( L, 1 );
  openLibrary( L, luaopen_string, LUA_STRLIBNAME );
  lua_pushnil( L );
  lua_setfield( L, -2, "dump" );
  lua_pop( L, 1 );
  openLibrary( L, luaopen_math, LUA_MATHLIBNAME );
  lua_pop( L, 1 );
  openLibrary( L, luaopen_os, LUA_OSLIBNAME );
  clearFields( L, lua_gettop( L ), removedOsFunctions, std::size( removedOsFunctions ) );
  lua_pop( L, 1 );
  // For the prelude only.
  openLibrary( L, luaopen_debug, LUA_DBLIBNAME );
  lua_pop( L, 1 );
}

void LuaSandbox::bindLibraryFunctions()
{
  lua_getglobal( L, LUA_STRLIBNAME );
  const int string = lua_gettop( L );
  lua_pushcfunction( L, boundedRep );
  lua_setfield( L, string, "rep" );
  LuaPatterns::install( L, string );
  // Strings share one metatable, whose __index is the string library.
  lua_pushliteral( L, "" );
  lua_getmetatable( L, -1 );
  sealMetatable( L );
  lua_pop( L, 3 );

  lua_getglobal( L, LUA_TABLIBNAME );
  const int table = lua_gettop( L );
  wrapField( L, table, "concat", boundedConcat );
  wrapField( L, table, "insert", boundedInsert );
  wrapField( L, table, "remove", boundedRemove );
  wrapField( L, table, "sort", boundedSort );
  clearFields( L, table, removedTableFunctions, std::size( removedTableFunctions ) );
  lua_pop( L, 1 );

  // The functions that read tables raw read a frozen table's hidden fields.
  lua_getglobal( L, "next" );
  lua_pushcfunction( L, readingNext );
  lua_pushvalue( L, -1 );
  lua_setglobal( L, "next" );
  lua_pushcclosure( L, readingPairs, 2 );
  lua_setglobal( L, "pairs" );
  lua_getglobal( L, "ipairs" );
  lua_newtable( L );
  lua_call( L, 1, 1 );
  lua_pushcfunction( L, readingIpairsStep );
  lua_pushcclosure( L, readingIpairs, 2 );
  lua_setglobal( L, "ipairs" );
  for ( const char *name : { "rawget", "unpack" } )
    wrapField( L, LUA_GLOBALSINDEX, name, readingFirstArgument );

  lua_pushcfunction( L, boundedCollectGarbage );
  lua_setglobal( L, "collectgarbage" );
  // Lua's own print writes to the standard output, which the tools keep for their data.
  lua_pushcfunction( L, printToLog );
  lua_setglobal( L, "print" );
  lua_pushcfunction( L, boundedXpcall );
  lua_setglobal( L, "xpcall" );
  // rawset may not write into the tables that the seal protects.
  lua_getglobal( L, "rawset" );
  lua_pushcclosure( L, guardedRawset, 1 );
  lua_setglobal( L, "rawset" );

  lua_getglobal( L, LUA_STRLIBNAME );
  LuaLibraryCharges::install( L, lua_gettop( L ) );
  lua_pop( L, 1 );
}

int LuaSandbox::guardedRawset( lua_State *L )
{
  refuseProtectedTable( L, 1 );
  return callWrapped( L );
}

void LuaSandbox::refuseProtectedTable( lua_State *L, int index )
{
  index = absoluteIndex( L, index );
  const LuaSandbox *sandbox = limitsOf( L ).sandbox;
  if ( sandbox->protectedRef >= 0 && lua_istable( L, index ) )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, sandbox->protectedRef );
    lua_pushvalue( L, index );
    lua_rawget( L, -2 );
    if ( lua_toboolean( L, -1 ) )
      luaL_error( L, "attempt to change a protected table" );
    lua_pop( L, 2 );
  }
  // A raw write into the open view stays in the view, which its feature's portrayal drops.
  switch ( viewAccess( L, index ) )
  {
    case ViewAccess::Open:
      break;
    case ViewAccess::Closed:
      luaL_error( L, "attempt to change a read-only table" );
      break;
    case ViewAccess::NotAView:
      if ( isReadOnly( L, index ) )
        luaL_error( L, "attempt to change a read-only table" );
      break;
  }
}

void LuaSandbox::readThrough( lua_State *L, int index )
{
  if ( !pushFrozenFields( L, index ) )
    return;
  // Below the metatable and the fields pushed, a relative index is two further down.
  lua_replace( L, index < 0 && index > LUA_REGISTRYINDEX ? index - 2 : index );
  lua_pop( L, 1 );
}

void LuaSandbox::runPrelude()
{
  // The prelude is the only user of the debug library; afterwards it is gone.
  lua_getglobal( L, "debug" );
  if ( luaL_loadstring( L, preludeChunk ) != 0 )
  {
    lua_pop( L, 2 );
  }
  else
  {
    lua_insert( L, -2 );
    if ( lua_pcall( L, 1, 0, 0 ) != 0 )
      lua_pop( L, 1 );
  }
  lua_pushnil( L );
  lua_setglobal( L, "debug" );
  lua_getfield( L, LUA_REGISTRYINDEX, "_LOADED" );
  lua_pushnil( L );
  lua_setfield( L, -2, "debug" );
  lua_pop( L, 1 );
}

void *LuaSandbox::allocate( void *userData, void *block, std::size_t oldSize, std::size_t newSize )
{
  Limits &account = *static_cast<Limits *>( userData );
  if ( newSize == 0 )
  {
    // A table without an array part frees it as a null block: some half a million times in a portrayal pass.
    if ( block )
      account.blocks.reallocate( block, oldSize, 0 );
    account.memoryUsed -= oldSize;
    return nullptr;
  }
  // Shrinking never fails; growing fails past the cap while an entry runs, which Lua raises there as
  // a memory error. Between entries no handler would catch it: the host's few blocks there pass.
  if ( newSize > oldSize && account.depth > 0
       && ( account.memoryUsed > account.memoryLimit || newSize - oldSize > account.memoryLimit - account.memoryUsed ) )
  {
    account.memoryRefused = true;
    account.limitReached = true;
    return nullptr;
  }
  void *grown = account.blocks.reallocate( block, oldSize, newSize );
  if ( !grown )
    return nullptr;
  account.memoryUsed = account.memoryUsed - oldSize + newSize;
  if ( newSize > oldSize )
    account.instructionsUsed += static_cast<qint64>( ( newSize - oldSize ) / allocationBytesPerInstruction );
  if ( account.memoryUsed > account.memoryPeak )
    account.memoryPeak = account.memoryUsed;
  return grown;
}

void LuaSandbox::countHook( lua_State *L, lua_Debug * )
{
  Limits &account = limitsOf( L );
  const qint64 counted = lua_gethookcount( L );
  // Each instruction counted may have copied or compared the long strings the function holds
  // (`..` of an interned result allocates nothing): charged as if it did.
  const qint64 stringBytes = static_cast<qint64>( LuaLibraryCharges::frameStringBytes( L ) );
  account.instructionsUsed += counted * ( 1 + stringBytes / allocationBytesPerInstruction );
  // A refused allocation stops the entry as a spent budget does, even after a pcall caught it.
  if ( !account.memoryRefused && account.instructionsUsed <= account.instructionBudget )
    return;
  // From now on every instruction of this thread fails, so that a pcall inside the rule
  // cannot catch the error and go on; the next protected entry sets the interval back.
  lua_sethook( L, countHook, LUA_MASKCOUNT, 1 );
  // Level 0 inside a hook is the running Lua function: the message names the rule's line.
  luaL_where( L, 0 );
  if ( account.memoryRefused )
    lua_pushliteral( L, "Lua memory limit reached" );
  else
    lua_pushfstring( L, "instruction budget of %f exceeded", static_cast<lua_Number>( account.instructionBudget ) );
  lua_concat( L, 2 );
  raiseAtLimit( L );
}

void LuaSandbox::chargeWork( lua_State *L, qint64 units )
{
  Limits &account = limitsOf( L );
  account.instructionsUsed += units;
  if ( account.instructionsUsed <= account.instructionBudget )
    return;
  lua_sethook( L, countHook, LUA_MASKCOUNT, 1 );
  raiseLimit( L, "instruction budget of %f exceeded", static_cast<lua_Number>( account.instructionBudget ) );
}

void LuaSandbox::chargeBytes( lua_State *L, std::size_t bytes )
{
  chargeWork( L, static_cast<qint64>( bytes / allocationBytesPerInstruction ) );
}

void LuaSandbox::chargeHostBytes( std::size_t bytes )
{
  limits.workBefore += static_cast<qint64>( bytes / allocationBytesPerInstruction );
}

int LuaSandbox::reportPanic( lua_State *L )
{
  const char *message = lua_tostring( L, -1 );
  qCritical( "Lua error outside a protected entry, the process ends: %s", message ? message : "(no message)" );
  return 0;
}

int LuaSandbox::raiseLimit( lua_State *L, const char *format, ... )
{
  va_list arguments;
  va_start( arguments, format );
  luaL_where( L, 1 );
  lua_pushvfstring( L, format, arguments );
  va_end( arguments );
  lua_concat( L, 2 );
  return raiseAtLimit( L );
}

int LuaSandbox::raiseAtLimit( lua_State *L )
{
  Limits &account = limitsOf( L );
  account.limitReached = true;
  size_t length = 0;
  const char *text = lua_tolstring( L, -1, &length );
  account.limitError = QByteArray( text, static_cast<int>( length ) );
  return lua_error( L );
}

bool LuaSandbox::endsAtLimit() const
{
  if ( !limits.limitReached || lua_type( L, -1 ) != LUA_TSTRING )
    return false;
  size_t length = 0;
  const char *text = lua_tolstring( L, -1, &length );
  return length == static_cast<size_t>( limits.limitError.size() ) && std::memcmp( text, limits.limitError.constData(), length ) == 0;
}

void LuaSandbox::checkStringSize( lua_State *L, std::size_t size )
{
  if ( size > MaxStringResult )
    raiseLimit( L, "string result of more than %f bytes exceeded", static_cast<lua_Number>( MaxStringResult ) );
}

bool LuaSandbox::limitReached( lua_State *L )
{
  return limitsOf( L ).limitReached;
}

void LuaSandbox::setInstructionBudget( qint64 instructions )
{
  limits.instructionBudget = std::max<qint64>( 1, instructions );
  armBudget();
}

void LuaSandbox::armBudget()
{
  limits.workBefore += limits.instructionsUsed;
  limits.instructionsUsed = 0;
  if ( L )
    lua_sethook( L, countHook, LUA_MASKCOUNT, static_cast<int>( std::min<qint64>( budgetCheckInterval, limits.instructionBudget ) ) );
}

void LuaSandbox::collectGarbage()
{
  // A collection can run unprotected: the string table it shrinks must not meet the cap.
  const std::size_t cap = limits.memoryLimit;
  // It walks the whole heap, which no entry's budget sees: a rule that keeps the heap full makes many.
  limits.workBefore += static_cast<qint64>( limits.memoryUsed / allocationBytesPerInstruction );
  limits.memoryLimit = SIZE_MAX;
  lua_gc( L, LUA_GCCOLLECT, 0 );
  limits.memoryLimit = cap;
  // The slabs the collection emptied give their memory back to the system.
  limits.blocks.releaseEmptySlabs();
  held = limits.memoryUsed > cap / 2 ? limits.memoryUsed : 0;
}

std::size_t LuaSandbox::collectionThreshold() const
{
  // Held close to the cap, a call has no room unless the rule that held it let go: each collects.
  const std::size_t cap = limits.memoryLimit;
  return held == 0 || memoryExhausted() ? cap / 2 : held + ( cap - held ) / 2;
}

bool LuaSandbox::call( int arguments, int results, QString &error, bool *limitReached )
{
  // Lua 5.1 does not collect when an allocation fails; close to the cap it collects first.
  if ( limits.memoryUsed > collectionThreshold() )
    collectGarbage();
  const std::size_t heldBefore = held;
  const int heldReportsBefore = heldReports;
  const int base = lua_gettop( L ) - arguments - 1;
  armBudget();
  limits.limitReached = false;
  const bool refusedBefore = limits.memoryRefused;
  ++limits.depth;
  int status = lua_pcall( L, arguments, results, 0 );
  --limits.depth;
  if ( isSealed() )
    restoreSharedState();
  // A refused allocation ends the entry, also when the rule caught the error and returned before
  // the count hook stopped it.
  const bool refused = limits.memoryRefused && !refusedBefore;
  // A bound whose error the rule caught, followed by an error of the rule's own, leaves a rule
  // error: the stop and its text are the bound's alone.
  const bool atLimit = refused || ( status != 0 && endsAtLimit() );
  if ( status != 0 )
  {
    error = popErrorMessage();
  }
  else if ( refused )
  {
    lua_settop( L, base );
    status = LUA_ERRMEM;
  }
  if ( refused )
    error = QStringLiteral( "Lua memory limit of %1 MiB reached" ).arg( mebibytes( limits.memoryLimit ) );
  bool stopped = atLimit;
  // A fresh budget for what follows, and the garbage of a refused allocation collected.
  armBudget();
  limits.limitReached = false;
  if ( limits.memoryRefused )
  {
    limits.memoryRefused = false;
    collectGarbage();
  }
  // Memory that a collection cannot free would make every later entry collect the whole heap in
  // vain: the entry that left it is stopped as at a limit, and the collections wait for the heap
  // to grow past what it holds. An enclosing entry is not stopped for what an inner one left.
  if ( limits.memoryUsed > collectionThreshold() )
    collectGarbage();
  if ( held > heldBefore + ( heldBefore == 0 ? 0 : limits.memoryLimit / 16 ) && heldReports == heldReportsBefore )
  {
    ++heldReports;
    if ( status == 0 )
    {
      lua_settop( L, base );
      error = QStringLiteral( "Lua memory of %1 MiB still in use after a collection, over half the limit of %2 MiB" )
                .arg( mebibytes( held ), mebibytes( limits.memoryLimit ) );
      status = LUA_ERRRUN;
    }
    stopped = true;
  }
  if ( limitReached )
    *limitReached = stopped;
  return status == 0;
}

QString LuaSandbox::popErrorMessage()
{
  const int type = lua_type( L, -1 );
  QString message;
  if ( type == LUA_TSTRING || type == LUA_TNUMBER )
  {
    message = errorText( -1 );
  }
  else
  {
    const QString typeName = QString::fromLatin1( lua_typename( L, type ) );
    message = QStringLiteral( "(error object is a %1 value)" ).arg( typeName );
    // A table's own text comes from rule code: it runs protected, under a budget of its own.
    if ( ( type == LUA_TTABLE || type == LUA_TUSERDATA ) && lua_checkstack( L, 3 ) && luaL_getmetafield( L, -1, "__tostring" ) )
    {
      lua_pop( L, 1 );
      const bool stopped = limits.limitReached;
      armBudget();
      lua_pushcfunction( L, describeObject );
      lua_pushvalue( L, -2 );
      // Within the cap, as any entry that runs rule code.
      ++limits.depth;
      const int status = lua_pcall( L, 1, 1, 0 );
      --limits.depth;
      if ( status == 0 && lua_type( L, -1 ) == LUA_TSTRING )
        message = QStringLiteral( "(error object is a %1 value: %2)" ).arg( typeName, errorText( -1 ) );
      lua_pop( L, 1 );
      armBudget();
      limits.limitReached = stopped;
    }
  }
  lua_pop( L, 1 );
  return message;
}

QString LuaSandbox::errorText( int index )
{
  size_t length = 0;
  const char *text = lua_tolstring( L, index, &length );
  // A rule's text of any length, read once more by every log and window that shows it: only its head is kept.
  const bool cut = length > static_cast<size_t>( MaxErrorTextBytes );
  const std::size_t kept = cut ? static_cast<size_t>( MaxErrorTextBytes ) : length;
  chargeHostBytes( kept );
  QString message = QString::fromUtf8( text, static_cast<int>( kept ) );
  if ( cut )
    message += QStringLiteral( "..." );
  return message;
}

void LuaSandbox::addRuleFolder( const QString &folder )
{
  folders.prepend( folder );
}

int LuaSandbox::ruleFileSearcher( lua_State *L )
{
  const LuaSandbox *sandbox = limitsOf( L ).sandbox;
  size_t length = 0;
  const char *name = luaL_checklstring( L, 1, &length );
  chargeWork( L, searchCost );
  // "a.b" is the file "a/b.lua", as with Lua's own searcher; a file that resolves outside
  // the folder (through a link) is not loaded.
  QString relative = QString::fromUtf8( name, static_cast<int>( length ) );
  relative.replace( QLatin1Char( '.' ), QLatin1Char( '/' ) );
  QString tried;
  for ( const QString &folder : sandbox->folders )
  {
    const QString path = folder + QLatin1Char( '/' ) + relative + QStringLiteral( ".lua" );
    const QFileInfo info( path );
    const QString canonicalFolder = QFileInfo( folder ).canonicalFilePath();
    if ( !info.isFile() || canonicalFolder.isEmpty() || !info.canonicalFilePath().startsWith( canonicalFolder + QLatin1Char( '/' ) ) )
    {
      tried += QStringLiteral( "\n\tno file '%1'" ).arg( path );
      continue;
    }
    if ( !loadSourceFile( L, path ) )
    {
      const QByteArray pathText = path.toUtf8();
      return luaL_error( L, "error loading module '%s' from file '%s':\n\t%s", name, pathText.constData(), lua_tostring( L, -1 ) );
    }
    // The globals of a module noted at set-up, whichever module requires it first.
    if ( limitsOf( L ).loading && sandbox->moduleGlobals.contains( QByteArray( name, static_cast<int>( length ) ) ) )
      lua_pushcclosure( L, runNotingGlobals, 1 );
    return 1;
  }
  if ( sandbox->folders.isEmpty() )
    tried = QStringLiteral( "\n\tno rules folder set" );
  const QByteArray text = tried.toUtf8();
  lua_pushlstring( L, text.constData(), static_cast<size_t>( text.size() ) );
  return 1;
}

int LuaSandbox::printToLog( lua_State *L )
{
  const int arguments = lua_gettop( L );
  luaL_checkstack( L, 3, "print" );
  // As Lua's print: each argument through the global tostring, which may be the rules' own and
  // runs under the entry's budget.
  lua_getglobal( L, "tostring" );
  const int tostring = lua_gettop( L );
  QByteArray line;
  for ( int i = 1; i <= arguments; ++i )
  {
    lua_pushvalue( L, tostring );
    lua_pushvalue( L, i );
    lua_call( L, 1, 1 );
    size_t length = 0;
    const char *text = lua_tolstring( L, -1, &length );
    if ( !text )
      return luaL_error( L, LUA_QL( "tostring" ) " must return a string to " LUA_QL( "print" ) );
    // Only what the log keeps of the line is copied.
    if ( i > 1 && line.size() < RulePrintLog::LineBytes )
      line += '\t';
    const int room = RulePrintLog::LineBytes - line.size();
    if ( room > 0 )
      line.append( text, static_cast<int>( std::min<size_t>( length, static_cast<size_t>( room ) ) ) );
    lua_pop( L, 1 );
  }
  chargeWork( L, printCost + line.size() / allocationBytesPerInstruction );
  RulePrintLog &log = limitsOf( L ).sandbox->printed;
  log.write( log.rule() ? *log.rule() : printingFile( L ), line );
  return 0;
}

int LuaSandbox::runNotingGlobals( lua_State *L )
{
  LuaSandbox *sandbox = limitsOf( L ).sandbox;
  const int arguments = lua_gettop( L );
  const QByteArray module = lua_type( L, 1 ) == LUA_TSTRING ? QByteArray( lua_tostring( L, 1 ) ) : QByteArray();
  luaL_checkstack( L, arguments + 8, "module nested too deeply" );
  sandbox->pushCatalogueGlobals();
  const int globals = lua_gettop( L );
  lua_newtable( L );
  const int before = lua_gettop( L );
  copyFields( L, globals, before );
  lua_pushvalue( L, lua_upvalueindex( 1 ) );
  for ( int i = 1; i <= arguments; ++i )
    lua_pushvalue( L, i );
  // require keeps one result.
  lua_call( L, arguments, 1 );
  QSet<QByteArray> &names = sandbox->moduleGlobals[module];
  lua_pushnil( L );
  while ( lua_next( L, globals ) )
  {
    lua_pushvalue( L, -2 );
    lua_rawget( L, before );
    if ( !lua_rawequal( L, -1, -2 ) && lua_type( L, -3 ) == LUA_TSTRING )
      names.insert( QByteArray( lua_tostring( L, -3 ) ) );
    lua_pop( L, 2 );
  }
  return 1;
}

void LuaSandbox::pushCatalogueGlobals() const
{
  if ( isSealed() )
    lua_rawgeti( L, LUA_REGISTRYINDEX, baseRef );
  else
    lua_pushvalue( L, LUA_GLOBALSINDEX );
}

void LuaSandbox::noteGlobalsOf( const QByteArray &module )
{
  moduleGlobals[module];
}

QSet<QByteArray> LuaSandbox::globalsDefinedBy( const QByteArray &module ) const
{
  return moduleGlobals.value( module );
}

bool LuaSandbox::loadFile( const QString &path, QString &error )
{
  if ( loadSourceFile( L, path ) )
    return true;
  error = popErrorMessage();
  return false;
}

bool LuaSandbox::sealGlobals( QString &error )
{
  if ( !L || isSealed() )
    return L != nullptr;
  if ( !lua_checkstack( L, 1 ) )
  {
    error = QStringLiteral( "Lua stack exhausted" );
    return false;
  }
  lua_pushcfunction( L, sealEntry );
  return call( 0, 0, error );
}

int LuaSandbox::sealEntry( lua_State *L )
{
  limitsOf( L ).sandbox->sealInPlace();
  return 0;
}

void LuaSandbox::sealInPlace()
{
  luaL_checkstack( L, 12, "sealing the globals" );
  const int top = lua_gettop( L );

  // Tables rawset may not write into; weak, so that the set keeps nothing alive.
  lua_newtable( L );
  const int protectedTables = lua_gettop( L );
  lua_createtable( L, 0, 1 );
  lua_pushliteral( L, "k" );
  lua_setfield( L, -2, "__mode" );
  lua_setmetatable( L, protectedTables );

  // The globals move into the catalogue's table; the globals table stays (every function of the
  // catalogue has it as its environment) and reads through to it.
  lua_newtable( L );
  const int base = lua_gettop( L );
  copyFields( L, LUA_GLOBALSINDEX, base );
  clearTable( L, LUA_GLOBALSINDEX );

  lua_getfield( L, LUA_REGISTRYINDEX, "_LOADED" );
  const int loaded = lua_gettop( L );
  for ( const char *name : sharedLibraries )
  {
    lua_getfield( L, base, name );
    if ( !lua_istable( L, -1 ) )
    {
      lua_pop( L, 1 );
      continue;
    }
    const int library = lua_gettop( L );
    lua_newtable( L );
    const int view = lua_gettop( L );
    lua_createtable( L, 0, 4 );
    lua_pushvalue( L, library );
    lua_setfield( L, -2, "__index" );
    lua_pushlightuserdata( L, const_cast<char *>( &frozenFieldsKey ) );
    lua_pushvalue( L, library );
    lua_rawset( L, -3 );
    lua_pushstring( L, name );
    lua_pushcclosure( L, refuseLibraryChange, 1 );
    lua_setfield( L, -2, "__newindex" );
    sealMetatable( L );
    lua_setmetatable( L, view );
    lua_pushvalue( L, view );
    lua_setfield( L, base, name );
    lua_pushvalue( L, view );
    lua_setfield( L, loaded, name );
    lua_pushboolean( L, 1 );
    lua_rawset( L, protectedTables );
    lua_pop( L, 1 );
  }
  // require reaches the package library through its own environment; rules need neither it nor
  // the loaders and loaded modules it would hand out.
  lua_pushnil( L );
  lua_setfield( L, base, LUA_LOADLIBNAME );
  lua_pushnil( L );
  lua_setfield( L, loaded, LUA_LOADLIBNAME );

  lua_createtable( L, 0, 3 );
  lua_pushvalue( L, base );
  lua_setfield( L, -2, "__index" );
  lua_pushcfunction( L, guardGlobal );
  lua_setfield( L, -2, "__newindex" );
  sealMetatable( L );
  lua_setmetatable( L, LUA_GLOBALSINDEX );
  lua_pushvalue( L, LUA_GLOBALSINDEX );
  lua_pushboolean( L, 1 );
  lua_rawset( L, protectedTables );

  lua_pushvalue( L, base );
  baseRef = luaL_ref( L, LUA_REGISTRYINDEX );
  lua_pushvalue( L, protectedTables );
  protectedRef = luaL_ref( L, LUA_REGISTRYINDEX );

  // The tables the catalogue made (PrimitiveType, Debug, ...) and every table inside them.
  lua_newtable( L );
  arraysRef = luaL_ref( L, LUA_REGISTRYINDEX );
  lua_newtable( L );
  const int seen = lua_gettop( L );
  freezeReachable( base, protectedTables, seen );
  lua_settop( L, seen - 1 );
  groupArrays( base, loaded );
  lua_settop( L, top );
}

void LuaSandbox::groupArrays( int base, int loaded )
{
  lua_rawgeti( L, LUA_REGISTRYINDEX, arraysRef );
  if ( !arrayGroups.build( L, base, lua_gettop( L ), static_cast<int>( arrayFieldCounts.size() ), loaded ) )
    return;
  // Reads of the globals left in the catalogue's table meet no function: only these and absent ones do.
  const int groups = lua_gettop( L );
  const int reaching = groups - 1;
  lua_pushvalue( L, reaching );
  reachingRef = luaL_ref( L, LUA_REGISTRYINDEX );
  lua_pushvalue( L, groups );
  reachingGroupsRef = luaL_ref( L, LUA_REGISTRYINDEX );
  lua_createtable( L, 0, 2 );
  lua_pushvalue( L, reaching );
  lua_pushvalue( L, groups );
  lua_pushcclosure( L, readReachingGlobal, 2 );
  lua_setfield( L, -2, "__index" );
  sealMetatable( L );
  lua_setmetatable( L, base );
}

// (catalogue's globals, key) for a key they do not hold.
int LuaSandbox::readReachingGlobal( lua_State *L )
{
  lua_settop( L, 2 );
  lua_pushvalue( L, 2 );
  lua_rawget( L, lua_upvalueindex( 1 ) );
  if ( lua_isnil( L, -1 ) )
    return 1;
  lua_pushvalue( L, 2 );
  lua_rawget( L, lua_upvalueindex( 2 ) );
  limitsOf( L ).sandbox->arrayGroups.noteReached( static_cast<int>( lua_tointeger( L, -1 ) ) );
  lua_pop( L, 1 );
  return 1;
}

void LuaSandbox::keepComparing( const char *name )
{
  if ( reachingGroupsRef < 0 || !lua_checkstack( L, 2 ) )
    return;
  lua_rawgeti( L, LUA_REGISTRYINDEX, reachingGroupsRef );
  lua_getfield( L, -1, name );
  if ( lua_isnumber( L, -1 ) )
    arrayGroups.keep( static_cast<int>( lua_tointeger( L, -1 ) ) );
  lua_pop( L, 2 );
}

void LuaSandbox::freezeReachable( int table, int frozen, int seen )
{
  // A queue, not recursion: the catalogue's tables may nest as deep as memory allows.
  luaL_checkstack( L, 16, "sealing the globals" );
  lua_newtable( L );
  const int queue = lua_gettop( L );
  int queued = 0;
  lua_pushvalue( L, table );
  lua_rawseti( L, queue, ++queued );
  lua_rawgeti( L, LUA_REGISTRYINDEX, arraysRef );
  const int arrays = lua_gettop( L );
  for ( int next = 1; next <= queued; ++next )
  {
    lua_rawgeti( L, queue, next );
    const int current = lua_gettop( L );
    bool metamethods = false;
    lua_pushnil( L );
    while ( lua_next( L, current ) )
    {
      if ( lua_type( L, -2 ) == LUA_TSTRING && qstrncmp( lua_tostring( L, -2 ), "__", 2 ) == 0 )
        metamethods = true;
      if ( lua_istable( L, -1 ) )
      {
        lua_pushvalue( L, -1 );
        lua_rawget( L, seen );
        const bool visited = lua_toboolean( L, -1 );
        lua_pop( L, 1 );
        lua_pushvalue( L, -1 );
        lua_rawget( L, frozen );
        const bool sealedBefore = lua_toboolean( L, -1 );
        lua_pop( L, 1 );
        if ( !visited && !sealedBefore )
        {
          lua_pushvalue( L, -1 );
          lua_pushboolean( L, 1 );
          lua_rawset( L, seen );
          lua_pushvalue( L, -1 );
          lua_rawseti( L, queue, ++queued );
        }
      }
      lua_pop( L, 1 );
    }
    // The starting table is the catalogue's globals, which setGlobal still writes.
    if ( next > 1 )
    {
      // unpack, ipairs and # read arrays raw, past any metatable, and Lua finds metamethods raw: an
      // array, or a table that may serve as a metatable, is restored after each entry instead.
      if ( metamethods || lua_objlen( L, current ) > 0 )
      {
        const int pair = 2 * static_cast<int>( arrayFieldCounts.size() );
        lua_pushvalue( L, current );
        lua_rawseti( L, arrays, pair + 1 );
        lua_newtable( L );
        arrayFieldCounts.push_back( copyFields( L, current, lua_gettop( L ) ) );
        lua_rawseti( L, arrays, pair + 2 );
        lua_pushvalue( L, current );
        lua_pushboolean( L, 1 );
        lua_rawset( L, frozen );
      }
      else
      {
        freezeInPlace( current, frozen );
      }
    }
    lua_pop( L, 1 );
  }
  lua_pop( L, 2 );
}

void LuaSandbox::freezeTable( int index )
{
  if ( !L || !lua_checkstack( L, 8 ) )
    return;
  index = absoluteIndex( L, index );
  if ( protectedRef >= 0 )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, protectedRef );
    freezeInPlace( index, lua_gettop( L ) );
    lua_pop( L, 1 );
  }
  else
  {
    lua_newtable( L );
    freezeInPlace( index, lua_gettop( L ) );
    lua_pop( L, 1 );
  }
}

void LuaSandbox::freezeInPlace( int table, int frozen )
{
  lua_newtable( L );
  const int fields = lua_gettop( L );
  copyFields( L, table, fields );
  clearTable( L, table );

  lua_createtable( L, 0, 3 );
  const int view = lua_gettop( L );
  if ( lua_getmetatable( L, table ) )
  {
    // The table's own metamethods (comparison, arithmetic) stay; its fields fall back to the
    // metatable's __index as before. The old metatable is sealed too: rules reach it no more.
    const int own = lua_gettop( L );
    copyMetamethods( L, own, view );
    lua_pushvalue( L, own );
    lua_setmetatable( L, fields );
    sealMetatable( L );
    lua_pop( L, 1 );
  }
  lua_pushvalue( L, fields );
  lua_setfield( L, view, "__index" );
  lua_pushlightuserdata( L, const_cast<char *>( &frozenFieldsKey ) );
  lua_pushvalue( L, fields );
  lua_rawset( L, view );
  lua_pushcfunction( L, refuseTableChange );
  lua_setfield( L, view, "__newindex" );
  sealMetatable( L );
  lua_setmetatable( L, table );
  lua_pop( L, 1 );
  lua_pushvalue( L, table );
  lua_pushboolean( L, 1 );
  lua_rawset( L, frozen );
}

void LuaSandbox::restoreSharedState()
{
  if ( limits.globalsCreated )
  {
    limits.globalsCreated = false;
    clearTable( L, LUA_GLOBALSINDEX );
  }
  // The arrays once per outer entry (one feature's rule calls): walking them after every call costs some 3 %.
  if ( limits.depth > 0 || !lua_checkstack( L, 8 ) )
    return;
  const std::vector<int> &toCompare = arrayGroups.takeArraysToCompare();
  if ( toCompare.empty() )
    return;
  // Runs unprotected: an array put back must not meet the cap.
  const std::size_t cap = limits.memoryLimit;
  limits.memoryLimit = SIZE_MAX;
  lua_rawgeti( L, LUA_REGISTRYINDEX, arraysRef );
  const int arrays = lua_gettop( L );
  qint64 walked = 0;
  for ( const int i : toCompare )
  {
    lua_rawgeti( L, arrays, 2 * i + 1 );
    lua_rawgeti( L, arrays, 2 * i + 2 );
    const int copy = lua_gettop( L );
    const int array = copy - 1;
    if ( !sameFields( L, array, copy, arrayFieldCounts[static_cast<std::size_t>( i )], walked ) )
    {
      clearTable( L, array );
      copyFields( L, copy, array );
    }
    lua_pop( L, 2 );
  }
  lua_pop( L, 1 );
  limits.memoryLimit = cap;
  // Only the arrays of the globals read since the last time are compared (LuaArrayGroups). The walk
  // is the rules' doing, charged to their work as a collection is: a rule that reads a global of many
  // fields spends its budget, not minutes.
  limits.workBefore += walked;
}

// __newindex of the globals: (globals, key, value) for a key the globals table does not hold.
int LuaSandbox::guardGlobal( lua_State *L )
{
  const Limits &account = limitsOf( L );
  lua_rawgeti( L, LUA_REGISTRYINDEX, account.sandbox->baseRef );
  const int base = lua_gettop( L );
  if ( account.sandbox->reachingRef >= 0 )
    lua_rawgeti( L, LUA_REGISTRYINDEX, account.sandbox->reachingRef );
  else
    lua_pushnil( L );
  const int reaching = lua_gettop( L );
  const bool anyReaching = lua_istable( L, reaching );
  if ( account.loading || ( account.reloadNames && lua_type( L, 2 ) == LUA_TSTRING && account.reloadNames->contains( QByteArray( lua_tostring( L, 2 ) ) ) ) )
  {
    // A global defined again lives in the catalogue's table, where the read of the old one no longer leads.
    if ( anyReaching )
    {
      lua_pushvalue( L, 2 );
      lua_pushnil( L );
      lua_rawset( L, reaching );
    }
    lua_pushvalue( L, 2 );
    lua_pushvalue( L, 3 );
    lua_rawset( L, base );
    return 0;
  }
  lua_pushvalue( L, 2 );
  lua_rawget( L, base );
  if ( lua_isnil( L, -1 ) && anyReaching )
  {
    lua_pop( L, 1 );
    lua_pushvalue( L, 2 );
    lua_rawget( L, reaching );
  }
  if ( !lua_isnil( L, -1 ) )
    return luaL_error( L, "attempt to change global '%s' of the portrayal catalogue", lua_tostring( L, 2 ) ? lua_tostring( L, 2 ) : "?" );
  lua_settop( L, 3 );
  lua_rawset( L, 1 );
  limitsOf( L ).globalsCreated = true;
  return 0;
}

void LuaSandbox::pushGlobal( const char *name ) const
{
  lua_getfield( L, LUA_GLOBALSINDEX, name );
}

void LuaSandbox::setGlobal( const char *name )
{
  if ( !isSealed() )
  {
    lua_setfield( L, LUA_GLOBALSINDEX, name );
    return;
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, baseRef );
  lua_insert( L, -2 );
  lua_setfield( L, -2, name );
  lua_pop( L, 1 );
}

LuaSandbox::Loading::Loading( LuaSandbox &sandbox )
  : sandbox( sandbox )
  , before( sandbox.limits.loading )
{
  sandbox.limits.loading = true;
}

LuaSandbox::Loading::~Loading()
{
  sandbox.limits.loading = before;
}

LuaSandbox::Reloading::Reloading( LuaSandbox &sandbox, const QSet<QByteArray> &names )
  : sandbox( sandbox )
  , before( sandbox.limits.reloadNames )
{
  sandbox.limits.reloadNames = &names;
}

LuaSandbox::Reloading::~Reloading()
{
  sandbox.limits.reloadNames = before;
}

LuaSandbox::ViewAccess LuaSandbox::viewAccess( lua_State *L, int index )
{
  index = absoluteIndex( L, index );
  if ( !lua_istable( L, index ) || !lua_getmetatable( L, index ) )
    return ViewAccess::NotAView;
  // A guarded view is known by its __newindex.
  LuaKeys::push( L, LuaKey::NewIndexEvent );
  lua_rawget( L, -2 );
  lua_rawgeti( L, LUA_REGISTRYINDEX, limitsOf( L ).sandbox->viewWriteRef );
  const bool view = lua_rawequal( L, -1, -2 );
  lua_rawgeti( L, LUA_REGISTRYINDEX, limitsOf( L ).sandbox->openTableRef );
  const bool open = lua_rawequal( L, -1, index );
  lua_pop( L, 4 );
  if ( !view )
    return ViewAccess::NotAView;
  return open ? ViewAccess::Open : ViewAccess::Closed;
}

// (view, key, value)
int LuaSandbox::guardedViewWrite( lua_State *L )
{
  if ( viewAccess( L, 1 ) != ViewAccess::Open )
    return refuseTableChange( L );
  // Into the view, not the fields it reads: the write ends with the portrayal of its feature.
  lua_rawset( L, 1 );
  return 0;
}

void LuaSandbox::pushGuardedView( lua_State *L )
{
  // Room for the one hidden field the host may keep in a view.
  pushView( L, limitsOf( L ).sandbox->viewWriteRef, 1, NoMetamethods );
}

void LuaSandbox::pushSiblingView( lua_State *L, int index )
{
  index = absoluteIndex( L, index );
  // The metatable holds all a view is; the room is for the host's one hidden field.
  lua_createtable( L, 0, 1 );
  if ( lua_getmetatable( L, index ) )
    lua_setmetatable( L, -2 );
}

void LuaSandbox::openTable( lua_State *L, int index )
{
  lua_pushvalue( L, index );
  lua_rawseti( L, LUA_REGISTRYINDEX, limitsOf( L ).sandbox->openTableRef );
}

void LuaSandbox::closeTable( lua_State *L )
{
  lua_pushboolean( L, 0 );
  lua_rawseti( L, LUA_REGISTRYINDEX, limitsOf( L ).sandbox->openTableRef );
}

bool LuaSandbox::isReadOnly( lua_State *L, int index )
{
  if ( !lua_istable( L, index ) || !lua_getmetatable( L, index ) )
    return false;
  lua_pushlightuserdata( L, const_cast<char *>( &frozenFieldsKey ) );
  lua_rawget( L, -2 );
  lua_pushlightuserdata( L, const_cast<char *>( &readOnlyArrayKey ) );
  lua_rawget( L, -3 );
  const bool readOnly = !lua_isnil( L, -1 ) || !lua_isnil( L, -2 );
  lua_pop( L, 3 );
  return readOnly;
}

void LuaSandbox::createReadOnlyShapes()
{
  lua_pushcfunction( L, refuseTableChange );
  refuseWriteRef = luaL_ref( L, LUA_REGISTRYINDEX );

  lua_createtable( L, 0, 3 );
  lua_pushlightuserdata( L, const_cast<char *>( &readOnlyArrayKey ) );
  lua_pushboolean( L, 1 );
  lua_rawset( L, -3 );
  lua_rawgeti( L, LUA_REGISTRYINDEX, refuseWriteRef );
  lua_setfield( L, -2, "__newindex" );
  sealMetatable( L );
  arrayMetatableRef = luaL_ref( L, LUA_REGISTRYINDEX );

  lua_newtable( L );
  pushReadOnlyView( L );
  emptyListRef = luaL_ref( L, LUA_REGISTRYINDEX );
}

void LuaSandbox::pushReadOnlyView( lua_State *L, ViewMetamethods metamethods )
{
  pushView( L, limitsOf( L ).sandbox->refuseWriteRef, 0, metamethods );
}

void LuaSandbox::pushView( lua_State *L, int newIndexRef, int viewRoom, ViewMetamethods metamethods )
{
  luaL_checkstack( L, 6, "table view" );
  const int fields = lua_gettop( L );
  lua_createtable( L, 0, viewRoom );
  const int view = fields + 1;
  const int metatable = fields + 2;
  // What getmetatable gives the rules: the table's own metatable as before, else nothing.
  if ( metamethods == KeepMetamethods && lua_getmetatable( L, fields ) )
  {
    // Room for its metamethods too: growing the table on the way would rehash it twice.
    lua_createtable( L, 0, 4 + fieldCount( L, metatable ) );
    lua_insert( L, metatable );
    const int own = metatable + 1;
    copyMetamethods( L, own, metatable );
    LuaKeys::push( L, LuaKey::MetatableField );
    lua_rawget( L, own );
    if ( lua_isnil( L, -1 ) )
      lua_pop( L, 1 );
    else
      lua_replace( L, own );
  }
  else
  {
    lua_createtable( L, 0, 4 );
    lua_pushboolean( L, 0 );
  }
  LuaKeys::push( L, LuaKey::MetatableField );
  lua_insert( L, -2 );
  // The first store is a normal one, which clears the new table's cache of absent metamethods;
  // nothing looks a metamethod up in it before the raw stores that follow.
  lua_settable( L, metatable );
  LuaKeys::push( L, LuaKey::IndexEvent );
  lua_pushvalue( L, fields );
  lua_rawset( L, metatable );
  lua_pushlightuserdata( L, const_cast<char *>( &frozenFieldsKey ) );
  lua_pushvalue( L, fields );
  lua_rawset( L, metatable );
  LuaKeys::push( L, LuaKey::NewIndexEvent );
  lua_rawgeti( L, LUA_REGISTRYINDEX, newIndexRef );
  lua_rawset( L, metatable );
  lua_setmetatable( L, view );
  lua_replace( L, fields );
}

int LuaSandbox::fieldCount( lua_State *L, int table )
{
  int count = 0;
  lua_pushnil( L );
  while ( lua_next( L, table ) )
  {
    lua_pop( L, 1 );
    ++count;
  }
  return count;
}

void LuaSandbox::pushEmptyList( lua_State *L )
{
  lua_rawgeti( L, LUA_REGISTRYINDEX, limitsOf( L ).sandbox->emptyListRef );
}

bool LuaSandbox::isEmptyList( lua_State *L, int index )
{
  index = absoluteIndex( L, index );
  pushEmptyList( L );
  const bool same = lua_rawequal( L, -1, index );
  lua_pop( L, 1 );
  return same;
}

void LuaSandbox::makeArrayReadOnly( lua_State *L, int index )
{
  index = absoluteIndex( L, index );
  lua_rawgeti( L, LUA_REGISTRYINDEX, limitsOf( L ).sandbox->arrayMetatableRef );
  lua_setmetatable( L, index );
}
