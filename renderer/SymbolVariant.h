#pragma once

#include <QHash>
#include <QString>

/**
 * One variant of a portrayed point symbol: what the symbol rule of the
 * portrayed layer needs to draw every feature that shares it. Features carry
 * their own rotation and offsets in fields; a variant keeps the first values
 * met for its key.
 */
struct SymbolVariant
{
  //! Catalogue symbol id, after any override of the builder.
  QString symbolId;
  //! 1.0 draws the symbol at its catalogue size.
  double scale = 1.0;
  double rotation = 0.0;
  //! Millimetres.
  double offsetX = 0.0;
  double offsetY = 0.0;
  //! Colour token that replaces every colour of the symbol; empty for none.
  QString colorOverride;
  //! Colour token -> colour token replacements.
  QHash<QString, QString> colorOverrides;
  //! Scale band of the drawing instruction; 0 means no bound.
  int scaleMinimum = 0;
  int scaleMaximum = 0;
};
