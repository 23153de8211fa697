#pragma once

#include <QString>

/**
 * How one text of a drawing instruction is drawn: font, colours, alignment and offset.
 *
 * The instruction interpreters fill the one a text instruction carries; the chart-layer
 * builders keep a copy as a layer's label style or a point's, and turn it into QGIS text
 * formats. A plain value type.
 */
struct TextStyle
{
  QString fontColorToken;
  QString haloColorToken;
  //! Points.
  double fontSize = 12.0;
  bool serif = true;
  int weight = 1; //!< 0 light, 1 medium, 2 bold
  bool italic = false;
  int alignHorizontal = 0; //!< 0 start, 1 centre, 2 end
  int alignVertical = 2;   //!< 0 top, 1 centre, 2 bottom
  //! Millimetres, y upwards.
  double offsetX = 0.0;
  double offsetY = 0.0;
  //! Degrees.
  double rotation = 0.0;
  bool underline = false;
  bool strikeOut = false;
};
