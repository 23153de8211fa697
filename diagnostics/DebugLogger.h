#pragma once

#include "diagnostics/LogFile.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#if defined( __GNUC__ ) || defined( __clang__ )
#define VESK_PRINTF_FORMAT( formatIndex, firstArg ) __attribute__( ( format( printf, formatIndex, firstArg ) ) )
#else
#define VESK_PRINTF_FORMAT( formatIndex, firstArg )
#endif

/**
 * Severity of a levelled message. Levels are plain signed integers: callers
 * may pass these names or the numbers; any other value is tagged "[UNKNOWN]".
 */
enum class LogLevel : std::int32_t
{
  Error = 0,
  Warning = 1,
  Info = 2,
  Debug = 3,
};

//! The tag written for \a level: "[ERROR]", "[WARNING]", "[INFO]", "[DEBUG]" or "[UNKNOWN]".
const char *logLevelTag( std::int32_t level );

//! One channel of the logger: its file and whether writes go to it.
struct ChannelEntry
{
  std::unique_ptr<LogFile> writer;
  bool active = false;
};

/**
 * The process-wide debug logger: levelled and raw lines written to named
 * channels, one file per channel.
 *
 * Every line is on disk when the call returns. It starts disabled, with
 * threshold 3 and no channel open. Callers test
 * isEnabled() before they build the arguments of a message so that a disabled
 * logger costs nothing. Formats are printf-style and never get a line end
 * added. Every operation returns normally, whether or not anything was written.
 */
class DebugLogger
{
  public:
    //! The single logger, created on first use; never null.
    static DebugLogger *instance();

    ~DebugLogger();

    DebugLogger( const DebugLogger & ) = delete;
    DebugLogger &operator=( const DebugLogger & ) = delete;

    //! Cheap test without the lock.
    bool isEnabled() const { return enabled.load( std::memory_order_relaxed ); }

    void setEnabled( bool on );

    //! A levelled message passes when its level is at or below \a threshold.
    void setLevel( std::int32_t threshold );

    //! Writes a levelled line: stamp, tag and the formatted message.
    void log( std::int32_t level, const std::string &channel, const char *format, ... ) VESK_PRINTF_FORMAT( 4, 5 );
    void log( LogLevel level, const std::string &channel, const char *format, ... ) VESK_PRINTF_FORMAT( 4, 5 );

    //! Writes a stamp and the formatted message, whatever the threshold.
    void logRaw( const std::string &channel, const char *format, ... ) VESK_PRINTF_FORMAT( 3, 4 );

    /**
     * Opens the channel's file at \a path ("~" expanded), emptying it and
     * writing the banner, or returns the file of a channel already open (the
     * path is then ignored). Returns null when the file cannot be created.
     * The logger keeps ownership.
     */
    LogFile *openChannel( const std::string &channel, const std::string &path );

    //! openChannel() on the file named after the channel in the logs folder (see setLogsFolder()).
    LogFile *openDefaultChannel( const std::string &channel );

    //! The path of the channel's file as it was opened; empty when the channel is not open.
    std::string channelPath( const std::string &channel );

    /**
     * The folder of the channels that openDefaultChannel() opens from now on;
     * empty (the default) means logsDirectory(), beside the executable.
     */
    void setLogsFolder( const std::string &folder );

    //! Flushes the file of every registered channel.
    void flushAll();

    /**
     * Writes \a text unchanged to the channel's file and flushes it, whether
     * logging is on or not: for writers that share the channel's file. False,
     * with nothing written, when the channel is not open.
     */
    bool appendToChannel( const std::string &channel, const std::string &text );

    //! Second step of log(): formats and writes one levelled line.
    void writeFormatted( std::int32_t level, const std::string &channel, const char *format, va_list args );

  private:
    DebugLogger() = default;

    void logV( std::int32_t level, const std::string &channel, const char *format, va_list args );
    //! Writes and flushes \a text on an open, active channel.
    void writeLine( const std::string &channel, const char *text );

    std::mutex mutex;
    std::unordered_map<std::string, ChannelEntry> channels;
    // Read without the lock by isEnabled() and the first test in log().
    std::atomic<bool> enabled { false };
    std::int32_t level = 3;
    std::string logsFolder;
};

//! \a path with a leading "~" replaced by the user's home folder.
std::string expandHomePath( const std::string &path );

//! The folder of the running executable with its trailing "/", else "./".
std::string executableDirectory();

//! executableDirectory() + "logs/", creating the folder.
std::string logsDirectory();
