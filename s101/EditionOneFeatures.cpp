#include "s101/EditionOneFeatures.h"

#include "catalogue/FeatureCatalogue.h"
#include "s101/DangerDepths.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

namespace
{
//! One edition-1 type and the 2.0.0 type that portrays it; a split type names the
//! category attribute and value that choose the successor, and what the successor is told of it.
struct Succession
{
  const char *editionOneType;
  const char *successor;
  const char *categoryAttribute = nullptr;
  int category = 0;
  //! An attribute of the successor that keeps the category's meaning, and its value.
  const char *successorAttribute = nullptr;
  const char *successorValue = nullptr;
};

// Each successor exists in the 2.0.0 Feature Catalogue and binds the attributes that the
// edition-1 features carry at top level. Mooring facilities of other categories (tie-up walls,
// chains and cables) have no single successor and keep their name.
const Succession kSuccessions[] = {
  { "BuoyCardinal", "CardinalBuoy" },
  { "BuoyLateral", "LateralBuoy" },
  { "BuoySafeWater", "SafeWaterBuoy" },
  { "BuoyIsolatedDanger", "IsolatedDangerBuoy" },
  { "BuoySpecialPurposeGeneral", "SpecialPurposeGeneralBuoy" },
  { "BuoyInstallation", "InstallationBuoy" },
  // The buoy that marks a new danger (an emergency wreck marking buoy) went by either name.
  { "BuoyNewDangerMarking", "EmergencyWreckMarkingBuoy" },
  { "BuoyEmergencyWreckMarking", "EmergencyWreckMarkingBuoy" },
  { "BeaconCardinal", "CardinalBeacon" },
  { "BeaconLateral", "LateralBeacon" },
  { "BeaconSafeWater", "SafeWaterBeacon" },
  { "BeaconIsolatedDanger", "IsolatedDangerBeacon" },
  { "BeaconSpecialPurposeGeneral", "SpecialPurposeGeneralBeacon" },
  { "RestrictedAreaNavigational", "RestrictedArea" },
  { "RestrictedAreaRegulatory", "RestrictedArea" },
  { "TrafficSeparationZone", "SeparationZoneOrLine" },
  { "MooringWarpingFacility", "Dolphin", "categoryOfMooringWarpingFacility", 1 },
  { "MooringWarpingFacility", "Dolphin", "categoryOfMooringWarpingFacility", 2, "categoryOfDolphin", "2" },
  { "MooringWarpingFacility", "Bollard", "categoryOfMooringWarpingFacility", 3 },
  { "MooringWarpingFacility", "Pile", "categoryOfMooringWarpingFacility", 5 },
  { "MooringWarpingFacility", "MooringBuoy", "categoryOfMooringWarpingFacility", 7 },
};

const Succession *findSuccession( const S101Feature &feature )
{
  for ( const Succession &succession : kSuccessions )
  {
    if ( feature.typeName != QLatin1String( succession.editionOneType ) )
      continue;
    if ( !succession.categoryAttribute
         || feature.attributeInt( QLatin1String( succession.categoryAttribute ), 0 ) == succession.category )
      return &succession;
  }
  return nullptr;
}

bool isEditionTwoType( const QString &typeName, const FeatureCatalogue *catalogue )
{
  return catalogue && catalogue->featureTypesByCode.contains( typeName );
}
} // namespace

namespace EditionOneFeatures
{
bool isBeforeEditionTwo( const QString &productEdition )
{
  bool ok = false;
  const int major = productEdition.trimmed().section( QLatin1Char( '.' ), 0, 0 ).toInt( &ok );
  return ok && major < 2;
}

void adapt( VeskS101Dataset &dataset, const FeatureCatalogue *catalogue )
{
  if ( !dataset.dsid || !isBeforeEditionTwo( QString::fromStdString( dataset.dsid->pred ) ) )
    return;
  for ( S101Feature &feature : dataset.features )
  {
    const Succession *succession = isEditionTwoType( feature.typeName, catalogue ) ? nullptr : findSuccession( feature );
    if ( !succession )
      continue;
    feature.fileTypeName = feature.typeName;
    feature.typeName = QString::fromLatin1( succession->successor );
    const QLatin1String attribute( succession->successorAttribute );
    if ( succession->successorAttribute && feature.attributeInt( attribute, 0 ) == 0 )
    {
      FeatureAttribute derived;
      derived.name = attribute;
      derived.value = QLatin1String( succession->successorValue );
      derived.derived = true;
      feature.addAttribute( derived, catalogue );
    }
  }
  deriveDangerDepths( dataset, catalogue );
}
} // namespace EditionOneFeatures
