/*
 * Tests the application's dialogs by building them with small in-memory data, driving their real
 * widgets and comparing the result with fixed expectations. Most tests are tables: a local struct
 * holds one input and its expected outcome, and a loop runs each row and names it when it fails.
 * The context parameter tests share one parameter list and check how text becomes typed values in
 * a caller-owned hash. The preferences test works on a single shared object, so its rows depend on
 * their order, while the viewing group test builds a fresh manager and dialog per row. Small
 * helpers click dialog buttons, read tree columns and create files of a given size.
 */
#include "app/VeskContextParametersDialog.h"
#include "app/VeskDatasetPropertiesDialog.h"
#include "app/VeskDisplayPreferences.h"
#include "app/VeskPreferencesDialog.h"
#include "app/VeskS101About.h"
#include "app/VeskViewingGroupDialog.h"
#include "portrayal/catalogue/ViewingGroupManager.h"
#include "s101/VeskS101Dataset.h"

#include "AppTestSupport.h"
#include "QgisTestMain.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QValidator>

#include <qgis.h>

#include <memory>

namespace
{
using Type = ContextParameterType;

// Sets only the id, type and default; any other field keeps what the default constructor gave it.
// The default is always passed as text, whatever the type, so the dialog has to parse it.
ContextParameter parameter( const QString &id, Type type, const QString &defaultValue )
{
  ContextParameter p;
  p.id = id;
  p.type = type;
  p.defaultValue = defaultValue;
  return p;
}

// The position in this list is the table row in the dialog. Tests use rows 0 (Real), 3 (Integer)
// and 4 (Text) by number, so a new entry belongs at the end, and the expected rows and the
// expected saved values must grow with it.
const QList<ContextParameter> kParameters = {
  parameter( QStringLiteral( "SafetyDepth" ), Type::Real, QStringLiteral( "30" ) ),
  parameter( QStringLiteral( "FourShades" ), Type::Boolean, QStringLiteral( "false" ) ),
  parameter( QStringLiteral( "ShallowPattern" ), Type::Boolean, QStringLiteral( "false" ) ),
  parameter( QStringLiteral( "SymbolCount" ), Type::Integer, QStringLiteral( "3" ) ),
  parameter( QStringLiteral( "NationalLanguage" ), Type::Text, QStringLiteral( "eng" ) ),
};

// The click is synchronous: whatever the button triggers has run when this returns. A failed
// QVERIFY here leaves only this helper, not the calling test, so callers check the outcome
// afterwards.
void clickDialogButton( QDialog *dialog, QDialogButtonBox::StandardButton which )
{
  QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>();
  QVERIFY( box && box->button( which ) );
  box->button( which )->click();
}

// Reads top-level rows only; children such as the groups below a category are skipped.
QStringList rowTexts( const QTreeWidget *tree, int column )
{
  QStringList texts;
  for ( int i = 0; i < tree->topLevelItemCount(); ++i )
    texts << tree->topLevelItem( i )->text( column );
  return texts;
}

//! A file of \a size bytes in \a dir.
QString fileOfSize( const QTemporaryDir &dir, const QString &name, int size )
{
  // The path is returned even if the file could not be opened, and the size checks of the caller
  // then fail. The QFile closes when the function ends, so all bytes are on disk before the caller
  // reads the size.
  const QString path = dir.filePath( name );
  QFile file( path );
  if ( file.open( QIODevice::WriteOnly ) )
    file.write( QByteArray( size, 'x' ) );
  return path;
}
} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

  private slots:
    void parseValueTable();
    void splitCamelCaseTable();
    void contextDialogRowsAndEditors();
    void contextDialogRejectsInvalidAndWritesTypedValues();
    void contextDialogBooleansIgnoreTranslation();
    void contextDialogValidatorUsesCRules();
    void preferencesDialogSignals();
    void viewingGroupTristate();
    void aboutBox();
    void propertiesTree();
};

// Checks the text-to-value conversion on its own, without building a dialog. Boolean words match
// in any letter case, numbers must be plain decimal with a point, and empty text is refused for
// Boolean, Integer and Real but accepted for Text. Date and Other pass through as strings.
void TestDialogs::parseValueTable()
{
  struct Case
  {
    QString text;
    Type type;
    bool ok;
    // An invalid QVariant stands for "no value" and goes with ok being false. It differs from
    // QVariant(QString()), which is a valid, empty text.
    QVariant value;
  };
  const QList<Case> cases = {
    { QStringLiteral( "true" ), Type::Boolean, true, true },
    { QStringLiteral( "YeS" ), Type::Boolean, true, true },
    { QStringLiteral( "ON" ), Type::Boolean, true, true },
    { QStringLiteral( "1" ), Type::Boolean, true, true },
    { QStringLiteral( "False" ), Type::Boolean, true, false },
    { QStringLiteral( "off" ), Type::Boolean, true, false },
    { QStringLiteral( "0" ), Type::Boolean, true, false },
    { QStringLiteral( "maybe" ), Type::Boolean, false, QVariant() },
    { QString(), Type::Boolean, false, QVariant() },
    { QStringLiteral( "42" ), Type::Integer, true, 42 },
    { QStringLiteral( "-7" ), Type::Integer, true, -7 },
    { QStringLiteral( "4.5" ), Type::Integer, false, QVariant() },
    { QStringLiteral( "0x10" ), Type::Integer, false, QVariant() },
    { QString(), Type::Integer, false, QVariant() },
    { QStringLiteral( "30.5" ), Type::Real, true, 30.5 },
    { QStringLiteral( "10" ), Type::Real, true, 10.0 },
    { QStringLiteral( "30,5" ), Type::Real, false, QVariant() },
    { QString(), Type::Real, false, QVariant() },
    { QString(), Type::Text, true, QString() },
    { QStringLiteral( "fra" ), Type::Text, true, QStringLiteral( "fra" ) },
    { QStringLiteral( "2024-01-01" ), Type::Date, true, QStringLiteral( "2024-01-01" ) },
    { QStringLiteral( "x" ), Type::Other, true, QStringLiteral( "x" ) },
  };
  for ( const Case &c : cases )
  {
    // Starts as the opposite of the expected result, so a parseValue() that forgets to write the
    // flag fails. For "42" it starts false and has to become true.
    bool ok = !c.ok;
    const QVariant value = VeskContextParametersDialog::parseValue( c.text, static_cast<int>( c.type ), &ok );
    // Kept in a named variable because constData() must stay valid for the three checks below.
    const QByteArray what = QStringLiteral( "'%1' as type %2" ).arg( c.text ).arg( static_cast<int>( c.type ) ).toUtf8();
    QVERIFY2( ok == c.ok, what.constData() );
    // QVariant comparison converts between number types, so an int 10 would equal 10.0. Comparing
    // the type first makes sure "10" as Real really yields a double.
    QVERIFY2( value.userType() == c.value.userType(), what.constData() );
    QVERIFY2( value == c.value, what.constData() );
  }
}

void TestDialogs::splitCamelCaseTable()
{
  // A space goes before each capital except a leading one. Runs of capitals are not kept together,
  // so "ABC" becomes "A B C", while "depth" and the empty string come back unchanged.
  const QList<QPair<QString, QString>> cases = {
    { QStringLiteral( "SafetyDepth" ), QStringLiteral( "Safety Depth" ) },
    { QStringLiteral( "ShallowPattern" ), QStringLiteral( "Shallow Pattern" ) },
    { QStringLiteral( "NationalLanguage" ), QStringLiteral( "National Language" ) },
    { QStringLiteral( "IgnoreScaleMinimum" ), QStringLiteral( "Ignore Scale Minimum" ) },
    { QStringLiteral( "ABC" ), QStringLiteral( "A B C" ) },
    { QStringLiteral( "depth" ), QStringLiteral( "depth" ) },
    { QString(), QString() },
  };
  for ( const auto &c : cases )
    QCOMPARE( VeskContextParametersDialog::splitCamelCase( c.first ), c.second );
}

void TestDialogs::contextDialogRowsAndEditors()
{
  // Two live values override the defaults: "YeS" must select the "true" row although the default
  // is "false", and 12.5 must replace "30". The other three parameters have no entry and fall back
  // to their defaults. The hash is declared before the dialog because the dialog is given its
  // address.
  QHash<QString, QVariant> live;
  live.insert( QStringLiteral( "ShallowPattern" ), QStringLiteral( "YeS" ) );
  live.insert( QStringLiteral( "SafetyDepth" ), 12.5 );
  VeskContextParametersDialog dialog( kParameters, &live, nullptr );
  QCOMPARE( dialog.windowTitle(), QStringLiteral( "Context Parameters" ) );
  QCOMPARE( dialog.minimumSize(), QSize( 300, 400 ) );
  QCOMPARE( dialog.maximumHeight(), 500 );

  const QTableWidget *table = dialog.findChild<QTableWidget *>();
  QVERIFY( table );
  QCOMPARE( table->rowCount(), kParameters.size() );
  QCOMPARE( table->horizontalHeaderItem( 0 )->text(), QStringLiteral( "Value" ) );

  // Label, editor kind, shown text (a boolean: the selected row).
  struct Row
  {
    QString label;
    bool combo;
    QString shown;
  };
  const QList<Row> rows = {
    { QStringLiteral( "Safety Depth" ), false, QStringLiteral( "12.5" ) },
    { QStringLiteral( "Four Shades" ), true, QStringLiteral( "false" ) },
    { QStringLiteral( "Shallow Pattern" ), true, QStringLiteral( "true" ) },
    { QStringLiteral( "Symbol Count" ), false, QStringLiteral( "3" ) },
    { QStringLiteral( "National Language" ), false, QStringLiteral( "eng" ) },
  };
  for ( int i = 0; i < rows.size(); ++i )
  {
    QCOMPARE( table->verticalHeaderItem( i )->text(), rows.at( i ).label );
    QWidget *editor = table->cellWidget( i, 0 );
    // The lookup by id and the table cell must give the same widget; the other tests rely on this
    // when they fetch editors by id instead of by row.
    QCOMPARE( editor, dialog.editor( kParameters.at( i ).id ) );
    if ( rows.at( i ).combo )
    {
      QComboBox *combo = qobject_cast<QComboBox *>( editor );
      QVERIFY( combo );
      QCOMPARE( combo->count(), 2 );
      QCOMPARE( combo->currentText(), rows.at( i ).shown );
    }
    else
    {
      QLineEdit *edit = qobject_cast<QLineEdit *>( editor );
      QVERIFY( edit );
      QCOMPARE( edit->text(), rows.at( i ).shown );
    }
  }
  // The validator follows the parameter type: row 0 is Real, row 3 is Integer, and row 4 is Text,
  // which takes any input and so has no validator.
  QVERIFY( qobject_cast<const QDoubleValidator *>( qobject_cast<QLineEdit *>( table->cellWidget( 0, 0 ) )->validator() ) );
  QVERIFY( qobject_cast<const QIntValidator *>( qobject_cast<QLineEdit *>( table->cellWidget( 3, 0 ) )->validator() ) );
  QVERIFY( !qobject_cast<QLineEdit *>( table->cellWidget( 4, 0 ) )->validator() );

  // The values stay readable beside the longest name.
  dialog.show();
  // Column widths are final only after the shown window has been laid out, so the width is read
  // after this wait.
  QVERIFY( QTest::qWaitForWindowExposed( &dialog ) );
  QVERIFY2( table->columnWidth( 0 ) >= 100, qPrintable( QString::number( table->columnWidth( 0 ) ) ) );
}

// Runs one dialog through a refused save and then a successful one, and a second dialog through
// Cancel. The hash is checked after each step, since it is the only place where the result becomes
// visible to the caller.
void TestDialogs::contextDialogRejectsInvalidAndWritesTypedValues()
{
  QHash<QString, QVariant> live;
  // Starting with a single entry lets the refused save be recognised by the size of the hash: it
  // must still be 1 afterwards.
  live.insert( QStringLiteral( "SafetyDepth" ), 30.0 );
  VeskContextParametersDialog dialog( kParameters, &live, nullptr );
  dialog.show();
  QVERIFY( QTest::qWaitForWindowExposed( &dialog ) );
  QLineEdit *depth = qobject_cast<QLineEdit *>( dialog.editor( QStringLiteral( "SafetyDepth" ) ) );
  QLineEdit *count = qobject_cast<QLineEdit *>( dialog.editor( QStringLiteral( "SymbolCount" ) ) );
  QLineEdit *language = qobject_cast<QLineEdit *>( dialog.editor( QStringLiteral( "NationalLanguage" ) ) );

  // Two invalid rows: the first in row order is the one reported and focused.
  depth->clear();
  count->clear();
  QString title;
  QString text;
  // The handler answers the message box raised by the OK click, and copies its title and text out
  // for the checks below. If the widget were no message box, QVERIFY would leave only the lambda
  // and the title would stay empty.
  const int handled = AppTest::handleModals( [&]() { clickDialogButton( &dialog, QDialogButtonBox::Ok ); },
                                             { [&]( QWidget *widget ) {
                                               QMessageBox *box = qobject_cast<QMessageBox *>( widget );
                                               QVERIFY( box );
                                               title = box->windowTitle();
                                               text = box->text();
                                               box->button( QMessageBox::Ok )->click();
                                             } } );
  QCOMPARE( handled, 1 );
  QCOMPARE( title, QStringLiteral( "Invalid Value" ) );
  QCOMPARE( text, QStringLiteral( "Invalid value for parameter 'SafetyDepth'.\n\nPlease check the value and try again." ) );
  // Rejected is also the result of a dialog that has not finished yet, so the visibility check is
  // what shows that it stayed open.
  QVERIFY( dialog.isVisible() );
  QCOMPARE( dialog.result(), static_cast<int>( QDialog::Rejected ) );
  QCOMPARE( dialog.focusWidget(), depth );
  // A refused save writes nothing, not even the rows that hold valid values such as FourShades.
  QCOMPARE( live.size(), 1 );
  QCOMPARE( live.value( QStringLiteral( "SafetyDepth" ) ), QVariant( 30.0 ) );

  // Spaces around a number are dropped: " 10 " has to be stored as the double 10.0.
  depth->setText( QStringLiteral( " 10 " ) );
  count->setText( QStringLiteral( "5" ) );
  // Clearing a Text row is no error, unlike clearing the two number rows above; it is saved as an
  // empty string.
  language->clear();
  qobject_cast<QComboBox *>( dialog.editor( QStringLiteral( "FourShades" ) ) )->setCurrentIndex( 1 );
  clickDialogButton( &dialog, QDialogButtonBox::Ok );
  QCOMPARE( dialog.result(), static_cast<int>( QDialog::Accepted ) );

  // All five parameters are written, including ShallowPattern, which nobody touched: its default
  // text "false" is stored as the bool false. Each value has the type of its parameter, not the
  // text of its editor.
  const QHash<QString, QVariant> expected = {
    { QStringLiteral( "SafetyDepth" ), 10.0 },
    { QStringLiteral( "FourShades" ), true },
    { QStringLiteral( "ShallowPattern" ), false },
    { QStringLiteral( "SymbolCount" ), 5 },
    { QStringLiteral( "NationalLanguage" ), QString() },
  };
  // The loop below only looks up expected keys, so this size check is what catches an extra one.
  QCOMPARE( live.size(), expected.size() );
  for ( auto it = expected.constBegin(); it != expected.constEnd(); ++it )
  {
    // The type is compared separately because an int 10 and a double 10.0 count as equal variants.
    QVERIFY2( live.value( it.key() ).userType() == it.value().userType(), qPrintable( it.key() ) );
    QCOMPARE( live.value( it.key() ), it.value() );
  }

  // Cancel leaves the live values alone.
  VeskContextParametersDialog second( kParameters, &live, nullptr );
  second.show();
  qobject_cast<QLineEdit *>( second.editor( QStringLiteral( "SafetyDepth" ) ) )->setText( QStringLiteral( "99" ) );
  clickDialogButton( &second, QDialogButtonBox::Cancel );
  QCOMPARE( live.value( QStringLiteral( "SafetyDepth" ) ), QVariant( 10.0 ) );
}

void TestDialogs::contextDialogBooleansIgnoreTranslation()
{
  // With a translation installed the items read e.g. "falsch" and "wahr": the row decides.
  QHash<QString, QVariant> live;
  // The hash is empty, so both booleans start from their default "false" and any true value must
  // come from the row chosen below.
  VeskContextParametersDialog dialog( kParameters, &live, nullptr );
  QComboBox *combo = qobject_cast<QComboBox *>( dialog.editor( QStringLiteral( "ShallowPattern" ) ) );
  // Only the texts change, not the rows: row 0 still means false and row 1 true. Reading the item
  // text on save would break as soon as it is translated.
  combo->setItemText( 0, QStringLiteral( "falsch" ) );
  combo->setItemText( 1, QStringLiteral( "wahr" ) );
  combo->setCurrentIndex( 1 );
  clickDialogButton( &dialog, QDialogButtonBox::Ok );
  QCOMPARE( dialog.result(), static_cast<int>( QDialog::Accepted ) );
  QCOMPARE( live.value( QStringLiteral( "ShallowPattern" ) ), QVariant( true ) );
  // The untouched combo box keeps its first row and is saved as false.
  QCOMPARE( live.value( QStringLiteral( "FourShades" ) ), QVariant( false ) );
}

void TestDialogs::contextDialogValidatorUsesCRules()
{
  // A user locale with a decimal comma must not let the editor take "30,5".
  const QLocale saved;
  // The German locale has to be the default while the dialog builds its validators, because new
  // validators start with the default locale. It is restored right after construction, so that a
  // failing check further down cannot leave it behind for later tests.
  QLocale::setDefault( QLocale( QLocale::German, QLocale::Germany ) );
  QHash<QString, QVariant> live;
  VeskContextParametersDialog dialog( kParameters, &live, nullptr );
  QLocale::setDefault( saved );

  const QValidator *real = qobject_cast<QLineEdit *>( dialog.editor( QStringLiteral( "SafetyDepth" ) ) )->validator();
  const QValidator *integer = qobject_cast<QLineEdit *>( dialog.editor( QStringLiteral( "SymbolCount" ) ) )->validator();
  // Invalid is stricter than Intermediate: the editor refuses the character while it is typed. In
  // German, "30,5" would be a decimal number and "1.000" a grouped one thousand; both must be
  // refused, and so must the English grouping "1,000".
  const QList<std::tuple<const QValidator *, QString, QValidator::State>> cases = {
    { real, QStringLiteral( "30.5" ), QValidator::Acceptable },
    { real, QStringLiteral( "30,5" ), QValidator::Invalid },
    { integer, QStringLiteral( "1000" ), QValidator::Acceptable },
    { integer, QStringLiteral( "1.000" ), QValidator::Invalid },
    { integer, QStringLiteral( "1,000" ), QValidator::Invalid },
  };
  for ( const auto &c : cases )
  {
    // validate() takes its text by non-const reference and may change it, so it gets a local copy.
    QString text = std::get<1>( c );
    int position = 0;
    QVERIFY2( std::get<0>( c )->validate( text, position ) == std::get<2>( c ), qPrintable( text ) );
  }
}

// Opens a new dialog per row on the one shared preferences object and counts the signals that an
// accepted change sends.
void TestDialogs::preferencesDialogSignals()
{
  // The signal spies store arguments as QVariant, which needs these enum types registered;
  // otherwise the value read back at the end of the loop would be lost.
  qRegisterMetaType<VeskDisplayPreferences::SymbolSizeMultiplier>();
  qRegisterMetaType<VeskDisplayPreferences::SymbolType>();
  VeskDisplayPreferences *preferences = VeskDisplayPreferences::instance();
  // The table assumes this starting point. A test that changes the shared preferences earlier has
  // to put them back.
  QCOMPARE( preferences->symbolSize, VeskDisplayPreferences::Small );
  QCOMPARE( preferences->symbolType, VeskDisplayPreferences::PaperChart );

  struct Case
  {
    int sizeIndex;
    int typeIndex;
    int sizeSignals;
    int typeSignals;
    int preferenceSignals;
    VeskDisplayPreferences::SymbolSizeMultiplier size;
    VeskDisplayPreferences::SymbolType type;
  };
  // Rows build on each other, so their order matters. Row one accepts without a change and sends
  // nothing. Row two goes from Small to Large: one size signal and one general signal. Row three
  // changes both settings, and the general signal comes twice, once per setting. The last row
  // returns to the starting values.
  const QList<Case> cases = {
    { 0, 0, 0, 0, 0, VeskDisplayPreferences::Small, VeskDisplayPreferences::PaperChart },
    { 2, 0, 1, 0, 1, VeskDisplayPreferences::Large, VeskDisplayPreferences::PaperChart },
    { 1, 1, 1, 1, 2, VeskDisplayPreferences::Medium, VeskDisplayPreferences::TraditionalEcdis },
    { 0, 0, 1, 1, 2, VeskDisplayPreferences::Small, VeskDisplayPreferences::PaperChart },
  };
  for ( const Case &c : cases )
  {
    VeskPreferencesDialog dialog( nullptr );
    // The combo boxes are told apart by position only: size first, then type. The count check
    // stops the test if another one is added.
    QList<QComboBox *> combos = dialog.findChildren<QComboBox *>();
    QCOMPARE( combos.size(), 2 );
    // Each dialog opens on the stored values.
    QCOMPARE( combos.at( 0 )->currentData().toInt(), static_cast<int>( preferences->symbolSize ) );
    QCOMPARE( combos.at( 1 )->currentData().toInt(), static_cast<int>( preferences->symbolType ) );

    // The spies are attached after the dialog is built, so signals sent during construction would
    // not count, and before the edits, so signals from both the selection and the OK click do.
    QSignalSpy sizeSpy( preferences, &VeskDisplayPreferences::symbolSizeChanged );
    QSignalSpy typeSpy( preferences, &VeskDisplayPreferences::symbolTypeChanged );
    QSignalSpy changedSpy( preferences, &VeskDisplayPreferences::preferencesChanged );
    combos.at( 0 )->setCurrentIndex( c.sizeIndex );
    combos.at( 1 )->setCurrentIndex( c.typeIndex );
    clickDialogButton( &dialog, QDialogButtonBox::Ok );
    QCOMPARE( dialog.result(), static_cast<int>( QDialog::Accepted ) );
    QCOMPARE( sizeSpy.count(), c.sizeSignals );
    QCOMPARE( typeSpy.count(), c.typeSignals );
    QCOMPARE( changedSpy.count(), c.preferenceSignals );
    QCOMPARE( preferences->symbolSize, c.size );
    QCOMPARE( preferences->symbolType, c.type );
    // With no signal recorded there is no first entry to read, so rows without a size change skip
    // this check.
    if ( c.sizeSignals )
      QCOMPARE( sizeSpy.at( 0 ).at( 0 ).value<VeskDisplayPreferences::SymbolSizeMultiplier>(), c.size );
  }
}

// Checks that ticks in the tree, the enabled flags in the manager and the number of signals stay
// in step. A category is checked when all its groups are on, unchecked when all are off and
// partially checked in between.
void TestDialogs::viewingGroupTristate()
{
  enum Action
  {
    SetGroup,
    SetCategory,
    EnableAll,
    DisableAll
  };
  struct Case
  {
    QString name;
    QStringList disabledBefore;
    Action action;
    QString target;
    Qt::CheckState state;
    //! Category rows in tree order: "A", "B", "Other".
    QList<Qt::CheckState> categories;
    QStringList disabledAfter;
    int visibilitySignals;
  };
  // For single ticks the signal counts equal the rows whose state changes. Unticking group 1 gives
  // 2: the group, and A turning partial. Ticking A while only group 2 is off also gives 2, and
  // unticking a full A gives 3: A and both its groups. The buttons send one signal for the whole
  // change, or none if nothing changes.
  const QList<Case> cases = {
    { QStringLiteral( "initial states" ), { QStringLiteral( "2" ) }, SetGroup, QString(), Qt::Checked,
      { Qt::PartiallyChecked, Qt::Checked, Qt::Checked }, { QStringLiteral( "2" ) }, 0 },
    { QStringLiteral( "untick a group" ), {}, SetGroup, QStringLiteral( "1" ), Qt::Unchecked,
      { Qt::PartiallyChecked, Qt::Checked, Qt::Checked }, { QStringLiteral( "1" ) }, 2 },
    { QStringLiteral( "untick the last ticked group" ), { QStringLiteral( "2" ) }, SetGroup, QStringLiteral( "1" ), Qt::Unchecked,
      { Qt::Unchecked, Qt::Checked, Qt::Checked }, { QStringLiteral( "1" ), QStringLiteral( "2" ) }, 2 },
    { QStringLiteral( "tick a partial category" ), { QStringLiteral( "2" ) }, SetCategory, QStringLiteral( "A" ), Qt::Checked,
      { Qt::Checked, Qt::Checked, Qt::Checked }, {}, 2 },
    { QStringLiteral( "untick a category" ), {}, SetCategory, QStringLiteral( "A" ), Qt::Unchecked,
      { Qt::Unchecked, Qt::Checked, Qt::Checked }, { QStringLiteral( "1" ), QStringLiteral( "2" ) }, 3 },
    { QStringLiteral( "disable all" ), { QStringLiteral( "2" ) }, DisableAll, QString(), Qt::Unchecked,
      { Qt::Unchecked, Qt::Unchecked, Qt::Unchecked }, { QStringLiteral( "1" ), QStringLiteral( "2" ), QStringLiteral( "3" ), QStringLiteral( "9" ) }, 1 },
    { QStringLiteral( "disable all when all are off" ), { QStringLiteral( "1" ), QStringLiteral( "2" ), QStringLiteral( "3" ), QStringLiteral( "9" ) }, DisableAll, QString(), Qt::Unchecked,
      { Qt::Unchecked, Qt::Unchecked, Qt::Unchecked }, { QStringLiteral( "1" ), QStringLiteral( "2" ), QStringLiteral( "3" ), QStringLiteral( "9" ) }, 0 },
    { QStringLiteral( "enable all" ), { QStringLiteral( "3" ) }, EnableAll, QString(), Qt::Checked,
      { Qt::Checked, Qt::Checked, Qt::Checked }, {}, 1 },
  };

  for ( const Case &c : cases )
  {
    // A fresh manager per row keeps disabled groups from leaking into the next one. Groups 1 and 2
    // share category A, so A can be partial; B keeps only group 3 once the category of 9 is
    // emptied, so B and "Other" are either on or off.
    PresentationCore::ViewingGroupManager manager;
    manager.addGroup( QStringLiteral( "1" ), QStringLiteral( "One" ), QStringLiteral( "A" ) );
    manager.addGroup( QStringLiteral( "2" ), QStringLiteral( "Two" ), QStringLiteral( "A" ) );
    manager.addGroup( QStringLiteral( "3" ), QStringLiteral( "Three" ), QStringLiteral( "B" ) );
    manager.addGroup( QStringLiteral( "9" ), QStringLiteral( "Nine" ), QStringLiteral( "B" ) );
    // A group without a category is listed under "Other".
    manager.groups[QStringLiteral( "9" )].category.clear();
    // Disabled before the dialog exists, so this also tests that the tree opens on the manager's
    // state.
    for ( const QString &id : c.disabledBefore )
      manager.setGroupEnabled( id, false );

    VeskViewingGroupDialog dialog( &manager, nullptr );
    QCOMPARE( dialog.windowTitle(), QStringLiteral( "Viewing Groups" ) );
    QTreeWidget *tree = dialog.findChild<QTreeWidget *>();
    QCOMPARE( rowTexts( tree, 0 ), ( QStringList { QStringLiteral( "A" ), QStringLiteral( "B" ), QStringLiteral( "Other" ) } ) );
    QTreeWidgetItem *other = tree->topLevelItem( 2 );
    QCOMPARE( other->childCount(), 1 );
    // Column 1 holds the group id, which findGroup below searches; column 0 holds the name and the
    // tick.
    QCOMPARE( other->child( 0 )->text( 1 ), QStringLiteral( "9" ) );
    QVERIFY( tree->topLevelItem( 0 )->isExpanded() );

    QSignalSpy spy( &dialog, &VeskViewingGroupDialog::visibilityChanged );
    // The search is recursive because groups are children of the category rows. It returns null
    // when no row has the id.
    const auto findGroup = [tree]( const QString &id ) -> QTreeWidgetItem * {
      const QList<QTreeWidgetItem *> hits = tree->findItems( id, Qt::MatchExactly | Qt::MatchRecursive, 1 );
      return hits.isEmpty() ? nullptr : hits.first();
    };
    switch ( c.action )
    {
      case SetGroup:
        // An empty target means no action: the row then checks the states as opened, with no
        // signal expected.
        if ( !c.target.isEmpty() )
          findGroup( c.target )->setCheckState( 0, c.state );
        break;
      case SetCategory:
        // Without the recursive flag only top-level rows are searched, so a group can never be hit
        // here.
        tree->findItems( c.target, Qt::MatchExactly, 0 ).first()->setCheckState( 0, c.state );
        break;
      case EnableAll:
      case DisableAll:
        // The button is found by its caption, so renaming it in the dialog would leave the row
        // without any action and fail the checks below.
        for ( QPushButton *button : dialog.findChildren<QPushButton *>() )
        {
          if ( button->text() == ( c.action == EnableAll ? QStringLiteral( "Enable All" ) : QStringLiteral( "Disable All" ) ) )
            button->click();
        }
        break;
    }

    QList<Qt::CheckState> categories;
    for ( int i = 0; i < tree->topLevelItemCount(); ++i )
      categories << tree->topLevelItem( i )->checkState( 0 );
    QVERIFY2( categories == c.categories, qPrintable( c.name ) );
    QStringList disabled;
    // Walks the manager rather than the tree, and compares each tick with the enabled flag, so a
    // change that reached only one side is caught.
    for ( const QString &id : manager.groupIds() )
    {
      if ( !manager.group( id ).enabled )
        disabled << id;
      QVERIFY2( ( findGroup( id )->checkState( 0 ) == Qt::Checked ) == manager.group( id ).enabled, qPrintable( c.name ) );
    }
    // This is a list comparison, so it also relies on groupIds() giving the order 1, 2, 3, 9.
    QVERIFY2( disabled == c.disabledAfter, qPrintable( c.name ) );
    QVERIFY2( spy.count() == c.visibilitySignals, qPrintable( QStringLiteral( "%1: %2 signals" ).arg( c.name ).arg( spy.count() ) ) );
  }
}

void TestDialogs::aboutBox()
{
  VeskS101About about( nullptr );
  QCOMPARE( about.windowTitle(), QStringLiteral( "About Vesk S-101 Viewer" ) );
  // Equal minimum and maximum sizes make the window fixed. The width is exact, while the height
  // only has a lower limit.
  QCOMPARE( about.minimumSize(), about.maximumSize() );
  QCOMPARE( about.width(), 500 );
  QVERIFY( about.height() >= 480 );
  QVERIFY( !( about.windowFlags() & Qt::WindowContextHelpButtonHint ) );

  // Portrayal catalogue name and version handed in -> the line shown.
  const QList<std::tuple<QString, QString, QString>> cases = {
    { QString(), QString(), QStringLiteral( "Portrayal Catalogue: S-101 2.0.0<br>" ) },
    { QStringLiteral( "S-101" ), QStringLiteral( "2.0.0" ), QStringLiteral( "Portrayal Catalogue: S-101 2.0.0<br>" ) },
    { QStringLiteral( "S-101 PC" ), QString(), QStringLiteral( "Portrayal Catalogue: S-101 PC 2.0.0<br>" ) },
    { QString(), QStringLiteral( "1.4.0" ), QStringLiteral( "Portrayal Catalogue: S-101 1.4.0<br>" ) },
    { QStringLiteral( "<b>PC</b> & co" ), QStringLiteral( "2<br>" ), QStringLiteral( "Portrayal Catalogue: &lt;b&gt;PC&lt;/b&gt; &amp; co 2&lt;br&gt;<br>" ) },
  };
  // Looked up by object name because the box contains several labels.
  QLabel *details = about.findChild<QLabel *>( QStringLiteral( "aboutDetails" ) );
  QVERIFY( details );
  // All rows use the same box, so each call has to replace the one before. Name and version fall
  // back separately: after "S-101 PC", an empty name gives "S-101" again, not the earlier name.
  // Markup in either part must appear as plain characters, so "<b>" becomes "&lt;b&gt;".
  for ( const auto &c : cases )
  {
    about.setPortrayalCatalogueInfo( std::get<0>( c ), std::get<1>( c ) );
    QVERIFY2( about.detailsHtml().contains( std::get<2>( c ) ), qPrintable( about.detailsHtml() ) );
    QCOMPARE( details->text(), about.detailsHtml() );
  }
  about.setFeatureCatalogueInfo( QStringLiteral( "S-101" ), QStringLiteral( "2.0.0" ) );
  // Nothing of the wrapped texts is cut off.
  about.setPortrayalCatalogueInfo( QStringLiteral( "S-101" ), QStringLiteral( "2.0.0" ) );
  about.show();
  // Label sizes are meaningful only once the layout has run, so the window must be shown first.
  QVERIFY( QTest::qWaitForWindowExposed( &about ) );
  for ( const QLabel *label : about.findChildren<QLabel *>() )
  {
    // The height a wrapped label needs depends on its width, so it is computed for the width the
    // layout really gave it.
    if ( label->wordWrap() )
      QVERIFY2( label->height() >= label->heightForWidth( label->width() ), qPrintable( label->text().left( 40 ) ) );
  }

  const QString html = about.detailsHtml();
  QVERIFY( html.startsWith( QLatin1String( "<b>IHO Standards:</b><br>Feature Catalogue: S-101 2.0.0<br>" ) ) );
  QVERIFY( html.contains( QStringLiteral( "Qt Framework: %1<br>" ).arg( QString::fromLatin1( qVersion() ) ) ) );
  QVERIFY( html.contains( QStringLiteral( "QGIS: %1<br>" ).arg( Qgis::version() ) ) );
  // The interpreter compiled in is Lua 5.1.
  QVERIFY( html.contains( QRegularExpression( QStringLiteral( "Lua: 5\\.1(\\.\\d+)? \\(for portrayal rules\\)<br>$" ) ) ) );
  // The trailing space means that more text follows the product type; that part differs between
  // machines and is left open.
  QVERIFY( html.contains( QStringLiteral( "Operating System: %1 " ).arg( QSysInfo::productType() ) ) );
}

// Checks the rows built for one file and dataset, then the dialog that puts one such tree on each
// tab.
void TestDialogs::propertiesTree()
{
  QTemporaryDir dir;
  QVERIFY( dir.isValid() );

  // Twelve feature types with 12, 11, ... 1 features; the last has no type name.
  VeskS101Dataset dataset;
  int recordId = 1;
  // Type 1 gets 13 - 1 = 12 features and type 12 gets one, 78 in total, with codes 101 to 112.
  // Type 1 is the one left without a name; the others are padded to two digits, such as "Type02".
  for ( int type = 1; type <= 12; ++type )
  {
    for ( int i = 0; i < 13 - type; ++i )
      dataset.features.emplace_back( recordId++, static_cast<quint16>( 100 + type ), type == 1 ? QString() : QStringLiteral( "Type%1" ).arg( type, 2, 10, QLatin1Char( '0' ) ) );
  }
  // These entries stay default-constructed; only their numbers 4, 3 and 2 show up in the tree.
  dataset.points.items.resize( 4 );
  dataset.curves.items.resize( 3 );
  dataset.surfaces.items.resize( 2 );
  // The dataset only points to this local record, so the record must exist for as long as the
  // dataset is read.
  DsidRecord dsid( "DSID" );
  dsid.dsnm = "CELL.000";
  dataset.dsid = &dsid;
  VeskS101Dataset unnamed;
  // A record that is present but has no name must leave out the "Dataset Name" row, as the c.000
  // case expects.
  DsidRecord emptyName( "DSID" );
  unnamed.dsid = &emptyName;

  struct Case
  {
    QString name;
    int size;
    const VeskS101Dataset *dataset;
    QString sizeText;
    QStringList properties;
  };
  // The file rows appear in every case. The count rows need a dataset, and the name row also needs
  // a name.
  const QStringList fileRows = { QStringLiteral( "File Name" ), QStringLiteral( "File Path" ), QStringLiteral( "File Size" ), QStringLiteral( "Last Modified" ) };
  const QStringList counts = { QStringLiteral( "Features" ), QStringLiteral( "Point Primitives" ), QStringLiteral( "Curve Primitives" ), QStringLiteral( "Surface Primitives" ),
                               QStringLiteral( "Integrity" ) };
  // Only the ten most frequent types are listed, so types 11 and 12 with two and one features drop
  // out. The unnamed type comes first with its 12 features and is labelled by its code 101.
  QStringList topTen;
  topTen << QStringLiteral( "  NFTC_101" );
  for ( int type = 2; type <= 10; ++type )
    topTen << QStringLiteral( "  Type%1" ).arg( type, 2, 10, QLatin1Char( '0' ) );
  // Sizes are cut down to whole units of 1024 bytes, not rounded: 1023 bytes give "0 KB", 1535
  // give "1 KB" and 4096 give "4 KB".
  const QList<Case> cases = {
    { QStringLiteral( "a.000" ), 1535, &dataset, QStringLiteral( "1 KB" ), fileRows + QStringList { QStringLiteral( "Dataset Name" ) } + counts + topTen },
    { QStringLiteral( "b.000" ), 1023, nullptr, QStringLiteral( "0 KB" ), fileRows },
    { QStringLiteral( "c.000" ), 4096, &unnamed, QStringLiteral( "4 KB" ), fileRows + counts },
  };
  for ( const Case &c : cases )
  {
    const QString path = fileOfSize( dir, c.name, c.size );
    // The tree is built without a parent, so nothing else deletes it and the unique_ptr has to.
    std::unique_ptr<QTreeWidget> tree( VeskDatasetPropertiesDialog::buildPropertyTree( path, c.dataset, nullptr ) );
    QCOMPARE( rowTexts( tree.get(), 0 ), c.properties );
    const QStringList values = rowTexts( tree.get(), 1 );
    QCOMPARE( values.at( 0 ), c.name );
    QCOMPARE( values.at( 1 ), QFileInfo( path ).absolutePath() );
    QCOMPARE( values.at( 2 ), c.sizeText );
    // The time changes with every run, so only its presence is checked.
    QVERIFY( !values.at( 3 ).isEmpty() );
    // Exactly this flag, so the row is neither selectable nor editable.
    QCOMPARE( tree->topLevelItem( 0 )->flags(), Qt::ItemIsEnabled );
    QCOMPARE( tree->selectionMode(), QAbstractItemView::NoSelection );
    if ( c.dataset == &dataset )
    {
      // Index 4 is the dataset name, after the four file rows, followed by the four counts and the
      // integrity line. No feature here was given a geometry, so all 78 are reported as lacking
      // one.
      QCOMPARE( values.mid( 4, 6 ), ( QStringList { QStringLiteral( "CELL.000" ), QStringLiteral( "78 (78 without geometry)" ), QStringLiteral( "4" ), QStringLiteral( "3" ),
                                                   QStringLiteral( "2" ), QStringLiteral( "No faults found" ) } ) );
      // Feature counts of the ten listed types, from 12 down to 3, in the same order as topTen.
      QCOMPARE( values.mid( 10 ), ( QStringList { QStringLiteral( "12" ), QStringLiteral( "11" ), QStringLiteral( "10" ), QStringLiteral( "9" ), QStringLiteral( "8" ),
                                                 QStringLiteral( "7" ), QStringLiteral( "6" ), QStringLiteral( "5" ), QStringLiteral( "4" ), QStringLiteral( "3" ) } ) );
    }
  }

  // A dialog: one tab per path, named after the file, a missing file included.
  const QString gone = dir.filePath( QStringLiteral( "gone.000" ) );
  // Opening a.000 for writing again truncates it to 10 bytes. The second path is never created,
  // and its dataset is null.
  VeskDatasetPropertiesDialog dialog( { { fileOfSize( dir, QStringLiteral( "a.000" ), 10 ), &dataset }, { gone, nullptr } }, nullptr );
  QCOMPARE( dialog.windowTitle(), QStringLiteral( "ENC Dataset Properties" ) );
  QTabWidget *tabs = dialog.findChild<QTabWidget *>();
  QCOMPARE( tabs->count(), 2 );
  QCOMPARE( tabs->tabText( 0 ), QStringLiteral( "a.000" ) );
  QCOMPARE( tabs->tabText( 1 ), QStringLiteral( "gone.000" ) );
  // Searched from the second page only, since a search from the dialog could return the tree of
  // the first tab.
  QTreeWidget *goneTree = tabs->widget( 1 )->findChild<QTreeWidget *>();
  // Row 2 is the file size; a missing file shows zero instead of losing the row.
  QCOMPARE( rowTexts( goneTree, 1 ).at( 2 ), QStringLiteral( "0 KB" ) );
  dialog.show();
  clickDialogButton( &dialog, QDialogButtonBox::Close );
  QVERIFY( !dialog.isVisible() );
}

// The class uses Q_OBJECT inside a source file, so its generated moc code has to be included here
// at the end, after the class definition.
VESK_QGIS_TEST_MAIN( TestDialogs )
#include "tst_app_dialogs.moc"
