#pragma once

#include <QString>
#include <QStringList>

/**
 * The display keys of one drawing-instruction entry, or of a whole list once merged.
 */
struct DisplayParameters
{
  QStringList viewingGroups;
  int drawingPriority = 0;
  QString displayPlane;
  int scaleMinimum = 0;
  int scaleMaximum = 0;
  bool hover = false;

  //! True when any key above holds a non-zero, non-empty or true value.
  bool present = false;
};
