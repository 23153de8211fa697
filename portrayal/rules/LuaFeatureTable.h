#pragma once

#include "portrayal/rules/AttributeGroups.h"
#include "s101/PrimitiveKind.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>


class AttributeInfo;
class LuaBridge;
class LuaTableWriter;
class RuleMetadata;
class S101Feature;
enum class LuaKey;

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
 * Builds feature tables: the one place that decides how a feature reaches a rule. It owns
 * the conversion of the attributes by their catalogue value types, whether an attribute is
 * a list (the Feature Catalogue's binding, the rule-text scan only for attributes the
 * catalogue does not know) and the derived fields. The associations come from the
 * dataset's LuaAssociations, which attaches them to the tables built here.
 *
 * Keeps nothing of a feature between calls; the bridge, the metadata and the attribute
 * information must outlive it.
 */
class LuaFeatureTableBuilder
{
  public:
    //! Deepest nesting of tables that a feature table gets below a top-level attribute.
    static constexpr int MaxAttributeDepth = 8;

    /**
     * Null metadata or attribute information (or unloaded information) answer no to every
     * question; the pointers are read at each build, so the objects may be filled later.
     */
    LuaFeatureTableBuilder( LuaBridge &bridge, const AttributeInfo *attributeInfo, const RuleMetadata *ruleMetadata );

    /**
     * Fills the feature table at \a table from \a feature: PrimitiveType for \a primitive
     * (none leaves it out), the attributes and the derived
     * fields. Needs a Lua state and the table on the stack; leaves the stack as it found it. Raises a Lua error only when the Lua stack or memory is exhausted, so
     * callers run it in protected mode.
     */
    void build( int table, const S101Feature &feature, std::optional<PrimitiveKind> primitive = std::nullopt ) const;

    /**
     * About how many fields build() gives the table of \a feature, and the few the rule calls add:
     * a table made that large is not rehashed while it fills.
     */
    int expectedFieldCount( const S101Feature &feature ) const;

    /**
     * Whether \a code reaches the rules of \a featureType as an array even with one value.
     * At top level (\a complexCode empty) the type's own binding decides, inside a complex
     * attribute that attribute's binding; an attribute the catalogue does not know is a list
     * when the rules read it as one.
     */
    bool isList( const QString &featureType, const QString &complexCode, const QString &code ) const;

    //! The attribute information when loaded, else null.
    const AttributeInfo *loadedInfo() const;

    const RuleMetadata *rules() const { return ruleMetadata; }

  private:
    LuaBridge &bridge;
    const AttributeInfo *attributeInfo = nullptr;
    const RuleMetadata *ruleMetadata = nullptr;
};

//! True when the code, in lower case, contains "depth", "contour" or "sounding".
bool isDepthLikeAttribute( const QString &code );

//! The rule name of a feature type: the type name without blanks, hyphens and slashes.
QString ruleNameForFeatureType( const QString &typeName );

//! The rules' PrimitiveType of a kind: "Point", "MultiPoint", "Curve" (a composite curve too) or "Surface".
QByteArray primitiveTypeName( PrimitiveKind kind );
//! The same name as a key made once per state.
LuaKey primitiveTypeKey( PrimitiveKind kind );

//! Sets featureName (array of {name, nameUsage, language}) and "!featureName" when a name was found.
void pushFeatureName( LuaTableWriter &tables, int table, const S101Feature &feature );

//! Sub-attribute code -> complex attribute for loose sub-attributes: orientationValue and speedMaximum.
const QHash<QString, QString> &builtInParentComplex();

namespace FeatureTableDetail
{

//! State shared by the stages of one LuaFeatureTableBuilder::build call.
struct Build
{
  const LuaFeatureTableBuilder &builder;
  LuaBridge &bridge;
  LuaTableWriter &tables;
  int table;
  const S101Feature &feature;
  //! Null unless the attribute information is loaded.
  const AttributeInfo *info;

  QVector<AttributeNode> nodes;
  //! Top-level attributes without children: key -> values.
  AttributeGroups<QStringList> simple;
  //! Top-level attributes with children: key -> node positions.
  AttributeGroups<QList<int>> complex;

  bool isSimple( const QString &key ) const { return simple.contains( key ); }
  bool isComplex( const QString &key ) const { return complex.contains( key ); }
};

//! The feature's own attributes.
void pushAttributes( Build &build );

//! The derived fields, after the feature's own attributes.
void pushDerivedFields( Build &build );

//! Attribute text as a number: base-10 integer, or decimal. False when it is not one.
bool convertsToInt( const QString &text, int &value );
bool convertsToDouble( const QString &text, double &value );

//! "true" in any case, or "1".
bool isTrueText( const QString &text );

} // namespace FeatureTableDetail
