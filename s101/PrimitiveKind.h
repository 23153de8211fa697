#pragma once

#include <QtGlobal>

/**
 * The kind of spatial record a feature references. The numbers are the ones the rules see
 * in a spatial association's table.
 *
 * A feature is drawn as a point, a curve or a surface: drawnKind() folds a multipoint into
 * the point and a composite curve into the curve, and those three values name the geometry
 * of a rule call and of a drawing instruction.
 */
enum class PrimitiveKind : qint32
{
  Point = 0,
  MultiPoint = 1,
  Curve = 2,
  CompositeCurve = 3,
  Surface = 4,
};

//! The kind a record of \a kind is drawn as: point, curve or surface.
constexpr PrimitiveKind drawnKind( PrimitiveKind kind )
{
  return kind == PrimitiveKind::MultiPoint ? PrimitiveKind::Point : kind == PrimitiveKind::CompositeCurve ? PrimitiveKind::Curve : kind;
}
