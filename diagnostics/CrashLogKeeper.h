#pragma once

#include <QString>
#include <QStringList>

/**
 * The crash log across sessions. A session that ends by its own exit writes a
 * clean-end line last; at the next start, a log that holds a crash report, or
 * that a session left without its clean-end line (killed, hung), is kept
 * beside the new one instead of being emptied, and so are the channel logs
 * that session wrote.
 */
namespace CrashLogKeeper
{
//! Why the previous session's log was kept.
enum class Ending
{
  Clean,    //!< Nothing kept: no log, an empty one, or one that ends cleanly.
  Crashed,  //!< It holds a crash report or a fatal message.
  Unclean,  //!< It has a session banner but no clean-end line.
};

//! The start of the clean-end line.
extern const char *const kCleanEndPrefix;

//! How the session that wrote the crash log at \a path ended; Clean for a missing or empty file.
Ending endingOf( const QString &path );

//! The file a kept log goes to: "crash.previous.log" beside \a crashLogPath.
QString keptPathFor( const QString &crashLogPath );

/**
 * Moves the crash log at \a crashLogPath to keptPathFor() (replacing an older one) when its
 * session did not end cleanly; \a ending says how it ended. Returns the path it was kept
 * under, or an empty text when nothing was kept (or the move failed).
 */
QString keepUncleanLog( const QString &crashLogPath, Ending &ending );

/**
 * Keeps the channel logs of the session whose crash log keepUncleanLog() kept at \a keptCrashLog:
 * each "name.log" beside it that the session wrote (changed since the start its banner gives) goes
 * to "name.previous.log". The channel logs kept of an older session go first. \a startupLogPath is
 * not a channel log. Returns the file names they were kept under, sorted.
 */
QStringList keepChannelLogs( const QString &keptCrashLog, const QString &startupLogPath );

//! Appends the clean-end line with the time and \a exitCode to the crash log at \a crashLogPath.
void writeCleanEnd( const QString &crashLogPath, int exitCode );
} // namespace CrashLogKeeper
