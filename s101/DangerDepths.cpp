#include "s101/DangerDepths.h"

#include "catalogue/FeatureCatalogue.h"
#include "s101/DepthAreaIndex.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
const QString kSurroundingDepth = QStringLiteral( "surroundingDepth" );
const QString kDefaultClearanceDepth = QStringLiteral( "defaultClearanceDepth" );

//! Which of the two depths a feature type binds.
struct DangerBindings
{
  bool surroundingDepth = false;
  bool defaultClearanceDepth = false;
};

DangerBindings bindingsOf( const FeatureCatalogue &catalogue, const QString &typeName )
{
  DangerBindings bindings;
  const auto type = catalogue.featureTypesByCode.constFind( typeName );
  if ( type == catalogue.featureTypesByCode.constEnd() )
    return bindings;
  for ( const AttributeBinding &binding : type->attributeBindings )
  {
    bindings.surroundingDepth = bindings.surroundingDepth || binding.attributeRef == kSurroundingDepth;
    bindings.defaultClearanceDepth = bindings.defaultClearanceDepth || binding.attributeRef == kDefaultClearanceDepth;
  }
  return bindings;
}

bool hasValue( const S101Feature &feature, const QString &name )
{
  return std::isfinite( feature.attributeDouble( name, std::numeric_limits<double>::quiet_NaN() ) );
}

//! What a danger lacks of the two depths.
struct Needs
{
  bool surroundingDepth = false;
  bool defaultClearanceDepth = false;

  bool any() const { return surroundingDepth || defaultClearanceDepth; }
};

Needs needsOf( const S101Feature &feature, const DangerBindings &bindings )
{
  Needs needs;
  needs.surroundingDepth = bindings.surroundingDepth && !hasValue( feature, kSurroundingDepth );
  needs.defaultClearanceDepth = bindings.defaultClearanceDepth && !hasValue( feature, kDefaultClearanceDepth )
                                && !hasValue( feature, QStringLiteral( "valueOfSounding" ) );
  return needs;
}

//! Dries at low water or lies at its level: no water over it at chart datum.
bool isAtChartDatum( const S101Feature &feature )
{
  const int waterLevel = feature.attributeInt( QStringLiteral( "waterLevelEffect" ), 0 );
  // 6 foul area; 7 foul ground in edition 1 (a type of its own since 2.0).
  const int category = feature.attributeInt( QStringLiteral( "categoryOfObstruction" ), 0 );
  return waterLevel == 4 || waterLevel == 5 || category == 6 || category == 7;
}

void addDerived( S101Feature &feature, const QString &name, double value, const FeatureCatalogue &catalogue )
{
  FeatureAttribute attribute;
  attribute.name = name;
  attribute.value = QString::number( value, 'g', 15 );
  attribute.derived = true;
  feature.addAttribute( attribute, &catalogue );
}
} // namespace

void deriveDangerDepths( VeskS101Dataset &dataset, const FeatureCatalogue *catalogue )
{
  if ( !catalogue )
    return;

  QHash<QString, DangerBindings> bindingsByType;
  std::unique_ptr<DepthAreaIndex> index;
  for ( S101Feature &feature : dataset.features )
  {
    auto bindings = bindingsByType.constFind( feature.typeName );
    if ( bindings == bindingsByType.constEnd() )
      bindings = bindingsByType.insert( feature.typeName, bindingsOf( *catalogue, feature.typeName ) );
    const Needs needs = needsOf( feature, bindings.value() );
    if ( !needs.any() )
      continue;

    // Made with the first danger that needs it: most datasets without dangers never build it.
    if ( !index )
      index = std::make_unique<DepthAreaIndex>( dataset );
    const DepthRange range = index->around( feature );
    if ( needs.surroundingDepth && range.found )
      addDerived( feature, kSurroundingDepth, range.deepest, *catalogue );
    if ( needs.defaultClearanceDepth )
    {
      // Its top is no deeper than the seabed around it, and may be anywhere above.
      const double unknownDepth = isAtChartDatum( feature ) ? 0.0 : 0.01;
      addDerived( feature, kDefaultClearanceDepth, range.found ? std::min( range.shallowest, unknownDepth ) : unknownDepth, *catalogue );
    }
  }
}
