/*
 * Copies each viewing group the catalogue declares into the record form of the manager, keeping
 * the catalogue's order.
 */
#include "portrayal/catalogue/CatalogueViewingGroups.h"

#include "portrayal/catalogue/PortrayalCatalogue.h"

QList<PresentationCore::ViewingGroup> catalogueViewingGroups( const PortrayalCatalogue &catalogue )
{
  QList<PresentationCore::ViewingGroup> groups;
  for ( const CatalogueViewingGroup &declared : catalogue.viewingGroups )
  {
    PresentationCore::ViewingGroup group;
    group.id = declared.id;
    group.name = declared.name;
    // first() must not be called on an empty list, so the empty case is decided beforehand.
    group.category = declared.displayModes.isEmpty() ? QStringLiteral( "Other" ) : declared.displayModes.first();
    group.enabled = declared.id != QLatin1String( "90010" );
    groups.append( group );
  }
  return groups;
}
