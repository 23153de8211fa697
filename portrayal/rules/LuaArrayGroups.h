#pragma once

#include <lua.hpp>

#include <vector>

/**
 * Which of the catalogue's arrays a rule may have written since they were last compared with
 * their sealed copies.
 *
 * No hook tells which arrays a rule wrote (a raw write to a field that holds a value meets no
 * metamethod), but a rule reaches them only through a global: tables, closures and modules
 * all hang from the catalogue's globals. build() groups the globals by the arrays they reach, a
 * group for each set of globals that share a table or a closure, and moves the globals that reach
 * an array out of the catalogue's table, so that each read of one passes through the sandbox,
 * which notes its group (noteReached()). After an entry only the arrays of the groups read since
 * the last comparison, and of those the host keeps (keep()), are compared: a catalogue's large
 * array that no rule reads costs nothing per feature.
 */
class LuaArrayGroups
{
  public:
    /**
     * Groups the arrays of the list at \a arrayList (array, copy, ... for \a arrayCount arrays)
     * by the fields of the table at \a base that reach them, through the keys, values and
     * metatables of tables and the upvalues of Lua functions (the globals table, which reads
     * \a base, is not followed). The values of the table at \a loaded, which require hands out
     * without reading a global, reach arrays that are always compared. The fields that reach an
     * array otherwise move out of \a base: returns true and pushes a table of them and a table of
     * their groups (field -> group); false, with nothing pushed, when no field moves. All indices
     * are absolute.
     */
    bool build( lua_State *L, int base, int arrayList, int arrayCount, int loaded );

    //! A global of \a group was read: its arrays are compared after the running entry.
    void noteReached( int group )
    {
      if ( group < 0 || group >= static_cast<int>( groups.size() ) || groups[static_cast<std::size_t>( group )].reached )
        return;
      // A kept group stays marked as reached: it is compared every time anyway.
      groups[static_cast<std::size_t>( group )].reached = true;
      reachedGroups.push_back( group );
    }

    //! What the host keeps of a global of \a group outside any entry: its arrays are compared after every entry.
    void keep( int group );

    //! The positions in the list of the arrays to compare now; forgets the groups noted.
    const std::vector<int> &takeArraysToCompare();

    void clear();

  private:
    struct Group
    {
      std::vector<int> arrays;
      bool reached = false;
      bool kept = false;
    };

    std::vector<Group> groups;
    std::vector<int> reachedGroups;
    //! The arrays compared after every entry: reached without a global, or kept by the host.
    std::vector<int> alwaysCompared;
    //! What takeArraysToCompare() hands out, kept for its room.
    std::vector<int> toCompare;
};
