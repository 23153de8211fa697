/*
 * Tests the bridge between the host and its Lua rules. Before a test function or data row runs,
 * init() makes a fresh LuaBridge with a Lua state and loads the LuaTest prelude, and cleanup()
 * drops both, so no Lua global carries over. Tests mostly build tables through the bridge, publish
 * them as globals, run or evaluate Lua text and compare its printed form with an expected string.
 * Those that run whole rules go through runRule() or build the feature, portrayal and context
 * tables themselves. Limits, module paths and sealing are set on the bridge before the rules that
 * meet them run.
 */
#include "portrayal/catalogue/ContextParameter.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/LuaKeys.h"

#include "LuaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <iterator>
#include <limits>

// Qt Test finds the private slots by name: a slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once per row. init() and cleanup() run around
// each such row, so a row may leave globals, sealed tables or a spent budget behind without
// touching the next one.
class TestLuaBridge : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void hostStrings_data();
    void hostStrings();
    void hostArgumentErrors();
    void featureName_data();
    void featureName();
    void contextToNumber();
    void scaledDecimal_data();
    void scaledDecimal();
    void scaledDecimalFallbacks();
    void scaledDecimalShape_data();
    void scaledDecimalShape();
    void contextTable();
    void callRule();
    void loading();
    void subTables();
    void protectedCalls();
    void hostKeys();
    void withoutState();
    void sandbox_data();
    void sandbox();
    void instructionBudget();
    void memoryLimit();
    void patterns_data();
    void patterns();
    void tablePositions_data();
    void tablePositions();
    void errorTexts_data();
    void errorTexts();
    void sealedGlobals();
    void sealedArraysReached();
    void sealedTablesRead();

  private:
    //! Calls the global rule \a name with fresh tables; the stack is as before afterwards.
    bool runRule( const char *name, QString &error );
    //! Writes \a content into \a path.
    static void writeFile( const QString &path, const QByteArray &content );

    // Owns the Lua state that L points into. Tests that need a second state make a local LuaBridge
    // instead of sharing this one.
    std::unique_ptr<LuaBridge> bridge;
    // Borrowed from bridge and not closed here. It has to be fetched again after each
    // createState(), as callRule() and hostKeys() do, because the pointer belongs to the state it
    // was taken from.
    lua_State *L = nullptr;
};

void TestLuaBridge::init()
{
  // The order matters: luaState() is asked for after createState(), and the prelude needs the
  // state. A failed check in init() makes Qt Test skip the test function, so tests need not check
  // L themselves.
  bridge = std::make_unique<LuaBridge>();
  QVERIFY( bridge->createState() );
  L = bridge->luaState();
  QCOMPARE( LuaTest::run( L, LuaTest::prelude() ), QString() );
}

void TestLuaBridge::cleanup()
{
  // The bridge goes first and L is cleared after it, so no pointer into a closed state is left
  // between two tests.
  bridge.reset();
  L = nullptr;
}

void TestLuaBridge::hostStrings_data()
{
  // The chunk works on the global P, a fresh portrayal table. The expected list is what the host
  // collects from it afterwards, in the order the instructions were added.
  QTest::addColumn<QString>( "chunk" );
  QTest::addColumn<QStringList>( "expected" );

  QTest::newRow( "nothing" ) << "" << QStringList();
  QTest::newRow( "strings and numbers" ) << "P:AddInstructions('A;B') P:AddInstructions(5) P:AddInstructions(0.5)"
                                         << QStringList { "A;B", "5", "0.5" };
  // The table put at position 2 is no instruction: collecting passes over it and still reaches the
  // string that follows, so one odd entry doesn't cost the rest of the list.
  QTest::newRow( "non-string entries skipped" ) << "P:AddInstructions('A') P.DrawingInstructions[2] = {} P:AddInstructions('C')"
                                                << QStringList { "A", "C" };
  // A rule may drop the array altogether. AddInstructions then makes a new one instead of raising
  // an error.
  QTest::newRow( "array recreated" ) << "P.DrawingInstructions = nil P:AddInstructions('X')" << QStringList { "X" };
  QTest::newRow( "text only" ) << "P:AddTextInstruction('Harbour')"
                               << QStringList { "ViewingGroup:0,0;DrawingPriority:0;TextInstruction:Harbour" };
  // The arguments after the text are the first viewing group, the drawing priority and the second
  // viewing group, while the output names both groups before the priority. So 11, 24, 22.9 becomes
  // "11,22" and then 24, with the fraction of 22.9 cut off, not rounded to 23.
  QTest::newRow( "text full" ) << "P:AddTextInstruction('T', 11, 24, 22.9)"
                               << QStringList { "ViewingGroup:11,22;DrawingPriority:24;TextInstruction:T" };
  QTest::newRow( "text utf8" ) << QString::fromUtf8( "P:AddTextInstruction('\xc3\x89" "cluse', 1, 2, 3)" )
                               << QStringList { QString::fromUtf8( "ViewingGroup:1,3;DrawingPriority:2;TextInstruction:\xc3\x89" "cluse" ) };
  // Without a text there is nothing to draw, so an empty, missing or nil text adds no instruction
  // at all, whatever numbers follow it.
  QTest::newRow( "text empty or missing" ) << "P:AddTextInstruction('', 1) P:AddTextInstruction() P:AddTextInstruction(nil, 2)"
                                           << QStringList();
  // Numbers outside the range of int end at its limits and NaN becomes 0, since converting such
  // doubles directly is undefined in C++. Here 1e300 gives 2147483647 for the first group, -1e300
  // gives -2147483648 for the priority and 0/0 gives 0 for the second group.
  QTest::newRow( "text huge numbers clamped" ) << "P:AddTextInstruction('t', 1e300, -1e300, 0/0)"
                                               << QStringList { "ViewingGroup:2147483647,0;DrawingPriority:-2147483648;TextInstruction:t" };
  QTest::newRow( "line style empty" ) << "P:SimpleLineStyle()" << QStringList { "SimpleLineStyle:,0," };
  QTest::newRow( "line style" ) << "P:SimpleLineStyle('dash', 0.64, 'CHMGD') P:SimpleLineStyle('solid', 1, 'DEPCN')"
                                << QStringList { "SimpleLineStyle:dash,0.64,CHMGD", "SimpleLineStyle:solid,1,DEPCN" };
  // Widths are written without an exponent and with as many digits as are needed to read the same
  // double back: 0.1 + 0.2 keeps all of 0.30000000000000004, 1e20 gets its twenty zeros and 1e-7
  // becomes 0.0000001. Negative zero loses its sign, and infinities come out as inf and -inf.
  QTest::newRow( "line style widths" )
    << "for _, w in ipairs({ 0.32, 0.1 + 0.2, -2.5, 1e20, 1e-7, 1.25e-6, 123456.789, -0.0, math.huge, -math.huge }) do P:SimpleLineStyle('d', w, 'C') end"
    << QStringList { "SimpleLineStyle:d,0.32,C", "SimpleLineStyle:d,0.30000000000000004,C", "SimpleLineStyle:d,-2.5,C",
                     "SimpleLineStyle:d,100000000000000000000,C", "SimpleLineStyle:d,0.0000001,C", "SimpleLineStyle:d,0.00000125,C",
                     "SimpleLineStyle:d,123456.789,C", "SimpleLineStyle:d,0,C", "SimpleLineStyle:d,inf,C", "SimpleLineStyle:d,-inf,C" };
  // Five calls give four strings. Only the orientation name 'Reverse' adds ",false"; 'Forward' and
  // a name that is a number add nothing. A missing SpatialID counts as 0, and an argument that is
  // no table is ignored without an error.
  QTest::newRow( "spatial references" )
    << "P:AddSpatialReference({ SpatialID = 5 }) "
       "P:AddSpatialReference({ SpatialID = 6, Orientation = { Name = 'Reverse' } }) "
       "P:AddSpatialReference({ SpatialID = 7, Orientation = { Name = 'Forward' } }) "
       "P:AddSpatialReference({ Orientation = { Name = 3 } }) "
       "P:AddSpatialReference('not a table')"
    << QStringList { "SpatialReference:5", "SpatialReference:6,false", "SpatialReference:7", "SpatialReference:0" };
  // Called with a dot, the functions get the number 1 as self. They return quietly instead of
  // raising an error, and P stays empty.
  QTest::newRow( "self not a table" ) << "P.AddInstructions(1, 'x') P.AddTextInstruction(1, 'x') P.SimpleLineStyle(1)"
                                      << QStringList();
  QTest::newRow( "colocated count" ) << "P:AddInstructions(P:GetColocatedTextCount())" << QStringList { "0" };
}

void TestLuaBridge::hostStrings()
{
  QFETCH( QString, chunk );
  QFETCH( QStringList, expected );

  // The height is noted before the portrayal table is pushed. The table stays on the stack while
  // the chunk runs, because its index is needed again for collecting.
  const int top = bridge->stackTop();
  int portrayal = 0;
  QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) );
  LuaTest::setGlobal( L, portrayal, "P" );
  QCOMPARE( LuaTest::run( L, chunk ), QString() );

  // The list starts with an entry of its own to show that collecting replaces the contents. The
  // row with an empty chunk would otherwise pass even if old entries were kept.
  QStringList collected { "stale" };
  bridge->ruleCalls().collectDrawingInstructions( portrayal, collected );
  QCOMPARE( collected, expected );
  bridge->setStackTop( top );
}

void TestLuaBridge::hostArgumentErrors()
{
  // Where hostStrings() shows what is tolerated, these are the arguments that are not: a table as
  // an instruction, a word as a viewing group and a table as a line pattern. Each has to surface
  // as Lua's own "bad argument" error.
  QCOMPARE( LuaTest::run( L, "function BadAdd(f, p, c) p:AddInstructions({}) end\n"
                             "function BadText(f, p, c) p:AddTextInstruction('x', 'y') end\n"
                             "function BadLine(f, p, c) p:SimpleLineStyle({}) end\n" ),
            QString() );
  const int top = bridge->stackTop();
  int feature = 0, portrayal = 0, context = 0;
  QVERIFY( bridge->ruleCalls().newFeatureTable( feature ) );
  QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) );
  QVERIFY( bridge->ruleCalls().pushContextTable( ContextParameterList(), {}, context ) );
  for ( const char *rule : { "BadAdd", "BadText", "BadLine" } )
  {
    QString error;
    // The rule name is passed as the failure message, so a report tells which of the three rules
    // went wrong.
    QVERIFY2( !bridge->ruleCalls().call( rule, feature, portrayal, context, error ), rule );
    QVERIFY2( error.contains( "bad argument" ), qPrintable( error ) );
  }
  // The three tables were pushed by this test and are still there. A failed call leaves neither
  // its arguments nor the error object on top of them.
  QCOMPARE( bridge->stackTop(), top + 3 );
}

void TestLuaBridge::featureName_data()
{
  QTest::addColumn<QString>( "names" );
  QTest::addColumn<QString>( "language" );
  QTest::addColumn<QString>( "expected" );

  // Two names that differ in both usage and language, so one list can show the order of choice.
  // For 'eng' the usage 2 name B wins although A comes first; for 'fra' or no language the answer
  // is A.
  const QString mixed = "{ { name = 'A', nameUsage = 1, language = 'fra' }, { name = 'B', nameUsage = 2, language = 'eng' } }";
  QTest::newRow( "usage 2 in language" ) << mixed << "'eng'" << "\"B\"";
  QTest::newRow( "no language: first usage 1" ) << mixed << "nil" << "\"A\"";
  QTest::newRow( "usage 1 in language" ) << mixed << "'fra'" << "\"A\"";
  // A usage 2 name counts only in the language asked for. With no usage 1 name to fall back on,
  // the answer is nil and not the name in the wrong language.
  QTest::newRow( "only usage 2, no match" ) << "{ { name = 'B', nameUsage = 2, language = 'eng' } }" << "'fra'" << "nil";
  // A number in place of an entry, an empty name and a missing name are passed over without an
  // error. The last entry is taken although its nameUsage is the string '1', so usages are
  // compared as numbers.
  QTest::newRow( "skips bad entries" ) << "{ 7, { name = '' , nameUsage = 1 }, { nameUsage = 1 }, { name = 'C', nameUsage = '1' } }"
                                       << "nil" << "\"C\"";
  QTest::newRow( "empty" ) << "{}" << "'eng'" << "nil";
}

void TestLuaBridge::featureName()
{
  QFETCH( QString, names );
  QFETCH( QString, language );
  QFETCH( QString, expected );

  int portrayal = 0;
  QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) );
  LuaTest::setGlobal( L, portrayal, "P" );
  // The names are pasted in as Lua source, and so is the language below, which is why its rows
  // carry their own quotes. A language of nil makes a context table without the NationalLanguage
  // field.
  QCOMPARE( LuaTest::run( L, QStringLiteral( "F = { ['!featureName'] = true, featureName = %1 }" ).arg( names ) ), QString() );
  QCOMPARE( LuaTest::eval( L, QStringLiteral( "P:GetFeatureName(F, { NationalLanguage = %1 })" ).arg( language ) ), expected );
  // The call leaves a mark in the portrayal table, which is read here before the calls below that
  // find nothing.
  QCOMPARE( LuaTest::eval( L, "P.GetFeatureNameCalled" ), QStringLiteral( "true" ) );

  // Without the "!featureName" flag nothing is looked at.
  QCOMPARE( LuaTest::eval( L, QStringLiteral( "P:GetFeatureName({ featureName = %1 }, {})" ).arg( names ) ), QStringLiteral( "nil" ) );
  // A missing feature gives nil, as an unflagged one does, so a rule may ask without checking
  // first.
  QCOMPARE( LuaTest::eval( L, "P:GetFeatureName(nil, {})" ), QStringLiteral( "nil" ) );
  bridge->pop();
}

void TestLuaBridge::contextToNumber()
{
  // A string comes back unchanged, still a string and not the number 12.5. A table gives its value
  // field, and a boolean or a table without that field gives nil.
  QCOMPARE( LuaTest::eval( L, "luaContextToNumber('12.5')" ), QStringLiteral( "\"12.5\"" ) );
  QCOMPARE( LuaTest::eval( L, "luaContextToNumber({ value = 3 })" ), QStringLiteral( "3" ) );
  QCOMPARE( LuaTest::eval( L, "luaContextToNumber(true)" ), QStringLiteral( "nil" ) );
  QCOMPARE( LuaTest::eval( L, "luaContextToNumber({})" ), QStringLiteral( "nil" ) );
  // Numbers answer method calls here, so a rule can write x:ToNumber() without knowing whether x
  // is a plain number or a scaled decimal.
  QCOMPARE( LuaTest::eval( L, "(4.5):ToNumber()" ), QStringLiteral( "4.5" ) );
  // The debugger entry point accepts its arguments and returns nothing, so catalogue code that
  // calls it goes on.
  QCOMPARE( LuaTest::eval( L, "HostDebuggerEntry('trace', 'x')" ), QStringLiteral( "nil" ) );
}

void TestLuaBridge::scaledDecimal_data()
{
  QTest::addColumn<double>( "value" );
  QTest::addColumn<QString>( "expected" );

  // SD(value,scale) stands for value / 10^scale, with the smallest scale that holds the number:
  // 0.64 is 64 with scale 2, and 3 needs no decimals and has scale 0.
  QTest::newRow( "0.64" ) << 0.64 << "SD(64,2)";
  QTest::newRow( "3" ) << 3.0 << "SD(3,0)";
  QTest::newRow( "0.125" ) << 0.125 << "SD(125,3)";
  QTest::newRow( "-2.5" ) << -2.5 << "SD(-25,1)";
  // At most six decimals are kept: 1.2345678 times 10^6 is 1234567.8, which rounds to 1234568.
  QTest::newRow( "seven places rounded" ) << 1.2345678 << "SD(1234568,6)";
  // Still a scaled decimal, since 10^15 is below 2^53 and so an exact integer. The exponent comes
  // only from Lua's way of printing a number this large.
  QTest::newRow( "1e15" ) << 1e15 << "SD(1e+15,0)";
  QTest::newRow( "1e308 plain" ) << 1e308 << "1e+308";
  QTest::newRow( "inf plain" ) << std::numeric_limits<double>::infinity() << "inf";
  QTest::newRow( "nan plain" ) << std::numeric_limits<double>::quiet_NaN() << "nan";
  // One decimal would need the integer 9100000000000005, which is above 2^53 = 9007199254740992,
  // where doubles no longer hold each integer. So the number is passed plain, and Lua prints it
  // with 14 digits, which drops the .5.
  QTest::newRow( "mantissa beyond 2^53 plain" ) << 910000000000000.5 << "9.1e+14";
}

void TestLuaBridge::scaledDecimal()
{
  QFETCH( double, value );
  QFETCH( QString, expected );

  const int table = bridge->newTable();
  bridge->tables().set( table, "x", LuaValue::scaledDecimal( value ) );
  // The overload with two keys makes the table "sub" on the way. Both overloads have to convert
  // the value alike, so the same expected text serves for both.
  bridge->tables().set( table, "sub", "x", LuaValue::scaledDecimal( value ) );
  LuaTest::setGlobal( L, table, "T" );
  QString result = LuaTest::eval( L, "T.x" );
  // Lua prints NaN with a sign that depends on the platform.
  result.replace( "-nan", "nan" );
  QCOMPARE( result, expected );
  QCOMPARE( LuaTest::eval( L, "T.sub.x" ).replace( "-nan", "nan" ), expected );
  bridge->pop();
}

void TestLuaBridge::scaledDecimalFallbacks()
{
  // A failing CreateScaledDecimal leaves the plain number.
  QCOMPARE( LuaTest::run( L, "CreateScaledDecimal = function() error('no') end" ), QString() );
  // The table stays on the stack after it is made global, so the second value below can be written
  // to the same table once the function is gone.
  int table = bridge->newTable();
  bridge->tables().set( table, "x", LuaValue::scaledDecimal( 0.5 ) );
  LuaTest::setGlobal( L, table, "T" );
  QCOMPARE( LuaTest::eval( L, "T.x" ), QStringLiteral( "0.5" ) );

  // The function is kept after its first use; once it is gone, plain numbers again.
  QCOMPARE( LuaTest::run( L, "CreateScaledDecimal = nil" ), QString() );
  bridge->tables().set( table, "y", LuaValue::scaledDecimal( 0.25 ) );
  QCOMPARE( LuaTest::eval( L, "T.y" ), QStringLiteral( "0.25" ) );
  bridge->pop();

  // This state has no prelude and so no CreateScaledDecimal. The comparison in Lua is exact: the
  // fallback has to hand over the very double, not a rounded one.
  LuaBridge plain;
  QVERIFY( plain.createState() );
  table = plain.newTable();
  plain.tables().set( table, "x", LuaValue::scaledDecimal( 0.64 ) );
  LuaTest::setGlobal( plain.luaState(), table, "T" );
  QCOMPARE( LuaTest::run( plain.luaState(), "assert(T.x == 0.64)" ), QString() );
}

void TestLuaBridge::scaledDecimalShape_data()
{
  QTest::addColumn<QString>( "fields" );
  // How often the Lua function may be called for the four values that the test converts, one in x
  // and three in list. A count of 2 is fewer than the values, so the host made tables itself; 5 is
  // one call per value and one more.
  QTest::addColumn<int>( "calls" );

  // The catalogue's own fields: the host makes the tables after two calls that show their shape.
  QTest::newRow( "catalogue's table" ) << "Split = split, ToNumber = toNumber" << 2;
  // Any other table is the function's to make, once per value.
  QTest::newRow( "another table" ) << "Split = split, ToNumber = toNumber, Extra = 1" << 5;
  QTest::newRow( "no Split" ) << "ToNumber = toNumber" << 5;
}

void TestLuaBridge::scaledDecimalShape()
{
  QFETCH( QString, fields );
  QFETCH( int, calls );

  // The script counts the calls in a global, and its fields come from the data row. keys() joins
  // the field names in the order pairs() gives them, so that a table made by the host can be
  // compared with one made by the function even in its order.
  QCOMPARE( LuaTest::run( L, QStringLiteral( R"lua(
    calls = 0
    sdmt = { __lt = function(a, b) return a:ToNumber() < b:ToNumber() end }
    function split(self) return self.Value, self.Scale end
    function toNumber(self) return self.Value / 10 ^ self.Scale end
    function CreateScaledDecimal(value, scale)
      calls = calls + 1
      return setmetatable({ Type = 'ScaledDecimal', Value = value, Scale = scale, %1 }, sdmt)
    end
    function keys(t)
      local k = {}
      for key in pairs(t) do k[#k + 1] = key end
      return table.concat(k, ',')
    end)lua" ).arg( fields ) ),
            QString() );

  const int table = bridge->newTable();
  const QList<double> values { 0.64, -2.5, 3.0 };
  bridge->tables().set( table, "x", LuaValue::scaledDecimal( 0.64 ) );
  bridge->tables().set( table, "list", LuaValue::scaledDecimals( values ) );
  LuaTest::setGlobal( L, table, "T" );
  // Read before the expressions below are evaluated, because the last of them calls
  // CreateScaledDecimal itself and would raise the count.
  QCOMPARE( LuaTest::eval( L, "calls" ), QString::number( calls ) );

  // Field for field, in the order of pairs(), and with its metatable, as the function makes it.
  const char *const expressions[] = {
    "T.x.Type", "T.x.Value", "T.x.Scale", "T.x:ToNumber()", "T.list[2]:ToNumber()", "T.list[3].Scale",
    "T.list[1] < T.list[3]", "getmetatable(T.x) == sdmt", "T.x.Split == split and T.list[2].Split == split",
    "keys(T.x) == keys(CreateScaledDecimal(64, 2))",
  };
  // Matches the expressions entry by entry, so both arrays have to grow together. T.x.Split is nil
  // in the row without Split, and comparing it with the function gives false there; the other two
  // rows give true. The comparison of two list elements works only if both carry the metatable
  // with __lt.
  const char *const expected[] = { "\"ScaledDecimal\"", "64", "2", "0.64", "-2.5", "0", "true", "true",
                                   fields.contains( "Split" ) ? "true" : "false", "true" };
  for ( std::size_t i = 0; i < std::size( expressions ); ++i )
    QCOMPARE( LuaTest::eval( L, expressions[i] ), QString::fromUtf8( expected[i] ) );
  bridge->pop();
}

void TestLuaBridge::contextTable()
{
  ContextParameterList parameters;
  // The texts are parameter defaults. For a Boolean, "TRUE" in capitals and "1" count as true and
  // "yes" as false; an Integer that can't be read becomes 0; a Real turns into a scaled decimal,
  // so "0.5" reads as SD(5,1). The entry without a name gets no field.
  parameters.parameters = {
    { "Upper", ContextParameterType::Boolean, "TRUE" },
    { "Word", ContextParameterType::Boolean, "yes" },
    { "One", ContextParameterType::Boolean, "1" },
    { "Count", ContextParameterType::Integer, "12" },
    { "BadCount", ContextParameterType::Integer, "x" },
    { "Depth", ContextParameterType::Real, "0.5" },
    { "Language", ContextParameterType::Text, "eng" },
    { "", ContextParameterType::Text, "dropped" },
  };
  QHash<QString, QVariant> values;
  const int top = bridge->stackTop();

  int first = 0;
  // The first push builds the table, as the values are marked changed from the start. With no live
  // values given, the defaults above are used.
  QVERIFY( bridge->ruleCalls().pushContextTable( parameters, values, first ) );
  LuaTest::setGlobal( L, first, "C1" );
  // Read-only, so its fields are read by name.
  QCOMPARE( LuaTest::eval( L, "{ BadCount = C1.BadCount, Count = C1.Count, Depth = C1.Depth, Language = C1.Language, One = C1.One, "
                              "Upper = C1.Upper, Word = C1.Word, Empty = C1[''] }" ),
            QStringLiteral( "{BadCount=0,Count=12,Depth=SD(5,1),Language=\"eng\",One=true,Upper=true,Word=false}" ) );
  // The write fails with an error that names the field, and the next line makes sure the value
  // wasn't changed before the error was raised.
  QVERIFY( LuaTest::run( L, "C1.Count = 1000" ).contains( "attempt to change field 'Count' of a read-only table" ) );
  QCOMPARE( LuaTest::eval( L, "C1.Count" ), QStringLiteral( "12" ) );

  // Reused until marked changed, live values notwithstanding.
  values.insert( "Depth", 30.0 );
  values.insert( "Upper", false );
  int second = 0;
  QVERIFY( bridge->ruleCalls().pushContextTable( parameters, values, second ) );
  // The same table comes back although Depth and Upper now have live values. A caller that changes
  // values has to set the mark as well, or the rules go on reading the old ones.
  QVERIFY( lua_rawequal( L, first, second ) );

  bridge->ruleCalls().setContextDirty( true );
  int third = 0;
  QVERIFY( bridge->ruleCalls().pushContextTable( parameters, values, third ) );
  // With the mark set a new table is made, not the old one refilled, so a rule or global that
  // still holds the first one sees no change. Building it clears the mark, and the live values win
  // over the defaults: 30.0 over "0.5" and false over "TRUE".
  QVERIFY( !lua_rawequal( L, first, third ) );
  QVERIFY( !bridge->ruleCalls().isContextDirty() );
  LuaTest::setGlobal( L, third, "C3" );
  QCOMPARE( LuaTest::eval( L, "C3.Depth" ), QStringLiteral( "SD(30,0)" ) );
  QCOMPARE( LuaTest::eval( L, "C3.Upper" ), QStringLiteral( "false" ) );
  // Each of the three pushes left one entry on the stack, the reused table included, so callers
  // have to pop it in either case.
  QCOMPARE( bridge->stackTop(), top + 3 );
}

void TestLuaBridge::callRule()
{
  // Good shows that the three arguments arrive in the order feature, portrayal, context: its
  // instruction joins a field of the first and one of the third and is stored in the second.
  QCOMPARE( LuaTest::run( L, "function Good(f, p, c) p:AddInstructions('G:' .. f.Code .. ',' .. c.Lang) return 'vg' end\n"
                             "function Fails(f, p, c) error('broken rule') end\n"
                             "NotAFunction = 3\n" ),
            QString() );
  const int top = bridge->stackTop();
  int feature = 0, portrayal = 0, context = 0;
  QVERIFY( bridge->ruleCalls().newFeatureTable( feature ) );
  bridge->tables().set( feature, "Code", LuaValue::string( "Buoy" ) );
  QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) );
  // Stores the portrayal table in the feature as _featurePortrayal, the field read again near the
  // end of the reset check.
  bridge->ruleCalls().linkPortrayal( feature, portrayal );
  ContextParameterList parameters;
  parameters.parameters = { { "Lang", ContextParameterType::Text, "eng" } };
  QVERIFY( bridge->ruleCalls().pushContextTable( parameters, {}, context ) );

  // A successful call doesn't touch the error text, so callers can't tell success from an empty
  // string and have to look at the return value.
  QString error = "untouched";
  QVERIFY( bridge->ruleCalls().call( "Good", feature, portrayal, context, error ) );
  QCOMPARE( error, QStringLiteral( "untouched" ) );
  QCOMPARE( bridge->stackTop(), top + 3 );
  QStringList strings;
  bridge->ruleCalls().collectDrawingInstructions( portrayal, strings );
  QCOMPARE( strings, QStringList { "G:Buoy,eng" } );

  QVERIFY( !bridge->ruleCalls().call( "Fails", feature, portrayal, context, error ) );
  QVERIFY2( error.contains( "broken rule" ), qPrintable( error ) );
  // A global of the wrong type and a missing one give the same kind of message. Neither is called,
  // and the stack is still checked after both.
  QVERIFY( !bridge->ruleCalls().call( "NotAFunction", feature, portrayal, context, error ) );
  QCOMPARE( error, QStringLiteral( "'NotAFunction' is not a Lua function" ) );
  QVERIFY( !bridge->ruleCalls().call( "Missing", feature, portrayal, context, error ) );
  QCOMPARE( error, QStringLiteral( "'Missing' is not a Lua function" ) );
  QCOMPARE( bridge->stackTop(), top + 3 );

  // Resetting leaves an empty array and not nil, which is visible through the feature as "{}". The
  // list that held "G:Buoy,eng" is emptied by collecting again.
  bridge->ruleCalls().resetDrawingInstructions( portrayal );
  bridge->ruleCalls().collectDrawingInstructions( portrayal, strings );
  QVERIFY( strings.isEmpty() );
  QCOMPARE( LuaTest::eval( L, "nil" ), QStringLiteral( "nil" ) );
  LuaTest::setGlobal( L, feature, "F" );
  QCOMPARE( LuaTest::eval( L, "F._featurePortrayal.DrawingInstructions" ), QStringLiteral( "{}" ) );
  bridge->setStackTop( top );

  // The same name in a new state calls that state's rule.
  const QByteArray good( "Good" );
  for ( const QString &made : { QStringLiteral( "old" ), QStringLiteral( "new" ) } )
  {
    QVERIFY( bridge->createState() );
    L = bridge->luaState();
    QCOMPARE( LuaTest::run( L, LuaTest::prelude() ), QString() );
    QCOMPARE( LuaTest::run( L, QStringLiteral( "function Good(f, p, c) p:AddInstructions('%1') end" ).arg( made ) ), QString() );
    // The indices from before belong to a stack that is gone with its state, so the tables are
    // made anew in each round.
    QVERIFY( bridge->ruleCalls().newFeatureTable( feature ) );
    QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) );
    QVERIFY( bridge->ruleCalls().pushContextTable( parameters, {}, context ) );
    QVERIFY2( bridge->ruleCalls().call( good, feature, portrayal, context, error ), qPrintable( error ) );
    bridge->ruleCalls().collectDrawingInstructions( portrayal, strings );
    QCOMPARE( strings, QStringList { made } );
  }
}

void TestLuaBridge::loading()
{
  // A folder whose name holds a quote: passed as a value, it is just a path.
  QTemporaryDir base;
  const QString folder = base.filePath( "it's rules" );
  QVERIFY( QDir().mkpath( folder ) );
  {
    // Both files live in a block of their own: their destructors close them at its end, which
    // writes out the buffered text before Lua opens them.
    QFile module( folder + "/QuotedModule.lua" );
    QVERIFY( module.open( QIODevice::WriteOnly ) );
    // The module counts its own runs. The first require gives 1, the second finds it already
    // loaded and leaves 1, and reloading runs it again and gives 2.
    module.write( "QUOTED_LOADED = (QUOTED_LOADED or 0) + 1\n" );
    QFile broken( folder + "/Broken.lua" );
    QVERIFY( broken.open( QIODevice::WriteOnly ) );
    // The parameter list isn't closed, so the file fails to compile. Its name has to appear in the
    // error, whether it is loaded as a module or run as a file.
    broken.write( "function Broken(feature\n" );
  }
  QString error;
  QVERIFY( bridge->setPackagePath( folder, &error ) );
  QVERIFY( bridge->requireModule( "QuotedModule", &error ) );
  QCOMPARE( LuaTest::eval( L, "QUOTED_LOADED" ), QStringLiteral( "1" ) );
  QVERIFY( bridge->requireModule( "QuotedModule", &error ) );
  QCOMPARE( LuaTest::eval( L, "QUOTED_LOADED" ), QStringLiteral( "1" ) );
  QVERIFY( bridge->reloadModule( "QuotedModule", {}, &error ) );
  QCOMPARE( LuaTest::eval( L, "QUOTED_LOADED" ), QStringLiteral( "2" ) );

  // Module names are values too: nothing of this one runs.
  QVERIFY( !bridge->requireModule( "x'); INJECTED = true; --", &error ) );
  QVERIFY2( error.contains( "not found" ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "INJECTED" ), QStringLiteral( "nil" ) );

  // The text is cleared so that the check below can't be met by a message from an earlier call.
  error.clear();
  QVERIFY( !bridge->requireModule( "Broken", &error ) );
  QVERIFY2( error.contains( "Broken.lua" ), qPrintable( error ) );
  error.clear();
  QVERIFY( !bridge->runFile( folder + "/Broken.lua", &error ) );
  QVERIFY2( error.contains( "Broken.lua" ), qPrintable( error ) );
  QVERIFY( !bridge->runFile( folder + "/Missing.lua", &error ) );
  // Running a file doesn't ask whether a module of that name is loaded already; it works with the
  // one required above.
  QVERIFY( bridge->runFile( folder + "/QuotedModule.lua", &error ) );
  // Nothing is left on the stack by any of the calls above, the failed ones included.
  QCOMPARE( bridge->stackTop(), 0 );
}

void TestLuaBridge::subTables()
{
  const int table = bridge->newTable();
  LuaTest::setGlobal( L, table, "T" );
  // One field is in the way of a sub-table and one is a table already, the two cases that the
  // setters below have to tell apart.
  QCOMPARE( LuaTest::run( L, "T.num = 5 T.keep = { a = 1 }" ), QString() );
  // The number 5 gives way to a new table, while "keep" retains its a = 1 when b and list are
  // added. "fresh" is made on first use, and the empty list becomes an empty table, not a missing
  // field.
  bridge->tables().set( table, "num", "x", LuaValue::integer( 2 ) );
  bridge->tables().set( table, "keep", "b", LuaValue::string( "text" ) );
  bridge->tables().set( table, "keep", "list", LuaValue::strings( { "p", "q" } ) );
  bridge->tables().set( table, "fresh", "n", LuaValue::number( 1.5 ) );
  bridge->tables().set( table, "ints", LuaValue::integers( {} ) );
  // Pushes the existing table and returns its index, which is why index and stack top name the
  // same table here.
  const int reused = bridge->tables().subTable( table, "keep" );
  QVERIFY( lua_rawequal( L, reused, -1 ) );
  // The new table becomes element 1 of "keep" and is pushed as well. The two pops below take off
  // this element and then "keep", in the reverse order of pushing.
  const int element = bridge->tables().appendTable( reused, 1 );
  bridge->tables().set( element, "flag", LuaValue::boolean( true ) );
  bridge->pop();
  bridge->pop();
  QCOMPARE( bridge->stackTop(), table );
  QCOMPARE( LuaTest::eval( L, "T" ),
            QStringLiteral( "{fresh={n=1.5},ints={},keep={1={flag=true},a=1,b=\"text\",list={1=\"p\",2=\"q\"}},num={x=2}}" ) );
  bridge->pop();
}

void TestLuaBridge::protectedCalls()
{
  const int top = bridge->stackTop();
  QString error;
  // The body leaves a table on the stack when it raises the error. The call reports the text and
  // puts the stack back to its height from before.
  QVERIFY( !bridge->runProtected( [this]() {
    bridge->newTable();
    luaL_error( L, "raised inside" );
  },
                                  error ) );
  QVERIFY( error.contains( "raised inside" ) );
  QCOMPARE( bridge->stackTop(), top );

  // A request for more stack slots than Lua grants is turned into an ordinary error with a
  // message, so deep nesting ends the protected call and not the program.
  QVERIFY( !bridge->runProtected( [this]() { bridge->requireStack( 1000000 ); }, error ) );
  QVERIFY( error.contains( "nested too deeply" ) );

  int inner = -1;
  // The body's first table has index 1, counted from the start of its own call. After a successful
  // call the stack is back at its old height, so an index from inside mustn't be used outside.
  QVERIFY( bridge->runProtected( [this, &inner]() { inner = bridge->newTable(); }, error ) );
  QCOMPARE( inner, 1 );
  QCOMPARE( bridge->stackTop(), top );
}

void TestLuaBridge::hostKeys()
{
  // The keys share the registry with every reference the host takes and gives back; a state made
  // again has them too, and the protected entry with it.
  for ( int round = 0; round < 2; ++round )
  {
    // luaL_ref uses integer keys of the same registry table. Taking forty and giving back those at
    // even places leaves gaps and a list of free references, the state in which a clash with the
    // host's keys would show.
    int refs[40];
    for ( int &ref : refs )
    {
      lua_newtable( L );
      ref = luaL_ref( L, LUA_REGISTRYINDEX );
    }
    for ( int i = 0; i < 40; i += 2 )
      luaL_unref( L, LUA_REGISTRYINDEX, refs[i] );
    for ( std::size_t i = 0; i < LuaKeys::names.size(); ++i )
    {
      LuaKeys::push( L, static_cast<LuaKey>( i ) );
      // The type is checked first because lua_tostring converts a number in place, so a number
      // standing where the name should be would already look like a string.
      QCOMPARE( lua_type( L, -1 ), LUA_TSTRING );
      QCOMPARE( QByteArray( lua_tostring( L, -1 ) ), QByteArray( LuaKeys::names[i] ) );
      lua_pop( L, 1 );
    }
    QString error;
    QVERIFY( bridge->runProtected( [this]() { bridge->newTable(); }, error ) );
    // The second round repeats all this in a new state, which has to get its keys afresh. The
    // references still held go away with the old state.
    QVERIFY( bridge->createState() );
    L = bridge->luaState();
  }
}

void TestLuaBridge::withoutState()
{
  // No createState() here: each call has to come back with false, -1 or no effect, as there is no
  // Lua state to work on.
  LuaBridge empty;
  int index = 0;
  QString error;
  QCOMPARE( empty.stackTop(), 0 );
  QVERIFY( !empty.ruleCalls().newFeatureTable( index ) );
  QVERIFY( !empty.ruleCalls().newPortrayalTable( index ) );
  QVERIFY( !empty.ruleCalls().pushContextTable( ContextParameterList(), {}, index ) );
  QCOMPARE( empty.tables().appendTable( 1, 1 ), -1 );
  QCOMPARE( empty.tables().subTable( 1, "x" ), -1 );
  QVERIFY( !empty.setPackagePath( "/tmp" ) );
  QVERIFY( !empty.runFile( "/tmp/x.lua" ) );
  QVERIFY( !empty.requireModule( "x" ) );
  QVERIFY( !empty.ruleCalls().call( "Rule", 1, 2, 3, error ) );
  QCOMPARE( error, QStringLiteral( "Lua state not initialized" ) );
  // The list is emptied even without a state, so a caller never takes instructions from an earlier
  // collection for new ones.
  QStringList strings { "x" };
  empty.ruleCalls().collectDrawingInstructions( 1, strings );
  QVERIFY( strings.isEmpty() );
  empty.tables().set( 1, "x", LuaValue::integer( 1 ) );
  empty.tables().set( 1, "x", "y", LuaValue::string( "z" ) );

  // This is the bridge from init(), whose context table hasn't been built yet in this test, so the
  // mark is still set. Closing the state must not clear it, or the next state would not be given a
  // table.
  QVERIFY( bridge->ruleCalls().isContextDirty() );
  bridge->close();
  QVERIFY( !bridge->hasState() );
  QVERIFY( bridge->ruleCalls().isContextDirty() );
}

bool TestLuaBridge::runRule( const char *name, QString &error )
{
  const int top = bridge->stackTop();
  int feature = 0, portrayal = 0, context = 0;
  // The tables are pushed in the order the rule takes them. The && stops at the first failure, so
  // the rule isn't called with an index that was not set; in that case the error text stays as it
  // was.
  bool ok = bridge->ruleCalls().newFeatureTable( feature ) && bridge->ruleCalls().newPortrayalTable( portrayal )
            && bridge->ruleCalls().pushContextTable( ContextParameterList(), {}, context );
  ok = ok && bridge->ruleCalls().call( name, feature, portrayal, context, error );
  // Takes off whatever was pushed, even if only some of the tables were made, so tests may call
  // rules one after another without minding the stack.
  bridge->setStackTop( top );
  return ok;
}

void TestLuaBridge::writeFile( const QString &path, const QByteArray &content )
{
  // Opening for writing empties an existing file, which sealedGlobals() uses to change a module
  // between two loads. The file is closed when the function returns, so Lua finds the whole
  // content. A failed check leaves just this helper, not the test that called it.
  QFile file( path );
  QVERIFY( file.open( QIODevice::WriteOnly ) );
  file.write( content );
}

void TestLuaBridge::sandbox_data()
{
  // The body becomes the content of a rule function and has to fail with the given text. For a
  // removed function that is Lua's message about calling or indexing a nil value, which names the
  // field or global.
  QTest::addColumn<QString>( "body" );
  QTest::addColumn<QString>( "expectedError" );

  QTest::newRow( "os.execute" ) << "os.execute('touch executed')" << "field 'execute'";
  QTest::newRow( "os.remove" ) << "os.remove('somewhere')" << "field 'remove'";
  QTest::newRow( "os.getenv" ) << "return os.getenv('HOME')" << "field 'getenv'";
  QTest::newRow( "io.open" ) << "io.open('/etc/hostname')" << "global 'io'";
  QTest::newRow( "require io" ) << "require 'io'" << "module 'io' not found";
  QTest::newRow( "debug library" ) << "debug.sethook()" << "global 'debug'";
  QTest::newRow( "dofile" ) << "dofile('Module.lua')" << "global 'dofile'";
  QTest::newRow( "loadstring" ) << "loadstring('return 1')" << "global 'loadstring'";
  // The environment of functions the rule did not write, and through them the package library.
  QTest::newRow( "setfenv" ) << "setfenv(0, {})" << "global 'setfenv'";
  QTest::newRow( "getfenv" ) << "getfenv(require).loaded.string = {}" << "global 'getfenv'";
  QTest::newRow( "module" ) << "module('x')" << "global 'module'";
  QTest::newRow( "package.loadlib" ) << "package.loadlib('libc.so.6', 'system')" << "field 'loadlib'";
  // The C searchers are gone: package.cpath leads nowhere, neither does a system module.
  QTest::newRow( "C module on cpath" ) << "package.cpath = RULES .. '/?.so' require 'native'" << "module 'native' not found";
  QTest::newRow( "system C module" ) << "require 'socket.core'" << "module 'socket.core' not found";
  // Lua files load from the rules folder only, and as source only.
  QTest::newRow( "package.path elsewhere" ) << "package.path = OUTSIDE .. '/?.lua' require 'Outside'" << "module 'Outside' not found";
  QTest::newRow( "link out of the folder" ) << "require 'Linked'" << "module 'Linked' not found";
  QTest::newRow( "precompiled chunk" ) << "require 'Compiled'" << "precompiled chunks are not loaded";
  // A pattern whose matching would recurse past the C stack.
  QTest::newRow( "deep pattern" ) << "string.find(string.rep('a', 200000), string.rep('a?', 200000))" << "pattern of 400000 bytes";
  QTest::newRow( "deep pattern method" ) << "for w in ('x'):gmatch(('x?'):rep(2000)) do end" << "pattern of 4000 bytes";
}

void TestLuaBridge::sandbox()
{
  QFETCH( QString, body );
  QFETCH( QString, expectedError );

  QTemporaryDir base;
  const QString rules = base.filePath( "Rules" );
  const QString outside = base.filePath( "Outside" );
  QVERIFY( QDir().mkpath( rules ) && QDir().mkpath( outside ) );
  writeFile( rules + "/Module.lua", "MODULE_LOADED = true\n" );
  writeFile( rules + "/native.so", "not a library" );
  // Lua tells a precompiled chunk by its first bytes, so the signature is enough to have the file
  // refused; what follows it isn't meant to be a working chunk.
  writeFile( rules + "/Compiled.lua", QByteArray( LUA_SIGNATURE ) + QByteArray( 32, '\0' ) );
  writeFile( outside + "/Outside.lua", "OUTSIDE_LOADED = true\n" );
  // The link lies inside the rules folder and its target outside. It is the target that decides,
  // so the module counts as not found.
  QVERIFY( QFile::link( outside + "/Outside.lua", rules + "/Linked.lua" ) );
  QVERIFY( bridge->setPackagePath( rules ) );
  // The bodies use these globals to build their paths. They are pasted between single quotes, so
  // the temporary folder's path must not contain one.
  QCOMPARE( LuaTest::run( L, QStringLiteral( "RULES = '%1' OUTSIDE = '%2'" ).arg( rules, outside ) ), QString() );

  // Only %1 is replaced by the body; the %Y for os.date stays, since arg() looks for a percent
  // sign followed by a digit.
  QCOMPARE( LuaTest::run( L, QStringLiteral( "function Tried(f, p, c) %1 end\n"
                                             "function Good(f, p, c) require 'Module' return os.date('%Y') .. os.time() .. os.clock() end" )
                               .arg( body ) ),
            QString() );
  QString error;
  QVERIFY( !runRule( "Tried", error ) );
  QVERIFY2( error.contains( expectedError ), qPrintable( error ) );
  // Outside.lua sets this global at its top level, so nil proves that it was run neither through
  // package.path nor through the link. The row with os.execute would have left a file in the
  // working directory.
  QCOMPARE( LuaTest::eval( L, "OUTSIDE_LOADED" ), QStringLiteral( "nil" ) );
  QVERIFY( !QFile::exists( "executed" ) );

  // What the rules use stays, and the state goes on.
  QVERIFY2( runRule( "Good", error ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "MODULE_LOADED" ), QStringLiteral( "true" ) );
  // concat gives "25", half of it is 12.5 and floor makes 12, so string, math and table are all
  // used in one expression.
  QCOMPARE( LuaTest::eval( L, "string.format('%d', math.floor(table.concat({ 2, 5 }) / 2))" ), QStringLiteral( "\"12\"" ) );
  // In a list just the last call keeps all its results. find and match are cut to their first one,
  // 2 and "k", while gsub gives both the text and the count.
  QCOMPARE( LuaTest::eval( L, "{ ('a,b'):find(',', 1, true), ('k=v'):match('(%w)=(%w)'), ('aXb'):gsub('X', '-') }" ),
            QStringLiteral( "{1=2,2=\"k\",3=\"a-b\",4=1}" ) );
  // A plain search for 2000 bytes goes through: with the fourth argument true there is no pattern
  // to match and so nothing that could recurse.
  QCOMPARE( LuaTest::eval( L, QStringLiteral( "('%1'):find('%1', 1, true)" ).arg( QString( 2000, 'q' ) ) ), QStringLiteral( "1" ) );
  // A list of nothing but nil prints as "{}", so a single name still present would show up in the
  // comparison with its position.
  QCOMPARE( LuaTest::eval( L, "{ io, debug, dofile, loadfile, load, newproxy, string.dump, os.exit, package.loaded.debug, setfenv, getfenv, "
                              "module, table.maxn, table.foreach }" ),
            QStringLiteral( "{}" ) );
}

void TestLuaBridge::instructionBudget()
{
  QTemporaryDir folder;
  writeFile( folder.filePath( "Looping.lua" ), "while true do end\n" );
  writeFile( folder.filePath( "Fine.lua" ), "FINE = true\n" );
  QVERIFY( bridge->setPackagePath( folder.path() ) );
  // Set after the state was made and before any rule runs; it holds for the rules, the modules and
  // the file below.
  bridge->setInstructionBudget( 100000 );
  QCOMPARE( bridge->instructionBudget(), 100000 );
  QCOMPARE( LuaTest::run( L, "function Loop(f, p, c) while true do end end\n"
                             "function Swallow(f, p, c) while true do pcall(function() while true do end end) end end\n"
                             "function InCoroutine(f, p, c) while true do pcall(coroutine.wrap(function() while true do end end)) end end\n"
                             "function Busy(f, p, c) local n = 0 for i = 1, 20000 do n = n + i end return n end\n" ),
            QString() );

  // A loop fails, even one that catches the error; a rule that ran out is not run again.
  QString error;
  // Each rule is run twice. The first run uses up its budget; the second has to be refused at once
  // with another message, so a drawing with many features doesn't pay for the same endless loop
  // again. In Swallow and InCoroutine the loop around pcall would go on forever if the error could
  // be caught for good.
  for ( const char *rule : { "Loop", "Swallow", "InCoroutine" } )
  {
    QVERIFY( !runRule( rule, error ) );
    QVERIFY2( error.contains( "instruction budget of 100000 exceeded" ), qPrintable( error ) );
    QVERIFY( !runRule( rule, error ) );
    QVERIFY2( error.contains( "is not run again" ), qPrintable( error ) );
  }

  // So does a module or file that loops at its top level.
  QVERIFY( !bridge->requireModule( "Looping", &error ) );
  QVERIFY2( error.contains( "instruction budget" ), qPrintable( error ) );
  QVERIFY( !bridge->runFile( folder.filePath( "Looping.lua" ), &error ) );
  QVERIFY2( error.contains( "instruction budget" ), qPrintable( error ) );
  QString unused;
  // The inner run hands its error back as text, and the luaL_error after it fails the call if
  // control gets that far. So just the failure is checked and not the text.
  QVERIFY( !bridge->runProtected( [this]() { LuaTest::run( L, "while true do end" ); luaL_error( L, "not reached" ); }, unused ) );

  // Each call has a budget of its own: a rule of half the budget runs again and again.
  for ( int i = 0; i < 5; ++i )
    QVERIFY2( runRule( "Busy", error ), qPrintable( error ) );
  QVERIFY( bridge->requireModule( "Fine", &error ) );
  QCOMPARE( LuaTest::eval( L, "FINE" ), QStringLiteral( "true" ) );
}

void TestLuaBridge::memoryLimit()
{
  QTemporaryDir folder;
  writeFile( folder.filePath( "Hungry.lua" ), "HUNGRY = {} while true do HUNGRY[#HUNGRY + 1] = {} end\n" );
  QVERIFY( bridge->setPackagePath( folder.path() ) );
  // 4 << 20 is 4194304 bytes on top of what the state already uses, so the cap leaves room for the
  // prelude. The messages below are matched up to "4.", which holds as long as the memory in use
  // at this point is under one megabyte.
  const std::size_t cap = bridge->memoryUsed() + ( std::size_t( 4 ) << 20 );
  bridge->setMemoryLimit( cap );
  // High enough for the memory to run out first: Doubling reaches 4194304 bytes after 22 rounds of
  // a few instructions. It still ends the loops should the memory limit fail to.
  bridge->setInstructionBudget( 1000000 );
  // Growing appends the length of t to each string because Lua keeps equal strings once; without
  // it the table would hold one string of 1000 bytes many times over and grow slowly.
  QCOMPARE( LuaTest::run( L, "function Doubling(f, p, c) local s = 'x' while true do s = s .. s end end\n"
                             "function Growing(f, p, c) local t = {} while true do t[#t + 1] = string.rep('y', 1000) .. #t end end\n"
                             "function Swallow(f, p, c) while true do pcall(Doubling) end end\n"
                             "function Caught(f, p, c) pcall(Doubling) return 1 end\n"

                             "function Good(f, p, c) return string.rep('z', 100000) end\n" ),
            QString() );

  QString error;
  for ( const char *rule : { "Doubling", "Growing" } )
  {
    QVERIFY( !runRule( rule, error ) );
    QVERIFY2( error.contains( "Lua memory limit of 4." ), qPrintable( error ) );
    // What the failed rule had built is given back, so usage is below the cap again and the next
    // rule finds room for its 100000 bytes.
    QVERIFY( bridge->memoryUsed() < cap );
    QVERIFY2( runRule( "Good", error ), qPrintable( error ) );
  }
  // Caught, the memory error still stops the rule, as a spent budget does: whether it goes on or returns.
  for ( const char *rule : { "Swallow", "Caught" } )
  {
    QVERIFY( !runRule( rule, error ) );
    QVERIFY2( error.contains( "Lua memory limit of 4." ), qPrintable( error ) );
    QVERIFY( !runRule( rule, error ) );
    QVERIFY2( error.contains( "is not run again" ), qPrintable( error ) );
    QVERIFY2( runRule( "Good", error ), qPrintable( error ) );
  }
  QVERIFY( !bridge->requireModule( "Hungry", &error ) );
  QVERIFY2( error.contains( "memory limit" ), qPrintable( error ) );
  // Unlike the rules' locals, this table hangs on a global and outlives the failed module. It has
  // to be let go before Good can have memory again.
  QCOMPARE( LuaTest::run( L, "HUNGRY = nil" ), QString() );
  QVERIFY2( runRule( "Good", error ), qPrintable( error ) );
  // The highest usage seen stays within the cap too, so an allocation that would cross it is
  // refused and not noticed afterwards.
  QVERIFY( bridge->memoryPeak() <= cap );
  QCOMPARE( bridge->memoryLimit(), cap );
}

void TestLuaBridge::patterns_data()
{
  // There is no column for the expected result: patterns() asks a plain Lua state for it. A new
  // row is just an expression, and its errors are compared as well as its values.
  QTest::addColumn<QString>( "expression" );

  // The rules' pattern functions are ours, with a step budget; each row must give what Lua's own give.
  const char *const expressions[] = {
    // find: plain text, positions, anchors, sets, classes, balance, frontier, position captures.
    "('hello world'):find('o w')", "('hello world'):find('o', 6)", "('hello world'):find('l+')", "('hello'):find('l', -2)",
    "('hello'):find('', 10)", "('hello'):find('', -10)", "('a.b'):find('.', 1, true)", "('a+b'):find('+', 1, true)",
    "('x\\0y'):find('\\0', 1, true)", "('aaa'):find('^a-$')", "('[x]'):find('[]]')", "('key = value'):find('(%w+)%s*=%s*(%w+)')",
    "('f(a(b)c)d'):find('%b()')", "('THE (quick) fox'):find('%f[%a]%a+', 5)", "('hello'):find('()ll()')", "string.find(12345, 3)",
    "('a\\0b'):find('%z')", "('x'):find('x', 2)",
    // match: captures, back references, lazy and optional items, sets with ranges and classes.
    "('  trim  '):match('^%s*(.-)%s*$')", "('2024-01-15'):match('(%d+)-(%d+)-(%d+)')", "('abcabc'):match('(a)(b)(c)%1%2%3')",
    "('hello'):match('.-(l+)(.*)')", "('CamelCaseText'):match('%u%l+$')", "('a,b,,c'):match('^(.-),')", "('[[x]]'):match('%[(.*)%]')",
    "('test'):match('x*')", "('abc'):match('^(a?)(b?)(c?)(d?)$')", "('a-z'):match('[a%-z]+')", "('^caret'):match('^^')",
    "('end$'):match('d$')", "('a$b'):match('$b')", "('\\128\\255x'):match('[\\128-\\255]+')", "('AbC1'):match('[%u%d]+$')",
    "('x y'):match('[^%s]+')", "('abc'):match('()b()')", "('aXb'):match('%W')", "('tab\\t'):match('%c')",
    // gmatch: pairs, empty matches, a literal '^'.
    "(function() local r = {} for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do r[#r + 1] = k .. v end return table.concat(r, ';') end)()",
    "(function() local n = 0 for w in ('abc'):gmatch('x*') do n = n + 1 end return n end)()",
    "(function() local r = {} for w in ('^a^b'):gmatch('^%a') do r[#r + 1] = w end return table.concat(r) end)()",
    "(function() local r = {} for w in ('one two  three'):gmatch('%a+') do r[#r + 1] = w end return table.concat(r, '|') end)()",
    // gsub: strings with captures and escapes, tables, functions, limits, anchors.
    "('hello world'):gsub('o', '0')", "('hello world'):gsub('(%w+)', '<%1>')", "('hello'):gsub('', '-')", "('abc'):gsub('%w', '%0%0')",
    "('abc'):gsub('%w', '%%')", "('abc'):gsub('b', '%')", "('abc'):gsub('b', '%x')", "('hello world'):gsub('%w+', { hello = 'HI' })",
    "('hello world'):gsub('%w+', function(w) return #w end)", "('hello world'):gsub('%w+', function() return nil end)",
    "('a b c'):gsub(' ', '_', 1)", "('aaa'):gsub('^a', 'A')", "('x'):gsub('x', 5)", "('abc'):gsub('()', '%1')", "string.gsub(123, 2, 9)",
    // Errors, with Lua's own messages.
    "('x'):find('%')", "('x'):find('[a')", "('x'):find('%f')", "('x'):match('(')", "('x'):match(')')", "('x'):match('%1')",
    "('x'):gsub('x', '%2')", "('x'):find('%b')", "('x'):gsub('x', true)", "('x'):find({})", "string.find('abc', 'b', 'x')",
    "('abc'):gsub('.', { a = 1, b = true })", "(('a'):rep(33)):match(('(a)'):rep(33))",
  };
  // The expression is also the name of the row. Doubled backslashes are for C++: Lua reads '\0'
  // and makes the zero byte itself. The last row asks for 33 captures, one more than Lua's limit
  // of 32, to compare the message.
  for ( const char *expression : expressions )
    QTest::newRow( expression ) << QString::fromUtf8( expression );
}

void TestLuaBridge::patterns()
{
  QFETCH( QString, expression );
  // Every value of a protected call, strings quoted, so that NUL bytes and errors count too.
  const QByteArray chunk = QStringLiteral( "local function quote(...) local out = {} for i = 1, select('#', ...) do local v = select(i, ...) "
                                           "out[i] = type(v) == 'string' and string.format('%q', v) or tostring(v) end return table.concat(out, ', ') end "
                                           "return quote(pcall(function() return %1 end))" )
                             .arg( expression )
                             .toUtf8();
  // Takes the state as an argument so that the same bytes are compiled and run in both states, and
  // any difference comes from the string functions alone.
  const auto evaluate = [&chunk]( lua_State *state ) {
    if ( luaL_loadstring( state, chunk.constData() ) != 0 || lua_pcall( state, 0, 1, 0 ) != 0 )
      return QByteArray( "chunk failed: " ) + lua_tostring( state, -1 );
    size_t length = 0;
    const char *text = lua_tolstring( state, -1, &length );
    // Copied with its length before the pop, since Lua may free a string once it is off the stack.
    const QByteArray result( text, static_cast<int>( length ) );
    lua_pop( state, 1 );
    return result;
  };
  // A state with the whole standard library as Lua ships it. It can be closed before the
  // comparison because the result is a copy.
  lua_State *reference = luaL_newstate();
  luaL_openlibs( reference );
  const QByteArray expected = evaluate( reference );
  lua_close( reference );
  QCOMPARE( evaluate( L ), expected );
}

void TestLuaBridge::tablePositions_data()
{
  QTest::addColumn<QString>( "expression" );
  QTest::addColumn<QString>( "expected" );

  // Positions no int holds are refused by insert and remove nothing, never a wrapped int.
  QTest::newRow( "insert at -1e300" ) << "{ pcall(table.insert, {}, -1e300, 'x') }"
                                      << "{1=false,2=\"bad argument #2 to '?' (position out of range)\"}";
  QTest::newRow( "insert at NaN" ) << "{ pcall(table.insert, { 1, 2, 3 }, 0/0, 'x') }"
                                   << "{1=false,2=\"bad argument #2 to '?' (position out of range)\"}";
  QTest::newRow( "insert at 2^40" ) << "{ pcall(table.insert, {}, 2^40, 'x') }"
                                    << "{1=false,2=\"bad argument #2 to '?' (position out of range)\"}";
  // remove returns nothing for such a position, so r holds only the true of pcall, and t keeps
  // both elements.
  QTest::newRow( "remove at -1e300" ) << "(function() local t = { 1, 2 } local r = { pcall(table.remove, t, -1e300) } return { r, t } end)()"
                                      << "{1={1=true},2={1=1,2=2}}";
  QTest::newRow( "remove at NaN" ) << "(function() local t = { 1, 2 } local r = { pcall(table.remove, t, 0/0) } return { r, t } end)()"
                                   << "{1={1=true},2={1=1,2=2}}";
  // What the library does with the positions it holds stays.
  QTest::newRow( "insert in the middle" ) << "(function() local t = { 1, 2, 3 } table.insert(t, 2, 'x') return t end)()"
                                          << "{1=1,2=\"x\",3=2,4=3}";
  // Insert moves up what lies from the position to the end: t[2] gets the 1, t[1] gets the nil
  // found at t[0], and then 'x' goes to t[0].
  QTest::newRow( "insert at 0" ) << "(function() local t = { 1 } table.insert(t, 0, 'x') return t end)()" << "{0=\"x\",2=1}";
  QTest::newRow( "insert past the end" ) << "(function() local t = { 1 } table.insert(t, 4, 'x') return t end)()" << "{1=1,4=\"x\"}";
  QTest::newRow( "remove the first" ) << "(function() local t = { 1, 2, 3 } return { table.remove(t, 1), t } end)()" << "{1=1,2={1=2,2=3}}";
  // The call returns no value, but as it isn't last in the list it fills its place with nil. That
  // is why the result starts at 2.
  QTest::newRow( "remove past the end" ) << "(function() local t = { 1 } return { table.remove(t, 5), t } end)()" << "{2={1=1}}";
}

void TestLuaBridge::tablePositions()
{
  QFETCH( QString, expression );
  QFETCH( QString, expected );
  QCOMPARE( LuaTest::eval( L, expression ), expected );
}

void TestLuaBridge::errorTexts_data()
{
  QTest::addColumn<QString>( "body" );
  QTest::addColumn<QString>( "head" );
  QTest::addColumn<QString>( "tail" );

  // Texts of any length, which every log and window would read again, are cut.
  QTest::newRow( "long error text" ) << "error(string.rep('E', 4e6), 0)" << "EEEE" << "EEE...";
  QTest::newRow( "long __tostring" ) << "error(setmetatable({}, { __tostring = function() return string.rep('T', 4e6) end }))"
                                     << "(error object is a table value: TTTT" << "TTT...)";
}

void TestLuaBridge::errorTexts()
{
  QFETCH( QString, body );
  QFETCH( QString, head );
  QFETCH( QString, tail );
  QCOMPARE( LuaTest::run( L, QStringLiteral( "function Long(f, p, c) %1 end" ).arg( body ) ), QString() );
  QString error;
  QVERIFY( !runRule( "Long", error ) );
  // Only the first 100 characters go into a failure report, so a text that wasn't cut doesn't
  // flood it.
  QVERIFY2( error.startsWith( head ), qPrintable( error.left( 100 ) ) );
  QVERIFY( error.endsWith( tail ) );
  // The bound allows for the parts around the cut text, such as the "..." and the words in front
  // of a described table. The texts are plain ASCII, so characters and bytes count the same.
  QVERIFY2( error.size() <= LuaSandbox::MaxErrorTextBytes + head.size() + tail.size(), qPrintable( QString::number( error.size() ) ) );
}

void TestLuaBridge::sealedGlobals()
{
  QTemporaryDir folder;
  writeFile( folder.filePath( "Version.lua" ), "function Version() return 1 end\nVersionUsed = 0\n" );
  writeFile( folder.filePath( "Other.lua" ), "function Other() return 'other' end\n" );
  QVERIFY( bridge->setPackagePath( folder.path() ) );
  QSet<QByteArray> versionGlobals;
  // The set receives the names of the globals that the module defined. It is kept because
  // reloadModule() needs it later to know what the module may replace.
  QVERIFY( bridge->requireModule( "Version", nullptr, &versionGlobals ) );
  QCOMPARE( versionGlobals, ( QSet<QByteArray> { "Version", "VersionUsed" } ) );
  QVERIFY( bridge->requireModule( "Other" ) );
  // A module noted before, first run through another's require, has its own globals all the same.
  writeFile( folder.filePath( "Outer.lua" ), "require 'Inner'\nfunction Outer() return Inner() end\n" );
  writeFile( folder.filePath( "Inner.lua" ), "function Inner() return 'inner' end\n" );
  // Has to come before Outer is loaded, because Outer's require is what runs Inner. The later
  // requireModule() doesn't run it again and can only hand out the names noted then.
  bridge->noteGlobalsOf( "Inner" );
  QVERIFY( bridge->requireModule( "Outer" ) );
  QSet<QByteArray> innerGlobals;
  QVERIFY( bridge->requireModule( "Inner", nullptr, &innerGlobals ) );
  QCOMPARE( innerGlobals, QSet<QByteArray> { "Inner" } );
  QCOMPARE( LuaTest::run( L, "Kinds = { Point = { Value = 1 }, List = { 'a', 'b' } }\n"
                             "Decimal = setmetatable({ Value = 3 }, { __lt = function(a, b) return a.Value < b.Value end })\n"
                             "function Count(f, p, c) counter = (counter or 0) + 1 if counter > 1 then error('counter kept') end end\n"
                             "function Replace(f, p, c) Version = nil end\n"
                             "function Spoil(f, p, c) Kinds.List[1] = 'z' Kinds.List.extra = 1 Kinds.Point.Value = 4 end\n"
                             "function Shrink(f, p, c) Kinds.List[2] = nil end\n"
                             "function Fails(f, p, c) error(setmetatable({}, { __tostring = function() return 'custom failure' end })) end\n"
                             "function FailsPlain(f, p, c) error({}) end\n"
                             "function FailsNumber(f, p, c) error(42) end\n"
                             "function FailsLooping(f, p, c) error(setmetatable({}, { __tostring = function() while true do end end })) end\n" ),
            QString() );
  // Sealing comes after all modules and helper globals are defined. From here on they can be
  // changed only by reloading a module.
  bridge->sealGlobals();

  // A global made while running is gone when the call ends; the catalogue's own stay as they are.
  QString error;
  // If the global outlived the first call, the second would count to 2 and raise 'counter kept'.
  QVERIFY2( runRule( "Count", error ) && runRule( "Count", error ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "counter" ), QStringLiteral( "nil" ) );
  QVERIFY( !runRule( "Replace", error ) );
  QVERIFY2( error.contains( "attempt to change global 'Version' of the portrayal catalogue" ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "Version()" ), QStringLiteral( "1" ) );

  // The catalogue's tables read as before and refuse writes; an array is put back after the call.
  QVERIFY( !runRule( "Spoil", error ) );
  QVERIFY2( error.contains( "attempt to change field 'Value' of a read-only table" ), qPrintable( error ) );
  // Position 4 is absent since List.extra is nil again. The count from unpack shows that the array
  // has two elements for functions that read it raw as well.
  QCOMPARE( LuaTest::eval( L, "{ Kinds.Point.Value, #Kinds.List, Kinds.List[1], Kinds.List.extra, select('#', unpack(Kinds.List)) }" ),
            QStringLiteral( "{1=1,2=2,3=\"a\",5=2}" ) );
  // An element taken out, every other left as it was, is put back too.
  QVERIFY2( runRule( "Shrink", error ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "{ #Kinds.List, Kinds.List[2] }" ), QStringLiteral( "{1=2,2=\"b\"}" ) );
  // Comparing works only through __lt, so the metatable of the catalogue still takes effect
  // although getmetatable answers false.
  QCOMPARE( LuaTest::eval( L, "{ Decimal.Value, Decimal < Decimal, getmetatable(Decimal), next(Kinds) ~= nil }" ),
            QStringLiteral( "{1=3,2=false,3=false,4=true}" ) );
  QCOMPARE( LuaTest::run( L, "Decimal.Value = 0" ).contains( "read-only table" ), true );
  QCOMPARE( LuaTest::run( L, "rawset(Kinds.Point, 'Value', 0)" ).contains( "attempt to change a protected table" ), true );

  // Errors that are no strings are described.
  const QList<QPair<const char *, QString>> failures {
    { "Fails", "(error object is a table value: custom failure)" },
    { "FailsPlain", "(error object is a table value)" },
    { "FailsNumber", "42" },
    { "FailsLooping", "(error object is a table value)" },
  };
  for ( const auto &failure : failures )
  {
    QVERIFY( !runRule( failure.first, error ) );
    // Lua puts the position in front of strings and numbers but not of tables, so 42 arrives with
    // a prefix and the descriptions may come without one. FailsLooping never returns from its
    // __tostring; it is cut off, and the bare description is used.
    QVERIFY2( error == failure.second || error.endsWith( ": " + failure.second ), qPrintable( error ) );
  }

  // A module loaded again may replace what it defines, and nothing of another module.
  writeFile( folder.filePath( "Version.lua" ), "function Version() return 2 end\nVersionUsed = 1\n" );
  // Both names are in the set noted at the first load, so replacing them is allowed although the
  // globals are sealed.
  QVERIFY2( bridge->reloadModule( "Version", versionGlobals, &error ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "{ Version(), VersionUsed }" ), QStringLiteral( "{1=2,2=1}" ) );
  writeFile( folder.filePath( "Version.lua" ), "function Version() return 3 end\nfunction Other() return 'replaced' end\n" );
  // Other belongs to another module and isn't in the set. The reload fails with the same message a
  // rule would get, and Other() still gives its old answer.
  QVERIFY( !bridge->reloadModule( "Version", versionGlobals, &error ) );
  QVERIFY2( error.contains( "attempt to change global 'Other' of the portrayal catalogue" ), qPrintable( error ) );
  QCOMPARE( LuaTest::eval( L, "Other()" ), QStringLiteral( "\"other\"" ) );
  writeFile( folder.filePath( "Inner.lua" ), "function Inner() return 'inner again' end\n" );
  QVERIFY2( bridge->reloadModule( "Inner", innerGlobals, &error ), qPrintable( error ) );
  // Outer looks up the global Inner at the time of the call, so it reaches the new function
  // without being loaded again.
  QCOMPARE( LuaTest::eval( L, "Outer()" ), QStringLiteral( "\"inner again\"" ) );
  // The metatables answer false instead of being handed out, and package reads as nil, which
  // leaves position 5 empty. Method calls on strings go on working.
  QCOMPARE( LuaTest::eval( L, "{ getmetatable(_G), getmetatable(string), getmetatable(''), getmetatable(0), package, ('x'):rep(3) }" ),
            QStringLiteral( "{1=false,2=false,3=false,4=false,6=\"xxx\"}" ) );
}

void TestLuaBridge::sealedArraysReached()
{
  // Arrays reached through a global other than their own: an upvalue, a table, a module that
  // require hands out, a table the host keeps from an earlier entry. Each is put back after the rule.
  QTemporaryDir folder;
  writeFile( folder.filePath( "Shapes.lua" ), "Shapes = { Sides = { 3, 4 } }\nreturn Shapes\n" );
  QVERIFY( bridge->setPackagePath( folder.path() ) );
  QVERIFY( bridge->requireModule( "Shapes" ) );
  QCOMPARE( LuaTest::run( L, "local hidden = { 1, 2, 3 }\n"
                             "Listed = hidden\n"
                             "function Hidden() return hidden end\n"
                             "Holder = { Inner = { 'a', 'b' } }\n"
                             "PrimitiveType = { Point = { Codes = { 10, 20 } } }\n"
                             "Big = {} for i = 1, 100000 do Big[i] = i end\n"
                             "function Nothing(f, p, c) end\n"
                             "function ReadsBig(f, p, c) local first = Big[1] end\n"
                             "function ViaUpvalue(f, p, c) Hidden()[1] = 'x' end\n"
                             "function ViaTable(f, p, c) Holder.Inner[2] = 'x' end\n"
                             "function ViaModule(f, p, c) require('Shapes').Sides[1] = 'x' end\n"
                             "function ViaArgument(f, p, c) f.Point.Codes[1] = 'x' end\n" ),
            QString() );
  bridge->sealGlobals();
  // The host reads PrimitiveType once and keeps it, as it does in the feature tables it keeps.
  lua_getfield( L, LUA_GLOBALSINDEX, "PrimitiveType" );
  // The reference keeps the table within the host's reach without looking up the global again, so
  // the rule below gets it without the sealed globals noticing a read.
  const int kept = luaL_ref( L, LUA_REGISTRYINDEX );
  QString error;
  QVERIFY2( runRule( "Nothing", error ), qPrintable( error ) );

  // The rules succeed: writes to arrays are accepted while the rule runs and undone afterwards,
  // which the comparison at the end of this part checks.
  for ( const char *rule : { "ViaUpvalue", "ViaTable", "ViaModule" } )
    QVERIFY2( runRule( rule, error ), qPrintable( error ) );
  const int top = bridge->stackTop();
  int portrayal = 0, context = 0;
  lua_rawgeti( L, LUA_REGISTRYINDEX, kept );
  QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) && bridge->ruleCalls().pushContextTable( ContextParameterList(), {}, context ) );
  // The kept table was pushed first and so lies at top + 1, in the place of the feature. The rule
  // reaches the array Codes through its argument alone.
  QVERIFY2( bridge->ruleCalls().call( "ViaArgument", top + 1, portrayal, context, error ), qPrintable( error ) );
  bridge->setStackTop( top );
  QCOMPARE( LuaTest::eval( L, "{ Listed[1], Holder.Inner[2], Shapes.Sides[1], PrimitiveType.Point.Codes[1] }" ),
            QStringLiteral( "{1=1,2=\"b\",3=3,4=10}" ) );

  // An array that no rule reads costs nothing after each rule; read, it is compared and its walk charged.
  bridge->ruleCalls().beginDataset();
  // Big has 100000 elements, so comparing it after five calls costs at least 500000 steps, well
  // over the 200000 allowed. Were it walked after Nothing as well, the first loop would already
  // spend the budget.
  bridge->ruleCalls().setDatasetWorkBudget( 200000 );
  for ( int i = 0; i < 5; ++i )
    QVERIFY2( runRule( "Nothing", error ), qPrintable( error ) );
  QVERIFY( !bridge->ruleCalls().datasetWorkSpent() );
  for ( int i = 0; i < 5; ++i )
    runRule( "ReadsBig", error );
  QVERIFY( bridge->ruleCalls().datasetWorkSpent() );
}

void TestLuaBridge::sealedTablesRead()
{
  // Each read of a table that Lua does raw, past any metatable, on the catalogue's tables, a library and the context table.
  QCOMPARE( LuaTest::run( L, "Kinds = { Point = { Value = 1 }, List = { 'a', 'b' }, [7] = 'seven' }\n"
                             "Sparse = { [2] = 'b', [3] = 'c', Name = 'n' }\n"
                             "function walked(t) local keys = {} for k in pairs(t) do keys[#keys + 1] = tostring(k) end\n"
                             "  table.sort(keys) return table.concat(keys, ',') end\n"
                             "function stepped(t) local keys, k = {}, next(t) while k ~= nil do keys[#keys + 1] = tostring(k) k = next(t, k) end\n"
                             "  table.sort(keys) return table.concat(keys, ',') end\n"
                             "function counted(t) local n = 0 for i, v in ipairs(t) do n = n + i end return n end\n" ),
            QString() );
  // Each entry reads a table in a way that could pass by a metatable: next, rawget, unpack,
  // concat, the length operator. Key lists are sorted, as the order of a walk is not promised.
  // Sparse has no element 1, so its length may be 0 or 3 by Lua's rules, and just the answer from
  // before sealing can serve as the measure.
  const QStringList reads {
    "walked(Kinds)", "stepped(Kinds)", "walked(Kinds.Point)", "stepped(Sparse)",
    "{ #Kinds, #Kinds.List, #Sparse }",
    "{ rawget(Kinds, 7), rawget(Kinds.Point, 'Value'), rawget(Sparse, 3) }",
    "{ unpack(Sparse, 2, 3) }", "{ select('#', unpack(Sparse)), unpack(Kinds.List) }",
    "table.concat(Sparse, ',', 2, 3)", "table.concat(Kinds.List, ',')",
    "{ counted(Kinds.List), counted(Sparse), counted(Kinds) }",
    "{ type(Kinds), type(Kinds.Point), Kinds.Point.Value, Kinds[7], Sparse.Name }",
    "walked(string)", "walked(math)", "rawget(table, 'concat') == table.concat",
    "dump(Kinds)",
  };
  QStringList before;
  for ( const QString &read : reads )
  {
    before << LuaTest::eval( L, read );
    // An expression that fails both times would compare as equal, so errors are ruled out before
    // sealing.
    QVERIFY2( !before.last().startsWith( "error" ), qPrintable( before.last() ) );
  }
  bridge->sealGlobals();
  for ( int i = 0; i < reads.size(); ++i )
    QVERIFY2( LuaTest::eval( L, reads[i] ) == before[i], qPrintable( reads[i] + ": " + LuaTest::eval( L, reads[i] ) + " against " + before[i] ) );

  // The context table, frozen when it is made, to the rules and to the host that reads it raw.
  ContextParameterList parameters;
  parameters.parameters = { { "Count", ContextParameterType::Integer, "12" }, { "NationalLanguage", ContextParameterType::Text, "eng" } };
  int context = 0, portrayal = 0;
  QVERIFY( bridge->ruleCalls().pushContextTable( parameters, {}, context ) );
  LuaTest::setGlobal( L, context, "C" );
  QVERIFY( bridge->ruleCalls().newPortrayalTable( portrayal ) );
  LuaTest::setGlobal( L, portrayal, "P" );
  // Here there is no state from before sealing to compare with, as the context table is read-only
  // from the start. The expected keys are written out instead.
  QCOMPARE( LuaTest::eval( L, "{ walked(C), stepped(C), rawget(C, 'Count') }" ), QStringLiteral( "{1=\"Count,NationalLanguage\",2=\"Count,NationalLanguage\",3=12}" ) );
  // The host function reads NationalLanguage from the read-only table itself. If it saw an empty
  // table it would fall back to the usage 1 name A.
  QCOMPARE( LuaTest::eval( L, "P:GetFeatureName({ ['!featureName'] = true, featureName = { { name = 'A', nameUsage = 1, language = 'fra' }, "
                              "{ name = 'B', nameUsage = 2, language = 'eng' } } }, C)" ),
            QStringLiteral( "\"B\"" ) );

  // The walks hand out the sealed table itself, never the one behind it: writes are still refused.
  QCOMPARE( LuaTest::eval( L, "{ select(2, pairs(Kinds)) == Kinds, select(2, ipairs(C)) == C }" ), QStringLiteral( "{1=true,2=true}" ) );
  // Three ways to write during or beside a walk: raw, by assignment and through the library. The
  // last check shows that none of them left a trace.
  QVERIFY( LuaTest::run( L, "for k in pairs(Kinds) do rawset(Kinds, k, nil) end" ).contains( "attempt to change a protected table" ) );
  QVERIFY( LuaTest::run( L, "for k in pairs(C) do C[k] = 0 end" ).contains( "read-only table" ) );
  QVERIFY( LuaTest::run( L, "table.insert(Sparse, 'x')" ).contains( "attempt to change a protected table" ) );
  QCOMPARE( LuaTest::eval( L, "{ walked(Kinds), C.Count }" ), QStringLiteral( "{1=\"7,List,Point\",2=12}" ) );
}

// Provides main() without a GUI application, so the test runs without a display. The include after
// it is needed because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN( TestLuaBridge )
#include "tst_portrayal_lua.moc"
