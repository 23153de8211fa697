#pragma once

#include <QtGlobal>

#include <cstddef>

struct lua_State;

/**
 * What the library functions that work in C charge to the running entry's budget: the bytes of
 * the strings they read and write and the values they move, whether or not they allocate. Upper
 * on a string of 16 MB gets back the same interned string from the second call on and allocates
 * nothing, yet reads and writes every byte each time. The wrapped functions keep their results
 * and their errors.
 */
namespace LuaLibraryCharges
{
//! Values that a function moves for as much as one instruction costs.
constexpr int ValuesPerInstruction = 4;

//! A conversion of os.date costs as much as this many instructions (a call of strftime).
constexpr qint64 DateConversionCost = 16;

//! The longest format os.date takes; a time takes at most a few dozen characters.
constexpr int MaxDateFormat = 1024;

/**
 * Strings of this many bytes in all may stand in the registers of the running Lua function
 * without a charge; the real catalogue's never hold more than a few hundred.
 */
constexpr std::size_t FreeFrameStringBytes = 1024;

//! Wraps the string functions of the library table at \a stringTable, and tonumber, select and os.date of the globals.
void install( lua_State *L, int stringTable );

/**
 * Bytes of the strings in the registers of the running Lua function beyond FreeFrameStringBytes,
 * for a count hook: one instruction may copy or compare all of them (`..`, `<`, arithmetic on a
 * numeral), which no library function sees.
 */
std::size_t frameStringBytes( lua_State *L );
} // namespace LuaLibraryCharges
