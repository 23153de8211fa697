/*
 * Builds a dock with a toolbar and a tree that lists the features of each added dataset, grouped
 * by feature type, and turns clicks, check boxes and menu choices into signals. Each row carries
 * its kind and its ids in roles of column 0; handlers read those and climb to the top-level row
 * for the dataset path. Zooming and removing are only requested by signal, and rows disappear when
 * removeDataset is called. The tree's itemChanged signal drives type visibility, so code that
 * alters dataset or group rows for other reasons has to block the tree's signals.
 */
#include "app/VeskCatalogView.h"

#include "app/FeatureNames.h"
#include "app/PaletteIcons.h"
#include "s101/S101DatasetRecords.h"
#include "s101/VeskS101Dataset.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

namespace
{
// The toolbar, the context menu and reloadIcons share these resource paths, so an action and its
// tinted icon come from the same image.
const QString kPointIcon = QStringLiteral( ":/Point64x64.png" );
const QString kCurveIcon = QStringLiteral( ":/Polyline64x64.png" );
const QString kSurfaceIcon = QStringLiteral( ":/Polygon64x64.png" );
const QString kExpandIcon = QStringLiteral( ":/Expand_64x64.png" );
const QString kCollapseIcon = QStringLiteral( ":/Collapse_64x64.png" );
const QString kSelectAllIcon = QStringLiteral( ":/SelectAll_64x64.png" );
const QString kSelectNoneIcon = QStringLiteral( ":/SelectNone_64x64.png" );
const QString kZoomIcon = QStringLiteral( ":/ZoomExtent32x32.png" );
const QString kInfoIcon = QStringLiteral( ":/Info64x64.png" );
const QString kUnloadIcon = QStringLiteral( ":/Unload64x64.png" );

// Expects a non-null item and returns it unchanged when it is already a top-level row. Only
// top-level rows hold the dataset path, so handlers go through here to find out which dataset a
// row belongs to.
QTreeWidgetItem *topLevelAncestor( QTreeWidgetItem *item )
{
  while ( item->parent() )
    item = item->parent();
  return item;
}

//! Sorts the children of \a item by their plain, case-sensitive display text.
void sortChildrenByText( QTreeWidgetItem *item )
{
  // The rows are taken out, sorted as pointers and put back, with their data and their own
  // children intact. Expanded and hidden states belong to the view and do not survive this, so
  // sorting has to come before any expanding.
  QList<QTreeWidgetItem *> children = item->takeChildren();
  std::stable_sort( children.begin(), children.end(), []( const QTreeWidgetItem *a, const QTreeWidgetItem *b ) {
    // Case-sensitive order puts capitals first: "Wreck [2]" comes before "light [1]".
    return a->text( 0 ).compare( b->text( 0 ), Qt::CaseSensitive ) < 0;
  } );
  item->addChildren( children );
}

//! Sorts the feature rows under \a item by their record ids as numbers (4487 after 455).
void sortChildrenByRecordId( QTreeWidgetItem *item )
{
  QList<QTreeWidgetItem *> children = item->takeChildren();
  std::stable_sort( children.begin(), children.end(), []( const QTreeWidgetItem *a, const QTreeWidgetItem *b ) {
    return a->data( 0, VeskCatalogView::RoleRecordId ).toUInt() < b->data( 0, VeskCatalogView::RoleRecordId ).toUInt();
  } );
  item->addChildren( children );
}

// Visits a row before its children. The child count is read again at each step, so visit must not
// add or remove rows.
void forEachRow( QTreeWidgetItem *item, const std::function<void( QTreeWidgetItem * )> &visit )
{
  visit( item );
  for ( int i = 0; i < item->childCount(); ++i )
    forEachRow( item->child( i ), visit );
}
} // namespace

VeskCatalogView::VeskCatalogView( QMainWindow *parent )
  : QDockWidget( tr( "Catalog" ), parent )
{
  QWidget *container = new QWidget( this );
  QVBoxLayout *layout = new QVBoxLayout( container );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSpacing( 0 );

  toolBar = new QToolBar( container );
  toolBar->setMovable( false );
  toolBar->setFloatable( false );
  toolBar->setIconSize( QSize( 16, 16 ) );
  toolBar->setToolButtonStyle( Qt::ToolButtonIconOnly );

  // Creates a toolbar action and connects it to a slot without parameters; the checked flag that
  // triggered sends along is dropped by the connection.
  const auto addAction = [this]( const QString &icon, const QString &text, const QString &toolTip, void ( VeskCatalogView::*slot )() ) {
    QAction *action = toolBar->addAction( QIcon( icon ), text );
    action->setToolTip( toolTip );
    connect( action, &QAction::triggered, this, slot );
    return action;
  };
  expandAllAction = addAction( kExpandIcon, tr( "Expand All" ), tr( "Expand all nodes in the catalog tree" ), &VeskCatalogView::slotExpandAll );
  collapseAllAction = addAction( kCollapseIcon, tr( "Collapse All" ), tr( "Collapse feature-type nodes (keep dataset root visible)" ), &VeskCatalogView::slotCollapseAll );
  toolBar->addSeparator();
  selectAllAction = addAction( kSelectAllIcon, tr( "Select All" ), tr( "Check all feature types of the selected dataset (of all datasets when none is selected)" ),
                               &VeskCatalogView::slotSelectAll );
  unselectAllAction = addAction( kSelectNoneIcon, tr( "Unselect All" ), tr( "Uncheck all feature types of the selected dataset (of all datasets when none is selected)" ),
                                 &VeskCatalogView::slotUnselectAll );
  toolBar->addSeparator();
  zoomToEncAction = addAction( kZoomIcon, tr( "Zoom to ENC" ), tr( "Zoom the map to the full extent of the selected ENC dataset" ), &VeskCatalogView::slotZoomToENC );
  propertiesAction = addAction( kInfoIcon, tr( "ENC Properties" ), tr( "Show metadata and statistics for all loaded ENC datasets" ), &VeskCatalogView::slotShowProperties );
  toolBar->addSeparator();
  removeDatasetAction = addAction( kUnloadIcon, tr( "Remove Dataset" ), tr( "Remove the selected ENC dataset from the viewer" ), &VeskCatalogView::slotRemoveDataset );

  tree = new QTreeWidget( container );
  tree->setColumnCount( 1 );
  tree->setHeaderLabel( tr( "S-101 Features (by Feature Type)" ) );
  // With this policy the tree reports a right click as a signal, whose position is in viewport
  // coordinates.
  tree->setContextMenuPolicy( Qt::CustomContextMenu );
  connect( tree, &QTreeWidget::customContextMenuRequested, this, &VeskCatalogView::onContextMenuRequested );

  layout->addWidget( toolBar, 0 );
  layout->addWidget( tree, 1 );
  setWidget( container );

  // Comes after the toolbar actions exist, so that four of them can swap their plain icons for
  // ones that suit the palette.
  reloadIcons();
  connect( tree, &QTreeWidget::itemClicked, this, &VeskCatalogView::onItemClicked );
  connect( tree, &QTreeWidget::itemChanged, this, &VeskCatalogView::onItemChanged );
}

VeskCatalogView::~VeskCatalogView() = default;

// Adds one more top-level row. The tree is not cleared and the path is not compared with those
// already listed, so showing a dataset anew means calling removeDataset first.
void VeskCatalogView::populate( const VeskS101Dataset &dataset, const QString &name, const QString &encFilePath )
{
  buildDatasetTree( dataset, tr( "S-101 Features (by Feature Type)" ), name, encFilePath );
}

void VeskCatalogView::buildDatasetTree( const VeskS101Dataset &dataset, const QString &headerText, const QString &name, const QString &encFilePath )
{
  {
    // Without this, checking a new group would announce a visibility change, and setting the
    // root's final text would run onItemChanged on a row that has no check state, which reads as
    // unchecked and hides its groups.
    const QSignalBlocker blocker( tree );
    tree->setSortingEnabled( false );
    if ( !headerText.isEmpty() )
      tree->setHeaderLabel( headerText );

    // The name comes from the caller, else from the dataset's own identification, which may be
    // null, else from a fixed text. It cannot be empty after this.
    QString rootName = name;
    if ( rootName.isEmpty() && dataset.dsid && !dataset.dsid->dsnm.empty() )
      rootName = QString::fromStdString( dataset.dsid->dsnm );
    if ( rootName.isEmpty() )
      rootName = tr( "Unknown Dataset" );

    QTreeWidgetItem *root = new QTreeWidgetItem( tree );
    root->setText( 0, rootName );
    root->setData( 0, RolePrimitive, QVariant() );
    root->setData( 0, RoleNodeKind, static_cast<int>( DatasetRoot ) );
    // A dataset without a path is known by its name instead, so this role always holds something
    // that signals and removeDataset can use.
    root->setData( 0, RoleDatasetPath, encFilePath.isEmpty() ? rootName : encFilePath );

    // Gathers what a group's label needs while the features go by. The count and the successors
    // are complete only after the last feature, so the label is written afterwards. The tree owns
    // the row.
    struct Group
    {
      QTreeWidgetItem *row = nullptr;
      QString name;
      //! The types the group's features are drawn as where the file's type is an older one.
      QStringList successors;
      int count = 0;
    };
    // Ordered by type code, so that nothing depends on hash order.
    std::map<quint16, Group> groups;
    int featureRows = 0;

    // Every feature, also those without geometry (aggregates, for example): the dock lists what
    // the dataset holds, as the properties dialog counts it.
    for ( const S101Feature &feature : dataset.features )
    {
      // The first feature of a type creates an empty entry here, and its null row shows that the
      // tree row has still to be made.
      Group &group = groups[feature.typeCode];
      if ( !group.row )
      {
        group.name = feature.typeName;
        if ( group.name.isEmpty() && dataset.dsid )
          group.name = QString::fromStdString( dataset.dsid->featureTypeName( feature.typeCode ) );
        if ( group.name.isEmpty() )
          group.name = QStringLiteral( "NFTC_%1" ).arg( feature.typeCode );
        group.row = new QTreeWidgetItem( root );
        group.row->setData( 0, RolePrimitive, QVariant() );
        group.row->setData( 0, RoleTypeCode, static_cast<int>( feature.typeCode ) );
        group.row->setData( 0, RoleNodeKind, static_cast<int>( FeatureTypeGroup ) );
        group.row->setFlags( group.row->flags() | Qt::ItemIsUserCheckable );
        // Every type starts out visible. The check box is drawn only once a check state has been
        // set.
        group.row->setCheckState( 0, Qt::Checked );
      }
      // The group then takes the file's type name, and each type it is drawn as is noted once.
      // Features sharing one file type can be drawn as different types, hence a list.
      if ( !feature.fileTypeName.isEmpty() )
      {
        group.name = feature.fileTypeName;
        if ( !group.successors.contains( feature.typeName ) )
          group.successors << feature.typeName;
      }
      ++group.count;
      ++featureRows;

      QTreeWidgetItem *row = new QTreeWidgetItem( group.row );
      const quint32 recordId = static_cast<quint32>( feature.recordId );
      const QString ownName = featureDisplayName( feature );
      row->setText( 0, ownName.isEmpty() ? QStringLiteral( "FRID: %1" ).arg( recordId )
                                          : QStringLiteral( "FRID: %1 \u2014 %2" ).arg( recordId ).arg( ownName ) );
      const int code = geometryCode( feature );
      // A feature without geometry gets neither icon nor primitive code, and reapplyTreeIcons
      // later passes over it for that reason.
      if ( code >= 0 )
      {
        row->setData( 0, RolePrimitive, code );
        row->setIcon( 0, iconForPrimitive( code ) );
      }
      row->setData( 0, RoleRecordId, QVariant::fromValue<quint32>( recordId ) );
      row->setData( 0, RoleNodeKind, static_cast<int>( FeatureRow ) );
    }

    // "LateralBeacon (BeaconLateral)": the type the chart was drawn with, then the file's.
    for ( const auto &entry : groups )
    {
      const Group &group = entry.second;
      const QString name = group.successors.isEmpty()
                             ? group.name
                             : QStringLiteral( "%1 (%2)" ).arg( group.successors.join( QLatin1String( ", " ) ), group.name );
      // Three features of file type C, drawn partly as A and partly as B, give "A, B (C) [3]".
      group.row->setText( 0, QStringLiteral( "%1 [%2]" ).arg( name ).arg( group.count ) );
    }
    root->setText( 0, featureRows == 1 ? tr( "%1 [1 feature]" ).arg( rootName ) : tr( "%1 [%2 features]" ).arg( rootName ).arg( featureRows ) );

    // Sorting reads the finished labels, so it must follow the loop that writes them. Feature rows
    // are sorted one level further down, group by group.
    sortChildrenByText( root );
    for ( int i = 0; i < root->childCount(); ++i )
      sortChildrenByRecordId( root->child( i ) );
  }

  // A lone dataset opens to show its types. Once there are more, the whole tree is closed,
  // including branches that were opened before.
  if ( tree->topLevelItemCount() == 1 )
    tree->topLevelItem( 0 )->setExpanded( true );
  else
    tree->collapseAll();
}

void VeskCatalogView::removeDataset( const QString &encFilePath )
{
  if ( encFilePath.isEmpty() )
    return;
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    if ( tree->topLevelItem( i )->data( 0, RoleDatasetPath ).toString() == encFilePath )
    {
      // Taking the item out passes ownership to this code, and deleting it deletes its groups and
      // features too. The loop ends at once because the indexes have shifted; only the first match
      // is removed.
      delete tree->takeTopLevelItem( i );
      return;
    }
  }
}

QStringList VeskCatalogView::allDatasetPaths() const
{
  QStringList paths;
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    const QString path = tree->topLevelItem( i )->data( 0, RoleDatasetPath ).toString();
    if ( !path.isEmpty() )
      paths << path;
  }
  return paths;
}

void VeskCatalogView::onItemClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( !item )
    return;

  // The bold root marks the dataset last clicked in.
  QTreeWidgetItem *top = topLevelAncestor( item );
  {
    // A font change also emits itemChanged. Dataset rows are checkable by Qt's default flags but
    // have no check state, so onItemChanged would take them for unchecked and hide all their
    // groups.
    const bool wasBlocked = tree->blockSignals( true );
    for ( int i = 0; i < tree->topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *row = tree->topLevelItem( i );
      QFont font = row->font( 0 );
      // Only the row gaining the mark and the one losing it are written; any weight above Medium
      // counts as bold.
      if ( row == top && font.weight() <= QFont::Medium )
        font.setWeight( QFont::Bold );
      else if ( row != top && font.weight() > QFont::Medium )
        font.setWeight( QFont::Normal );
      else
        continue;
      row->setFont( 0, font );
    }
    // Restores the earlier state instead of plainly unblocking, so a block set further out stays
    // in force.
    tree->blockSignals( wasBlocked );
  }

  const QString path = top->data( 0, RoleDatasetPath ).toString();
  bool kindOk = false;
  const int kind = item->data( 0, RoleNodeKind ).toInt( &kindOk );
  // Clicking a dataset or a type group only moves the bold mark; feature rows go on to emit a
  // selection.
  if ( !kindOk || kind != FeatureRow )
    return;
  bool idOk = false;
  const quint32 recordId = item->data( 0, RoleRecordId ).toUInt( &idOk );
  if ( idOk )
    emit featureSelected( path, recordId );
}

void VeskCatalogView::onItemChanged( QTreeWidgetItem *item, int column )
{
  // itemChanged arrives for any change of item data, not just for the check box, so the conditions
  // here and the type code test below sort out the rest.
  if ( !item || column != 0 || !( item->flags() & Qt::ItemIsUserCheckable ) )
    return;

  const bool visible = item->checkState( 0 ) == Qt::Checked;
  for ( int i = 0; i < item->childCount(); ++i )
    item->child( i )->setHidden( !visible );

  bool codeOk = false;
  // Only group rows hold a type code. Other rows fail the conversion and no visibility signal is
  // sent for them.
  const int code = item->data( 0, RoleTypeCode ).toInt( &codeOk );
  if ( codeOk )
    emit featureTypeVisibilityChanged( topLevelAncestor( item )->data( 0, RoleDatasetPath ).toString(), static_cast<quint16>( code ), visible );
}

void VeskCatalogView::slotExpandAll()
{
  tree->expandAll();
}

void VeskCatalogView::slotCollapseAll()
{
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *root = tree->topLevelItem( i );
    // Dataset rows are opened even if they were closed, so the list of types is in view
    // afterwards.
    root->setExpanded( true );
    for ( int j = 0; j < root->childCount(); ++j )
      root->child( j )->setExpanded( false );
  }
}

void VeskCatalogView::slotSelectAll()
{
  setAllGroupsChecked( Qt::Checked );
}

void VeskCatalogView::slotUnselectAll()
{
  setAllGroupsChecked( Qt::Unchecked );
}

void VeskCatalogView::setAllGroupsChecked( Qt::CheckState state )
{
  // The dataset the selection is in, else every dataset.
  const QList<QTreeWidgetItem *> selected = tree->selectedItems();
  // Any selected row counts, a feature or a group as well as the dataset itself; only the first
  // one decides. Null means that every dataset is changed.
  QTreeWidgetItem *only = selected.isEmpty() ? nullptr : topLevelAncestor( selected.first() );
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    QTreeWidgetItem *root = tree->topLevelItem( i );
    if ( only && root != only )
      continue;
    for ( int j = 0; j < root->childCount(); ++j )
    {
      QTreeWidgetItem *group = root->child( j );
      // Signals stay unblocked on purpose of the chain that follows: each changed group runs
      // onItemChanged, which hides or shows its rows and emits one visibility signal. Groups
      // already in the wanted state cause none.
      if ( ( group->flags() & Qt::ItemIsUserCheckable ) && group->checkState( 0 ) != state )
        group->setCheckState( 0, state );
    }
  }
}

void VeskCatalogView::slotZoomToENC()
{
  // With nothing selected this is the topmost dataset, unlike the check actions, which then cover
  // all of them.
  const QString path = selectedDatasetPath();
  if ( !path.isEmpty() )
    emit zoomToDatasetRequested( path );
}

void VeskCatalogView::slotShowProperties()
{
  emit datasetPropertiesRequested( allDatasetPaths() );
}

void VeskCatalogView::slotRemoveDataset()
{
  const QString path = selectedDatasetPath();
  // The question names the file, which matters when the path came from the fallback to the topmost
  // dataset. The rows stay until removeDataset is called.
  if ( !path.isEmpty() && confirmRemoval( path ) )
    emit removeDatasetRequested( path );
}

bool VeskCatalogView::confirmRemoval( const QString &encFilePath )
{
  const QMessageBox::StandardButton answer = QMessageBox::question(
    this, tr( "Remove Dataset" ), tr( "Remove \"%1\" from the viewer?" ).arg( QFileInfo( encFilePath ).fileName() ),
    QMessageBox::Yes | QMessageBox::No );
  // Closing the dialog without choosing counts as a refusal.
  return answer == QMessageBox::Yes;
}

void VeskCatalogView::onContextMenuRequested( const QPoint &pos )
{
  QTreeWidgetItem *item = tree->itemAt( pos );
  // The menu belongs to dataset rows only; groups, features and empty space get none.
  if ( !item || item->parent() )
    return;
  const QString path = item->data( 0, RoleDatasetPath ).toString();
  if ( path.isEmpty() )
    return;

  QMenu menu( this );
  QAction *zoomAction = menu.addAction( QIcon( kZoomIcon ), tr( "Zoom to ENC Extent" ) );
  QAction *removeAction = menu.addAction( QIcon( kUnloadIcon ), tr( "Remove Dataset" ) );
  // Returns null when the menu is dismissed, which matches neither action. The path was copied
  // beforehand, so the item is not needed after the menu's own event loop has run.
  QAction *chosen = menu.exec( tree->viewport()->mapToGlobal( pos ) );
  if ( chosen == zoomAction )
    emit zoomToDatasetRequested( path );
  else if ( chosen == removeAction && confirmRemoval( path ) )
    emit removeDatasetRequested( path );
}

QString VeskCatalogView::selectedDatasetPath() const
{
  const QList<QTreeWidgetItem *> selected = tree->selectedItems();
  if ( !selected.isEmpty() )
    return topLevelAncestor( selected.first() )->data( 0, RoleDatasetPath ).toString();
  // An empty result means that the tree holds no dataset.
  if ( tree->topLevelItemCount() > 0 )
    return tree->topLevelItem( 0 )->data( 0, RoleDatasetPath ).toString();
  return QString();
}

void VeskCatalogView::changeEvent( QEvent *event )
{
  QDockWidget::changeEvent( event );
  if ( event->type() == QEvent::PaletteChange )
  {
    // The order matters: reapplyTreeIcons copies the icons that reloadIcons has just replaced.
    reloadIcons();
    reapplyTreeIcons();
  }
}

void VeskCatalogView::contextMenuEvent( QContextMenuEvent *event )
{
  // Accepting the event keeps it from reaching the main window, which would open its own menu of
  // docks and toolbars.
  event->accept();
}

void VeskCatalogView::reloadIcons()
{
  const bool dark = PaletteIcons::isDark( palette() );
  pointIcon = PaletteIcons::icon( kPointIcon, dark );
  curveIcon = PaletteIcons::icon( kCurveIcon, dark );
  surfaceIcon = PaletteIcons::icon( kSurfaceIcon, dark );
  // The dataset actions keep the plain icons they were built with.
  const QList<QPair<QAction *, QString>> tinted = {
    { expandAllAction, kExpandIcon },
    { collapseAllAction, kCollapseIcon },
    { selectAllAction, kSelectAllIcon },
    { unselectAllAction, kSelectNoneIcon },
  };
  for ( const auto &entry : tinted )
  {
    if ( entry.first )
      entry.first->setIcon( PaletteIcons::icon( entry.second, dark ) );
  }
}

void VeskCatalogView::reapplyTreeIcons()
{
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    forEachRow( tree->topLevelItem( i ), [this]( QTreeWidgetItem *row ) {
      bool codeOk = false;
      const int code = row->data( 0, RolePrimitive ).toInt( &codeOk );
      // Dataset and group rows are left untouched, so this raises no itemChanged for them. For
      // feature rows the handler finds no children and no type code and does nothing.
      if ( row->data( 0, RoleNodeKind ).toInt() == FeatureRow && codeOk )
        row->setIcon( 0, iconForPrimitive( code ) );
    } );
  }
}

QIcon VeskCatalogView::iconForPrimitive( int primitiveKind ) const
{
  // The numbers are the geometry codes stored when the rows were built: 0 for points, 1 for
  // curves, 2 for surfaces. Any other code yields a null icon.
  switch ( primitiveKind )
  {
    case 0:
      return pointIcon;
    case 1:
      return curveIcon;
    case 2:
      return surfaceIcon;
    default:
      return QIcon();
  }
}
