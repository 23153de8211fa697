#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

//! Small readers shared by the loaders of the portrayal catalogue's XML files.
namespace CatalogueXml
{
//! Deepest element nesting the readers accept. The DOM recurses once per level of nesting, so a
//! deeper document could exhaust the stack; the catalogue's files nest less than ten deep.
constexpr int MAX_NESTING = 256;

//! True when the bytes read as XML without error and no element lies deeper than \a maxNesting.
bool withinNesting( const QByteArray &bytes, int maxNesting = MAX_NESTING );

//! Reads the whole file into a DOM document without namespace processing.
//! False when the file cannot be opened, is not well-formed XML or nests too deep.
bool readDocument( const QString &path, QDomDocument &document );

//! Reads the file into \a document (which must outlive the element) and returns its root element;
//! null when the file cannot be read or has no root.
QDomElement readRoot( const QString &path, QDomDocument &document );

//! As readRoot(), from the bytes of a file.
QDomElement parseRoot( const QByteArray &bytes, QDomDocument &document );

//! The tag name without its namespace prefix ("ls:lineStyle" gives "lineStyle").
QString localName( const QString &tagName );

//! Trimmed text of the first direct child element with that name, empty when there is none.
QString childText( const QDomElement &element, const QString &name );

//! Converts text with the C locale; on failure, or for a value that is not finite,
//! leaves value untouched and returns false.
bool toDouble( const QString &text, double &value );

//! Reads the first direct child element's text as a number into value (kept when absent or not a number).
void readChildDouble( const QDomElement &element, const QString &name, double &value );
}
