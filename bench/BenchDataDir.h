#ifndef VESK_BENCH_DATADIR_H
#define VESK_BENCH_DATADIR_H

#include <QByteArray>
#include <QString>

// The benchmarks' data folder: S101_DATA_DIR, or the folder the build was configured with
// (VESK_DEFAULT_DATA_DIR, defined by each benchmark's target).
inline QString benchDataDir()
{
  const QByteArray env = qgetenv( "S101_DATA_DIR" );
  return env.isEmpty() ? QStringLiteral( VESK_DEFAULT_DATA_DIR ) : QString::fromLocal8Bit( env );
}

#endif
