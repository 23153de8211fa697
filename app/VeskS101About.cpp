/*
 * Lays out an about box of fixed size and fills its details label with HTML made from catalogue,
 * system and library versions. detailsHtml composes the complete text from the members: buildUi
 * uses it for the first display, and the two setters call it again after storing new values. The
 * setters rely on the label that buildUi creates, so the constructor builds the layout before
 * anything else can reach them.
 */
#include "app/VeskS101About.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include <qgis.h>

#include <lua.hpp>

namespace
{
QFrame *separator( QWidget *parent )
{
  QFrame *line = new QFrame( parent );
  line->setFrameShape( QFrame::HLine );
  line->setFrameShadow( QFrame::Sunken );
  return line;
}

//! "Lua 5.1.5" -> "5.1.5": the release of the interpreter compiled in.
QString luaRelease()
{
  QString release = QString::fromLatin1( LUA_RELEASE );
  // The prefix is four characters long with its blank; a text without it is returned unchanged.
  if ( release.startsWith( QLatin1String( "Lua " ) ) )
    release.remove( 0, 4 );
  return release;
}
} // namespace

VeskS101About::VeskS101About( QWidget *parent )
  : QDialog( parent )
{
  setWindowTitle( tr( "About Vesk S-101 Viewer" ) );
  // Clears the "?" button of the title bar and keeps the other window flags.
  setWindowFlags( windowFlags() & ~Qt::WindowContextHelpButtonHint );
  // Must precede the measuring below, which needs the finished layout.
  buildUi();
  // 500 by 480 pixels, taller where the fonts need more room for the wrapped texts.
  const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth( 500 ) : sizeHint().height();
  // Wrapped labels get taller as they get narrower, so the height is asked for at the final width.
  // A layout that needs 530 pixels gives 500 by 530, one that needs 400 gives 500 by 480.
  setFixedSize( 500, qMax( 480, height ) );
}

VeskS101About::~VeskS101About() = default;

// Renders the whole label anew, since its HTML is one string without parts to replace. Empty texts
// are stored as they are and get their fallback in detailsHtml.
void VeskS101About::setPortrayalCatalogueInfo( const QString &name, const QString &version )
{
  portrayalCatalogueName = name;
  portrayalCatalogueVersion = version;
  detailsLabel->setText( detailsHtml() );
}

// Independent of the portrayal setter: the two can be called in either order and repeatedly,
// because a rendering reads all four members.
void VeskS101About::setFeatureCatalogueInfo( const QString &name, const QString &version )
{
  featureCatalogueName = name;
  featureCatalogueVersion = version;
  detailsLabel->setText( detailsHtml() );
}

void VeskS101About::buildUi()
{
  QVBoxLayout *layout = new QVBoxLayout( this );
  layout->setSpacing( 15 );
  layout->setContentsMargins( 20, 20, 20, 20 );

  // Created without a parent; the dialog's layout adopts it in addLayout.
  QHBoxLayout *header = new QHBoxLayout();
  header->setSpacing( 15 );
  QLabel *logo = new QLabel( this );
  const QPixmap pixmap( QStringLiteral( ":/VeskS101ViewerLogo128x128.png" ) );
  // The pixmap is null when the resource cannot be loaded; a plain blue square of half the side
  // length then takes the logo's place.
  if ( !pixmap.isNull() )
  {
    logo->setFixedSize( 128, 128 );
    logo->setPixmap( pixmap );
  }
  else
  {
    logo->setFixedSize( 64, 64 );
    logo->setStyleSheet( QStringLiteral( "QLabel { background-color: #4a90d9; border-radius: 8px; }" ) );
    logo->setAlignment( Qt::AlignCenter );
  }
  header->addWidget( logo );

  QVBoxLayout *titleColumn = new QVBoxLayout();
  titleColumn->setSpacing( 5 );
  // This stretch and the one after the version line centre both lines vertically beside the logo.
  titleColumn->addStretch();
  QLabel *title = new QLabel( tr( "Vesk S-101 Viewer" ), this );
  // font() gives no way to change the label's font in place, so a copy is altered and set again.
  QFont titleFont = title->font();
  titleFont.setPointSize( 16 );
  titleFont.setWeight( QFont::Bold );
  title->setFont( titleFont );
  titleColumn->addWidget( title );
  titleColumn->addWidget( new QLabel( tr( "Version %1" ).arg( QStringLiteral( "1.1.0" ) ), this ) );
  titleColumn->addStretch();
  header->addLayout( titleColumn );
  header->addStretch();
  layout->addLayout( header );

  layout->addWidget( separator( this ) );
  QLabel *description = new QLabel( tr( "A desktop application for viewing S-101 Electronic Navigational Charts (ENC) based on the "
                                        "IHO S-100 framework. Charts are portrayed by the Lua rules of the S-101 Portrayal Catalogue, "
                                        "in the day palette; it is not an ECDIS: there is no own ship, route monitoring or alarm." ),
                                    this );
  description->setWordWrap( true );
  layout->addWidget( description );
  layout->addWidget( separator( this ) );

  detailsLabel = new QLabel( this );
  detailsLabel->setObjectName( QStringLiteral( "aboutDetails" ) );
  detailsLabel->setWordWrap( true );
  // Set explicitly, so the label does not have to detect from the text whether it is markup.
  detailsLabel->setTextFormat( Qt::RichText );
  detailsLabel->setText( detailsHtml() );
  layout->addWidget( detailsLabel );
  // Takes up the spare height and keeps the notice and the button at the bottom.
  layout->addStretch();
  layout->addWidget( separator( this ) );

  QLabel *notice = new QLabel( tr( "For information only: not for navigation." ), this );
  notice->setAlignment( Qt::AlignCenter );
  QFont noticeFont = notice->font();
  noticeFont.setPointSize( 9 );
  notice->setFont( noticeFont );
  layout->addWidget( notice );

  QHBoxLayout *buttonRow = new QHBoxLayout();
  buttonRow->addStretch();
  QPushButton *ok = new QPushButton( tr( "OK" ), this );
  // Lets the Return key close the dialog.
  ok->setDefault( true );
  ok->setFixedWidth( 80 );
  connect( ok, &QAbstractButton::clicked, this, &QDialog::accept );
  buttonRow->addWidget( ok );
  buttonRow->addStretch();
  layout->addLayout( buttonRow );
}

QString VeskS101About::detailsHtml() const
{
  // Catalogue names and versions come from files: they are text, never markup.
  const auto shown = []( const QString &text, const QString &fallback ) { return ( text.isEmpty() ? fallback : text ).toHtmlEscaped(); };
  // The fallbacks apply to name and version separately: a name "X" with an empty version shows as
  // "X 2.0.0".
  const QString defaultName = QStringLiteral( "S-101" );
  const QString defaultVersion = QStringLiteral( "2.0.0" );

  QString html = tr( "<b>IHO Standards:</b><br>" );
  // Both texts go into one arg call. With chained calls a name containing "%2" would itself be
  // taken for a place marker and swallow the version.
  html += tr( "Feature Catalogue: %1 %2<br>" ).arg( shown( featureCatalogueName, defaultName ), shown( featureCatalogueVersion, defaultVersion ) );
  html += tr( "Portrayal Catalogue: %1 %2<br>" ).arg( shown( portrayalCatalogueName, defaultName ), shown( portrayalCatalogueVersion, defaultVersion ) );
  html += QStringLiteral( "<br>" ) + tr( "<b>Development Environment:</b><br>" );
  html += tr( "Operating System: %1 %2<br>" ).arg( QSysInfo::productType().toHtmlEscaped(), QSysInfo::productVersion().toHtmlEscaped() );
  html += tr( "Architecture: %1<br>" ).arg( QSysInfo::currentCpuArchitecture().toHtmlEscaped() );
  html += QStringLiteral( "<br>" ) + tr( "<b>Third-Party Libraries:</b><br>" );
  // qVersion reports the Qt library in use at run time, while the Lua release below is fixed at
  // compile time.
  html += tr( "Qt Framework: %1<br>" ).arg( QString::fromLatin1( qVersion() ) );
  html += tr( "QGIS: %1<br>" ).arg( Qgis::version().toHtmlEscaped() );
  html += tr( "Lua: %1 (for portrayal rules)<br>" ).arg( luaRelease() );
  return html;
}
