#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

/**
 * Icons of the compiled-in resources that follow the palette: on a dark
 * palette they are drawn light grey, keeping their shape (alpha).
 */
namespace PaletteIcons
{
//! True when the lightness of the palette's window colour is below 0.5.
bool isDark( const QPalette &palette );

/**
 * The icon of the image at \a resourcePath; on a \a dark palette the image is
 * painted over with light grey (220, 220, 220) where it is not transparent. An
 * image that does not load gives a plain icon of the path.
 */
QIcon icon( const QString &resourcePath, bool dark );
}
