#pragma once

#include <QString>

class S101Feature;
struct FeatureAttribute;

/**
 * What the docks show of a feature: the name it carries in its "featureName"
 * attributes, its value texts with their units, and its kind of geometry.
 */

/**
 * The feature's own name: the "name" of its "featureName" marked for display
 * (nameUsage 1), else of its first "featureName" with a name; empty when it
 * has none.
 */
QString featureDisplayName( const S101Feature &feature );

/**
 * \a value followed by the unit symbol of the Feature Catalogue ("20 m",
 * "15 s", "045°"): only for a number whose attribute the catalogue gives a
 * unit; any other value comes back unchanged.
 */
QString valueWithUnit( const QString &value, const QString &unitSymbol );

//! The docks' geometry code of a feature: 0 point (or multipoint), 1 curve, 2 surface, -1 none.
int geometryCode( const S101Feature &feature );
