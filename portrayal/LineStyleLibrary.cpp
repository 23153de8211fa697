/*
 * Turns the catalogue's list of line styles into a map by id and, on request, fills each style
 * from its XML file. load() builds the map, parseFile() tells a composite style from a plain one
 * by the root element, and readLineStyleElement() reads the pen, dashes and symbols of either
 * kind.
 */
#include "portrayal/LineStyleLibrary.h"

#include "portrayal/CatalogueXml.h"
#include "portrayal/PortrayalCatalogue.h"

#include <QDir>
#include <QDomDocument>

// True means that at least one style is listed, not that its file could be read: the result of
// parseFile() is dropped.
bool LineStyleLibrary::load( const PortrayalCatalogue &catalogue, const QString &catalogueRoot, bool parseFiles )
{
  styles.clear();
  rootPath = catalogueRoot;

  if ( catalogue.lineStyles.isEmpty() )
    return false;

  const QDir root( rootPath );
  for ( auto it = catalogue.lineStyles.constBegin(); it != catalogue.lineStyles.constEnd(); ++it )
  {
    LineStyle style;
    style.id = it.key();
    // No separator is added here, so lineStylesDir has to end with its own: "styles/" and "a.xml"
    // give "styles/a.xml".
    style.file = catalogue.lineStylesDir + it.value().fileName;
    // A file that cannot be read still leaves the style listed, with its defaults.
    if ( parseFiles )
      parseFile( root.filePath( style.file ), style );
    styles.insert( style.id, style );
  }
  return !styles.isEmpty();
}

// The pointer leads into the map itself, so it must not be kept across load(), which clears the
// map.
const LineStyle *LineStyleLibrary::find( const QString &id ) const
{
  const auto it = styles.constFind( id );
  return it == styles.constEnd() ? nullptr : &it.value();
}

bool LineStyleLibrary::parseFile( const QString &path, LineStyle &style )
{
  QDomDocument document;
  if ( !CatalogueXml::readDocument( path, document ) )
    return false;

  const QDomElement root = document.documentElement();
  if ( root.isNull() )
    return false;

  // The catalogue's files carry a namespace prefix on the root ("ls:compositeLineStyle").
  if ( CatalogueXml::localName( root.tagName() ) == QLatin1String( "compositeLineStyle" ) )
  {
    style.composite = true;
    for ( QDomElement part = root.firstChildElement( QStringLiteral( "lineStyle" ) ); !part.isNull();
          part = part.nextSiblingElement( QStringLiteral( "lineStyle" ) ) )
    {
      LineStyle component;
      // The count is taken before the append, so the parts of "X" become "X_component_0",
      // "X_component_1" and so on.
      component.id = style.id + QStringLiteral( "_component_%1" ).arg( style.components.size() );
      readLineStyleElement( part, component );
      style.components.append( component );
    }
    // The composite also takes the pen of its first part, so that code reading just the outer
    // style finds a colour and a width. Without parts, the pen keeps its defaults.
    if ( !style.components.isEmpty() )
    {
      style.penColor = style.components.first().penColor;
      style.penWidth = style.components.first().penWidth;
    }
  }
  else
  {
    style.composite = false;
    readLineStyleElement( root, style );
  }
  return true;
}

void LineStyleLibrary::readLineStyleElement( const QDomElement &element, LineStyle &style )
{
  if ( element.hasAttribute( QStringLiteral( "offset" ) ) )
    CatalogueXml::toDouble( element.attribute( QStringLiteral( "offset" ) ), style.offset );

  CatalogueXml::readChildDouble( element, QStringLiteral( "intervalLength" ), style.intervalLength );

  const QDomElement pen = element.firstChildElement( QStringLiteral( "pen" ) );
  if ( !pen.isNull() )
  {
    if ( pen.hasAttribute( QStringLiteral( "width" ) ) )
      CatalogueXml::toDouble( pen.attribute( QStringLiteral( "width" ) ), style.penWidth );
    style.penColor = CatalogueXml::childText( pen, QStringLiteral( "color" ) );
  }

  for ( QDomElement dashElement = element.firstChildElement( QStringLiteral( "dash" ) ); !dashElement.isNull();
        dashElement = dashElement.nextSiblingElement( QStringLiteral( "dash" ) ) )
  {
    LineDash dash;
    CatalogueXml::readChildDouble( dashElement, QStringLiteral( "start" ), dash.start );
    CatalogueXml::readChildDouble( dashElement, QStringLiteral( "length" ), dash.length );
    style.dashes.append( dash );
  }

  for ( QDomElement symbolElement = element.firstChildElement( QStringLiteral( "symbol" ) ); !symbolElement.isNull();
        symbolElement = symbolElement.nextSiblingElement( QStringLiteral( "symbol" ) ) )
  {
    LineSymbol symbol;
    symbol.reference = symbolElement.attribute( QStringLiteral( "reference" ) );
    // Covers a missing attribute as well as an empty one, since attribute() returns an empty
    // string for both; the symbol is then left out of the style.
    if ( symbol.reference.isEmpty() )
      continue;
    CatalogueXml::readChildDouble( symbolElement, QStringLiteral( "position" ), symbol.position );
    CatalogueXml::readChildDouble( symbolElement, QStringLiteral( "rotation" ), symbol.rotation );
    CatalogueXml::readChildDouble( symbolElement, QStringLiteral( "scaleFactor" ), symbol.scaleFactor );
    style.symbols.append( symbol );
  }
}
