/*
 * Turns a feature's flat list of attribute entries into the nested Lua table that a portrayal rule
 * reads. pushFeatureAttributes copies the entries into nodes, links children to parents, groups
 * the top-level nodes by code, and then writes values through LuaBridge in stages that share one
 * Build record. Attributes without children go through pushSimpleAttribute, while those with
 * children recurse between pushComplexOccurrences and pushComplexAttribute. The stage order
 * matters, because later stages replace or test fields that earlier ones stored. The catalogue's
 * type information, where loaded, picks the Lua type; otherwise the text itself or the attribute
 * code decides.
 */
#include "portrayal/LuaFeatureTable.h"

#include "portrayal/AttributeInfo.h"
#include "portrayal/LuaBridge.h"
#include "portrayal/RuleMetadata.h"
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
  const QByteArray name = key.toUtf8();
  const AttributeInfo *info = b.info;

  // Without type information the code's wording decides, so even a whole number such as "5" under
  // a depth-like code is stored as a scaled decimal.
  const bool real = info ? info->isReal( key ) : isDepthLikeAttribute( key );
  if ( real )
  {
    // The first value that converts wins and the rest are dropped: "", "abc", "12.5" stores 12.5.
    // If none converts, the field stays unset.
    for ( const QString &value : values )
    {
      const QString trimmed = value.trimmed();
      double number = 0;
      if ( !trimmed.isEmpty() && convertsToDouble( trimmed, number ) )
      {
        b.bridge.setScaledDecimal( b.table, name.constData(), number );
        return;
      }
    }
    return;
  }

  if ( info && info->isBoolean( key ) )
  {
    // A key enters the map together with its first value, so first() has something to return. Text
    // other than "true" or "1", including an empty one, becomes false.
    b.bridge.setBool( b.table, name.constData(), isTrueText( values.first().trimmed() ) );
    return;
  }

  if ( info && info->isText( key ) )
  {
    // A text the type may repeat stays a list with one value: rules concatenate it as a table.
    if ( values.size() == 1 && !info->isMultiValuedFor( b.feature.typeName, key ) )
    {
      b.bridge.setString( b.table, name.constData(), values.first() );
      return;
    }
    QStringList texts;
    for ( const QString &value : values )
    {
      if ( !value.trimmed().isEmpty() )
        texts.append( value );
    }
    b.bridge.setStringList( b.table, name.constData(), texts );
    return;
  }

  // Codes that are neither real, boolean nor text are typed by their content: integers if every
  // non-blank value is one, then a number, then plain text. "1", "", "3" gives the list {1, 3}.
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
    // Only blank values were given, so the field is left unset instead of receiving a made-up
    // zero.
    if ( integers.isEmpty() )
      return;
    // A single value still becomes a list when the catalogue lets the attribute repeat or the rule
    // reads it as one: "4" is stored as {4}, so the rule can index it.
    bool list = info && info->isMultiValuedFor( b.feature.typeName, key );
    if ( !list && b.rules )
      list = b.rules->isListAttribute( b.feature.typeName, key );
    if ( integers.size() > 1 || list )
      b.bridge.setIntegerList( b.table, name.constData(), integers );
    else
      b.bridge.setInteger( b.table, name.constData(), integers.first() );
    return;
  }

  // Reached when some value is not an integer. Each value must convert to a number, but only the
  // first is stored: "2.5", "3" stores 2.5. A single failure falls back to the first value as
  // text.
  double first = 0;
  for ( int i = 0; i < values.size(); ++i )
  {
    double number = 0;
    if ( !convertsToDouble( values.at( i ), number ) )
    {
      b.bridge.setString( b.table, name.constData(), values.first() );
      return;
    }
    if ( i == 0 )
      first = number;
  }
  b.bridge.setNumber( b.table, name.constData(), first );
}

// Builds one complex attribute (or an array of its occurrences) under name in the table.
void pushComplexOccurrences( LuaBridge &bridge, int table, const QString &key, const QList<int> &occurrences,
                             bool multiValued, const QList<AttributeNode> &nodes, const RuleMetadata *rules,
                             const QString &typeName, const AttributeInfo *info, QSet<int> *sharedVisited, int depth )
{
  const QByteArray name = key.toUtf8();
  // Leaves the attribute's table on the stack, which the pop at the end balances. A negative index
  // means nothing was pushed, hence the return without a pop.
  const int outer = bridge.subTable( table, name.constData() );
  if ( outer < 0 )
    return;
  if ( multiValued || occurrences.size() > 1 )
  {
    for ( int k = 0; k < occurrences.size(); ++k )
    {
      // Lua arrays start at 1, so occurrence 0 goes to element 1. The element table stays on the
      // stack while it is filled and must be popped before the next round.
      const int element = bridge.appendTable( outer, k + 1 );
      if ( element < 0 )
        break;
      // A nested call shares the caller's visited set, so one walk down the tree enters a node
      // once. A top-level call passes null, and each occurrence then starts with an empty set.
      QSet<int> ownVisited;
      pushComplexAttribute( bridge, element, nodes, occurrences.at( k ), rules, typeName, info,
                            sharedVisited ? *sharedVisited : ownVisited, depth );
      bridge.pop();
    }
  }
  else
  {
    QSet<int> ownVisited;
    pushComplexAttribute( bridge, outer, nodes, occurrences.first(), rules, typeName, info,
                          sharedVisited ? *sharedVisited : ownVisited, depth );
  }
  bridge.pop();
}

// A sub-attribute whose children carry values.
void pushSubAttributeValues( LuaBridge &bridge, int table, const QString &parentKey, const QString &key,
                             const QStringList &values, const RuleMetadata *rules, const QString &typeName,
                             const AttributeInfo *info )
{
  const QByteArray name = key.toUtf8();
  const bool real = info && info->isReal( key );

  bool list = false;
  if ( info )
  {
    // Repeatability is looked up per parent, so one code can be a list inside one complex
    // attribute and a single value inside another.
    const auto it = info->multiValuedSubAttributes.constFind( parentKey );
    list = it != info->multiValuedSubAttributes.constEnd() && it.value().contains( key );
  }
  if ( !list && rules )
    list = rules->isListAttributeInRule( typeName, key );

  if ( values.size() > 1 || list )
  {
    // Reals never become lists here: the first convertible value is stored as one scaled decimal,
    // even when the code is marked as a list.
    if ( real )
    {
      for ( const QString &value : values )
      {
        double number = 0;
        if ( !value.isEmpty() && convertsToDouble( value, number ) )
        {
          bridge.setScaledDecimal( table, name.constData(), number );
          return;
        }
      }
      return;
    }
    // One non-integer turns the whole list into text, so its elements share a type: "1", "x" gives
    // {"1", "x"}. The texts are gathered alongside, which makes a second pass unnecessary.
    QList<int> integers;
    bool allIntegers = true;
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
      bridge.setIntegerList( table, name.constData(), integers );
    else
      bridge.setStringList( table, name.constData(), texts );
    return;
  }

  const QString &value = values.first();
  if ( value.isEmpty() )
    return;
  if ( real )
  {
    double number = 0;
    if ( convertsToDouble( value, number ) )
      bridge.setScaledDecimal( table, name.constData(), number );
    return;
  }
  if ( info && info->isText( key ) )
  {
    bridge.setString( table, name.constData(), value );
    return;
  }
  if ( info && info->isBoolean( key ) )
  {
    bridge.setBool( table, name.constData(), isTrueText( value ) );
    return;
  }
  int integer = 0;
  double number = 0;
  // Integer is tried before number because "3" would pass both tests; "3.5" ends as a number and
  // "A" as a string.
  if ( convertsToInt( value, integer ) )
    bridge.setInteger( table, name.constData(), integer );
  else if ( convertsToDouble( value, number ) )
    bridge.setNumber( table, name.constData(), number );
  else
    bridge.setString( table, name.constData(), value );
}

} // namespace

bool isDepthLikeAttribute( const QString &code )
{
  return code.contains( QLatin1String( "depth" ), Qt::CaseInsensitive )
         || code.contains( QLatin1String( "contour" ), Qt::CaseInsensitive )
         || code.contains( QLatin1String( "sounding" ), Qt::CaseInsensitive );
}

QString ruleNameForFeatureType( const QString &typeName )
{
  // The result must equal the name of the rule's global function: "Light All-Around" becomes
  // "LightAllAround".
  QString name = typeName;
  name.remove( QLatin1Char( ' ' ) );
  name.remove( QLatin1Char( '-' ) );
  name.remove( QLatin1Char( '/' ) );
  return name;
}

QByteArray primitiveTypeName( int kind )
{
  switch ( kind )
  {
    case 1:
      return QByteArrayLiteral( "MultiPoint" );
    case 2:
    case 3:
      return QByteArrayLiteral( "Curve" );
    case 4:
      return QByteArrayLiteral( "Surface" );
    default:
      return QByteArrayLiteral( "Point" );
  }
}

void pushComplexAttribute( LuaBridge &bridge, int table, const QList<AttributeNode> &nodes, int position,
                           const RuleMetadata *ruleMetadata, const QString &typeName,
                           const AttributeInfo *attributeInfo, QSet<int> &visited, int depth )
{
  // Marking the node before descending makes a loop of parents end here instead of recursing
  // forever. A position outside the list adds nothing to the table.
  if ( position < 0 || position >= nodes.size() || visited.contains( position ) )
    return;
  visited.insert( position );

  // Information that is not loaded is treated as absent, so the code below needs only a null test.
  const AttributeInfo *info = attributeInfo && attributeInfo->loaded ? attributeInfo : nullptr;
  const AttributeNode &node = nodes.at( position );

  // Children grouped by key, keys in first-seen order.
  QStringList keys;
  // A QHash has no dependable order; the separate key list keeps the order of the dataset.
  QHash<QString, QList<int>> groups;
  for ( const int child : node.children )
  {
    const QString &key = nodes.at( child ).key;
    if ( key.isEmpty() )
      continue;
    auto it = groups.find( key );
    if ( it == groups.end() )
    {
      keys.append( key );
      it = groups.insert( key, QList<int>() );
    }
    it.value().append( child );
  }

  for ( const QString &key : qAsConst( keys ) )
  {
    const QList<int> &children = groups[key];
    // The first child decides for its whole group: if it has children, each member is built as a
    // table, otherwise only the members' values are used.
    if ( !nodes.at( children.first() ).children.isEmpty() )
    {
      // S-101 nests a few levels at most; deeper chains only come from malformed data.
      if ( depth >= LuaBridge::MaxAttributeDepth )
        continue;
      // Each level can hold two tables on the stack while it recurses, the attribute's and one
      // occurrence's, so room is claimed before anything is pushed.
      bridge.requireStack( 4 );
      const bool multiValued = info && info->multiValuedComplexAttributes.contains( key );
      // Top-level attributes run at depth 1 and each level adds one, so the deepest call runs at
      // MaxAttributeDepth and builds no further tables.
      pushComplexOccurrences( bridge, table, key, children, multiValued, nodes, ruleMetadata, typeName, info,
                              &visited, depth + 1 );
      continue;
    }
    QStringList values;
    values.reserve( children.size() );
    for ( const int child : children )
      values.append( nodes.at( child ).value );
    pushSubAttributeValues( bridge, table, node.key, key, values, ruleMetadata, typeName, info );
  }
}

void pushFeatureAttributes( LuaBridge &bridge, int table, const S101Feature &feature,
                            const RuleMetadata *ruleMetadata, const AttributeInfo *attributeInfo )
{
  if ( !bridge.hasState() )
    return;

  const AttributeInfo *info = attributeInfo && attributeInfo->loaded ? attributeInfo : nullptr;
  Build b { bridge, table, feature, ruleMetadata, info, {}, {}, {}, {}, {} };

  // Nodes.
  const int count = feature.attributes.size();
  b.nodes.reserve( count );
  // Nameless entries get a node too: parent indices count positions in the feature's list, and
  // skipping one would shift all later links.
  for ( const FeatureAttribute &attribute : feature.attributes )
  {
    AttributeNode node;
    if ( !attribute.name.isEmpty() )
      node.key = canonicalAttributeCode( attribute.name, info );
    node.value = attribute.value;
    node.parent = attribute.parentIndex;
    b.nodes.append( node );
  }

  // Links; a parent index that names the entry itself or lies beyond the list makes it top-level.
  for ( int i = 0; i < count; ++i )
  {
    AttributeNode &node = b.nodes[i];
    const int p = node.parent;
    if ( p == 0 )
      continue;
    // Entry i carries the 1-based number i + 1. With i = 2, parent 3 is the entry itself, while
    // parent 1 links it under nodes[0]. Entries that name each other as parents stay linked and
    // never count as top-level.
    if ( p == i + 1 || p > count )
      node.parent = 0;
    else
      b.nodes[p - 1].children.append( i );
  }

  // Grouping of the top-level attributes.
  for ( int i = 0; i < count; ++i )
  {
    // Grouping needs the finished links, since a child may stand before its parent in the list and
    // the presence of children picks the group.
    const AttributeNode &node = b.nodes.at( i );
    if ( node.parent != 0 || node.key.isEmpty() )
      continue;
    if ( node.children.isEmpty() )
    {
      auto it = b.simple.find( node.key );
      if ( it == b.simple.end() )
      {
        b.simpleKeys.append( node.key );
        it = b.simple.insert( node.key, QStringList() );
      }
      it.value().append( node.value );
    }
    else
    {
      auto it = b.complex.find( node.key );
      if ( it == b.complex.end() )
      {
        b.complexKeys.append( node.key );
        it = b.complex.insert( node.key, QList<int>() );
      }
      it.value().append( i );
    }
  }

  // Simple attributes.
  for ( const QString &key : qAsConst( b.simpleKeys ) )
    pushSimpleAttribute( b, key, b.simple.value( key ) );

  // Complex attributes. A key also given without children ends as the complex one.
  for ( const QString &key : qAsConst( b.complexKeys ) )
  {
    // The simple stage may have stored a list here. Without the reset, subTable would reuse that
    // table and mix its elements with the sub-attributes.
    if ( b.isSimple( key ) )
      bridge.rawSetEmptyTable( table, key.toUtf8().constData() );
    const bool multiValued = info && info->multiValuedComplexAttributes.contains( key );
    pushComplexOccurrences( bridge, table, key, b.complex.value( key ), multiValued, b.nodes, ruleMetadata,
                            feature.typeName, info, nullptr, 1 );
  }

  // Real sub-attributes also at top level, the first one of each code.
  if ( info )
  {
    for ( const AttributeNode &node : qAsConst( b.nodes ) )
    {
      if ( node.parent == 0 || node.key.isEmpty() || node.value.isEmpty() || !info->isReal( node.key ) )
        continue;
      const QByteArray name = node.key.toUtf8();
      double number = 0;
      // The nil test keeps a value the feature gives at top level, and also lets only the first
      // convertible occurrence through. It therefore has to follow the simple and complex stages.
      if ( bridge.rawIsNil( table, name.constData() ) && convertsToDouble( node.value, number ) )
        bridge.setScaledDecimal( table, name.constData(), number );
    }
  }

  // Attributes the rule reads as lists but the feature lacks.
  if ( ruleMetadata )
  {
    if ( const RuleInfo *rule = ruleMetadata->ruleInfo( feature.typeName ) )
    {
      for ( const AttributeUsage &usage : rule->attributeUsages )
      {
        // A rule that takes the length of an absent attribute or iterates over it would raise an
        // error on nil; an empty table reads as no values.
        if ( usage.isListLike() && !b.isSimple( usage.name ) && !b.isComplex( usage.name ) )
          bridge.rawSetEmptyTable( table, usage.name.toUtf8().constData() );
      }
    }
  }

  // Type name.
  if ( !feature.typeName.isEmpty() )
    bridge.setString( table, "Code", feature.typeName );

  // Runs last so that the derived fields can build on everything stored above, including Code.
  FeatureTableDetail::pushDerivedFields( b );
}

namespace FeatureTableDetail
{

bool convertsToInt( const QString &text, int &value )
{
  bool ok = false;
  // The whole text must be an integer within the range of int: "12.5" fails. A failure sets value
  // to 0, so callers have to check the returned flag.
  value = text.toInt( &ok, 10 );
  return ok;
}

bool convertsToDouble( const QString &text, double &value )
{
  bool ok = false;
  value = text.toDouble( &ok );
  return ok;
}

bool isTrueText( const QString &text )
{
  // The text is compared as given; a caller that accepts surrounding blanks trims it first, as
  // pushSimpleAttribute does.
  return text.compare( QLatin1String( "true" ), Qt::CaseInsensitive ) == 0 || text == QLatin1String( "1" );
}

} // namespace FeatureTableDetail
