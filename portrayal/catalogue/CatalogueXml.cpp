/*
 * Helpers for reading catalogue XML with QDom. Files and byte arrays both pass through
 * parseRoot(), which measures the nesting before a tree is built; failure reaches callers as a
 * null element. The number readers write to their output only on success, which lets callers
 * preset defaults.
 */
#include "portrayal/catalogue/CatalogueXml.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace CatalogueXml
{
bool withinNesting( const QByteArray &bytes, int maxNesting )
{
  // A streaming pass keeps no tree, so any depth is safe to measure.
  QXmlStreamReader xml( bytes );
  xml.setNamespaceProcessing( false );
  int depth = 0;
  while ( !xml.atEnd() )
  {
    const QXmlStreamReader::TokenType token = xml.readNext();
    // With maxNesting 2, the third start tag inside two open ones raises depth to 3 and ends the
    // pass.
    if ( token == QXmlStreamReader::StartElement && ++depth > maxNesting )
      return false;
    if ( token == QXmlStreamReader::EndElement )
      --depth;
  }
  // Malformed XML also ends the loop, so it is refused here too.
  return !xml.hasError();
}

bool readDocument( const QString &path, QDomDocument &document )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return false;
  return !parseRoot( file.readAll(), document ).isNull();
}

QDomElement readRoot( const QString &path, QDomDocument &document )
{
  if ( !readDocument( path, document ) )
    return QDomElement();
  return document.documentElement();
}

QDomElement parseRoot( const QByteArray &bytes, QDomDocument &document )
{
  if ( !withinNesting( bytes ) )
    return QDomElement();
  // The overload with an error-text pointer exists in Qt 5 and Qt 6 alike.
  QString error;
  if ( !document.setContent( bytes, &error ) )
    return QDomElement();
  return document.documentElement();
}

QString localName( const QString &tagName )
{
  // For "af:symbolFill" the colon is at 2, so the text from 3 on, "symbolFill", is returned.
  const int colon = tagName.lastIndexOf( QLatin1Char( ':' ) );
  return colon < 0 ? tagName : tagName.mid( colon + 1 );
}

QString childText( const QDomElement &element, const QString &name )
{
  const QDomElement child = element.firstChildElement( name );
  return child.isNull() ? QString() : child.text().trimmed();
}

bool toDouble( const QString &text, double &value )
{
  bool ok = false;
  const double converted = text.trimmed().toDouble( &ok );
  // An infinite width or length would reach the renderers' dash and interval loops.
  if ( !ok || !std::isfinite( converted ) )
    return false;
  value = converted;
  return true;
}

void readChildDouble( const QDomElement &element, const QString &name, double &value )
{
  const QDomElement child = element.firstChildElement( name );
  // The result is dropped on purpose: value simply stays unchanged when the text is no finite
  // number.
  if ( !child.isNull() )
    toDouble( child.text(), value );
}
}
