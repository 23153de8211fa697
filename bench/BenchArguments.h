#ifndef VESK_BENCH_ARGUMENTS_H
#define VESK_BENCH_ARGUMENTS_H

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// What the benchmark programs read from their command line and environment.

// The data folder: S101_DATA_DIR, or the folder the build was configured with
// (VESK_DEFAULT_DATA_DIR, defined by each benchmark's target).
inline QString benchDataDir()
{
  const QByteArray env = qgetenv( "S101_DATA_DIR" );
  return env.isEmpty() ? QStringLiteral( VESK_DEFAULT_DATA_DIR ) : QString::fromLocal8Bit( env );
}

// A leading run count, taken off \a args; \a runs where the first argument is none.
inline int takeRunCount( QStringList &args, int runs )
{
  if ( !args.isEmpty() && args.first().toInt() > 0 )
    return args.takeFirst().toInt();
  return runs;
}

// Every S-101 cell of the data folder, by name.
inline QStringList allCells( const QDir &data )
{
  const QDir cells( data.filePath( QStringLiteral( "datasets/s101" ) ) );
  QStringList paths;
  for ( const QString &name : cells.entryList( { QStringLiteral( "*.000" ) }, QDir::Files, QDir::Name ) )
    paths << cells.filePath( name );
  return paths;
}

#endif
