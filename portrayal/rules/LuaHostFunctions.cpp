/*
 * Builds the drawing instructions that portrayal rules emit and answers the rules' questions about
 * names, associations and absent list attributes. The functions that emit put their text together
 * and hand it to one append path, which stores it as the next element of self.DrawingInstructions
 * and enforces the per-feature limit. The association functions only forward to the
 * LuaAssociations object held in their closure. Arguments are read at fixed stack positions, with
 * self first, and the returned int tells Lua how many values on top of the stack are results.
 */
#include "portrayal/rules/LuaHostFunctions.h"

#include "portrayal/rules/LuaAssociations.h"
#include "portrayal/rules/LuaKeys.h"
#include "portrayal/rules/LuaSandbox.h"
#include "portrayal/rules/RuleOutputBounds.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <lua.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace LuaHost
{

// The order of the tests matters: NaN compares false with both limits, so it must leave first, and
// converting a double outside the int range is undefined, so the limits are tested before the
// cast. For example 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
int clampToInt( double value )
{
  if ( std::isnan( value ) )
    return 0;
  value = std::trunc( value );
  if ( value >= static_cast<double>( INT_MAX ) )
    return INT_MAX;
  if ( value <= static_cast<double>( INT_MIN ) )
    return INT_MIN;
  return static_cast<int>( value );
}

namespace
{
// Appends the string at stack index \a text to the DrawingInstructions of the table at \a self.
void appendInstructionAt( lua_State *L, int self, int text )
{
  // Relative indices are made absolute first, because the pushes below would shift what they point
  // at. With five values on the stack, -1 becomes 5.
  if ( text < 0 )
    text = lua_gettop( L ) + text + 1;
  if ( self < 0 )
    self = lua_gettop( L ) + self + 1;
  LuaKeys::get( L, self, LuaKey::DrawingInstructions );
  if ( !lua_istable( L, -1 ) )
  {
    lua_pop( L, 1 );
    lua_newtable( L );
    // LuaKeys::set pops the value it stores, so a second reference keeps the new array on the
    // stack for the append below.
    lua_pushvalue( L, -1 );
    LuaKeys::set( L, self, LuaKey::DrawingInstructions );
  }
  const int count = static_cast<int>( lua_objlen( L, -1 ) );
  // The collection would refuse them anyway; a flooding rule stops here, before its table grows.
  if ( count >= RuleOutputBounds::FeatureInstructions )
    LuaSandbox::raiseLimit( L, "limit of %d drawing instructions per feature exceeded", static_cast<int>( RuleOutputBounds::FeatureInstructions ) );
  lua_pushvalue( L, text );
  lua_rawseti( L, -2, count + 1 );
  lua_pop( L, 1 );
}

// The width as QString::number( width, 'f', QLocale::FloatingPointShortest ) writes it: both write the
// shortest digits that read back as the width, this one without a QString per line style. Zero (Qt
// writes no sign for -0), the extremes and what is no number go through Qt.
void appendWidth( QByteArray &instruction, double width )
{
  const double size = std::fabs( width );
  // In this range the fixed notation fits easily in the 64 bytes, sign and leading zeros included.
  // NaN fails both comparisons and so takes the Qt path.
  if ( size >= 1e-6 && size < 1e15 )
  {
    char text[64];
    const std::to_chars_result end = std::to_chars( text, text + sizeof( text ), width, std::chars_format::fixed );
    if ( end.ec == std::errc() )
    {
      instruction.append( text, static_cast<int>( end.ptr - text ) );
      return;
    }
  }
  instruction += QString::number( width, 'f', QLocale::FloatingPointShortest ).toLatin1();
}
} // namespace

void appendInstruction( lua_State *L, int self, const char *text, size_t length )
{
  lua_pushlstring( L, text, length );
  // The text just pushed moved every relative index down by one, so a self of -1 is now at -2.
  // Absolute indices are unaffected.
  appendInstructionAt( L, self < 0 ? self - 1 : self, -1 );
  lua_pop( L, 1 );
}

int addInstructions( lua_State *L )
{
  if ( !lua_istable( L, 1 ) )
    return 0;
  // The rule's own string goes in as it is: no copy, no second hashing.
  luaL_checkstring( L, 2 );
  // The check above has turned a number at index 2 into a string in place, so what is stored is a
  // string in either case.
  appendInstructionAt( L, 1, 2 );
  return 0;
}

int addTextInstruction( lua_State *L )
{
  if ( !lua_istable( L, 1 ) )
    return 0;
  size_t length = 0;
  const char *text = luaL_optlstring( L, 2, "", &length );
  if ( length == 0 )
    return 0;
  // Missing numbers count as 0. Arguments "abc", 21, 24, 8 give
  // "ViewingGroup:21,8;DrawingPriority:24;TextInstruction:abc": the text's own group comes first,
  // then the fifth argument.
  const int textViewingGroup = clampToInt( luaL_optnumber( L, 3, 0 ) );
  const int textPriority = clampToInt( luaL_optnumber( L, 4, 0 ) );
  const int viewingGroup = clampToInt( luaL_optnumber( L, 5, 0 ) );

  QByteArray instruction;
  // The fixed parts take 48 characters, which leaves 16 for the three numbers; longer ones merely
  // make the array grow.
  instruction.reserve( static_cast<int>( length ) + 64 );
  instruction += "ViewingGroup:";
  instruction += QByteArray::number( textViewingGroup );
  instruction += ',';
  instruction += QByteArray::number( viewingGroup );
  instruction += ";DrawingPriority:";
  instruction += QByteArray::number( textPriority );
  instruction += ";TextInstruction:";
  instruction.append( text, static_cast<int>( length ) );
  appendInstruction( L, 1, instruction.constData(), static_cast<size_t>( instruction.size() ) );
  return 0;
}

int getColocatedTextCount( lua_State *L )
{
  lua_pushinteger( L, 0 );
  return 1;
}

// Picks a name by language in a single pass. The first entry of usage 1 or 2 in the context's
// NationalLanguage wins at once; otherwise the first entry of usage 1 serves, and failing that
// nil. With a usage 1 name in "eng" followed by a usage 2 name in "fra", "fra" gives the second
// and "deu" the first. Self is marked as having asked even when the result is nil.
int getFeatureName( lua_State *L )
{
  if ( !lua_istable( L, 2 ) )
  {
    lua_pushnil( L );
    return 1;
  }
  if ( lua_istable( L, 1 ) )
  {
    lua_pushboolean( L, 1 );
    LuaKeys::set( L, 1, LuaKey::GetFeatureNameCalled );
  }

  // A feature table is a view of its fields.
  LuaSandbox::readThrough( L, 2 );
  lua_pushliteral( L, "!featureName" );
  lua_rawget( L, 2 );
  const bool hasNames = lua_toboolean( L, -1 );
  lua_pop( L, 1 );
  if ( !hasNames )
  {
    lua_pushnil( L );
    return 1;
  }

  lua_pushliteral( L, "featureName" );
  lua_rawget( L, 2 );
  const int names = lua_gettop( L );
  const int count = lua_istable( L, names ) ? static_cast<int>( lua_objlen( L, names ) ) : 0;
  if ( count == 0 )
  {
    lua_pushnil( L );
    return 1;
  }

  QByteArray wanted;
  if ( lua_istable( L, 3 ) )
  {
    // The context table is frozen: its fields lie in a hidden table.
    LuaSandbox::readThrough( L, 3 );
    lua_pushliteral( L, "NationalLanguage" );
    lua_rawget( L, 3 );
    if ( lua_isstring( L, -1 ) )
    {
      size_t length = 0;
      const char *text = lua_tolstring( L, -1, &length );
      // Copied because the pop below drops the stack's reference, which for a number converted to
      // text is the only one known here.
      wanted = QByteArray( text, static_cast<int>( length ) );
    }
    lua_pop( L, 1 );
  }

  int remembered = 0; // stack index of the first usage-1 name in another language
  for ( int i = 1; i <= count; ++i )
  {
    lua_rawgeti( L, names, i );
    const int entry = lua_gettop( L );
    if ( !lua_istable( L, entry ) )
    {
      lua_pop( L, 1 );
      continue;
    }
    // An entry is a read-only view of its fields.
    LuaSandbox::readThrough( L, entry );
    lua_pushliteral( L, "name" );
    lua_rawget( L, entry );
    // Tested by type because lua_isstring would accept numbers too; an entry without usable text
    // is skipped and cannot become the fallback.
    if ( lua_type( L, -1 ) != LUA_TSTRING || lua_objlen( L, -1 ) == 0 )
    {
      lua_pop( L, 2 );
      continue;
    }
    const int name = lua_gettop( L );

    lua_pushliteral( L, "nameUsage" );
    lua_rawget( L, entry );
    // lua_isnumber also accepts numeric text, so a usage stored as "1" counts as 1. A missing
    // usage becomes 0, which is never chosen.
    const int usage = lua_isnumber( L, -1 ) ? clampToInt( lua_tonumber( L, -1 ) ) : 0;
    lua_pop( L, 1 );

    bool matches = false;
    if ( !wanted.isEmpty() )
    {
      lua_pushliteral( L, "language" );
      lua_rawget( L, entry );
      if ( lua_type( L, -1 ) == LUA_TSTRING )
      {
        size_t length = 0;
        const char *language = lua_tolstring( L, -1, &length );
        matches = wanted == QByteArray::fromRawData( language, static_cast<int>( length ) );
      }
      lua_pop( L, 1 );
    }

    if ( ( usage == 1 || usage == 2 ) && matches )
    {
      lua_pushvalue( L, name );
      return 1;
    }
    if ( usage == 1 && remembered == 0 )
    {
      // Keep the name on the stack below the loop's working slots.
      lua_pushvalue( L, name );
      // The name takes over the entry's slot and the pop removes the original, so the stack ends
      // one higher than before this entry. Later entries work above that slot and their pops leave
      // it alone.
      lua_replace( L, entry );
      lua_pop( L, 1 );
      remembered = entry;
      continue;
    }
    lua_pop( L, 2 );
  }

  if ( remembered != 0 )
    lua_pushvalue( L, remembered );
  else
    lua_pushnil( L );
  return 1;
}

int simpleLineStyle( lua_State *L )
{
  if ( !lua_istable( L, 1 ) )
    return 0;
  size_t dashLength = 0;
  size_t colourLength = 0;
  const char *dash = luaL_optlstring( L, 2, "", &dashLength );
  const double width = luaL_optnumber( L, 3, 0 );
  const char *colour = luaL_optlstring( L, 4, "", &colourLength );

  // Dash "dash", width 0.32 and colour "CHBLK" give "SimpleLineStyle:dash,0.32,CHBLK". Omitted
  // strings leave their place empty, but the commas stay.
  QByteArray instruction( "SimpleLineStyle:" );
  instruction.append( dash, static_cast<int>( dashLength ) );
  instruction += ',';
  appendWidth( instruction, width );
  instruction += ',';
  instruction.append( colour, static_cast<int>( colourLength ) );
  appendInstruction( L, 1, instruction.constData(), static_cast<size_t>( instruction.size() ) );
  return 0;
}

int addSpatialReference( lua_State *L )
{
  if ( !lua_istable( L, 1 ) || !lua_istable( L, 2 ) )
    return 0;

  // Read with metamethods, unlike the raw reads in getFeatureName, so that a field supplied by the
  // association's __index is found as well.
  lua_getfield( L, 2, "SpatialID" );
  const int id = lua_isnumber( L, -1 ) ? clampToInt( lua_tonumber( L, -1 ) ) : 0;
  lua_pop( L, 1 );

  bool forward = true;
  lua_getfield( L, 2, "Orientation" );
  if ( lua_istable( L, -1 ) )
  {
    lua_getfield( L, -1, "Name" );
    // Only a Name string other than "Forward" reverses the reference; a missing orientation or
    // name leaves it forward.
    if ( lua_type( L, -1 ) == LUA_TSTRING )
      forward = qstrcmp( lua_tostring( L, -1 ), "Forward" ) == 0;
    lua_pop( L, 1 );
  }
  lua_pop( L, 1 );

  // Written in place: a coastline adds one per curve.
  const char key[] = "SpatialReference:";
  const char reverse[] = ",false";
  // An int needs at most 11 characters, so 17 for the key, 11 for the id and 6 for the suffix fit
  // in the 41 bytes. Id 42 gives "SpatialReference:42", or "SpatialReference:42,false" when
  // reversed.
  char instruction[sizeof( key ) + 16 + sizeof( reverse )];
  std::memcpy( instruction, key, sizeof( key ) - 1 );
  char *end = std::to_chars( instruction + sizeof( key ) - 1, instruction + sizeof( instruction ), id ).ptr;
  if ( !forward )
  {
    std::memcpy( end, reverse, sizeof( reverse ) - 1 );
    end += sizeof( reverse ) - 1;
  }
  appendInstruction( L, 1, instruction, static_cast<size_t>( end - instruction ) );
  return 0;
}

namespace
{
// The association functions are closures over their LuaAssociations object.
LuaAssociations &associations( lua_State *L )
{
  // The upvalue is taken as the object's address without a type check, so these functions must be
  // pushed as closures over that pointer, and the object must still exist whenever a rule calls
  // one.
  return *static_cast<LuaAssociations *>( lua_touserdata( L, lua_upvalueindex( 1 ) ) );
}
} // namespace

int getFlattenedSpatialAssociations( lua_State *L )
{
  return associations( L ).flattenedSpatialAssociations( L );
}

int getSpatialAssociation( lua_State *L )
{
  // The singular and plural functions share one implementation and differ only in this flag, true
  // for the singular; the information and feature pairs below follow the same pattern.
  return associations( L ).spatialAssociations( L, true );
}

int getSpatialAssociations( lua_State *L )
{
  return associations( L ).spatialAssociations( L, false );
}

int getInformationAssociation( lua_State *L )
{
  return associations( L ).featureInformation( L, true );
}

int getInformationAssociations( lua_State *L )
{
  return associations( L ).featureInformation( L, false );
}

int getFeatureAssociation( lua_State *L )
{
  return associations( L ).featureAssociations( L, true );
}

int getFeatureAssociations( lua_State *L )
{
  return associations( L ).featureAssociations( L, false );
}

int getSpatialInformationAssociation( lua_State *L )
{
  return associations( L ).associationInformation( L, true );
}

int getSpatialInformationAssociations( lua_State *L )
{
  return associations( L ).associationInformation( L, false );
}

int getAssociatedFeatures( lua_State *L )
{
  return associations( L ).associatedFeatures( L );
}

int spatialAssociationIndex( lua_State *L )
{
  return associations( L ).associationIndex( L );
}

namespace
{
// Upvalue 1: the methods table or nil; upvalue 2: absentListsKey.
int featureTableIndex( lua_State *L )
{
  // Methods come first, so one that shares its name with an absent list hides that list.
  if ( lua_istable( L, lua_upvalueindex( 1 ) ) )
  {
    lua_pushvalue( L, 2 );
    lua_rawget( L, lua_upvalueindex( 1 ) );
    if ( !lua_isnil( L, -1 ) )
      return 1;
    lua_pop( L, 1 );
  }
  if ( lua_type( L, 2 ) != LUA_TSTRING || !lua_istable( L, 1 ) )
  {
    lua_pushnil( L );
    return 1;
  }
  // The read is raw because an ordinary one on a table lacking this key would call this function
  // again.
  lua_pushvalue( L, lua_upvalueindex( 2 ) );
  lua_rawget( L, 1 );
  const auto *lists = lua_islightuserdata( L, -1 ) ? static_cast<const AbsentLists *>( lua_touserdata( L, -1 ) ) : nullptr;
  if ( !lists )
  {
    lua_pushnil( L );
    return 1;
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, lists->setRef );
  lua_pushvalue( L, 2 );
  lua_rawget( L, -2 );
  if ( !lua_toboolean( L, -1 ) )
  {
    lua_pushnil( L );
    return 1;
  }
  LuaSandbox::pushEmptyList( L );
  lua_pushvalue( L, 2 );
  // rawset consumes the key and this copy, leaving the list itself on top as the result. Once
  // stored, the list is found without coming here, so repeated reads give the same table and what
  // a rule adds to it stays.
  lua_pushvalue( L, -2 );
  lua_rawset( L, 1 );
  return 1;
}
} // namespace

void pushFeatureTableIndex( lua_State *L, int methods )
{
  // The nil keeps the upvalue positions fixed: featureTableIndex expects the key as its second
  // upvalue even without methods. Copying before any other push also lets a relative index work.
  if ( methods != 0 )
    lua_pushvalue( L, methods );
  else
    lua_pushnil( L );
  lua_pushstring( L, absentListsKey );
  lua_pushcclosure( L, featureTableIndex, 2 );
}

int hostDebuggerEntry( lua_State * )
{
  return 0;
}

// A number, or text that Lua reads as one, is handed back as it is; a table answers with its value
// field under the same test. So 5 gives 5, a table with value 7 gives 7, and a table without a
// numeric value gives nil.
int contextToNumber( lua_State *L )
{
  // Converting a string reads all of it.
  if ( lua_type( L, 1 ) == LUA_TSTRING )
    LuaSandbox::chargeBytes( L, lua_objlen( L, 1 ) );
  if ( lua_isnumber( L, 1 ) )
  {
    lua_pushvalue( L, 1 );
    return 1;
  }
  if ( lua_istable( L, 1 ) )
  {
    lua_getfield( L, 1, "value" );
    if ( lua_isnumber( L, -1 ) )
      return 1;
    lua_pop( L, 1 );
  }
  lua_pushnil( L );
  return 1;
}

} // namespace LuaHost
