#pragma once

#include <QByteArray>
#include <QHash>
#include "portrayal/rules/LuaHostFunctions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

struct lua_State;
class LuaSandbox;
enum class LuaKey;

/**
 * One value that the host writes into a rule table, and the Lua form it takes there.
 * Texts and lists are held by reference: a value is made for the statement that writes it.
 */
class LuaValue
{
  public:
    enum class Kind
    {
      Boolean,
      Integer,
      Number,
      //! A scaled decimal made by the rules' CreateScaledDecimal, else the plain number.
      ScaledDecimal,
      String,
      IntegerList,
      ScaledDecimalList,
      StringList,
    };

    static LuaValue boolean( bool value ) { return LuaValue( Kind::Boolean, value ? 1 : 0 ); }
    static LuaValue integer( int value ) { return LuaValue( Kind::Integer, value ); }
    static LuaValue number( double value ) { return LuaValue( Kind::Number, value ); }
    static LuaValue scaledDecimal( double value ) { return LuaValue( Kind::ScaledDecimal, value ); }
    static LuaValue string( const QString &value ) { return LuaValue( Kind::String, 0, &value ); }
    static LuaValue integers( const QList<int> &values ) { return LuaValue( Kind::IntegerList, 0, &values ); }
    static LuaValue scaledDecimals( const QList<double> &values ) { return LuaValue( Kind::ScaledDecimalList, 0, &values ); }
    static LuaValue strings( const QStringList &values ) { return LuaValue( Kind::StringList, 0, &values ); }

    Kind kind() const { return mKind; }
    bool toBool() const { return mNumber != 0; }
    int toInt() const { return static_cast<int>( mNumber ); }
    double toDouble() const { return mNumber; }
    const QString &toString() const { return *static_cast<const QString *>( mReference ); }
    const QList<int> &toIntegers() const { return *static_cast<const QList<int> *>( mReference ); }
    const QList<double> &toDoubles() const { return *static_cast<const QList<double> *>( mReference ); }
    const QStringList &toStrings() const { return *static_cast<const QStringList *>( mReference ); }

  private:
    //! A double holds every int and truth value exactly.
    LuaValue( Kind kind, double number, const void *reference = nullptr )
      : mKind( kind )
      , mNumber( number )
      , mReference( reference )
    {}

    Kind mKind;
    double mNumber;
    const void *mReference;
};

/**
 * Writes the host's values into the tables the rules receive: the feature table, its
 * sub-tables and the context table. Tables are addressed by their index on the Lua stack.
 *
 * Every operation does nothing without a state, and raises a Lua error only on exhausted
 * memory; callers that build tables run them in protected mode.
 */
class LuaTableWriter
{
  public:
    //! Writes into the state of \a sandbox, whichever it holds at each call; the sandbox must outlive the writer.
    explicit LuaTableWriter( LuaSandbox &sandbox );

    //! Forgets what belonged to the closed state.
    void reset();

    //! t[name] = value. Pops nothing, pushes nothing.
    void set( int table, const char *name, const LuaValue &value );

    //! t[name] = value when the raw t[name] is nil, with one push of the name. Pops nothing, pushes nothing.
    void setWhereNil( int table, const char *name, const LuaValue &value );

    //! t[name][key] = value, raw; t[name] is made (raw) as a record when it is not a table. Pops nothing, pushes nothing.
    void set( int table, const char *name, const char *key, const LuaValue &value );

    //! t.PrimitiveType = PrimitiveType[primitiveName] from the rules' globals, nil without them.
    void setPrimitiveType( int table, LuaKey primitiveName );

    /**
     * What the host builds inside a feature table, the rules read and never change. Records and
     * arrays alike are read-only tables (LuaSandbox::makeArrayReadOnly): no new field, no rawset,
     * no table library change; what a rule writes over a field is put back from the array log
     * (beginArrayLog()). Every empty list is one shared table.
     */
    enum class TableShape
    {
      Record,
      Array,
    };

    //! t[i] = new record (raw); it stays on the stack for filling; returns its index, -1 without a state.
    int appendTable( int table, int i );

    /**
     * Pushes the table the host fills under the raw t[name] (read through a view), or, when t[name]
     * is no table or the empty list, a new one of \a shape stored there. Returns its
     * index, -1 without a state.
     */
    int subTable( int table, const char *name, TableShape shape = TableShape::Record );

    //! True when the raw t[name] is nil.
    bool rawIsNil( int table, const char *name ) const;

    //! True when the raw t[name] is a boolean.
    bool rawIsBoolean( int table, const char *name ) const;

    //! True when the raw t[name] is neither nil nor false.
    bool rawIsTrue( int table, LuaKey name ) const;

    //! The length of the array at \a table (lua_objlen); 0 without a state.
    int arrayLength( int table ) const;

    //! The length of the raw t[name][key] (t[name] read through), -1 when either is no table.
    int nestedArrayLength( int table, const char *name, const char *key ) const;

    //! Raw t[name] = the empty list.
    void rawSetEmptyTable( int table, const char *name );

    //! Raw t[target] = raw t[source] when the first is nil and the second is not.
    void rawCopyFieldWhereNil( int table, const char *source, const char *target );

    /**
     * The list attributes \a codes that t lacks read as empty tables, each made on its first read
     * (LuaHost::pushFeatureTableIndex): t gets the set of the codes, one per \a typeName while
     * the state lives, and the index that reads it unless t has a metatable already. Lists the
     * rules never read cost nothing.
     */
    void setAbsentLists( int table, const QString &typeName, const QList<QByteArray> &codes );

    //! t[name] = the empty list when t[name] is nil; the empty list itself is left alone.
    void ensureSubTable( int table, const char *name );

    //! Pops the value on top, the table a subTable() or appendTable() pushed.
    void pop();

    /**
     * From beginArrayLog() to endArrayLog(), every array the writer makes is noted. An array's
     * existing elements are the one change Lua lets through to it; endArrayLog() pushes the log,
     * what each array then holds, from which restoreArrays() puts back what a rule changed; nil
     * when no array holds anything.
     */
    void beginArrayLog();
    void endArrayLog();
    //! Puts back the elements of the arrays of the log at \a log (endArrayLog()) that differ from what it holds. Never allocates.
    static void restoreArrays( lua_State *L, int log );

  private:
    lua_State *state() const;
    //! The Lua type of the raw t[name]; LUA_TNONE without a state or stack room.
    int rawType( int table, const char *name ) const;
    //! subTable() without the checks.
    void pushSubTableRaw( int table, const char *name, TableShape shape );
    //! (key) -> (new table for filling, key, the same table for the rules).
    void pushNewTable( TableShape shape );
    //! Pushes a new read-only array with room for \a size elements and returns true; for none, the empty list, and false.
    bool pushArray( lua_State *L, int size );
    //! Makes the new array on top read-only and notes it in the array log when one is open.
    void makeArray( lua_State *L );
    //! Lets go of the arrays noted and closes the array log.
    void clearArrayLog( lua_State *L );

    //! How a kind of value reaches Lua: the stack room its push needs, and the push.
    struct KindWriter
    {
      int stackRoom;
      void ( *push )( LuaTableWriter &writer, lua_State *L, const LuaValue &value );
    };
    static const KindWriter &writerOf( LuaValue::Kind kind );

    //! Pushes a scaled decimal (or the plain number) for \a value; one read-only table per value when the shape is known.
    void pushScaledDecimal( double value );
    //! Calls CreateScaledDecimal( mantissa, places ): its answer on the stack, or false with nothing pushed.
    bool callScaledDecimal( double mantissa, int places );
    //! Whether CreateScaledDecimal answers with the catalogue's plain table; if so, keeps its shared parts.
    bool learnScaledDecimalShape();

    LuaSandbox &sandbox;
    //! Registry slot of the arrays noted by the open array log, made on first use, and how many it holds; -1 when no log is open.
    int arrayLogRef;
    int arrayLogCount;
    //! Registry slot of CreateScaledDecimal, found on first use.
    int scaledDecimalRef;
    /**
     * The parts every scaled decimal shares (its Type, Split, ToNumber and metatable) when
     * CreateScaledDecimal makes nothing else; a table is then made here without a Lua call.
     * LUA_NOREF until asked, LUA_REFNIL when the function is another one.
     */
    int scaledDecimalShapeRef;
    //! The sets of absent lists of the state's tables, one per feature type, and the registry slot of the metatable that reads them.
    std::deque<LuaHost::AbsentLists> absentListSets;
    QHash<QString, const LuaHost::AbsentLists *> absentLists;
    int absentListMetatableRef;
};
