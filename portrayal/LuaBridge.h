#pragma once

#include "portrayal/LuaSandbox.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <functional>

struct lua_State;
class ContextParameterList;

/**
 * Owner of the one Lua state in which the portrayal rules run, and the only code
 * that talks to it.
 *
 * It offers the steps of a rule call (the feature, portrayal and context tables,
 * the call, the collection of the drawing-instruction strings), the table-building
 * operations of the feature table, and the host functions the rules call.
 *
 * Tables are addressed by their absolute index on the Lua stack. The table
 * operations raise Lua errors only on exhausted memory or stack; callers that
 * build tables run them inside runProtected().
 *
 * The state lives in a LuaSandbox: every protected entry (runProtected, runFile,
 * requireModule, callRule) runs under its bounds, and a rule that a bound stops
 * is not run again.
 */
class LuaBridge
{
  public:
    //! Registry slot of an unset reference (LUA_NOREF).
    static constexpr int NoRef = -2;

    //! Deepest nesting of tables that the feature table builds below a top-level attribute.
    static constexpr int MaxAttributeDepth = 8;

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

    //! Instructions per protected entry; kept across createState().
    void setInstructionBudget( qint64 instructions );
    qint64 instructionBudget() const { return sandbox.instructionBudget(); }

    //! Cap of the state's memory in bytes; kept across createState().
    void setMemoryLimit( std::size_t bytes );
    std::size_t memoryLimit() const { return sandbox.memoryLimit(); }

    //! Bytes the state holds now, and the most it held since createState().
    std::size_t memoryUsed() const { return sandbox.memoryUsed(); }
    std::size_t memoryPeak() const { return sandbox.memoryPeak(); }

    //! Once the catalogue is loaded: rules can no longer replace its globals or the libraries (LuaSandbox::sealGlobals).
    void sealGlobals();

    //! Rules that a bound of the sandbox stopped, with the error that stopped them; they are not run again.
    const QHash<QByteArray, QString> &stoppedRules() const { return stopped; }

    /**
     * Makes require look for modules in \a rulesFolder (before the folders set earlier) and
     * nowhere else; package.path shows the patterns. The folder is a value, never code.
     */
    bool setPackagePath( const QString &rulesFolder, QString *error = nullptr );

    //! Loads and runs one Lua source file; on failure \a error receives the Lua message.
    bool runFile( const QString &path, QString *error = nullptr );

    //! Calls require with \a name as a string value; on failure \a error receives the Lua message.
    bool requireModule( const QString &name, QString *error = nullptr );

    //! Forgets the loaded module \a name and requires it again, so its file runs afresh.
    bool reloadModule( const QString &name, QString *error = nullptr );

    /**
     * Runs \a body in protected mode: a Lua error (or exhausted memory or stack)
     * raised by the table operations inside it ends the body and comes back as
     * \a error with false. Stack indices inside the body are relative to its own
     * frame; the stack is as before afterwards.
     */
    bool runProtected( const std::function<void()> &body, QString &error );

    //! Makes room for \a count more values, raising a Lua error when the stack cannot grow (protected mode only).
    void requireStack( int count );

    // A rule call, in the order in which the engine uses the steps.

    int stackTop() const;
    void setStackTop( int top );
    void pop();

    bool newFeatureTable( int &index );
    //! Pushes a new empty table; returns its index, -1 without a state.
    int newTable();
    void setPrimitiveType( int table, const char *primitiveName );
    bool newPortrayalTable( int &index );
    void linkPortrayal( int featureTable, int portrayalTable );

    //! Replaces the portrayal table's DrawingInstructions by a new empty table.
    void resetDrawingInstructions( int portrayalTable );

    //! Appends one string to the portrayal table's DrawingInstructions, as AddInstructions does.
    void appendDrawingInstruction( int portrayalTable, const QByteArray &instruction );

    //! Pushes the context table: the cached one until the context is marked dirty.
    bool pushContextTable( const ContextParameterList &parameters, const QHash<QString, QVariant> &values, int &index );

    /**
     * Calls the global function \a ruleName with the feature, portrayal and context tables, then
     * \a extraArguments (numbers, strings and truth values; an invalid QVariant passes nil).
     * \a result, when given, receives the first value returned: a number as double, a string
     * as QByteArray, a truth value as bool, anything else invalid. A rule that a bound of the
     * sandbox stopped once fails at once.
     */
    bool callRule( const QByteArray &ruleName, int featureTable, int portrayalTable, int contextTable, QString &error,
                   const QVariantList &extraArguments = QVariantList(), QVariant *result = nullptr );

    void collectDrawingInstructions( int portrayalTable, QStringList &out );

    //! Number of entries of the portrayal table's DrawingInstructions.
    int drawingInstructionCount( int portrayalTable ) const;

    //! True when the global \a name is a function.
    bool hasGlobalFunction( const QByteArray &name ) const;

    bool isContextDirty() const { return contextDirty; }
    void setContextDirty( bool dirty ) { contextDirty = dirty; }

    // Table building for the feature table; every operation does nothing without a state.

    void setBool( int table, const char *name, bool value );
    void setInteger( int table, const char *name, int value );
    void setNumber( int table, const char *name, double value );
    void setScaledDecimal( int table, const char *name, double value );
    void setString( int table, const char *name, const QString &value );
    void setIntegerList( int table, const char *name, const QList<int> &values );
    void setScaledDecimalList( int table, const char *name, const QList<double> &values );
    void setStringList( int table, const char *name, const QStringList &values );
    void setSurfaceCharacteristics( int table, const QList<int> &values );
    void setSubBool( int table, const char *name, const char *key, bool value );
    void setSubInteger( int table, const char *name, const char *key, int value );
    void setSubNumber( int table, const char *name, const char *key, double value );
    void setSubScaledDecimal( int table, const char *name, const char *key, double value );
    void setSubString( int table, const char *name, const char *key, const QString &value );
    void setSubStringList( int table, const char *name, const char *key, const QStringList &values );

    //! t[i] = new empty table (raw); the new table stays on the stack; returns its index, -1 without a state.
    int appendTable( int table, int i );

    //! Pushes the raw t[name] when it is a table, else stores a new one there; returns its index, -1 without a state.
    int subTable( int table, const char *name );

    //! True when the raw t[name] is nil.
    bool rawIsNil( int table, const char *name ) const;

    //! True when the raw t[name] is a boolean.
    bool rawIsBoolean( int table, const char *name ) const;

    //! True when the raw t[name] is neither nil nor false.
    bool rawIsTrue( int table, const char *name ) const;

    //! Raw t[name] = new empty table.
    void rawSetEmptyTable( int table, const char *name );

    //! Raw t[target] = raw t[source].
    void rawCopyField( int table, const char *source, const char *target );

    //! t[name] = new empty table when t[name] is nil (normal access).
    void ensureSubTable( int table, const char *name );

    /**
     * Makes the global portrayalContext with GetFeatures(typeName), which the rules use to
     * look at other features of the dataset (the safety contour among the depth contours).
     * \a provider pushes one array of feature tables for a type name; answers are cached
     * per type until clearFeatureCache().
     */
    void installPortrayalContext( std::function<void( const QString &typeName )> provider );
    void clearFeatureCache();

  private:
    int absoluteIndex( int index ) const;
    //! The Lua type of the raw t[name]; LUA_TNONE without a state or stack room.
    int rawType( int table, const char *name ) const;
    //! Pushes a scaled decimal (or the plain number) for \a value.
    void pushScaledDecimal( double value );
    //! Pushes a rule-call argument as callRule describes it.
    void pushArgument( const QVariant &value );
    //! The value at \a index as callRule's result.
    QVariant toVariant( int index ) const;
    //! Pushes the raw t[name] when it is a table, else a new table stored there.
    void pushSubTableRaw( int table, const char *name );

    static int featureProviderThunk( lua_State *L );

    LuaSandbox sandbox;
    //! The sandbox's state; null without one.
    lua_State *state = nullptr;
    //! Rules a bound stopped once, with the error; they are not run again, so a looping rule costs one budget, not one per feature.
    QHash<QByteArray, QString> stopped;
    int scaledDecimalRef = NoRef;
    int contextTableRef = NoRef;
    int featureCacheRef = NoRef;
    bool contextDirty = true;
    std::function<void( const QString &typeName )> featureProvider;
};
