/*
 * Drives the catalogue dock through its tree rows, toolbar actions and context menu, and checks
 * the labels, row states and signals that come back. Small hand-made datasets give exact expected
 * counts, while one real cell checks the grouping on real data. Each test function gets a new main
 * window with its own dock, fills it with populate(), then acts on rows by their sorted position.
 * The hand-made dataset is shared by the whole test object, so a change one function makes to it
 * is still there in the next. Menus and message boxes block while they are open, so they are
 * answered by handlers passed to AppTest::handleModals.
 */
#include "app/VeskCatalogView.h"
#include "catalogue/FeatureCatalogue.h"
#include "s101/VeskS101Dataset.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QTreeWidget>

#include <memory>
#include <optional>

namespace
{
// What a test states about one feature; tinyDataset() turns a list of these into S101Feature
// objects in the same order.
struct FeatureSpec
{
  int recordId;
  quint16 code;
  QString name;
  //! Spatial association kind; none for a feature without geometry.
  std::optional<PrimitiveKind> kind;
};

// Builds a dataset that holds features only. Every spatial association refers to record 1, and no
// such record is added, so these tests rely on the kind of an association and not on coordinates.
// The order of the specs is kept, because a group takes its name from the first feature of its
// code.
std::unique_ptr<VeskS101Dataset> tinyDataset( const QList<FeatureSpec> &specs )
{
  auto dataset = std::make_unique<VeskS101Dataset>();
  for ( const FeatureSpec &spec : specs )
  {
    S101Feature feature( spec.recordId, spec.code, spec.name );
    if ( spec.kind )
      feature.addSpatialAssociation( *spec.kind, 1 );
    dataset->features.push_back( feature );
  }
  return dataset;
}

// Column 0 of the direct children, in tree order, so one comparison checks labels, counts and
// sorting together.
QStringList childTexts( const QTreeWidgetItem *item )
{
  QStringList texts;
  for ( int i = 0; i < item->childCount(); ++i )
    texts << item->child( i )->text( 0 );
  return texts;
}

// Returns the arguments of emission i as a QVariantList, so that QCOMPARE can set them against a
// list literal. The callers check the number of emissions first, as i must be in range.
QVariantList args( const QSignalSpy &spy, int i )
{
  return spy.at( i );
}

// Answers a message box from inside a modal handler. It returns void because QVERIFY leaves the
// function with a plain return; if the widget is no message box, nothing is clicked and the
// strings stay as they were.
void clickButton( QWidget *widget, QMessageBox::StandardButton button, QString *title, QString *text )
{
  QMessageBox *box = qobject_cast<QMessageBox *>( widget );
  QVERIFY( box );
  *title = box->windowTitle();
  *text = box->text();
  // Comes last: the click closes the box, so title and text have to be copied before it.
  box->button( button )->click();
}
} // namespace

class TestCatalogView : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void realDatasetRootAndGroups();
    void groupsByTypeCode();
    void splitTypeNamesEverySuccessor();
    void secondDatasetCollapsesTree();
    void checkBoxesHideAndSignal();
    void clickSelectsFeatureAndBoldsRoot();
    void contextMenuOnRootsOnly();
    void removeWithoutSelectionAsksForFirstDataset();
    void darkPaletteTintsFeatureIcons();

  private:
    // Looked up by type at each call, so it follows the dock that init() made for the running test
    // function.
    QTreeWidget *tree() const { return view->findChild<QTreeWidget *>(); }
    QAction *toolbarAction( const QString &text ) const;

    std::unique_ptr<QMainWindow> window;
    // Owned by the window, its parent; never delete it here.
    VeskCatalogView *view = nullptr;
    // A surface, a point, a curve and a feature without geometry under code 5; others under 7 and 9.
    std::unique_ptr<VeskS101Dataset> tiny = tinyDataset( {
      { 30, 7, QStringLiteral( "Ghost" ), std::nullopt },
      { 100, 5, QStringLiteral( "SeabedArea" ), PrimitiveKind::Surface },
      { 20, 5, QStringLiteral( "DepthArea" ), PrimitiveKind::Point },
      { 3, 5, QStringLiteral( "SeabedArea" ), PrimitiveKind::CompositeCurve },
      { 4, 5, QStringLiteral( "SeabedArea" ), std::nullopt },
      { 31, 7, QStringLiteral( "Wreck" ), PrimitiveKind::MultiPoint },
      { 8, 9, QString(), PrimitiveKind::Curve },
    } );
};

// Runs before each test function. The window is shown so that the tree gets a layout, which the
// context menu test needs for its row positions.
void TestCatalogView::init()
{
  window = std::make_unique<QMainWindow>();
  view = new VeskCatalogView( window.get() );
  window->addDockWidget( Qt::LeftDockWidgetArea, view );
  window->resize( 600, 800 );
  window->show();
}

// Runs after each test function. Destroying the window destroys the dock with it, so the pointer
// is only cleared.
void TestCatalogView::cleanup()
{
  window.reset();
  view = nullptr;
}

// Finds an action by its exact text and returns null when there is none. The texts the tests pass
// must therefore match the toolbar's labels.
QAction *TestCatalogView::toolbarAction( const QString &text ) const
{
  const QList<QAction *> actions = view->findChild<QToolBar *>()->actions();
  for ( QAction *action : actions )
  {
    if ( action->text() == text )
      return action;
  }
  return nullptr;
}

void TestCatalogView::realDatasetRootAndGroups()
{
  VESK_REQUIRE_REAL_DATA();
  const QString path = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  VeskS101Dataset dataset;
  QString error;
  QVERIFY2( dataset.parse( path, FeatureCatalogue::instance(), error ), qPrintable( error ) );

  // One group is expected per distinct type code, so the size of this set is the expected number
  // of child rows.
  QSet<quint16> codes;
  for ( const S101Feature &feature : dataset.features )
    codes << feature.typeCode;

  // Every feature is listed and counted, as the properties dialog counts them.
  view->populate( dataset, QFileInfo( path ).fileName(), path );
  QCOMPARE( tree()->topLevelItemCount(), 1 );
  const QTreeWidgetItem *root = tree()->topLevelItem( 0 );
  QCOMPARE( root->text( 0 ), QStringLiteral( "101FR00471530.000 [%1 features]" ).arg( dataset.features.size() ) );
  QCOMPARE( root->data( 0, VeskCatalogView::RoleDatasetPath ).toString(), path );
  QVERIFY( root->isExpanded() );
  QCOMPARE( root->childCount(), codes.size() );

  // QString's operator< compares code units, not by locale, so upper case sorts before lower case.
  // The tree has to use the same order.
  QStringList sorted = childTexts( root );
  std::sort( sorted.begin(), sorted.end() );
  QCOMPARE( childTexts( root ), sorted );
  QVERIFY( childTexts( root ).contains( QStringLiteral( "Wreck [15]" ) ) );
  // An edition-1 cell: the type the chart is drawn with, then the file's.
  QVERIFY( childTexts( root ).contains( QStringLiteral( "CardinalBuoy (BuoyCardinal) [3]" ) ) );
  QVERIFY( childTexts( root ).contains( QStringLiteral( "RestrictedArea (RestrictedAreaRegulatory) [3]" ) ) );
  QCOMPARE( view->allDatasetPaths(), QStringList { path } );
}

void TestCatalogView::splitTypeNamesEverySuccessor()
{
  // One edition-1 code drawn as several types (mooring facilities by category); one of them kept its name.
  auto dataset = tinyDataset( {
    { 1, 4, QStringLiteral( "Dolphin" ), PrimitiveKind::Point },
    { 2, 4, QStringLiteral( "Pile" ), PrimitiveKind::Surface },
    { 3, 4, QStringLiteral( "Dolphin" ), PrimitiveKind::Point },
    { 4, 4, QStringLiteral( "MooringWarpingFacility" ), PrimitiveKind::Curve },
  } );
  // Only the first three features were renamed from the file's type. The fourth still has the
  // file's name as its own and so gets no fileTypeName.
  for ( int i = 0; i < 3; ++i )
    dataset->features[static_cast<std::size_t>( i )].fileTypeName = QStringLiteral( "MooringWarpingFacility" );
  view->populate( *dataset, QStringLiteral( "old.000" ), QStringLiteral( "/charts/old.000" ) );
  // Dolphin stands once although two features have it, the kept name appears only in the brackets,
  // and the count covers all four features.
  QCOMPARE( childTexts( tree()->topLevelItem( 0 ) ), QStringList { QStringLiteral( "Dolphin, Pile (MooringWarpingFacility) [4]" ) } );
}

void TestCatalogView::groupsByTypeCode()
{
  // Feature 20 has a name of its own.
  FeatureAttribute group;
  // A complex attribute is a flat list: the container comes first, and its part refers back to it
  // by parentIndex. The value 1 counts from one and means the first entry, the container.
  group.name = QStringLiteral( "featureName" );
  FeatureAttribute name;
  name.name = QStringLiteral( "name" );
  name.value = QStringLiteral( "Les H\u00e9aux" );
  name.parentIndex = 1;
  // Index 2 is the third spec, record 20. The attributes stay on the shared dataset for the
  // functions that run later.
  tiny->features[2].attributes = { group, name };
  view->populate( *tiny, QStringLiteral( "tiny.000" ), QStringLiteral( "/charts/tiny.000" ) );
  const QTreeWidgetItem *root = tree()->topLevelItem( 0 );
  // Every feature, with or without geometry; groups named after their first feature, sorted as plain text.
  QCOMPARE( root->text( 0 ), QStringLiteral( "tiny.000 [7 features]" ) );
  // Code 5 holds records 100, 20, 3 and 4 in dataset order, so record 100 names the group
  // SeabedArea and DepthArea does not show. Code 7 is named by Ghost, not Wreck. The feature of
  // code 9 has no type name, so the label is made from the code.
  QCOMPARE( childTexts( root ), ( QStringList { QStringLiteral( "Ghost [2]" ), QStringLiteral( "NFTC_9 [1]" ), QStringLiteral( "SeabedArea [4]" ) } ) );

  const QTreeWidgetItem *seabed = root->child( 2 );
  QCOMPARE( seabed->checkState( 0 ), Qt::Checked );
  QCOMPARE( seabed->data( 0, VeskCatalogView::RoleTypeCode ).toInt(), 5 );
  // Record ids in the order of their numbers, not of their texts.
  QCOMPARE( childTexts( seabed ), ( QStringList { QStringLiteral( "FRID: 3" ), QStringLiteral( "FRID: 4" ),
                                                  QStringLiteral( "FRID: 20 \u2014 Les H\u00e9aux" ), QStringLiteral( "FRID: 100" ) } ) );
  // Primitive codes: composite curve 1, none (no role, no icon), point 0, surface 2; a multipoint counts as a point.
  QCOMPARE( seabed->child( 0 )->data( 0, VeskCatalogView::RolePrimitive ).toInt(), 1 );
  QVERIFY( !seabed->child( 1 )->data( 0, VeskCatalogView::RolePrimitive ).isValid() );
  QVERIFY( seabed->child( 1 )->icon( 0 ).isNull() );
  QCOMPARE( seabed->child( 2 )->data( 0, VeskCatalogView::RolePrimitive ).toInt(), 0 );
  QCOMPARE( seabed->child( 3 )->data( 0, VeskCatalogView::RolePrimitive ).toInt(), 2 );
  // The second row under Ghost is record 31, the multipoint.
  QCOMPARE( root->child( 0 )->child( 1 )->data( 0, VeskCatalogView::RolePrimitive ).toInt(), 0 );
  QCOMPARE( seabed->child( 3 )->data( 0, VeskCatalogView::RoleRecordId ).value<quint32>(), 100u );
  QVERIFY( !seabed->child( 3 )->icon( 0 ).isNull() );
  // Feature rows carry no check state at all, hence no check box; visibility is switched per
  // group.
  QVERIFY( seabed->child( 3 )->data( 0, Qt::CheckStateRole ).isNull() );
}

void TestCatalogView::secondDatasetCollapsesTree()
{
  const auto empty = tinyDataset( { { 1, 5, QStringLiteral( "SeabedArea" ), std::nullopt } } );
  view->populate( *tiny, QStringLiteral( "tiny.000" ), QStringLiteral( "/charts/tiny.000" ) );
  QVERIFY( tree()->topLevelItem( 0 )->isExpanded() );

  // The second dataset collapses the first root, which was expanded as long as it was alone.
  view->populate( *empty, QString(), QStringLiteral( "/charts/empty.000" ) );
  QCOMPARE( tree()->topLevelItemCount(), 2 );
  QVERIFY( !tree()->topLevelItem( 0 )->isExpanded() );
  // Without a name or a DSID record the root is "Unknown Dataset"; its one feature has no geometry.
  QCOMPARE( tree()->topLevelItem( 1 )->text( 0 ), QStringLiteral( "Unknown Dataset [1 feature]" ) );
  QCOMPARE( tree()->topLevelItem( 1 )->childCount(), 1 );

  view->removeDataset( QStringLiteral( "/charts/tiny.000" ) );
  QCOMPARE( view->allDatasetPaths(), QStringList { QStringLiteral( "/charts/empty.000" ) } );
  // A path that is not listed leaves the tree as it is.
  view->removeDataset( QStringLiteral( "/charts/unknown.000" ) );
  QCOMPARE( tree()->topLevelItemCount(), 1 );
}

void TestCatalogView::checkBoxesHideAndSignal()
{
  // Two datasets share the code 5: the signal names the dataset whose type was switched.
  view->populate( *tiny, QStringLiteral( "a.000" ), QStringLiteral( "/charts/a.000" ) );
  view->populate( *tiny, QStringLiteral( "b.000" ), QStringLiteral( "/charts/b.000" ) );
  // Created after both populate() calls, so the counts below hold only what the switches cause.
  QSignalSpy spy( view, &VeskCatalogView::featureTypeVisibilityChanged );

  // Groups are sorted Ghost, NFTC_9, SeabedArea, so index 2 is the group of code 5.
  QTreeWidgetItem *seabedB = tree()->topLevelItem( 1 )->child( 2 );
  seabedB->setCheckState( 0, Qt::Unchecked );
  QCOMPARE( spy.count(), 1 );
  QCOMPARE( args( spy, 0 ), ( QVariantList { QStringLiteral( "/charts/b.000" ), QVariant::fromValue<quint16>( 5 ), false } ) );
  for ( int i = 0; i < seabedB->childCount(); ++i )
    QVERIFY( seabedB->child( i )->isHidden() );
  QVERIFY( !tree()->topLevelItem( 0 )->child( 2 )->child( 0 )->isHidden() );

  // With nothing selected, Unselect All switches the groups still on in every dataset: 3 + 2.
  toolbarAction( QStringLiteral( "Unselect All" ) )->trigger();
  // The one signal from before, three groups of A and the two of B still on: 1 + 3 + 2 = 6. The
  // repeat below finds nothing to switch and must stay silent.
  QCOMPARE( spy.count(), 6 );
  toolbarAction( QStringLiteral( "Unselect All" ) )->trigger();
  QCOMPARE( spy.count(), 6 );

  // With a row of dataset A selected, Select All switches A's groups alone.
  tree()->topLevelItem( 0 )->child( 1 )->setSelected( true );
  // The selected row is a group, yet it stands for its whole dataset: A's three groups come on, 6
  // + 3 = 9, and B stays off.
  toolbarAction( QStringLiteral( "Select All" ) )->trigger();
  QCOMPARE( spy.count(), 9 );
  for ( int i = 6; i < 9; ++i )
    QCOMPARE( args( spy, i ).first().toString(), QStringLiteral( "/charts/a.000" ) );
  QCOMPARE( seabedB->checkState( 0 ), Qt::Unchecked );

  tree()->clearSelection();
  // A is on already, so only B's three groups signal: 9 + 3 = 12.
  toolbarAction( QStringLiteral( "Select All" ) )->trigger();
  QCOMPARE( spy.count(), 12 );
  QCOMPARE( spy.last().at( 2 ).toBool(), true );
  QVERIFY( !seabedB->child( 0 )->isHidden() );
}

void TestCatalogView::clickSelectsFeatureAndBoldsRoot()
{
  view->populate( *tiny, QStringLiteral( "a.000" ), QStringLiteral( "/charts/a.000" ) );
  view->populate( *tiny, QStringLiteral( "b.000" ), QStringLiteral( "/charts/b.000" ) );
  QSignalSpy spy( view, &VeskCatalogView::featureSelected );

  QTreeWidgetItem *rootA = tree()->topLevelItem( 0 );
  QTreeWidgetItem *rootB = tree()->topLevelItem( 1 );
  // The signal is emitted directly instead of clicking with the mouse, because with two datasets
  // the roots are collapsed and their child rows have no place on screen.
  emit tree()->itemClicked( rootA, 0 );
  QVERIFY( rootA->font( 0 ).bold() );
  QCOMPARE( spy.count(), 0 );

  // A group row is no feature, so it selects nothing.
  emit tree()->itemClicked( rootB->child( 2 ), 0 );
  QCOMPARE( spy.count(), 0 );
  // Third row of the group in numeric order 3, 4, 20, 100: record 20.
  emit tree()->itemClicked( rootB->child( 2 )->child( 2 ), 0 );
  QCOMPARE( spy.count(), 1 );
  QCOMPARE( args( spy, 0 ), ( QVariantList { QStringLiteral( "/charts/b.000" ), QVariant::fromValue<quint32>( 20 ) } ) );
  // The bold font moves to the root of the clicked row, so one dataset at a time is marked.
  QVERIFY( rootB->font( 0 ).bold() );
  QVERIFY( !rootA->font( 0 ).bold() );
}

void TestCatalogView::contextMenuOnRootsOnly()
{
  view->populate( *tiny, QStringLiteral( "tiny.000" ), QStringLiteral( "/charts/tiny.000" ) );
  QSignalSpy removeSpy( view, &VeskCatalogView::removeDatasetRequested );
  QSignalSpy zoomSpy( view, &VeskCatalogView::zoomToDatasetRequested );
  QTreeWidgetItem *root = tree()->topLevelItem( 0 );
  // Row rectangles are in viewport coordinates. The group row has one only because a single
  // dataset stays expanded.
  const QPoint rootPos = tree()->visualItemRect( root ).center();
  const QPoint groupPos = tree()->visualItemRect( root->child( 0 ) ).center();

  // Makes a handler that checks the full menu, order included, then activates the entry with the
  // given text. The text is captured by value because the handler runs after choose() has
  // returned.
  const auto choose = []( const QString &text ) {
    return [text]( QWidget *widget ) {
      QMenu *menu = qobject_cast<QMenu *>( widget );
      QVERIFY( menu );
      QStringList texts;
      for ( QAction *action : menu->actions() )
        texts << action->text();
      QCOMPARE( texts, ( QStringList { QStringLiteral( "Zoom to ENC Extent" ), QStringLiteral( "Remove Dataset" ) } ) );
      for ( QAction *action : menu->actions() )
      {
        if ( action->text() == text )
          menu->setActiveAction( action );
      }
      // Return triggers the active action and closes the menu, which lets the blocked caller go
      // on.
      QTest::keyClick( menu, Qt::Key_Return );
    };
  };
  const auto openAt = [this]( const QPoint &pos ) { return [this, pos]() { emit tree()->customContextMenuRequested( pos ); }; };

  // No menu opens over a group row, so the handler is never used and the count of handled widgets
  // is 0.
  QCOMPARE( AppTest::handleModals( openAt( groupPos ), { choose( QStringLiteral( "Remove Dataset" ) ) } ), 0 );

  QString title, text;
  // The button is captured by value, since it is a parameter that is gone once answer() returns;
  // title and text are captured by reference and outlive the handlers.
  const auto answer = [&]( QMessageBox::StandardButton button ) {
    return [&, button]( QWidget *widget ) { clickButton( widget, button, &title, &text ); };
  };
  // Two modal widgets follow each other, the menu and then the question. Answering No must emit
  // nothing.
  QCOMPARE( AppTest::handleModals( openAt( rootPos ), { choose( QStringLiteral( "Remove Dataset" ) ), answer( QMessageBox::No ) } ), 2 );
  QCOMPARE( title, QStringLiteral( "Remove Dataset" ) );
  QCOMPARE( text, QStringLiteral( "Remove \"tiny.000\" from the viewer?" ) );
  QCOMPARE( removeSpy.count(), 0 );

  QCOMPARE( AppTest::handleModals( openAt( rootPos ), { choose( QStringLiteral( "Remove Dataset" ) ), answer( QMessageBox::Yes ) } ), 2 );
  QCOMPARE( removeSpy.count(), 1 );
  QCOMPARE( removeSpy.at( 0 ).at( 0 ).toString(), QStringLiteral( "/charts/tiny.000" ) );

  // Zooming asks no question, so the menu is the only modal widget.
  QCOMPARE( AppTest::handleModals( openAt( rootPos ), { choose( QStringLiteral( "Zoom to ENC Extent" ) ) } ), 1 );
  QCOMPARE( zoomSpy.count(), 1 );
  // The dock removes nothing itself.
  QCOMPARE( tree()->topLevelItemCount(), 1 );
}

void TestCatalogView::removeWithoutSelectionAsksForFirstDataset()
{
  view->populate( *tiny, QStringLiteral( "a.000" ), QStringLiteral( "/charts/a.000" ) );
  view->populate( *tiny, QStringLiteral( "b.000" ), QStringLiteral( "/charts/b.000" ) );
  QSignalSpy spy( view, &VeskCatalogView::removeDatasetRequested );
  QAction *remove = toolbarAction( QStringLiteral( "Remove Dataset" ) );

  QString title, text;
  // With no row selected the question names the first dataset in the tree, a.000.
  const int shown = AppTest::handleModals( [remove]() { remove->trigger(); },
                                           { [&]( QWidget *widget ) { clickButton( widget, QMessageBox::No, &title, &text ); } } );
  QCOMPARE( shown, 1 );
  QCOMPARE( text, QStringLiteral( "Remove \"a.000\" from the viewer?" ) );
  QCOMPARE( spy.count(), 0 );

  // Selecting a group row is enough: the dataset is taken from the root above it.
  tree()->topLevelItem( 1 )->child( 0 )->setSelected( true );
  AppTest::handleModals( [remove]() { remove->trigger(); },
                         { [&]( QWidget *widget ) { clickButton( widget, QMessageBox::Yes, &title, &text ); } } );
  QCOMPARE( spy.count(), 1 );
  QCOMPARE( spy.at( 0 ).at( 0 ).toString(), QStringLiteral( "/charts/b.000" ) );
}

void TestCatalogView::darkPaletteTintsFeatureIcons()
{
  view->populate( *tiny, QStringLiteral( "tiny.000" ), QStringLiteral( "/charts/tiny.000" ) );
  // Row 3 of the SeabedArea group is record 100, the surface.
  const QTreeWidgetItem *surfaceRow = tree()->topLevelItem( 0 )->child( 2 )->child( 3 );
  QVERIFY( !AppTest::isTintedGrey( surfaceRow->icon( 0 ) ) );

  // The palette is set on the window and reaches the dock as its child. Rows that exist already
  // must get new icons, without another populate().
  window->setPalette( AppTest::paletteWithWindow( QColor( 30, 30, 30 ) ) );
  QVERIFY( AppTest::isTintedGrey( surfaceRow->icon( 0 ) ) );
  QVERIFY( AppTest::isTintedGrey( toolbarAction( QStringLiteral( "Expand All" ) )->icon() ) );
  // The remove icon keeps its own colours on a dark palette.
  QVERIFY( !AppTest::isTintedGrey( toolbarAction( QStringLiteral( "Remove Dataset" ) )->icon() ) );

  // Going back to a light palette must restore the untinted icon, so the tint may not be a one-way
  // change.
  window->setPalette( AppTest::paletteWithWindow( QColor( 240, 240, 240 ) ) );
  QVERIFY( !AppTest::isTintedGrey( surfaceRow->icon( 0 ) ) );
}

// The class above is declared in a source file, so its generated meta-object code has to be
// included below; without it the program does not link.
VESK_QGIS_TEST_MAIN( TestCatalogView )
#include "tst_app_catalogview.moc"
