// pc-inspect DIR [TOKEN...]: loads a portrayal catalogue folder the way the viewer does and
// prints what it found as "key: value" lines (colours of the given tokens, NODTA by default).
// Any part of the catalogue that fails to load makes the exit status 1, with the reason on
// the standard error stream.

#include "portrayal/catalogue/AreaFillLibrary.h"
#include "portrayal/catalogue/ColorProfile.h"
#include "portrayal/catalogue/ContextParameter.h"
#include "portrayal/catalogue/LineStyleLibrary.h"
#include "portrayal/catalogue/PortrayalCatalogue.h"
#include "portrayal/catalogue/SymbolLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace
{
const QString INDEX_FILE = QStringLiteral( "portrayal_catalogue.xml" );

QTextStream &out()
{
  // One stream serves all output, so the lines share a buffer and keep their order.
  static QTextStream stream( stdout );
  return stream;
}

// Prints the reasons of a failed load on the standard error stream; the exit status.
int exitStatus( const QStringList &failures )
{
  // The buffered lines go out before the reasons are written, so on a shared terminal the reasons
  // come after the output they explain.
  out().flush();
  QTextStream err( stderr );
  for ( const QString &failure : failures )
    err << "pc-inspect: " << failure << '\n';
  return failures.isEmpty() ? 0 : 1;
}

void print( const QString &key, const QString &value )
{
  out() << key << ": " << value << '\n';
}

QString number( double value )
{
  // The default format keeps six significant digits: 0.32 stays 0.32, and 1234567 becomes
  // 1.23457e+06.
  return QString::number( value );
}

QString boolText( bool value )
{
  return value ? QStringLiteral( "true" ) : QStringLiteral( "false" );
}

QString fillTypeName( AreaFill::Type type )
{
  switch ( type )
  {
    case AreaFill::Type::ColorFill:
      return QStringLiteral( "ColorFill" );
    case AreaFill::Type::SymbolFill:
      return QStringLiteral( "SymbolFill" );
    case AreaFill::Type::HatchFill:
      return QStringLiteral( "HatchFill" );
    case AreaFill::Type::PixmapFill:
      return QStringLiteral( "PixmapFill" );
    // None leaves the switch for the return at the end, which also serves a value outside the
    // enumerators. Without a default label a compiler can warn when a new type has no case here.
    case AreaFill::Type::None:
      break;
  }
  return QStringLiteral( "None" );
}

QString crsName( AreaFill::Crs crs )
{
  switch ( crs )
  {
    case AreaFill::Crs::GlobalGeometry:
      return QStringLiteral( "GlobalGeometry" );
    case AreaFill::Crs::LocalGeometry:
      return QStringLiteral( "LocalGeometry" );
    case AreaFill::Crs::Unset:
      break;
  }
  return QStringLiteral( "Unset" );
}

QString describeStyle( const LineStyle &style )
{
  // The four texts fill %1 to %4 in one pass, then each count takes the lowest marker left, dashes
  // %5 and symbols %6, so the order of the calls matters. An empty pen colour prints as "-" to
  // keep its place visible.
  return QStringLiteral( "pen %1 %2, offset %3, interval %4, dashes %5, symbols %6" )
         .arg( number( style.penWidth ), style.penColor.isEmpty() ? QStringLiteral( "-" ) : style.penColor, number( style.offset ),
               number( style.intervalLength ) )
         .arg( style.dashes.size() )
         .arg( style.symbols.size() );
}

template <typename T>
QStringList sortedKeys( const QHash<QString, T> &table )
{
  // QHash keeps no dependable order; sorting makes the output of two runs comparable.
  QStringList keys = table.keys();
  std::sort( keys.begin(), keys.end() );
  return keys;
}

// The catalogue folder itself, or a folder that holds it as "PortrayalCatalog".
QString catalogueFolder( const QString &given )
{
  const QDir dir( given );
  // The given folder wins when both places hold an index. When neither does, it is returned as it
  // is, and the load in main() fails with that path in the message.
  if ( !dir.exists( INDEX_FILE ) && dir.exists( QStringLiteral( "PortrayalCatalog/" ) + INDEX_FILE ) )
    return dir.filePath( QStringLiteral( "PortrayalCatalog" ) );
  return dir.path();
}
}

int main( int argc, char *argv[] )
{
  QCoreApplication app( argc, argv );
  QStringList args = app.arguments().mid( 1 );
  // takeFirst() removes the folder from args, so what remains afterwards is the list of tokens.
  // Tokens can therefore be given only after a folder.
  const QString given = args.isEmpty() ? PortrayalCatalogue::folderIn( app.applicationDirPath() )
                                       : args.takeFirst();
  QStringList tokens = args;
  if ( tokens.isEmpty() )
    tokens << QStringLiteral( "NODTA" );

  const QString root = catalogueFolder( given );
  const QDir rootDir( root );
  const QString indexPath = rootDir.filePath( INDEX_FILE );
  // Printed before anything is loaded, so that a failed run also shows which folder was tried.
  print( QStringLiteral( "catalogue" ), QDir::cleanPath( rootDir.absolutePath() ) );

  PortrayalCatalogue catalogue;
  const bool indexLoaded = catalogue.load( indexPath );
  ContextParameterList contextParameters;
  // The context parameters come from the same index file, and reading them is not tried once the
  // index itself has failed.
  const bool contextLoaded = indexLoaded && contextParameters.load( indexPath );
  print( QStringLiteral( "indexLoaded" ), boolText( indexLoaded ) );
  print( QStringLiteral( "contextLoaded" ), boolText( contextLoaded ) );
  QStringList failures;
  // Without an index there is nothing left to check, so this failure ends the run at once; the
  // later ones are collected, and one run can report several.
  if ( !indexLoaded )
  {
    print( QStringLiteral( "error" ), QStringLiteral( "cannot load %1" ).arg( indexPath ) );
    return exitStatus( { QStringLiteral( "cannot load %1" ).arg( indexPath ) } );
  }
  if ( !contextLoaded )
    failures << QStringLiteral( "no context parameters in %1" ).arg( indexPath );

  print( QStringLiteral( "productId" ), catalogue.productId );
  print( QStringLiteral( "version" ), catalogue.version );
  print( QStringLiteral( "symbols" ), QString::number( catalogue.symbols.size() ) );
  print( QStringLiteral( "lineStyles" ), QString::number( catalogue.lineStyles.size() ) );
  print( QStringLiteral( "areaFills" ), QString::number( catalogue.areaFills.size() ) );
  print( QStringLiteral( "colorProfiles" ), QString::number( catalogue.colorProfiles.size() ) );
  print( QStringLiteral( "ruleFiles" ), QString::number( catalogue.ruleFiles.size() ) );

  // The folder and file name are joined with no separator added, so each folder text has to end in
  // its own slash for the path to resolve. Entries are counted, not distinct files: two ids that
  // share one absent file add two to listedFiles and two to missingFiles.
  QStringList listed;
  for ( const QString &id : sortedKeys( catalogue.symbols ) )
    listed << catalogue.symbolsDir + catalogue.symbols.value( id ).fileName;
  for ( const QString &id : sortedKeys( catalogue.lineStyles ) )
    listed << catalogue.lineStylesDir + catalogue.lineStyles.value( id ).fileName;
  for ( const QString &id : sortedKeys( catalogue.areaFills ) )
    listed << catalogue.areaFillsDir + catalogue.areaFills.value( id ).fileName;
  for ( const CatalogueItem &item : qAsConst( catalogue.colorProfiles ) )
    listed << catalogue.colorProfilesDir + item.fileName;
  for ( const RuleFileEntry &entry : qAsConst( catalogue.ruleFiles ) )
    listed << catalogue.rulesDir + entry.fileName;
  QStringList missing;
  for ( const QString &relative : qAsConst( listed ) )
  {
    // isFile() is also false for a folder, so an entry with an empty file name, which resolves to
    // the folder alone, is reported as missing.
    if ( !QFileInfo( rootDir.filePath( relative ) ).isFile() )
      missing << relative;
  }
  print( QStringLiteral( "listedFiles" ), QString::number( listed.size() ) );
  print( QStringLiteral( "missingFiles" ), QString::number( missing.size() ) );
  for ( const QString &relative : qAsConst( missing ) )
  {
    print( QStringLiteral( "missingFile" ), relative );
    failures << QStringLiteral( "listed file missing: %1" ).arg( relative );
  }

  print( QStringLiteral( "mainRule" ), catalogue.mainRulePath() );
  print( QStringLiteral( "colorProfile" ), catalogue.colorProfilePath() );

  // The count is printed after a failed load too, so read it together with contextLoaded.
  print( QStringLiteral( "contextParameters" ), QString::number( contextParameters.parameters.size() ) );
  for ( const ContextParameter &parameter : qAsConst( contextParameters.parameters ) )
    print( QStringLiteral( "contextParameter.%1" ).arg( parameter.id ),
           contextParameterTypeName( parameter.type ) + QLatin1Char( ' ' ) + parameter.defaultValue );

  ColorProfile profile;
  const QString profilePath = catalogue.colorProfilePath();
  // The empty path is ruled out first because filePath() would turn it into the catalogue folder
  // itself, which is no profile to load.
  const bool profileLoaded = !profilePath.isEmpty() && profile.load( rootDir.filePath( profilePath ) );
  print( QStringLiteral( "colorProfileLoaded" ), boolText( profileLoaded ) );
  if ( !profileLoaded )
    failures << QStringLiteral( "colour profile '%1' not loaded" ).arg( profilePath );
  // The palette and colour lines follow even when the profile did not load; colorProfileLoaded
  // tells whether they mean anything.
  print( QStringLiteral( "palette" ), ColorProfile::paletteName( profile.palette ) );
  print( QStringLiteral( "dayColors" ), QString::number( profile.colors.size() ) );
  for ( const QString &token : qAsConst( tokens ) )
  {
    const QColor color = profile.color( token );
    // An invalid QColor also has 0 for red, green and blue, so the isValid() test is what tells an
    // unknown token, printed as "none", from black, printed as "0,0,0".
    print( QStringLiteral( "color.%1" ).arg( token.toUpper() ),
           color.isValid() ? QStringLiteral( "%1,%2,%3" ).arg( color.red() ).arg( color.green() ).arg( color.blue() )
                           : QStringLiteral( "none" ) );
  }

  SymbolLibrary symbolLibrary;
  if ( !symbolLibrary.load( catalogue, root ) )
    failures << QStringLiteral( "symbol library not loaded" );
  print( QStringLiteral( "symbolFiles" ), QString::number( symbolLibrary.files.size() ) );
  // A path relative to the catalogue keeps this line the same wherever the folder lies.
  print( QStringLiteral( "fallbackSymbol" ), QDir( root ).relativeFilePath( symbolLibrary.fallbackSymbolFile() ) );

  LineStyleLibrary lineStyles;
  if ( !lineStyles.load( catalogue, root, true ) )
    failures << QStringLiteral( "line styles not loaded" );
  // The ids are gathered first because the line with their count comes before the lines that
  // describe them.
  QStringList composites;
  for ( const QString &id : sortedKeys( lineStyles.styles ) )
  {
    if ( lineStyles.styles.value( id ).composite )
      composites << id;
  }
  print( QStringLiteral( "lineStylesLoaded" ), QString::number( lineStyles.styles.size() ) );
  print( QStringLiteral( "compositeLineStyles" ), QString::number( composites.size() ) );
  for ( const QString &id : qAsConst( composites ) )
  {
    // The id was just taken from the same library, which is why the pointer is used without a null
    // test; a lookup by a fixed id needs one, as for DIAMOND1 below.
    const LineStyle *style = lineStyles.find( id );
    print( QStringLiteral( "lineStyle.%1" ).arg( id ), QStringLiteral( "composite, %1 components, %2" )
           .arg( style->components.size() ).arg( describeStyle( *style ) ) );
    // Each component is printed under its own id, not that of the composite, and only one level
    // deep.
    for ( const LineStyle &component : style->components )
      print( QStringLiteral( "lineStyle.%1" ).arg( component.id ), describeStyle( component ) );
  }

  AreaFillLibrary areaFills;
  if ( !areaFills.load( catalogue, root, true ) )
    failures << QStringLiteral( "area fills not loaded" );
  print( QStringLiteral( "areaFillsLoaded" ), QString::number( areaFills.fills.size() ) );
  QStringList typeCounts;
  // The fixed list sets the order of the output and has to name every type, or the counts would no
  // longer add up to areaFillsLoaded. Types without fills are left out: two symbol fills and one
  // hatch fill give "SymbolFill 2, HatchFill 1".
  for ( const AreaFill::Type type : { AreaFill::Type::None, AreaFill::Type::ColorFill, AreaFill::Type::SymbolFill,
                                      AreaFill::Type::HatchFill, AreaFill::Type::PixmapFill } )
  {
    const int count = int( std::count_if( areaFills.fills.cbegin(), areaFills.fills.cend(),
                                          [type]( const AreaFill &fill ) { return fill.type == type; } ) );
    if ( count > 0 )
      typeCounts << QStringLiteral( "%1 %2" ).arg( fillTypeName( type ) ).arg( count );
  }
  print( QStringLiteral( "areaFillTypes" ), typeCounts.join( QStringLiteral( ", " ) ) );
  // A catalogue without this fill just prints no such lines; its absence is not counted as a
  // failure.
  if ( const AreaFill *diamond = areaFills.find( QStringLiteral( "DIAMOND1" ) ) )
  {
    print( QStringLiteral( "areaFill.DIAMOND1.type" ), fillTypeName( diamond->type ) );
    print( QStringLiteral( "areaFill.DIAMOND1.areaCRS" ), crsName( diamond->areaCRS ) );
    print( QStringLiteral( "areaFill.DIAMOND1.symbol" ), diamond->symbolReference );
    print( QStringLiteral( "areaFill.DIAMOND1.v1" ), QStringLiteral( "%1, %2" ).arg( number( diamond->vector1X ), number( diamond->vector1Y ) ) );
    print( QStringLiteral( "areaFill.DIAMOND1.v2" ), QStringLiteral( "%1, %2" ).arg( number( diamond->vector2X ), number( diamond->vector2Y ) ) );
    print( QStringLiteral( "areaFill.DIAMOND1.clip" ), boolText( diamond->clipSymbols ) );
  }

  return exitStatus( failures );
}
