/*
 * Calls the catalogue's Lua step functions around a rule, each with the same feature, portrayal
 * and context tables. Functions, filled by lookUp(), decides which steps run. addDateRanges() has
 * to come before addMarkers(), because it leaves in dateDependent the answer that the date symbol
 * step reads. The first call that fails ends its method with false, and the steps after it do not
 * run.
 */
#include "portrayal/rules/EntryPointSteps.h"

#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/LuaKeys.h"

namespace
{
const QByteArray datesFunction = QByteArrayLiteral( "ProcessFixedAndPeriodicDates" );
const QByteArray featureNameFunction = QByteArrayLiteral( "PortrayFeatureName" );
const QByteArray nauticalInformationFunction = QByteArrayLiteral( "ProcessNauticalInformation" );
const QByteArray dateSymbolFunction = QByteArrayLiteral( "AddDateDependentSymbol" );

// The entry point's text group, priority and style of a name the rule did not place itself.
constexpr int nameTextViewingGroup = 32;
constexpr int nameTextPriority = 24;
const QByteArray nameTextStyle = QByteArrayLiteral( "TextAlignHorizontal:Center;TextAlignVertical:Top;LocalOffset:0,-3.51;FontColor:CHBLK" );
} // namespace

EntryPointSteps::Functions EntryPointSteps::Functions::lookUp( const LuaBridge &bridge )
{
  Functions functions;
  functions.dates = bridge.hasGlobalFunction( datesFunction );
  functions.featureName = bridge.hasGlobalFunction( featureNameFunction );
  functions.nauticalInformation = bridge.hasGlobalFunction( nauticalInformationFunction );
  functions.dateSymbol = bridge.hasGlobalFunction( dateSymbolFunction );
  return functions;
}

// The functions argument is held by reference as well, so it has to outlive this object too.
EntryPointSteps::EntryPointSteps( LuaBridge &bridge, const Functions &functions, int featureTable, int portrayalTable,
                                  int contextTable )
  : bridge( bridge )
  , functions( functions )
  , featureTable( featureTable )
  , portrayalTable( portrayalTable )
  , contextTable( contextTable )
{}

bool EntryPointSteps::addDateRanges( QString &error )
{
  // Cleared first, so that a missing function or a failed call does not leave the answer of an
  // earlier call standing.
  dateDependent = false;
  if ( !functions.dates )
    return true;
  QVariant result;
  if ( !bridge.ruleCalls().call( datesFunction, featureTable, portrayalTable, contextTable, error, {}, &result ) )
    return false;
  // An invalid QVariant converts to false, so a result that was never set counts as no date range.
  dateDependent = result.toBool();
  return true;
}

bool EntryPointSteps::addMarkers( const QVariant &viewingGroup, bool afterDefault, QString &error )
{
  // The rule asked for the name when it called GetFeatureName, found or not.
  if ( !afterDefault && functions.featureName && !bridge.tables().rawIsTrue( portrayalTable, LuaKey::GetFeatureNameCalled ) )
  {
    // A vector: the arguments in one allocation, where a QVariantList makes one per item.
    const QVector<QVariant> arguments { nameTextViewingGroup, nameTextPriority, viewingGroup, QVariant(), nameTextStyle };
    if ( !bridge.ruleCalls().call( featureNameFunction, featureTable, portrayalTable, contextTable, error, arguments ) )
      return false;
  }
  if ( functions.nauticalInformation
       && !bridge.ruleCalls().call( nauticalInformationFunction, featureTable, portrayalTable, contextTable, error, { viewingGroup } ) )
    return false;
  // After "Default" a dated feature still gets both markers, since afterDefault holds back only
  // the name.
  if ( dateDependent && functions.dateSymbol
       && !bridge.ruleCalls().call( dateSymbolFunction, featureTable, portrayalTable, contextTable, error, { viewingGroup } ) )
    return false;
  return true;
}
