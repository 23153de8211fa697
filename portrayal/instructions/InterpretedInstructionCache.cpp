#include "portrayal/instructions/InterpretedInstructionCache.h"

#include "portrayal/instructions/InstructionInterpreters.h"

#include <cstring>

namespace
{
// The id the cached records carry in place of the feature's own.
constexpr int standInId = 0;

quint64 mix( quint64 hash, quint64 word )
{
  hash = ( hash ^ word ) * 0x9E3779B97F4A7C15ULL;
  return hash ^ ( hash >> 32 );
}
} // namespace

// qHash(QStringList) takes every text a character at a time; the lists of a chart are many and
// long, and most of them are found, so the hash is most of the look-up.
InterpretedInstructionCache::ListKey::ListKey( const QStringList &instructions )
  : instructions( instructions )
{
  quint64 h = static_cast<quint64>( instructions.size() );
  for ( const QString &text : instructions )
  {
    const char *bytes = reinterpret_cast<const char *>( text.constData() );
    const std::size_t length = static_cast<std::size_t>( text.size() ) * sizeof( QChar );
    h = mix( h, length );
    std::size_t at = 0;
    for ( ; at + sizeof( quint64 ) <= length; at += sizeof( quint64 ) )
    {
      quint64 word;
      std::memcpy( &word, bytes + at, sizeof( word ) );
      h = mix( h, word );
    }
    if ( at < length )
    {
      quint64 word = 0;
      std::memcpy( &word, bytes + at, length - at );
      h = mix( h, word );
    }
  }
  hash = static_cast<uint>( h ^ ( h >> 32 ) );
}

QVector<DrawingInstruction> &InterpretedInstructionCache::recordsOf( PrimitiveKind mode, const QStringList &instructions )
{
  QHash<ListKey, QVector<DrawingInstruction>> &lists = mode == PrimitiveKind::Curve     ? curves
                                                           : mode == PrimitiveKind::Surface ? surfaces
                                                                                            : points;
  const ListKey key( instructions );
  auto it = lists.find( key );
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
  return lists.insert( key, QVector<DrawingInstruction>( records.cbegin(), records.cend() ) ).value();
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
