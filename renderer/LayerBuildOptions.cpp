/*
 * Brings build options into their allowed range and applies the viewing group filter, which is off
 * while unset.
 */
#include "renderer/LayerBuildOptions.h"

#include "renderer/ViewingGroupFilter.h"

namespace S101Renderer
{
void LayerBuildOptions::setSymbolSizeMultiplier( int multiplier )
{
  symbolSizeMultiplier = multiplier <= 1 ? 1 : ( multiplier == 2 ? 2 : 4 );
}

void LayerBuildOptions::setSoundingThinning( double factor )
{
  soundingThinning = factor > 0.0 ? factor : 0.0;
}

bool LayerBuildOptions::drawsViewingGroup( const QString &groupId ) const
{
  // The unset case must come first, as an unset optional may not be read. A set but empty one
  // contains no group.
  return !enabledViewingGroups || enabledViewingGroups->contains( groupId );
}

void LayerBuildOptions::removeHiddenInstructions( QList<DrawingInstruction> &instructions ) const
{
  if ( enabledViewingGroups )
    removeDisabledGroups( instructions, *enabledViewingGroups );
}
} // namespace S101Renderer
