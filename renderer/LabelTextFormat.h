#pragma once

#include <qgstextformat.h>

class ColorProfile;
struct TextStyle;

/**
 * The text format of a chart layer's labels: the style's font (Times New Roman when serif, else
 * Arial), weight, slant, underline and strike-out, its size in points and the palette colour of
 * its font token, black when there is none. With \a halo, the palette colour of the halo token,
 * when the palette knows it, surrounds the text 0.5 mm wide.
 */
QgsTextFormat labelTextFormat( const TextStyle &style, const ColorProfile *palette, bool halo );
