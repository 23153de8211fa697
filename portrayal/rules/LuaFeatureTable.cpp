/*
 * Turns the flat attribute list of an S-101 feature into fields of a Lua table. build() gathers
 * the table, the feature and the loaded catalogue in one Build, which pushAttributes first fills
 * with linked, grouped nodes and then writes out. Nodes without children end in
 * pushSimpleAttribute; nodes with children recurse through pushComplexOccurrences and
 * pushComplexAttribute down to pushSubAttributeValues. On the way isList chooses between one value
 * and a list, and the catalogue's value type chooses the conversion, with the text itself as the
 * fallback. Order matters: links must be complete before grouping, and promoted sub-attributes
 * come after the top-level ones so that they only fill gaps.
 */
#include "portrayal/rules/LuaFeatureTable.h"

#include "portrayal/rules/AttributeInfo.h"
#include "portrayal/rules/LuaBridge.h"
#include "portrayal/rules/LuaKeys.h"
#include "portrayal/rules/RuleMetadata.h"
#include "portrayal/rules/Utf8Text.h"
#include "s101/RealValue.h"
#include "s101/S101Feature.h"


using FeatureTableDetail::Build;
using FeatureTableDetail::convertsToDouble;
using FeatureTableDetail::convertsToInt;
using FeatureTableDetail::isTrueText;

namespace
{

// One top-level attribute without children.
void pushSimpleAttribute( Build &b, const QString &key, const QStringList &values )
{
  const Utf8Text name( key );
  const AttributeInfo *info = b.info;
  // One lookup of the value type for the three questions below.
  const QString type = info ? info->valueType( key ) : QString();

  // Without a catalogue the type stays empty, so only the attribute's name can mark it as real;
  // every other key then falls through to the guessing by content at the end.
  const bool real = info ? type == QLatin1String( "real" ) : isDepthLikeAttribute( key );
  if ( real )
  {
    // Values that are blank or do not convert are dropped: " 5.2 " and "x" give the one number
    // 5.2. If none is left the field is not written at all.
    QList<double> numbers;
    for ( const QString &value : values )
    {
      const QString trimmed = value.trimmed();
      double number = 0;
      if ( !trimmed.isEmpty() && convertsToDouble( trimmed, number ) )
        numbers.append( number );
    }
    if ( numbers.isEmpty() )
      return;
    // One value unless the catalogue lets the type repeat it (orientationValue of a calling-in point).
    if ( info && b.builder.isList( b.feature.typeName, QString(), key ) )
      b.tables.set( b.table, name.constData(), LuaValue::scaledDecimals( numbers ) );
    else
      b.tables.set( b.table, name.constData(), LuaValue::scaledDecimal( numbers.first() ) );
    return;
  }

  if ( type == QLatin1String( "boolean" ) )
  {
    // Only the first value counts, and any text other than "true" or "1" is stored as false rather
    // than left out.
    b.tables.set( b.table, name.constData(), LuaValue::boolean( isTrueText( values.first().trimmed() ) ) );
    return;
  }

  if ( type == QLatin1String( "text" ) )
  {
    // A text the type may repeat stays a list with one value: rules concatenate it as a table.
    if ( values.size() == 1 && !b.builder.isList( b.feature.typeName, QString(), key ) )
    {
      b.tables.set( b.table, name.constData(), LuaValue::string( values.first() ) );
      return;
    }
    // Reached with several values or with a repeatable type. Blank texts are dropped, but the kept
    // ones are not trimmed, and a list is written even when it ends up empty.
    QStringList texts;
    for ( const QString &value : values )
    {
      if ( !value.trimmed().isEmpty() )
        texts.append( value );
    }
    b.tables.set( b.table, name.constData(), LuaValue::strings( texts ) );
    return;
  }

  // No type that settles the conversion, so try integers first. Blanks do not count against it:
  // "3", "" and "4" give the list 3, 4. One value that is no integer ends the attempt for the
  // whole attribute, and the numbers collected so far are not used.
  QList<int> integers;
  bool allIntegers = true;
  for ( const QString &value : values )
  {
    if ( value.trimmed().isEmpty() )
      continue;
    int number = 0;
    if ( !convertsToInt( value, number ) )
    {
      allIntegers = false;
      break;
    }
    integers.append( number );
  }

  if ( allIntegers )
  {
    // Empty here means that every value was blank, so the field stays unset.
    if ( integers.isEmpty() )
      return;
    if ( integers.size() > 1 || b.builder.isList( b.feature.typeName, QString(), key ) )
      b.tables.set( b.table, name.constData(), LuaValue::integers( integers ) );
    else
      b.tables.set( b.table, name.constData(), LuaValue::integer( integers.first() ) );
    return;
  }

  // At least one value is no integer. If all of them convert to a double, the first is stored as a
  // number; a single failure stores the first value as text. So "1.5" becomes 1.5, while "1.5"
  // with "abc" becomes the string "1.5".
  double first = 0;
  for ( int i = 0; i < values.size(); ++i )
  {
    double number = 0;
    if ( !convertsToDouble( values.at( i ), number ) )
    {
      b.tables.set( b.table, name.constData(), LuaValue::string( values.first() ) );
      return;
    }
    if ( i == 0 )
      first = number;
  }
  b.tables.set( b.table, name.constData(), LuaValue::number( first ) );
}

// Declared ahead because it and pushComplexOccurrences call each other, one level of nesting per
// round.
void pushComplexAttribute( const Build &b, int table, int position, QSet<int> &visited, int depth );

// Builds one complex attribute (or an array of its occurrences) under name in the table.
void pushComplexOccurrences( const Build &b, int table, const QString &key, const QList<int> &occurrences,
                             bool multiValued, QSet<int> *sharedVisited, int depth )
{
  LuaTableWriter &tables = b.tables;
  const Utf8Text name( key );
  // Two occurrences need an array even if nothing declares the attribute repeatable, and a
  // repeatable one stays an array with a single occurrence, so a rule can index it either way.
  const bool array = multiValued || occurrences.size() > 1;
  const int outer = tables.subTable( table, name.constData(), array ? LuaTableWriter::TableShape::Array : LuaTableWriter::TableShape::Record );
  if ( outer < 0 )
    return;
  if ( array )
  {
    for ( int k = 0; k < occurrences.size(); ++k )
    {
      // Lua arrays start at 1, hence k + 1. Each element table is popped before the next is
      // appended, and the outer table after the loop; a negative index means there is nothing to
      // pop.
      const int element = tables.appendTable( outer, k + 1 );
      if ( element < 0 )
        break;
      // At top level no set is handed in, so each occurrence tracks its own visited nodes. Nested
      // calls share the set of the occurrence they belong to.
      QSet<int> ownVisited;
      pushComplexAttribute( b, element, occurrences.at( k ), sharedVisited ? *sharedVisited : ownVisited, depth );
      tables.pop();
    }
  }
  else
  {
    QSet<int> ownVisited;
    pushComplexAttribute( b, outer, occurrences.first(), sharedVisited ? *sharedVisited : ownVisited, depth );
  }
  tables.pop();
}

// A sub-attribute whose children carry values.
void pushSubAttributeValues( const Build &b, int table, const QString &parentKey, const QString &key,
                             const QStringList &values )
{
  LuaTableWriter &tables = b.tables;
  const AttributeInfo *info = b.info;
  const Utf8Text name( key );
  const bool real = info && info->isReal( key );
  const bool list = b.builder.isList( b.feature.typeName, parentKey, key );

  if ( values.size() > 1 || list )
  {
    if ( real )
    {
      // A list is written even when no value converts, so the field is then an empty list. Without
      // the list flag only the first number is kept, and nothing is written if there is none.
      QList<double> numbers;
      for ( const QString &value : values )
      {
        double number = 0;
        if ( !value.isEmpty() && convertsToDouble( value, number ) )
          numbers.append( number );
      }
      if ( list )
        tables.set( table, name.constData(), LuaValue::scaledDecimals( numbers ) );
      else if ( !numbers.isEmpty() )
        tables.set( table, name.constData(), LuaValue::scaledDecimal( numbers.first() ) );
      return;
    }
    QList<int> integers;
    // A text that looks like a number stays a text.
    bool allIntegers = !( info && info->isText( key ) );
    // Texts are collected next to the integers because one value that is no integer turns the
    // whole list into strings: "1", "2", "x" is stored as three texts, not as a mix.
    QStringList texts;
    for ( const QString &value : values )
    {
      if ( value.isEmpty() )
        continue;
      texts.append( value );
      int number = 0;
      if ( allIntegers && convertsToInt( value, number ) )
        integers.append( number );
      else
        allIntegers = false;
    }
    if ( allIntegers && !integers.isEmpty() )
      tables.set( table, name.constData(), LuaValue::integers( integers ) );
    else
      tables.set( table, name.constData(), LuaValue::strings( texts ) );
    return;
  }

  // Exactly one value and no list from here on. An empty value leaves the field unset, and so does
  // a real one that does not convert.
  const QString &value = values.first();
  if ( value.isEmpty() )
    return;
  if ( real )
  {
    double number = 0;
    if ( convertsToDouble( value, number ) )
      tables.set( table, name.constData(), LuaValue::scaledDecimal( number ) );
    return;
  }
  // Must come before the integer attempt below, otherwise a text such as "007" would be stored as
  // the number 7.
  if ( info && info->isText( key ) )
  {
    tables.set( table, name.constData(), LuaValue::string( value ) );
    return;
  }
  if ( info && info->isBoolean( key ) )
  {
    tables.set( table, name.constData(), LuaValue::boolean( isTrueText( value ) ) );
    return;
  }
  // Type not settled by the catalogue: the narrowest conversion wins, so "4" becomes an integer,
  // "4.5" a number and "4a" a string.
  int integer = 0;
  double number = 0;
  if ( convertsToInt( value, integer ) )
    tables.set( table, name.constData(), LuaValue::integer( integer ) );
  else if ( convertsToDouble( value, number ) )
    tables.set( table, name.constData(), LuaValue::number( number ) );
  else
    tables.set( table, name.constData(), LuaValue::string( value ) );
}

} // namespace

bool isDepthLikeAttribute( const QString &code )
{
  return code.contains( QLatin1String( "depth" ), Qt::CaseInsensitive )
         || code.contains( QLatin1String( "contour" ), Qt::CaseInsensitive )
         || code.contains( QLatin1String( "sounding" ), Qt::CaseInsensitive );
}

// Strips spaces, hyphens and slashes and keeps the rest with its case, so "Foo Bar-Baz/Qux"
// becomes "FooBarBazQux".
QString ruleNameForFeatureType( const QString &typeName )
{
  QString name = typeName;
  name.remove( QLatin1Char( ' ' ) );
  name.remove( QLatin1Char( '-' ) );
  name.remove( QLatin1Char( '/' ) );
  return name;
}

// A composite curve shares the key of a plain curve, so rules see no difference between them.
// Point is also the result for a value outside the listed kinds.
LuaKey primitiveTypeKey( PrimitiveKind kind )
{
  switch ( kind )
  {
    case PrimitiveKind::MultiPoint:
      return LuaKey::MultiPoint;
    case PrimitiveKind::Curve:
    case PrimitiveKind::CompositeCurve:
      return LuaKey::Curve;
    case PrimitiveKind::Surface:
      return LuaKey::Surface;
    case PrimitiveKind::Point:
      break;
  }
  return LuaKey::Point;
}

QByteArray primitiveTypeName( PrimitiveKind kind )
{
  // The key's numeric value is the index into the names, so the order of the names must match that
  // of the LuaKey enumerators.
  return QByteArray( LuaKeys::names[static_cast<std::size_t>( primitiveTypeKey( kind ) )] );
}

namespace
{

// Puts the sub-attributes of the node at position into the table. Tables below
// LuaFeatureTableBuilder::MaxAttributeDepth levels of nesting are not built: a malformed chain of
// parents cannot exhaust the stack.
void pushComplexAttribute( const Build &b, int table, int position, QSet<int> &visited, int depth )
{
  const QVector<AttributeNode> &nodes = b.nodes;
  if ( position < 0 || position >= nodes.size() || visited.contains( position ) )
    return;
  // Marked before descending, so a node is expanded at most once per set.
  visited.insert( position );

  const AttributeNode &node = nodes.at( position );

  // Children grouped by key, keys in first-seen order.
  AttributeGroups<QList<int>> groups;
  for ( const int child : node.children )
  {
    const QString &key = nodes.at( child ).key;
    if ( !key.isEmpty() )
      groups.group( key ).append( child );
  }

  for ( const QString &key : groups.keys() )
  {
    const QList<int> &children = *groups.find( key );
    // The first child decides for its whole group: if it has children, all nodes of that key are
    // built as tables, otherwise only their values are used.
    if ( !nodes.at( children.first() ).children.isEmpty() )
    {
      // S-101 nests a few levels at most; deeper chains only come from malformed data.
      if ( depth >= LuaFeatureTableBuilder::MaxAttributeDepth )
        continue;
      // The tables of the outer levels stay on the Lua stack while the inner ones are built, so
      // room is requested again at each level.
      b.bridge.requireStack( 4 );
      const bool multiValued = b.builder.isList( b.feature.typeName, node.key, key );
      pushComplexOccurrences( b, table, key, children, multiValued, &visited, depth + 1 );
      continue;
    }
    // Empty values are passed on as well; pushSubAttributeValues decides what to do with them.
    QStringList values;
    values.reserve( children.size() );
    for ( const int child : children )
      values.append( nodes.at( child ).value );
    pushSubAttributeValues( b, table, node.key, key, values );
  }
}

} // namespace

LuaFeatureTableBuilder::LuaFeatureTableBuilder( LuaBridge &bridge, const AttributeInfo *attributeInfo,
                                                const RuleMetadata *ruleMetadata )
  : bridge( bridge )
  , attributeInfo( attributeInfo )
  , ruleMetadata( ruleMetadata )
{
}

const AttributeInfo *LuaFeatureTableBuilder::loadedInfo() const
{
  // A catalogue that is present but not loaded counts as none, so callers need to test only one
  // pointer.
  return attributeInfo && attributeInfo->loaded ? attributeInfo : nullptr;
}

// Tells whether a code must be a Lua list. An empty complexCode asks about a top-level attribute,
// otherwise about a sub-attribute of that complex one. The catalogue answers first: a known code
// that is not bound to the complex attribute is no list. Only codes the catalogue does not know,
// or a missing catalogue, fall back to how the rules use the code, and without rule metadata the
// answer is false.
bool LuaFeatureTableBuilder::isList( const QString &featureType, const QString &complexCode, const QString &code ) const
{
  if ( const AttributeInfo *info = loadedInfo() )
  {
    if ( complexCode.isEmpty() )
    {
      if ( info->knows( code ) )
        return info->isMultiValuedFor( featureType, code );
    }
    else if ( info->bindsSubAttribute( complexCode, code ) )
      return info->isMultiValuedSubAttribute( complexCode, code );
    else if ( info->knows( code ) )
      return false;
  }
  if ( !ruleMetadata )
    return false;
  return complexCode.isEmpty() ? ruleMetadata->isListAttribute( featureType, code )
                               : ruleMetadata->isListAttributeInRule( featureType, code );
}

int LuaFeatureTableBuilder::expectedFieldCount( const S101Feature &feature ) const
{
  // Each attribute with its "!" copy, and the derived and host fields (Code, PrimitiveType,
  // featureName, the promoted members, the absent lists, the association key); the absent lists
  // that a rule reads come later, a few per feature.
  constexpr int derivedFields = 16;
  int topLevel = 0;
  for ( const FeatureAttribute &attribute : feature.attributes )
    topLevel += attribute.parentIndex == 0 ? 1 : 0;
  // With 5 top-level attributes this gives 2 * 5 + 16 = 26.
  return 2 * topLevel + derivedFields;
}

void LuaFeatureTableBuilder::build( int table, const S101Feature &feature, std::optional<PrimitiveKind> primitive ) const
{
  // Without a Lua state nothing is touched.
  if ( !bridge.hasState() )
    return;

  // When no primitive is given the field is left as it is in the table.
  if ( primitive )
    bridge.tables().setPrimitiveType( table, primitiveTypeKey( *primitive ) );

  // The trailing containers start empty; pushAttributes fills them, and pushDerivedFields gets the
  // same object afterwards.
  FeatureTableDetail::Build b { *this, bridge, bridge.tables(), table, feature, loadedInfo(), {}, {}, {} };
  FeatureTableDetail::pushAttributes( b );
  FeatureTableDetail::pushDerivedFields( b );

}

void FeatureTableDetail::pushAttributes( Build &b )
{
  LuaTableWriter &tables = b.tables;
  const int table = b.table;
  const S101Feature &feature = b.feature;
  const AttributeInfo *info = b.info;

  // Nodes.
  const int count = feature.attributes.size();
  b.nodes.reserve( count );
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    // An entry without a name still gets a node, with an empty key. Skipping it would shift the
    // positions that the parent indices refer to.
    AttributeNode node;
    if ( !attribute.name.isEmpty() )
      node.key = canonicalAttributeCode( attribute.name, info );
    node.value = attribute.value;
    node.parent = attribute.parentIndex;
    b.nodes.append( std::move( node ) );
  }

  // Links; a parent index that names the entry itself or lies beyond the list makes it top-level.
  for ( int i = 0; i < count; ++i )
  {
    AttributeNode &node = b.nodes[i];
    // Parent indices count from 1 and 0 means top level, so p == 3 names nodes[2]. The links need
    // their own pass because a parent may stand after its child in the list.
    const int p = node.parent;
    if ( p == 0 )
      continue;
    if ( p == i + 1 || p > count )
      node.parent = 0;
    else
      b.nodes[p - 1].children.append( i );
  }

  // Grouping of the top-level attributes.
  for ( int i = 0; i < count; ++i )
  {
    const AttributeNode &node = b.nodes.at( i );
    if ( node.parent != 0 || node.key.isEmpty() )
      continue;
    // Attributes that repeat a key end up in one group in feature order: values for the simple
    // ones, node positions for the complex ones.
    if ( node.children.isEmpty() )
      b.simple.group( node.key ).append( node.value );
    else
      b.complex.group( node.key ).append( i );
  }

  // Simple attributes.
  for ( const QString &key : b.simple.keys() )
    pushSimpleAttribute( b, key, *b.simple.find( key ) );

  // Complex attributes. A key also given without children ends as the complex one.
  for ( const QString &key : b.complex.keys() )
  {
    // The simple value was already written by the loop above, so an empty table replaces it before
    // the sub-attributes go in.
    if ( b.isSimple( key ) )
      tables.rawSetEmptyTable( table, key.toUtf8().constData() );
    const bool multiValued = b.builder.isList( feature.typeName, QString(), key );
    pushComplexOccurrences( b, table, key, *b.complex.find( key ), multiValued, nullptr, 1 );
  }

  // Real sub-attributes also at top level, the first one of each code.
  if ( info )
  {
    // Runs after both loops above because it writes only where the field is still nil: a top-level
    // value of the same code wins over a promoted one.
    for ( const AttributeNode &node : qAsConst( b.nodes ) )
    {
      if ( node.parent == 0 || node.key.isEmpty() || node.value.isEmpty() || !info->isReal( node.key ) )
        continue;
      const Utf8Text name( node.key );
      double number = 0;
      if ( convertsToDouble( node.value, number ) )
        tables.setWhereNil( table, name.constData(), LuaValue::scaledDecimal( number ) );
    }
  }

  // Attributes the rule reads as lists but the feature lacks.
  // The catalogue's bindings decide for the attributes it knows (emptyTableCodesFor).
  const RuleMetadata *rules = b.builder.rules();
  if ( const RuleInfo *rule = rules ? rules->ruleInfo( feature.typeName ) : nullptr )
  {
    for ( const AttributeUsage &usage : rule->attributeUsages )
    {
      // Applies only to codes the catalogue does not know, or to all of them when none is loaded.
      // The rule then finds an empty table instead of nil.
      if ( usage.isListLike() && !b.isSimple( usage.name ) && !b.isComplex( usage.name )
           && !( info && info->knows( usage.name ) ) )
        tables.rawSetEmptyTable( table, usage.name.toUtf8().constData() );
    }
  }

  // Type name.
  if ( !feature.typeName.isEmpty() )
    tables.set( table, "Code", LuaValue::string( feature.typeName ) );
}

namespace FeatureTableDetail
{

bool convertsToInt( const QString &text, int &value )
{
  // Most values are a few plain digits: read those here, the rest (blanks, signs, overflow) by Qt.
  const int size = text.size();
  const QChar *chars = text.constData();
  const int first = size > 0 && chars[0] == QLatin1Char( '-' ) ? 1 : 0;
  // At most nine digits, so the largest result is 999999999 and the sum cannot overflow an int.
  // "-12" has first == 1, reads 12 and is negated; a lone "-" or an empty text fails the size test
  // and goes to Qt, which rejects it.
  if ( size > first && size - first <= 9 )
  {
    int number = 0;
    int i = first;
    for ( ; i < size && chars[i].unicode() >= '0' && chars[i].unicode() <= '9'; ++i )
      number = number * 10 + ( chars[i].unicode() - '0' );
    if ( i == size )
    {
      value = first ? -number : number;
      return true;
    }
  }
  bool ok = false;
  // On failure toInt returns 0, so value is overwritten even when the result is false; callers
  // must check the result before using it.
  value = text.toInt( &ok, 10 );
  return ok;
}

bool convertsToDouble( const QString &text, double &value )
{
  return readRealValue( text, value );
}

bool isTrueText( const QString &text )
{
  // The text is not trimmed here, and case matters only for neither form: "TRUE" and "1" are true,
  // "yes" is false.
  return text.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 || text == QLatin1String( "1" );
}

} // namespace FeatureTableDetail
