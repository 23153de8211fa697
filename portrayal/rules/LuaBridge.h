#pragma once

#include "portrayal/rules/LuaPortrayalContext.h"
#include "portrayal/rules/LuaRuleCalls.h"
#include "portrayal/rules/LuaSandbox.h"
#include "portrayal/rules/LuaTableWriter.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>

struct lua_State;

/**
 * Owner of the one Lua state in which the portrayal rules run, and the only code
 * that talks to it.
 *
 * It loads the rules and runs host code in protected mode; its parts do the rest:
 * tables() writes the host's values into rule tables, ruleCalls() calls a rule and
 * collects its drawing instructions, portrayalContext() answers the rules'
 * portrayalContext:GetFeatures().
 *
 * Tables are addressed by their absolute index on the Lua stack. The table
 * operations raise Lua errors only on exhausted memory or stack; callers that
 * build tables run them inside runProtected().
 *
 * The state lives in a LuaSandbox: every protected entry (runProtected, runFile,
 * requireModule, a rule call) runs under its bounds.
 */
class LuaBridge
{
  public:
    static constexpr qint64 DefaultInstructionBudget = LuaSandbox::DefaultInstructionBudget;
    static constexpr std::size_t DefaultMemoryLimit = LuaSandbox::DefaultMemoryLimit;

    LuaBridge();
    ~LuaBridge();

    LuaBridge( const LuaBridge & ) = delete;
    LuaBridge &operator=( const LuaBridge & ) = delete;

    // Life of the state.

    //! (Re)creates the state with the rules' share of the standard libraries, the global host functions and the prelude.
    bool createState();

    //! Closes the state, which frees every Lua object.
    void close();

    bool hasState() const { return state != nullptr; }

    //! A full collection of the state's garbage; nothing without a state.
    void collectGarbage()
    {
      if ( state )
        sandbox.collectGarbage();
    }

    //! The raw state, for the few helpers that walk rule-made tables; null without a state.
    lua_State *luaState() const { return state; }

    //! The memory the rules keep reachable leaves them too little to run (LuaSandbox::memoryExhausted).
    bool memoryExhausted() const { return state && sandbox.memoryExhausted(); }
    std::size_t memoryHeld() const { return sandbox.memoryHeld(); }

    //! Instructions per protected entry; kept across createState().
    void setInstructionBudget( qint64 instructions );
    qint64 instructionBudget() const { return sandbox.instructionBudget(); }

    //! Cap of the state's memory in bytes; kept across createState().
    void setMemoryLimit( std::size_t bytes );
    std::size_t memoryLimit() const { return sandbox.memoryLimit(); }

    //! Bytes the state holds now, and the most it held since createState().
    std::size_t memoryUsed() const { return sandbox.memoryUsed(); }
    std::size_t memoryPeak() const { return sandbox.memoryPeak(); }

    /**
     * Once the catalogue is loaded: rules can no longer replace its globals or the libraries
     * (LuaSandbox::sealGlobals). False, with the reason in \a error, for a catalogue too large to
     * seal within the memory cap; the state is then of no use.
     */
    bool sealGlobals( QString *error = nullptr );

    /**
     * Makes require look for modules in \a rulesFolder (before the folders set earlier) and
     * nowhere else; package.path shows the patterns. The folder is a value, never code.
     */
    bool setPackagePath( const QString &rulesFolder, QString *error = nullptr );

    //! Loads and runs one Lua source file; on failure \a error receives the Lua message.
    bool runFile( const QString &path, QString *error = nullptr );

    /**
     * Calls require with \a name as a string value; on failure \a error receives the Lua message.
     * \a definedGlobals, when given, receives the names of the globals the module created or replaced
     * when it first ran at set-up, here or, when noteGlobalsOf() named it before, through another module's require.
     */
    bool requireModule( const QString &name, QString *error = nullptr, QSet<QByteArray> *definedGlobals = nullptr );

    //! The globals that the module \a name defines when it first runs, whichever module requires it, are kept for requireModule().
    void noteGlobalsOf( const QString &name );

    /**
     * Forgets the loaded module \a name and requires it again, so its file runs afresh, sealed as
     * a rule is but free to define again the globals in \a ownGlobals (what it defined at first).
     */
    bool reloadModule( const QString &name, const QSet<QByteArray> &ownGlobals, QString *error = nullptr );

    //! True when the global \a name is a function.
    bool hasGlobalFunction( const QByteArray &name ) const;

    /**
     * Runs \a body in protected mode: a Lua error (or exhausted memory or stack)
     * raised by the table operations inside it ends the body and comes back as
     * \a error with false. Stack indices inside the body are relative to its own
     * frame; the stack is as before afterwards.
     */
    bool runProtected( const std::function<void()> &body, QString &error );

    //! Makes room for \a count more values, raising a Lua error when the stack cannot grow (protected mode only).
    void requireStack( int count );

    int stackTop() const;
    void setStackTop( int top );
    void pop();

    //! Pushes a new empty table with room for \a fields named fields; returns its index, -1 without a state.
    int newTable( int fields = 0 );

    //! Pushes a guarded view of the table at \a table (LuaSandbox::pushGuardedView); returns its index.
    int pushGuardedView( int table );

    //! Pushes a new guarded view of what the guarded view at \a view reads (LuaSandbox::pushSiblingView); returns its index.
    int pushSiblingView( int view );

    //! Pushes the table that the view at \a table reads (the table itself when it is none); returns its index.
    int pushFieldsOf( int table );

    // The parts, which work on whichever state the bridge holds.

    LuaTableWriter &tables() { return tableWriter; }
    const LuaTableWriter &tables() const { return tableWriter; }
    LuaRuleCalls &ruleCalls() { return calls; }
    const LuaRuleCalls &ruleCalls() const { return calls; }
    LuaPortrayalContext &portrayalContext() { return context; }

  private:
    LuaSandbox sandbox;
    //! The sandbox's state; null without one.
    lua_State *state = nullptr;
    //! The registry slot of runProtected's entry function, made once per state: one closure less per feature.
    int trampolineRef = -2; // LUA_NOREF
    LuaTableWriter tableWriter { sandbox };
    LuaRuleCalls calls { sandbox, tableWriter };
    LuaPortrayalContext context { sandbox };
};
