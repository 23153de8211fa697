/*
 * Decodes attribute, association and object identifier fields by reading their subfields through a
 * cursor in file order, so the reads cannot be rearranged. Attribute groups are stored as parallel
 * lists in which one index describes one attribute, and both classes that hold them share a single
 * reader. Each parse() returns what finishField() reports; groups read before a failure stay in
 * the lists.
 */
#include "s101/S101AttributeFields.h"

#include "s101/Iso8211Cursor.h"
#include "s101/S101FieldDispatch.h"

namespace
{
//! The attribute group shared by ATTR, INAS and FASC; a group cut short is not kept.
template<class Field>
void readAttributeGroups( Iso8211Cursor &cursor, Field &field )
{
  // One unit terminator per group: count them to size the lists once.
  const int groups = cursor.countAhead( Iso8211Cursor::UnitTerminator );
  // Only a size hint: the loop below, not this count, decides how many groups are kept.
  field.natc.reserve( groups );
  field.atix.reserve( groups );
  field.paix.reserve( groups );
  field.atin.reserve( groups );
  field.atvl.reserve( groups );
  while ( cursor.beforeLastByte() )
  {
    const quint16 natc = cursor.readB12();
    const quint16 atix = cursor.readB12();
    const quint16 paix = cursor.readB12();
    const quint8 atin = cursor.readB11();
    std::string atvl = cursor.readUnitText();
    // Checked before the first append, so a group cut short cannot leave the five lists with
    // different lengths.
    if ( cursor.failed() )
      break;
    field.natc.append( natc );
    field.atix.append( atix );
    field.paix.append( paix );
    field.atin.append( atin );
    appendText( field.atvl, std::move( atvl ) );
  }
}
} // namespace

AttrField::AttrField( const std::string &tag )
  : tag( tag )
{
}

bool AttrField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  readAttributeGroups( cursor, *this );
  return cursor.finishField();
}

AssociationField::AssociationField( const std::string &tag )
  : tag( tag )
{
}

bool AssociationField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // These five subfields occur once and take 1 + 4 + 2 + 2 + 1 = 10 bytes; the repeating attribute
  // groups start right after them.
  rrnm = cursor.readB11();
  rrid = cursor.readB14();
  niac = cursor.readB12();
  narc = cursor.readB12();
  iuin = cursor.readB11();
  readAttributeGroups( cursor, *this );
  return cursor.finishField();
}

FoidField::FoidField( const std::string &tag )
  : tag( tag )
{
}

bool FoidField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  agen = cursor.readB12();
  fidn = cursor.readB14();
  fids = cursor.readB12();
  return cursor.finishField();
}
