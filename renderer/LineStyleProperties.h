#pragma once

#include "portrayal/catalogue/LineStyleLibrary.h"

#include <QList>
#include <QString>
#include <QVariantMap>

/**
 * Property values of QGIS line symbol layers for the catalogue's line styles,
 * shared by the curve, surface-boundary and sector-line symbology.
 */

//! QGIS "capstyle": 1 "square", 2 "round", anything else "flat".
QString capStyleName( int capStyle );

//! QGIS "joinstyle": 0 "bevel", 2 "round", anything else "miter".
QString joinStyleName( int joinStyle );

/**
 * QGIS "line_style" of a dash name, compared without regard to case: "dash",
 * "dot", "dashdot" ("dash dot"), "dashdotdot" ("dash dot dot"); any other name,
 * a catalogue line-style id included, draws "solid".
 */
QString penStyleName( const QString &dashName );

/**
 * The custom dash properties ("use_custom_dash", "customdash" and
 * "customdash_unit") of a dash list within an interval of \a intervalLength
 * millimetres, or an empty map when there are no dashes or the interval is
 * 0.001 mm or shorter. "customdash" alternates dash and gap lengths, starting
 * with a dash; dashes that touch or overlap draw as one dash.
 */
QVariantMap customDashPattern( const QList<LineDash> &dashes, double intervalLength );
