#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class LuaBridge;

/**
 * The work that the catalogue's own entry point (main.lua) does for each feature around
 * its rule, which the rules rely on and the engine would otherwise skip, because it calls
 * the rules directly. Every step calls the catalogue's function of the same name:
 *
 * - before the rule, ProcessFixedAndPeriodicDates adds the feature's date ranges;
 * - after the rule, PortrayFeatureName names a feature whose rule never asked for its
 *   name, ProcessNauticalInformation adds the information marker and, for a dated
 *   feature, AddDateDependentSymbol the date marker. After "Default" the name is left out.
 *
 * A step whose function the loaded rules lack is skipped.
 */
class EntryPointSteps
{
  public:
    //! Which of the step functions the loaded rules define.
    struct Functions
    {
      bool dates = false;
      bool featureName = false;
      bool nauticalInformation = false;
      bool dateSymbol = false;

      //! Looks the functions up once, after the rules are loaded.
      static Functions lookUp( const LuaBridge &bridge );
    };

    //! The tables of one rule call by stack index; the bridge must outlive the object.
    EntryPointSteps( LuaBridge &bridge, const Functions &functions, int featureTable, int portrayalTable, int contextTable );

    //! Before the rule; false with \a error on a Lua error.
    bool addDateRanges( QString &error );

    /**
     * After a rule (\a afterDefault false) or "Default" that returned \a viewingGroup;
     * false with \a error on a Lua error.
     */
    bool addMarkers( const QVariant &viewingGroup, bool afterDefault, QString &error );

    //! True when the last addDateRanges found a date range.
    bool isDateDependent() const { return dateDependent; }

  private:
    LuaBridge &bridge;
    const Functions &functions;
    int featureTable;
    int portrayalTable;
    int contextTable;
    bool dateDependent = false;
};
