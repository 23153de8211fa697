/*
 * Turns file facts and dataset contents into read-only trees of property and value, shown on tabs.
 * For each entry the constructor calls buildPropertyTree, which asks the file system for the file
 * rows and the dataset, if there is one, for the rest. featureTypeCounts groups and ranks the
 * features for the last rows. The rows hold finished texts, so the trees are a snapshot of the
 * moment they were built.
 */
#include "app/VeskDatasetPropertiesDialog.h"

#include "s101/VeskS101Dataset.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLocale>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace
{
// The item appends itself to the tree, which owns it, so rows appear in call order. With the
// enabled flag alone a row cannot be selected or edited, yet is not greyed out.
void addRow( QTreeWidget *tree, const QString &property, const QString &value )
{
  QTreeWidgetItem *item = new QTreeWidgetItem( tree, { property, value } );
  item->setFlags( Qt::ItemIsEnabled );
}

//! (count, feature type key) pairs, largest count first; equal counts by key.
std::vector<QPair<int, QString>> featureTypeCounts( const VeskS101Dataset &dataset )
{
  QHash<QString, int> counts;
  for ( const S101Feature &feature : dataset.features )
  {
    // A feature type without a name is counted under its code, such as "NFTC_42" for code 42, so
    // different unnamed types do not merge into one row.
    const QString key = feature.typeName.isEmpty() ? QStringLiteral( "NFTC_%1" ).arg( feature.typeCode ) : feature.displayTypeName();
    ++counts[key];
  }
  std::vector<QPair<int, QString>> sorted;
  sorted.reserve( counts.size() );
  for ( auto it = counts.constBegin(); it != counts.constEnd(); ++it )
    sorted.emplace_back( it.value(), it.key() );
  // A hash has no order to rely on, so the key settles ties and keeps the list stable between
  // runs: (5, "Buoy"), (9, "Depth"), (5, "Beacon") becomes Depth, Beacon, Buoy.
  std::sort( sorted.begin(), sorted.end(), []( const QPair<int, QString> &a, const QPair<int, QString> &b ) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  } );
  return sorted;
}
} // namespace

VeskDatasetPropertiesDialog::VeskDatasetPropertiesDialog( const QList<Entry> &entries, QWidget *parent )
  : QDialog( parent )
{
  setWindowTitle( tr( "ENC Dataset Properties" ) );
  resize( 720, 420 );
  QVBoxLayout *layout = new QVBoxLayout( this );
  QTabWidget *tabs = new QTabWidget( this );
  layout->addWidget( tabs );

  for ( const Entry &entry : entries )
  {
    QWidget *page = new QWidget( tabs );
    QVBoxLayout *pageLayout = new QVBoxLayout( page );
    pageLayout->addWidget( buildPropertyTree( entry.first, entry.second, page ) );
    // Files of the same name in different directories get equal tab titles; the path row tells
    // them apart.
    tabs->addTab( page, QFileInfo( entry.first ).fileName() );
  }

  QDialogButtonBox *buttons = new QDialogButtonBox( QDialogButtonBox::Close, this );
  // A Close button has the reject role, so the box emits rejected and not accepted.
  connect( buttons, &QDialogButtonBox::rejected, this, &QDialog::accept );
  layout->addWidget( buttons );
}

VeskDatasetPropertiesDialog::~VeskDatasetPropertiesDialog() = default;

QTreeWidget *VeskDatasetPropertiesDialog::buildPropertyTree( const QString &encFilePath, const VeskS101Dataset *dataset, QWidget *parent )
{
  QTreeWidget *tree = new QTreeWidget( parent );
  tree->setColumnCount( 2 );
  tree->setHeaderLabels( { tr( "Property" ), tr( "Value" ) } );
  tree->header()->setStretchLastSection( true );
  tree->setAlternatingRowColors( true );
  tree->setEditTriggers( QAbstractItemView::NoEditTriggers );
  tree->setSelectionMode( QAbstractItemView::NoSelection );

  const QFileInfo info( encFilePath );
  addRow( tree, tr( "File Name" ), info.fileName() );
  addRow( tree, tr( "File Path" ), info.absolutePath() );
  // Integer division rounds down: 2047 bytes show as 1 KB, and fewer than 1024 as 0 KB.
  addRow( tree, tr( "File Size" ), tr( "%1 KB" ).arg( info.size() / 1024 ) );
  addRow( tree, tr( "Last Modified" ), QLocale().toString( info.fileTime( QFileDevice::FileModificationTime ), QLocale::ShortFormat ) );

  if ( dataset )
  {
    if ( dataset->dsid && !dataset->dsid->dsnm.empty() )
      addRow( tree, tr( "Dataset Name" ), QString::fromStdString( dataset->dsid->dsnm ) );
    // The count the Catalog dock shows: every feature, with or without geometry.
    const auto withoutGeometry = std::count_if( dataset->features.begin(), dataset->features.end(),
                                                []( const S101Feature &feature ) { return feature.spatialAssociations.empty(); } );
    // The second number is part of the first: ten features, three of them without spatial
    // associations, show as "10 (3 without geometry)".
    addRow( tree, tr( "Features" ), tr( "%1 (%2 without geometry)" ).arg( dataset->features.size() ).arg( withoutGeometry ) );
    addRow( tree, tr( "Point Primitives" ), QString::number( dataset->points.items.size() ) );
    addRow( tree, tr( "Curve Primitives" ), QString::number( dataset->curves.items.size() ) );
    addRow( tree, tr( "Surface Primitives" ), QString::number( dataset->surfaces.items.size() ) );
    // Identification oddities are no faults, but they are told here too.
    const QString integrity = dataset->integrity.summary();
    addRow( tree, tr( "Integrity" ), integrity.isEmpty() ? tr( "No faults found" ) : integrity );

    const std::vector<QPair<int, QString>> counts = featureTypeCounts( *dataset );
    // The template argument is needed because the literal 10 is an int and std::min takes one
    // type. Four types give four rows, 25 give the first ten.
    const size_t shown = std::min<size_t>( counts.size(), 10 );
    for ( size_t i = 0; i < shown; ++i )
      addRow( tree, QStringLiteral( "  %1" ).arg( counts[i].second ), QString::number( counts[i].first ) );
  }

  tree->expandAll();
  // Comes after the last row, since the width is measured from the contents.
  tree->resizeColumnToContents( 0 );
  return tree;
}
