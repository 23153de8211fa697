#include "portrayal/rules/LuaAssociations.h"

#include "portrayal/rules/LuaHostFunctions.h"
#include "portrayal/rules/LuaKeys.h"
#include "portrayal/rules/LuaSandbox.h"
#include "portrayal/rules/LuaTableWriter.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <lua.hpp>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <iterator>

namespace
{
LuaKey spatialTypeKey( PrimitiveKind kind )
{
  switch ( kind )
  {
    case PrimitiveKind::MultiPoint:
      return LuaKey::MultiPoint;
    case PrimitiveKind::Curve:
      return LuaKey::Curve;
    case PrimitiveKind::CompositeCurve:
      return LuaKey::CompositeCurve;
    case PrimitiveKind::Surface:
      return LuaKey::Surface;
    default:
      return LuaKey::Point;
  }
}

//! The enumeration values the spatial associations hold, in their slots of the cache of them from 1.
constexpr LuaKey enumNames[] = { LuaKey::Point,   LuaKey::MultiPoint, LuaKey::Curve,  LuaKey::CompositeCurve,
                                 LuaKey::Surface, LuaKey::Forward,    LuaKey::Reverse };
constexpr int EnumSlots = static_cast<int>( std::size( enumNames ) );

int enumSlot( LuaKey name )
{
  for ( int slot = 0; slot < EnumSlots; ++slot )
  {
    if ( enumNames[slot] == name )
      return slot + 1;
  }
  return 1;
}

//! The table at \a enumeration is the catalogue's global \a global, sealed and frozen: what it holds stays until the next dataset.
bool isSealedEnumeration( lua_State *L, LuaKey global, int enumeration )
{
  // A global the rules made is a field of the globals table itself, gone when their entry ends.
  LuaKeys::push( L, global );
  lua_rawget( L, LUA_GLOBALSINDEX );
  const bool own = !lua_isnil( L, -1 );
  lua_pop( L, 1 );
  if ( own || !lua_getmetatable( L, enumeration ) )
    return false;
  lua_pop( L, 1 );
  // A frozen table reads its fields through its metatable and holds none itself.
  lua_pushnil( L );
  if ( !lua_next( L, enumeration ) )
    return true;
  lua_pop( L, 2 );
  return false;
}

//! The string argument at \a index; empty for nil, non-strings and ''.
QString optionalName( lua_State *L, int index )
{
  if ( lua_type( L, index ) != LUA_TSTRING )
    return QString();
  size_t length = 0;
  const char *text = lua_tolstring( L, index, &length );
  return QString::fromUtf8( text, static_cast<int>( length ) );
}

// The key of a guarded feature view's own copy of its feature reference; only its address counts.
const char viewReferenceKey = 0;

// Upvalues: 1 the array, 2 the next position.
int arrayIterator( lua_State *L )
{
  const int position = static_cast<int>( lua_tointeger( L, lua_upvalueindex( 2 ) ) );
  lua_pushinteger( L, position + 1 );
  lua_replace( L, lua_upvalueindex( 2 ) );
  lua_rawgeti( L, lua_upvalueindex( 1 ), position );
  return 1;
}

enum HostFunction
{
  Flattened,
  SpatialAssociationFirst,
  SpatialAssociationAll,
  InformationFirst,
  InformationAll,
  FeatureFirst,
  FeatureAll,
  AssociationInformationFirst,
  AssociationInformationAll,
  AssociatedFeatures,
  HostFunctionCount
};
} // namespace

LuaAssociations::LuaAssociations( lua_State *state, TableFiller filler )
  : mState( state )
  , mFiller( std::move( filler ) )
  , mFeatureCacheRef( LUA_NOREF )
  , mInformationCacheRef( LUA_NOREF )
  , mFlattenedCacheRef( LUA_NOREF )
  , mEnumValuesRef( LUA_NOREF )
  , mSharedSpatialRef( LUA_NOREF )
  , mArraysRef( LUA_NOREF )
  , mCurrentTableRef( LUA_NOREF )
  , mAssociationMetatableRef( LUA_NOREF )
  , mFeatureMetatableRef( LUA_NOREF )
{
  mFunctionRefs.fill( LUA_NOREF );
  if ( !mState || !lua_checkstack( mState, 6 ) )
    return;
  // One slot for the table being portrayed, made now: filling and clearing it never allocates,
  // so a feature ends cleanly also when the rules have filled the memory to its cap.
  lua_pushboolean( mState, 0 );
  mCurrentTableRef = luaL_ref( mState, LUA_REGISTRYINDEX );
  const lua_CFunction functions[HostFunctionCount] = {
    LuaHost::getFlattenedSpatialAssociations, LuaHost::getSpatialAssociation,
    LuaHost::getSpatialAssociations, LuaHost::getInformationAssociation,
    LuaHost::getInformationAssociations, LuaHost::getFeatureAssociation,
    LuaHost::getFeatureAssociations, LuaHost::getSpatialInformationAssociation,
    LuaHost::getSpatialInformationAssociations, LuaHost::getAssociatedFeatures };
  for ( int i = 0; i < HostFunctionCount; ++i )
  {
    lua_pushlightuserdata( mState, this );
    lua_pushcclosure( mState, functions[i], 1 );
    mFunctionRefs[static_cast<std::size_t>( i )] = luaL_ref( mState, LUA_REGISTRYINDEX );
  }
  lua_createtable( mState, 0, 2 );
  lua_pushlightuserdata( mState, this );
  lua_pushcclosure( mState, LuaHost::spatialAssociationIndex, 1 );
  lua_setfield( mState, -2, "__index" );
  LuaSandbox::sealMetatable( mState );
  mAssociationMetatableRef = luaL_ref( mState, LUA_REGISTRYINDEX );

  // The methods of the feature tables, shared through one metatable: setting them on every table costs more.
  const struct
  {
    const char *name;
    int function;
  } methods[] = { { "GetFlattenedSpatialAssociations", Flattened },
                  { "GetSpatialAssociation", SpatialAssociationFirst },
                  { "GetSpatialAssociations", SpatialAssociationAll },
                  { "GetInformationAssociation", InformationFirst },
                  { "GetInformationAssociations", InformationAll },
                  { "GetFeatureAssociation", FeatureFirst },
                  { "GetFeatureAssociations", FeatureAll } };
  lua_createtable( mState, 0, 2 );
  lua_createtable( mState, 0, 8 );
  for ( const auto &method : methods )
  {
    pushFunction( mState, method.function );
    lua_setfield( mState, -2, method.name );
  }
  // The index gives the methods, then the table's absent lists; the metatable is every feature
  // table's, so it is out of the rules' reach.
  LuaHost::pushFeatureTableIndex( mState, lua_gettop( mState ) );
  lua_setfield( mState, -3, "__index" );
  lua_pop( mState, 1 );
  LuaSandbox::sealMetatable( mState );
  mFeatureMetatableRef = luaL_ref( mState, LUA_REGISTRYINDEX );
}

// The registry slots go with the state, which is closed before or with this object.
LuaAssociations::~LuaAssociations() = default;

void LuaAssociations::releaseCaches()
{
  endFeature();
  for ( int *ref : { &mFeatureCacheRef, &mInformationCacheRef, &mFlattenedCacheRef, &mEnumValuesRef, &mSharedSpatialRef, &mArraysRef } )
  {
    if ( *ref != LUA_NOREF )
      luaL_unref( mState, LUA_REGISTRYINDEX, *ref );
    *ref = LUA_NOREF;
  }
}

void LuaAssociations::setDataset( const VeskS101Dataset *dataset, const FeatureCatalogue *catalogue )
{
  if ( mState )
    releaseCaches();
  mTypePositions.clear();
  mFeatureHandOuts.clear();
  mInformationHandOuts.clear();
  mIndex.reset();
  if ( dataset )
    mIndex = std::make_unique<DatasetAssociations>( *dataset, catalogue );
}

void LuaAssociations::pushFunction( lua_State *L, int which )
{
  lua_rawgeti( L, LUA_REGISTRYINDEX, mFunctionRefs[static_cast<std::size_t>( which )] );
}

void LuaAssociations::attach( int table, const S101Feature &feature, PrimitiveKind mode, int fields )
{
  lua_State *L = mState;
  if ( !L || !lua_checkstack( L, 4 ) )
    return;
  if ( table < 0 )
    table = lua_gettop( L ) + table + 1;
  lua_pushvalue( L, fields != 0 ? fields : table );
  if ( fields == 0 )
    LuaSandbox::readThrough( L, -1 );
  fields = lua_gettop( L );
  const int position = mIndex ? mIndex->positionOf( feature ) : -1;
  const lua_Number reference = static_cast<lua_Number>( position ) * 8 + static_cast<int>( mode );
  // A kept table portrayed again as the same kind holds all of it already: only what differs is
  // stored (a store of nil under an absent key would add the key).
  LuaKeys::push( L, LuaKey::FeatureRef );
  lua_rawget( L, fields );
  const bool sameReference = lua_type( L, -1 ) == LUA_TNUMBER && lua_tonumber( L, -1 ) == reference;
  lua_pop( L, 1 );
  if ( !sameReference )
  {
    lua_pushnumber( L, reference );
    LuaKeys::set( L, fields, LuaKey::FeatureRef );
  }
  // A kept table may have been portrayed with another geometry before.
  LuaKeys::push( L, LuaKey::FlattenedSpatialAssociations );
  lua_rawget( L, fields );
  const bool flattened = !lua_isnil( L, -1 );
  lua_pop( L, 1 );
  if ( flattened )
  {
    lua_pushnil( L );
    LuaKeys::set( L, fields, LuaKey::FlattenedSpatialAssociations );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, mFeatureMetatableRef );
  bool attached = false;
  if ( lua_getmetatable( L, fields ) )
  {
    attached = lua_rawequal( L, -1, -2 );
    lua_pop( L, 1 );
  }
  if ( attached )
    lua_pop( L, 1 );
  else
    lua_setmetatable( L, fields );
  // The view keeps the reference too, under a key no rule can name or walk to: featureOf() reads it at once.
  if ( !lua_rawequal( L, fields, table ) )
  {
    lua_pushlightuserdata( L, const_cast<char *>( &viewReferenceKey ) );
    lua_pushnumber( L, reference );
    lua_rawset( L, table );
  }
  lua_pop( L, 1 );
}

void LuaAssociations::beginFeature( int table, const S101Feature &feature )
{
  endFeature();
  if ( !mState || mCurrentTableRef == LUA_NOREF || !lua_checkstack( mState, 2 ) )
    return;
  lua_pushvalue( mState, table );
  lua_rawseti( mState, LUA_REGISTRYINDEX, mCurrentTableRef );
  LuaSandbox::openTable( mState, table );
  mHasCurrentTable = true;
  mCurrentFeature = &feature;
  mCurrentPosition = mIndex ? mIndex->positionOf( feature ) : -1;
}

void LuaAssociations::endFeature()
{
  // The next portrayal puts back what it is handed out (handOut()).
  ++mPortrayal;
  if ( mHasCurrentTable && lua_checkstack( mState, 1 ) )
  {
    lua_pushboolean( mState, 0 );
    lua_rawseti( mState, LUA_REGISTRYINDEX, mCurrentTableRef );
    // Its rule has ended: from now on no rule changes what this feature is.
    LuaSandbox::closeTable( mState );
  }
  mHasCurrentTable = false;
  mCurrentFeature = nullptr;
  mCurrentPosition = -1;
}

const S101Feature *LuaAssociations::featureOf( lua_State *L, int table, PrimitiveKind *mode ) const
{
  if ( !lua_istable( L, table ) )
    return nullptr;
  if ( table < 0 && table > LUA_REGISTRYINDEX )
    table = lua_gettop( L ) + table + 1;
  lua_pushlightuserdata( L, const_cast<char *>( &viewReferenceKey ) );
  lua_rawget( L, table );
  if ( lua_isnil( L, -1 ) )
  {
    lua_pop( L, 1 );
    lua_pushvalue( L, table );
    LuaSandbox::readThrough( L, -1 );
    LuaKeys::push( L, LuaKey::FeatureRef );
    lua_rawget( L, -2 );
    lua_remove( L, -2 );
  }
  lua_Number reference = lua_isnumber( L, -1 ) ? lua_tonumber( L, -1 ) : -8.0;
  lua_pop( L, 1 );
  // A rule may have written anything there; NaN fails the test too.
  if ( !( reference >= -8.0 && reference < 8.0 * INT_MAX ) )
    reference = -8.0;
  const int position = static_cast<int>( std::floor( reference / 8 ) );
  if ( mode )
    *mode = static_cast<PrimitiveKind>( static_cast<int>( reference - position * 8.0 ) );
  if ( mIndex && position >= 0 && static_cast<std::size_t>( position ) < mIndex->dataset().features.size() )
    return &mIndex->dataset().features[static_cast<std::size_t>( position )];
  // A feature outside the dataset is known only while it is portrayed.
  if ( mCurrentFeature && mHasCurrentTable )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, mCurrentTableRef );
    const bool current = lua_rawequal( L, -1, table );
    lua_pop( L, 1 );
    if ( current )
      return mCurrentFeature;
  }
  return nullptr;
}

template<typename Build>
void LuaAssociations::pushCached( lua_State *L, int &ref, int position, const Build &build )
{
  if ( ref == LUA_NOREF )
  {
    lua_newtable( L );
    ref = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, ref );
  const int cache = lua_gettop( L );
  lua_rawgeti( L, cache, position + 1 );
  if ( lua_isnil( L, -1 ) )
  {
    lua_pop( L, 1 );
    const int before = lua_gettop( L );
    build();
    lua_settop( L, before + 1 );
    lua_pushvalue( L, -1 );
    lua_rawseti( L, cache, position + 1 );
  }
  lua_remove( L, cache );
}

void LuaAssociations::pushFeatureTable( lua_State *L, int position, bool currentTable )
{
  // Tables are built on the state's own stack; a rule running in a coroutine gets none.
  if ( L != mState || !mIndex || position < 0 || static_cast<std::size_t>( position ) >= mIndex->dataset().features.size() )
  {
    lua_pushnil( L );
    return;
  }
  if ( currentTable && position == mCurrentPosition && mHasCurrentTable )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, mCurrentTableRef );
    return;
  }
  const S101Feature &feature = mIndex->dataset().features[static_cast<std::size_t>( position )];
  pushCached( L, mFeatureCacheRef, position, [&]() {
    fillTable( feature, feature.primitive(), position + 1 );
    if ( !lua_istable( L, -1 ) )
      return;
    // The rules get a view, which only the feature's own rule changes, and only while it runs.
    lua_pushvalue( L, -1 );
    LuaSandbox::pushGuardedView( L );
    attach( lua_gettop( L ), feature, feature.primitive(), lua_gettop( L ) - 1 );
    lua_replace( L, -2 );
  } );
  handOut( position + 1 );
}

void LuaAssociations::fillTable( const S101Feature &record, std::optional<PrimitiveKind> primitive, int arraysKey )
{
  lua_State *L = mState;
  handOutOf( arraysKey ).primitiveType = -1;
  const int before = lua_gettop( L );
  mFiller( record, primitive );
  // A table without arrays needs no log.
  if ( lua_gettop( L ) != before + 2 || !lua_istable( L, -1 ) || lua_objlen( L, -1 ) == 0 )
  {
    lua_settop( L, before + 1 );
    return;
  }
  if ( mArraysRef == LUA_NOREF )
  {
    lua_newtable( L );
    mArraysRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, mArraysRef );
  lua_insert( L, -2 );
  lua_rawseti( L, -2, arraysKey );
  lua_pop( L, 1 );
  handOutOf( arraysKey ).logged = true;
}

LuaAssociations::HandOut &LuaAssociations::handOutOf( int arraysKey )
{
  QVector<HandOut> &handOuts = arraysKey > 0 ? mFeatureHandOuts : mInformationHandOuts;
  const int slot = std::abs( arraysKey );
  if ( slot >= handOuts.size() )
    handOuts.resize( slot + 1 );
  return handOuts[slot];
}

void LuaAssociations::handOut( int arraysKey )
{
  HandOut &handOut = handOutOf( arraysKey );
  if ( handOut.portrayal == mPortrayal )
    return;
  handOut.portrayal = mPortrayal;
  // Changed in an earlier feature's portrayal, maybe; a table without a log has nothing to put back.
  if ( handOut.logged )
    restoreArrays( arraysKey );
}

void LuaAssociations::restoreArrays( int arraysKey )
{
  lua_State *L = mState;
  if ( !L || mArraysRef == LUA_NOREF || !lua_checkstack( L, 8 ) )
    return;
  lua_rawgeti( L, LUA_REGISTRYINDEX, mArraysRef );
  lua_rawgeti( L, -1, arraysKey );
  if ( lua_istable( L, -1 ) )
    LuaTableWriter::restoreArrays( L, -1 );
  lua_pop( L, 2 );
}

bool LuaAssociations::pushDatasetFeatureTable( const S101Feature &feature )
{
  const int position = mIndex ? mIndex->positionOf( feature ) : -1;
  if ( !mState || position < 0 || !lua_checkstack( mState, 6 ) )
    return false;
  pushFeatureTable( mState, position, false );
  if ( lua_istable( mState, -1 ) )
    return true;
  lua_pop( mState, 1 );
  return false;
}

bool LuaAssociations::holdsPrimitiveType( const S101Feature &feature, LuaKey primitiveName )
{
  const int position = mIndex ? mIndex->positionOf( feature ) : -1;
  return position >= 0 && handOutOf( position + 1 ).primitiveType == static_cast<int>( primitiveName );
}

void LuaAssociations::notePrimitiveType( const S101Feature &feature, LuaKey primitiveName )
{
  const int position = mIndex ? mIndex->positionOf( feature ) : -1;
  if ( position >= 0 )
    handOutOf( position + 1 ).primitiveType = static_cast<int>( primitiveName );
}

void LuaAssociations::pushFeaturesOfType( const QString &typeName )
{
  lua_State *L = mState;
  if ( !L )
    return;
  luaL_checkstack( L, 6, "portrayalContext:GetFeatures" );
  if ( !mIndex )
  {
    lua_newtable( L );
    return;
  }
  // The positions are kept for the dataset; the array is new for every call, so that no rule
  // changes what the next one is handed.
  auto positions = mTypePositions.constFind( typeName );
  if ( positions == mTypePositions.constEnd() )
  {
    QVector<int> found;
    const std::vector<S101Feature> &features = mIndex->dataset().features;
    for ( std::size_t i = 0; i < features.size(); ++i )
    {
      if ( typeName.isEmpty() || features[i].typeName == typeName )
        found.append( static_cast<int>( i ) );
    }
    positions = mTypePositions.insert( typeName, found );
  }
  lua_createtable( L, positions->size(), 0 );
  const int array = lua_gettop( L );
  int count = 0;
  for ( const int position : *positions )
  {
    // The answer outlives this rule call: never the table of the feature being portrayed.
    pushFeatureTable( L, position, false );
    if ( lua_isnil( L, -1 ) )
      lua_pop( L, 1 );
    else
      lua_rawseti( L, array, ++count );
  }
}

void LuaAssociations::pushInformationTable( lua_State *L, int index )
{
  const S101Feature *information = mIndex ? mIndex->information( index ) : nullptr;
  if ( L != mState || !information )
  {
    lua_pushnil( L );
    return;
  }
  pushCached( L, mInformationCacheRef, index, [&]() {
    fillTable( *information, std::nullopt, -( index + 1 ) );
    if ( !lua_istable( L, -1 ) )
      return;
    lua_pushliteral( L, "Information" );
    lua_setfield( L, -2, "Type" );
    lua_pushinteger( L, information->recordId );
    lua_setfield( L, -2, "ID" );
    // Every feature associated with the record shares it: no rule changes it.
    LuaSandbox::pushReadOnlyView( L );
  } );
  handOut( -( index + 1 ) );
}

void LuaAssociations::pushEnumValue( lua_State *L, LuaKey global, LuaKey name )
{
  const int slot = enumSlot( name );
  if ( mEnumValuesRef != LUA_NOREF )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, mEnumValuesRef );
    lua_rawgeti( L, -1, slot );
    lua_remove( L, -2 );
    if ( lua_istable( L, -1 ) )
      return;
    lua_pop( L, 1 );
  }
  LuaKeys::get( L, LUA_GLOBALSINDEX, global );
  if ( lua_istable( L, -1 ) )
  {
    // Kept only while a feature is portrayed: a module run again for the dataset may define the global yet.
    const bool kept = mHasCurrentTable && isSealedEnumeration( L, global, lua_gettop( L ) );
    LuaKeys::get( L, -1, name );
    lua_remove( L, -2 );
    if ( lua_istable( L, -1 ) )
    {
      if ( kept )
      {
        if ( mEnumValuesRef == LUA_NOREF )
        {
          lua_createtable( L, EnumSlots, 0 );
          mEnumValuesRef = luaL_ref( L, LUA_REGISTRYINDEX );
        }
        lua_rawgeti( L, LUA_REGISTRYINDEX, mEnumValuesRef );
        lua_pushvalue( L, -2 );
        lua_rawseti( L, -2, slot );
        lua_pop( L, 1 );
      }
      return;
    }
  }
  lua_pop( L, 1 );
  lua_createtable( L, 0, 2 );
  LuaKeys::push( L, global );
  LuaKeys::set( L, -2, LuaKey::Type );
  LuaKeys::push( L, name );
  LuaKeys::set( L, -2, LuaKey::Name );
}

void LuaAssociations::pushSpatialAssociation( lua_State *L, const DatasetAssociations::SpatialRef &ref )
{
  lua_createtable( L, 0, 6 );
  LuaKeys::push( L, LuaKey::SpatialAssociation );
  LuaKeys::set( L, -2, LuaKey::Type );
  pushEnumValue( L, LuaKey::SpatialType, spatialTypeKey( ref.kind ) );
  LuaKeys::set( L, -2, LuaKey::SpatialType );
  lua_pushinteger( L, ref.id );
  LuaKeys::set( L, -2, LuaKey::SpatialID );
  pushEnumValue( L, LuaKey::Orientation, ref.reversed ? LuaKey::Reverse : LuaKey::Forward );
  LuaKeys::set( L, -2, LuaKey::Orientation );
  lua_pushinteger( L, static_cast<lua_Integer>( ref.kind ) );
  LuaKeys::set( L, -2, LuaKey::SpatialKind );
  lua_rawgeti( L, LUA_REGISTRYINDEX, mAssociationMetatableRef );
  lua_setmetatable( L, -2 );
}

void LuaAssociations::pushFlattened( lua_State *L, const S101Feature *feature, PrimitiveKind mode, bool shared )
{
  QVector<DatasetAssociations::SpatialRef> refs;
  if ( feature && mIndex )
  {
    refs = mIndex->flattened( *feature, mode );
  }
  else if ( feature )
  {
    // Without a dataset only the feature's own records are known.
    for ( const SpatialAssociation &association : feature->spatialAssociations )
    {
      if ( association.kind != PrimitiveKind::CompositeCurve && association.kind != PrimitiveKind::Surface )
        refs.append( { association.kind, association.recordId, false } );
    }
  }
  lua_createtable( L, refs.size(), 0 );
  int i = 0;
  if ( !shared )
  {
    for ( const DatasetAssociations::SpatialRef &ref : qAsConst( refs ) )
    {
      pushSpatialAssociation( L, ref );
      lua_rawseti( L, -2, ++i );
    }
    return;
  }
  // The associations of a dataset's feature are handed to every rule that asks for them: read-only,
  // and one table per association, which the features on either side of a curve share.
  LuaSandbox::makeArrayReadOnly( L, -1 );
  if ( mSharedSpatialRef == LUA_NOREF )
  {
    lua_newtable( L );
    mSharedSpatialRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, mSharedSpatialRef );
  const int sharedTables = lua_gettop( L );
  for ( const DatasetAssociations::SpatialRef &ref : qAsConst( refs ) )
  {
    const lua_Number key = ( static_cast<lua_Number>( ref.id ) * 8 + static_cast<int>( ref.kind ) ) * 2 + ( ref.reversed ? 1 : 0 );
    lua_pushnumber( L, key );
    lua_rawget( L, sharedTables );
    if ( lua_isnil( L, -1 ) )
    {
      lua_pop( L, 1 );
      pushSpatialAssociation( L, ref );
      LuaSandbox::pushReadOnlyView( L );
      lua_pushnumber( L, key );
      lua_pushvalue( L, -2 );
      lua_rawset( L, sharedTables );
    }
    lua_rawseti( L, -3, ++i );
  }
  lua_pop( L, 1 );
}

int LuaAssociations::flattenedSpatialAssociations( lua_State *L )
{
  luaL_checkstack( L, 12, "GetFlattenedSpatialAssociations" );
  PrimitiveKind mode = PrimitiveKind::Point;
  const S101Feature *feature = featureOf( L, 1, &mode );
  const int position = feature && mIndex ? mIndex->positionOf( *feature ) : -1;
  if ( position >= 0 && L == mState )
  {
    // The associations of a dataset's feature are made once and read by every rule call of it,
    // only through the iterator: a rule gets a copy of them in its own feature table.
    pushCached( L, mFlattenedCacheRef, position * 8 + static_cast<int>( mode ), [&]() { pushFlattened( L, feature, mode, true ); } );
    if ( mHasCurrentTable )
    {
      lua_rawgeti( L, LUA_REGISTRYINDEX, mCurrentTableRef );
      const bool current = lua_rawequal( L, -1, 1 );
      lua_pop( L, 1 );
      if ( current )
      {
        const int shared = lua_gettop( L );
        const int size = static_cast<int>( lua_objlen( L, shared ) );
        LuaKeys::push( L, LuaKey::FlattenedSpatialAssociations );
        lua_createtable( L, size, 0 );
        for ( int i = 1; i <= size; ++i )
        {
          lua_rawgeti( L, shared, i );
          lua_rawseti( L, -2, i );
        }
        lua_rawset( L, 1 );
      }
    }
  }
  else
  {
    LuaKeys::get( L, 1, LuaKey::FlattenedSpatialAssociations );
    if ( !lua_istable( L, -1 ) )
    {
      lua_pop( L, 1 );
      pushFlattened( L, feature, mode, false );
      if ( lua_istable( L, 1 ) )
      {
        // Kept in the feature's own fields, also when another feature's rule asks.
        lua_pushvalue( L, 1 );
        LuaSandbox::readThrough( L, -1 );
        lua_pushvalue( L, -2 );
        LuaKeys::set( L, -2, LuaKey::FlattenedSpatialAssociations );
        lua_pop( L, 1 );
      }
    }
  }
  lua_pushinteger( L, 1 );
  lua_pushcclosure( L, arrayIterator, 2 );
  return 1;
}

int LuaAssociations::spatialAssociations( lua_State *L, bool firstOnly )
{
  luaL_checkstack( L, 6, "GetSpatialAssociations" );
  PrimitiveKind mode = PrimitiveKind::Point;
  const S101Feature *feature = featureOf( L, 1, &mode );
  QVector<DatasetAssociations::SpatialRef> refs;
  if ( feature )
    refs = mIndex ? mIndex->spatials( *feature, mode ) : DatasetAssociations::ownSpatials( *feature, mode );
  if ( firstOnly )
  {
    if ( refs.isEmpty() )
      lua_pushnil( L );
    else
      pushSpatialAssociation( L, refs.constFirst() );
    return 1;
  }
  lua_createtable( L, refs.size(), 0 );
  int i = 0;
  for ( const DatasetAssociations::SpatialRef &ref : qAsConst( refs ) )
  {
    pushSpatialAssociation( L, ref );
    lua_rawseti( L, -2, ++i );
  }
  return 1;
}

int LuaAssociations::pushLinks( lua_State *L, const QVector<DatasetAssociations::Link> &links, bool features, bool firstOnly )
{
  // Most features have no association of the kind asked for: the names need no reading then.
  if ( links.isEmpty() )
  {
    if ( firstOnly )
      lua_pushnil( L );
    else
      lua_newtable( L );
    return 1;
  }
  const QString association = optionalName( L, 2 );
  const QString role = optionalName( L, 3 );
  const QString typeName = firstOnly ? optionalName( L, 4 ) : QString();
  if ( !firstOnly )
    lua_newtable( L );
  int count = 0;
  for ( const DatasetAssociations::Link &link : links )
  {
    if ( ( !association.isEmpty() && link.association != association ) || ( !role.isEmpty() && link.role != role ) )
      continue;
    if ( !typeName.isEmpty() )
    {
      const S101Feature *target = features ? &mIndex->dataset().features[static_cast<std::size_t>( link.target )]
                                            : mIndex->information( link.target );
      if ( !target || target->typeName != typeName )
        continue;
    }
    if ( features )
      pushFeatureTable( L, link.target );
    else
      pushInformationTable( L, link.target );
    if ( lua_isnil( L, -1 ) )
    {
      lua_pop( L, 1 );
      continue;
    }
    if ( firstOnly )
      return 1;
    lua_rawseti( L, -2, ++count );
  }
  if ( firstOnly )
    lua_pushnil( L );
  return 1;
}

int LuaAssociations::featureInformation( lua_State *L, bool firstOnly )
{
  luaL_checkstack( L, 8, "GetInformationAssociations" );
  const S101Feature *feature = featureOf( L, 1 );
  const QVector<DatasetAssociations::Link> links = feature && mIndex ? mIndex->featureInformation( *feature ) : QVector<DatasetAssociations::Link>();
  return pushLinks( L, links, false, firstOnly );
}

int LuaAssociations::featureAssociations( lua_State *L, bool firstOnly )
{
  luaL_checkstack( L, 8, "GetFeatureAssociations" );
  const S101Feature *feature = featureOf( L, 1 );
  const QVector<DatasetAssociations::Link> links = feature && mIndex ? mIndex->featureAssociations( *feature ) : QVector<DatasetAssociations::Link>();
  return pushLinks( L, links, true, firstOnly );
}

int LuaAssociations::associationInformation( lua_State *L, bool firstOnly )
{
  luaL_checkstack( L, 8, "GetInformationAssociations" );
  QVector<DatasetAssociations::Link> links;
  if ( mIndex && lua_istable( L, 1 ) )
  {
    LuaKeys::get( L, 1, LuaKey::SpatialKind );
    LuaKeys::get( L, 1, LuaKey::SpatialID );
    if ( lua_isnumber( L, -1 ) && lua_isnumber( L, -2 ) )
      links = mIndex->spatialInformation( static_cast<PrimitiveKind>( lua_tointeger( L, -2 ) ), static_cast<qint32>( lua_tointeger( L, -1 ) ) );
    lua_pop( L, 2 );
  }
  return pushLinks( L, links, false, firstOnly );
}

int LuaAssociations::associatedFeatures( lua_State *L )
{
  luaL_checkstack( L, 8, "AssociatedFeatures" );
  if ( !mIndex || !lua_istable( L, 1 ) )
  {
    lua_newtable( L );
    return 1;
  }
  LuaKeys::get( L, 1, LuaKey::SpatialKind );
  LuaKeys::get( L, 1, LuaKey::SpatialID );
  const bool known = lua_isnumber( L, -1 ) && lua_isnumber( L, -2 );
  const PrimitiveKind kind = static_cast<PrimitiveKind>( lua_tointeger( L, -2 ) );
  const qint32 id = static_cast<qint32>( lua_tointeger( L, -1 ) );
  lua_pop( L, 2 );
  const QVector<int> users = known ? mIndex->featuresUsing( kind, id ) : QVector<int>();
  lua_createtable( L, users.size(), 0 );
  const int array = lua_gettop( L );
  // Built on every access, not kept: the association is shared by the rule calls of its
  // feature, and the feature being portrayed answers with its own table.
  int count = 0;
  for ( const int position : users )
  {
    pushFeatureTable( L, position );
    if ( lua_isnil( L, -1 ) )
      lua_pop( L, 1 );
    else
      lua_rawseti( L, array, ++count );
  }
  return 1;
}

int LuaAssociations::associationIndex( lua_State *L )
{
  if ( lua_type( L, 2 ) != LUA_TSTRING )
    return 0;
  const char *key = lua_tostring( L, 2 );
  if ( qstrcmp( key, "AssociatedFeatures" ) == 0 )
    return associatedFeatures( L );
  if ( qstrcmp( key, "GetAssociatedFeatures" ) == 0 )
    pushFunction( L, AssociatedFeatures );
  else if ( qstrcmp( key, "GetInformationAssociation" ) == 0 )
    pushFunction( L, AssociationInformationFirst );
  else if ( qstrcmp( key, "GetInformationAssociations" ) == 0 )
    pushFunction( L, AssociationInformationAll );
  else
    return 0;
  return 1;
}
