/*
 * Drives the settings dialogs of one main window through its toolbar actions and catalogue
 * signals, then checks what the dialogs showed and what they left in the portrayal settings and
 * display preferences. A modal dialog blocks the call that opens it, so a test hands that call and
 * a scripted answer to handleModals together. Answers copy what they read into locals, which are
 * mostly compared after the dialog has gone. The viewing-group dialogs are not modal and are
 * driven directly. Window, rule bridge and preferences are shared between the tests, so changes
 * made by one can reach the next.
 */
#include "app/VeskContextParametersDialog.h"
#include "app/VeskDisplayPreferences.h"
#include "app/VeskPreferencesDialog.h"
#include "app/VeskS101About.h"
#include "app/VeskS101MainWin.h"
#include "app/VeskViewingGroupDialog.h"
#include "portrayal/rules/LuaBridge.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"
#include "TestData.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <climits>
#include <functional>
#include <memory>

namespace
{
// Resolves against the executable's directory, not the working directory, because the portrayal
// catalogue and the logs folder are used from there.
QString appFile( const QString &name )
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( name );
}

//! The title and text of a message box, then presses its button.
struct BoxReader
{
  // The fields stay empty until a handler has run, so a box that never appeared also fails the
  // comparisons of title and text.
  QString title;
  QString text;
  // Starts as NoIcon, which differs from the Information and Warning icons the tests expect.
  QMessageBox::Icon icon = QMessageBox::NoIcon;

  // The returned function writes through this, so the reader must outlive the handleModals call it
  // is passed to. The button asked for must be one the box has, since QMessageBox::button gives
  // null for the others.
  std::function<void( QWidget * )> handler( QMessageBox::StandardButton button = QMessageBox::Ok )
  {
    return [this, button]( QWidget *widget ) {
      // A failing QVERIFY returns from this lambda only: the failure is recorded, but the test
      // function that opened the box goes on.
      QMessageBox *box = qobject_cast<QMessageBox *>( widget );
      QVERIFY( box );
      // Copied before the click, because the click closes the box and its owner may destroy it
      // right after.
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      box->button( button )->click();
    };
  }
};

// Finds the button by its standard identifier, not its caption, so the wording and order of the
// buttons do not matter. The search covers nested children and takes the first button box found.
void pressDialogButton( QWidget *dialog, QDialogButtonBox::StandardButton which )
{
  QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>();
  QVERIFY( box && box->button( which ) );
  box->button( which )->click();
}

//! The properties row of the features: all of them, as the Catalog dock counts them, and how many have no geometry.
QString featuresRow( const VeskS101Dataset &dataset )
{
  // A feature has no geometry when its list of spatial associations is empty. Five features, two
  // of them with an empty list, give "Features=5 (2 without geometry)".
  const auto without = std::count_if( dataset.features.begin(), dataset.features.end(),
                                      []( const S101Feature &feature ) { return feature.spatialAssociations.empty(); } );
  return QStringLiteral( "Features=%1 (%2 without geometry)" ).arg( dataset.features.size() ).arg( without );
}
} // namespace

// Qt Test runs the slots in the order they are declared, and the tests rely on it. The first
// context test expects the default safety depth of 30 and leaves 10 behind. datasetProperties is
// the one that loads a cell, so it stays last: the tests before it need a window without datasets.
class TestSettings : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void contextParametersFromCatalogue();
    void contextParametersCancelChangesNothing();
    void contextParametersWithoutDefinitions();
    void contextParametersWithoutPortrayal();
    void preferencesWithoutDatasets();
    void viewingGroupsFromToolbar();
    void aboutFromToolbar();
    void datasetProperties();

  private:
    QAction *action( const QString &text ) const { return WindowTest::toolbarAction( *window, text ); }
    // Borrowed: the portrayal owns the bridge. initTestCase checks once that it is there, and the
    // tests then use it unchecked.
    LuaBridge *bridge() const { return window->portrayal().luaBridge.get(); }

    std::unique_ptr<VeskS101MainWin> window;
};

// Puts the catalogue back under its name before the window is built, because a window looks for it
// beside the executable. The rename is made only when S-101PC is absent and the entry set aside is
// a symbolic link; a real directory of that name is left alone.
void TestSettings::initTestCase()
{
  VESK_REQUIRE_REAL_DATA();
  // A run that stopped inside contextParametersWithoutPortrayal left the catalogue aside.
  if ( !QFileInfo::exists( appFile( QStringLiteral( "S-101PC" ) ) ) && QFileInfo( appFile( QStringLiteral( "S-101PC.aside" ) ) ).isSymLink() )
    QDir().rename( appFile( QStringLiteral( "S-101PC.aside" ) ), appFile( QStringLiteral( "S-101PC" ) ) );
  // mkpath also succeeds when the folder exists, so repeated runs pass.
  QVERIFY( QDir().mkpath( appFile( QStringLiteral( "logs" ) ) ) );
  window = std::make_unique<VeskS101MainWin>();
  window->show();
  QVERIFY( QTest::qWaitForWindowExposed( window.get() ) );
  // Stops the run early when the rules engine did not come up: after a failure in initTestCase Qt
  // Test runs none of the test functions.
  QVERIFY( bridge() && bridge()->hasState() );
}

// Destroys the window while the application object still exists, along with the viewing-group
// dialog left open as its child.
void TestSettings::cleanupTestCase()
{
  window.reset();
}

// Answers one dialog twice: an empty safety depth must bring a warning and keep the dialog open,
// then 10 is accepted and must arrive in the context values.
void TestSettings::contextParametersFromCatalogue()
{
  // A context table built for an earlier chart is in use: no dataset is loaded now.
  bridge()->ruleCalls().setContextDirty( false );

  BoxReader warning;
  QString focusedId;
  const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "Context Parameters" ) )->trigger(); },
                                             { [&]( QWidget *widget ) {
                                                VeskContextParametersDialog *dialog = qobject_cast<VeskContextParametersDialog *>( widget );
                                                QVERIFY( dialog );
                                                QTableWidget *table = dialog->findChild<QTableWidget *>();
                                                QStringList labels;
                                                for ( int i = 0; i < table->rowCount(); ++i )
                                                  labels << table->verticalHeaderItem( i )->text();
                                                const QStringList expected = {
                                                  QStringLiteral( "Safety Depth" ), QStringLiteral( "Safety Contour" ), QStringLiteral( "Four Shades" ),
                                                  QStringLiteral( "Shallow Contour" ), QStringLiteral( "Deep Contour" ), QStringLiteral( "Shallow Water Dangers" ),
                                                  QStringLiteral( "Plain Boundaries" ), QStringLiteral( "Simplified Symbols" ), QStringLiteral( "Full Light Lines" ),
                                                  QStringLiteral( "Radar Overlay" ), QStringLiteral( "Ignore Scale Minimum" ), QStringLiteral( "National Language" ),
                                                };
                                                // Compares the first twelve rows, order included.
                                                // Further parameters may follow without failing the
                                                // test, while a shorter table gives a shorter list
                                                // and fails.
                                                QCOMPARE( labels.mid( 0, expected.size() ), expected );
                                                // Editors by type: real, boolean, text.
                                                QLineEdit *depth = qobject_cast<QLineEdit *>( dialog->editor( QStringLiteral( "SafetyDepth" ) ) );
                                                QVERIFY( depth && qobject_cast<const QDoubleValidator *>( depth->validator() ) );
                                                // The default, written without decimals. A test
                                                // placed earlier that changed SafetyDepth would
                                                // break this line.
                                                QCOMPARE( depth->text(), QStringLiteral( "30" ) );
                                                QVERIFY( qobject_cast<QComboBox *>( dialog->editor( QStringLiteral( "PlainBoundaries" ) ) ) );
                                                // Index 1 is the entry for true: the box is not
                                                // touched here, and accepting the dialog yields
                                                // PlainBoundaries as true.
                                                QCOMPARE( qobject_cast<QComboBox *>( dialog->editor( QStringLiteral( "PlainBoundaries" ) ) )->currentIndex(), 1 );
                                                QLineEdit *language = qobject_cast<QLineEdit *>( dialog->editor( QStringLiteral( "NationalLanguage" ) ) );
                                                QVERIFY( language && !language->validator() );

                                                // A validator restricts typing, not calls from code,
                                                // so the empty text stays in the field and meets the
                                                // dialog's own check on OK.
                                                depth->clear();
                                                // A timer does not fire inside its own handler: the warning needs one of its own.
                                                AppTest::handleModals( [&]() { pressDialogButton( dialog, QDialogButtonBox::Ok ); }, { warning.handler() } );
                                                // The refused OK must leave the dialog open, or the
                                                // second answer below would have nothing to act on.
                                                QVERIFY( dialog->isVisible() );
                                                // focusWidget names the child that holds the focus
                                                // within the dialog, even when the dialog is not the
                                                // active window, as can happen offscreen.
                                                focusedId = dialog->focusWidget() == depth ? QStringLiteral( "SafetyDepth" ) : QString();
                                                depth->setText( QStringLiteral( "10" ) );
                                                pressDialogButton( dialog, QDialogButtonBox::Ok );
                                              } } );
  // The warning was answered by the inner handleModals, so the outer call counts the parameters
  // dialog alone. That the warning came at all is shown by its title and text.
  QCOMPARE( handled, 1 );
  QCOMPARE( warning.title, QStringLiteral( "Invalid Value" ) );
  QCOMPARE( warning.text, QStringLiteral( "Invalid value for parameter 'SafetyDepth'.\n\nPlease check the value and try again." ) );
  QCOMPARE( focusedId, QStringLiteral( "SafetyDepth" ) );

  const QVariant depth = window->portrayal().contextValues.value( QStringLiteral( "SafetyDepth" ) );
  QCOMPARE( depth.userType(), static_cast<int>( QMetaType::Double ) );
  QCOMPARE( depth.toDouble(), 10.0 );
  QCOMPARE( window->portrayal().contextValues.value( QStringLiteral( "PlainBoundaries" ) ), QVariant( true ) );
  // Accepted with no dataset loaded, the rules still get the new values at the next chart.
  QVERIFY( bridge()->ruleCalls().isContextDirty() );
}

void TestSettings::contextParametersCancelChangesNothing()
{
  // Cleared first, so that a flag found set after the cancel can only come from this dialog.
  bridge()->ruleCalls().setContextDirty( false );
  // Keeps the whole table, so a change to a parameter other than the edited one would show too.
  const QHash<QString, QVariant> before = window->portrayal().contextValues;
  const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "Context Parameters" ) )->trigger(); },
                                             { []( QWidget *widget ) {
                                               VeskContextParametersDialog *dialog = qobject_cast<VeskContextParametersDialog *>( widget );
                                               QVERIFY( dialog );
                                               // Leaves an edit pending when Cancel is pressed;
                                               // without it the comparison below would prove
                                               // nothing.
                                               qobject_cast<QLineEdit *>( dialog->editor( QStringLiteral( "SafetyContour" ) ) )->setText( QStringLiteral( "5" ) );
                                               pressDialogButton( dialog, QDialogButtonBox::Cancel );
                                             } } );
  QCOMPARE( handled, 1 );
  QCOMPARE( window->portrayal().contextValues, before );
  QVERIFY( !bridge()->ruleCalls().isContextDirty() );
}

// A catalogue that is present but defines no parameters gives an information box, unlike the
// warning for an absent catalogue in the next test.
void TestSettings::contextParametersWithoutDefinitions()
{
  // A reference into the live window, so clearing it empties the list the dialog reads. The saved
  // list beside it must be a copy.
  QList<ContextParameter> &parameters = window->portrayal().contextParameters.parameters;
  const QList<ContextParameter> saved = parameters;
  parameters.clear();
  BoxReader info;
  const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "Context Parameters" ) )->trigger(); }, { info.handler() } );
  // Restored before the first comparison: a failing QCOMPARE returns at once and would leave the
  // shared window without definitions for the later tests.
  parameters = saved;
  QCOMPARE( handled, 1 );
  QCOMPARE( info.title, QStringLiteral( "Context Parameters" ) );
  QCOMPARE( info.text, QStringLiteral( "No context parameters are defined in the portrayal catalogue." ) );
  QCOMPARE( info.icon, QMessageBox::Information );
}

void TestSettings::contextParametersWithoutPortrayal()
{
  // A second window that finds no Portrayal Catalogue beside the executable.
  const QString catalogue = appFile( QStringLiteral( "S-101PC" ) );
  // initTestCase looks for this same name when it repairs a stopped run, so the two must change
  // together.
  const QString aside = appFile( QStringLiteral( "S-101PC.aside" ) );
  // The first window's engines must have read the catalogue before it goes aside.
  window->waitForPortrayalSetUp();
  // No check stands between the two successful renames, so no failed one can return early and
  // leave the catalogue aside.
  QVERIFY( QDir().rename( catalogue, aside ) );
  auto other = std::make_unique<VeskS101MainWin>();
  // Waits for the set-up to end before the catalogue returns, as the second window could otherwise
  // still find it.
  other->waitForPortrayalSetUp();
  QVERIFY( QDir().rename( aside, catalogue ) );

  BoxReader warning;
  const int handled = AppTest::handleModals( [&]() { WindowTest::toolbarAction( *other, QStringLiteral( "Context Parameters" ) )->trigger(); }, { warning.handler() } );
  QCOMPARE( handled, 1 );
  QCOMPARE( warning.title, QStringLiteral( "Context Parameters" ) );
  QCOMPARE( warning.text, QStringLiteral( "Portrayal catalogue is not available. Cannot edit context parameters." ) );
  QCOMPARE( warning.icon, QMessageBox::Warning );

  // Its about box names the default catalogue edition.
  QString details;
  AppTest::handleModals( [&]() { WindowTest::toolbarAction( *other, QStringLiteral( "About" ) )->trigger(); },
                         { [&]( QWidget *widget ) {
                           VeskS101About *about = qobject_cast<VeskS101About *>( widget );
                           QVERIFY( about );
                           details = about->detailsHtml();
                           about->accept();
                         } } );
  QVERIFY( details.contains( QLatin1String( "Portrayal Catalogue: S-101 2.0.0<br>" ) ) );
}

void TestSettings::preferencesWithoutDatasets()
{
  VeskDisplayPreferences *preferences = VeskDisplayPreferences::instance();
  // The preferences are one instance for the whole process. Starting from Small makes the change
  // to Medium visible.
  QCOMPARE( preferences->symbolSize, VeskDisplayPreferences::Small );
  const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "Preferences" ) )->trigger(); },
                                             { []( QWidget *widget ) {
                                               VeskPreferencesDialog *dialog = qobject_cast<VeskPreferencesDialog *>( widget );
                                               QVERIFY( dialog );
                                               QCOMPARE( dialog->windowTitle(), QStringLiteral( "Display Preferences" ) );
                                               // Relies on the symbol size being the first combo
                                               // box of the dialog; index 1 is its Medium entry.
                                               dialog->findChildren<QComboBox *>().first()->setCurrentIndex( 1 );
                                               pressDialogButton( dialog, QDialogButtonBox::Ok );
                                             } } );
  QCOMPARE( handled, 1 );
  QCOMPARE( preferences->symbolSize, VeskDisplayPreferences::Medium );
  // Set back by hand, because the shared instance outlives this test.
  preferences->symbolSize = VeskDisplayPreferences::Small;
}

void TestSettings::viewingGroupsFromToolbar()
{
  QAction *groups = action( QStringLiteral( "Viewing Groups" ) );
  QVERIFY( groups && !groups->icon().isNull() );
  groups->trigger();
  QList<VeskViewingGroupDialog *> dialogs = window->findChildren<VeskViewingGroupDialog *>();
  QCOMPARE( dialogs.size(), 1 );
  // A QPointer turns null when its dialog is destroyed, which is how the deletion on close is
  // observed further down.
  QPointer<VeskViewingGroupDialog> dialog = dialogs.first();
  QVERIFY( dialog->isVisible() );
  QVERIFY( !dialog->isModal() );
  QVERIFY( dialog->testAttribute( Qt::WA_DeleteOnClose ) );

  // The catalogue's groups by display mode; all on but the data-quality pattern, so only the
  // category that holds it ("Other", the mariner's own selections) is partly checked.
  QTreeWidget *tree = dialog->findChild<QTreeWidget *>();
  int groupRows = 0;
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
  {
    const QTreeWidgetItem *category = tree->topLevelItem( i );
    // A category shows partly checked when its groups differ, so the single unchecked group 90010
    // must show in its parent and nowhere else.
    QCOMPARE( category->checkState( 0 ), category->text( 0 ) == QStringLiteral( "Other" ) ? Qt::PartiallyChecked : Qt::Checked );
    for ( int k = 0; k < category->childCount(); ++k )
    {
      const QTreeWidgetItem *row = category->child( k );
      QCOMPARE( row->checkState( 0 ), row->text( 1 ) == QStringLiteral( "90010" ) ? Qt::Unchecked : Qt::Checked );
    }
    groupRows += category->childCount();
  }
  QCOMPARE( groupRows, window->portrayal().catalogue.viewingGroups.size() );
  // Guards the comparison above, which would also hold if the catalogue and the tree were both
  // empty.
  QVERIFY( groupRows > 100 );

  // Every trigger opens another dialog; the manager is filled once.
  groups->trigger();
  QCOMPARE( window->findChildren<VeskViewingGroupDialog *>().size(), 2 );
  // New children are appended to their parent's list, so the last one is the dialog just opened.
  QPointer<VeskViewingGroupDialog> second = window->findChildren<VeskViewingGroupDialog *>().last();
  QCOMPARE( second->findChild<QTreeWidget *>()->topLevelItemCount(), tree->topLevelItemCount() );

  // The dialogs share the manager: a later dialog opens on the choices of an earlier one.
  for ( QPushButton *button : dialog->findChildren<QPushButton *>() )
  {
    // If no button had this text the loop would do nothing, and the unchecked category expected in
    // the third dialog would reveal it.
    if ( button->text() == QStringLiteral( "Disable All" ) )
      button->click();
  }

  pressDialogButton( dialog, QDialogButtonBox::Close );
  second->close();
  // Deletion on close is deferred to the event loop, so this polls instead of checking once. Both
  // must be gone before findChild below can only mean the third dialog.
  QTRY_VERIFY( !dialog && !second );
  groups->trigger();
  QPointer<VeskViewingGroupDialog> third = window->findChild<VeskViewingGroupDialog *>();
  QCOMPARE( third->findChild<QTreeWidget *>()->topLevelItem( 0 )->checkState( 0 ), Qt::Unchecked );
  for ( QPushButton *button : third->findChildren<QPushButton *>() )
  {
    // This also switches on group 90010, which was off at the start, so a test added after this
    // one would not find the initial choices.
    if ( button->text() == QStringLiteral( "Enable All" ) )
      button->click();
  }
  // Left open: the window is destroyed with it at the end of the run.
  QVERIFY( third->isVisible() );
}

void TestSettings::aboutFromToolbar()
{
  QString details;
  bool fixed = false;
  const int handled = AppTest::handleModals( [&]() { action( QStringLiteral( "About" ) )->trigger(); },
                                             { [&]( QWidget *widget ) {
                                               VeskS101About *about = qobject_cast<VeskS101About *>( widget );
                                               QVERIFY( about );
                                               details = about->detailsHtml();
                                               // Equal minimum and maximum sizes mean that the user
                                               // cannot resize the box.
                                               fixed = about->minimumSize() == about->maximumSize();
                                               about->findChild<QPushButton *>()->click();
                                             } } );
  QCOMPARE( handled, 1 );
  QVERIFY( fixed );
  // The catalogue's own product id and edition.
  QVERIFY( details.contains( QLatin1String( "Feature Catalogue: S-101 2.0.0<br>Portrayal Catalogue: S-101 2.0.0<br>" ) ) );
}

void TestSettings::datasetProperties()
{
  // The empty request comes before the load, since its message depends on no dataset being loaded.
  BoxReader info;
  int handled = AppTest::handleModals( [&]() { emit WindowTest::catalog( *window ).datasetPropertiesRequested( QStringList() ); },
                                       { info.handler() } );
  QCOMPARE( handled, 1 );
  QCOMPARE( info.title, QStringLiteral( "ENC Properties" ) );
  QCOMPARE( info.text, QStringLiteral( "No ENC datasets are currently loaded." ) );

  const QString path = TestData::path( QStringLiteral( "datasets/s101/101FR00471530.000" ) );
  QVERIFY( WindowTest::loadAndWait( *window, path ) );
  QVERIFY( window->findDataset( path ) );
  // A path that was not loaded and is not expected on disk, to show what the dialog does with a
  // file it cannot describe.
  const QString missing = QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "missing.000" ) );

  QStringList tabs;
  QStringList rows;
  QStringList missingRows;
  handled = AppTest::handleModals( [&]() { emit WindowTest::catalog( *window ).datasetPropertiesRequested( { path, missing } ); },
                                   { [&]( QWidget *widget ) {
                                     QDialog *dialog = qobject_cast<QDialog *>( widget );
                                     QVERIFY( dialog );
                                     QCOMPARE( dialog->windowTitle(), QStringLiteral( "ENC Dataset Properties" ) );
                                     QTabWidget *tabWidget = dialog->findChild<QTabWidget *>();
                                     for ( int i = 0; i < tabWidget->count(); ++i )
                                       tabs << tabWidget->tabText( i );
                                     const QTreeWidget *tree = tabWidget->widget( 0 )->findChild<QTreeWidget *>();
                                     // Each row is flattened to "name=value", so that a plain list
                                     // comparison covers both columns.
                                     for ( int i = 0; i < tree->topLevelItemCount(); ++i )
                                       rows << tree->topLevelItem( i )->text( 0 ) + QLatin1Char( '=' ) + tree->topLevelItem( i )->text( 1 );
                                     const QTreeWidget *missingTree = tabWidget->widget( 1 )->findChild<QTreeWidget *>();
                                     for ( int i = 0; i < missingTree->topLevelItemCount(); ++i )
                                       missingRows << missingTree->topLevelItem( i )->text( 0 );
                                     pressDialogButton( dialog, QDialogButtonBox::Close );
                                   } } );
  QCOMPARE( handled, 1 );
  QCOMPARE( tabs, ( QStringList { QStringLiteral( "101FR00471530.000" ), QStringLiteral( "missing.000" ) } ) );
  // The expected counts are taken from the loaded dataset itself, so they follow the test data.
  const VeskS101Dataset *dataset = window->findDataset( path );
  // The size is an integer division, rounded down: 1536 bytes would read "1 KB".
  QCOMPARE( rows.mid( 0, 3 ), ( QStringList { QStringLiteral( "File Name=101FR00471530.000" ), QStringLiteral( "File Path=%1" ).arg( QFileInfo( path ).absolutePath() ),
                                              QStringLiteral( "File Size=%1 KB" ).arg( QFileInfo( path ).size() / 1024 ) } ) );
  // Row 3, the time of last modification, is passed over because it depends on the copy on disk.
  // Rows 4 to 9 describe the dataset, and the ten from 10 on are the feature types, which makes
  // 20.
  QCOMPARE( rows.mid( 4, 6 ), ( QStringList { QStringLiteral( "Dataset Name=101FR00471530.000" ), featuresRow( *dataset ),
                                              QStringLiteral( "Point Primitives=%1" ).arg( dataset->points.items.size() ), QStringLiteral( "Curve Primitives=%1" ).arg( dataset->curves.items.size() ),
                                              QStringLiteral( "Surface Primitives=%1" ).arg( dataset->surfaces.items.size() ),
                                              QStringLiteral( "Integrity=No faults found" ) } ) );
  // Ten feature types, largest first.
  QCOMPARE( rows.size(), 20 );
  // Starts at the largest int so that the first count passes; equal neighbours are allowed by the
  // <= below.
  int previous = INT_MAX;
  for ( const QString &row : rows.mid( 10 ) )
  {
    QVERIFY2( row.startsWith( QLatin1String( "  " ) ), qPrintable( row ) );
    // Takes the text after the equals sign, so "  X=12" gives 12. Text that is not a number gives
    // 0 and fails the check for a positive count.
    const int count = row.section( QLatin1Char( '=' ), 1 ).toInt();
    QVERIFY( count > 0 && count <= previous );
    previous = count;
  }
  // Without a dataset the tab ends after the four file rows.
  QCOMPARE( missingRows, ( QStringList { QStringLiteral( "File Name" ), QStringLiteral( "File Path" ), QStringLiteral( "File Size" ), QStringLiteral( "Last Modified" ) } ) );
}

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
VESK_QGIS_TEST_MAIN( TestSettings )
#include "tst_app_settings.moc"
