/*
 * Reads an S-100 feature catalogue from XML into hash tables keyed by code or alias, and answers
 * lookups by copying records out. Both load() and loadBytes() empty the tables and pass a stream
 * reader to read(), which finds the record elements and gives each to its own reader method. That
 * method consumes the element up to its end tag and files the finished record; smaller readers
 * return the nested parts, such as bindings and multiplicities. XML errors stay in the stream
 * reader until read() turns them into a failure. One process-wide catalogue is filled by
 * loadGlobal() and reached through instance().
 */
#include "catalogue/FeatureCatalogue.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QXmlStreamReader>

#include <utility>

namespace
{
// The global catalogue; constructed before main together with its mutex.
FeatureCatalogue sGlobalCatalogue;

// Compares the local name only, so a namespace prefix in the document makes no difference.
bool isNamed( const QXmlStreamReader &xml, QLatin1String name )
{
  return xml.name() == name;
}

// Leaves the reader on the element's end tag, which the loops over child elements need in order to
// go on with the next sibling.
QString readText( QXmlStreamReader &xml )
{
  // An element inside a text element is an error of the reader.
  return xml.readElementText().trimmed();
}

// Only the exact text "true" counts; a missing attribute or "1" reads as false.
bool attributeIsTrue( const QXmlStreamReader &xml, QLatin1String attribute )
{
  return xml.attributes().value( attribute ) == QLatin1String( "true" );
}

// Text that is no number, or one too large for an int, gives 0 without raising an error.
qint32 readInteger( QXmlStreamReader &xml )
{
  bool ok = false;
  const int value = readText( xml ).toInt( &ok, 10 );
  return ok ? value : 0;
}

/**
 * Walks the content of the current element, entering every child, and calls
 * \a onMatch for each start element named \a name; onMatch consumes that
 * element up to its end. Returns at the current element's end.
 */
template <typename Callback>
void forEachNested( QXmlStreamReader &xml, QLatin1String name, Callback onMatch )
{
  // Counts the open elements entered below the starting one. With listedValues > group >
  // listedValue, the group raises it to 1, the match leaves it there, the group's end brings it
  // back to 0, and the next end tag is that of listedValues.
  int depth = 0;
  while ( !xml.atEnd() )
  {
    xml.readNext();
    if ( xml.isStartElement() )
    {
      // A match must not raise the depth: the callback has already consumed its end tag, so
      // nothing would lower it again.
      if ( isNamed( xml, name ) )
        onMatch();
      else
        ++depth;
    }
    else if ( xml.isEndElement() )
    {
      // An end tag at depth 0 closes the element the walk began in. After an XML error this is not
      // reached; atEnd() ends the loop instead.
      if ( depth == 0 )
        return;
      --depth;
    }
  }
}

// The children may come in any order. A value without a code is returned with an empty one, and
// readSimpleAttribute() then drops it.
ListedValue readListedValue( QXmlStreamReader &xml )
{
  ListedValue value;
  // readNextStartElement() returns false at the parent's end tag or on an error. Each branch must
  // therefore consume its child completely: a child left open would have its own end tag taken for
  // the parent's, and the remaining siblings would be lost. The other child loops here follow the
  // same rule.
  while ( xml.readNextStartElement() )
  {
    if ( isNamed( xml, QLatin1String( "label" ) ) )
      value.label = readText( xml );
    else if ( isNamed( xml, QLatin1String( "definition" ) ) )
      value.definition = readText( xml );
    else if ( isNamed( xml, QLatin1String( "code" ) ) )
      value.code = readText( xml );
    else
      xml.skipCurrentElement();
  }
  return value;
}

void readUom( QXmlStreamReader &xml, SimpleAttribute &attribute )
{
  while ( xml.readNextStartElement() )
  {
    if ( isNamed( xml, QLatin1String( "name" ) ) )
      attribute.uomName = readText( xml );
    else if ( isNamed( xml, QLatin1String( "symbol" ) ) )
      attribute.uomSymbol = readText( xml );
    else
      xml.skipCurrentElement();
  }
}

//! Reads the "ref" attribute of the current element and skips its content.
QString readRefAndSkip( QXmlStreamReader &xml )
{
  // The value is copied into a QString before the reader moves on, because attributes() only
  // describes the current start tag. A missing "ref" gives an empty string.
  const QString ref = xml.attributes().value( QLatin1String( "ref" ) ).toString();
  xml.skipCurrentElement();
  return ref;
}

//! Reads the current child when it is the record's "name", "code" or "definition"; false for any other child.
bool readIdentity( QXmlStreamReader &xml, QString &name, QString &code, QString &definition )
{
  // True means the child has been consumed and the caller goes on to the next one. On false the
  // reader is still on the start tag, and the caller must read or skip the element.
  if ( isNamed( xml, QLatin1String( "name" ) ) )
    name = readText( xml );
  else if ( isNamed( xml, QLatin1String( "code" ) ) )
    code = readText( xml );
  else if ( isNamed( xml, QLatin1String( "definition" ) ) )
    definition = readText( xml );
  else
    return false;
  return true;
}

//! Copies the record stored under \a key to \a out; leaves \a out as it was on a miss.
template <typename Table, typename T>
bool copyFound( const Table &table, const QString &key, T &out )
{
  const auto it = table.constFind( key );
  if ( it == table.constEnd() )
    return false;
  out = it.value();
  return true;
}
}

QMutex FeatureCatalogue::mutex;

FeatureCatalogue *FeatureCatalogue::instance()
{
  // The lock covers the check of the flag and ends on return, so lookups through the pointer run
  // without it; loadGlobal() must not run while another thread makes them. The result is null
  // before the first successful load and after a failed one.
  QMutexLocker locker( &mutex );
  return sGlobalCatalogue.loaded ? &sGlobalCatalogue : nullptr;
}

bool FeatureCatalogue::loadGlobal( const QString &path, QString &error )
{
  // Held for the whole parse, so a concurrent instance() waits and never sees a half-filled
  // catalogue.
  QMutexLocker locker( &mutex );
  return sGlobalCatalogue.load( path, error );
}

QString FeatureCatalogue::pathIn( const QString &folder )
{
  // Only joins the path; whether the file exists shows when load() opens it.
  return QDir( folder ).filePath( QStringLiteral( "S-101FC/S-101/CATALOGUES/101_Feature_Catalogue_2.0.0.xml" ) );
}

// Every table that read() fills has to be listed here, or records of the previous catalogue would
// survive a reload. The loaded flag is left to the callers.
void FeatureCatalogue::clearTables()
{
  simpleAttributesByAlias.clear();
  simpleAttributesByCode.clear();
  featureTypesByAlias.clear();
  featureTypesByCode.clear();
  complexAttributesByCode.clear();
  informationTypesByCode.clear();
  rolesByCode.clear();
  featureAssociationsByCode.clear();
  informationAssociationsByCode.clear();
}

bool FeatureCatalogue::load( const QString &path, QString &error )
{
  // The old content goes before the file is opened, so a failed open leaves an empty, unloaded
  // catalogue and not the previous one.
  clearTables();
  loaded = false;

  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
  {
    error = QStringLiteral( "Failed to open Feature Catalogue: %1" ).arg( path );
    return false;
  }

  QXmlStreamReader xml( &file );
  return read( xml, error );
}

bool FeatureCatalogue::loadBytes( const QByteArray &bytes, QString &error )
{
  clearTables();
  loaded = false;
  QXmlStreamReader xml( bytes );
  return read( xml, error );
}

bool FeatureCatalogue::read( QXmlStreamReader &xml, QString &error )
{
  // atEnd() also becomes true after an XML error, so a malformed document ends the loop and is
  // reported below.
  while ( !xml.atEnd() )
  {
    xml.readNext();
    if ( !xml.isStartElement() )
      continue;

    // Records are found at any depth: every other element is entered.
    if ( isNamed( xml, QLatin1String( "S100_FC_SimpleAttribute" ) ) )
      readSimpleAttribute( xml );
    else if ( isNamed( xml, QLatin1String( "S100_FC_ComplexAttribute" ) ) )
      readComplexAttribute( xml );
    else if ( isNamed( xml, QLatin1String( "S100_FC_Role" ) ) )
      readRole( xml );
    else if ( isNamed( xml, QLatin1String( "S100_FC_InformationAssociation" ) ) )
      readAssociation( xml, informationAssociationsByCode );
    else if ( isNamed( xml, QLatin1String( "S100_FC_FeatureAssociation" ) ) )
      readAssociation( xml, featureAssociationsByCode );
    else if ( isNamed( xml, QLatin1String( "S100_FC_InformationType" ) ) )
      readInformationType( xml );
    else if ( isNamed( xml, QLatin1String( "S100_FC_FeatureType" ) ) )
      readFeatureType( xml );
  }

  if ( xml.hasError() )
  {
    error = QStringLiteral( "Error parsing Feature Catalogue XML at line %1, column %2: %3" )
              .arg( xml.lineNumber() )
              .arg( xml.columnNumber() )
              .arg( xml.errorString() );
    // Records completed before the error are already in the tables; clearing them keeps part of a
    // catalogue from being used.
    clearTables();
    loaded = false;
    return false;
  }

  // The test looks at the alias tables, and one entry in either is enough. Records that have only
  // a code do not make the catalogue count as loaded.
  loaded = !simpleAttributesByAlias.isEmpty() || !featureTypesByAlias.isEmpty();
  if ( !loaded )
  {
    // The tables keep what was read; the catalogue stays unloaded.
    error = QStringLiteral( "Feature Catalogue parsed but no attributes or feature types were found." );
    return false;
  }
  error.clear();
  return true;
}

// Collects the children in a local record and files copies under the alias and the code, whichever
// are present. A later record with the same key replaces the earlier one.
void FeatureCatalogue::readSimpleAttribute( QXmlStreamReader &xml )
{
  SimpleAttribute attribute;
  while ( xml.readNextStartElement() )
  {
    if ( readIdentity( xml, attribute.name, attribute.code, attribute.definition ) )
      continue;
    if ( isNamed( xml, QLatin1String( "alias" ) ) )
      attribute.alias = readText( xml );
    else if ( isNamed( xml, QLatin1String( "valueType" ) ) )
      attribute.valueType = readText( xml );
    else if ( isNamed( xml, QLatin1String( "uom" ) ) )
      readUom( xml, attribute );
    else if ( isNamed( xml, QLatin1String( "listedValues" ) ) )
    {
      // Values are found at any depth below listedValues. One without a code is dropped, and a
      // repeated code keeps the last value.
      forEachNested( xml, QLatin1String( "listedValue" ), [&xml, &attribute]
      {
        const ListedValue value = readListedValue( xml );
        if ( !value.code.isEmpty() )
          attribute.listedValues.insert( value.code, value );
      } );
    }
    else
      xml.skipCurrentElement();
  }
  // An error also ends the loop above, so the record may be cut short and is not filed.
  if ( xml.hasError() )
    return;

  if ( !attribute.alias.isEmpty() )
    simpleAttributesByAlias.insert( attribute.alias, attribute );
  if ( !attribute.code.isEmpty() )
    simpleAttributesByCode.insert( attribute.code, attribute );
}

void FeatureCatalogue::readComplexAttribute( QXmlStreamReader &xml )
{
  ComplexAttribute attribute;
  while ( xml.readNextStartElement() )
  {
    if ( readIdentity( xml, attribute.name, attribute.code, attribute.definition ) )
      continue;
    // Appending keeps the bindings in document order.
    if ( isNamed( xml, QLatin1String( "subAttributeBinding" ) ) )
      attribute.subAttributeBindings.append( readAttributeBinding( xml ) );
    else
      xml.skipCurrentElement();
  }
  if ( !xml.hasError() && !attribute.code.isEmpty() )
    complexAttributesByCode.insert( attribute.code, attribute );
}

void FeatureCatalogue::readRole( QXmlStreamReader &xml )
{
  Role role;
  while ( xml.readNextStartElement() )
  {
    // A child that readIdentity() declined is still open and has to be skipped here.
    if ( !readIdentity( xml, role.name, role.code, role.definition ) )
      xml.skipCurrentElement();
  }
  if ( !xml.hasError() && !role.code.isEmpty() )
    rolesByCode.insert( role.code, role );
}

// Serves both kinds of association; the caller picks the table to fill.
void FeatureCatalogue::readAssociation( QXmlStreamReader &xml, QHash<QString, AssociationType> &table )
{
  AssociationType association;
  // Has to be read before the loop, which moves the reader off this element's start tag and its
  // attributes.
  association.isAbstract = attributeIsTrue( xml, QLatin1String( "isAbstract" ) );
  while ( xml.readNextStartElement() )
  {
    if ( readIdentity( xml, association.name, association.code, association.definition ) )
      continue;
    if ( isNamed( xml, QLatin1String( "role" ) ) )
    {
      const QString ref = readRefAndSkip( xml );
      // A role without a reference is ignored; the others keep their document order.
      if ( !ref.isEmpty() )
        association.roles.append( ref );
    }
    else
      xml.skipCurrentElement();
  }
  if ( !xml.hasError() && !association.code.isEmpty() )
    table.insert( association.code, association );
}

void FeatureCatalogue::readInformationType( QXmlStreamReader &xml )
{
  InformationType type;
  type.isAbstract = attributeIsTrue( xml, QLatin1String( "isAbstract" ) );
  while ( xml.readNextStartElement() )
  {
    if ( readIdentity( xml, type.name, type.code, type.definition ) )
      continue;
    if ( isNamed( xml, QLatin1String( "attributeBinding" ) ) )
      type.attributeBindings.append( readAttributeBinding( xml ) );
    else
      xml.skipCurrentElement();
  }
  if ( !xml.hasError() && !type.code.isEmpty() )
    informationTypesByCode.insert( type.code, type );
}

void FeatureCatalogue::readFeatureType( QXmlStreamReader &xml )
{
  FeatureType type;
  type.isAbstract = attributeIsTrue( xml, QLatin1String( "isAbstract" ) );
  // Aliases are gathered first because each alias entry is a copy of the type, and the type is
  // complete only after the loop.
  QStringList aliases;
  while ( xml.readNextStartElement() )
  {
    if ( readIdentity( xml, type.name, type.code, type.definition ) )
      continue;
    if ( isNamed( xml, QLatin1String( "featureUseType" ) ) )
      type.featureUseType = readText( xml );
    else if ( isNamed( xml, QLatin1String( "alias" ) ) )
    {
      const QString alias = readText( xml );
      if ( !alias.isEmpty() )
        aliases.append( alias );
    }
    else if ( isNamed( xml, QLatin1String( "permittedPrimitives" ) ) || isNamed( xml, QLatin1String( "geometryType" ) ) )
    {
      // "point, curve" splits into "point" and " curve"; trimming removes the space, and both bits
      // are set. Repeated elements add to the same mask, and an unknown word adds nothing.
      const QStringList parts = readText( xml ).split( QLatin1Char( ',' ), Qt::SkipEmptyParts );
      for ( const QString &part : parts )
        type.permittedPrimitives |= primitiveBit( part.trimmed().toLower() );
    }
    else if ( isNamed( xml, QLatin1String( "attributeBinding" ) ) )
      type.attributeBindings.append( readAttributeBinding( xml ) );
    else if ( isNamed( xml, QLatin1String( "featureBinding" ) ) )
      type.featureBindings.append( readFeatureBinding( xml ) );
    else if ( isNamed( xml, QLatin1String( "informationBinding" ) ) )
      type.informationBindings.append( readInformationBinding( xml ) );
    else
      xml.skipCurrentElement();
  }
  if ( xml.hasError() )
    return;

  // The first alias becomes the record's own; the others serve only as keys. A type with aliases A
  // and B is filed under both, and both copies name A.
  if ( !aliases.isEmpty() )
    type.alias = aliases.constFirst();
  if ( !type.code.isEmpty() )
    featureTypesByCode.insert( type.code, type );
  for ( const QString &alias : std::as_const( aliases ) )
    featureTypesByAlias.insert( alias, type );
}

// Does not check for errors: a binding cut short is returned as it is, but the error stays in the
// reader, so the enclosing record is not filed.
AttributeBinding FeatureCatalogue::readAttributeBinding( QXmlStreamReader &xml )
{
  AttributeBinding binding;
  binding.sequential = attributeIsTrue( xml, QLatin1String( "sequential" ) );
  while ( xml.readNextStartElement() )
  {
    if ( isNamed( xml, QLatin1String( "multiplicity" ) ) )
      binding.multiplicity = readMultiplicity( xml );
    else if ( isNamed( xml, QLatin1String( "attribute" ) ) )
      binding.attributeRef = readRefAndSkip( xml );
    else if ( isNamed( xml, QLatin1String( "permittedValues" ) ) )
    {
      forEachNested( xml, QLatin1String( "value" ), [&xml, &binding]
      {
        binding.permittedValues.append( readText( xml ) );
      } );
    }
    else if ( isNamed( xml, QLatin1String( "attributeVisibility" ) ) )
      binding.privateVisibility = readText( xml ) == QLatin1String( "privateVisibility" );
    else
      xml.skipCurrentElement();
  }
  return binding;
}

namespace
{
// Reads feature and information bindings alike; they differ only in the name of the child that
// refers to the target type. The multiplicity reader comes in as a plain function pointer, which
// works because FeatureCatalogue::readMultiplicity is static.
AssociationBinding readAssociationBinding( QXmlStreamReader &xml, QLatin1String targetElement,
                                           Multiplicity ( *readMultiplicity )( QXmlStreamReader & ) )
{
  AssociationBinding binding;
  while ( xml.readNextStartElement() )
  {
    if ( isNamed( xml, QLatin1String( "multiplicity" ) ) )
      binding.multiplicity = readMultiplicity( xml );
    else if ( isNamed( xml, QLatin1String( "association" ) ) )
      binding.association = readRefAndSkip( xml );
    else if ( isNamed( xml, QLatin1String( "role" ) ) )
      binding.role = readRefAndSkip( xml );
    else if ( isNamed( xml, targetElement ) )
      binding.targetType = readRefAndSkip( xml );
    else
      xml.skipCurrentElement();
  }
  return binding;
}
}

AssociationBinding FeatureCatalogue::readFeatureBinding( QXmlStreamReader &xml )
{
  return readAssociationBinding( xml, QLatin1String( "featureType" ), &FeatureCatalogue::readMultiplicity );
}

AssociationBinding FeatureCatalogue::readInformationBinding( QXmlStreamReader &xml )
{
  return readAssociationBinding( xml, QLatin1String( "informationType" ), &FeatureCatalogue::readMultiplicity );
}

// A bound missing from the XML keeps the default of Multiplicity. A lower of 0 with an infinite
// upper gives lower 0, the flag set and the default upper.
Multiplicity FeatureCatalogue::readMultiplicity( QXmlStreamReader &xml )
{
  Multiplicity multiplicity;
  while ( xml.readNextStartElement() )
  {
    if ( isNamed( xml, QLatin1String( "lower" ) ) )
      multiplicity.lower = readInteger( xml );
    else if ( isNamed( xml, QLatin1String( "upper" ) ) )
    {
      if ( attributeIsTrue( xml, QLatin1String( "infinite" ) ) )
      {
        // The bound keeps its value; only the flag says "unbounded".
        multiplicity.infinite = true;
        // The element still has to be consumed, although its content is not used.
        xml.skipCurrentElement();
      }
      else
        multiplicity.upper = readInteger( xml );
    }
    else
      xml.skipCurrentElement();
  }
  return multiplicity;
}

// Expects trimmed lower-case text, which readFeatureType() provides: "noGeometry" arrives as
// "nogeometry". The 0 for an unknown word leaves the caller's mask unchanged.
quint8 FeatureCatalogue::primitiveBit( const QString &primitive )
{
  if ( primitive == QLatin1String( "point" ) || primitive == QLatin1String( "pointset" )
       || primitive == QLatin1String( "multipoint" ) )
    return FeatureType::PointBit;
  if ( primitive == QLatin1String( "curve" ) )
    return FeatureType::CurveBit;
  if ( primitive == QLatin1String( "surface" ) )
    return FeatureType::SurfaceBit;
  if ( primitive == QLatin1String( "nogeometry" ) )
    return FeatureType::NoGeometryBit;
  return 0;
}

// Like the other find methods, returns false on a miss with the output untouched. What it hands
// out is a copy, so it stays valid when the catalogue is reloaded.
bool FeatureCatalogue::findSimpleAttributeByAlias( const QString &alias, SimpleAttribute &out ) const
{
  return copyFound( simpleAttributesByAlias, alias, out );
}

bool FeatureCatalogue::findSimpleAttributeByCode( const QString &code, SimpleAttribute &out ) const
{
  return copyFound( simpleAttributesByCode, code, out );
}

bool FeatureCatalogue::findComplexAttribute( const QString &code, ComplexAttribute &out ) const
{
  return copyFound( complexAttributesByCode, code, out );
}

namespace
{
bool findListedValue( const QHash<QString, SimpleAttribute> &table, const QString &attributeKey,
                      const QString &valueCode, ListedValue &out )
{
  // Works on the stored attribute through the iterator, so the record with all its values is not
  // copied to fetch one of them. An unknown attribute and an unknown value both give false.
  const auto attribute = table.constFind( attributeKey );
  if ( attribute == table.constEnd() )
    return false;
  return copyFound( attribute->listedValues, valueCode, out );
}
}

bool FeatureCatalogue::findListedValueByAlias( const QString &attributeAlias, const QString &valueCode, ListedValue &out ) const
{
  return findListedValue( simpleAttributesByAlias, attributeAlias, valueCode, out );
}

bool FeatureCatalogue::findListedValueByCode( const QString &attributeCode, const QString &valueCode, ListedValue &out ) const
{
  return findListedValue( simpleAttributesByCode, attributeCode, valueCode, out );
}

// Taken from the code table, so an attribute filed only under an alias is missing. A QHash has no
// fixed order; callers that need one must sort.
QList<SimpleAttribute> FeatureCatalogue::simpleAttributes() const
{
  return simpleAttributesByCode.values();
}

QList<ComplexAttribute> FeatureCatalogue::complexAttributes() const
{
  return complexAttributesByCode.values();
}

QList<FeatureType> FeatureCatalogue::featureTypes() const
{
  // The code table holds a type once however many aliases it has; the alias table would repeat it.
  return featureTypesByCode.values();
}
