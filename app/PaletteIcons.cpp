/*
 * Judges a palette by its window colour and recolours icon images for dark ones.
 */
#include "app/PaletteIcons.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace PaletteIcons
{
bool isDark( const QPalette &palette )
{
  return palette.color( QPalette::Window ).lightnessF() < 0.5;
}

QIcon icon( const QString &resourcePath, bool dark )
{
  if ( !dark )
    return QIcon( resourcePath );

  QPixmap pixmap( resourcePath );
  if ( pixmap.isNull() )
    return QIcon( resourcePath );

  QPainter painter( &pixmap );
  // SourceIn takes the fill's colour but scales it by the alpha already in the pixmap, which
  // preserves the shape.
  painter.setCompositionMode( QPainter::CompositionMode_SourceIn );
  painter.fillRect( pixmap.rect(), QColor( 220, 220, 220, 255 ) );
  painter.end();
  return QIcon( pixmap );
}
}
