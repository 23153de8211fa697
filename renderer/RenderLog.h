#pragma once

#include <QString>

/**
 * The render log, "logs/render.log" beside the executable: one line per
 * feature a layer builder could not draw, prefixed by the builder
 * ("[PointLayer] ", "[CurveLayer] ", "[SurfaceLayer] ").
 *
 * While the debug channel "render" is open it owns that file, and the lines
 * go through the channel's writer so that the two never overwrite each
 * other. Otherwise each line is appended on its own; the logs folder is not
 * created, so without it the line is dropped.
 */
namespace RenderLog
{
//! Appends \a prefix, \a message and a line end as one whole line.
void append( const QString &prefix, const QString &message );
} // namespace RenderLog

//! A line of the point-layer builders.
void pointLayerLog( const QString &message );
//! A line of the curve-layer builders.
void curveLayerLog( const QString &message );
//! A line of the surface-layer builders.
void surfaceLayerLog( const QString &message );

/**
 * While one lives, the warnings that QGIS writes for GEOS errors ("GEOS exception: ...") go to the
 * render log, prefixed "[GEOS] ", instead of the standard error stream or the crash log; every
 * other message goes on to the handler installed before. Routes may nest; the outermost one
 * installs the handler. GUI thread only.
 */
class GeosMessageRoute
{
  public:
    GeosMessageRoute();
    ~GeosMessageRoute();
    GeosMessageRoute( const GeosMessageRoute & ) = delete;
    GeosMessageRoute &operator=( const GeosMessageRoute & ) = delete;

    //! GEOS messages routed since this route began.
    int count() const;

  private:
    int countBefore;
};
