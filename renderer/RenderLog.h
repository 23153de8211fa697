#pragma once

#include <QString>

class PortrayalEngine;
class S101Feature;

/**
 * The render log: one line per feature a layer builder could not draw,
 * prefixed by the builder ("[PointLayer] ", "[CurveLayer] ", "[SurfaceLayer] ").
 *
 * The lines go to the debug channel "render" ("render.log" of the viewer's
 * logs folder), through the channel's writer so that the two never overwrite
 * each other. A program that has not opened that channel (a tool, a
 * benchmark) writes no render log: it must not write into the logs of a
 * viewer started from the same folder.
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
 * Logs, through \a log, a feature whose portrayal gave no drawing instruction when that is a
 * failure: the rule never ran ("<step> failed"), or the feature has none of the geometry records
 * it names. A rule that ran and drew nothing on purpose (a null instruction) gets no line.
 */
void logPortrayalGap( const PortrayalEngine &engine, const S101Feature &feature, const QString &step, bool geometryMissing,
                      void ( *log )( const QString & ) );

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
