/*
 * Turns line style values into the strings and property map that QGIS line symbol layers take. The
 * name functions are plain lookups with a fallback for unknown input. The dash function drops
 * unusable dashes, sorts the rest, and walks them once to build alternating lengths, then closes
 * the pattern with a gap. Nothing is kept between calls.
 */
#include "renderer/LineStyleProperties.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace
{
// In millimetres; a gap no longer than this counts as none, so its dashes are joined.
constexpr double MIN_LENGTH = 0.001;
//! The shortest dash or gap QGIS is given where the pattern needs one to keep dash and gap alternating.
constexpr double FILLER = 0.01;
} // namespace

QString capStyleName( int capStyle )
{
  switch ( capStyle )
  {
    case 1:
      return QStringLiteral( "square" );
    case 2:
      return QStringLiteral( "round" );
    default:
      return QStringLiteral( "flat" );
  }
}

QString joinStyleName( int joinStyle )
{
  switch ( joinStyle )
  {
    case 0:
      return QStringLiteral( "bevel" );
    case 2:
      return QStringLiteral( "round" );
    default:
      return QStringLiteral( "miter" );
  }
}

QString penStyleName( const QString &dashName )
{
  const QString name = dashName.toLower();
  if ( name == QLatin1String( "dash" ) )
    return QStringLiteral( "dash" );
  if ( name == QLatin1String( "dot" ) )
    return QStringLiteral( "dot" );
  if ( name == QLatin1String( "dashdot" ) )
    return QStringLiteral( "dash dot" );
  if ( name == QLatin1String( "dashdotdot" ) )
    return QStringLiteral( "dash dot dot" );
  return QStringLiteral( "solid" );
}

QVariantMap customDashPattern( const QList<LineDash> &dashes, double intervalLength )
{
  // The negated comparison also rejects a NaN interval.
  if ( dashes.isEmpty() || !( intervalLength > MIN_LENGTH ) || !std::isfinite( intervalLength ) )
    return QVariantMap();

  QList<LineDash> sorted;
  for ( const LineDash &dash : dashes )
  {
    if ( std::isfinite( dash.start ) && std::isfinite( dash.length ) && dash.length > 0.0 )
      sorted.append( dash );
  }
  if ( sorted.isEmpty() )
    return QVariantMap();
  // The walk below compares a dash only with the end reached so far, so it needs ascending starts.
  std::sort( sorted.begin(), sorted.end(), []( const LineDash &a, const LineDash &b ) {
    return a.start < b.start || ( a.start == b.start && a.length < b.length );
  } );

  // Alternating dash and gap lengths: an odd count means the list ends with a dash.
  QList<double> items;
  double end = 0.0;
  // After each dash, items ends with a dash length and end is where that dash stops, so an overlap
  // can lengthen the last item. Dashes from 0 to 4 and 3 to 6 become one of 4 + 2 = 6; a dash
  // lying inside the one before adds nothing.
  for ( const LineDash &dash : sorted )
  {
    const double dashEnd = dash.start + dash.length;
    if ( dash.start - end > MIN_LENGTH )
    {
      // A pattern cannot open with a gap, so a tiny dash goes first: a dash of 3 starting at 2 in
      // an interval of 10 gives 0.01;2.00;3.00;5.00.
      if ( items.isEmpty() )
        items.append( FILLER );
      items.append( dash.start - end );
      items.append( dash.length );
      end = dashEnd;
    }
    else if ( items.isEmpty() )
    {
      items.append( dash.length );
      end = dashEnd;
    }
    else if ( dashEnd > end )
    {
      // Touches or overlaps the dash before it: lengthen that dash.
      items.last() += dashEnd - end;
      end = dashEnd;
    }
  }
  if ( intervalLength - end > MIN_LENGTH )
    items.append( intervalLength - end );
  // A last dash that reaches the interval's end leaves no closing gap; a dash of 10 in an interval
  // of 10 gives 10.00;0.01.
  if ( items.size() % 2 == 1 )
    items.append( FILLER );

  QStringList texts;
  texts.reserve( items.size() );
  // With fewer than two decimals FILLER would be written as zero.
  for ( const double item : items )
    texts.append( QString::number( item, 'f', 2 ) );

  QVariantMap properties;
  properties.insert( QStringLiteral( "use_custom_dash" ), QStringLiteral( "1" ) );
  properties.insert( QStringLiteral( "customdash" ), texts.join( QLatin1Char( ';' ) ) );
  properties.insert( QStringLiteral( "customdash_unit" ), QStringLiteral( "MM" ) );
  return properties;
}
