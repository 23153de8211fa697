/*
 * Writes time-stamped lines to one file per named channel. A levelled message passes the enabled
 * test, then the threshold in logV, is formatted in writeFormatted and reaches its file in
 * writeLine; raw messages skip the threshold and the tag. A channel must be opened first, as text
 * for an unknown one is dropped. One mutex guards the channel table, the threshold and the folder;
 * it is not recursive, so methods release it before calling another that takes it.
 */
#include "diagnostics/DebugLogger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
// Local time of now, truncated to whole seconds, through strftime.
void formatNow( char *buffer, size_t size, const char *format )
{
  const std::time_t now = std::time( nullptr );
  std::tm local {};
  localtime_r( &now, &local );
  // strftime leaves the buffer contents undefined when the result does not fit, so it is made an
  // empty string.
  if ( std::strftime( buffer, size, format, &local ) == 0 )
    buffer[0] = '\0';
}

constexpr size_t kMessageBufferSize = 4096;
constexpr size_t kBannerBufferSize = 512;

const char *const kBannerFormat =
  "================================================================================\n"
  "Vesk ENC Debug Log - Channel: %s\n"
  "File: %s\n"
  "Created: %s\n"
  "================================================================================\n"
  "\n";
} // namespace

const char *logLevelTag( std::int32_t level )
{
  switch ( level )
  {
    case 0:
      return "[ERROR]";
    case 1:
      return "[WARNING]";
    case 2:
      return "[INFO]";
    case 3:
      return "[DEBUG]";
    default:
      return "[UNKNOWN]";
  }
}

DebugLogger *DebugLogger::instance()
{
  // A function-local static: created once, safely against concurrent first use.
  static DebugLogger logger;
  return &logger;
}

DebugLogger::~DebugLogger()
{
  const std::lock_guard<std::mutex> lock( mutex );
  channels.clear();
}

void DebugLogger::setEnabled( bool on )
{
  const std::lock_guard<std::mutex> lock( mutex );
  enabled.store( on, std::memory_order_relaxed );
}

void DebugLogger::setLevel( std::int32_t threshold )
{
  const std::lock_guard<std::mutex> lock( mutex );
  level = threshold;
}

// The enabled test comes before any lock or formatting, so a disabled logger returns at once.
void DebugLogger::log( std::int32_t messageLevel, const std::string &channel, const char *format, ... )
{
  if ( !isEnabled() || !format )
    return;

  va_list args;
  va_start( args, format );
  logV( messageLevel, channel, format, args );
  va_end( args );
}

void DebugLogger::log( LogLevel messageLevel, const std::string &channel, const char *format, ... )
{
  if ( !isEnabled() || !format )
    return;

  va_list args;
  va_start( args, format );
  logV( static_cast<std::int32_t>( messageLevel ), channel, format, args );
  va_end( args );
}

void DebugLogger::logV( std::int32_t messageLevel, const std::string &channel, const char *format, va_list args )
{
  {
    // The lock covers only the threshold test and must be released before writeFormatted, because
    // writeLine takes it again. With threshold 2, levels 0 to 2 pass and 3 is dropped.
    const std::lock_guard<std::mutex> lock( mutex );
    if ( messageLevel > level )
      return;
  }
  writeFormatted( messageLevel, channel, format, args );
}

void DebugLogger::writeFormatted( std::int32_t messageLevel, const std::string &channel, const char *format, va_list args )
{
  if ( !format )
    return;

  char stamp[32];
  formatNow( stamp, sizeof( stamp ), "[%Y-%m-%d %H:%M:%S]" );

  char buffer[kMessageBufferSize];
  // The prefix shares the buffer with the message: "[2024-01-02 03:04:05] [INFO] " takes 29
  // characters, which leaves 4066 for the message and one byte for the terminator.
  const int prefix = std::snprintf( buffer, sizeof( buffer ), "%s %s ", stamp, logLevelTag( messageLevel ) );
  if ( prefix < 0 || static_cast<size_t>( prefix ) >= sizeof( buffer ) )
    return;

  // A message longer than the rest of the buffer is cut; the cut line is still written.
  if ( std::vsnprintf( buffer + prefix, sizeof( buffer ) - prefix, format, args ) < 0 )
    return;

  writeLine( channel, buffer );
}

void DebugLogger::logRaw( const std::string &channel, const char *format, ... )
{
  if ( !isEnabled() || !format )
    return;

  char stamp[32];
  formatNow( stamp, sizeof( stamp ), "[%Y-%m-%d %H:%M:%S] " );

  // The message has this buffer to itself and the stamp is joined afterwards, so up to 4095
  // characters survive whatever the stamp's length.
  char message[kMessageBufferSize];
  va_list args;
  va_start( args, format );
  const int written = std::vsnprintf( message, sizeof( message ), format, args );
  va_end( args );
  if ( written < 0 )
    return;

  const std::string text = std::string( stamp ) + message;
  // Tested again because another thread may have turned logging off while the message was being
  // formatted.
  if ( !isEnabled() || text.empty() )
    return;

  writeLine( channel, text.c_str() );
}

void DebugLogger::writeLine( const std::string &channel, const char *text )
{
  const std::lock_guard<std::mutex> lock( mutex );
  // Uses find rather than the index operator, which would register an empty entry for a channel
  // nobody opened.
  const auto it = channels.find( channel );
  if ( it == channels.end() || !it->second.writer || !it->second.active )
    return;
  // On disk at once: a viewer that freezes or is killed leaves the file and rule it was at.
  it->second.writer->write( text );
  it->second.writer->flush();
}

LogFile *DebugLogger::openChannel( const std::string &channel, const std::string &path )
{
  // Held from the lookup to the insertion, so two threads opening the same channel cannot both
  // create its file and empty it.
  const std::lock_guard<std::mutex> lock( mutex );

  const auto existing = channels.find( channel );
  if ( existing != channels.end() )
    return existing->second.writer.get();

  const std::string expanded = expandHomePath( path );
  auto file = std::make_unique<LogFile>( expanded );
  // The entry is added only after the file has opened, so a failed channel stays unregistered and
  // can be tried again with another path.
  if ( !file->isOpen() )
    return nullptr;

  char created[64];
  formatNow( created, sizeof( created ), "%Y-%m-%d %H:%M:%S" );
  char banner[kBannerBufferSize];
  // A banner longer than its buffer, for instance through a very long path, is cut; the file is
  // still opened.
  std::snprintf( banner, sizeof( banner ), kBannerFormat, channel.c_str(), expanded.c_str(), created );
  file->write( banner );
  file->flush();

  ChannelEntry &entry = channels[channel];
  entry.writer = std::move( file );
  entry.active = true;
  // The pointer stays valid until the logger is destroyed, as entries are removed nowhere else.
  return entry.writer.get();
}

LogFile *DebugLogger::openDefaultChannel( const std::string &channel )
{
  std::string folder;
  {
    // The folder is copied under the lock in its own scope, since openChannel locks the same
    // mutex.
    const std::lock_guard<std::mutex> lock( mutex );
    folder = logsFolder;
  }
  // logsDirectory() runs only when no folder is set, and creates its folder; a set folder is not
  // created here. Folder "/tmp/x" and channel "net" give "/tmp/x/net.log".
  folder = folder.empty() ? logsDirectory() : folder + "/";
  return openChannel( channel, folder + channel + ".log" );
}

std::string DebugLogger::channelPath( const std::string &channel )
{
  const std::lock_guard<std::mutex> lock( mutex );
  const auto it = channels.find( channel );
  return it != channels.end() && it->second.writer ? it->second.writer->path() : std::string();
}

void DebugLogger::setLogsFolder( const std::string &folder )
{
  const std::lock_guard<std::mutex> lock( mutex );
  logsFolder = folder;
}

void DebugLogger::flushAll()
{
  const std::lock_guard<std::mutex> lock( mutex );
  for ( auto &channel : channels )
  {
    if ( channel.second.writer )
      channel.second.writer->flush();
  }
}

bool DebugLogger::appendToChannel( const std::string &channel, const std::string &text )
{
  // The lock spans both write and flush, so this text cannot mix with a line that another thread
  // logs to the channel.
  const std::lock_guard<std::mutex> lock( mutex );
  const auto it = channels.find( channel );
  if ( it == channels.end() || !it->second.writer || !it->second.active || !it->second.writer->isOpen() )
    return false;
  it->second.writer->write( text.c_str() );
  it->second.writer->flush();
  return true;
}

std::string expandHomePath( const std::string &path )
{
  if ( path.empty() || path[0] != '~' )
    return path;

  const char *value = std::getenv( "HOME" );
  const std::string home = value ? value : "";
  if ( home.empty() )
    return path;

  if ( path.size() == 1 )
    return home;
  // With HOME as "/home/u", "~/a" becomes "/home/u/a", the separator coming from the path itself.
  // "~name/a" refers to another user's home and is returned unchanged.
  if ( path[1] == '/' || path[1] == '\\' )
    return home + path.substr( 1 );
  return path;
}

std::string executableDirectory()
{
  char buffer[4096];
  const ssize_t length = ::readlink( "/proc/self/exe", buffer, sizeof( buffer ) );
  // A full buffer may hold a truncated path: treat it as a failure.
  if ( length <= 0 || static_cast<size_t>( length ) >= sizeof( buffer ) )
    return "./";
  // readlink adds no terminator, so the string is built from the returned length.
  const std::string path( buffer, static_cast<size_t>( length ) );
  const size_t cut = path.find_last_of( '/' );
  if ( cut == std::string::npos )
    return "./";
  return path.substr( 0, cut + 1 );
}

std::string logsDirectory()
{
  const std::string folder = executableDirectory() + "logs";
  // The folder usually exists already; a failure shows when the file is opened.
  ::mkdir( folder.c_str(), 0755 );
  return folder + "/";
}
