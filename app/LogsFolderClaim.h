#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

/**
 * The logs folder of one running viewer, held through a lock file in it for as
 * long as the claim lives: a second viewer started from the same folder must
 * neither empty the first one's logs nor take its live crash log for the log of
 * a session that died. A lock whose viewer is gone (it crashed) is taken over.
 */
class LogsFolderClaim
{
  public:
    /**
     * Claims \a preferred when it can be written and no running viewer holds it;
     * else the first of \a fallback, \a fallback + "-2", "-3", ... that no running
     * viewer holds. A fallback that cannot be written ends the search unclaimed:
     * the logs meant for it are then dropped, write by write.
     */
    LogsFolderClaim( const QString &preferred, const QString &fallback );
    ~LogsFolderClaim();

    LogsFolderClaim( const LogsFolderClaim & ) = delete;
    LogsFolderClaim &operator=( const LogsFolderClaim & ) = delete;

    QString folder() const { return mFolder; }

    //! The folder and, in parentheses, the folders passed over and why: the start-up log's line.
    QString description() const;

  private:
    enum class Outcome
    {
      Claimed,
      Held,       //!< A running viewer holds it.
      Unwritable,
    };

    //! Locks \a candidate for this viewer; \a why says why it cannot be had.
    Outcome claim( const QString &candidate, QString &why );

    QString mFolder;
    QStringList mPassedOver;
    std::unique_ptr<QLockFile> mLock;
};
