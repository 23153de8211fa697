/*
 * Reads a feature without changing it. Its name is picked out of a flat attribute list in which
 * children point at their parent by position, and its primitive is reduced to a small code. The
 * functions share no state and can be called in any order.
 */
#include "app/FeatureNames.h"

#include "s101/S101Feature.h"

namespace
{
//! The attribute's key as the dataset or the catalogue names it.
bool isNamed( const FeatureAttribute &attribute, const QLatin1String &name )
{
  return attribute.name.compare( name, Qt::CaseInsensitive ) == 0 || attribute.code.compare( name, Qt::CaseInsensitive ) == 0;
}
} // namespace

QString featureDisplayName( const S101Feature &feature )
{
  const QList<FeatureAttribute> &attributes = feature.attributes;
  QString first;
  for ( int p = 0; p < attributes.size(); ++p )
  {
    if ( attributes.at( p ).parentIndex != 0 || !isNamed( attributes.at( p ), QLatin1String( "featureName" ) ) )
      continue;
    // Sub-attributes name their parent by its position, from 1.
    QString name;
    bool display = false;
    for ( const FeatureAttribute &child : attributes )
    {
      // The attribute at index 2 is the parent of those whose parentIndex is 3; 0 marks one
      // without a parent.
      if ( child.parentIndex != p + 1 )
        continue;
      if ( isNamed( child, QLatin1String( "name" ) ) && name.isEmpty() )
        name = child.value.trimmed();
      else if ( isNamed( child, QLatin1String( "nameUsage" ) ) )
        display = child.value.trimmed() == QLatin1String( "1" );
    }
    if ( name.isEmpty() )
      continue;
    if ( display )
      return name;
    // Kept as the fallback while the search goes on for a name marked for display.
    if ( first.isEmpty() )
      first = name;
  }
  return first;
}

QString valueWithUnit( const QString &value, const QString &unitSymbol )
{
  // The parse is only a test: the text itself is returned, so "045" keeps its leading zero.
  bool number = false;
  value.toDouble( &number );
  if ( !number || unitSymbol.isEmpty() )
    return value;
  // Degrees and minutes of arc sit close to their figure.
  const bool close = unitSymbol == QStringLiteral( "\u00b0" ) || unitSymbol == QLatin1String( "'" );
  return value + ( close ? QString() : QStringLiteral( " " ) ) + unitSymbol;
}

int geometryCode( const S101Feature &feature )
{
  // Without a spatial association the answer is -1, whatever the primitive would say.
  if ( feature.spatialAssociations.empty() )
    return -1;
  switch ( feature.primitive() )
  {
    case PrimitiveKind::Point:
    case PrimitiveKind::MultiPoint:
      return 0;
    case PrimitiveKind::Curve:
    case PrimitiveKind::CompositeCurve:
      return 1;
    case PrimitiveKind::Surface:
      return 2;
    default:
      return -1;
  }
}
