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
} // namespace

void RuleFailureSummary::add( const PortrayalEngine::RuleFailures &failures )
{
  failedModules = std::max( failedModules, failures.failedModules );
  fallbackFeatures += failures.fallbackFeatures;
  for ( const PortrayalEngine::RuleFailure &module : failures.modules )
  {
    const bool known = std::any_of( modules.cbegin(), modules.cend(),
                                    [&module]( const PortrayalEngine::RuleFailure &other ) { return other.name == module.name; } );
    if ( !known )
      modules.append( module );
  }
  for ( const PortrayalEngine::RuleFailure &rule : failures.rules )
  {
    auto it = rules.find( rule.name );
    if ( it == rules.end() )
      rules.insert( rule.name, rule );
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
  QStringList lines;
  for ( const PortrayalEngine::RuleFailure &module : modules )
    lines << QStringLiteral( "%1: %2" ).arg( module.name, shortError( module.error ) );
  if ( !lines.isEmpty() )
    parts << tr( "Rule modules that did not load:\n%1" ).arg( listed( lines ) );
  lines.clear();
  for ( const PortrayalEngine::RuleFailure &rule : rules )
    lines << ( rule.features == 1 ? tr( "%1 (1 feature): %2" ).arg( rule.name, shortError( rule.error ) )
                                  : tr( "%1 (%2 features): %3" ).arg( rule.name, QString::number( rule.features ), shortError( rule.error ) ) );
  if ( !lines.isEmpty() )
    parts << tr( "Rules that failed:\n%1" ).arg( listed( lines ) );
  return parts.join( QLatin1String( "\n\n" ) );
}
