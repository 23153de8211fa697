/*
 * Fills a two-column tree with either one feature or the results of a map query, and reports
 * clicks on feature rows through featureHighlightRequested. Both ways of filling it build the same
 * shape: a dataset row, feature rows beneath it, then attribute and association rows. The dataset
 * path and record id go into item roles of column 0, so click handling reads them from the row and
 * needs no dataset. queryMode is the shared state: it decides whether clicks move the bold mark
 * and whether a row may be collapsed, and clearTable resets it before each fresh fill.
 */
#include "app/VeskAttributeTable.h"

#include "app/FeatureNames.h"
#include "app/PaletteIcons.h"
#include "catalogue/FeatureCatalogue.h"
#include "s101/S101Feature.h"
#include "s101/VeskS101Dataset.h"

#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace
{
// font( 0 ) hands out a copy, so the changed font has to be written back. Rows that already have
// the weight are left alone, which lets callers loop over many rows and write only the few that
// change.
void setWeightIfDifferent( QTreeWidgetItem *row, QFont::Weight weight )
{
  QFont font = row->font( 0 );
  if ( font.weight() != weight )
  {
    font.setWeight( weight );
    row->setFont( 0, font );
  }
}

// Works only on rows already in the tree, because the expanded state belongs to the view. Each row
// that opens emits itemExpanded and so refits the first column.
void expandWithDescendants( QTreeWidgetItem *row )
{
  row->setExpanded( true );
  for ( int i = 0; i < row->childCount(); ++i )
    expandWithDescendants( row->child( i ) );
}

//! The label of an association row: the kind, its count field and its target record id when they are set.
QString associationLabel( const QString &kind, const QString &countName, const FeatureAssociationEntry &entry )
{
  // Zero means not set for both numbers. Kind "Feature Association" with count name "NFAC", code 3
  // and record 57 gives "Feature Association (NFAC: 3) [RRID: 57]"; with both at zero only the
  // kind remains.
  QString label = kind;
  if ( entry.associationCode != 0 )
    label += QStringLiteral( " (%1: %2)" ).arg( countName ).arg( entry.associationCode );
  if ( entry.recordId != 0 )
    label += QStringLiteral( " [RRID: %1]" ).arg( entry.recordId );
  return label;
}
} // namespace

VeskAttributeTable::VeskAttributeTable( QWidget *parent )
  : QTreeWidget( parent )
{
  setColumnCount( 2 );
  setHeaderLabels( { tr( "Feature / Attribute" ), tr( "Value" ) } );
  header()->setStretchLastSection( true );
  setRootIsDecorated( true );
  setAlternatingRowColors( true );
  // With selection off, the bold font set by the click handler is what marks the current row.
  setSelectionMode( QAbstractItemView::NoSelection );
  setFocusPolicy( Qt::NoFocus );
  setEditTriggers( QAbstractItemView::NoEditTriggers );
  setDragEnabled( false );
  setAcceptDrops( false );
  setDragDropMode( QAbstractItemView::NoDragDrop );
  setContextMenuPolicy( Qt::DefaultContextMenu );
  // Has to run before the first feature row is built, since iconForFeature only hands out the
  // icons stored here.
  loadIcons();
  connect( this, &QTreeWidget::itemClicked, this, &VeskAttributeTable::onItemClicked );
  connect( this, &QTreeWidget::itemCollapsed, this, &VeskAttributeTable::onItemCollapsed );
  // Opening a row brings longer, deeper texts into the layout, and the column width is measured
  // from laid-out rows, so it is fitted again.
  connect( this, &QTreeWidget::itemExpanded, this, [this]() { fitFirstColumn(); } );
}

VeskAttributeTable::~VeskAttributeTable() = default;

void VeskAttributeTable::clearTable()
{
  // Blocks only this widget's own signals; the model behind it still tells the view that the rows
  // are gone. Clearing deletes the items, so no item pointer may be used after this call.
  const QSignalBlocker blocker( this );
  clear();
  queryMode = false;
}

void VeskAttributeTable::showFeature( const S101Feature &feature, const QString &encFilePath )
{
  clearTable();
  QTreeWidgetItem *datasetRow = addDatasetRow( encFilePath, true );
  QTreeWidgetItem *featureRow = buildFeatureItem( feature, datasetRow, encFilePath );
  setWeightIfDifferent( featureRow, QFont::Bold );
  datasetRow->setExpanded( true );
  expandAll();
  // Must follow the expansion: sizeHintForColumn measures only rows that are laid out, so closed
  // branches would not count towards the width.
  fitFirstColumn();
}

void VeskAttributeTable::showQueryResults( const VeskS101Dataset &dataset, const QSet<quint32> &hits, const QString &encFilePath, bool append )
{
  if ( !append )
  {
    clearTable();
    // clearTable has just switched query mode off, so it is set after that call and before the
    // early return below.
    queryMode = true;
    if ( hits.isEmpty() )
    {
      // The message row gets no roles and no children, so a click on it does nothing and
      // firstListedFeature passes over it.
      QTreeWidgetItem *message = new QTreeWidgetItem( this );
      message->setText( 0, tr( "No objects found" ) );
      message->setFlags( Qt::ItemIsEnabled );
      message->setFirstColumnSpanned( true );
      return;
    }
  }
  queryMode = true;
  // An appended dataset without hits adds no row and leaves the earlier rows open or closed as
  // they were.
  if ( hits.isEmpty() )
    return;

  // After an append every dataset row is plain and closed, the new one included. With two
  // datasets, the first call shows its row bold and open; the second closes it and adds its own
  // closed row, and a click then picks one.
  if ( append )
  {
    for ( int i = 0; i < topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *row = topLevelItem( i );
      if ( row->font( 0 ).weight() > QFont::Medium )
        setWeightIfDifferent( row, QFont::Normal );
      row->setExpanded( false );
    }
  }

  QTreeWidgetItem *datasetRow = addDatasetRow( encFilePath, !append );
  // What the user most likely clicked comes first: points, then curves, then surfaces, each in file order.
  std::vector<const S101Feature *> found;
  // The pointers lead into dataset.features and are used only within this call; the rows built
  // from them keep copies. Going through the features in file order matters, because the stable
  // sort below keeps that order within a rank.
  for ( const S101Feature &feature : dataset.features )
  {
    if ( hits.contains( static_cast<quint32>( feature.recordId ) ) )
      found.push_back( &feature );
  }
  // Features without geometry (code -1) go last.
  const auto rank = []( const S101Feature *feature ) {
    const int code = geometryCode( *feature );
    return code < 0 ? 3 : code;
  };
  // Say the file holds 12 (surface), 15 (point), 20 (no geometry) and 31 (point). Their ranks are
  // 2, 0, 3 and 0, so the rows come out as 15, 31, 12, 20.
  std::stable_sort( found.begin(), found.end(), [&rank]( const S101Feature *a, const S101Feature *b ) { return rank( a ) < rank( b ); } );
  for ( const S101Feature *feature : found )
    buildFeatureItem( *feature, datasetRow, encFilePath );
  datasetRow->setExpanded( !append );
  fitFirstColumn();
}

QPair<QString, quint32> VeskAttributeTable::firstListedFeature() const
{
  for ( int i = 0; i < topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *datasetRow = topLevelItem( i );
    for ( int j = 0; j < datasetRow->childCount(); ++j )
    {
      const QTreeWidgetItem *row = datasetRow->child( j );
      bool ok = false;
      // A row without the role yields ok == false. Record id 0 is skipped as well, matching
      // onItemClicked, so the result is a feature that a click would also highlight.
      const quint32 recordId = row->data( 0, RoleRecordId ).toUInt( &ok );
      if ( ok && recordId != 0 )
        return qMakePair( row->data( 0, RoleFeaturePath ).toString(), recordId );
    }
  }
  return qMakePair( QString(), 0u );
}

void VeskAttributeTable::fitFirstColumn()
{
  // The names in full (the header's too), but never so wide that the values are pushed out of sight.
  const int wanted = std::max( sizeHintForColumn( 0 ) + indentation(), header()->sectionSizeHint( 0 ) );
  // A viewport 900 pixels wide limits the column to 600. At 200 pixels two thirds would be 133, so
  // the floor of 160 takes over.
  const int limit = std::max( 160, viewport()->width() * 2 / 3 );
  header()->resizeSection( 0, std::min( wanted, limit ) );
}

QTreeWidgetItem *VeskAttributeTable::addDatasetRow( const QString &encFilePath, bool bold )
{
  QTreeWidgetItem *row = new QTreeWidgetItem( this );
  const QString fileName = QFileInfo( encFilePath ).fileName();
  // A path that ends in a separator has no file name part and is shown whole.
  row->setText( 0, fileName.isEmpty() ? encFilePath : fileName );
  // A non-empty path under this role is how onItemClicked tells a dataset row from a feature row.
  row->setData( 0, RoleDatasetPath, encFilePath );
  row->setFlags( Qt::ItemIsEnabled );
  // Spanning is kept by the view, so the item must already be in the tree; constructing it with
  // its parent sees to that.
  row->setFirstColumnSpanned( true );
  if ( bold )
    setWeightIfDifferent( row, QFont::Bold );
  return row;
}

QTreeWidgetItem *VeskAttributeTable::buildFeatureItem( const S101Feature &feature, QTreeWidgetItem *parent, const QString &encFilePath )
{
  // A feature whose type has no name is labelled by its code: type code 42 and record 7 give
  // "NFTC_42 [FRID: 7]".
  const QString name = feature.typeName.isEmpty() ? QStringLiteral( "NFTC_%1" ).arg( feature.typeCode ) : feature.displayTypeName();
  const quint32 recordId = static_cast<quint32>( feature.recordId );

  QTreeWidgetItem *row = new QTreeWidgetItem( parent );
  QString label = QStringLiteral( "%1 [FRID: %2]" ).arg( name ).arg( recordId );
  const QString ownName = featureDisplayName( feature );
  if ( !ownName.isEmpty() )
    label += QStringLiteral( " \u2014 " ) + ownName;
  row->setText( 0, label );
  // Record id and path are stored together because query results can list several datasets, and
  // the id alone would not say which one the feature belongs to.
  row->setData( 0, RoleRecordId, QVariant::fromValue<quint32>( recordId ) );
  row->setData( 0, RoleFeaturePath, encFilePath );
  row->setIcon( 0, iconForFeature( feature ) );
  row->setFirstColumnSpanned( true );

  if ( !feature.attributes.isEmpty() )
    addAttributeItems( feature.attributes, row );

  // Association rows carry no record id, so clicking one emits nothing. They are added after the
  // feature's own attributes and therefore stand below them, information associations first.
  const auto addAssociations = [this, row]( const QList<FeatureAssociationEntry> &entries, const QString &kind, const QString &countName ) {
    for ( const FeatureAssociationEntry &entry : entries )
    {
      QTreeWidgetItem *association = new QTreeWidgetItem( row );
      association->setText( 0, associationLabel( kind, countName, entry ) );
      QFont font = association->font( 0 );
      font.setItalic( true );
      association->setFont( 0, font );
      association->setFlags( Qt::ItemIsEnabled );
      if ( !entry.attributes.isEmpty() )
        addAttributeItems( entry.attributes, association );
    }
  };
  addAssociations( feature.informationAssociations, tr( "Information Association" ), QStringLiteral( "NIAC" ) );
  addAssociations( feature.featureAssociations, tr( "Feature Association" ), QStringLiteral( "NFAC" ) );
  return row;
}

void VeskAttributeTable::addAttributeItems( const QList<FeatureAttribute> &attributes, QTreeWidgetItem *parent )
{
  // Entries are flat and name their parent by position; equal codes under one
  // parent are numbered so that repeated sub-attributes can be told apart.
  using Key = std::pair<quint16, quint16>;
  // Counting needs a pass of its own: the first of several equal entries must already be labelled
  // [1], before the second one is reached. Entries with code 0 are neither counted nor numbered.
  std::map<Key, int> occurrences;
  for ( const FeatureAttribute &attribute : attributes )
  {
    if ( attribute.numericCode != 0 )
      ++occurrences[{ attribute.parentIndex, attribute.numericCode }];
  }

  std::map<Key, int> seen;
  // Slots are one-based like parentIndex: entry i fills slot i + 1, and slot 0 stays null for "no
  // parent". If entry 0 is a top entry and entries 1 and 2 share a code with parentIndex 1, both
  // go under entry 0's row and are labelled [1] and [2].
  std::vector<QTreeWidgetItem *> rowAtPosition( static_cast<std::size_t>( attributes.size() ) + 1, nullptr );
  for ( int i = 0; i < attributes.size(); ++i )
  {
    const FeatureAttribute &attribute = attributes.at( i );
    QString label = attributeDisplayName( attribute );
    if ( attribute.numericCode != 0 )
    {
      const Key key { attribute.parentIndex, attribute.numericCode };
      const int number = ++seen[key];
      if ( occurrences[key] >= 2 )
        label += QStringLiteral( " [%1]" ).arg( number );
    }

    // Values the file does not hold, supplied when it was read, say so.
    if ( attribute.derived )
      label = tr( "%1 (derived)" ).arg( label );

    QTreeWidgetItem *row = new QTreeWidgetItem();
    row->setText( 0, label );
    row->setText( 1, attributeDisplayValue( attribute ) );
    row->setFlags( Qt::ItemIsEnabled );

    // A parent that is not an earlier entry puts the attribute under the given row.
    QTreeWidgetItem *rowParent = parent;
    // The bound keeps the index inside the vector and rules out an entry naming itself (i + 1) or
    // a later one, whose row does not exist yet.
    if ( attribute.parentIndex != 0 && attribute.parentIndex <= i && rowAtPosition[attribute.parentIndex] )
      rowParent = rowAtPosition[attribute.parentIndex];
    rowParent->addChild( row );
    rowAtPosition[static_cast<std::size_t>( i ) + 1] = row;
  }
}

QString VeskAttributeTable::attributeDisplayName( const FeatureAttribute &attribute ) const
{
  const FeatureCatalogue *catalogue = FeatureCatalogue::instance();
  if ( catalogue && !attribute.name.isEmpty() )
  {
    const auto simpleName = [catalogue]( bool byAlias, const QString &key ) {
      SimpleAttribute record;
      const bool found = byAlias ? catalogue->findSimpleAttributeByAlias( key, record ) : catalogue->findSimpleAttributeByCode( key, record );
      return found ? record.name : QString();
    };
    const auto complexName = [catalogue]( const QString &code ) {
      ComplexAttribute record;
      return catalogue->findComplexAttribute( code, record ) ? record.name : QString();
    };

    // The order is the priority: alias before code, simple before complex, the entry's name before
    // its code. A record found with an empty name counts as not found, and the next candidate is
    // tried.
    QStringList candidates { simpleName( true, attribute.name ), simpleName( false, attribute.name ), complexName( attribute.name ) };
    if ( !attribute.code.isEmpty() && attribute.code != attribute.name )
      candidates << simpleName( false, attribute.code ) << complexName( attribute.code );
    for ( const QString &candidate : qAsConst( candidates ) )
    {
      if ( !candidate.isEmpty() )
        return candidate;
    }
  }
  // Reached without a catalogue, without a match or without a name. In the last case the number
  // stands in, such as "17".
  return attribute.name.isEmpty() ? QString::number( attribute.numericCode ) : attribute.name;
}

QString VeskAttributeTable::attributeDisplayValue( const FeatureAttribute &attribute ) const
{
  if ( attribute.value.isEmpty() )
    return QString();
  const FeatureCatalogue *catalogue = FeatureCatalogue::instance();
  if ( !catalogue )
    return attribute.value;

  // Looks the raw value up in the listed values of the attribute that key names; an empty result
  // means no match or no label.
  const auto label = [&]( bool byAlias, const QString &key ) {
    ListedValue value;
    const bool found = byAlias ? catalogue->findListedValueByAlias( key, attribute.value, value )
                               : catalogue->findListedValueByCode( key, attribute.value, value );
    return found ? value.label : QString();
  };

  QStringList candidates;
  if ( !attribute.name.isEmpty() )
    candidates << label( true, attribute.name ) << label( false, attribute.name );
  if ( !attribute.code.isEmpty() && attribute.code != attribute.name )
    candidates << label( false, attribute.code );
  for ( const QString &candidate : qAsConst( candidates ) )
  {
    // The raw value stays in front of its label: value "2" with label "floating" becomes "2 -
    // floating".
    if ( !candidate.isEmpty() )
      return attribute.value + QStringLiteral( " - " ) + candidate;
  }
  // Only values without a listed label get here. The chain stops at the first lookup that
  // succeeds, so simple holds that attribute's record and its unit symbol whenever known is true.
  SimpleAttribute simple;
  const bool known = ( !attribute.name.isEmpty()
                       && ( catalogue->findSimpleAttributeByAlias( attribute.name, simple ) || catalogue->findSimpleAttributeByCode( attribute.name, simple ) ) )
                     || ( !attribute.code.isEmpty() && catalogue->findSimpleAttributeByCode( attribute.code, simple ) );
  return known ? valueWithUnit( attribute.value, simple.uomSymbol ) : attribute.value;
}

void VeskAttributeTable::onItemClicked( QTreeWidgetItem *item, int column )
{
  Q_UNUSED( column )
  if ( !item )
    return;

  if ( !item->data( 0, RoleDatasetPath ).toString().isEmpty() )
  {
    // With a single feature the dataset row is only a heading, so the click ends here.
    if ( !queryMode )
      return;
    for ( int i = 0; i < topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *row = topLevelItem( i );
      setWeightIfDifferent( row, row == item ? QFont::Bold : QFont::Normal );
      if ( row != item )
        row->setExpanded( false );
    }
    item->setExpanded( true );
    return;
  }

  const QVariant idValue = item->data( 0, RoleRecordId );
  bool idOk = false;
  const quint32 recordId = idValue.toUInt( &idOk );
  // Attribute, association and message rows hold no record id and end here.
  if ( !idValue.isValid() || !idOk || recordId == 0 )
    return;

  if ( queryMode )
  {
    for ( int i = 0; i < topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *datasetRow = topLevelItem( i );
      for ( int j = 0; j < datasetRow->childCount(); ++j )
      {
        QTreeWidgetItem *row = datasetRow->child( j );
        if ( row == item )
          continue;
        if ( row->font( 0 ).weight() > QFont::Medium )
          setWeightIfDifferent( row, QFont::Normal );
        // In query mode onItemCollapsed does not interfere, so the other features stay closed and
        // only the clicked one is open.
        row->setExpanded( false );
      }
    }
    setWeightIfDifferent( item, QFont::Bold );
    expandWithDescendants( item );
    for ( int i = 0; i < topLevelItemCount(); ++i )
    {
      QTreeWidgetItem *datasetRow = topLevelItem( i );
      setWeightIfDifferent( datasetRow, datasetRow == item->parent() ? QFont::Bold : QFont::Normal );
    }
  }
  // Sent in both modes, after the bold mark and the open rows are up to date.
  emit featureHighlightRequested( item->data( 0, RoleFeaturePath ).toString(), recordId );
}

// Rows must be allowed to close in query mode, because the click handler and appended results
// collapse rows themselves.
void VeskAttributeTable::onItemCollapsed( QTreeWidgetItem *item )
{
  // A single feature always stays fully open.
  if ( !queryMode && item )
    item->setExpanded( true );
}

void VeskAttributeTable::changeEvent( QEvent *event )
{
  QTreeWidget::changeEvent( event );
  if ( event->type() == QEvent::PaletteChange )
    loadIcons();
}

// Runs at construction and again on each palette change, because the palette decides between the
// dark and the light variant.
void VeskAttributeTable::loadIcons()
{
  const bool dark = PaletteIcons::isDark( palette() );
  pointIcon = PaletteIcons::icon( QStringLiteral( ":/Point64x64.png" ), dark );
  curveIcon = PaletteIcons::icon( QStringLiteral( ":/Polyline64x64.png" ), dark );
  surfaceIcon = PaletteIcons::icon( QStringLiteral( ":/Polygon64x64.png" ), dark );
}

QIcon VeskAttributeTable::iconForFeature( const S101Feature &feature ) const
{
  switch ( feature.primitive() )
  {
    case PrimitiveKind::Point:
    case PrimitiveKind::MultiPoint:
      return pointIcon;
    case PrimitiveKind::Curve:
    case PrimitiveKind::CompositeCurve:
      return curveIcon;
    case PrimitiveKind::Surface:
      return surfaceIcon;
    // Other kinds, such as features without geometry, get a null icon, which draws nothing.
    default:
      return QIcon();
  }
}
