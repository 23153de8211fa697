#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

class QgsSymbolLayer;

/**
 * The viewBox of an SVG file as minX, minY, width, height (numbers split at white space and
 * commas; a part that is no finite number reads as 0), or \a fallback when the file cannot be
 * read or has no viewBox of four parts.
 */
QRectF readSvgViewBox( const QString &svgPath, const QRectF &fallback );

/**
 * The SVG marker of a symbol placed on a line: \a markerFile drawn \a size millimetres wide per
 * unit of the catalogue file's viewBox width (5 mm when \a svgFile has none, \a defaultViewBox
 * standing in for an unreadable file), turned by \a angle degrees, anchored so that the SVG's own
 * origin sits on the line and moved by \a extraOffset millimetres. Null when QGIS makes no layer.
 */
QgsSymbolLayer *lineSvgMarkerLayer( const QString &markerFile, const QString &svgFile, const QRectF &defaultViewBox,
                                    double size, double angle, const QPointF &extraOffset );
