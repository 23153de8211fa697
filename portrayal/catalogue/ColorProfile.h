#pragma once

#include <QColor>
#include <QHash>
#include <QString>

#include <cstdint>

class QDomElement;

/**
 * Colour tokens of the portrayal catalogue ("CHBLK", "DEPDW", ...) to the colours of one palette
 * of the colour profile. Tokens are matched ignoring case.
 */
class ColorProfile
{
  public:
    //! Unscoped so that the palette also reads as its index (0 Day, 1 Dusk, 2 Night).
    enum Palette : std::int32_t
    {
      Day = 0,
      Dusk = 1,
      Night = 2,
    };

    //! Reads the palette selected by palette from the colour-profile file; false when it yields no colour.
    bool load( const QString &path );

    //! As load(), from the bytes of a colour-profile file.
    bool loadBytes( const QByteArray &bytes );

    //! The colour of the token, or fallback for an empty or unknown token.
    QColor color( const QString &token, const QColor &fallback = QColor() ) const;

    //! The palette name in the file: "Day", "Dusk" or "Night".
    static QString paletteName( Palette palette );

    Palette palette = Palette::Day;
    QHash<QString, QColor> colors;

  private:
    //! The body of the loads, on the file's root element (null when the file did not read).
    bool read( const QDomElement &root );
};
