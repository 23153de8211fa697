#pragma once

#include <memory>
#include <string>

/**
 * One open output file of a debug channel.
 *
 * Writes and flushes are serialised by the file's own mutex, so one channel
 * can be written from several threads. Destroying the object closes the file.
 */
class LogFile
{
  public:
    //! Opens \a path with the stdio \a mode; on failure the object stays, with no stream.
    LogFile( const std::string &path, const char *mode );

    //! Opens \a path with mode "w": the file is created or emptied.
    explicit LogFile( const std::string &path );

    ~LogFile();

    LogFile( const LogFile & ) = delete;
    LogFile &operator=( const LogFile & ) = delete;

    //! Writes \a text as it is: no line end is added and nothing is flushed.
    void write( const char *text );

    //! Flushes the stream when it is open.
    void flush();

    //! True when the file opened.
    bool isOpen() const;

    //! The path the file was opened with.
    const std::string &path() const;

  private:
    struct State;
    std::unique_ptr<State> mState;
};
