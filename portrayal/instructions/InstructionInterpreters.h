#pragma once

#include "portrayal/instructions/DrawingInstruction.h"
#include "s101/S101Feature.h"

#include <QList>
#include <QStringList>

/*
 * Turn the drawing-instruction strings of one feature into records: for every item
 * that draws something, one record per spatial id, in the order made. Each clears
 * out first and returns true exactly when out holds at least one record.
 */

/**
 * Record ids of the feature's primitives of one kind: for
 * curves the curve references, which include the parts of composite curves; for
 * any other kind the associations of exactly that kind, so multipoints are not points.
 */
QList<int> collectSpatialIds( const S101Feature &feature, PrimitiveKind kind );

//! Point features: symbols, texts and the "_simple_" lines of rays and arcs.
bool interpretPointInstructions( const QStringList &instructions, const QList<int> &spatialIds, QList<DrawingInstruction> &out );

//! Curve features: at most one kind of drawing item per entry, plus its text.
bool interpretCurveInstructions( const QStringList &instructions, const QList<int> &spatialIds, QList<DrawingInstruction> &out );

//! Surface features: every drawing item of every entry.
bool interpretSurfaceInstructions( const QStringList &instructions, const QList<int> &spatialIds, QList<DrawingInstruction> &out );
