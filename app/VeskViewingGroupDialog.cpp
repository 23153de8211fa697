/*
 * Shows the manager's viewing groups as a two-level tree of checkboxes and writes each click back
 * to the manager. The tree is only a view: onRefreshGroups() rebuilds it from the manager at
 * construction, on groupsChanged and after the two bulk buttons. User edits take the other way,
 * through onItemChanged(), which updates the manager and then the related rows. Both paths set
 * check states themselves, so they raise the shared updating flag to keep the tree's own
 * itemChanged signals from coming back as edits.
 */
#include "app/VeskViewingGroupDialog.h"

#include "portrayal/catalogue/ViewingGroupManager.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
//! Checked when every child is, unchecked when none is, partial otherwise.
Qt::CheckState stateFromChildren( const QTreeWidgetItem *item )
{
  int checked = 0;
  for ( int i = 0; i < item->childCount(); ++i )
  {
    if ( item->child( i )->checkState( 0 ) == Qt::Checked )
      ++checked;
  }
  // Tested first so that an item without children counts as unchecked: 0 of 0 would otherwise pass
  // as all checked. With three children, two checked give a partial state.
  if ( checked == 0 )
    return Qt::Unchecked;
  return checked == item->childCount() ? Qt::Checked : Qt::PartiallyChecked;
}
} // namespace

VeskViewingGroupDialog::VeskViewingGroupDialog( PresentationCore::ViewingGroupManager *manager, QWidget *parent )
  : QDialog( parent )
  , groupManager( manager )
{
  setWindowTitle( tr( "Viewing Groups" ) );
  setMinimumSize( 350, 400 );
  resize( 400, 500 );
  buildUi();
  if ( groupManager )
  {
    connect( groupManager, &PresentationCore::ViewingGroupManager::groupsChanged, this, &VeskViewingGroupDialog::onRefreshGroups );
    // Relays the manager's own signal beside the one onItemChanged() emits, so one click can
    // announce itself more than once and a receiver has to cope with repeats.
    connect( groupManager, &PresentationCore::ViewingGroupManager::visibilityChanged, this, &VeskViewingGroupDialog::visibilityChanged );
  }
  onRefreshGroups();
}

VeskViewingGroupDialog::~VeskViewingGroupDialog() = default;

void VeskViewingGroupDialog::buildUi()
{
  QVBoxLayout *layout = new QVBoxLayout( this );

  tree = new QTreeWidget( this );
  tree->setColumnCount( 2 );
  tree->setHeaderLabels( { tr( "Viewing Group" ), tr( "ID" ) } );
  tree->setRootIsDecorated( true );
  tree->setAlternatingRowColors( true );
  tree->header()->setStretchLastSection( false );
  tree->header()->setSectionResizeMode( 0, QHeaderView::Stretch );
  tree->header()->setSectionResizeMode( 1, QHeaderView::ResizeToContents );
  connect( tree, &QTreeWidget::itemChanged, this, &VeskViewingGroupDialog::onItemChanged );
  layout->addWidget( tree );

  QHBoxLayout *row = new QHBoxLayout();
  enableAllButton = new QPushButton( tr( "Enable All" ), this );
  disableAllButton = new QPushButton( tr( "Disable All" ), this );
  row->addWidget( enableAllButton );
  row->addWidget( disableAllButton );
  row->addStretch();
  connect( enableAllButton, &QPushButton::clicked, this, &VeskViewingGroupDialog::onEnableAllClicked );
  connect( disableAllButton, &QPushButton::clicked, this, &VeskViewingGroupDialog::onDisableAllClicked );
  layout->addLayout( row );

  QDialogButtonBox *buttons = new QDialogButtonBox( QDialogButtonBox::Close, this );
  // The Close button has the reject role, so its click arrives as rejected.
  connect( buttons, &QDialogButtonBox::rejected, this, &QWidget::close );
  layout->addWidget( buttons );
}

QTreeWidgetItem *VeskViewingGroupDialog::categoryItem( const QString &category )
{
  if ( QTreeWidgetItem *item = categoryItems.value( category ) )
    return item;
  QTreeWidgetItem *item = new QTreeWidgetItem( tree, { category } );
  // The dialog keeps the tristate itself: Qt's automatic tristate would hand a
  // category click to every child row first, each then re-rendering the chart.
  item->setFlags( item->flags() | Qt::ItemIsUserCheckable );
  // Provisional state that gives the row its checkbox; onRefreshGroups() replaces it once the
  // children are there.
  item->setCheckState( 0, Qt::Checked );
  QFont font = item->font( 0 );
  font.setBold( true );
  item->setFont( 0, font );
  categoryItems.insert( category, item );
  return item;
}

void VeskViewingGroupDialog::onRefreshGroups()
{
  if ( !groupManager )
    return;
  updating = true;
  // Clearing the tree deletes its items, so the pointers in categoryItems must go with them before
  // categoryItem() looks one up.
  tree->clear();
  categoryItems.clear();

  const auto addGroupRow = [this]( const QString &category, const QString &id ) {
    const PresentationCore::ViewingGroup group = groupManager->group( id );
    QTreeWidgetItem *item = new QTreeWidgetItem( categoryItem( category ), { group.name, group.id } );
    item->setFlags( item->flags() | Qt::ItemIsUserCheckable );
    item->setCheckState( 0, group.enabled ? Qt::Checked : Qt::Unchecked );
    // onItemChanged() finds the group by this id, not by the texts shown.
    item->setData( 0, Qt::UserRole, group.id );
  };
  for ( const QString &category : groupManager->categories() )
  {
    for ( const QString &id : groupManager->groupsInCategory( category ) )
      addGroupRow( category, id );
  }
  // Groups without a category would be missed by the loop above. They share the "Other" row with a
  // real category of that name, if there is one.
  for ( const QString &id : groupManager->groupIds() )
  {
    if ( groupManager->group( id ).category.isEmpty() )
      addGroupRow( QStringLiteral( "Other" ), id );
  }

  for ( QTreeWidgetItem *item : qAsConst( categoryItems ) )
    item->setCheckState( 0, stateFromChildren( item ) );
  tree->expandAll();
  updating = false;
}

void VeskViewingGroupDialog::onItemChanged( QTreeWidgetItem *item, int column )
{
  if ( updating || column != 0 || !groupManager || !item )
    return;
  updating = true;
  // A category row is made only together with its first group, so a row without children is a
  // group.
  if ( item->childCount() == 0 )
  {
    const QString id = item->data( 0, Qt::UserRole ).toString();
    if ( !id.isEmpty() )
      groupManager->setGroupEnabled( id, item->checkState( 0 ) == Qt::Checked );
    if ( QTreeWidgetItem *parent = item->parent() )
      parent->setCheckState( 0, stateFromChildren( parent ) );
  }
  else
  {
    const Qt::CheckState state = item->checkState( 0 );
    // A click on a partly checked category arrives as checked, since the row lacks Qt's user
    // tristate flag; a partial state holds no single value to hand down.
    if ( state != Qt::PartiallyChecked )
    {
      for ( int i = 0; i < item->childCount(); ++i )
      {
        QTreeWidgetItem *child = item->child( i );
        child->setCheckState( 0, state );
        const QString id = child->data( 0, Qt::UserRole ).toString();
        if ( !id.isEmpty() )
          groupManager->setGroupEnabled( id, state == Qt::Checked );
      }
    }
  }
  updating = false;
  // Emitted once the manager holds the new states and the flag is down again, so a receiver sees
  // the finished edit.
  emit visibilityChanged();
}

void VeskViewingGroupDialog::onEnableAllClicked()
{
  if ( !groupManager )
    return;
  groupManager->enableAll();
  // Rereads the manager instead of ticking rows one by one; the rebuild runs under the updating
  // flag and so writes nothing back.
  onRefreshGroups();
}

void VeskViewingGroupDialog::onDisableAllClicked()
{
  if ( !groupManager )
    return;
  groupManager->disableAll();
  onRefreshGroups();
}
