#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class AttributeInfo;
class LuaBridge;
class RuleMetadata;
class S101Feature;

/*
 * The feature table: the first argument of every portrayal rule. It carries the
 * feature's attributes under their S-101 codes, converted by the catalogue's value
 * types, plus derived fields that the rules read even where a dataset encodes the
 * information differently (older acronyms, loose sub-attributes, light sub-tables,
 * empty tables for absent list attributes).
 */

//! Working record of one attribute entry of the feature.
struct AttributeNode
{
  //! Canonical attribute code; empty when the dataset gives no name.
  QString key;
  QString value;
  //! 1-based position of the parent entry, 0 at top level.
  quint16 parent = 0;
  //! 0-based positions of the child entries, in list order.
  QList<int> children;
};

/**
 * Fills the feature table at \a table from \a feature. Needs a Lua state and the
 * table on the stack; leaves the stack as it found it. Null metadata or attribute
 * information answer no to every question. Raises a Lua error only when the Lua
 * stack or memory is exhausted, so callers run it in protected mode.
 */
void pushFeatureAttributes( LuaBridge &bridge, int table, const S101Feature &feature,
                            const RuleMetadata *ruleMetadata, const AttributeInfo *attributeInfo );

/**
 * Puts the sub-attributes of the node at \a position into the table at \a table.
 * Tables below \a depth levels of nesting beyond LuaBridge::MaxAttributeDepth are
 * not built: a malformed chain of parents cannot exhaust the stack.
 */
void pushComplexAttribute( LuaBridge &bridge, int table, const QList<AttributeNode> &nodes, int position,
                           const RuleMetadata *ruleMetadata, const QString &typeName,
                           const AttributeInfo *attributeInfo, QSet<int> &visited, int depth = 1 );

//! True when the code, in lower case, contains "depth", "contour" or "sounding".
bool isDepthLikeAttribute( const QString &code );

//! The rule name of a feature type: the type name without blanks, hyphens and slashes.
QString ruleNameForFeatureType( const QString &typeName );

//! "Point", "MultiPoint", "Curve" or "Surface" for a spatial-association kind (anything else "Point").
QByteArray primitiveTypeName( int kind );

//! Sets featureName (array of {name, nameUsage, language}) and "!featureName" when a name was found.
void pushFeatureName( LuaBridge &bridge, int table, const S101Feature &feature );

//! Sub-attribute code -> complex attribute for loose sub-attributes: orientationValue and speedMaximum.
const QHash<QString, QString> &builtInParentComplex();

namespace FeatureTableDetail
{

//! State shared by the stages of one pushFeatureAttributes call.
struct Build
{
  LuaBridge &bridge;
  int table;
  const S101Feature &feature;
  const RuleMetadata *rules;
  //! Null unless the attribute information is loaded.
  const AttributeInfo *info;

  QList<AttributeNode> nodes;
  //! Top-level attributes without children: key -> values, keys in first-seen order.
  QStringList simpleKeys;
  QHash<QString, QStringList> simple;
  //! Top-level attributes with children: key -> node positions, keys in first-seen order.
  QStringList complexKeys;
  QHash<QString, QList<int>> complex;

  bool isSimple( const QString &key ) const { return simple.contains( key ); }
  bool isComplex( const QString &key ) const { return complex.contains( key ); }
};

//! The derived fields, after the feature's own attributes.
void pushDerivedFields( Build &build );

//! Attribute text as a number: base-10 integer, or decimal. False when it is not one.
bool convertsToInt( const QString &text, int &value );
bool convertsToDouble( const QString &text, double &value );

//! "true" in any case, or "1".
bool isTrueText( const QString &text );

} // namespace FeatureTableDetail
