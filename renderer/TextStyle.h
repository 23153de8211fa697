#pragma once

#include <QString>

class DrawingInstruction;

/**
 * The text members of one drawing instruction, copied as one value, so that a
 * builder can keep a label's style after the instruction list is gone.
 */
struct InstructionTextPart
{
  InstructionTextPart() = default;
  explicit InstructionTextPart( const DrawingInstruction &instruction );

  QString text;
  QString fontColorToken;
  QString haloColorToken;
  bool fontSerif = true;
  int fontWeight = 1; //!< 0 light, 1 medium, 2 bold
  int fontSlant = 0;  //!< 1 italic
  double fontSize = 12.0;
  int textAlignHorizontal = 0; //!< 0 start, 1 centre, 2 end
  int textAlignVertical = 2;   //!< 0 top, 1 centre, 2 bottom
  //! Millimetres, y upwards.
  double textOffsetX = 0.0;
  double textOffsetY = 0.0;
  double textRotation = 0.0;
  bool underline = false;
  bool strikeOut = false;
};

/**
 * The one label style of a chart layer: the text part of the first text
 * instruction the layer met. What varies per feature goes into fields.
 */
struct TextStyle
{
  //! Overwrites every member with those of \a part.
  void assignFromInstruction( const InstructionTextPart &part );

  QString fontColorToken;
  QString haloColorToken;
  //! Points.
  double fontSize = 12.0;
  bool serif = true;
  int weight = 1; //!< 0 light, 1 medium, 2 bold
  bool italic = false;
  int alignHorizontal = 0;
  int alignVertical = 2;
  //! Millimetres, y upwards.
  double offsetX = 0.0;
  double offsetY = 0.0;
  //! Degrees.
  double rotation = 0.0;
  bool underline = false;
  bool strikeOut = false;
};
