#pragma once

#include "portrayal/instructions/DrawingInstruction.h"
#include "s101/PrimitiveKind.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVector>

/**
 * The records of instruction lists already interpreted, by geometry kind and list. Most features
 * of a chart draw with a list that other features drew with before (the same buoy, the same depth
 * area), so the interpreters' scan of every entry is done once per distinct list; a feature's
 * records are the cached ones given its own spatial ids.
 *
 * A list is interpreted with one stand-in id (0): its records carry 0 where the feature's own ids
 * go, and the id of a curve the list itself refers to (never 0) elsewhere. Holds at most
 * MaxLists lists per kind and starts afresh when full.
 */
class InterpretedInstructionCache
{
  public:
    static constexpr int MaxLists = 20000;

    /**
     * As interpretPointInstructions(), interpretCurveInstructions() or interpretSurfaceInstructions()
     * by \a mode (a multipoint as a point), with the same records in the same order.
     */
    bool interpret( PrimitiveKind mode, const QStringList &instructions, const QList<int> &spatialIds,
                    QList<DrawingInstruction> &out );

    void clear();

    //! A list as the cache keys it: its hash is taken once, eight bytes at a step.
    struct ListKey
    {
      explicit ListKey( const QStringList &instructions );
      bool operator==( const ListKey &other ) const { return hash == other.hash && instructions == other.instructions; }

      QStringList instructions;
      uint hash = 0;
    };

  private:
    QVector<DrawingInstruction> &recordsOf( PrimitiveKind mode, const QStringList &instructions );

    QHash<ListKey, QVector<DrawingInstruction>> points;
    QHash<ListKey, QVector<DrawingInstruction>> curves;
    QHash<ListKey, QVector<DrawingInstruction>> surfaces;
};

inline uint qHash( const InterpretedInstructionCache::ListKey &key, uint seed = 0 )
{
  return key.hash ^ seed;
}
