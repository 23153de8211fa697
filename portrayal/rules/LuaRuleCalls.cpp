/*
 * Prepares the Lua tables a rule is called with, runs the rule through the sandbox and reads back
 * the drawing instructions it left. Tables stay on the Lua stack and are passed between the
 * methods by index, so the caller keeps them there for the whole feature and pops them afterwards.
 * The context table, the shared metatable and the rule names live in the registry until reset().
 * Work is measured as differences of the sandbox's running counter: beginDataset() sets the base,
 * beginFeature() and endFeature() enclose each feature, and stop() and datasetWorkSpent() use the
 * totals to decide which rules are barred.
 */
#include "portrayal/rules/LuaRuleCalls.h"

#include "portrayal/catalogue/ContextParameter.h"
#include "portrayal/rules/LuaHostFunctions.h"
#include "portrayal/rules/LuaKeys.h"
#include "portrayal/rules/LuaSandbox.h"
#include "portrayal/rules/LuaTableWriter.h"

#include <lua.hpp>

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace
{
// Room for the drawing instructions of most features: the array is not grown (and rehashed) item by item.
constexpr int InstructionSlots = 8;

// The live value of a context parameter, else its default converted by its type.
QVariant contextValue( const ContextParameter &parameter, const QHash<QString, QVariant> &values )
{
  const auto live = values.constFind( parameter.id );
  // A key that is present but holds an invalid QVariant counts as absent, so the default applies.
  if ( live != values.constEnd() && live.value().isValid() )
    return live.value();
  const QString &text = parameter.defaultValue;
  switch ( parameter.type )
  {
    case ContextParameterType::Boolean:
      // "TRUE", "true" and "1" give true; any other text, the empty one included, gives false.
      return text.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 || text == QLatin1String( "1" );
    case ContextParameterType::Integer:
      // Text that is no number gives 0, as does the conversion to double below; no error is
      // reported.
      return text.toInt( nullptr, 10 );
    case ContextParameterType::Real:
      return text.toDouble();
    default:
      return text;
  }
}
} // namespace

LuaRuleCalls::LuaRuleCalls( LuaSandbox &sandbox, LuaTableWriter &tables )
  : sandbox( sandbox )
  , tables( tables )
  , contextTableRef( LUA_NOREF )
  , portrayalMetatableRef( LUA_NOREF )
{}

// The registry slots are forgotten without luaL_unref, because they went with the state that held
// them. In a new state the same numbers could name other values, so nothing that stores one may
// survive this call.
void LuaRuleCalls::reset()
{
  stopped.clear();
  stepStops.clear();
  datasetStops.clear();
  featureRule.clear();
  nameRefs.clear();
  // A hit here never looks into nameRefs, so both caches have to be emptied together.
  recentNames.fill( RecentName() );
  instructionTexts.clear();
  contextTableRef = LUA_NOREF;
  portrayalMetatableRef = LUA_NOREF;
  contextDirty = true;
}

lua_State *LuaRuleCalls::state() const
{
  return sandbox.state();
}

// On success the table is left on top of the stack for the caller to pop, and index is its
// absolute position. On failure nothing is pushed and index is unchanged.
bool LuaRuleCalls::newFeatureTable( int &index, int fields )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 4 ) )
    return false;
  lua_createtable( L, 0, fields );
  index = lua_gettop( L );
  return true;
}

bool LuaRuleCalls::newPortrayalTable( int &index )
{
  lua_State *L = state();
  // The deepest point below needs four slots: the portrayal table, the metatable, its method table
  // and one function.
  if ( !L || !lua_checkstack( L, 4 ) )
    return false;
  lua_createtable( L, 0, 4 );
  index = lua_gettop( L );
  lua_createtable( L, InstructionSlots, 0 );
  LuaKeys::set( L, index, LuaKey::DrawingInstructions );
  // The methods come from one metatable that every portrayal table shares.
  if ( portrayalMetatableRef == LUA_NOREF )
  {
    const struct
    {
      const char *name;
      lua_CFunction function;
    } functions[] = {
      { "AddInstructions", LuaHost::addInstructions },
      { "AddTextInstruction", LuaHost::addTextInstruction },
      { "GetColocatedTextCount", LuaHost::getColocatedTextCount },
      { "GetFeatureName", LuaHost::getFeatureName },
      { "SimpleLineStyle", LuaHost::simpleLineStyle },
      { "AddSpatialReference", LuaHost::addSpatialReference },
    };
    // Two slots: __index and the __metatable field that sealing adds.
    lua_createtable( L, 0, 2 );
    lua_createtable( L, 0, static_cast<int>( std::size( functions ) ) );
    for ( const auto &f : functions )
    {
      lua_pushcfunction( L, f.function );
      lua_setfield( L, -2, f.name );
    }
    lua_setfield( L, -2, "__index" );
    // A rule that could reach it would change the methods of every later rule call.
    LuaSandbox::sealMetatable( L );
    // luaL_ref pops the metatable, so the portrayal table is on top again whether the metatable
    // was just built or already cached.
    portrayalMetatableRef = luaL_ref( L, LUA_REGISTRYINDEX );
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, portrayalMetatableRef );
  lua_setmetatable( L, index );
  return true;
}

void LuaRuleCalls::linkPortrayal( int featureTable, int portrayalTable )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 2 ) )
    return;
  // The push below shifts relative indices: -1 would then name the pushed copy. The portrayal
  // index needs no conversion, since it is used by that first push.
  featureTable = LuaSandbox::absoluteIndex( L, featureTable );
  lua_pushvalue( L, portrayalTable );
  LuaKeys::set( L, featureTable, LuaKey::FeaturePortrayal );
}

void LuaRuleCalls::resetDrawingInstructions( int portrayalTable )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 2 ) )
    return;
  portrayalTable = LuaSandbox::absoluteIndex( L, portrayalTable );
  // A new table replaces the old one instead of being emptied, so a reference a rule kept to the
  // old table no longer reaches what is collected.
  lua_createtable( L, InstructionSlots, 0 );
  LuaKeys::set( L, portrayalTable, LuaKey::DrawingInstructions );
}

void LuaRuleCalls::appendDrawingInstruction( int portrayalTable, const QByteArray &instruction )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 4 ) )
    return;
  LuaHost::appendInstruction( L, LuaSandbox::absoluteIndex( L, portrayalTable ), instruction.constData(),
                              static_cast<size_t>( instruction.size() ) );
}

// Builds the table once and then hands out the same one. On success it leaves one value on the
// stack, cached or new.
bool LuaRuleCalls::pushContextTable( const ContextParameterList &parameters, const QHash<QString, QVariant> &values, int &index )
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 4 ) )
    return false;

  // While the cache holds, parameters and values are not looked at: whoever changes either must
  // call setContextDirty( true ), or the rules go on seeing the old context.
  if ( !contextDirty && contextTableRef != LUA_NOREF )
  {
    lua_rawgeti( L, LUA_REGISTRYINDEX, contextTableRef );
    index = lua_gettop( L );
    return true;
  }

  // The slot is given back before the new table takes one; otherwise each context change would
  // keep another old table alive.
  if ( contextTableRef != LUA_NOREF )
    luaL_unref( L, LUA_REGISTRYINDEX, contextTableRef );
  contextTableRef = LUA_NOREF;

  lua_createtable( L, 0, parameters.parameters.size() );
  index = lua_gettop( L );

  for ( const ContextParameter &parameter : parameters.parameters )
  {
    if ( parameter.id.isEmpty() )
      continue;
    // The parameter's type, not the live value's, decides what Lua sees: a live string "12" for an
    // Integer parameter arrives as the number 12.
    const QVariant value = contextValue( parameter, values );
    const QByteArray name = parameter.id.toUtf8();
    switch ( parameter.type )
    {
      case ContextParameterType::Boolean:
        tables.set( index, name.constData(), LuaValue::boolean( value.toBool() ) );
        break;
      case ContextParameterType::Integer:
        tables.set( index, name.constData(), LuaValue::integer( value.toInt() ) );
        break;
      case ContextParameterType::Real:
        tables.set( index, name.constData(), LuaValue::scaledDecimal( value.toDouble() ) );
        break;
      default:
        tables.set( index, name.constData(), LuaValue::string( value.toString() ) );
        break;
    }
  }

  // Every rule call gets this table until the context changes: no rule may change what the next one sees.
  sandbox.freezeTable( index );
  // luaL_ref pops what it stores, so a copy is pushed for it and the original stays at index for
  // the caller.
  lua_pushvalue( L, index );
  contextTableRef = luaL_ref( L, LUA_REGISTRYINDEX );
  contextDirty = false;
  return true;
}

// The stack is as high on return as on entry, on success and on every failure, so the three tables
// keep their positions for the next call.
bool LuaRuleCalls::call( const QByteArray &ruleName, int featureTable, int portrayalTable, int contextTable, QString &error,
                         const QVector<QVariant> &extraArguments, QVariant *result )
{
  lua_State *L = state();
  if ( !L )
  {
    error = QStringLiteral( "Lua state not initialized" );
    return false;
  }
  // The function, three tables and the extra arguments, with one slot to spare: two extra
  // arguments use six of seven.
  if ( !lua_checkstack( L, 5 + extraArguments.size() ) )
  {
    error = QStringLiteral( "Lua stack exhausted" );
    return false;
  }
  // Tested before anything is pushed, so a barred rule costs no Lua work, however many features
  // still ask for it.
  const auto barred = stopped.constFind( ruleName );
  if ( barred != stopped.constEnd() )
  {
    error = QStringLiteral( "'%1' is not run again: %2" ).arg( QString::fromUtf8( ruleName ), barred.value() );
    return false;
  }
  featureTable = LuaSandbox::absoluteIndex( L, featureTable );
  portrayalTable = LuaSandbox::absoluteIndex( L, portrayalTable );
  contextTable = LuaSandbox::absoluteIndex( L, contextTable );

  pushRuleFunction( ruleName );
  // A missing global arrives as nil and has to be popped too. This failure does not bar the rule,
  // as no bound was reached.
  if ( !lua_isfunction( L, -1 ) )
  {
    lua_pop( L, 1 );
    error = QStringLiteral( "'%1' is not a Lua function" ).arg( QString::fromUtf8( ruleName ) );
    return false;
  }
  lua_pushvalue( L, featureTable );
  lua_pushvalue( L, portrayalTable );
  lua_pushvalue( L, contextTable );
  for ( const QVariant &argument : extraArguments )
    pushArgument( argument );
  bool limitReached = false;
  const RulePrintLog::Naming naming( sandbox.printLog(), ruleName, true );
  // The counter also holds earlier calls, so only the difference to this value belongs to this
  // call.
  const qint64 workBefore = sandbox.workDone();
  if ( !sandbox.call( 3 + extraArguments.size(), 1, error, &limitReached ) )
  {
    // A rule stopped by a bound would be stopped again for every feature: one stop costs one bound,
    // and the dataset no more than stoppedCallCharge().
    if ( limitReached )
    {
      stop( ruleName, error );
      // With a budget of 40,000,000 the charge is 10,000,000: a stopped call that spent 12,000,000
      // has 2,000,000 forgiven. One that spent 3,000,000 counts in full, and the maximum with 0
      // keeps the difference from becoming an extra charge.
      stoppedWorkForgiven += std::max<qint64>( 0, sandbox.workDone() - workBefore - stoppedCallCharge() );
    }
    return false;
  }
  // Exactly one result was asked for, so a rule that returns nothing leaves nil here and the pop
  // below is right in either case.
  if ( result )
    *result = toVariant( -1 );
  lua_pop( L, 1 );
  return true;
}

// Finds the name's registry slot, first by the address of its bytes, then by hash, and creates it
// on first use. Pushes one value, which is nil when no such global exists.
void LuaRuleCalls::pushRuleFunction( const QByteArray &name )
{
  lua_State *L = state();
  // The low four bits are dropped before choosing one of 64 entries: address 0x1230 gives 291, and
  // 291 % 64 is entry 35. Names that share an entry replace each other, which costs a hash lookup
  // but no wrong result.
  RecentName &recent = recentNames[( reinterpret_cast<std::uintptr_t>( name.constData() ) >> 4 ) % recentNames.size()];
  // The address alone proves nothing, since freed memory may hold another name later; the bytes
  // are compared as well.
  if ( recent.ref <= 0 || recent.name != name )
  {
    auto ref = nameRefs.constFind( name );
    if ( ref == nameRefs.constEnd() )
    {
      lua_pushstring( L, name.constData() );
      ref = nameRefs.insert( name, luaL_ref( L, LUA_REGISTRYINDEX ) );
    }
    recent = { name, ref.value() };
  }
  lua_rawgeti( L, LUA_REGISTRYINDEX, recent.ref );
  // Not a raw read: once the globals are sealed their table is empty, and the functions are found
  // through its __index.
  lua_gettable( L, LUA_GLOBALSINDEX );
}

// Pushes exactly one value whatever the type, because call() tells Lua the argument count from the
// size of the list.
void LuaRuleCalls::pushArgument( const QVariant &value )
{
  lua_State *L = state();
  switch ( value.userType() )
  {
    case QMetaType::Bool:
      lua_pushboolean( L, value.toBool() );
      break;
    case QMetaType::Int:
    case QMetaType::Double:
      lua_pushnumber( L, value.toDouble() );
      break;
    case QMetaType::QByteArray:
    {
      const QByteArray text = value.toByteArray();
      lua_pushlstring( L, text.constData(), static_cast<size_t>( text.size() ) );
      break;
    }
    case QMetaType::QString:
    {
      const QByteArray text = value.toString().toUtf8();
      lua_pushlstring( L, text.constData(), static_cast<size_t>( text.size() ) );
      break;
    }
    default:
      // Types not listed above end here as well, a 64-bit integer among them.
      lua_pushnil( L );
      break;
  }
}

QVariant LuaRuleCalls::toVariant( int index ) const
{
  lua_State *L = state();
  // The actual type decides, so the string "12" stays a string although Lua would convert it to a
  // number.
  switch ( lua_type( L, index ) )
  {
    case LUA_TBOOLEAN:
      return QVariant( lua_toboolean( L, index ) != 0 );
    case LUA_TNUMBER:
      return QVariant( static_cast<double>( lua_tonumber( L, index ) ) );
    case LUA_TSTRING:
    {
      size_t length = 0;
      const char *text = lua_tolstring( L, index, &length );
      // Copied with its length: the bytes belong to Lua and may go once the value is popped, and a
      // zero byte inside does not end the text.
      return QVariant( QByteArray( text, static_cast<int>( length ) ) );
    }
    default:
      return QVariant();
  }
}

void LuaRuleCalls::collectDrawingInstructions( int portrayalTable, QStringList &out )
{
  out.clear();
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 3 ) )
    return;
  portrayalTable = LuaSandbox::absoluteIndex( L, portrayalTable );
  LuaKeys::get( L, portrayalTable, LuaKey::DrawingInstructions );
  if ( lua_istable( L, -1 ) )
  {
    // The raw length, without metamethods. Entries that are neither string nor number are skipped
    // below: { "A", true, 5 } gives "A" and "5".
    const int count = static_cast<int>( lua_objlen( L, -1 ) );
    out.reserve( count );
    for ( int i = 1; i <= count; ++i )
    {
      lua_rawgeti( L, -1, i );
      const int type = lua_type( L, -1 );
      if ( type == LUA_TSTRING || type == LUA_TNUMBER )
      {
        size_t length = 0;
        // Converting a number changes the stack slot, not the table, which keeps its number.
        const char *text = lua_tolstring( L, -1, &length );
        out.append( instructionTexts.text( text, length ) );
      }
      lua_pop( L, 1 );
    }
  }
  // Pops whatever the field held, also when it was no table.
  lua_pop( L, 1 );
}

bool LuaRuleCalls::collectBoundedInstructions( int portrayalTable, QStringList &out, QString &error )
{
  out.clear();
  lua_State *L = state();
  // Without a state or stack room there is nothing to collect: this counts as success with an
  // empty list, and error is not touched.
  if ( !L || !lua_checkstack( L, 3 ) )
    return true;
  // Measured in the Lua state first: an output past the bounds is never copied. The strings
  // stay in the table on the stack meanwhile, so their addresses hold until it is popped.
  portrayalTable = LuaSandbox::absoluteIndex( L, portrayalTable );
  LuaKeys::get( L, portrayalTable, LuaKey::DrawingInstructions );
  struct Entry
  {
    int index;
    const char *text; //!< null for a number, converted once the bounds have passed
    size_t length;
  };
  QVarLengthArray<Entry, 32> entries;
  qint64 count = 0;
  qint64 bytes = 0;
  if ( lua_istable( L, -1 ) )
  {
    count = static_cast<qint64>( lua_objlen( L, -1 ) );
    // Too many entries end the loop before the first is read, and too many bytes end it after the
    // entry that passed the bound. Either way the totals given to charge() are already past it.
    for ( qint64 i = 1; i <= count && count <= RuleOutputBounds::FeatureInstructions && bytes <= RuleOutputBounds::FeatureBytes; ++i )
    {
      lua_rawgeti( L, -1, static_cast<int>( i ) );
      // A number becomes at most 32 characters.
      const int type = lua_type( L, -1 );
      if ( type == LUA_TSTRING )
      {
        size_t length = 0;
        const char *text = lua_tolstring( L, -1, &length );
        bytes += static_cast<qint64>( length );
        entries.append( { static_cast<int>( i ), text, length } );
      }
      else if ( type == LUA_TNUMBER )
      {
        // Ten numbers and one string of 100 bytes are charged as 420 bytes.
        bytes += 32;
        // Converting it now would make a string held only by the slot popped below, whose address
        // might not last; the index is kept to read it again.
        entries.append( { static_cast<int>( i ), nullptr, 0 } );
      }
      lua_pop( L, 1 );
    }
  }
  // The charge comes before the first copy, so a refused output leaves out empty.
  error = bounds.charge( count, bytes );
  if ( !error.isEmpty() )
  {
    lua_pop( L, 1 );
    return false;
  }
  // The copy is the host's work on the rule's output: the dataset's work counts it.
  sandbox.chargeHostBytes( static_cast<std::size_t>( bytes ) );
  out.reserve( entries.size() );
  for ( const Entry &entry : entries )
  {
    if ( entry.text )
    {
      out.append( instructionTexts.text( entry.text, entry.length ) );
      continue;
    }
    lua_rawgeti( L, -1, entry.index );
    size_t length = 0;
    const char *text = lua_tolstring( L, -1, &length );
    out.append( instructionTexts.text( text, length ) );
    lua_pop( L, 1 );
  }
  lua_pop( L, 1 );
  return true;
}

// Belongs between features, not inside one: endFeature() subtracts the forgiveness noted at the
// feature's start, which no longer fits once the total is set to 0.
void LuaRuleCalls::beginDataset()
{
  bounds.beginDataset();
  sandbox.printLog().beginDataset();
  workAtDatasetStart = sandbox.workDone();
  stoppedWorkForgiven = 0;
  // Only stops for a share of the dataset's budget are lifted. A rule that a bound of the sandbox
  // stopped stays barred until reset().
  for ( const QByteArray &rule : qAsConst( datasetStops ) )
    stopped.remove( rule );
  datasetStops.clear();
  workByRule.clear();
  featuresCharged = 0;
  stepStops.clear();
  allRulesStopped = false;
}

RulePrintLog &LuaRuleCalls::printLog()
{
  return sandbox.printLog();
}

qint64 LuaRuleCalls::datasetWork() const
{
  // With the counter at 50 million, 20 million at the dataset's start and 2 million forgiven, 28
  // million count.
  return sandbox.workDone() - workAtDatasetStart - stoppedWorkForgiven;
}

bool LuaRuleCalls::datasetWorkSpent()
{
  if ( allRulesStopped )
    return true;
  // A spender is looked for only past the budget, and at most one is stopped per call.
  // stopTopSpender() succeeds only if the remaining work fits the budget, so the dataset can go on
  // at once.
  if ( datasetWork() <= workBudget || stopTopSpender() )
    return false;
  allRulesStopped = true;
  return true;
}

bool LuaRuleCalls::stopTopSpender()
{
  // The running rule that spent the most; of equals, the first name, so that the outcome is the same every time.
  auto top = workByRule.end();
  for ( auto it = workByRule.begin(); it != workByRule.end(); ++it )
  {
    if ( stopped.contains( it.key() ) )
      continue;
    // The order of a QHash is not fixed, so without the comparison of names equal spenders could
    // be chosen differently from run to run.
    if ( top == workByRule.end() || it->work > top->work || ( it->work == top->work && it.key() < top.key() ) )
      top = it;
  }
  // Without other rules' features beside it, its work cannot be told from the work common to all.
  if ( top == workByRule.end() || featuresCharged == top->features )
    return false;
  const qint64 spent = datasetWork();
  // A rule whose features cost no more than a few times what the others' do is no cause: the work
  // is common to all of them (a slow step, the catalogue's arrays), and stopping one rule after
  // another would help none.
  const double costPerFeature = static_cast<double>( top->work ) / static_cast<double>( top->features );
  const double othersPerFeature = static_cast<double>( spent - top->work ) / static_cast<double>( featuresCharged - top->features );
  if ( costPerFeature <= 4 * othersPerFeature )
    return false;
  // It counts a stopped call's charge from now on: the others go on, unless that still leaves no room.
  const qint64 forgiven = top->work - stoppedCallCharge();
  // In that example 26 million are forgiven and 16 remain, so the rule is stopped, with a share of
  // 85 %. A rule that spent no more than the charge has nothing to forgive, and stopping it would
  // free no budget.
  if ( forgiven <= 0 || spent - forgiven > workBudget )
    return false;
  stopped.insert( top.key(), QStringLiteral( "instruction budget of %1 per dataset spent, %2 % of it by this rule" )
                               .arg( workBudget )
                               .arg( top->work * 100 / spent ) );
  stoppedWorkForgiven += forgiven;
  // Lowered by the same amount as the dataset's total, so that later shares and comparisons still
  // fit together.
  top->work = stoppedCallCharge();
  datasetStops.insert( top.key() );
  return true;
}

QString LuaRuleCalls::datasetWorkShares() const
{
  // The work is stored negated: an ascending sort then puts the largest first and orders equal
  // ones by name.
  QList<QPair<qint64, QByteArray>> ranked;
  for ( auto it = workByRule.cbegin(); it != workByRule.cend(); ++it )
  {
    if ( it->work > 0 )
      ranked.append( { -it->work, it.key() } );
  }
  std::sort( ranked.begin(), ranked.end() );
  // At least 1, as it is a divisor below. Shares are rounded down: 10 million of 16 give 62 %.
  const qint64 spent = std::max<qint64>( 1, datasetWork() );
  QStringList shares;
  for ( int i = 0; i < std::min( 3, static_cast<int>( ranked.size() ) ); ++i )
    shares.append( QStringLiteral( "%1 %2 %" ).arg( QString::fromUtf8( ranked[i].second ) ).arg( -ranked[i].first * 100 / spent ) );
  return shares.join( QLatin1String( ", " ) );
}

void LuaRuleCalls::stop( const QByteArray &ruleName, const QString &error )
{
  // Outside a feature there is no other rule to hold responsible, so the one called is barred
  // itself.
  if ( featureRule.isEmpty() || ruleName == featureRule )
  {
    stopped.insert( ruleName, error );
    return;
  }
  // A step stopped on one feature most likely met what that feature's rule left there (its tables,
  // its methods): the rule is stopped; the step only when it stops on the features of another rule too.
  if ( !stopped.contains( featureRule ) )
    stopped.insert( featureRule, QStringLiteral( "%1 stopped on its feature: %2" ).arg( QString::fromUtf8( ruleName ), error ) );
  // If "Default" stops on a feature of A, only A is barred; if it then stops on one of B, both B
  // and "Default" are. As a set, repeated stops on the same rule's features count once.
  QSet<QByteArray> &rules = stepStops[ruleName];
  rules.insert( featureRule );
  if ( rules.size() > 1 )
    stopped.insert( ruleName, error );
}

// Features do not nest: a second call before endFeature() overwrites the first one's starting
// values.
void LuaRuleCalls::beginFeature( const QByteArray &ruleName )
{
  featureRule = ruleName;
  workAtFeatureStart = sandbox.workDone();
  forgivenAtFeatureStart = stoppedWorkForgiven;
}

void LuaRuleCalls::endFeature()
{
  RuleWork &charged = workByRule[featureRule];
  // What was forgiven during the feature is taken off, as it is in datasetWork(): 15 million of
  // work with 2 million forgiven charge the rule 13 million.
  charged.work += sandbox.workDone() - workAtFeatureStart - ( stoppedWorkForgiven - forgivenAtFeatureStart );
  ++charged.features;
  ++featuresCharged;
  // From now until the next beginFeature(), stop() bars the function it is given.
  featureRule.clear();
}

int LuaRuleCalls::drawingInstructionCount( int portrayalTable ) const
{
  lua_State *L = state();
  if ( !L || !lua_checkstack( L, 2 ) )
    return 0;
  portrayalTable = LuaSandbox::absoluteIndex( L, portrayalTable );
  LuaKeys::get( L, portrayalTable, LuaKey::DrawingInstructions );
  // Counts entries of any type, so it can exceed the number of strings collected; a field that is
  // no table counts as 0.
  const int count = lua_istable( L, -1 ) ? static_cast<int>( lua_objlen( L, -1 ) ) : 0;
  lua_pop( L, 1 );
  return count;
}
