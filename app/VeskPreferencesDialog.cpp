/*
 * Shows two combo boxes preset from the shared preferences and writes the choices back on OK. The
 * items carry their enum values as data, which links both directions: selectByData finds the item
 * for a stored value, and onAccepted casts the chosen item's data back to the enum. Cancel leaves
 * the shared object untouched.
 */
#include "app/VeskPreferencesDialog.h"

#include "app/VeskDisplayPreferences.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
//! Selects the item whose data is \a value; the first item stays selected when none has it.
void selectByData( QComboBox *combo, int value )
{
  // findData gives -1 for an unknown value. Passing that on would clear the selection, and
  // onAccepted would then read 0 from the empty data.
  const int index = combo->findData( value );
  if ( index >= 0 )
    combo->setCurrentIndex( index );
}
} // namespace

VeskPreferencesDialog::VeskPreferencesDialog( QWidget *parent )
  : QDialog( parent )
{
  setWindowTitle( tr( "Display Preferences" ) );
  setMinimumSize( 300, 200 );
  resize( 350, 220 );
  buildUi();
}

VeskPreferencesDialog::~VeskPreferencesDialog() = default;

void VeskPreferencesDialog::buildUi()
{
  const VeskDisplayPreferences *preferences = VeskDisplayPreferences::instance();
  QVBoxLayout *layout = new QVBoxLayout( this );

  QGroupBox *group = new QGroupBox( tr( "Symbol Settings" ), this );
  QFormLayout *form = new QFormLayout( group );
  form->setLabelAlignment( Qt::AlignRight );

  sizeCombo = new QComboBox( group );
  // The value is stored as an int because selectByData searches with an int; the visible text can
  // be translated without affecting the lookup.
  sizeCombo->addItem( tr( "1X (Small)" ), static_cast<int>( VeskDisplayPreferences::Small ) );
  sizeCombo->addItem( tr( "2X (Medium)" ), static_cast<int>( VeskDisplayPreferences::Medium ) );
  sizeCombo->addItem( tr( "4X (Large)" ), static_cast<int>( VeskDisplayPreferences::Large ) );
  selectByData( sizeCombo, preferences->symbolSize );
  form->addRow( tr( "Symbol Size:" ), sizeCombo );

  typeCombo = new QComboBox( group );
  typeCombo->addItem( tr( "Paper Chart" ), static_cast<int>( VeskDisplayPreferences::PaperChart ) );
  typeCombo->addItem( tr( "Traditional ECDIS" ), static_cast<int>( VeskDisplayPreferences::TraditionalEcdis ) );
  selectByData( typeCombo, preferences->symbolType );
  form->addRow( tr( "Symbol Type:" ), typeCombo );
  layout->addWidget( group );

  QLabel *note = new QLabel( tr( "OK draws every loaded chart again with the symbol size chosen. The symbol type does not change the chart." ), this );
  note->setWordWrap( true );
  note->setStyleSheet( QStringLiteral( "color: gray; font-style: italic;" ) );
  layout->addWidget( note );
  layout->addStretch();

  QDialogButtonBox *buttons = new QDialogButtonBox( QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this );
  connect( buttons, &QDialogButtonBox::accepted, this, &VeskPreferencesDialog::onAccepted );
  connect( buttons, &QDialogButtonBox::rejected, this, &QDialog::reject );
  layout->addWidget( buttons );
}

// An unchanged setting emits nothing, and changing both settings emits preferencesChanged twice,
// once after each specific signal.
void VeskPreferencesDialog::onAccepted()
{
  VeskDisplayPreferences *preferences = VeskDisplayPreferences::instance();

  const auto size = static_cast<VeskDisplayPreferences::SymbolSizeMultiplier>( sizeCombo->currentData().toInt() );
  if ( size != preferences->symbolSize )
  {
    // Written before the signals, so a directly connected slot that reads the shared object finds
    // the new size. The symbol type still has its old value while these signals run.
    preferences->symbolSize = size;
    emit preferences->symbolSizeChanged( size );
    emit preferences->preferencesChanged();
  }

  const auto type = static_cast<VeskDisplayPreferences::SymbolType>( typeCombo->currentData().toInt() );
  if ( type != preferences->symbolType )
  {
    preferences->symbolType = type;
    emit preferences->symbolTypeChanged( type );
    emit preferences->preferencesChanged();
  }
  // Reached with or without a change; directly connected slots have finished by then.
  accept();
}
