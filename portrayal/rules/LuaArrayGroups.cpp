/*
 * Walks the Lua objects reachable from each global to learn which globals lead to which arrays,
 * and groups the arrays accordingly. Walker records the first walk to reach each object and, when
 * another walk meets that object, has Walks join the two. build() runs these walks, numbers the
 * groups and moves the fields that lead to them. Afterwards noteReached() and keep() mark groups
 * by number, and takeArraysToCompare() turns the marks into array positions and resets those of
 * groups not kept.
 */
#include "portrayal/rules/LuaArrayGroups.h"

#include <algorithm>
#include <numeric>

namespace
{
//! The walks from the catalogue's globals, joined where they meet.
class Walks
{
  public:
    // Numbers walks from 0 without gaps, each its own root at first; build() indexes its vectors
    // by these numbers.
    int add( bool kept )
    {
      parent.push_back( static_cast<int>( parent.size() ) );
      keptWalk.push_back( kept );
      return parent.back();
    }

    // Returns the root that stands for all walks joined with this one, and shortens the path on
    // the way: with parents 0 -> 1 -> 2, find( 0 ) points 0 straight at 2.
    int find( int walk )
    {
      while ( parent[static_cast<std::size_t>( walk )] != walk )
      {
        int &up = parent[static_cast<std::size_t>( walk )];
        up = parent[static_cast<std::size_t>( up )];
        walk = up;
      }
      return walk;
    }

    void join( int a, int b )
    {
      a = find( a );
      b = find( b );
      if ( a == b )
        return;
      parent[static_cast<std::size_t>( a )] = b;
      // Only the root's flag is read, so it has to take over the flag of the root it absorbs; one
      // kept walk makes the whole joined set kept.
      keptWalk[static_cast<std::size_t>( b )] = keptWalk[static_cast<std::size_t>( b )] || keptWalk[static_cast<std::size_t>( a )];
    }

    bool kept( int walk ) { return keptWalk[static_cast<std::size_t>( find( walk ) )]; }
    int count() const { return static_cast<int>( parent.size() ); }

  private:
    std::vector<int> parent;
    std::vector<bool> keptWalk;
};

//! Breadth first from one value after another; a Lua table is the queue, so any depth fits.
class Walker
{
  public:
    Walker( lua_State *L, int position, int owner, int queue, int globals, int base, std::vector<int> &firstWalk, Walks &walks )
      : L( L ), position( position ), owner( owner ), queue( queue ), globals( globals ), base( base ), firstWalk( firstWalk ), walks( walks )
    {}

    //! Walks from the value at \a index as walk \a walk.
    void walkFrom( int index, int walk )
    {
      current = walk;
      // Entries left in the queue table by an earlier walk are overwritten or ignored: the loop
      // reads only up to queued, which grows while expand() finds more.
      queued = 0;
      visit( index );
      for ( int next = 1; next <= queued; ++next )
      {
        lua_rawgeti( L, queue, next );
        expand( lua_gettop( L ) );
        lua_pop( L, 1 );
      }
    }

  private:
    // Claims the object for the current walk, or joins the walk that already owns it. An object is
    // queued only when first claimed, so cycles end and shared parts are expanded once. Leaves the
    // stack as it was, which the loops in expand() rely on.
    void visit( int index )
    {
      const int type = lua_type( L, index );
      if ( type != LUA_TTABLE && type != LUA_TFUNCTION && type != LUA_TUSERDATA && type != LUA_TTHREAD )
        return;
      // C functions hold nothing of the catalogue's; shared by many globals, they would join them all.
      // The globals table reads every global.
      if ( lua_iscfunction( L, index ) || lua_rawequal( L, index, globals ) || lua_rawequal( L, index, base ) )
        return;
      lua_pushvalue( L, index );
      lua_rawget( L, owner );
      if ( !lua_isnil( L, -1 ) )
      {
        walks.join( current, static_cast<int>( lua_tointeger( L, -1 ) ) );
        lua_pop( L, 1 );
        return;
      }
      lua_pop( L, 1 );
      lua_pushvalue( L, index );
      lua_pushinteger( L, current );
      lua_rawset( L, owner );
      if ( type == LUA_TTABLE )
      {
        // A table gets here only once. A later walk that meets it is joined to this one instead,
        // so firstWalk needs no second entry.
        lua_pushvalue( L, index );
        lua_rawget( L, position );
        if ( lua_isnumber( L, -1 ) )
          firstWalk[static_cast<std::size_t>( lua_tointeger( L, -1 ) )] = current;
        lua_pop( L, 1 );
      }
      lua_pushvalue( L, index );
      lua_rawseti( L, queue, ++queued );
    }

    void expand( int node )
    {
      switch ( lua_type( L, node ) )
      {
        case LUA_TTABLE:
          if ( lua_getmetatable( L, node ) )
          {
            visit( lua_gettop( L ) );
            lua_pop( L, 1 );
          }
          // lua_next needs its key left in place on the stack. Keys are visited too, because a
          // table or function can itself be a key.
          lua_pushnil( L );
          while ( lua_next( L, node ) )
          {
            visit( lua_gettop( L ) - 1 );
            visit( lua_gettop( L ) );
            lua_pop( L, 1 );
          }
          break;
        case LUA_TFUNCTION:
          for ( int n = 1; lua_getupvalue( L, node, n ); ++n )
          {
            visit( lua_gettop( L ) );
            lua_pop( L, 1 );
          }
          break;
        case LUA_TUSERDATA:
          if ( lua_getmetatable( L, node ) )
          {
            visit( lua_gettop( L ) );
            lua_pop( L, 1 );
          }
          // Userdata can hold further tables through its environment; where that is the globals
          // table, visit() turns it away.
          lua_getfenv( L, node );
          visit( lua_gettop( L ) );
          lua_pop( L, 1 );
          break;
        default:
          // What a coroutine's stack holds cannot be walked: all it may reach is compared every time.
          walks.join( current, walks.add( true ) );
          break;
      }
    }

    lua_State *L;
    const int position;
    const int owner;
    const int queue;
    const int globals;
    const int base;
    std::vector<int> &firstWalk;
    Walks &walks;
    int current = 0;
    int queued = 0;
};
} // namespace

bool LuaArrayGroups::build( lua_State *L, int base, int arrayList, int arrayCount, int loaded )
{
  // Group numbers from an earlier build() are void from here on, also when this call returns
  // false.
  clear();
  if ( arrayCount <= 0 )
    return false;
  luaL_checkstack( L, 16, "grouping the catalogue's arrays" );
  const int top = lua_gettop( L );
  // Array -> its position in the list.
  lua_createtable( L, 0, arrayCount );
  const int position = lua_gettop( L );
  for ( int i = 0; i < arrayCount; ++i )
  {
    // The list alternates array and copy from index 1, so array 0 is at 1 and array 3 at 7.
    lua_rawgeti( L, arrayList, 2 * i + 1 );
    lua_pushinteger( L, i );
    lua_rawset( L, position );
  }
  // What a walk reached -> the walk that reached it first.
  lua_newtable( L );
  const int owner = lua_gettop( L );
  lua_newtable( L );
  const int queue = lua_gettop( L );
  // Walk -> the field of base it started from.
  lua_newtable( L );
  const int startedFrom = lua_gettop( L );

  std::vector<int> firstWalk( static_cast<std::size_t>( arrayCount ), -1 );
  Walks walks;
  Walker walker( L, position, owner, queue, LUA_GLOBALSINDEX, base, firstWalk, walks );
  if ( lua_istable( L, loaded ) )
  {
    // One walk serves all values of loaded. Being kept, it also keeps any global that shares an
    // object with it, and that global then stays in base.
    const int fromLoaded = walks.add( true );
    lua_pushnil( L );
    while ( lua_next( L, loaded ) )
    {
      walker.walkFrom( lua_gettop( L ), fromLoaded );
      lua_pop( L, 1 );
    }
  }
  lua_pushnil( L );
  while ( lua_next( L, base ) )
  {
    const int walk = walks.add( false );
    lua_pushvalue( L, -2 );
    // Lua positions start at 1, walks at 0. Walks added for coroutines leave gaps here, which read
    // as nil below.
    lua_rawseti( L, startedFrom, walk + 1 );
    walker.walkFrom( lua_gettop( L ), walk );
    lua_pop( L, 1 );
  }

  // Groups by joined walks; a group for each that reaches an array and is not kept.
  std::vector<int> groupOfWalk( static_cast<std::size_t>( walks.count() ), -1 );
  for ( int i = 0; i < arrayCount; ++i )
  {
    const int walk = firstWalk[static_cast<std::size_t>( i )];
    // Every array hangs from a global; one that does not is compared every time all the same.
    if ( walk < 0 || walks.kept( walk ) )
    {
      alwaysCompared.push_back( i );
      continue;
    }
    // Looked up by root, so joined walks share a group: if arrays 0, 1 and 2 were first reached by
    // walks 1, 2 and 3, and 1 and 2 are joined, the groups are {0, 1} and {2}.
    int &group = groupOfWalk[static_cast<std::size_t>( walks.find( walk ) )];
    if ( group < 0 )
    {
      group = static_cast<int>( groups.size() );
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>( group )].arrays.push_back( i );
  }

  lua_newtable( L );
  const int moved = lua_gettop( L );
  lua_newtable( L );
  const int movedGroups = lua_gettop( L );
  bool anyMoved = false;
  // Fields move only after all walks are done, because a later walk can still join an earlier one
  // or make it kept.
  for ( int walk = 0; walk < walks.count(); ++walk )
  {
    const int group = groupOfWalk[static_cast<std::size_t>( walks.find( walk ) )];
    lua_rawgeti( L, startedFrom, walk + 1 );
    if ( group < 0 || lua_isnil( L, -1 ) )
    {
      lua_pop( L, 1 );
      continue;
    }
    const int field = lua_gettop( L );
    lua_pushvalue( L, field );
    lua_rawget( L, base );
    lua_pushvalue( L, field );
    lua_insert( L, -2 );
    lua_rawset( L, moved );
    lua_pushvalue( L, field );
    lua_pushinteger( L, group );
    lua_rawset( L, movedGroups );
    // The field name is still on the stack and serves as the key, so this store also leaves the
    // stack level for the next walk.
    lua_pushnil( L );
    lua_rawset( L, base );
    anyMoved = true;
  }
  // No field moved means no group was made: all arrays are in alwaysCompared.
  if ( !anyMoved )
  {
    lua_settop( L, top );
    return false;
  }
  // The two result tables drop into the lowest working slots, the groups on top, and the other
  // working tables are cut off.
  lua_replace( L, top + 2 );
  lua_replace( L, top + 1 );
  lua_settop( L, top + 2 );
  return true;
}

void LuaArrayGroups::keep( int group )
{
  if ( group < 0 || group >= static_cast<int>( groups.size() ) )
    return;
  Group &kept = groups[static_cast<std::size_t>( group )];
  if ( kept.kept )
    return;
  kept.kept = true;
  // Marked as reached for good, so that noteReached() returns early and does not list the group
  // again.
  kept.reached = true;
  alwaysCompared.insert( alwaysCompared.end(), kept.arrays.begin(), kept.arrays.end() );
}

const std::vector<int> &LuaArrayGroups::takeArraysToCompare()
{
  toCompare = alwaysCompared;
  for ( const int group : reachedGroups )
  {
    Group &reached = groups[static_cast<std::size_t>( group )];
    // A group noted first and kept afterwards is already in alwaysCompared; adding it here would
    // list its arrays twice.
    if ( reached.kept )
      continue;
    reached.reached = false;
    // With alwaysCompared {5} and a noted group {0, 2} the result is {5, 0, 2}; the next call,
    // with nothing noted, gives {5}.
    toCompare.insert( toCompare.end(), reached.arrays.begin(), reached.arrays.end() );
  }
  reachedGroups.clear();
  return toCompare;
}

void LuaArrayGroups::clear()
{
  groups.clear();
  reachedGroups.clear();
  alwaysCompared.clear();
  toCompare.clear();
}
