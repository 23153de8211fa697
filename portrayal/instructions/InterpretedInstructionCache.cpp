#include "portrayal/instructions/InterpretedInstructionCache.h"

#include "portrayal/instructions/InstructionInterpreters.h"

namespace
{
// The id the cached records carry in place of the feature's own.
constexpr int standInId = 0;
} // namespace

QVector<DrawingInstruction> &InterpretedInstructionCache::recordsOf( PrimitiveKind mode, const QStringList &instructions )
{
  QHash<QStringList, QVector<DrawingInstruction>> &lists = mode == PrimitiveKind::Curve     ? curves
                                                           : mode == PrimitiveKind::Surface ? surfaces
                                                                                            : points;
  auto it = lists.find( instructions );
  if ( it != lists.end() )
    return it.value();

  QList<DrawingInstruction> records;
  const QList<int> standIn { standInId };
  switch ( mode )
  {
    case PrimitiveKind::Curve:
      interpretCurveInstructions( instructions, standIn, records );
      break;
    case PrimitiveKind::Surface:
      interpretSurfaceInstructions( instructions, standIn, records );
      break;
    default:
      interpretPointInstructions( instructions, standIn, records );
      break;
  }
  if ( lists.size() >= MaxLists )
    lists.clear();
  return lists.insert( instructions, QVector<DrawingInstruction>( records.cbegin(), records.cend() ) ).value();
}

bool InterpretedInstructionCache::interpret( PrimitiveKind mode, const QStringList &instructions, const QList<int> &spatialIds,
                                             QList<DrawingInstruction> &out )
{
  out.clear();
  if ( spatialIds.isEmpty() )
    return false;
  const QVector<DrawingInstruction> &records = recordsOf( mode, instructions );
  out.reserve( records.size() * spatialIds.size() );
  // The interpreters write each record for every id in turn: a stand-in record becomes as many.
  for ( const DrawingInstruction &record : records )
  {
    if ( record.spatialId != standInId )
    {
      out.append( record );
      continue;
    }
    for ( const int id : spatialIds )
    {
      out.append( record );
      out.last().spatialId = id;
    }
  }
  return !out.isEmpty();
}

void InterpretedInstructionCache::clear()
{
  points.clear();
  curves.clear();
  surfaces.clear();
}
