#pragma once

#include <QString>

class S101Feature;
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
 * The 2.0.0 type that succeeded the edition-1 type of \a feature (by the feature's
 * category where the type was split), or an empty text when its own name stands.
 */
QString successorTypeName( const S101Feature &feature );

/**
 * For a dataset of an edition before 2.0: renames the types that 2.0.0 renamed and derives the
 * dangers' seabed depths (deriveDangerDepths). A later edition is left exactly as it is.
 */
void adapt( VeskS101Dataset &dataset );
} // namespace EditionOneFeatures
