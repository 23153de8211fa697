#pragma once

#include <QtGlobal>

//! Record names (RCNM), which references (RRNM) use to say what kind of record they name.
namespace S101RecordName
{
constexpr quint8 Feature = 100;
constexpr quint8 Point = 110;
constexpr quint8 MultiPoint = 115;
constexpr quint8 Curve = 120;
constexpr quint8 CompositeCurve = 125;
constexpr quint8 Surface = 130;
constexpr quint8 Information = 150;
} // namespace S101RecordName
