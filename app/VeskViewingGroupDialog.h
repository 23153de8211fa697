#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace PresentationCore
{
class ViewingGroupManager;
}

/**
 * Switches the viewing groups of a manager on and off: one checkable row per
 * group under a tristate row per category. Every change the user makes is
 * announced by visibilityChanged, so the owner can re-render the chart.
 */
class VeskViewingGroupDialog : public QDialog
{
    Q_OBJECT

  public:
    //! \a manager is not owned and must outlive the dialog; null gives an empty dialog.
    VeskViewingGroupDialog( PresentationCore::ViewingGroupManager *manager, QWidget *parent );
    ~VeskViewingGroupDialog() override;

  signals:
    void visibilityChanged();

  private slots:
    void onItemChanged( QTreeWidgetItem *item, int column );
    void onEnableAllClicked();
    void onDisableAllClicked();
    void onRefreshGroups();

  private:
    void buildUi();
    //! The row of \a category, made on first use.
    QTreeWidgetItem *categoryItem( const QString &category );

    PresentationCore::ViewingGroupManager *groupManager = nullptr;
    QTreeWidget *tree = nullptr;
    QPushButton *enableAllButton = nullptr;
    QPushButton *disableAllButton = nullptr;
    QHash<QString, QTreeWidgetItem *> categoryItems;
    //! True while the dialog itself sets check states; onItemChanged ignores them then.
    bool updating = false;
};
