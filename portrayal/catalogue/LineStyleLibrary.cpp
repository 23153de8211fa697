/*
 * Loads the line styles listed by the catalogue index and turns each XML file into a LineStyle
 * record. load() passes parseFile() as the reader for single files; parseFile() and parseBytes()
 * both end in readStyle(), which tells composite from simple styles by the root's name.
 * readLineStyleElement() does the actual reading for a simple root and for each part of a
 * composite one.
 */
#include "portrayal/catalogue/LineStyleLibrary.h"

#include "portrayal/catalogue/CatalogueFileLibrary.h"
#include "portrayal/catalogue/CatalogueXml.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"

#include <QDomDocument>

bool LineStyleLibrary::load( const PortrayalCatalogue &catalogue, const QString &catalogueRoot, bool parseFiles )
{
  rootPath = catalogueRoot;
  return CatalogueFileLibrary::load( styles, catalogue.lineStyles, catalogue.lineStylesDir, rootPath, parseFiles, &LineStyleLibrary::parseFile );
}

const LineStyle *LineStyleLibrary::find( const QString &id ) const
{
  return CatalogueFileLibrary::find( styles, id );
}

bool LineStyleLibrary::parseFile( const QString &path, LineStyle &style )
{
  QDomDocument document;
  return readStyle( CatalogueXml::readRoot( path, document ), style );
}

bool LineStyleLibrary::parseBytes( const QByteArray &bytes, LineStyle &style )
{
  QDomDocument document;
  return readStyle( CatalogueXml::parseRoot( bytes, document ), style );
}

// Dashes, symbols and components are appended without clearing, so the record should be fresh. Any
// readable root other than compositeLineStyle is treated as a simple style and gives true, even if
// it holds none of the expected elements.
bool LineStyleLibrary::readStyle( const QDomElement &root, LineStyle &style )
{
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
      // The size is taken before the append, so numbering starts at 0: a style "A" with two parts
      // gets "A_component_0" and "A_component_1".
      component.id = style.id + QStringLiteral( "_component_%1" ).arg( style.components.size() );
      readLineStyleElement( part, component );
      style.components.append( component );
    }
    // Without parts the composite keeps its default pen, 0.32 wide with an empty colour.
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

// Numbers that are absent or unreadable keep the value already in the record, so the struct's
// defaults apply to a fresh one.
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
    // Unlike the width, the colour is overwritten even when the pen has no color child, and is
    // then empty.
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
    // A symbol without a reference names nothing to draw, so it is dropped; a dash, by contrast,
    // is kept even when both its numbers stay 0.
    if ( symbol.reference.isEmpty() )
      continue;
    CatalogueXml::readChildDouble( symbolElement, QStringLiteral( "position" ), symbol.position );
    CatalogueXml::readChildDouble( symbolElement, QStringLiteral( "rotation" ), symbol.rotation );
    CatalogueXml::readChildDouble( symbolElement, QStringLiteral( "scaleFactor" ), symbol.scaleFactor );
    style.symbols.append( symbol );
  }
}
