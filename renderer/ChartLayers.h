#pragma once

#include <QString>
#include <QStringList>

/**
 * Names of the chart layers that one dataset build returns, in result order,
 * and the URI form of every memory layer. The main window files the returned
 * layers by these exact names.
 */
namespace S101Renderer
{
namespace LayerNames
{
inline const QString FeaturePoints = QStringLiteral( "S-101 Feature Points" );
inline const QString SoundingsInteger = QStringLiteral( "S-101 Soundings (Integer)" );
inline const QString SoundingsDecimal = QStringLiteral( "S-101 Soundings (Decimal)" );
inline const QString FeaturePointsPortrayed = QStringLiteral( "S-101 Feature Points (Portrayed)" );
inline const QString PointSectorLines = QStringLiteral( "S-101 Point Sector Lines" );
inline const QString Curves = QStringLiteral( "S-101 CRID Curves" );
inline const QString Surfaces = QStringLiteral( "S-101 SRID Surfaces" );
} // namespace LayerNames

/**
 * The field of a sector line that keeps its size on the screen at every
 * scale: its polyline in millimetres around the light (x east, y north), as
 * WKT; null for lines whose lengths are on the ground. The geometry of such a
 * feature starts on the light and follows with the polyline laid on the
 * ground at a nominal scale, which gives the feature its place and extent.
 */
inline const QString ScreenMillimetresField = QStringLiteral( "SCREEN_MM" );
} // namespace S101Renderer

/**
 * The URI of a QGIS memory layer: "<geometryType>?crs=<crs>" followed by
 * "&field=<spec>" per field spec ("RCID:integer"), in list order, unescaped.
 * A "NAME:string" spec becomes "NAME:string(0)": a field that holds any length.
 */
QString buildMemoryLayerUri( const QString &geometryType, const QStringList &fieldSpecs, const QString &crs );
