#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace PresentationCore
{
//! One viewing group the application knows; copies are independent.
struct ViewingGroup
{
  QString id;
  QString name;
  QString category;
  bool enabled = true;
};

/**
 * Keeps the viewing groups with their enabled flags and tells listeners when groups are added
 * or flags change. Lists it returns are sorted by plain string order.
 */
class ViewingGroupManager : public QObject
{
    Q_OBJECT

  public:
    explicit ViewingGroupManager( QObject *parent = nullptr );
    ~ViewingGroupManager() override;

    //! Adds a group (empty name or category are derived from the id) or updates a known one's
    //! non-empty name and category.
    void addGroup( const QString &id, const QString &name, const QString &category );

    //! A copy of the group, or a record with empty texts and enabled true for an unknown id.
    ViewingGroup group( const QString &id ) const;

    QStringList groupIds() const;
    QStringList categories() const;
    QStringList groupsInCategory( const QString &category ) const;
    QSet<QString> enabledGroupIds() const;

    void setGroupEnabled( const QString &id, bool enabled );
    void enableAll();
    void disableAll();

    /**
     * Adds or updates the groups of \a records as addGroup() does, with their enabled flags, and
     * emits one groupsChanged at the end (no other signal).
     */
    void registerGroups( const QList<ViewingGroup> &records );

    //! Adds the seventy built-in groups with one groupsChanged at the end.
    void registerBuiltInGroups();

    //! The category of an identifier by its numeric range; "Other" outside the known ranges.
    static QString categoryForId( const QString &id );

    //! The built-in name of the identifier, else "Viewing Group <id>".
    static QString nameForId( const QString &id );

    QHash<QString, ViewingGroup> groups;

  signals:
    void groupEnabledChanged( const QString &id, bool enabled );
    void visibilityChanged();
    void groupsChanged();

  private:
    void setAll( bool enabled );
};
}
