/*
 * Carries label styling in two copies: the constructor lifts the text members out of a drawing
 * instruction, and assignFromInstruction() later spreads them over a TextStyle.
 */
#include "renderer/TextStyle.h"

#include "portrayal/instructions/DrawingInstruction.h"

InstructionTextPart::InstructionTextPart( const DrawingInstruction &instruction )
  : text( instruction.text )
  , fontColorToken( instruction.fontColorToken )
  , haloColorToken( instruction.haloColorToken )
  , fontSerif( instruction.fontSerif )
  , fontWeight( instruction.fontWeight )
  , fontSlant( instruction.fontSlant )
  , fontSize( instruction.fontSize )
  , textAlignHorizontal( instruction.textAlignHorizontal )
  , textAlignVertical( instruction.textAlignVertical )
  , textOffsetX( instruction.textOffsetX )
  , textOffsetY( instruction.textOffsetY )
  , textRotation( instruction.textRotation )
  , underline( instruction.underline )
  , strikeOut( instruction.strikeOut )
{
}

// The part's text is left behind, since TextStyle has no member for it; the other members map one
// to one except the slant.
void TextStyle::assignFromInstruction( const InstructionTextPart &part )
{
  fontColorToken = part.fontColorToken;
  haloColorToken = part.haloColorToken;
  fontSize = part.fontSize;
  serif = part.fontSerif;
  weight = part.fontWeight;
  // Narrows a number to a flag: 1 gives true, while 0 or 2 gives false.
  italic = part.fontSlant == 1;
  alignHorizontal = part.textAlignHorizontal;
  alignVertical = part.textAlignVertical;
  offsetX = part.textOffsetX;
  offsetY = part.textOffsetY;
  rotation = part.textRotation;
  underline = part.underline;
  strikeOut = part.strikeOut;
}
