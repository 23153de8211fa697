/*
 * Gathers one candidate value per attribute name in a single pass, then picks each limit from its
 * pair of candidates.
 */
#include "portrayal/rules/FeatureScaleLimits.h"

#include "portrayal/rules/AttributeNames.h"
#include "s101/S101Feature.h"

FeatureScaleLimits::FeatureScaleLimits( const S101Feature &feature )
{
  // The alias counts where the name has none (or INT_MIN, which reads as absent).
  static const QLatin1String names[] = { QLatin1String( "scaleminimum" ), QLatin1String( "scamin" ),
                                         QLatin1String( "scalemaximum" ), QLatin1String( "scamax" ) };
  int values[4] = { INT_MIN, INT_MIN, INT_MIN, INT_MIN };
  bool found[4] = { false, false, false, false };
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    for ( int n = 0; n < 4; ++n )
    {
      if ( found[n] || !isAttributeNamed( attribute.name, names[n] ) )
        continue;
      bool ok = false;
      const int value = attribute.value.toInt( &ok, 10 );
      // Text that is no integer, such as "12a", leaves the slot open for a later attribute of the
      // same name.
      if ( ok )
      {
        values[n] = value;
        found[n] = true;
      }
      break;
    }
  }
  // With only scamin = 22000 present, values[0] stays INT_MIN and minimum becomes 22000.
  minimum = values[0] != INT_MIN ? values[0] : values[1];
  maximum = values[2] != INT_MIN ? values[2] : values[3];
}
