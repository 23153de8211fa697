#pragma once

#include "portrayal/instructions/TextStyle.h"
#include "renderer/SurfaceStyle.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>

class DrawingInstruction;

//! The label of one surface: its text and the style of the instruction that carried it.
struct SurfaceLabel
{
  QString text;
  TextStyle style;
};

//! What the surface portrayal of one dataset gives, gathered in one build.
struct SurfacePortrayal
{
  //! Style code -> style, in code order, so that rules come out the same on every run.
  QMap<quint32, SurfaceStyle> styles;
  //! Surface record id -> its label, in id order.
  QMap<int, SurfaceLabel> labels;
  //! Feature type codes whose portrayal gave an instruction of kind none.
  QSet<quint16> nullInstructionNftcs;
  //! Surface record id -> drawing priority of its area fill.
  QHash<int, int> priorities;
};

/**
 * Folds the surface instructions of one feature after another into the styles of a build: one
 * style per (surface, feature type) pair, with its fill, area fill, boundary line, centroid
 * symbols and scale band; and one label per surface, the text of the highest drawing priority
 * (the first of equal ones).
 */
class SurfaceStyleCollector
{
  public:
    //! \a datasetTypeCodes: the type codes of the features to come (see SurfaceStyleCodes).
    explicit SurfaceStyleCollector( const QSet<quint16> &datasetTypeCodes );

    //! Adds the instructions of one feature of type \a typeCode; other primitives than surfaces are passed over.
    void add( quint16 typeCode, const QList<DrawingInstruction> &instructions );

    SurfacePortrayal portrayal;

  private:
    SurfaceStyleCodes mCodes;
    //! Surface record id -> drawing priority of the label kept for it.
    QHash<int, int> mLabelPriorities;
};
