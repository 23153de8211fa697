#include "renderer/RenderLog.h"

#include "diagnostics/DebugLogger.h"

#include <QCoreApplication>
#include <QFile>

namespace RenderLog
{
void append( const QString &prefix, const QString &message )
{
  const QByteArray line = ( prefix + message + '\n' ).toUtf8();
  if ( DebugLogger::instance()->appendToChannel( "render", line.toStdString() ) )
    return;

  QFile file( QCoreApplication::applicationDirPath() + QStringLiteral( "/logs/render.log" ) );
  // One write of the whole line; a missing folder drops it.
  if ( file.open( QIODevice::Append ) )
    file.write( line );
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
