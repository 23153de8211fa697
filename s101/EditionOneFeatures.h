#pragma once

#include <QString>

class FeatureCatalogue;
class VeskS101Dataset;

/**
 * Datasets of S-101 product edition 1.x read with the 2.0.0 catalogues. Edition 2.0 renamed some
 * feature types (BuoyCardinal became CardinalBuoy, ...) and replaced the seabed evaluation around
 * dangers by two attributes; features of an older dataset take the new names and get those
 * attributes, so that the 2.0.0 rules portray them as they were meant to be.
 */
namespace EditionOneFeatures
{
//! True for a product edition (DSID PRED, "1.1", "1.0.2") below 2.0; false when it does not read as one.
bool isBeforeEditionTwo( const QString &productEdition );

/**
 * For a dataset of an edition before 2.0: renames the types that 2.0.0 renamed and derives the
 * dangers' seabed depths (deriveDangerDepths). A type that \a catalogue knows keeps its name;
 * without a catalogue the types are renamed but nothing is derived. A later edition is left
 * exactly as it is.
 */
void adapt( VeskS101Dataset &dataset, const FeatureCatalogue *catalogue );
} // namespace EditionOneFeatures
