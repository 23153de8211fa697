#pragma once

// Shared by the application's test programs: helpers for modal widgets, icons
// and palettes. Their main is VESK_QGIS_TEST_MAIN (QgisTestMain.h).

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

namespace AppTest
{
/**
 * Runs \a open and hands each popup or modal widget that opens meanwhile to the
 * next of \a handlers, which must close it. Returns how many were handled.
 */
inline int handleModals( const std::function<void()> &open, const QList<std::function<void( QWidget * )>> &handlers )
{
  int handled = 0;
  QPointer<QWidget> last;
  QTimer timer;
  timer.setInterval( 0 );
  QObject::connect( &timer, &QTimer::timeout, [&]() {
    QWidget *widget = QApplication::activePopupWidget();
    if ( !widget )
      widget = QApplication::activeModalWidget();
    if ( !widget || widget == last || handled >= handlers.size() )
      return;
    last = widget;
    handlers.at( handled++ )( widget );
  } );
  timer.start();
  open();
  timer.stop();
  return handled;
}

//! True when every opaque pixel of the icon, at the size of its image, is light grey (220, 220, 220), and there is one.
inline bool isTintedGrey( const QIcon &icon )
{
  const QList<QSize> sizes = icon.availableSizes();
  const QSize size = sizes.isEmpty() ? QSize( 64, 64 ) : sizes.last();
  const QImage image = icon.pixmap( size ).toImage().convertToFormat( QImage::Format_ARGB32 );
  int opaque = 0;
  for ( int y = 0; y < image.height(); ++y )
  {
    for ( int x = 0; x < image.width(); ++x )
    {
      const QRgb pixel = image.pixel( x, y );
      if ( qAlpha( pixel ) != 255 )
        continue;
      if ( qRed( pixel ) != 220 || qGreen( pixel ) != 220 || qBlue( pixel ) != 220 )
        return false;
      ++opaque;
    }
  }
  return opaque > 0;
}

inline QPalette paletteWithWindow( const QColor &window )
{
  QPalette palette = QApplication::palette();
  palette.setColor( QPalette::Window, window );
  return palette;
}
} // namespace AppTest
