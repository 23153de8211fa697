#pragma once

#include <cstddef>

struct lua_State;

/*
 * The host functions that the portrayal rules call. Each is a plain Lua C function;
 * self is the first argument, as in a method call with ":". Wrong argument types of
 * AddInstructions, AddTextInstruction and SimpleLineStyle raise Lua argument errors,
 * which end the rule call with that message.
 */
namespace LuaHost
{
// Portrayal table.
int addInstructions( lua_State *L );
int addTextInstruction( lua_State *L );
int getColocatedTextCount( lua_State *L );
int getFeatureName( lua_State *L );
int simpleLineStyle( lua_State *L );
int addSpatialReference( lua_State *L );

// Feature table and spatial associations: closures whose first upvalue is their LuaAssociations.
int getFlattenedSpatialAssociations( lua_State *L );
int getSpatialAssociation( lua_State *L );
int getSpatialAssociations( lua_State *L );
int getInformationAssociation( lua_State *L );
int getInformationAssociations( lua_State *L );
int getFeatureAssociation( lua_State *L );
int getFeatureAssociations( lua_State *L );
//! On a spatial association: its record's information associations.
int getSpatialInformationAssociation( lua_State *L );
int getSpatialInformationAssociations( lua_State *L );
int getAssociatedFeatures( lua_State *L );
//! The __index of spatial associations.
int spatialAssociationIndex( lua_State *L );

/**
 * The list attributes that a feature table gives as empty tables while it lacks them, one set
 * per feature type: the registry slot of a table code -> true. The feature table holds it as a
 * light userdata under absentListsKey, which rules can copy but neither make nor change, and the
 * registry is out of their reach.
 */
struct AbsentLists
{
  int setRef;
};
constexpr const char *absentListsKey = "_absentLists";

/**
 * Pushes the __index of feature tables: the methods of the table at \a methods (0 for none),
 * then the absent lists, each made on its first read as a new empty table stored (raw) in the
 * feature table, as if the table had always held it.
 */
void pushFeatureTableIndex( lua_State *L, int methods );

// Globals.
int hostDebuggerEntry( lua_State *L );
int contextToNumber( lua_State *L );

/**
 * Appends \a text to self.DrawingInstructions (self at stack index \a self), creating the array when
 * missing; an array already as long as RuleOutputBounds allows raises the sandbox's limit error.
 */
void appendInstruction( lua_State *L, int self, const char *text, std::size_t length );

//! A Lua number as a 32-bit integer: cut toward zero, clamped, NaN as 0.
int clampToInt( double value );
} // namespace LuaHost
