// startup-bench [RUNS] [VIEWER]: starts the viewer (viewer-demo beside this
// program unless VIEWER names one) RUNS times (default 5), each held open idle
// for 3 s and then closed, and reads the start-up log of each start: the times
// of QgsApplication::init(), initQgis() and the whole start-up to
// "[STARTUP COMPLETE]", and the peak resident memory of the process. Without a
// display the viewer runs offscreen. Prints "key: value" lines.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// posix_spawn() takes the child's environment as an argument; handing over this one passes on the
// QT_QPA_PLATFORM that main() may have set.
extern char **environ;

namespace
{
// Outcome of one start. The flag stays false until the exit status and all three log times have
// been checked, so each early return of startOnce() reports a failure.
struct Start
{
  bool ok = false;
  double initMs = 0;
  double initQgisMs = 0;
  double totalMs = 0;
  double peakRssMb = 0;
};

// Returns the milliseconds logged for a label, or -1 when no line fits; the pattern takes digits
// without a sign, so -1 cannot be a logged time. For "init()", the line "  init()  : 412 ms" gives
// 412.
double logValue( const QString &log, const QString &label )
{
  // The label is escaped because its parentheses would otherwise form a regex group. The multiline
  // option lets ^ and $ match at each line instead of only at the ends of the log.
  const QRegularExpression line( QStringLiteral( "^  %1\\s*: (\\d+) ms$" ).arg( QRegularExpression::escape( label ) ), QRegularExpression::MultilineOption );
  const QRegularExpressionMatch match = line.match( log );
  return match.hasMatch() ? match.captured( 1 ).toDouble() : -1.0;
}

Start startOnce( const QString &viewer )
{
  Start start;
  const QByteArray program = QFile::encodeName( viewer );
  char quitOption[] = "--quit-after-ms";
  char quitAfter[] = "3000";
  char *argv[] = { const_cast<char *>( program.constData() ), quitOption, quitAfter, nullptr };

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init( &actions );
  // Discarding the child's output keeps it out of the "key: value" lines printed here.
  posix_spawn_file_actions_addopen( &actions, 1, "/dev/null", O_WRONLY, 0 );
  posix_spawn_file_actions_addopen( &actions, 2, "/dev/null", O_WRONLY, 0 );
  pid_t pid = 0;
  // posix_spawn() does not search PATH, so the viewer must be given as a path. It returns the
  // error number itself, with 0 for success.
  const int spawned = posix_spawn( &pid, program.constData(), &actions, nullptr, argv, environ );
  posix_spawn_file_actions_destroy( &actions );
  if ( spawned != 0 )
    return start;

  int status = 0;
  rusage usage {};
  // wait4() also fills in the resource usage of this one child, so earlier starts do not raise its
  // peak. A viewer ended by a signal or with a non-zero status counts as failed.
  if ( wait4( pid, &status, 0, &usage ) != pid || !WIFEXITED( status ) || WEXITSTATUS( status ) != 0 )
    return start;

  QFile file( QFileInfo( viewer ).absolutePath() + QStringLiteral( "/logs/startup.log" ) );
  if ( !file.open( QIODevice::ReadOnly ) )
    return start;
  const QString log = QString::fromUtf8( file.readAll() );
  start.initMs = logValue( log, QStringLiteral( "init()" ) );
  start.initQgisMs = logValue( log, QStringLiteral( "initQgis()" ) );
  start.totalMs = logValue( log, QStringLiteral( "Total elapsed" ) );
  // Linux gives ru_maxrss in kilobytes: 262144 becomes 256.0 MB.
  start.peakRssMb = usage.ru_maxrss / 1024.0;
  start.ok = start.initMs >= 0 && start.initQgisMs >= 0 && start.totalMs >= 0;
  return start;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. An even
// count gives the mean of the middle pair: 10, 20, 30, 40 gives 25.
double median( std::vector<double> values )
{
  std::sort( values.begin(), values.end() );
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : ( values[n / 2 - 1] + values[n / 2] ) / 2.0;
}
} // namespace

int main( int argc, char **argv )
{
  QCoreApplication app( argc, argv );
  const QStringList args = app.arguments();
  // toInt() gives 0 for text that is no number, which the check below turns into the usage
  // message.
  const int runs = args.size() > 1 ? args.at( 1 ).toInt() : 5;
  const QString viewer = args.size() > 2 ? args.at( 2 ) : QCoreApplication::applicationDirPath() + QStringLiteral( "/viewer-demo" );
  if ( runs < 1 )
  {
    std::fprintf( stderr, "usage: startup-bench [RUNS] [VIEWER]\n" );
    return 2;
  }
  // Must come before the first start, since the viewer inherits the variable.
  if ( qEnvironmentVariableIsEmpty( "DISPLAY" ) && qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );

  std::vector<double> init, initQgis, total, rss;
  for ( int i = 1; i <= runs; ++i )
  {
    const Start start = startOnce( viewer );
    // One failed start ends the whole run, so the medians below cover exactly the requested number
    // of starts.
    if ( !start.ok )
    {
      std::printf( "error: start %d of %s failed\n", i, qPrintable( viewer ) );
      return 1;
    }
    std::printf( "start_%d: init=%.0fms initQgis=%.0fms total=%.0fms peak_rss=%.1fMB\n", i, start.initMs, start.initQgisMs, start.totalMs, start.peakRssMb );
    init.push_back( start.initMs );
    initQgis.push_back( start.initQgisMs );
    total.push_back( start.totalMs );
    rss.push_back( start.peakRssMb );
  }
  std::printf( "starts: %d\n", runs );
  std::printf( "platform: %s\n", qgetenv( "QT_QPA_PLATFORM" ).isEmpty() ? "xcb" : qgetenv( "QT_QPA_PLATFORM" ).constData() );
  std::printf( "init_ms_median: %.0f\n", median( init ) );
  std::printf( "initqgis_ms_median: %.0f\n", median( initQgis ) );
  std::printf( "total_ms_median: %.0f\n", median( total ) );
  std::printf( "total_ms_max: %.0f\n", *std::max_element( total.begin(), total.end() ) );
  std::printf( "idle_peak_rss_mb_median: %.1f\n", median( rss ) );
  return 0;
}
