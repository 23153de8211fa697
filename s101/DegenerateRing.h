#pragma once

#include <QPointF>
#include <QVector>

/**
 * True for a ring that encloses nothing: fewer than 3 distinct points, no area, or coordinates
 * that are not finite. The surface layer draws no such outer ring (GEOS would take it for a
 * polygon and spend its time on it), and the assembly counts the surfaces it leaves out so.
 */
bool isDegenerateRing( const QVector<QPointF> &ring );
