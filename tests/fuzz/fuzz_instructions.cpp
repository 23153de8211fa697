// libFuzzer target: the bytes as one feature's drawing-instruction strings, one per line, through
// the interpreters of point, curve and surface features as the engine hands them over. Every call
// must end without a sanitizer report, with records that only name the given spatial ids or the
// curves the strings aim at ("SpatialReference:<id>"), a bounded number of them and finite
// augmented geometry.

#include "portrayal/instructions/DrawingInstruction.h"
#include "portrayal/instructions/InstructionEntry.h"
#include "portrayal/instructions/InstructionInterpreters.h"
#include "portrayal/instructions/InstructionParsers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// The most records one entry can make per spatial id: a surface's symbol, colour fill, area fill, line and text.
constexpr int MAX_RECORDS_PER_ENTRY = 5;

void fail( const char *what, const char *mode )
{
  std::fprintf( stderr, "fuzz_instructions: %s (%s)\n", what, mode );
  std::abort();
}

// The curves the entries aim their drawing at, read as the interpreters read them.
QList<int> referencedCurves( const QStringList &strings )
{
  QList<int> ids;
  for ( const QString &text : strings )
  {
    QStringView value;
    if ( !InstructionEntry( text ).findValue( QLatin1String( "SpatialReference:" ), value ) )
      continue;
    const qsizetype comma = value.indexOf( QLatin1Char( ',' ) );
    bool ok = false;
    const int id = ( comma < 0 ? value : value.left( comma ) ).trimmed().toString().toInt( &ok, 10 );
    if ( ok && id != 0 && !ids.contains( id ) )
      ids.append( id );
  }
  return ids;
}

void check( bool ok, const QList<DrawingInstruction> &out, const QStringList &strings, const QList<int> &ids, PrimitiveKind primitive,
            const char *mode )
{
  const QList<int> curves = primitive == PrimitiveKind::Point ? QList<int>() : referencedCurves( strings );
  if ( ok != !out.isEmpty() )
    fail( "result and records disagree", mode );
  if ( out.size() > static_cast<qsizetype>( strings.size() ) * MAX_RECORDS_PER_ENTRY * ( ids.size() + curves.size() ) )
    fail( "more records than the entries can make", mode );
  for ( const DrawingInstruction &record : out )
  {
    if ( !ids.contains( record.spatialId ) && !curves.contains( record.spatialId ) )
      fail( "record of an unknown spatial id", mode );
    // Drawing aimed at single curves of a surface comes out as curve records.
    const bool onCurve = !curves.isEmpty() && record.primitive == PrimitiveKind::Curve;
    if ( record.primitive != primitive && !onCurve )
      fail( "record of another primitive", mode );
    if ( record.kind < DrawingInstruction::KindSymbol || record.kind >= DrawingInstruction::KindNone )
      fail( "record without a kind", mode );
    for ( const QList<QPointF> &path : record.augmentedPaths )
    {
      for ( const QPointF &p : path )
      {
        if ( !std::isfinite( p.x() ) || !std::isfinite( p.y() ) )
          fail( "augmented geometry off the finite plane", mode );
      }
    }
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  QStringList strings = QString::fromUtf8( reinterpret_cast<const char *>( data ), static_cast<int>( size ) ).split( QLatin1Char( '\n' ) );
  removeNullInstructions( strings );

  // What the engine reads of a "Default" rule's answer before it keeps it.
  for ( const QString &entry : qAsConst( strings ) )
  {
    volatile bool seen = parseLineInstruction( entry ).isEmpty() && parsePointInstruction( entry ).isEmpty();
    ( void )seen;
  }

  const QList<int> ids { 3, 11 };
  QList<DrawingInstruction> out;
  check( interpretPointInstructions( strings, ids, out ), out, strings, ids, PrimitiveKind::Point, "point" );
  check( interpretCurveInstructions( strings, ids, out ), out, strings, ids, PrimitiveKind::Curve, "curve" );
  check( interpretSurfaceInstructions( strings, ids, out ), out, strings, ids, PrimitiveKind::Surface, "surface" );
  return 0;
}
