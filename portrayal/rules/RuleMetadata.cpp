/*
 * Builds a table of rules from Lua source by matching regular expressions, and answers whether an
 * attribute is read as a list. scanRulesDirectory sends each file through analyseRuleFile, which
 * runs three passes over the whole text into one RuleInfo: contains calls, plain reads, then
 * complex reads. The passes share the record and their order matters, because later ones mostly
 * raise a usage only from a weaker kind. When the files are done, the list-like names of the
 * recorded rules are pooled in listAttributes, which isListAttribute falls back on. Queries before
 * a scan find nothing and answer null or false.
 */
#include "portrayal/rules/RuleMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{

// Names that follow "feature." in rule text but are not attributes.
const QSet<QString> &nonAttributeNames()
{
  static const QSet<QString> names {
    QStringLiteral( "PrimitiveType" ), QStringLiteral( "GetInformationAssociation" ),
    QStringLiteral( "GetFlattenedSpatialAssociations" ), QStringLiteral( "GetSpatialAssociation" ) };
  return names;
}

// Files whose first rule function is one of these are framework, not feature rules.
const QSet<QString> &skippedRuleNames()
{
  static const QSet<QString> names {
    QStringLiteral( "Default" ), QStringLiteral( "main" ), QStringLiteral( "contains" ), QStringLiteral( "safeConcat" ) };
  return names;
}

QRegularExpression compiled( const char *pattern )
{
  // The patterns are held in function-local statics, so optimize() does its compiling once per
  // pattern, ahead of the first match.
  QRegularExpression re( QString::fromLatin1( pattern ) );
  re.optimize();
  return re;
}

// Lets "!category" and "category" share one usage; a single leading mark is removed.
QString withoutBang( const QString &name )
{
  return name.startsWith( QLatin1Char( '!' ) ) ? name.mid( 1 ) : name;
}

void markList( AttributeUsage &usage )
{
  // The flag is kept apart from the kind because scanComplexAttributeReads may later overwrite the
  // kind with Complex; isListLike() then still answers true.
  usage.usedInContains = true;
  usage.kind = AttributeUsageKind::List;
}

void scanContainsCalls( const QString &text, RuleInfo &info )
{
  static const QRegularExpression containsDotted = compiled( R"(contains\s*\(\s*(\d+)\s*,\s*feature\.(\w+)\s*\))" );
  static const QRegularExpression containsIndexed = compiled( R"(contains\s*\(\s*(\d+)\s*,\s*feature\[['"](\w+)['"]\]\s*\))" );
  static const QRegularExpression containsSetDotted = compiled( R"(contains\s*\(\s*feature\.(\w+)\s*,\s*\{([^}]*)\}\s*\))" );
  static const QRegularExpression containsSetIndexed = compiled( R"(contains\s*\(\s*feature\[['"](\!?\w+)['"]\]\s*,\s*\{([^}]*)\}\s*\))" );
  static const QRegularExpression localAlias = compiled( R"(local\s+(\w+)\s*=\s*feature\.(\w+))" );
  static const QRegularExpression containsAlias = compiled( R"(contains\s*\(\s*(\d+)\s*,\s*(\w+)\s*\))" );
  static const QRegularExpression containsSetAlias = compiled( R"(contains\s*\(\s*(\w+)\s*,\s*\{([^}]*)\}\s*\))" );

  for ( auto it = containsDotted.globalMatch( text ); it.hasNext(); )
    markList( info.usageFor( it.next().captured( 2 ) ) );
  for ( auto it = containsIndexed.globalMatch( text ); it.hasNext(); )
    markList( info.usageFor( it.next().captured( 2 ) ) );
  // With the set as second argument, as in contains(feature.category, {1, 2}), the attribute is
  // the value looked for, so it is recorded without being marked as a list.
  for ( auto it = containsSetDotted.globalMatch( text ); it.hasNext(); )
    info.usageFor( it.next().captured( 1 ) );
  for ( auto it = containsSetIndexed.globalMatch( text ); it.hasNext(); )
    info.usageFor( withoutBang( it.next().captured( 1 ) ) );

  // Maps a local variable to the attribute it was read from: "local c = feature.category" stores c
  // -> category, so a later contains(3, c) marks category. The map covers the whole text, not a
  // Lua scope, and a variable declared twice stands for its last attribute.
  QHash<QString, QString> aliases;
  for ( auto it = localAlias.globalMatch( text ); it.hasNext(); )
  {
    const QRegularExpressionMatch m = it.next();
    aliases.insert( m.captured( 1 ), m.captured( 2 ) );
  }
  if ( aliases.isEmpty() )
    return;

  for ( const QRegularExpression *re : { &containsAlias, &containsSetAlias } )
  {
    // The variable is the second capture after a number, as in contains(3, c), but the first
    // before a set, as in contains(c, {1, 2}).
    const int variableGroup = re == &containsAlias ? 2 : 1;
    for ( auto it = re->globalMatch( text ); it.hasNext(); )
    {
      const auto found = aliases.constFind( it.next().captured( variableGroup ) );
      if ( found != aliases.constEnd() )
        markList( info.usageFor( found.value() ) );
    }
  }
}

// Runs after scanContainsCalls and raises kinds step by step. For "feature.depth == 5" the first
// loop makes a new usage ComparedEqual; a "feature.depth[1]" elsewhere in the text then turns it
// into List. A kind set by an earlier step is otherwise kept.
void scanAttributeReads( const QString &text, RuleInfo &info )
{
  static const QRegularExpression comparedEqual = compiled( R"(feature\.(\w+)\s*==\s*(\d+))" );
  static const QRegularExpression dotted = compiled( R"(\bfeature\.(\w+)\b)" );
  static const QRegularExpression indexed = compiled( R"(\bfeature\[['"](\!?\w+)['"]\])" );
  static const QRegularExpression comparedNumber = compiled( R"(feature\.(\w+)\s*[><]=?\s*[\d.]+)" );
  static const QRegularExpression comparedContext = compiled( R"(feature\.(\w+)\s*[><]=?\s*contextParameters\.)" );
  static const QRegularExpression subscripted = compiled( R"(feature\.(\w+)\s*\[\s*\d+\s*\](?!\s*\.))" );
  static const QRegularExpression orEmpty = compiled( R"(feature\.(\w+)\s+or\s+\{\s*\})" );

  const QSet<QString> &skip = nonAttributeNames();

  for ( auto it = comparedEqual.globalMatch( text ); it.hasNext(); )
  {
    const QString name = it.next().captured( 1 );
    if ( skip.contains( name ) )
      continue;
    AttributeUsage &usage = info.usageFor( name );
    if ( usage.kind == AttributeUsageKind::Mentioned )
      usage.kind = AttributeUsageKind::ComparedEqual;
  }
  // Catches reads that no other pattern classifies; a usage that already exists keeps its kind,
  // since usageFor only looks it up.
  for ( auto it = dotted.globalMatch( text ); it.hasNext(); )
  {
    const QString name = it.next().captured( 1 );
    if ( !skip.contains( name ) )
      info.usageFor( name );
  }
  for ( auto it = indexed.globalMatch( text ); it.hasNext(); )
  {
    const QString name = withoutBang( it.next().captured( 1 ) );
    if ( !skip.contains( name ) )
      info.usageFor( name );
  }

  // An equality or list reading found earlier outranks an ordered comparison, so only a bare
  // mention is raised.
  auto ordered = [&info]( const QString &name ) {
    AttributeUsage &usage = info.usageFor( name );
    if ( usage.kind == AttributeUsageKind::Mentioned )
      usage.kind = AttributeUsageKind::ComparedOrdered;
  };
  for ( auto it = comparedNumber.globalMatch( text ); it.hasNext(); )
  {
    const QString name = it.next().captured( 1 );
    if ( !skip.contains( name ) )
      ordered( name );
  }
  for ( auto it = comparedContext.globalMatch( text ); it.hasNext(); )
    ordered( it.next().captured( 1 ) );

  // A subscript or an "or {}" default outranks equality with a number, but leaves ComparedOrdered
  // as it is.
  auto list = [&info]( const QString &name ) {
    AttributeUsage &usage = info.usageFor( name );
    if ( usage.kind == AttributeUsageKind::Mentioned || usage.kind == AttributeUsageKind::ComparedEqual )
      usage.kind = AttributeUsageKind::List;
  };
  // The pattern's lookahead rejects a subscript followed by a dot: "feature.zone[1]" counts as a
  // list here, while "feature.zone[1].value" is left to scanComplexAttributeReads.
  for ( auto it = subscripted.globalMatch( text ); it.hasNext(); )
  {
    const QString name = it.next().captured( 1 );
    if ( !skip.contains( name ) )
      list( name );
  }
  for ( auto it = orEmpty.globalMatch( text ); it.hasNext(); )
    list( it.next().captured( 1 ) );
}

void scanComplexAttributeReads( const QString &text, RuleInfo &info )
{
  static const QRegularExpression subField = compiled( R"(feature\.(\w+)\s*\[\s*\d+\s*\]\s*\.\s*(\w+))" );
  static const QRegularExpression iterated = compiled( R"(ipairs\s*\(\s*feature\.(\w+)\s*\))" );

  // Reading a field of an element is the strongest evidence, so Complex replaces any kind set
  // before. Iterating with ipairs, below, fits plain lists too and therefore raises only a bare
  // mention.
  for ( auto it = subField.globalMatch( text ); it.hasNext(); )
    info.usageFor( it.next().captured( 1 ) ).kind = AttributeUsageKind::Complex;
  for ( auto it = iterated.globalMatch( text ); it.hasNext(); )
  {
    AttributeUsage &usage = info.usageFor( it.next().captured( 1 ) );
    if ( usage.kind == AttributeUsageKind::Mentioned )
      usage.kind = AttributeUsageKind::Complex;
  }
}

} // namespace

const AttributeUsage *RuleInfo::findUsage( const QString &attributeName ) const
{
  for ( const AttributeUsage &usage : attributeUsages )
  {
    if ( usage.name.compare( attributeName, Qt::CaseInsensitive ) == 0 )
      return &usage;
  }
  return nullptr;
}

// Matches names as findUsage does, so a record holds one usage per name ignoring case, under the
// spelling seen first. The reference points into the list: do not keep it across another call,
// which may append.
AttributeUsage &RuleInfo::usageFor( const QString &attributeName )
{
  for ( AttributeUsage &usage : attributeUsages )
  {
    if ( usage.name.compare( attributeName, Qt::CaseInsensitive ) == 0 )
      return usage;
  }
  AttributeUsage usage;
  usage.name = attributeName;
  attributeUsages.append( usage );
  return attributeUsages.last();
}

bool RuleMetadata::scanRulesDirectory( const QString &folder )
{
  if ( scanned )
    return true;

  const QDir dir( folder );
  // Leaves scanned unset, so a later call with a valid folder can still do the scan.
  if ( folder.isEmpty() || !dir.exists() )
    return false;

  // Name order, so that a rule defined in two files resolves the same way on every system.
  const QFileInfoList files = dir.entryInfoList( { QStringLiteral( "*.lua" ) },
                                                 QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase );
  int recorded = 0;
  for ( const QFileInfo &file : files )
  {
    if ( analyseRuleFile( file.absoluteFilePath() ) )
      ++recorded;
  }

  // Collected after all files are read, because a rule met again replaces its earlier record;
  // gathering per file would keep attributes of the replaced one.
  listAttributes.clear();
  for ( const RuleInfo &info : qAsConst( rules ) )
  {
    for ( const AttributeUsage &usage : info.attributeUsages )
    {
      if ( usage.isListLike() )
        listAttributes.insert( usage.name.toLower() );
    }
  }

  // Set even when no rule was recorded: that call returns false, and the next returns true without
  // reading anything.
  scanned = true;
  return recorded > 0;
}

bool RuleMetadata::analyseRuleFile( const QString &filePath )
{
  QFile file( filePath );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return false;
  const QString text = QString::fromUtf8( file.readAll() );
  file.close();

  // Only the first function whose first parameter is "feature", with another parameter after it,
  // names the rule. Usages found anywhere in the file, helper functions included, are credited to
  // that name.
  static const QRegularExpression ruleFunction = compiled( R"(function\s+(\w+)\s*\(\s*feature\s*,)" );
  const QRegularExpressionMatch match = ruleFunction.match( text );
  if ( !match.hasMatch() )
    return false;

  const QString ruleName = match.captured( 1 );
  if ( skippedRuleNames().contains( ruleName ) )
    return false;

  RuleInfo info;
  info.ruleName = ruleName;
  scanContainsCalls( text, info );
  scanAttributeReads( text, info );
  scanComplexAttributeReads( text, info );

  // Replaces an earlier record of the same name, so the last file in name order wins.
  rules.insert( ruleName, info );
  return true;
}

const RuleInfo *RuleMetadata::ruleInfo( const QString &ruleName ) const
{
  const auto it = rules.constFind( ruleName );
  return it == rules.constEnd() ? nullptr : &it.value();
}

bool RuleMetadata::isListAttribute( const QString &ruleName, const QString &attributeName ) const
{
  // The rule's own usage is final even when it says no. If rule A only has "feature.x == 3" and
  // rule B has contains(2, feature.x), x is no list for A, but is one for a rule that never
  // mentions it.
  if ( const RuleInfo *info = ruleInfo( ruleName ) )
  {
    if ( const AttributeUsage *usage = info->findUsage( attributeName ) )
      return usage->isListLike();
  }
  // The set holds lower-case names, so the query must be lowered as well.
  return listAttributes.contains( attributeName.toLower() );
}

bool RuleMetadata::isListAttributeInRule( const QString &ruleName, const QString &attributeName ) const
{
  const RuleInfo *info = ruleInfo( ruleName );
  if ( !info )
    return false;
  const AttributeUsage *usage = info->findUsage( attributeName );
  return usage && usage->isListLike();
}
