/*
 * Holds one feature's attributes, spatial associations and references to geometry, and answers
 * typed lookups on them. Attributes are resolved through the catalogue as they are added, and
 * lookups go through a name index that is built on first use and dropped by the next addAttribute.
 * The builder methods ignore null pointers and zero identifiers, and the reference lists keep the
 * order of first mention.
 */
#include "s101/S101Feature.h"

#include "catalogue/FeatureCatalogue.h"
#include "s101/RealValue.h"

#include <algorithm>

S101Feature::S101Feature( int recordId, quint16 typeCode, const QString &typeName )
  : recordId( recordId )
  , typeCode( typeCode )
  , typeName( typeName )
{
}

QString S101Feature::displayTypeName() const
{
  // Both texts go into one arg call, so a "%2" inside typeName is not taken for a placeholder.
  return fileTypeName.isEmpty() ? typeName : QStringLiteral( "%1 (%2)" ).arg( typeName, fileTypeName );
}

void S101Feature::addAttribute( const FeatureAttribute &attribute, const FeatureCatalogue *catalogue )
{
  // The caller's entry stays unresolved; only the copy receives the code and value type.
  FeatureAttribute copy = attribute;
  resolveAttributeKind( copy, catalogue );
  attributes.append( copy );
  attributeIndexValid = false;
}

namespace
{
template <typename T>
const T *findIn( const QHash<QString, T> &table, const QString &key )
{
  const auto it = table.constFind( key );
  return it == table.constEnd() ? nullptr : &it.value();
}
}

void S101Feature::resolveAttributeKind( FeatureAttribute &attribute, const FeatureCatalogue *catalogue )
{
  if ( attribute.name.isEmpty() || !catalogue )
    return;

  // The tables are read in place: copying the whole record out for two of its
  // texts would cost more than the rest of the attribute's assembly.
  const SimpleAttribute *simple = findIn( catalogue->simpleAttributesByAlias, attribute.name );
  // Aliases win over codes, and simple attributes over complex ones. An entry found by alias still
  // receives the catalogue's code, while its name stays as it was, so lookups keep using the name.
  if ( !simple )
    simple = findIn( catalogue->simpleAttributesByCode, attribute.name );
  if ( simple )
  {
    attribute.code = simple->code;
    attribute.valueType = simple->valueType;
    return;
  }
  if ( const ComplexAttribute *complex = findIn( catalogue->complexAttributesByCode, attribute.name ) )
  {
    attribute.code = complex->code;
    attribute.valueType = QStringLiteral( "complex" );
  }
}

// Const, yet it writes the mutable index. Only addAttribute clears the valid flag: after changing
// the attributes list directly, a lookup would still use the old positions.
void S101Feature::buildAttributeIndex() const
{
  if ( attributeIndexValid )
    return;
  attributeIndex.clear();
  for ( int i = 0; i < attributes.size(); ++i )
  {
    // Positions are appended in ascending order, so lookups meet entries of one name in the order
    // they were added. Names "A", "b", "a" give "a" the positions 0 and 2.
    const QString key = attributes.at( i ).name.toLower();
    if ( !key.isEmpty() )
      attributeIndex[key].append( i );
  }
  attributeIndexValid = true;
}

// The pointer leads into attributeIndex, so it must not be kept across a rebuild of the index.
const QList<int> *S101Feature::attributePositions( const QString &name ) const
{
  buildAttributeIndex();
  const auto it = attributeIndex.constFind( name.toLower() );
  return it == attributeIndex.constEnd() ? nullptr : &it.value();
}

double S101Feature::attributeDouble( const QString &name, double defaultValue ) const
{
  if ( const QList<int> *positions = attributePositions( name ) )
  {
    for ( const int i : *positions )
    {
      double value = 0.0;
      if ( readRealValue( attributes.at( i ).value, value ) )
        return value;
    }
  }
  return defaultValue;
}

int S101Feature::attributeInt( const QString &name, int defaultValue ) const
{
  if ( const QList<int> *positions = attributePositions( name ) )
  {
    for ( const int i : *positions )
    {
      bool ok = false;
      // Base 10 is fixed, so "010" reads as 10 and not as octal; "3.5" does not convert and the
      // next entry is tried.
      const int value = attributes.at( i ).value.toInt( &ok, 10 );
      if ( ok )
        return value;
    }
  }
  return defaultValue;
}

QList<int> S101Feature::attributeIntList( const QString &name ) const
{
  QList<int> result;
  if ( const QList<int> *positions = attributePositions( name ) )
  {
    for ( const int i : *positions )
    {
      bool ok = false;
      const int value = attributes.at( i ).value.toInt( &ok, 10 );
      // Values "1", "x", "3" give 1 and 3. Repeated values are kept.
      if ( ok )
        result.append( value );
    }
  }
  return result;
}

PrimitiveKind S101Feature::primitive() const
{
  bool surface = false;
  bool curve = false;
  for ( const SpatialAssociation &association : spatialAssociations )
  {
    switch ( association.kind )
    {
      case PrimitiveKind::Point:
        // A point settles the answer at once, whereas a surface or curve is only noted, because a
        // later point still overrides it: curve, surface, point gives a point.
        return PrimitiveKind::Point;
      case PrimitiveKind::Surface:
        surface = true;
        break;
      case PrimitiveKind::Curve:
      case PrimitiveKind::CompositeCurve:
        curve = true;
        break;
      default:
        break;
    }
  }
  if ( surface )
    return PrimitiveKind::Surface;
  if ( curve )
    return PrimitiveKind::Curve;
  return PrimitiveKind::Point;
}

bool S101Feature::hasDrawnKind( PrimitiveKind drawn ) const
{
  return std::any_of( spatialAssociations.begin(), spatialAssociations.end(),
                      [drawn]( const SpatialAssociation &association ) { return drawnKind( association.kind ) == drawn; } );
}

// Unlike the reference lists, repeated associations are kept here.
void S101Feature::addSpatialAssociation( PrimitiveKind kind, int id )
{
  if ( id == 0 )
    return;
  spatialAssociations.push_back( SpatialAssociation { kind, id } );
}

namespace
{
// The set makes the duplicate test quick and the list preserves the order. Both must change
// together, or an item could be listed twice or be refused while missing from the list.
template <typename T>
void addOnce( const T *item, QList<const T *> &list, QSet<const T *> &set )
{
  if ( !item || set.contains( item ) )
    return;
  set.insert( item );
  list.append( item );
}
}

void S101Feature::addPointRef( const PointPrimitive *point )
{
  addOnce( point, pointRefs, pointRefSet );
}

void S101Feature::addCurveRef( const CurvePrimitive *curve )
{
  addOnce( curve, curveRefs, curveRefSet );
}

void S101Feature::addSurfaceRef( const SurfacePrimitive *surface )
{
  addOnce( surface, surfaceRefs, surfaceRefSet );
}

void S101Feature::addMultiPointId( int id )
{
  if ( id == 0 || multiPointIdSet.contains( id ) )
    return;
  multiPointIdSet.insert( id );
  multiPointIds.append( id );
}

void S101Feature::addFunction( int value )
{
  function.append( value );
}
