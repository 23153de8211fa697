#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

//! One subfield of a field description: its label and its format control.
struct Iso8211SubfieldFormat
{
  std::string label;
  std::string format;
};

/**
 * One field description of the descriptive record (DDR): field controls, name, subfield
 * labels and their formats. Kept for reference; data records are decoded by fixed layouts.
 */
class Iso8211FieldDescription
{
  public:
    Iso8211FieldDescription() = default;

    /**
     * Decodes a DDR field of \a length bytes (field terminator included). False when the field
     * has no unit terminator; the description then keeps its defaults.
     */
    bool parse( const quint8 *bytes, quint32 length, quint8 fieldControlLength, const std::string &tag );

    void parseFieldControls( const std::string &text );
    void parseArrayDescriptor( const std::string &text );
    void parseFormatControls( const std::string &text );

    char dataStructureCode = '0';
    char dataTypeCode = '0';
    std::string auxiliaryControls;
    std::string printableGraphics;
    std::string truncatedEscapeSequence;
    std::string tag;
    std::string name = "No Description";
    std::string fieldTagPairs;
    std::vector<Iso8211SubfieldFormat> subfields;
};
