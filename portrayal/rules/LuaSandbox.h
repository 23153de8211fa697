#pragma once

#include "portrayal/rules/LuaArrayGroups.h"
#include "portrayal/rules/LuaBlockPool.h"
#include "portrayal/rules/RulePrintLog.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <lua.hpp>

#include <cstddef>
#include <vector>

/**
 * The Lua state of the portrayal rules and the bounds they run in.
 *
 * The rules are not trusted with the process: the state has no io library, no os functions
 * beyond time, date, clock and difftime, no debug library, no setfenv or getfenv, no C modules,
 * and loads Lua source (never precompiled chunks) only from the rules folders. Every protected
 * entry (call()) starts a fresh instruction budget, and while one runs the allocator refuses memory
 * past a cap; either ends the entry, even when a pcall inside it caught the error. Every entry into
 * Lua that can raise an error is a protected one: no Lua error ends the process.
 * The library functions that work in C without instructions are bounded too: string results
 * have a size limit, pattern matching counts its steps, the functions that read or write strings
 * charge their bytes and table functions the elements they move (LuaLibraryCharges), an instruction
 * that may copy or compare the long strings of its function (`..`) is charged for them, collectgarbage
 * answers "count" only, and xpcall's handler runs under the budget. Past any
 * bound the entry fails with an error text, call() says a limit was reached, and the state stays
 * usable. An entry after which a full collection leaves more than half the cap in use fails in
 * the same way. print writes to the portrayal log (RulePrintLog), never to the standard output.
 *
 * Once the catalogue is loaded, sealGlobals() keeps a rule from changing what other rules see:
 * the catalogue's globals and the standard libraries can no longer be replaced, the tables the
 * catalogue made are read-only (freezeTable()) yet read as before, and the metatables of strings and
 * numbers cannot be reached. A global that a rule creates lives until the protected entry that made it ends.
 */
class LuaSandbox
{
  public:
    //! A full collection, past the cap if need be.
    void collectGarbage();

    /**
     * Bytes still in use after the last full collection when that was more than half the cap: what
     * the rules keep reachable; 0 otherwise. The entry that leaves it is stopped as at a limit.
     */
    std::size_t memoryHeld() const { return held; }
    //! The memory held leaves the rules less than a quarter of the cap: no entry can do much.
    bool memoryExhausted() const { return held > limits.memoryLimit - limits.memoryLimit / 4; }

    /**
     * Lua instructions one protected entry may run, where allocating 64 bytes counts as one:
     * some 180 times the most that a rule call of the real cells takes (the first depth
     * contour of a cell, which looks at every depth feature of it).
     */
    static constexpr qint64 DefaultInstructionBudget = 50000000;

    //! Bytes the Lua state may hold: over 20 times the peak of the largest real cell.
    static constexpr std::size_t DefaultMemoryLimit = std::size_t( 512 ) << 20;

    /**
     * The collector's pause: a cycle starts once the heap has grown to this percentage of what
     * the last one kept. Against Lua's 200, 400 makes the warm portrayal passes of the largest
     * cell about 15 % faster (fewer cycles marking the tables that stay) for some 20 MiB more
     * heap at its peak, given back by the collection after a build.
     */
    static constexpr int CollectorPause = 400;

    //! The longest string a library function makes for a rule; the rules' own strings are a few hundred bytes.
    static constexpr std::size_t MaxStringResult = std::size_t( 16 ) << 20;

    //! Bytes allocated, or read or written in C, for as much as one instruction costs.
    static constexpr int BytesPerInstruction = 64;

    //! The longest error text kept of a rule's error; the rest is cut, unread.
    static constexpr int MaxErrorTextBytes = 4096;

    LuaSandbox() = default;
    ~LuaSandbox();

    LuaSandbox( const LuaSandbox & ) = delete;
    LuaSandbox &operator=( const LuaSandbox & ) = delete;

    /**
     * Seals the metatable on the top of the stack: getmetatable gives the rules false instead of
     * it and setmetatable refuses to replace it, so no rule changes what the host shares between calls.
     */
    static void sealMetatable( lua_State *L );

    //! (Re)creates the state with the rules' share of the libraries; null when no state can be made.
    lua_State *createState();
    void close();
    lua_State *state() const { return L; }

    void setInstructionBudget( qint64 instructions );
    qint64 instructionBudget() const { return limits.instructionBudget; }
    void setMemoryLimit( std::size_t bytes ) { limits.memoryLimit = bytes; }
    std::size_t memoryLimit() const { return limits.memoryLimit; }
    std::size_t memoryUsed() const { return limits.memoryUsed; }
    std::size_t memoryPeak() const { return limits.memoryPeak; }

    /**
     * The work counted as the instruction budget counts it, summed over every entry since the
     * sandbox was made, the full collections and the comparisons of the catalogue's arrays after
     * each entry: for bounds over many entries. Deterministic, as the budget is.
     */
    qint64 workDone() const { return limits.workBefore + limits.instructionsUsed; }

    //! Pushes the chunk of a Lua source file of a rules folder; false, with the message in \a error, when it does not load.
    bool loadFile( const QString &path, QString &error );

    //! Where the rules' print goes; a new state starts it afresh, with nothing printed.
    RulePrintLog &printLog() { return printed; }

    //! Folders require looks in for "name.lua", most recent first.
    void addRuleFolder( const QString &folder );
    const QStringList &ruleFolders() const { return folders; }

    /**
     * lua_pcall of the function and \a arguments on the stack, under a fresh budget. On failure
     * \a error receives the message and \a limitReached (when given) whether a bound of the
     * sandbox ended the call.
     */
    bool call( int arguments, int results, QString &error, bool *limitReached = nullptr );

    /**
     * Makes the globals and libraries of the state the catalogue's, which rules cannot replace.
     * Afterwards only setGlobal() and the files run under loading() write globals. The seal copies
     * every table the catalogue made, as a protected entry within the cap: false, with the reason
     * in \a error, when it does not fit, and the state is of no further use.
     */
    bool sealGlobals( QString &error );
    bool isSealed() const { return baseRef >= 0; }

    //! Pushes the global \a name as the rules see it.
    void pushGlobal( const char *name ) const;
    /**
     * The host keeps what it reads of the catalogue's global \a name past the entry that read it
     * (in a registry slot, in the tables it builds): the arrays it reaches are compared after every
     * entry, not only after those that read it. Once sealed.
     */
    void keepComparing( const char *name );
    //! Pops a value into the global \a name, past the seal.
    void setGlobal( const char *name );

    /**
     * Makes the table at \a index read-only where it stands, so that every reference to it sees the
     * change: its fields move into a hidden table it reads through, writes raise an error, rawset
     * refuses it, and next, pairs, ipairs, rawget, unpack and table.concat read the hidden fields.
     * # reads the table itself: freeze no table with an array part. Its own metamethods stay; its
     * metatable is sealed.
     */
    void freezeTable( int index );

    //! Replaces a frozen table (or library) at \a index by the hidden table of its fields, for host code that reads it raw.
    static void readThrough( lua_State *L, int index );

    /**
     * Pops the table on top and pushes a guarded view of it: a new, empty table that reads the
     * popped table as a frozen table reads its hidden fields (readThrough() gives the popped table
     * back). A write to the view, rawset included, stays in the view while it is open (openTable()),
     * and raises an error otherwise. Host code writes into the popped table itself.
     * As with freezeTable(), # reads the view: for tables without an array part.
     */
    static void pushGuardedView( lua_State *L );

    //! Pushes a new guarded view of what the guarded view at \a index reads, with writes of its own.
    static void pushSiblingView( lua_State *L, int index );

    //! The guarded view at \a index takes writes until the next openTable() or closeTable(). Never allocates.
    static void openTable( lua_State *L, int index );
    static void closeTable( lua_State *L );

    enum ViewMetamethods
    {
      NoMetamethods,
      //! The view has the popped table's metamethods (comparison, arithmetic) too, and getmetatable gives its metatable.
      KeepMetamethods,
    };

    /**
     * Pops the table on top and pushes a read-only view of it: as pushGuardedView(), but never
     * open. For what the host builds once and hands to every rule: the tables inside a feature
     * table, information records. The host goes on writing into the popped table.
     */
    static void pushReadOnlyView( lua_State *L, ViewMetamethods metamethods = NoMetamethods );

    //! Pushes the state's one read-only empty table, which stands for every empty list the host hands out.
    static void pushEmptyList( lua_State *L );
    static bool isEmptyList( lua_State *L, int index );

    /**
     * Makes the array at \a index refuse a new element, rawset and the table library's changes; #
     * and reads stay raw. An element already there can still be assigned: Lua 5.1 has no hook for it.
     */
    static void makeArrayReadOnly( lua_State *L, int index );

    //! The index \a index counted from the bottom of the stack, so that pushes do not move it; pseudo-indices stay.
    static int absoluteIndex( lua_State *L, int index )
    {
      // Inline: the host asks for it some half a million times in a portrayal pass.
      return ( index > 0 || index <= LUA_REGISTRYINDEX ) ? index : lua_gettop( L ) + index + 1;
    }

    //! The fields of the table at \a table, raw, counted with next.
    static int fieldCount( lua_State *L, int table );

    //! The globals that \a module creates or replaces when it first runs while a Loading lives, whichever file requires it, are noted.
    void noteGlobalsOf( const QByteArray &module );
    //! What noteGlobalsOf() noted of \a module; empty for a module that did not run so.
    QSet<QByteArray> globalsDefinedBy( const QByteArray &module ) const;

    //! While one lives, the files that run may define and replace globals, as at set-up.
    class Loading
    {
      public:
        explicit Loading( LuaSandbox &sandbox );
        ~Loading();
        Loading( const Loading & ) = delete;
        Loading &operator=( const Loading & ) = delete;

      private:
        LuaSandbox &sandbox;
        bool before;
    };

    /**
     * While one lives, the files that run may (re)define only the globals in \a names, which must
     * outlive it; everything else is sealed as for a rule. For modules run again after set-up.
     */
    class Reloading
    {
      public:
        Reloading( LuaSandbox &sandbox, const QSet<QByteArray> &names );
        ~Reloading();
        Reloading( const Reloading & ) = delete;
        Reloading &operator=( const Reloading & ) = delete;

      private:
        LuaSandbox &sandbox;
        const QSet<QByteArray> *before;
    };

    // For the bounded library functions.

    //! Adds \a units of work done in C to the running entry's budget; raises its error when the budget is spent.
    static void chargeWork( lua_State *L, qint64 units );
    //! chargeWork() of reading or writing \a bytes in C, whether or not they are allocated.
    static void chargeBytes( lua_State *L, std::size_t bytes );
    //! Adds \a bytes the host read from what a rule handed it to the work done, outside any entry: never raises.
    void chargeHostBytes( std::size_t bytes );
    //! Raises a Lua error for a bound of the sandbox, which bars the rule as a spent budget does.
    static int raiseLimit( lua_State *L, const char *format, ... );
    //! Raises the size limit's error when a string of \a size bytes is longer than MaxStringResult.
    static void checkStringSize( lua_State *L, std::size_t size );
    //! Raises an error when the table at \a index is one the seal protects (for the functions that write tables raw).
    static void refuseProtectedTable( lua_State *L, int index );
    //! True when a bound has stopped something since the running entry began.
    static bool limitReached( lua_State *L );

  private:
    //! What the allocator, the count hook and the bounded functions keep; the allocator's user data.
    struct Limits
    {
      std::size_t memoryUsed = 0;
      std::size_t memoryPeak = 0;
      std::size_t memoryLimit = DefaultMemoryLimit;
      //! The allocator refused a block since the last protected entry ended: the running entry is stopped.
      bool memoryRefused = false;
      qint64 instructionsUsed = 0;
      qint64 instructionBudget = DefaultInstructionBudget;
      //! What the budgets of the entries before the running one counted, summed.
      qint64 workBefore = 0;
      //! A bound ended or interrupted the running entry.
      bool limitReached = false;
      //! The error a bound raised last: an entry that ends with another error ended as a rule fails, not at the bound.
      QByteArray limitError;
      //! Writes of new globals go to the catalogue's table.
      bool loading = false;
      //! The globals a module run again may define; null otherwise.
      const QSet<QByteArray> *reloadNames = nullptr;
      //! A rule created a global since the last protected entry ended.
      bool globalsCreated = false;
      //! Protected entries running, one inside the other; the memory cap holds only inside one.
      int depth = 0;
      LuaSandbox *sandbox = nullptr;
      //! Where the state's blocks live; emptied when the state closes.
      LuaBlockPool blocks;
    };

    static Limits &limitsOf( lua_State *L );
    //! Raises the error on the top as a bound's own (Limits::limitError).
    static int raiseAtLimit( lua_State *L );
    //! The error on the top is the one a bound raised last.
    bool endsAtLimit() const;
    static void *allocate( void *userData, void *block, std::size_t oldSize, std::size_t newSize );
    static void countHook( lua_State *L, lua_Debug *debugInfo );
    //! Last guard for a Lua error outside any protected entry, after which Lua ends the process: it says so.
    static int reportPanic( lua_State *L );
    //! The body of sealGlobals(), run as a protected entry.
    static int sealEntry( lua_State *L );
    void sealInPlace();
    static int ruleFileSearcher( lua_State *L );
    //! print: the arguments through tostring, tab-separated, as one line of the printLog().
    static int printToLog( lua_State *L );
    //! Runs a module's chunk (upvalue 1) with require's arguments and notes the globals it defines in moduleGlobals.
    static int runNotingGlobals( lua_State *L );
    static int guardGlobal( lua_State *L );
    //! __index of the catalogue's globals: a global that reaches one of its arrays (LuaArrayGroups), its group noted.
    static int readReachingGlobal( lua_State *L );
    //! After the seal: the globals that reach the catalogue's arrays move to reachingRef.
    void groupArrays( int base, int loaded );
    static int guardedRawset( lua_State *L );
    //! __newindex of the guarded views.
    static int guardedViewWrite( lua_State *L );
    enum class ViewAccess
    {
      NotAView,
      Open,
      Closed,
    };
    //! Whether the value at \a index is a guarded view and whether it is open.
    static ViewAccess viewAccess( lua_State *L, int index );
    //! True for a table whose metatable is a frozen table's, a view's or a read-only array's.
    static bool isReadOnly( lua_State *L, int index );
    /**
     * Pops the table on top and pushes a view of it (pushGuardedView(), pushReadOnlyView()) whose
     * writes go to the __newindex in registry slot \a newIndexRef; \a viewRoom hash slots for the host.
     */
    static void pushView( lua_State *L, int newIndexRef, int viewRoom, ViewMetamethods metamethods );

    //! Pushes the table that holds the catalogue's globals: the globals table until the seal, the hidden one after.
    void pushCatalogueGlobals() const;
    //! Usage past which an entry collects first: half the cap, or half the way from what is held to the cap while that leaves room.
    std::size_t collectionThreshold() const;
    void openLibraries();
    void bindLibraryFunctions();
    void runPrelude();
    //! The read-only tables' __newindex, the empty list and the read-only arrays' metatable, for a new state.
    void createReadOnlyShapes();
    //! Starts a fresh instruction budget.
    void armBudget();
    //! Replaces the library table in base[\a name] (and its loaded module) by a read-only view.
    void protectLibrary( int base, int loaded, const char *name );
    QString popErrorMessage();
    //! The string at \a index as an error text, cut after MaxErrorTextBytes.
    QString errorText( int index );
    //! Moves the table's fields into a hidden one and makes it read-only (freezeTable); \a frozen is the set of frozen tables.
    void freezeInPlace( int table, int frozen );
    //! freezeInPlace of every table reachable from \a table's values; \a seen holds the tables visited.
    void freezeReachable( int table, int frozen, int seen );
    //! After a protected entry: the globals rules created are gone and, after an outer one, the catalogue's arrays are as sealed.
    void restoreSharedState();

    lua_State *L = nullptr;
    Limits limits;
    RulePrintLog printed;
    QStringList folders;
    //! Module to note (noteGlobalsOf()) -> the globals it defined when it first ran at set-up.
    QHash<QByteArray, QSet<QByteArray>> moduleGlobals;
    //! Registry references of the catalogue's globals and of the set of tables rawset may not change; -1 while unsealed.
    int baseRef = -1;
    int protectedRef = -1;
    std::size_t held = 0;
    //! Entries stopped for the memory held; an enclosing entry that sees it rise is not stopped again.
    int heldReports = 0;
    //! Registry reference of the catalogue's arrays and their copies as sealed, in turn (array, copy, ...); -1 while unsealed.
    int arraysRef = -1;
    //! The fields of each copy in arraysRef, in its order.
    std::vector<int> arrayFieldCounts;
    //! Which of those arrays to compare after an entry.
    LuaArrayGroups arrayGroups;
    //! Registry references of the globals that reach an array and of their groups; -1 when none does.
    int reachingRef = -1;
    int reachingGroupsRef = -1;
    //! Registry slots of the open table (false when none) and of the guarded views' __newindex; -1 without a state.
    int openTableRef = -1;
    int viewWriteRef = -1;
    //! Registry slots of the read-only tables' __newindex, of the empty list and of the read-only arrays' metatable.
    int refuseWriteRef = -1;
    int emptyListRef = -1;
    int arrayMetatableRef = -1;
};
