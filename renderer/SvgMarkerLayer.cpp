/*
 * Builds a QGIS "SvgMarker" layer from the viewBox of a catalogue SVG. lineSvgMarkerLayer() first
 * gets the box from readSvgViewBox(), derives the marker's width and shift in millimetres from it,
 * then passes everything as text properties to the symbol layer registry. No result is kept
 * between calls, so the file is read again each time.
 */
#include "renderer/SvgMarkerLayer.h"

#include <QFile>
#include <QRegularExpression>
#include <QVariantMap>

#include <qgsapplication.h>
#include <qgssymbollayer.h>
#include <qgssymbollayerregistry.h>

#include <cmath>

QRectF readSvgViewBox( const QString &svgPath, const QRectF &fallback )
{
  // Takes the first viewBox in the text, and only one written in double quotes; any other spelling
  // ends in the fallback.
  static const QRegularExpression viewBox( QStringLiteral( "viewBox=\"([^\"]+)\"" ) );
  static const QRegularExpression separators( QStringLiteral( "[\\s,]+" ) );
  QFile file( svgPath );
  if ( !file.open( QIODevice::ReadOnly | QIODevice::Text ) )
    return fallback;
  const QRegularExpressionMatch match = viewBox.match( QString::fromUtf8( file.readAll() ) );
  if ( !match.hasMatch() )
    return fallback;
  const QStringList parts = match.captured( 1 ).split( separators, Qt::SkipEmptyParts );
  if ( parts.size() < 4 )
    return fallback;
  double numbers[4];
  for ( int i = 0; i < 4; ++i )
  {
    bool ok = false;
    numbers[i] = parts.at( i ).toDouble( &ok );
    // A part that is no number, or is not finite, reads as 0 (no usable size).
    if ( !ok || !std::isfinite( numbers[i] ) )
      numbers[i] = 0.0;
  }
  return QRectF( numbers[0], numbers[1], numbers[2], numbers[3] );
}

QgsSymbolLayer *lineSvgMarkerLayer( const QString &markerFile, const QString &svgFile, const QRectF &defaultViewBox,
                                    double size, double angle, const QPointF &extraOffset )
{
  const QRectF box = readSvgViewBox( svgFile, defaultViewBox );
  const double w = box.width();
  // A width of 0, which an unreadable number also yields, cannot serve as a divisor below; 5
  // replaces it and only extraOffset moves the marker.
  const double millimetres = ( w > 0.001 ? w : 5.0 ) * size;
  double dx = 0.0;
  double dy = 0.0;
  if ( w > 0.001 )
  {
    // Puts the SVG's own origin on the line.
    dx = ( w / 2.0 + box.x() ) * millimetres / w;
    // Divides by the width too, as one scale holds for both axes. With the viewBox "-1 -3 4 6" and
    // size 2, millimetres is 8, dx is (2 - 1) * 8 / 4 = 2 and dy is (3 - 3) * 8 / 4 = 0.
    dy = ( box.height() / 2.0 + box.y() ) * millimetres / w;
  }
  dx += extraOffset.x();
  dy += extraOffset.y();

  QVariantMap properties { { QStringLiteral( "name" ), markerFile },
                           { QStringLiteral( "size" ), QString::number( millimetres, 'f', 2 ) },
                           { QStringLiteral( "size_unit" ), QStringLiteral( "MM" ) },
                           { QStringLiteral( "horizontal_anchor_point" ), QStringLiteral( "1" ) },
                           { QStringLiteral( "vertical_anchor_point" ), QStringLiteral( "1" ) } };
  if ( std::fabs( angle ) > 0.001 )
    properties.insert( QStringLiteral( "angle" ), QString::number( angle, 'f', 1 ) );
  if ( std::fabs( dx ) > 0.001 || std::fabs( dy ) > 0.001 )
  {
    properties.insert( QStringLiteral( "offset" ),
                       QStringLiteral( "%1,%2" ).arg( QString::number( dx, 'f', 2 ), QString::number( dy, 'f', 2 ) ) );
    properties.insert( QStringLiteral( "offset_unit" ), QStringLiteral( "MM" ) );
  }
  QgsSymbolLayerRegistry *registry = QgsApplication::symbolLayerRegistry();
  // The caller owns the new layer.
  return registry ? registry->createSymbolLayer( QStringLiteral( "SvgMarker" ), properties ) : nullptr;
}
