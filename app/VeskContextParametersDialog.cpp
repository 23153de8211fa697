/*
 * Builds one typed editor per parameter and turns the edited texts back into typed values. The
 * constructor fills three records keyed by parameter id: the editors, their types and the row
 * order. OK walks that order, reads a text with editorText, converts it with parseValue and
 * gathers the results in a local hash. The shared hash is touched after the last text has parsed,
 * so a failed check or Cancel leaves it as it was.
 */
#include "app/VeskContextParametersDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{
// Ignores case but does not trim: "Yes" matches, " yes" does not.
bool isTrueText( const QString &text )
{
  const QString lower = text.toLower();
  return lower == QLatin1String( "true" ) || lower == QLatin1String( "1" ) || lower == QLatin1String( "yes" ) || lower == QLatin1String( "on" );
}

// A text in neither list, such as "maybe" or an empty one, is no boolean at all, which lets
// parseValue tell false from unreadable.
bool isFalseText( const QString &text )
{
  const QString lower = text.toLower();
  return lower == QLatin1String( "false" ) || lower == QLatin1String( "0" ) || lower == QLatin1String( "no" ) || lower == QLatin1String( "off" );
}

//! C number rules without group separators: what QString::toInt and toDouble accept.
QLocale parserLocale()
{
  // Without this option a validator would let "1,000" through and the parse on OK would then
  // refuse it.
  QLocale locale = QLocale::c();
  locale.setNumberOptions( QLocale::RejectGroupSeparator );
  return locale;
}

//! Row order of the boolean combo box: the items are translated, so the row says the value.
enum BoolItem
{
  // buildUi inserts the items at these positions and editorText compares against them, so both
  // must keep to the same numbers.
  FalseItem = 0,
  TrueItem = 1,
};
} // namespace

// liveValues may be null: the editors then start from the defaults and OK stores nothing. The hash
// is read once here, so later changes to it do not reach the open editors.
VeskContextParametersDialog::VeskContextParametersDialog( const QList<ContextParameter> &parameters, QHash<QString, QVariant> *liveValues, QWidget *parent )
  : QDialog( parent )
  , liveValues( liveValues )
{
  setWindowTitle( tr( "Context Parameters" ) );
  setMinimumSize( 300, 400 );
  setMaximumHeight( 500 );
  buildUi( parameters );
}

VeskContextParametersDialog::~VeskContextParametersDialog() = default;

void VeskContextParametersDialog::buildUi( const QList<ContextParameter> &parameters )
{
  QVBoxLayout *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 8, 8, 8, 8 );
  layout->setSpacing( 6 );

  QTableWidget *table = new QTableWidget( parameters.size(), 1, this );
  table->setHorizontalHeaderLabels( { tr( "Value" ) } );
  table->horizontalHeader()->setSectionResizeMode( 0, QHeaderView::Stretch );
  table->verticalHeader()->setSectionResizeMode( QHeaderView::ResizeToContents );
  table->verticalHeader()->setDefaultAlignment( Qt::AlignRight | Qt::AlignVCenter );
  table->setSelectionMode( QAbstractItemView::SingleSelection );
  table->setEditTriggers( QAbstractItemView::NoEditTriggers );
  table->setAlternatingRowColors( true );
  table->setShowGrid( true );
  table->setSizePolicy( QSizePolicy::Expanding, QSizePolicy::Expanding );

  QStringList labels;
  for ( int row = 0; row < parameters.size(); ++row )
  {
    const ContextParameter &parameter = parameters.at( row );
    labels << splitCamelCase( parameter.id );
    // An invalid QVariant means "no live value", whether the hash is null or lacks the id. A
    // stored empty string is valid and is shown as it is.
    const QVariant live = liveValues ? liveValues->value( parameter.id ) : QVariant();
    const QString shown = live.isValid() ? live.toString() : parameter.defaultValue;
    const int type = static_cast<int>( parameter.type );

    QWidget *widget = nullptr;
    if ( type == static_cast<int>( ContextParameterType::Boolean ) )
    {
      QComboBox *combo = new QComboBox( table );
      combo->insertItem( FalseItem, tr( "false" ) );
      combo->insertItem( TrueItem, tr( "true" ) );
      // A text outside the true list, unreadable ones included, shows as false and is stored as
      // false on OK.
      combo->setCurrentIndex( isTrueText( shown ) ? TrueItem : FalseItem );
      widget = combo;
    }
    else
    {
      QLineEdit *edit = new QLineEdit( shown, table );
      // Values are parsed with C rules, so the validators must not follow the user's locale.
      if ( type == static_cast<int>( ContextParameterType::Integer ) )
      {
        // A validator filters typing but lets unfinished texts such as "-" stand, so parseValue
        // still has to check the text on OK.
        QIntValidator *validator = new QIntValidator( edit );
        validator->setLocale( parserLocale() );
        edit->setValidator( validator );
      }
      else if ( type == static_cast<int>( ContextParameterType::Real ) )
      {
        QDoubleValidator *validator = new QDoubleValidator( edit );
        validator->setNotation( QDoubleValidator::StandardNotation );
        validator->setLocale( parserLocale() );
        edit->setValidator( validator );
      }
      if ( type == static_cast<int>( ContextParameterType::Integer ) || type == static_cast<int>( ContextParameterType::Real ) )
        edit->setAlignment( Qt::AlignRight | Qt::AlignVCenter );
      widget = edit;
    }
    // The table takes ownership of the editor; the hash below keeps a plain pointer for lookup.
    table->setCellWidget( row, 0, widget );
    editors.insert( parameter.id, widget );
    types.insert( parameter.id, type );
    // For a repeated id the hashes hold the last row's editor and type, and the single entry here
    // keeps it from being parsed twice.
    if ( !order.contains( parameter.id ) )
      order << parameter.id;
  }
  table->setVerticalHeaderLabels( labels );
  layout->addWidget( table );
  // 300 pixels leave the values no room beside the longer names in wider fonts:
  // the dialog grows until the value column shows a number or "false" whole.
  const int valueWidth = 120;
  // The labels must be set before this, as the header's size hint depends on them. With names 200
  // pixels wide, a frame of 1 and a scroll bar of 15 the sum is 16 + 2 + 200 + 120 + 15 = 353, so
  // the dialog opens 353 pixels wide instead of 300.
  const int needed = layout->contentsMargins().left() + layout->contentsMargins().right() + 2 * table->frameWidth()
                     + table->verticalHeader()->sizeHint().width() + valueWidth + table->verticalScrollBar()->sizeHint().width();
  resize( qMax( 300, needed ), 400 );

  QDialogButtonBox *buttons = new QDialogButtonBox( QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this );
  connect( buttons, &QDialogButtonBox::accepted, this, &VeskContextParametersDialog::onAccepted );
  connect( buttons, &QDialogButtonBox::rejected, this, &QDialog::reject );
  layout->addWidget( buttons );
}

// A combo box gives the untranslated words "true" and "false" from its row, because parseValue
// would not know the translated item texts.
QString VeskContextParametersDialog::editorText( const QString &id ) const
{
  QWidget *widget = editors.value( id );
  if ( types.value( id, 0 ) == static_cast<int>( ContextParameterType::Boolean ) )
  {
    const QComboBox *combo = qobject_cast<const QComboBox *>( widget );
    return combo && combo->currentIndex() == TrueItem ? QStringLiteral( "true" ) : QStringLiteral( "false" );
  }
  const QLineEdit *edit = qobject_cast<const QLineEdit *>( widget );
  return edit ? edit->text().trimmed() : QString();
}

// Stops at the first text that does not parse and keeps the dialog open with the focus on that
// editor.
void VeskContextParametersDialog::onAccepted()
{
  QHash<QString, QVariant> values;
  for ( const QString &id : qAsConst( order ) )
  {
    bool ok = false;
    const QVariant value = parseValue( editorText( id ), types.value( id, 0 ), &ok );
    if ( !ok )
    {
      QMessageBox::warning( this, tr( "Invalid Value" ), tr( "Invalid value for parameter '%1'.\n\nPlease check the value and try again." ).arg( id ), QMessageBox::Ok );
      if ( QWidget *widget = editors.value( id ) )
        widget->setFocus( Qt::OtherFocusReason );
      return;
    }
    values.insert( id, value );
  }

  if ( liveValues )
  {
    // Inserts key by key, so live values of parameters outside this dialog survive. Defaults the
    // user left alone become live values too.
    for ( auto it = values.constBegin(); it != values.constEnd(); ++it )
      liveValues->insert( it.key(), it.value() );
  }
  accept();
}

// A failure gives an invalid QVariant as well as a false ok; ok itself may be null.
QVariant VeskContextParametersDialog::parseValue( const QString &text, int type, bool *ok )
{
  bool valid = false;
  QVariant value;
  switch ( static_cast<ContextParameterType>( type ) )
  {
    case ContextParameterType::Boolean:
      if ( isTrueText( text ) )
        value = true;
      else if ( isFalseText( text ) )
        value = false;
      valid = value.isValid();
      break;
    case ContextParameterType::Integer:
    {
      // Base 10 reads "010" as ten and refuses "0x10"; a number beyond the int range fails too.
      const int number = text.toInt( &valid, 10 );
      if ( valid )
        value = number;
      break;
    }
    case ContextParameterType::Real:
    {
      const double number = text.toDouble( &valid );
      if ( valid )
        value = number;
      break;
    }
    default:
      value = text;
      valid = true;
      break;
  }
  if ( ok )
    *ok = valid;
  return valid ? value : QVariant();
}

QString VeskContextParametersDialog::splitCamelCase( const QString &text )
{
  QString result;
  // Twice the length is enough for the worst case of one blank per character.
  result.reserve( text.size() * 2 );
  for ( int i = 0; i < text.size(); ++i )
  {
    // Capitals are split one by one, so a run comes apart as well: "ENCName" becomes "E N C Name".
    if ( i > 0 && text.at( i ).isUpper() )
      result += QLatin1Char( ' ' );
    result += text.at( i );
  }
  return result;
}
