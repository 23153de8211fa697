// libFuzzer target: the SVG colouriser's rewrite and the symbol-geometry reader on any document.
// The first byte picks the rewrite: bit 0 the override mode, bit 1 plain stroke and fill overrides,
// bit 2 an overriding colour token, bit 3 a token map; the other bytes are the document. Every input
// must end without a sanitizer report; a rewrite of a well-formed document is well-formed again, and
// the symbol geometry (sizes and offsets of the drawn symbols) is finite.

#include "portrayal/catalogue/ColorProfile.h"
#include "renderer/SvgColorizer.h"

#include "QuietQt.h"

#include <QByteArray>
#include <QColor>
#include <QDomDocument>
#include <QHash>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void fail( const char *what )
{
  std::fprintf( stderr, "fuzz_svg_colorizer: %s\n", what );
  std::abort();
}

// A few tokens of the catalogue's palettes; the colouriser only looks tokens up.
const ColorProfile &palette()
{
  static const ColorProfile profile = [] {
    ColorProfile p;
    p.colors.insert( QStringLiteral( "CHBLK" ), QColor( 0, 0, 0 ) );
    p.colors.insert( QStringLiteral( "CHMGD" ), QColor( 197, 69, 195 ) );
    p.colors.insert( QStringLiteral( "LITRD" ), QColor( 241, 84, 105 ) );
    p.colors.insert( QStringLiteral( "DEPDW" ), QColor( 255, 255, 255 ) );
    return p;
  }();
  return profile;
}

bool wellFormed( const QByteArray &bytes )
{
  QDomDocument document;
  return document.setContent( bytes, false );
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  dropQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  if ( size == 0 )
    return 0;
  // One colouriser for the run: it makes its cache folder once, and rewrite() writes no file.
  static const SvgColorizer colorizer( &palette() );
  const uint8_t mode = data[0];
  const QByteArray svg( reinterpret_cast<const char *>( data + 1 ), static_cast<int>( size - 1 ) );

  const bool overrideMode = mode & 1;
  const QString stroke = ( mode & 2 ) ? QStringLiteral( "#102030" ) : QString();
  const QString fill = ( mode & 2 ) ? QStringLiteral( "none" ) : QString();
  const QString colorOverride = ( mode & 4 ) ? QStringLiteral( "CHMGD" ) : QString();
  QHash<QString, QString> tokenMap;
  if ( mode & 8 )
  {
    tokenMap.insert( QStringLiteral( "CHBLK" ), QStringLiteral( "LITRD" ) );
    tokenMap.insert( QStringLiteral( "DEPDW" ), QStringLiteral( "NODTA" ) );
  }

  const QByteArray rewritten = colorizer.rewrite( svg, overrideMode, stroke, fill, colorOverride, tokenMap );
  if ( svg.isEmpty() != rewritten.isEmpty() )
    fail( "empty rewrite of a document, or the reverse" );
  if ( rewritten != svg && !wellFormed( rewritten ) )
  {
    std::fprintf( stderr, "%s\n", rewritten.left( 400 ).constData() );
    fail( "rewrite is not well-formed" );
  }

  const SvgSymbolGeometry geometry = parseSvgSymbolGeometry( QString::fromUtf8( svg ) );
  if ( !std::isfinite( geometry.aspectRatio ) || !std::isfinite( geometry.pivotX ) || !std::isfinite( geometry.pivotY )
       || !std::isfinite( geometry.viewBoxWidth ) || !std::isfinite( geometry.viewBoxHeight ) )
    fail( "symbol geometry not finite" );
  return 0;
}
