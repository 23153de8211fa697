/*
 * Writes copies of SVG symbols in which class names are replaced by plain colour attributes, and
 * reads symbol sizes and pivots from SVG text. Both colorize methods build a key, try cachedCopy
 * and otherwise call makeCopy, which runs rewrite and stores the file; rewrite hands each element
 * with a class to applyClassRules. Three layers save work: paths by key, rewritten bytes shared
 * under a mutex, and files kept on disk. An empty path means that no copy could be made. The
 * geometry functions do not depend on the colorizer object.
 */
#include "renderer/SvgColorizer.h"

#include "portrayal/catalogue/CatalogueXml.h"
#include "portrayal/catalogue/ColorProfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace
{
// Class names of helper shapes. An element carrying one of them is hidden only if it has no stroke
// or fill class as well.
const QString kHidden[] = { QStringLiteral( "layout" ), QStringLiteral( "symbolBox" ), QStringLiteral( "svgBox" ),
                            QStringLiteral( "pivotPoint" ) };

const QRegularExpression &whitespaceRuns()
{
  static const QRegularExpression re( QStringLiteral( "\\s+" ) );
  return re;
}

// Deletes every "<?xml-stylesheet ... ?>" at the byte level; an unclosed one ends the removal.
QByteArray stripStylesheets( QByteArray bytes )
{
  const QByteArray open( "<?xml-stylesheet" );
  const QByteArray close( "?>" );
  for ( ;; )
  {
    const int start = bytes.indexOf( open );
    if ( start < 0 )
      break;
    // Searching from the opening mark skips the end of an XML declaration before it. With start 10
    // and end 40, 32 bytes go, the closing two included. Each pass removes one instruction, so the
    // loop ends.
    const int end = bytes.indexOf( close, start );
    if ( end < 0 )
      break;
    bytes.remove( start, end + close.size() - start );
  }
  return bytes;
}

//! An element's attributes and namespace declarations as sorted (name, value) pairs.
std::vector<std::pair<QString, QString>> sortedAttributes( const QXmlStreamReader &reader )
{
  std::vector<std::pair<QString, QString>> pairs;
  for ( const QXmlStreamAttribute &attribute : reader.attributes() )
    pairs.emplace_back( attribute.qualifiedName().toString(), attribute.value().toString() );
  for ( const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations() )
    pairs.emplace_back( QStringLiteral( "xmlns:" ) + declaration.prefix(), declaration.namespaceUri().toString() );
  // Sorting both sides makes attribute order irrelevant when the lists are compared.
  std::sort( pairs.begin(), pairs.end() );
  return pairs;
}

/**
 * Whether two documents hold the same markup whatever the order of each element's attributes:
 * the DOM writes them in an order that changes from process to process, and an unchanged copy
 * must not be written again (a safe write waits for the disk).
 */
bool sameDocument( const QByteArray &a, const QByteArray &b )
{
  if ( a == b )
    return true;
  QXmlStreamReader left( a );
  QXmlStreamReader right( b );
  left.setNamespaceProcessing( false );
  right.setNamespaceProcessing( false );
  while ( !left.atEnd() && !right.atEnd() )
  {
    const QXmlStreamReader::TokenType token = left.readNext();
    // Both readers move one token at a time and the first difference ends the comparison. Text
    // between elements counts too, so a change of indentation makes the documents differ.
    if ( right.readNext() != token || left.qualifiedName() != right.qualifiedName() || left.text() != right.text()
         || left.processingInstructionTarget() != right.processingInstructionTarget()
         || left.processingInstructionData() != right.processingInstructionData() )
      return false;
    if ( token == QXmlStreamReader::StartElement && sortedAttributes( left ) != sortedAttributes( right ) )
      return false;
  }
  // Both must end together and without a parse error; a damaged file on disk counts as different
  // and gets written again.
  return left.atEnd() && right.atEnd() && !left.hasError() && !right.hasError();
}

// Copy name "<base name>_<first 12 hex digits of the MD5 of seed>.svg".
QString copyFileName( const QString &svgPath, const QByteArray &seed )
{
  // The seed separates symbols that have the same base name but come from other folders or use
  // other overrides. baseName() stops at the first dot, so "a.b.svg" gives a name starting with
  // "a_".
  const QByteArray digest = QCryptographicHash::hash( seed, QCryptographicHash::Md5 ).toHex().toLower();
  return QStringLiteral( "%1_%2.svg" ).arg( QFileInfo( svgPath ).baseName(), QString::fromLatin1( digest.left( 12 ) ) );
}
} // namespace

// Only the pointer to the profile is kept, so the profile must outlive the use of this object.
// Null is allowed: the palette letter is then D and no token finds a colour.
SvgColorizer::SvgColorizer( const ColorProfile *profile )
  : colorProfile( profile )
{
  QString base = QStandardPaths::writableLocation( QStandardPaths::CacheLocation );
  if ( base.isEmpty() )
    base = QDir::tempPath();
  cacheFolder = QDir( base ).filePath( QStringLiteral( "S101ColorizedSVG" ) );
  // A folder that cannot be made shows later as failed writes, and the catalogue files are used.
  QDir().mkpath( cacheFolder );
}

void SvgColorizer::deleteInstance( SvgColorizer **instance )
{
  if ( !instance )
    return;
  // Clearing the caller's pointer makes a second call harmless, since deleting null does nothing.
  delete *instance;
  *instance = nullptr;
}

QString SvgColorizer::paletteLetter() const
{
  if ( colorProfile && colorProfile->palette == ColorProfile::Dusk )
    return QStringLiteral( "K" );
  if ( colorProfile && colorProfile->palette == ColorProfile::Night )
    return QStringLiteral( "N" );
  return QStringLiteral( "D" );
}

QString SvgColorizer::colorize( const QString &svgPath, const QString &strokeOverride, const QString &fillOverride )
{
  // The overrides here are finished colour values that are written into the file as given, unlike
  // those of colorizeWithOverrides, which are tokens looked up in the palette.
  const QString key = svgPath + '|' + strokeOverride + '|' + fillOverride + '|' + paletteLetter();
  const QString cached = cachedCopy( key );
  if ( !cached.isEmpty() )
    return cached;
  // Palettes share a copy name: the letter only separates the in-memory keys.
  const QByteArray seed = svgPath.toUtf8() + '|' + strokeOverride.toUtf8() + '|' + fillOverride.toUtf8();
  return makeCopy( key, svgPath, seed, false, strokeOverride, fillOverride, QString(), {} );
}

QString SvgColorizer::colorizeWithOverrides( const QString &svgPath, const QString &colorOverride,
                                             const QHash<QString, QString> &tokenMap )
{
  // Sorted, so that one map gives one key and one file name in every run.
  QStringList tokens = tokenMap.keys();
  std::sort( tokens.begin(), tokens.end() );
  QString pairs;
  for ( const QString &token : qAsConst( tokens ) )
    pairs += token + '=' + tokenMap.value( token ) + ';';
  const QString key = svgPath + QStringLiteral( "|all=" ) + colorOverride + QStringLiteral( "|map=" ) + pairs + '|'
                      + paletteLetter();
  const QString cached = cachedCopy( key );
  if ( !cached.isEmpty() )
    return cached;
  // The whole key is the name seed here, so the palette letter takes part in the file name. A map
  // of B to C and A to D enters the key as "A=D;B=C;".
  return makeCopy( key, svgPath, key.toUtf8(), true, QString(), QString(), colorOverride, tokenMap );
}

QString SvgColorizer::cachedCopy( const QString &key )
{
  const auto it = cache.constFind( key );
  if ( it == cache.constEnd() )
    return QString();
  // The file may have been deleted since it was noted. The stale entry is then dropped and the
  // empty result sends the caller on to makeCopy.
  if ( QFileInfo::exists( it.value() ) )
    return it.value();
  cache.remove( key );
  return QString();
}

QString SvgColorizer::makeCopy( const QString &key, const QString &svgPath, const QByteArray &nameSeed,
                                bool overrideMode, const QString &strokeOverride, const QString &fillOverride,
                                const QString &colorOverride, const QHash<QString, QString> &tokenMap )
{
  QFile source( svgPath );
  if ( !source.open( QIODevice::ReadOnly ) )
    return QString();
  const QByteArray bytes = source.readAll();

  // A rewrite depends only on the bytes, the overrides and the palette's colours: every build
  // asks again for the symbols of the last one, and parsing is most of a copy's cost.
  static QHash<QByteArray, QByteArray> rewrites;
  // Layers may be built on several threads at once; the copies' files are written whole (QSaveFile).
  static std::mutex rewritesMutex;
  // The mode mark separates plain from override rewrites, the palette signature covers the colours
  // themselves and the bytes cover an edited source file. The key holds the path, so equal files
  // at two paths are rewritten separately.
  QCryptographicHash digest( QCryptographicHash::Md5 );
  digest.addData( overrideMode ? "o\n" : "p\n" );
  digest.addData( key.toUtf8() );
  digest.addData( paletteSignature() );
  digest.addData( bytes );
  const QByteArray memoKey = digest.result();
  QByteArray rewritten;
  bool known = false;
  {
    const std::lock_guard<std::mutex> lock( rewritesMutex );
    const auto memo = rewrites.constFind( memoKey );
    known = memo != rewrites.constEnd();
    if ( known )
      rewritten = memo.value();
  }
  if ( !known )
  {
    // Rewritten outside the lock: the other threads' copies need not wait for this one.
    rewritten = rewrite( bytes, overrideMode, strokeOverride, fillOverride, colorOverride, tokenMap );
    // Two threads may both miss and rewrite the same symbol. The later insert replaces the earlier
    // one with equivalent markup, so the only cost is the repeated work.
    const std::lock_guard<std::mutex> lock( rewritesMutex );
    rewrites.insert( memoKey, rewritten );
  }
  if ( rewritten.isEmpty() )
    return QString();

  const QString path = QDir( cacheFolder ).filePath( copyFileName( svgPath, nameSeed ) );
  // A copy from an earlier build or run that is already right is kept: a safe write costs a sync to disk.
  QFile existing( path );
  // Reordering attributes does not change a document's length, so comparing sizes first is cheap
  // and does not reject a copy that differs only in that order.
  if ( existing.open( QIODevice::ReadOnly ) && existing.size() == rewritten.size() && sameDocument( existing.readAll(), rewritten ) )
  {
    cache.insert( key, path );
    return path;
  }
  // Closed before the new file takes its place, because Windows does not let an open file be
  // replaced.
  existing.close();

  // Written whole or not at all: a failed or short write leaves no copy to draw from.
  QSaveFile copy( path );
  if ( !copy.open( QIODevice::WriteOnly ) )
    return QString();
  // Returning before commit() makes QSaveFile drop its temporary file, and an older copy at the
  // path stays untouched. The key is not cached on failure, so the next call tries again.
  if ( copy.write( rewritten ) != rewritten.size() || !copy.commit() )
    return QString();
  cache.insert( key, path );
  return path;
}

QByteArray SvgColorizer::rewrite( const QByteArray &svg, bool overrideMode, const QString &strokeOverride,
                                  const QString &fillOverride, const QString &colorOverride,
                                  const QHash<QString, QString> &tokenMap ) const
{
  if ( svg.isEmpty() )
    return QByteArray();

  const QByteArray stripped = stripStylesheets( svg );
  QDomDocument document;
  // A document nested too deeply or not parsable is returned with its original bytes, stylesheet
  // line included, so its copy is the same as the source.
  if ( !CatalogueXml::withinNesting( stripped ) || !document.setContent( stripped, false ) )
    return svg;

  // The copy is written as UTF-8 whatever encoding the source declares: it takes a declaration of its own.
  QDomNode node = document.firstChild();
  while ( !node.isNull() )
  {
    // The next node is fetched first, because a removed node no longer has siblings to go on from.
    const QDomNode next = node.nextSibling();
    if ( node.isProcessingInstruction()
         && ( node.toProcessingInstruction().target() == QLatin1String( "xml-stylesheet" )
              || node.toProcessingInstruction().target() == QLatin1String( "xml" ) ) )
      document.removeChild( node );
    node = next;
  }
  document.insertBefore( document.createProcessingInstruction( QStringLiteral( "xml" ),
                                                               QStringLiteral( "version=\"1.0\" encoding=\"UTF-8\"" ) ),
                         document.firstChild() );

  // Parents before children, siblings in document order; a stack, so deep nesting cannot overflow.
  std::vector<QDomElement> pending { document.documentElement() };
  while ( !pending.empty() )
  {
    QDomElement element = pending.back();
    pending.pop_back();
    if ( element.hasAttribute( QStringLiteral( "class" ) ) )
      applyClassRules( element, overrideMode, strokeOverride, fillOverride, colorOverride, tokenMap );
    // Children are pushed last to first so that the first one is popped next. For a root with
    // children A and B, A and everything below it is handled before B.
    for ( QDomElement child = element.lastChildElement(); !child.isNull(); child = child.previousSiblingElement() )
      pending.push_back( child );
  }
  return document.toByteArray( 1 );
}

QByteArray SvgColorizer::paletteSignature()
{
  // Computed at the first call and then kept, so the profile's colours are expected to stay
  // unchanged from then on. Tokens are sorted because hash order may vary, which would change the
  // digest for the same palette.
  if ( mPaletteSignature.isEmpty() )
  {
    QCryptographicHash digest( QCryptographicHash::Md5 );
    digest.addData( "palette\n" );
    if ( colorProfile )
    {
      QStringList tokens = colorProfile->colors.keys();
      std::sort( tokens.begin(), tokens.end() );
      for ( const QString &token : qAsConst( tokens ) )
        digest.addData( ( token + '=' + colorProfile->colors.value( token ).name() + ';' ).toUtf8() );
    }
    mPaletteSignature = digest.result();
  }
  return mPaletteSignature;
}

QString SvgColorizer::paletteColor( const QString &token ) const
{
  if ( !colorProfile )
    return QString();
  // An invalid QColor is the sign for a missing colour and becomes an empty string, which callers
  // take as "leave the attribute alone". name() gives the form #rrggbb without alpha.
  const QColor color = colorProfile->color( token, QColor() );
  return color.isValid() ? color.name() : QString();
}

QString SvgColorizer::resolveOverrideColor( const QString &token, const QString &colorOverride,
                                            const QHash<QString, QString> &tokenMap ) const
{
  if ( token.isEmpty() || !colorProfile )
    return QString();
  // One override for all tokens goes first, but only if the palette knows it. Otherwise the token
  // map decides, and a token absent from the map stands for itself: with A mapped to B, A takes
  // B's colour. If the palette lacks B the result is empty, with no return to A's own colour.
  if ( !colorOverride.isEmpty() )
  {
    const QString all = paletteColor( colorOverride );
    if ( !all.isEmpty() )
      return all;
  }
  return paletteColor( tokenMap.value( token, token ) );
}

void SvgColorizer::applyClassRules( QDomElement &element, bool overrideMode, const QString &strokeOverride,
                                    const QString &fillOverride, const QString &colorOverride,
                                    const QHash<QString, QString> &tokenMap ) const
{
  const QStringList tokens = element.attribute( QStringLiteral( "class" ) ).split( whitespaceRuns(), Qt::SkipEmptyParts );
  QString stroke;
  QString fill;
  bool strokeSeen = false;
  bool fillSeen = false;
  bool hidden = false;

  // In plain mode a given override replaces the colour of every token, even one that the palette
  // does not know.
  const auto resolve = [&]( const QString &token, const QString &plainOverride ) {
    if ( overrideMode )
      return resolveOverrideColor( token, colorOverride, tokenMap );
    return plainOverride.isEmpty() ? paletteColor( token ) : plainOverride;
  };

  for ( const QString &token : tokens )
  {
    // The helper names must be tested first: "symbolBox" and "svgBox" begin with s and would
    // otherwise be read as stroke tokens "ymbolBox" and "vgBox".
    if ( std::find( std::begin( kHidden ), std::end( kHidden ), token ) != std::end( kHidden ) )
    {
      hidden = true;
    }
    else if ( token.size() >= 2 && token.startsWith( 's' ) )
    {
      // Set for "sl" as well, which is enough to keep an element with a helper name from being
      // hidden. If several stroke tokens follow each other, the last one decides, even when it
      // resolves to nothing.
      strokeSeen = true;
      const QString rest = token.mid( 1 );
      // "sl" only names the stroke style.
      if ( rest != QLatin1String( "l" ) )
        stroke = resolve( rest, strokeOverride );
    }
    else if ( token.startsWith( 'f' ) )
    {
      const QString rest = token.mid( 1 );
      // "f0" means no fill. Because "none" is not empty, the fill override further down does not
      // replace it.
      if ( rest == QLatin1String( "0" ) )
      {
        fillSeen = true;
        fill = QStringLiteral( "none" );
      }
      else if ( !rest.isEmpty() )
      {
        fillSeen = true;
        fill = resolve( rest, fillOverride );
      }
    }
  }

  // The class attribute stays on a hidden element. parseSvgSymbolGeometry looks for pivotPoint
  // inside a circle's tag, so the name can still be found in a copy.
  if ( hidden && !strokeSeen && !fillSeen )
  {
    element.setAttribute( QStringLiteral( "fill" ), QStringLiteral( "none" ) );
    element.setAttribute( QStringLiteral( "stroke" ), QStringLiteral( "none" ) );
    return;
  }
  if ( !overrideMode )
  {
    // Fills the gaps of an element that has a class but got no colour from it: class "sl" with the
    // stroke override #ff0000 ends with that stroke. Elements without a class are not reached, as
    // rewrite passes them over.
    if ( stroke.isEmpty() && !strokeOverride.isEmpty() )
    {
      stroke = strokeOverride;
      strokeSeen = true;
    }
    if ( fill.isEmpty() && !fillOverride.isEmpty() )
    {
      fill = fillOverride;
      fillSeen = true;
    }
  }
  // A token that resolved to nothing leaves the attribute already on the element, so an unknown
  // colour does not erase the drawing's own.
  if ( strokeSeen && !stroke.isEmpty() )
    element.setAttribute( QStringLiteral( "stroke" ), stroke );
  if ( fillSeen && !fill.isEmpty() )
    element.setAttribute( QStringLiteral( "fill" ), fill );
  // Colours now stand in attributes, and in SVG a style rule matching the class would win over
  // them, so the class has to go.
  element.removeAttribute( QStringLiteral( "class" ) );
}

SvgSymbolGeometry readSvgSymbolGeometry( const QString &svgPath )
{
  // Read once per path for the whole run, failures included.
  static QHash<QString, SvgSymbolGeometry> table;
  static std::mutex tableMutex;
  // The lock is held while the file is read, so two threads asking for one path cause a single
  // read; requests for other paths wait meanwhile. A file changed later keeps its first geometry
  // until the program ends.
  const std::lock_guard<std::mutex> lock( tableMutex );
  const auto known = table.constFind( svgPath );
  if ( known != table.constEnd() )
    return known.value();

  SvgSymbolGeometry geometry;
  QFile file( svgPath );
  if ( file.open( QIODevice::ReadOnly | QIODevice::Text ) )
    geometry = parseSvgSymbolGeometry( QString::fromUtf8( file.readAll() ) );
  table.insert( svgPath, geometry );
  return geometry;
}

// Fills the geometry step by step and returns what it has at the first thing missing or unusable.
// A bad viewBox gives the defaults, while a missing pivot still leaves the size and aspect ratio
// valid.
SvgSymbolGeometry parseSvgSymbolGeometry( const QString &text )
{
  SvgSymbolGeometry geometry;
  static const QRegularExpression viewBoxPattern( QStringLiteral( "viewBox\\s*=\\s*\\\"([^\\\"]+)\\\"" ) );
  const QRegularExpressionMatch viewBox = viewBoxPattern.match( text );
  if ( !viewBox.hasMatch() )
    return geometry;
  const QStringList parts = viewBox.captured( 1 ).split( whitespaceRuns(), Qt::SkipEmptyParts );
  if ( parts.size() < 4 )
    return geometry;
  double numbers[4];
  for ( int i = 0; i < 4; ++i )
  {
    bool ok = false;
    numbers[i] = parts.at( i ).toDouble( &ok );
    // "inf" and "nan" read as numbers too; they would reach the symbol sizes and offsets.
    if ( !ok || !std::isfinite( numbers[i] ) )
      return geometry;
  }
  const double minX = numbers[0];
  const double minY = numbers[1];
  const double width = numbers[2];
  const double height = numbers[3];
  // Zero or negative sizes would spoil the divisions below, and a huge height over a tiny width
  // can overflow to infinity although both numbers are finite.
  if ( !( width > 0.0 ) || !( height > 0.0 ) || !std::isfinite( height / width ) )
    return geometry;
  // A viewBox of "-5 -5 10 20" gives an aspect ratio of 20 / 10 = 2.
  geometry.aspectRatio = height / width;
  geometry.viewBoxWidth = width;
  geometry.viewBoxHeight = height;

  // Excluding the closing bracket keeps the match within one tag, so the name must belong to the
  // circle itself. The first such circle is used.
  static const QRegularExpression circlePattern( QStringLiteral( "<circle[^>]*pivotPoint[^>]*/?>" ) );
  const QRegularExpressionMatch circle = circlePattern.match( text );
  if ( !circle.hasMatch() )
    return geometry;
  static const QRegularExpression cxPattern( QStringLiteral( "cx\\s*=\\s*\\\"([^\\\"]+)\\\"" ) );
  static const QRegularExpression cyPattern( QStringLiteral( "cy\\s*=\\s*\\\"([^\\\"]+)\\\"" ) );
  const QString circleText = circle.captured( 0 );
  const QRegularExpressionMatch cx = cxPattern.match( circleText );
  const QRegularExpressionMatch cy = cyPattern.match( circleText );
  if ( !cx.hasMatch() || !cy.hasMatch() )
    return geometry;
  bool okX = false;
  bool okY = false;
  const double pivotX = cx.captured( 1 ).toDouble( &okX );
  const double pivotY = cy.captured( 1 ).toDouble( &okY );
  if ( !okX || !okY )
    return geometry;
  // The pivot is stored as its offset from the centre of the viewBox, in fractions of width and
  // height. With viewBox "-5 -5 10 20" and the pivot at 0, 0, the centre is 0, 5, which gives 0
  // and -5 / 20 = -0.25.
  const double fractionX = ( pivotX - ( minX + width * 0.5 ) ) / width;
  const double fractionY = ( pivotY - ( minY + height * 0.5 ) ) / height;
  if ( !std::isfinite( fractionX ) || !std::isfinite( fractionY ) )
    return geometry;
  geometry.pivotX = fractionX;
  geometry.pivotY = fractionY;
  // Set last, so the flag is true only when both fractions have been stored.
  geometry.hasPivot = true;
  return geometry;
}

QString makeSymbolKey( const SymbolVariant &variant )
{
  QString tail = variant.colorOverride;
  if ( !variant.colorOverrides.isEmpty() )
  {
    QStringList tokens = variant.colorOverrides.keys();
    // Hash order is not fixed, so sorting gives equal variants equal keys. Symbol A with limits 0
    // and 5000 and a map of Y to Z and W to X gives "A_0_5000_W=X;Y=Z".
    std::sort( tokens.begin(), tokens.end() );
    QStringList pairs;
    for ( const QString &token : qAsConst( tokens ) )
      pairs << QStringLiteral( "%1=%2" ).arg( token, variant.colorOverrides.value( token ) );
    if ( !tail.isEmpty() )
      tail += '|';
    tail += pairs.join( ';' );
  }
  // Without any colour override the tail is empty and the key ends with the underscore, as in
  // "A_0_5000_".
  return variant.symbolId + '_' + QString::number( variant.scaleMinimum ) + '_'
         + QString::number( variant.scaleMaximum ) + '_' + tail;
}
