/*
 * Sends the layer builders' lines to one debug channel, each under its own prefix, and lets GEOS
 * warnings join them. A route swaps the process-wide Qt message handler on the outermost
 * construction and puts the old one back when the last route ends. The depth, the saved handler
 * and the running message total are shared by the routes.
 */
#include "renderer/RenderLog.h"

#include "diagnostics/DebugLogger.h"
#include "portrayal/PortrayalEngine.h"
#include "s101/S101Feature.h"

#include <QtGlobal>

#include <atomic>

namespace RenderLog
{
void append( const QString &prefix, const QString &message )
{
  const QByteArray line = ( prefix + message + '\n' ).toUtf8();
  DebugLogger::instance()->appendToChannel( "render", line.toStdString() );
}
} // namespace RenderLog

void pointLayerLog( const QString &message )
{
  RenderLog::append( QStringLiteral( "[PointLayer] " ), message );
}

void curveLayerLog( const QString &message )
{
  RenderLog::append( QStringLiteral( "[CurveLayer] " ), message );
}

void surfaceLayerLog( const QString &message )
{
  RenderLog::append( QStringLiteral( "[SurfaceLayer] " ), message );
}

void logPortrayalGap( const PortrayalEngine &engine, const S101Feature &feature, const QString &step, bool geometryMissing,
                      void ( *log )( const QString & ) )
{
  const QString subject = QStringLiteral( "FRID %1 (%2): " ).arg( feature.recordId ).arg( feature.typeName );
  // An empty instruction list is tested first, so a feature that also lacks geometry gets just the
  // "failed" line.
  if ( engine.lastInstructions().isEmpty() )
    log( subject + step + QStringLiteral( " failed" ) );
  else if ( geometryMissing )
    log( subject + QStringLiteral( "none of its geometry records is in the dataset" ) );
}

namespace
{
// The message handler is one per process, so the route keeps what it replaced here.
QtMessageHandler handlerBefore = nullptr;
int routeDepth = 0;
std::atomic<int> routedMessages { 0 };

void routeGeosMessages( QtMsgType type, const QMessageLogContext &context, const QString &message )
{
  if ( message.startsWith( QLatin1String( "GEOS exception: " ) ) )
  {
    // The total is not reset between routes; each subtracts its own starting value, so an outer
    // route also counts what a nested one saw.
    ++routedMessages;
    RenderLog::append( QStringLiteral( "[GEOS] " ), message.mid( 16 ) );
    return;
  }
  if ( handlerBefore )
    handlerBefore( type, context, message );
}
} // namespace

GeosMessageRoute::GeosMessageRoute()
  : countBefore( routedMessages )
{
  if ( routeDepth++ == 0 )
    handlerBefore = qInstallMessageHandler( routeGeosMessages );
}

GeosMessageRoute::~GeosMessageRoute()
{
  if ( --routeDepth == 0 )
  {
    // Restored before the pointer is cleared, since clearing first would install a null handler
    // instead of the saved one.
    qInstallMessageHandler( handlerBefore );
    handlerBefore = nullptr;
  }
}

int GeosMessageRoute::count() const
{
  return routedMessages - countBefore;
}
