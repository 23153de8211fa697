/*
 * Turns a text style and a palette into a QGIS text format: the font first, then the colour, then
 * the halo. Without a palette the text is black and has no halo.
 */
#include "renderer/LabelTextFormat.h"

#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/instructions/TextStyle.h"

#include <QFont>

#include <qgstextbuffersettings.h>

QgsTextFormat labelTextFormat( const TextStyle &style, const ColorProfile *palette, bool halo )
{
  QFont font( style.serif ? QStringLiteral( "Times New Roman" ) : QStringLiteral( "Arial" ) );
  // Qt 5 maps numeric weights wrongly: use the named ones.
  font.setWeight( style.weight == 0 ? QFont::Light : ( style.weight == 2 ? QFont::Bold : QFont::Normal ) );
  font.setItalic( style.italic );
  font.setUnderline( style.underline );
  font.setStrikeOut( style.strikeOut );

  QgsTextFormat format;
  format.setFont( font );
  format.setSize( style.fontSize );
  // Points on the rendered output, so the text keeps its size at every map scale.
  format.setSizeUnit( QgsUnitTypes::RenderPoints );
  QColor color( Qt::black );
  if ( palette && !style.fontColorToken.isEmpty() )
  {
    // The text stays black unless the palette returns a valid colour for the token.
    const QColor token = palette->color( style.fontColorToken, QColor() );
    if ( token.isValid() )
      color = token;
  }
  format.setColor( color );

  if ( halo && palette && !style.haloColorToken.isEmpty() )
  {
    const QColor haloColor = palette->color( style.haloColorToken, QColor() );
    if ( haloColor.isValid() )
    {
      // Set only with a valid colour; otherwise the format keeps the buffer it was made with.
      QgsTextBufferSettings buffer;
      buffer.setEnabled( true );
      buffer.setSize( 0.5 );
      buffer.setSizeUnit( QgsUnitTypes::RenderMillimeters );
      buffer.setColor( haloColor );
      format.setBuffer( buffer );
    }
  }
  return format;
}
