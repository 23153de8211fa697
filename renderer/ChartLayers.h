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
} // namespace S101Renderer

/**
 * The URI of a QGIS memory layer: "<geometryType>?crs=<crs>" followed by
 * "&field=<spec>" per field spec ("RCID:integer"), in list order, unescaped.
 */
QString buildMemoryLayerUri( const QString &geometryType, const QStringList &fieldSpecs, const QString &crs );
