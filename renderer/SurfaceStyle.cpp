/*
 * Gathers how a surface is drawn and turns the result into codes, hashes and text keys. A style
 * grows through addScaleBand and addCentroidSymbol; drawsLike and drawingHash then tell which
 * styles draw the same. SurfaceStyleCodes remembers the number given to each pair, so the order in
 * which pairs are asked for decides which one gets the bare type code. The remaining functions are
 * stateless lookups from a style, a line style or a type name.
 */
#include "renderer/SurfaceStyle.h"

#include "portrayal/catalogue/LineStyleLibrary.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace
{
//! A band limit of 0 is open; the wider of two limits is open when either is.
int widerLimit( int a, int b, bool takeLarger )
{
  if ( a <= 0 || b <= 0 )
    return 0;
  return takeLarger ? std::max( a, b ) : std::min( a, b );
}

QString paletteLetter( int palette )
{
  switch ( palette )
  {
    case 1:
      return QStringLiteral( "K" );
    case 2:
      return QStringLiteral( "N" );
    default:
      return QStringLiteral( "D" );
  }
}
} // namespace

void SurfaceStyle::addScaleBand( int minimum, int maximum )
{
  // The flag is needed because 0 means an open limit: without it the initial zeros would win in
  // widerLimit and the band would stay open for good. Bands (50000, 10000) and (90000, 20000) give
  // (90000, 10000).
  if ( !scaleBandTaken )
  {
    scaleMinimum = std::max( minimum, 0 );
    scaleMaximum = std::max( maximum, 0 );
    scaleBandTaken = true;
    return;
  }
  // The scale minimum bounds the denominator from above, the maximum from below.
  scaleMinimum = widerLimit( scaleMinimum, minimum, true );
  scaleMaximum = widerLimit( scaleMaximum, maximum, false );
}

void SurfaceStyle::addCentroidSymbol( const SurfaceCentroidSymbol &symbol )
{
  if ( !centroidSymbols.contains( symbol ) )
    centroidSymbols.append( symbol );
}

bool SurfaceStyle::drawsSomething() const
{
  return !fillColorToken.isEmpty() || !areaFillReference.isEmpty() || !lineStyle.isEmpty() || !centroidSymbols.isEmpty();
}

bool SurfaceStyle::drawsLike( const SurfaceStyle &other ) const
{
  return fillColorToken == other.fillColorToken && fillTransparency == other.fillTransparency
         && areaFillReference == other.areaFillReference && lineStyle == other.lineStyle && lineWidth == other.lineWidth
         && lineColorToken == other.lineColorToken && centroidSymbols == other.centroidSymbols
         && scaleMinimum == other.scaleMinimum && scaleMaximum == other.scaleMaximum;
}

uint drawingHash( const SurfaceStyle &style )
{
  // Transparency, line width and the symbols' rotation and scale are left out, so styles differing
  // only in these share a hash and drawsLike has to separate them. Whatever is hashed here must
  // also be compared there.
  uint hash = qHash( style.fillColorToken ) ^ ( qHash( style.areaFillReference ) << 1 ) ^ ( qHash( style.lineStyle ) << 2 )
              ^ ( qHash( style.lineColorToken ) << 3 ) ^ qHash( style.scaleMinimum ) ^ ( qHash( style.scaleMaximum ) << 4 );
  for ( const SurfaceCentroidSymbol &symbol : style.centroidSymbols )
    hash = hash * 31 + qHash( symbol.name );
  return hash;
}

SurfaceStyleCodes::SurfaceStyleCodes( const QSet<quint16> &datasetTypeCodes )
  : mReserved( datasetTypeCodes )
{
}

quint32 SurfaceStyleCodes::codeFor( int surfaceId, quint16 typeCode )
{
  // The surface id fills the bits above the 16-bit type code: surface 3 with type 7 gives 3 *
  // 65536 + 7 = 196615. Going through quint32 first keeps a negative id from spreading its sign
  // over the upper bits.
  const quint64 pair = ( static_cast<quint64>( static_cast<quint32>( surfaceId ) ) << 16 ) | typeCode;
  const auto found = mCodes.constFind( pair );
  if ( found != mCodes.constEnd() )
    return found.value();

  quint32 code = typeCode;
  // With type 7, surface 3 gets code 7 and surface 4 gets 50000. The second test covers a type
  // code that was not announced to the constructor and has already been handed out as a generated
  // code.
  if ( mTypesSeen.contains( typeCode ) || mUsed.contains( code ) )
    code = nextGeneratedCode();
  mTypesSeen.insert( typeCode );
  mUsed.insert( code );
  mCodes.insert( pair, code );
  return code;
}

quint32 SurfaceStyleCodes::nextGeneratedCode()
{
  // The range test comes before the cast, which would otherwise cut 65543 down to 7 and compare it
  // with an unrelated type code.
  while ( mUsed.contains( mNext ) || ( mNext <= std::numeric_limits<quint16>::max() && mReserved.contains( static_cast<quint16>( mNext ) ) ) )
    ++mNext;
  return mNext++;
}

QString surfaceStyleKey( const SurfaceStyle &style, int palette, int symbolSizeMultiplier, const QString &catalogueRoot )
{
  QStringList names;
  QStringList rotations;
  QStringList scales;
  for ( const SurfaceCentroidSymbol &symbol : style.centroidSymbols )
  {
    names << symbol.name;
    rotations << QString::number( symbol.rotation, 'f', 2 );
    scales << QString::number( symbol.scale, 'f', 3 );
  }
  // A style without symbols keeps the rotation and scale a single default symbol would write.
  if ( names.isEmpty() )
  {
    names << QString();
    rotations << QString::number( 0.0, 'f', 2 );
    scales << QString::number( 1.0, 'f', 3 );
  }

  // Numbers are written with fixed decimals, so line widths 0.3201 and 0.3204 both read 0.320 and
  // share a key. The scale band is not part of the key.
  const QStringList fields {
    style.fillColorToken,
    QString::number( style.fillTransparency, 'f', 3 ),
    style.areaFillReference,
    style.lineStyle,
    QString::number( style.lineWidth, 'f', 3 ),
    style.lineColorToken,
    names.join( QLatin1Char( ';' ) ),
    rotations.join( QLatin1Char( ';' ) ),
    scales.join( QLatin1Char( ';' ) ),
    paletteLetter( palette ),
    QStringLiteral( "x%1" ).arg( symbolSizeMultiplier ),
    catalogueRoot,
  };
  return fields.join( QLatin1Char( '|' ) );
}

Qt::PenStyle penStyleFromDashCount( const LineStyle &style )
{
  // Only the number of dashes counts, not their lengths; three or more share the last pattern.
  switch ( style.dashes.size() )
  {
    case 0:
      return Qt::SolidLine;
    case 1:
      return Qt::DashLine;
    case 2:
      return Qt::DashDotLine;
    default:
      return Qt::DashDotDotLine;
  }
}

namespace SurfaceTypeRole
{
bool isPunched( const QString &typeName )
{
  return typeName == QLatin1String( "DepthArea" );
}

bool isContained( const QString &typeName )
{
  return typeName == QLatin1String( "DepthArea" ) || typeName == QLatin1String( "LandArea" );
}

int fallbackPriority( const QString &typeName )
{
  return typeName == QLatin1String( "DepthArea" ) || typeName == QLatin1String( "LandArea" ) ? 1 : 8;
}
} // namespace SurfaceTypeRole
