#include "app/LogsFolderClaim.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

namespace
{
//! True when \a folder exists or can be made, and a file can be written in it.
bool writableFolder( const QString &folder )
{
  if ( !QDir().mkpath( folder ) )
    return false;
  QFile probe( folder + QStringLiteral( "/crash.log" ) );
  return probe.open( QIODevice::Append );
}
} // namespace

LogsFolderClaim::LogsFolderClaim( const QString &preferred, const QString &fallback )
{
  // Ends: every folder held belongs to a running viewer, and a numbered folder past them is new.
  for ( int n = 0;; ++n )
  {
    const QString candidate = n == 0 ? preferred : n == 1 ? fallback : QStringLiteral( "%1-%2" ).arg( fallback ).arg( n );
    QString why;
    const Outcome outcome = claim( candidate, why );
    if ( outcome == Outcome::Claimed || ( n > 0 && outcome == Outcome::Unwritable ) )
    {
      mFolder = candidate;
      return;
    }
    mPassedOver << QStringLiteral( "%1 %2" ).arg( candidate, why );
  }
}

LogsFolderClaim::~LogsFolderClaim() = default;

QString LogsFolderClaim::description() const
{
  if ( mPassedOver.isEmpty() )
    return mFolder;
  return QStringLiteral( "%1 (%2)" ).arg( mFolder, mPassedOver.join( QStringLiteral( "; " ) ) );
}

LogsFolderClaim::Outcome LogsFolderClaim::claim( const QString &candidate, QString &why )
{
  auto lock = std::make_unique<QLockFile>( candidate + QStringLiteral( "/viewer.lock" ) );
  // A viewer may run for days: only a lock whose process is gone is stale, never an old one.
  lock->setStaleLockTime( 0 );
  if ( writableFolder( candidate ) && lock->tryLock( 0 ) )
  {
    mLock = std::move( lock );
    return Outcome::Claimed;
  }
  if ( lock->error() != QLockFile::LockFailedError )
  {
    why = QStringLiteral( "cannot be written" );
    return Outcome::Unwritable;
  }
  qint64 pid = 0;
  QString host;
  QString program;
  why = lock->getLockInfo( &pid, &host, &program ) && pid > 0 ? QStringLiteral( "is held by a running viewer, process %1" ).arg( pid )
                                                               : QStringLiteral( "is held by a running viewer" );
  return Outcome::Held;
}
