#include "app/RuleFailureSummary.h"

#include "diagnostics/LineText.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace
{
QString tr( const char *text )
{
  return QCoreApplication::translate( "RuleFailureSummary", text );
}

// The line of a Lua error that names the rule file and line, with the file's folder left out.
QString shortError( const QString &error )
{
  // Lua puts "path/Name.lua:line:" before the message, its folder cut short where the path is
  // long; a module that did not load says first which file it read.
  static const QRegularExpression fileAndLine( QStringLiteral( "[^\\s'\"]*/([^/\\s'\"]+\\.lua:\\d+:)" ) );
  const QStringList lines = error.split( QLatin1Char( '\n' ), Qt::SkipEmptyParts );
  QString line = lines.value( 0 ).trimmed();
  for ( const QString &candidate : lines )
  {
    if ( candidate.contains( fileAndLine ) )
    {
      line = candidate.trimmed();
      break;
    }
  }
  line.replace( fileAndLine, QStringLiteral( "\\1" ) );
  // What is left of the rule's text stays on its line of the box.
  line = LineText::escaped( line );
  constexpr int longest = 200;
  return line.size() > longest ? line.left( longest ) + QStringLiteral( "..." ) : line;
}

// The first RuleFailureSummary::Listed lines, then how many more there are.
QString listed( QStringList lines )
{
  if ( lines.size() > RuleFailureSummary::Listed )
  {
    const int more = lines.size() - RuleFailureSummary::Listed;
    lines = lines.mid( 0, RuleFailureSummary::Listed ) << tr( "... and %1 more" ).arg( more );
  }
  return lines.join( QLatin1Char( '\n' ) );
}

// One list per dataset, in the order of their names: \a title over the lines of no dataset (the
// set-up's), \a titleIn, filled with the dataset's file name, over each dataset's.
QStringList listsByDataset( const QMap<QString, QStringList> &byDataset, const QString &title, const QString &titleIn )
{
  QStringList parts;
  for ( auto group = byDataset.cbegin(); group != byDataset.cend(); ++group )
    parts << ( group.key().isEmpty() ? title : titleIn.arg( group.key() ) ) + QLatin1Char( '\n' ) + listed( group.value() );
  return parts;
}
} // namespace

void RuleFailureSummary::add( const PortrayalEngine::RuleFailures &failures )
{
  failedModules = std::max( failedModules, failures.failedModules );
  fallbackFeatures += failures.fallbackFeatures;
  for ( const PortrayalEngine::RuleFailure &module : failures.modules )
  {
    const bool known = std::any_of( modules.cbegin(), modules.cend(), [&module]( const PortrayalEngine::RuleFailure &other ) {
      return other.name == module.name && other.dataset == module.dataset;
    } );
    if ( !known )
      modules.append( module );
  }
  for ( const PortrayalEngine::RuleFailure &rule : failures.rules )
  {
    const QPair<QString, QString> key( rule.dataset, rule.name );
    auto it = rules.find( key );
    if ( it == rules.end() )
      rules.insert( key, rule );
    else
      it->features += rule.features;
  }
}

QString RuleFailureSummary::text( const QString &logPath ) const
{
  QStringList parts;
  parts << tr( "Portrayal rules failed: rule modules that did not load: %1; features drawn with the default portrayal "
               "because their rule failed: %2 (see %3)." )
             .arg( QString::number( failedModules ), QString::number( fallbackFeatures ), logPath );
  // With several datasets open, each failure is told under the dataset it failed on.
  QMap<QString, QStringList> lines;
  for ( const PortrayalEngine::RuleFailure &module : modules )
    lines[module.dataset] << QStringLiteral( "%1: %2" ).arg( module.name, shortError( module.error ) );
  parts << listsByDataset( lines, tr( "Rule modules that did not load:" ), tr( "Rule modules that did not load in %1:" ) );
  lines.clear();
  for ( const PortrayalEngine::RuleFailure &rule : rules )
    lines[rule.dataset] << ( rule.features == 1 ? tr( "%1 (1 feature): %2" ).arg( rule.name, shortError( rule.error ) )
                                                : tr( "%1 (%2 features): %3" ).arg( rule.name, QString::number( rule.features ), shortError( rule.error ) ) );
  parts << listsByDataset( lines, tr( "Rules that failed:" ), tr( "Rules that failed in %1:" ) );
  return parts.join( QLatin1String( "\n\n" ) );
}
