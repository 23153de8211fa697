#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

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
 */
class LuaBridge
{
  public:
    //! Registry slot of an unset reference (LUA_NOREF).
    static constexpr int NoRef = -2;

    //! Deepest nesting of tables that the feature table builds below a top-level attribute.
    static constexpr int MaxAttributeDepth = 8;

    LuaBridge();
    ~LuaBridge();

    LuaBridge( const LuaBridge & ) = delete;
    LuaBridge &operator=( const LuaBridge & ) = delete;

    // Life of the state.

    //! (Re)creates the state with the standard libraries, the global host functions and the prelude.
    bool createState();

    //! Closes the state, which frees every Lua object.
    void close();

    bool hasState() const { return state != nullptr; }

    //! The raw state, for the few helpers that walk rule-made tables; null without a state.
    lua_State *luaState() const { return state; }

    //! Puts "<folder>/?.lua" in front of package.path. The folder is passed as a string value, never as code.
    bool setPackagePath( const QString &rulesFolder, QString *error = nullptr );

    //! Loads and runs one Lua file; on failure \a error receives the Lua message.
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

    bool callRule( const QByteArray &ruleName, int featureTable, int portrayalTable, int contextTable, QString &error );

    void collectDrawingInstructions( int portrayalTable, QStringList &out );

    bool isContextDirty() const { return contextDirty; }
    void setContextDirty( bool dirty ) { contextDirty = dirty; }

    // Table building for the feature table; every operation does nothing without a state.

    void setBool( int table, const char *name, bool value );
    void setInteger( int table, const char *name, int value );
    void setNumber( int table, const char *name, double value );
    void setScaledDecimal( int table, const char *name, double value );
    void setString( int table, const char *name, const QString &value );
    void setIntegerList( int table, const char *name, const QList<int> &values );
    void setStringList( int table, const char *name, const QStringList &values );
    void setSurfaceCharacteristics( int table, const QList<int> &values );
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
    //! Pushes a scaled decimal (or the plain number) for \a value.
    void pushScaledDecimal( double value );
    //! Pushes the raw t[name] when it is a table, else a new table stored there.
    void pushSubTableRaw( int table, const char *name );
    QString popErrorMessage();

    static int featureProviderThunk( lua_State *L );

    lua_State *state = nullptr;
    int scaledDecimalRef = NoRef;
    int contextTableRef = NoRef;
    int featureCacheRef = NoRef;
    bool contextDirty = true;
    std::function<void( const QString &typeName )> featureProvider;
};
