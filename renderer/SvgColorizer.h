#pragma once

#include "renderer/SymbolVariant.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class ColorProfile;
class QDomElement;

/**
 * Writes copies of catalogue SVG symbols whose colours are explicit attributes.
 *
 * The catalogue symbols take their colours from CSS classes ("fCHBLK" fills,
 * "sCHBLK" strokes with the token's colour) and an external stylesheet. A
 * copy drops the stylesheet reference, resolves every class through the
 * palette into fill and stroke attributes, hides the layout boxes and lands
 * in the folder "S101ColorizedSVG" of the user's cache. An empty answer means
 * "use the catalogue file": nothing is cached for it.
 */
class SvgColorizer
{
  public:
    //! \a profile is borrowed and must outlive the colouriser.
    explicit SvgColorizer( const ColorProfile *profile );

    SvgColorizer( const SvgColorizer & ) = delete;
    SvgColorizer &operator=( const SvgColorizer & ) = delete;

    /**
     * A copy of \a svgPath with every class colour resolved; a non-empty
     * override (a colour name or "none") replaces every stroke or fill colour
     * of the classed elements that are not hidden.
     */
    QString colorize( const QString &svgPath, const QString &strokeOverride, const QString &fillOverride );

    /**
     * A copy of \a svgPath whose colours all become \a colorOverride (a colour
     * token) when the palette knows it, else whose tokens are replaced through
     * \a tokenMap before they are resolved.
     */
    QString colorizeWithOverrides( const QString &svgPath, const QString &colorOverride,
                                   const QHash<QString, QString> &tokenMap );

    //! Deletes the colouriser \a instance points at, if any, and nulls the pointer.
    static void deleteInstance( SvgColorizer **instance );

    //! "D", "K" or "N" for the Day, Dusk and Night palettes.
    QString paletteLetter() const;

    //! The rewritten document; \a overrideMode selects the override resolution. Empty input gives empty output.
    QByteArray rewrite( const QByteArray &svg, bool overrideMode, const QString &strokeOverride,
                        const QString &fillOverride, const QString &colorOverride,
                        const QHash<QString, QString> &tokenMap ) const;

  private:
    //! Reads, rewrites and writes one copy; empty when any step fails.
    QString makeCopy( const QString &key, const QString &svgPath, const QByteArray &nameSeed, bool overrideMode,
                      const QString &strokeOverride, const QString &fillOverride, const QString &colorOverride,
                      const QHash<QString, QString> &tokenMap );
    //! The cached copy of \a key while its file exists.
    QString cachedCopy( const QString &key );
    //! A digest of the palette's colours, taken once per colouriser.
    QByteArray paletteSignature();
    QString paletteColor( const QString &token ) const;
    QString resolveOverrideColor( const QString &token, const QString &colorOverride,
                                  const QHash<QString, QString> &tokenMap ) const;
    void applyClassRules( QDomElement &element, bool overrideMode, const QString &strokeOverride,
                          const QString &fillOverride, const QString &colorOverride,
                          const QHash<QString, QString> &tokenMap ) const;

  public:
    //! The palette whose tokens are resolved; borrowed.
    const ColorProfile *colorProfile = nullptr;
    //! Colour key -> path of the copy written for it.
    QHash<QString, QString> cache;
    //! The folder that receives the copies.
    QString cacheFolder;

  private:
    QByteArray mPaletteSignature;
};

//! Size and pivot point of an SVG symbol, read from its viewBox and its pivot circle.
struct SvgSymbolGeometry
{
  //! Pivot x as a fraction of the viewBox width from its centre (-0.5 left edge).
  double pivotX = 0.0;
  //! Pivot y as a fraction of the viewBox height from its centre (-0.5 top edge).
  double pivotY = 0.0;
  //! viewBox height / width.
  double aspectRatio = 1.0;
  bool hasPivot = false;
  //! viewBox size in the symbol's units (millimetres in the catalogue).
  double viewBoxWidth = 0.0;
  double viewBoxHeight = 0.0;
};

/**
 * The geometry of the SVG file at \a svgPath; defaults when the file or its
 * viewBox is unusable. Each path is read once per process, failures included.
 */
SvgSymbolGeometry readSvgSymbolGeometry( const QString &svgPath );

//! The geometry of an SVG document's text; defaults when its viewBox is unusable.
SvgSymbolGeometry parseSvgSymbolGeometry( const QString &text );

//! "<symbolId>_<scaleMinimum>_<scaleMaximum>_<overrides>", with the token overrides sorted by token.
QString makeSymbolKey( const SymbolVariant &variant );
