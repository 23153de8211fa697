/*
 * Turns the area-fill XML files of a portrayal catalogue into AreaFill records. Loading walks the
 * index through the shared CatalogueFileLibrary code, which calls parseFile() back for each listed
 * file; parseBytes() takes the same route from memory. Both end in readFill(), which settles the
 * type from the root element's name and then reads just the children belonging to that type.
 * Numbers that are absent or unreadable leave the record's existing values standing, so the
 * defaults in AreaFill and AreaFillHatch are part of the result and a parse should start from a
 * fresh record.
 */
#include "portrayal/catalogue/AreaFillLibrary.h"

#include "portrayal/catalogue/CatalogueFileLibrary.h"
#include "portrayal/catalogue/CatalogueXml.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include <QDomDocument>

namespace
{
AreaFill::Type typeForRoot( const QString &tagName )
{
  // The catalogue's files carry a namespace prefix on the root ("af:symbolFill").
  const QString name = CatalogueXml::localName( tagName );
  if ( name.compare( QLatin1String( "symbolFill" ), Qt::CaseInsensitive ) == 0 )
    return AreaFill::Type::SymbolFill;
  if ( name.compare( QLatin1String( "colorFill" ), Qt::CaseInsensitive ) == 0 )
    return AreaFill::Type::ColorFill;
  if ( name.compare( QLatin1String( "hatchFill" ), Qt::CaseInsensitive ) == 0 )
    return AreaFill::Type::HatchFill;
  if ( name.compare( QLatin1String( "pixmapFill" ), Qt::CaseInsensitive ) == 0 )
    return AreaFill::Type::PixmapFill;
  // Not final: readFill() still turns this into SymbolFill when the root has a symbol child.
  return AreaFill::Type::None;
}

// Leaves x and y as they were when the element is absent. Each coordinate is read by itself, so a
// vector holding only an x of 4 changes x and keeps the old y.
void readVector( const QDomElement &root, const QString &name, double &x, double &y )
{
  const QDomElement vector = root.firstChildElement( name );
  if ( vector.isNull() )
    return;
  CatalogueXml::readChildDouble( vector, QStringLiteral( "x" ), x );
  CatalogueXml::readChildDouble( vector, QStringLiteral( "y" ), y );
}

// Starts from the struct's defaults, so a hatch element that gives only a distance of 5 comes back
// with direction (1, 0), distance 5 and pen width 0.3.
AreaFillHatch readHatch( const QDomElement &element )
{
  AreaFillHatch hatch;
  readVector( element, QStringLiteral( "direction" ), hatch.directionX, hatch.directionY );
  CatalogueXml::readChildDouble( element, QStringLiteral( "distance" ), hatch.distance );
  const QDomElement lineStyle = element.firstChildElement( QStringLiteral( "lineStyle" ) );
  if ( !lineStyle.isNull() )
    hatch.lineStyleReference = lineStyle.attribute( QStringLiteral( "reference" ) );
  const QDomElement pen = element.firstChildElement( QStringLiteral( "pen" ) );
  if ( !pen.isNull() )
  {
    const QDomElement color = pen.firstChildElement( QStringLiteral( "color" ) );
    if ( !color.isNull() )
      hatch.penColor = color.attribute( QStringLiteral( "token" ) );
    CatalogueXml::readChildDouble( pen, QStringLiteral( "width" ), hatch.penWidth );
  }
  return hatch;
}
}

bool AreaFillLibrary::load( const PortrayalCatalogue &catalogue, const QString &catalogueRoot, bool parseFiles )
{
  rootPath = catalogueRoot;
  // The result tells whether the index listed anything, not whether the files parsed: the shared
  // loader ignores what parseFile() returns and keeps the record either way.
  return CatalogueFileLibrary::load( fills, catalogue.areaFills, catalogue.areaFillsDir, rootPath, parseFiles, &AreaFillLibrary::parseFile );
}

const AreaFill *AreaFillLibrary::find( const QString &id ) const
{
  return CatalogueFileLibrary::find( fills, id );
}

bool AreaFillLibrary::parseFile( const QString &path, AreaFill &fill )
{
  QDomDocument document;
  return readFill( CatalogueXml::readRoot( path, document ), fill );
}

bool AreaFillLibrary::parseBytes( const QByteArray &bytes, AreaFill &fill )
{
  QDomDocument document;
  return readFill( CatalogueXml::parseRoot( bytes, document ), fill );
}

bool AreaFillLibrary::readFill( const QDomElement &root, AreaFill &fill )
{
  if ( root.isNull() )
    return false;

  // Set before the children are read, because the switch below depends on it.
  fill.type = typeForRoot( root.tagName() );

  const QDomElement crs = root.firstChildElement( QStringLiteral( "areaCRS" ) );
  if ( !crs.isNull() )
  {
    const QString text = crs.text().trimmed();
    // Compared without regard to case; other text leaves areaCRS as it was, which is Unset in a
    // fresh record.
    if ( text.compare( QLatin1String( "GlobalGeometry" ), Qt::CaseInsensitive ) == 0 )
      fill.areaCRS = AreaFill::Crs::GlobalGeometry;
    else if ( text.compare( QLatin1String( "LocalGeometry" ), Qt::CaseInsensitive ) == 0 )
      fill.areaCRS = AreaFill::Crs::LocalGeometry;
  }

  switch ( fill.type )
  {
    // An unrecognised root shares the symbol branch. Without a symbol child its type stays None,
    // though clipSymbols and the vectors are still read.
    case AreaFill::Type::None:
    case AreaFill::Type::SymbolFill:
    {
      const QDomElement symbol = root.firstChildElement( QStringLiteral( "symbol" ) );
      if ( !symbol.isNull() )
      {
        fill.symbolReference = symbol.attribute( QStringLiteral( "reference" ) );
        // A file of another root name with a symbol child is still a symbol pattern.
        fill.type = AreaFill::Type::SymbolFill;
      }
      const QDomElement clip = root.firstChildElement( QStringLiteral( "clipSymbols" ) );
      if ( !clip.isNull() )
      {
        const QString text = clip.text().trimmed().toLower();
        // Only "false" and "0" switch clipping off; an empty element or other text means true.
        fill.clipSymbols = !( text == QLatin1String( "false" ) || text == QLatin1String( "0" ) );
      }
      readVector( root, QStringLiteral( "v1" ), fill.vector1X, fill.vector1Y );
      readVector( root, QStringLiteral( "v2" ), fill.vector2X, fill.vector2Y );
      break;
    }
    case AreaFill::Type::ColorFill:
    {
      const QDomElement color = root.firstChildElement( QStringLiteral( "color" ) );
      if ( !color.isNull() )
        fill.colorToken = color.attribute( QStringLiteral( "token" ) );
      CatalogueXml::readChildDouble( root, QStringLiteral( "transparency" ), fill.transparency );
      break;
    }
    case AreaFill::Type::HatchFill:
      // Hatches are appended in file order and the list is not cleared first, so parsing twice
      // into one record would keep both sets.
      for ( QDomElement hatch = root.firstChildElement( QStringLiteral( "hatch" ) ); !hatch.isNull();
            hatch = hatch.nextSiblingElement( QStringLiteral( "hatch" ) ) )
        fill.hatches.append( readHatch( hatch ) );
      break;
    case AreaFill::Type::PixmapFill:
    {
      const QDomElement pixmap = root.firstChildElement( QStringLiteral( "pixmap" ) );
      if ( !pixmap.isNull() )
        fill.pixmapReference = pixmap.attribute( QStringLiteral( "reference" ) );
      const QDomElement size = root.firstChildElement( QStringLiteral( "size" ) );
      if ( !size.isNull() )
      {
        CatalogueXml::readChildDouble( size, QStringLiteral( "width" ), fill.pixmapWidth );
        CatalogueXml::readChildDouble( size, QStringLiteral( "height" ), fill.pixmapHeight );
      }
      break;
    }
  }
  // True means that a root element was read; the type may still be None and references may be
  // empty.
  return true;
}
