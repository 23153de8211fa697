/*
 * Condenses a feature catalogue into hash lookups in three passes over code-sorted lists: simple
 * attributes, complex attributes, then feature types. The order counts, because the feature type
 * pass asks complexCodes whether a multi-valued reference is complex. From those sets the
 * constructor derives the sorted empty-table lists and then, through deriveFeatureTableLookups(),
 * the name and sub-attribute lookups. The query methods only read these fields, and
 * canonicalAttributeCode() resolves a dataset's attribute name against them.
 */
#include "portrayal/rules/AttributeInfo.h"

#include "catalogue/FeatureCatalogue.h"

#include <algorithm>

namespace
{

bool isMultiValuedBinding( const AttributeBinding &binding )
{
  // An infinite binding counts whatever its upper bound holds; otherwise an upper of 1 is single
  // and 2 is already a list.
  return binding.multiplicity.infinite || binding.multiplicity.upper > 1;
}

// The catalogue lists its records in hash order; sorting by code makes the index
// (and so which binding wins where two compete) the same on every run.
template<typename T>
void sortByCode( QList<T> &records )
{
  // Stable, so records with equal codes keep the order the catalogue gave them.
  std::stable_sort( records.begin(), records.end(), []( const T &a, const T &b ) { return a.code < b.code; } );
}

} // namespace

AttributeInfo::AttributeInfo( const FeatureCatalogue *catalogue )
{
  // Returning here leaves loaded false and the lookups empty.
  if ( !catalogue || !catalogue->isLoaded() )
    return;

  QList<SimpleAttribute> simple = catalogue->simpleAttributes();
  sortByCode( simple );
  for ( const SimpleAttribute &attribute : qAsConst( simple ) )
  {
    // Where two attributes share an alias, the one later in code order replaces the earlier. Upper
    // case here matches the toUpper() of the lookups.
    if ( !attribute.alias.isEmpty() )
      codeByAlias.insert( attribute.alias.toUpper(), attribute.code );
    // An attribute without a value type is left out, so knows() denies it although its alias still
    // resolves.
    if ( !attribute.code.isEmpty() && !attribute.valueType.isEmpty() )
      valueTypes.insert( attribute.code, attribute.valueType );
  }

  QList<ComplexAttribute> complex = catalogue->complexAttributes();
  sortByCode( complex );
  for ( const ComplexAttribute &attribute : qAsConst( complex ) )
  {
    const QString &code = attribute.code;
    if ( code.isEmpty() )
      continue;
    complexCodes.insert( code );
    for ( const AttributeBinding &binding : attribute.subAttributeBindings )
    {
      const QString &sub = binding.attributeRef;
      if ( sub.isEmpty() )
        continue;
      // Overwrites: a sub-attribute bound by complexes A and B ends up with B, the last in code
      // order.
      parentComplex.insert( sub, code );
      QStringList &subs = subAttributes[code];
      if ( !subs.contains( sub ) )
        subs.append( sub );
      // Outside the repeat check above, so a second binding of the same code can still mark it
      // multi-valued.
      if ( isMultiValuedBinding( binding ) )
        multiValuedSubAttributes[code].insert( sub );
    }
  }

  QList<FeatureType> types = catalogue->featureTypes();
  sortByCode( types );
  for ( const FeatureType &type : qAsConst( types ) )
  {
    bool light = false;
    // A type without a code gets no table of its own, but its bindings still feed the
    // catalogue-wide sets. The pointer holds through the inner loop because nothing else is
    // inserted into typeBindings there.
    QHash<QString, bool> *bound = type.code.isEmpty() ? nullptr : &typeBindings[type.code];
    for ( const AttributeBinding &binding : type.attributeBindings )
    {
      const QString &ref = binding.attributeRef;
      if ( ref.isEmpty() )
        continue;
      if ( bound )
      {
        // A new entry starts as false, and one multi-valued binding among several of the same code
        // is enough to make it true.
        bool &multi = ( *bound )[ref];
        multi = multi || isMultiValuedBinding( binding );
      }
      if ( isMultiValuedBinding( binding ) )
      {
        if ( complexCodes.contains( ref ) )
          multiValuedComplexAttributes.insert( ref );
        else
          multiValuedAttributes.insert( ref );
      }
      if ( binding.privateVisibility )
        privateAttributes.insert( ref );
      if ( ref == QLatin1String( "sectorCharacteristics" ) || ref == QLatin1String( "rhythmOfLight" ) )
        light = true;
    }
    if ( light && !type.code.isEmpty() )
      lightFeatureTypes.insert( type.code );
  }

  // A set has no fixed order, so the codes are sorted before they go into a list.
  QStringList simpleMulti = multiValuedAttributes.values();
  std::sort( simpleMulti.begin(), simpleMulti.end() );
  for ( const QString &code : qAsConst( simpleMulti ) )
  {
    if ( valueTypes.value( code ) != QLatin1String( "real" ) )
      emptyTableCodes.append( code.toUtf8() );
  }
  sortedMultiValuedComplex = multiValuedComplexAttributes.values();
  std::sort( sortedMultiValuedComplex.begin(), sortedMultiValuedComplex.end() );
  for ( const QString &code : qAsConst( sortedMultiValuedComplex ) )
    emptyTableCodes.append( code.toUtf8() );

  // For example, with emptyTableCodes A, B, C, a type that binds A many times and B once gets A,
  // C: A as its own, B left out because it is bound, C because the type does not mention it.
  for ( auto type = typeBindings.constBegin(); type != typeBindings.constEnd(); ++type )
  {
    const QHash<QString, bool> &bound = type.value();
    QStringList own;
    for ( auto binding = bound.constBegin(); binding != bound.constEnd(); ++binding )
    {
      if ( binding.value() )
        own.append( binding.key() );
    }
    std::sort( own.begin(), own.end() );
    QList<QByteArray> &codes = emptyTableCodesByType[type.key()];
    for ( const QString &code : qAsConst( own ) )
      codes.append( code.toUtf8() );
    for ( const QByteArray &code : qAsConst( emptyTableCodes ) )
    {
      const QString name = QString::fromUtf8( code );
      if ( !bound.contains( name ) )
        codes.append( code );
    }
  }

  loaded = true;
  deriveFeatureTableLookups();
}

// Needs valueTypes, complexCodes, codeByAlias, subAttributes and sortedMultiValuedComplex filled.
// Clears both results first, so calling it again replaces them.
void AttributeInfo::deriveFeatureTableLookups()
{
  // Most datasets name attributes by their codes: those answer without an upper-cased copy.
  codeByName.clear();
  for ( auto it = valueTypes.constBegin(); it != valueTypes.constEnd(); ++it )
    codeByName.insert( it.key(), QString() );
  for ( const QString &code : qAsConst( complexCodes ) )
    codeByName.insert( code, QString() );
  for ( auto it = codeByAlias.constBegin(); it != codeByAlias.constEnd(); ++it )
    codeByName.insert( it.key(), QString() );
  // The keys are complete by now, so only values change. An alias wins over a code: a code whose
  // upper-cased form is another attribute's alias maps to that attribute's code.
  for ( auto it = codeByName.begin(); it != codeByName.end(); ++it )
    it.value() = codeByAlias.value( it.key().toUpper(), it.key() );

  rebuiltComplexBySub.clear();
  for ( int i = 0; i < sortedMultiValuedComplex.size(); ++i )
  {
    for ( const QString &sub : subAttributes.value( sortedMultiValuedComplex.at( i ) ) )
    {
      QList<int> &positions = rebuiltComplexBySub[sub];
      // Since i only grows, comparing with the last entry is enough to keep the positions
      // ascending and free of repeats.
      if ( positions.isEmpty() || positions.last() != i )
        positions.append( i );
    }
  }
}

bool AttributeInfo::hasValueType( const QString &code, const QString &type ) const
{
  if ( !loaded )
    return false;
  const auto it = valueTypes.constFind( code );
  return it != valueTypes.constEnd() && it.value() == type;
}

bool AttributeInfo::isMultiValuedFor( const QString &featureType, const QString &code ) const
{
  if ( !loaded )
    return false;
  const auto type = typeBindings.constFind( featureType );
  if ( type != typeBindings.constEnd() )
  {
    const auto binding = type.value().constFind( code );
    // The type's own answer stands even when it is false; the catalogue-wide sets below are only
    // for a code the type does not bind or a type that is unknown.
    if ( binding != type.value().constEnd() )
      return binding.value();
  }
  return multiValuedAttributes.contains( code ) || multiValuedComplexAttributes.contains( code );
}

bool AttributeInfo::bindsSubAttribute( const QString &complexCode, const QString &code ) const
{
  // The constructor puts every multi-valued sub-attribute in subAttributes too; the second test
  // counts for an index filled by hand.
  return loaded && ( subAttributes.value( complexCode ).contains( code ) || isMultiValuedSubAttribute( complexCode, code ) );
}

bool AttributeInfo::isMultiValuedSubAttribute( const QString &complexCode, const QString &code ) const
{
  if ( !loaded )
    return false;
  const auto it = multiValuedSubAttributes.constFind( complexCode );
  return it != multiValuedSubAttributes.constEnd() && it.value().contains( code );
}

const QList<QByteArray> &AttributeInfo::emptyTableCodesFor( const QString &featureType ) const
{
  const auto it = emptyTableCodesByType.constFind( featureType );
  // An unknown type gets the catalogue-wide list. The reference points into the index and lasts
  // only while the index is unchanged.
  return it != emptyTableCodesByType.constEnd() ? it.value() : emptyTableCodes;
}

QString canonicalAttributeCode( const QString &name, const AttributeInfo *index )
{
  if ( index && index->loaded )
  {
    // Exact spelling first; an alias in mixed case misses here and is found by the upper-cased
    // lookup below.
    const auto known = index->codeByName.constFind( name );
    if ( known != index->codeByName.constEnd() )
      return known.value();
    const auto it = index->codeByAlias.constFind( name.toUpper() );
    if ( it != index->codeByAlias.constEnd() )
      return it.value();
  }
  return name;
}
