#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

//! How a rule reads one feature attribute; 6 follows 3 on purpose (4 and 5 are unused).
enum class AttributeUsageKind : std::int32_t
{
  Mentioned = 0,
  ComparedEqual = 1,
  List = 2,
  ComparedOrdered = 3,
  Complex = 6,
};

//! One attribute that one rule reads.
struct AttributeUsage
{
  QString name;
  AttributeUsageKind kind = AttributeUsageKind::Mentioned;
  bool usedInContains = false;

  bool isListLike() const { return usedInContains || kind == AttributeUsageKind::List; }
};

//! The attributes one rule function reads, in the order they were first seen.
struct RuleInfo
{
  QString ruleName;
  QList<AttributeUsage> attributeUsages;

  //! First usage whose name equals \a attributeName ignoring case, or null.
  const AttributeUsage *findUsage( const QString &attributeName ) const;

  //! The usage of \a attributeName, appended under that spelling when there is none yet.
  AttributeUsage &usageFor( const QString &attributeName );
};

/**
 * A text scan of the Lua rule files that tells which attributes each rule uses
 * as lists. The rules are never run here: regular expressions over the source
 * decide. The feature table consults it so that single values reach list-reading
 * rules as tables, and missing list attributes as empty tables.
 */
class RuleMetadata
{
  public:
    /**
     * Scans every "*.lua" file of \a folder once (in name order). True when at least
     * one rule was recorded, or when an earlier call has already scanned.
     */
    bool scanRulesDirectory( const QString &folder );

    //! The record of \a ruleName (exact name), or null.
    const RuleInfo *ruleInfo( const QString &ruleName ) const;

    //! The rule's own usage decides when it has one; otherwise whether any rule uses the attribute as a list.
    bool isListAttribute( const QString &ruleName, const QString &attributeName ) const;

    //! Only the rule's own usage decides; false when the rule or the usage is missing.
    bool isListAttributeInRule( const QString &ruleName, const QString &attributeName ) const;

    bool isScanned() const { return scanned; }

    QHash<QString, RuleInfo> rules;
    //! Lower-case names of the attributes some recorded rule uses as lists.
    QSet<QString> listAttributes;

  private:
    bool analyseRuleFile( const QString &filePath );

    bool scanned = false;
};
