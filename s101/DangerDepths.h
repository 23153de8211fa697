#pragma once

class FeatureCatalogue;
class VeskS101Dataset;

/**
 * Gives the dangers of a dataset (the feature types that bind surroundingDepth and
 * defaultClearanceDepth in the Feature Catalogue) the seabed depths that the file leaves out,
 * from the DepthArea and DredgedArea features around them, as derived attribute entries:
 * - surroundingDepth: the deepest least depth of the areas that contain the danger or share some
 *   of its inside (of a line, some of its length); an area it only touches counts only when it
 *   overlaps none (DepthAreaIndex::around); none when no area does;
 * - defaultClearanceDepth, only without a valueOfSounding: 0 for a danger that covers and
 *   uncovers or is awash and for foul ground, else 0.01, or the shallowest least depth of those
 *   areas where that is shallower still (a danger on a drying bank dries with it). A danger of
 *   unknown depth is thus never taken for one with deep water over it.
 * A value the feature carries itself is kept. Without a catalogue nothing is derived.
 */
void deriveDangerDepths( VeskS101Dataset &dataset, const FeatureCatalogue *catalogue );
