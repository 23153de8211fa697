#pragma once

#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/instructions/InstructionParsers.h"

#include <QList>
#include <QPointF>

class InstructionEntry;

/**
 * Rays and arcs that the rules draw around a point feature, in the frame of the point.
 *
 * The point interpreter keeps one per call and hands it every entry in order; its
 * "_simple_" line records copy the current paths and coordinate mode. Angles are in
 * degrees from the positive y axis towards the positive x axis.
 */
class AugmentedGeometry
{
  public:
    //! Updates the state from one entry: a ray, else an arc, else a path, else "ClearGeometry".
    void apply( const QString &entry );
    void apply( const InstructionEntry &entry );

    //! Replaces the paths with the segment from the origin along the ray.
    void buildRay( const AugmentedRayParams &ray );

    //! Replaces the paths with the arc; a radius that is not greater than 0, or an arc that
    //! would leave the range of doubles, changes nothing.
    void buildArc( const ArcByRadiusParams &arc );

    //! Sets the coordinate mode from the CRS names and returns whether their combination is accepted.
    bool applyPath( const AugmentedPathParams &path );

    void clear();

    bool hasPaths() const { return !paths.isEmpty(); }
    QList<QList<QPointF>> currentPaths() const { return paths; }

    //! Polylines of the last ray or arc; always one after a ray or arc.
    QList<QList<QPointF>> paths;
    //! 1 after an accepted "AugmentedPath:" that names only GeographicCRS.
    int crsMode = 0;
    //! DrawingInstruction::AugmentedLengthCrs of the paths: a ray's own length CRS; arcs are in millimetres.
    int lengthCrs = DrawingInstruction::LengthCrsLocal;
    //! Whether the last "AugmentedPath:" had an accepted combination of names.
    bool pathAccepted = true;
};
