/*
 * Wraps a stdio stream that is opened once, at construction; when that fails the object lives on
 * with a null stream, on which writes and flushes do nothing.
 */
#include "diagnostics/LogFile.h"

#include <cstdio>
#include <cstring>
#include <mutex>

struct LogFile::State
{
  std::FILE *stream = nullptr;
  std::string path;
  std::mutex mutex;
};

LogFile::LogFile( const std::string &path, const char *mode )
  : mState( std::make_unique<State>() )
{
  mState->path = path;
  if ( path.empty() || !mode )
    return;

  mState->stream = std::fopen( path.c_str(), mode );
  if ( !mState->stream )
  {
    std::fprintf( stderr, "Failed to open file: %s\n", path.c_str() );
    std::fflush( stderr );
  }
}

LogFile::LogFile( const std::string &path )
  : LogFile( path, "w" )
{
  // For a path that could not be opened this follows the message of the delegated constructor; for
  // an empty path, which that one passes over silently, it is the sole message.
  if ( !mState->stream )
  {
    std::fprintf( stderr, "Warning: Failed to create log file: %s\n", path.c_str() );
    std::fflush( stderr );
  }
}

LogFile::~LogFile()
{
  if ( mState && mState->stream )
    std::fclose( mState->stream );
}

void LogFile::write( const char *text )
{
  if ( !mState || !text )
    return;

  // Measured before locking, so that other threads wait for the fwrite alone.
  const size_t length = std::strlen( text );
  const std::lock_guard<std::mutex> lock( mState->mutex );
  if ( mState->stream && length > 0 )
    std::fwrite( text, 1, length, mState->stream );
}

void LogFile::flush()
{
  if ( !mState )
    return;

  const std::lock_guard<std::mutex> lock( mState->mutex );
  if ( mState->stream )
    std::fflush( mState->stream );
}

bool LogFile::isOpen() const
{
  return mState && mState->stream;
}

const std::string &LogFile::path() const
{
  return mState->path;
}
