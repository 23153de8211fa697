#pragma once

#include <QtGlobal>

struct lua_State;

/**
 * The string library's pattern functions (find, match, gmatch, gsub) with the meaning they
 * have in Lua 5.1, matched by a backtracking matcher that counts its steps. Lua's own matcher
 * has no bound: a short pattern with nested repetitions, or %b over a long unbalanced text,
 * keeps it busy for hours inside one call, where no instruction count reaches it.
 */
namespace LuaPatterns
{
//! Steps one call may take; far above what the rules' patterns take over attribute texts.
constexpr qint64 MaxSteps = 4000000;

//! Longest pattern: the matcher recurses on the C stack once per pattern item.
constexpr int MaxPatternLength = 1024;

//! Sets find, match, gmatch and gsub of the string library table at \a stringTable.
void install( lua_State *L, int stringTable );
} // namespace LuaPatterns
