/*
 * Derives the values shown for points from features, depths and drawing instructions: merged label
 * texts, wreck symbols, depth figures, and label placement in the form QGIS reads. The functions
 * keep no state. Wreck depths, categories and water levels go through a lookup with a second
 * attribute name, and depth figures through a truncation with a small tolerance, so that they are
 * cut down and not rounded up.
 */
#include "renderer/PointFeatureValues.h"

#include "s101/S101Feature.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Digits of a depth measured in the file: 3.4 may be stored as 3.3999999.
constexpr double kDigitTolerance = 1e-6;

// A wreck attribute under its S-101 code name (as real datasets name it), else its S-57 acronym.
double wreckAttributeDouble( const S101Feature &feature, const char *code, const char *acronym )
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double value = feature.attributeDouble( QLatin1String( code ), nan );
  return std::isfinite( value ) ? value : feature.attributeDouble( QLatin1String( acronym ), nan );
}

int wreckAttributeInt( const S101Feature &feature, const char *code, const char *acronym )
{
  const int absent = std::numeric_limits<int>::min();
  const int value = feature.attributeInt( QLatin1String( code ), absent );
  return value != absent ? value : feature.attributeInt( QLatin1String( acronym ), absent );
}

// |value| truncated to \a decimals, sign kept.
double truncated( double value, int decimals )
{
  const double factor = std::pow( 10.0, decimals );
  // The tolerance is added after scaling: 0.29 * 100 is 28.999999999999996 in binary, and floor()
  // alone would give 0.28. Working on the magnitude cuts towards zero for either sign.
  const double magnitude = std::floor( std::fabs( value ) * factor + kDigitTolerance ) / factor;
  return value < 0.0 ? -magnitude : magnitude;
}
} // namespace

CombinedPointText combinePointTexts( QList<PointTextRecord> records )
{
  CombinedPointText combined;
  if ( records.isEmpty() )
    return combined;
  // The sort must be stable to keep instruction order among equal priorities. It works on a copy,
  // so the caller's list is not reordered.
  std::stable_sort( records.begin(), records.end(), []( const PointTextRecord &a, const PointTextRecord &b ) {
    return a.drawingPriority > b.drawingPriority;
  } );
  const PointTextRecord &leader = records.first();
  combined.text = leader.text;
  combined.style = leader.style;
  combined.drawingPriority = leader.drawingPriority;
  combined.scaleMinimum = leader.scaleMinimum;
  combined.scaleMaximum = leader.scaleMaximum;
  for ( int i = 1; i < records.size(); ++i )
  {
    // Followers are compared with the leader alone: "B" at priority 20 with "A" and "B" at 10
    // gives "B", then "A" on a second line.
    const QString &text = records.at( i ).text;
    if ( !text.isEmpty() && text != leader.text )
      combined.text += '\n' + text;
  }
  return combined;
}

QString wreckSymbol( const S101Feature &feature, const QString &symbolId )
{
  if ( symbolId.compare( QLatin1String( "FOULGND1" ), Qt::CaseInsensitive ) != 0 )
    return symbolId;

  const double valueOfSounding = wreckValueOfSounding( feature );
  const double clearance =
    feature.attributeDouble( QStringLiteral( "defaultClearanceDepth" ), std::numeric_limits<double>::quiet_NaN() );
  // The measured depth wins over the default clearance; with either one present, category and
  // water level are not looked at. Exactly 10.0 still gives DANGER01.
  const double depth = std::isfinite( valueOfSounding ) ? valueOfSounding : clearance;
  if ( std::isfinite( depth ) )
    return depth <= 10.0 ? QStringLiteral( "DANGER01" ) : QStringLiteral( "DANGER02" );

  const int category = wreckAttributeInt( feature, "categoryOfWreck", "CATWRK" );
  const int waterLevel = wreckAttributeInt( feature, "waterLevelEffect", "WATLEV" );
  // The two exact pairs must be tested before the wider rules: category 1 with water level 3 would
  // otherwise match the range 1 to 4 and become WRECKS01.
  if ( category == 1 && waterLevel == 3 )
    return QStringLiteral( "WRECKS04" );
  if ( category == 2 && waterLevel == 3 )
    return QStringLiteral( "WRECKS05" );
  if ( category == 4 || category == 5 )
    return QStringLiteral( "WRECKS01" );
  if ( waterLevel >= 1 && waterLevel <= 4 )
    return QStringLiteral( "WRECKS01" );
  return QStringLiteral( "WRECKS05" );
}

double wreckValueOfSounding( const S101Feature &feature )
{
  return wreckAttributeDouble( feature, "valueOfSounding", "VALSOU" );
}

QString wreckDepthText( double valueOfSounding )
{
  if ( !std::isfinite( valueOfSounding ) )
    return QString();
  QString text;
  // Truncating before formatting keeps number() from rounding up: 9.96 prints as 9.9, not 10.0,
  // and 12.7 as 12.
  if ( valueOfSounding >= 10.0 )
    text = QString::number( truncated( valueOfSounding, 0 ), 'f', 0 );
  else if ( valueOfSounding >= 1.0 )
    text = QString::number( truncated( valueOfSounding, 1 ), 'f', 1 );
  else
    text = QString::number( truncated( valueOfSounding, 2 ), 'f', 2 );
  if ( text.startsWith( '0' ) )
    text.remove( 0, 1 );
  return text;
}

bool isDepthFigureSymbol( const QString &symbolId )
{
  return symbolId.startsWith( QLatin1String( "SOUNDG" ), Qt::CaseInsensitive )
         || symbolId.startsWith( QLatin1String( "SOUNDS" ), Qt::CaseInsensitive );
}

SoundingFigures soundingFigures( double depth )
{
  // Counted in tenths, so the whole metres and the digit come from one truncation.
  const double tenthsTotal = std::floor( std::fabs( depth ) * 10.0 + kDigitTolerance );
  SoundingFigures figures;
  // 3.47 m gives 34 tenths, so whole is 3 and tenths is 4. The sign is dropped by fabs(), and
  // depth must be finite for the cast to int to be defined.
  figures.whole = QString::number( std::floor( tenthsTotal / 10.0 ), 'f', 0 );
  figures.tenths = static_cast<int>( std::fmod( tenthsTotal, 10.0 ) );
  return figures;
}

QPointF textOffsetClearOfSymbol( QPointF offset, double symbolSize )
{
  const double distance = std::hypot( offset.x(), offset.y() );
  const double clearance = 0.5 * symbolSize + 1.0;
  // Written as a negated comparison, so that a NaN distance returns the offset unchanged. For a 6
  // mm symbol the clearance is 4 mm: offset (1.2, -1.6), 2 mm long, is doubled to (2.4, -3.2).
  if ( !( distance < clearance ) )
    return offset;
  if ( distance > 1e-6 )
    return offset * ( clearance / distance );
  return QPointF( clearance, 0.0 );
}

bool textMustShow( const S101Feature &feature )
{
  const QString &type = feature.typeName;
  return type.startsWith( QLatin1String( "Light" ) ) || type == QLatin1String( "UnderwaterAwashRock" )
         || type == QLatin1String( "Obstruction" ) || type == QLatin1String( "Wreck" );
}

double textLineHeight( double fontSize )
{
  // A point is 0.3528 mm; lines are set a fifth apart.
  return ( fontSize > 0.0 ? fontSize : 10.0 ) * 0.3528 * 1.2;
}

QString horizontalAlignmentName( int alignment )
{
  if ( alignment == 1 )
    return QStringLiteral( "Center" );
  if ( alignment == 2 )
    return QStringLiteral( "Right" );
  return QStringLiteral( "Left" );
}

QString verticalAlignmentName( int alignment )
{
  if ( alignment == 0 )
    return QStringLiteral( "Top" );
  if ( alignment == 2 )
    return QStringLiteral( "Bottom" );
  return QStringLiteral( "Half" );
}

int labelQuadrant( const QString &horizontalAlignment, const QString &verticalAlignment )
{
  const int row = verticalAlignment == QLatin1String( "Bottom" ) ? 0 : ( verticalAlignment == QLatin1String( "Top" ) ? 6 : 3 );
  const int column = horizontalAlignment == QLatin1String( "Right" ) ? 0 : ( horizontalAlignment == QLatin1String( "Center" ) ? 1 : 2 );
  return row + column;
}

int labelRank( bool mustShow, const QVariant &drawingPriority )
{
  if ( mustShow )
    return 10;
  // 15 / 6 = 2.5 rounds to rank 3, while priority 14 gives 2. The clamp keeps these ranks at 5 or
  // below, under the 10 of texts that must show.
  const int priority = drawingPriority.isNull() ? 15 : drawingPriority.toInt();
  return static_cast<int>( std::max( 0L, std::min( 5L, std::lround( priority / 6.0 ) ) ) );
}

QString offsetPair( double x, double y )
{
  // number() writes a decimal point whatever the locale, so the comma can only be the separator.
  const auto number = []( double value ) { return QString::number( value, 'g', QLocale::FloatingPointShortest ); };
  return number( x ) + ',' + number( y );
}

QString labelOffset( double x, double y )
{
  return offsetPair( x, -y );
}
