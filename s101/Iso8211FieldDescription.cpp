/*
 * Decodes one DDR field into its controls, name and subfield list. parse() locates the unit
 * terminators, which split the bytes into controls with name, array descriptor and format
 * controls, and hands each piece to its own helper. parseArrayDescriptor() creates the subfields
 * and parseFormatControls() then fills in their formats by position, so the two must run in that
 * order and on a fresh object.
 */
#include "s101/Iso8211FieldDescription.h"

#include "s101/Iso8211Cursor.h"

namespace
{
//! Like std::string::substr, but empty instead of throwing when \a pos lies past the end.
std::string part( const std::string &text, std::size_t pos, std::size_t count = std::string::npos )
{
  return pos < text.size() ? text.substr( pos, count ) : std::string();
}

// Defined for negative char values too, unlike std::isdigit.
bool isDigit( char c )
{
  return c >= '0' && c <= '9';
}
} // namespace

bool Iso8211FieldDescription::parse( const quint8 *bytes, quint32 length, quint8 fieldControlLength, const std::string &tag )
{
  if ( !bytes )
    return false;
  std::vector<quint32> units;
  for ( quint32 i = 0; i < length; ++i )
  {
    if ( bytes[i] == Iso8211Cursor::UnitTerminator )
      units.push_back( i );
  }
  if ( units.empty() )
    return false;

  const char *text = reinterpret_cast<const char *>( bytes );
  const quint32 u0 = units[0];
  // The name is passed along but not used there: parseFieldControls() takes at most the first nine
  // characters, 1 + 1 + 2 + 2 + 3.
  parseFieldControls( std::string( text, u0 ) );
  this->tag = tag;

  // The name runs from the field controls to the first unit terminator; controls that claim
  // more bytes than that leave no name rather than a read past the terminator.
  if ( u0 <= 9 )
    name = "No Description";
  else if ( fieldControlLength >= u0 )
    name.clear();
  else
    name.assign( text + fieldControlLength, u0 - fieldControlLength );

  if ( units.size() == 1 )
  {
    // With a single terminator there is no array descriptor: the rest of the field is kept raw,
    // its last byte included, and no subfields are added.
    fieldTagPairs.assign( text + u0 + 1, length - u0 - 1 );
    return true;
  }

  const quint32 u1 = units[1];
  parseArrayDescriptor( std::string( text + u0 + 1, u1 - u0 - 1 ) );
  // The format controls end before the field's last byte, its field terminator.
  const quint32 formatStart = u1 + 1;
  const quint32 formatEnd = length > 0 ? length - 1 : 0;
  parseFormatControls( formatEnd > formatStart ? std::string( text + formatStart, formatEnd - formatStart ) : std::string() );
  return true;
}

void Iso8211FieldDescription::parseFieldControls( const std::string &text )
{
  if ( !text.empty() )
    dataStructureCode = text[0];
  if ( text.size() > 1 )
    dataTypeCode = text[1];
  auxiliaryControls = part( text, 2, 2 );
  printableGraphics = part( text, 4, 2 );
  truncatedEscapeSequence = part( text, 6, 3 );
}

void Iso8211FieldDescription::parseArrayDescriptor( const std::string &text )
{
  std::size_t start = 0;
  while ( true )
  {
    const std::size_t bang = text.find( '!', start );
    const std::size_t end = bang == std::string::npos ? text.size() : bang;
    const std::size_t labelLength = end - start;
    if ( labelLength == 4 || labelLength == 5 )
    {
      const std::string label = text.substr( start, labelLength );
      // The label stands in as the format until parseFormatControls() overwrites it, and stays
      // there when the format list is shorter than the label list.
      subfields.push_back( { label, label } );
    }
    else
    {
      // A four-character and a five-character label joined without "!" (as in "DSED\\*DSTC").
      const std::string first = part( text, start, 4 );
      subfields.push_back( { first, first } );
      if ( end > 5 )
      {
        // The second label is cut from the end, which skips whatever joins the two.
        const std::string second = text.substr( end - 5, 5 );
        subfields.push_back( { second, second } );
      }
    }
    if ( bang == std::string::npos )
      break;
    start = bang + 1;
  }
}

void Iso8211FieldDescription::parseFormatControls( const std::string &text )
{
  std::string items;
  items.reserve( text.size() );
  for ( const char c : text )
  {
    if ( c != '(' && c != ')' )
      items.push_back( c );
  }

  std::size_t next = 0;
  std::size_t start = 0;
  while ( true )
  {
    const std::size_t comma = items.find( ',', start );
    const std::string item = items.substr( start, comma == std::string::npos ? std::string::npos : comma - start );
    int repeat = 1;
    std::string format = item;
    // Two digits are tried first: "12b24" means twelve times "b24", where the one-digit branch
    // would see a single "2b24".
    if ( item.size() > 2 && isDigit( item[0] ) && isDigit( item[1] ) )
    {
      repeat = ( item[0] - '0' ) * 10 + ( item[1] - '0' );
      format = item.substr( 2 );
    }
    else if ( item.size() > 1 && isDigit( item[0] ) )
    {
      repeat = item[0] - '0';
      format = item.substr( 1 );
    }
    // A repeat spreads one format over consecutive subfields: with three labels, "b11,2b24" gives
    // b11, b24, b24. Formats beyond the last subfield are ignored.
    for ( int i = 0; i < repeat && next < subfields.size(); ++i )
      subfields[next++].format = format;
    if ( comma == std::string::npos )
      break;
    start = comma + 1;
  }
}
