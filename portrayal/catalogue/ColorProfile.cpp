/*
 * Turns the srgb entries of one palette in a colour-profile file into a token table and answers
 * colour lookups from it. Both loads hand the root element to read(), which picks the palette
 * named by the palette member, so that member has to be set before loading; changing it later has
 * no effect on colors until the next load.
 */
#include "portrayal/catalogue/ColorProfile.h"

#include "portrayal/catalogue/CatalogueXml.h"

#include <QDomDocument>
#include <QDomNodeList>

namespace
{
// Missing elements need no check of their own: a null element has empty text, which toInt()
// rejects, so the whole item is skipped.
bool readComponent( const QDomElement &srgb, const QString &name, int &value )
{
  bool ok = false;
  value = srgb.firstChildElement( name ).text().trimmed().toInt( &ok, 10 );
  return ok;
}
}

QString ColorProfile::paletteName( Palette palette )
{
  // Day shares the final return, so a value outside the enumeration also gives "Day".
  switch ( palette )
  {
    case Palette::Dusk:
      return QStringLiteral( "Dusk" );
    case Palette::Night:
      return QStringLiteral( "Night" );
    case Palette::Day:
      break;
  }
  return QStringLiteral( "Day" );
}

bool ColorProfile::load( const QString &path )
{
  QDomDocument document;
  return read( CatalogueXml::readRoot( path, document ) );
}

bool ColorProfile::loadBytes( const QByteArray &bytes )
{
  QDomDocument document;
  return read( CatalogueXml::parseRoot( bytes, document ) );
}

bool ColorProfile::read( const QDomElement &root )
{
  // Cleared before the first exit, so a failed load leaves an empty table rather than the previous
  // palette's colours.
  colors.clear();
  if ( root.isNull() )
    return false;

  const QString wanted = paletteName( palette );
  QDomElement selected;
  const QDomNodeList palettes = root.elementsByTagName( QStringLiteral( "palette" ) );
  for ( int i = 0; i < palettes.count(); ++i )
  {
    const QDomElement candidate = palettes.item( i ).toElement();
    if ( candidate.attribute( QStringLiteral( "name" ) ) == wanted )
    {
      selected = candidate;
      break;
    }
  }
  if ( selected.isNull() )
    return false;

  const QDomNodeList items = selected.elementsByTagName( QStringLiteral( "item" ) );
  for ( int i = 0; i < items.count(); ++i )
  {
    const QDomElement item = items.item( i ).toElement();
    const QString token = item.attribute( QStringLiteral( "token" ) );
    if ( token.isEmpty() )
      continue;
    const QDomElement srgb = item.firstChildElement( QStringLiteral( "srgb" ) );
    if ( srgb.isNull() )
      continue;

    int red = 0;
    int green = 0;
    int blue = 0;
    if ( !readComponent( srgb, QStringLiteral( "red" ), red ) || !readComponent( srgb, QStringLiteral( "green" ), green )
         || !readComponent( srgb, QStringLiteral( "blue" ), blue ) )
      continue;
    // Checked here so that QColor does not warn about out-of-range components.
    if ( red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255 )
      continue;

    // The upper-case key must match the one color() builds. A repeated token keeps its last valid
    // entry.
    colors.insert( token.toUpper(), QColor( red, green, blue, 255 ) );
  }
  return !colors.isEmpty();
}

QColor ColorProfile::color( const QString &token, const QColor &fallback ) const
{
  if ( token.isEmpty() )
    return fallback;
  return colors.value( token.toUpper(), fallback );
}
