/*
 * Reads context parameter definitions from the catalogue index with a forward-only XML stream and
 * converts between type names and enum values. load() finds the first context element and hands
 * each parameter start tag to readParameter(), which shares the same reader and advances it to the
 * matching end tag. An XML error met on the way empties the list, so callers don't see a partial
 * result.
 */
#include "portrayal/catalogue/ContextParameter.h"

#include <QFile>
#include <QXmlStreamReader>

ContextParameterType parseContextParameterType( const QString &name )
{
  const QString key = name.trimmed().toLower();
  if ( key == QLatin1String( "boolean" ) )
    return ContextParameterType::Boolean;
  if ( key == QLatin1String( "integer" ) )
    return ContextParameterType::Integer;
  if ( key == QLatin1String( "double" ) || key == QLatin1String( "real" ) )
    return ContextParameterType::Real;
  if ( key == QLatin1String( "string" ) || key == QLatin1String( "text" ) )
    return ContextParameterType::Text;
  if ( key == QLatin1String( "date" ) )
    return ContextParameterType::Date;
  // Unknown and empty names end up here without being reported as an error.
  return ContextParameterType::Other;
}

QString contextParameterTypeName( ContextParameterType type )
{
  switch ( type )
  {
    case ContextParameterType::Boolean:
      return QStringLiteral( "Boolean" );
    case ContextParameterType::Integer:
      return QStringLiteral( "Integer" );
    case ContextParameterType::Real:
      return QStringLiteral( "Real" );
    case ContextParameterType::Text:
      return QStringLiteral( "Text" );
    case ContextParameterType::Date:
      return QStringLiteral( "Date" );
    case ContextParameterType::Other:
      break;
  }
  return QStringLiteral( "Other" );
}

void ContextParameterList::clear()
{
  parameters.clear();
}

bool ContextParameterList::load( const QString &path )
{
  clear();

  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return false;

  QXmlStreamReader reader( &file );
  bool insideContext = false;
  while ( !reader.atEnd() )
  {
    reader.readNext();
    if ( reader.isStartElement() )
    {
      if ( reader.name() == QLatin1String( "context" ) )
        insideContext = true;
      else if ( insideContext && reader.name() == QLatin1String( "parameter" ) )
        readParameter( reader );
    }
    else if ( reader.isEndElement() && reader.name() == QLatin1String( "context" ) )
    {
      // Only the first context counts; the rest of the file is not read.
      break;
    }
  }

  // The loop stops at the end of the first context, so malformed XML after that point goes
  // unnoticed, while an error before it discards the parameters already collected.
  if ( reader.hasError() )
  {
    clear();
    return false;
  }
  return !parameters.isEmpty();
}

// Expects the reader on a parameter start tag.
void ContextParameterList::readParameter( QXmlStreamReader &reader )
{
  ContextParameter parameter;
  parameter.id = reader.attributes().value( QLatin1String( "id" ) ).toString();

  while ( !reader.atEnd() )
  {
    reader.readNext();
    if ( reader.isEndElement() && reader.name() == QLatin1String( "parameter" ) )
      break;
    if ( !reader.isStartElement() )
      continue;

    // A child element inside type or default raises a reader error, which ends both loops and
    // makes load() fail. Other elements are skipped whole, so a type or default nested in them is
    // not mistaken for the parameter's own.
    if ( reader.name() == QLatin1String( "type" ) )
      parameter.type = parseContextParameterType(
                         reader.readElementText( QXmlStreamReader::ErrorOnUnexpectedElement ) );
    else if ( reader.name() == QLatin1String( "default" ) )
      parameter.defaultValue = reader.readElementText( QXmlStreamReader::ErrorOnUnexpectedElement ).trimmed();
    else
      reader.skipCurrentElement();
  }

  // A parameter cut short by an error can still be appended here; load() clears it afterwards.
  // Repeated ids are all kept.
  if ( !parameter.id.isEmpty() )
    parameters.append( parameter );
}
