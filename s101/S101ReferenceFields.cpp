/*
 * Decodes fields made of repeated groups into parallel lists, one per subfield, so the same index
 * across an object's lists describes one reference. The lists are passed to readWholeGroups() in
 * the order of the subfields within a group.
 */
#include "s101/S101ReferenceFields.h"

#include "s101/Iso8211Cursor.h"
#include "s101/Iso8211Groups.h"

ReferenceListField::ReferenceListField( const std::string &tag )
  : tag( tag )
{
}

bool ReferenceListField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  readWholeGroups( cursor, rrnm, rrid, code );
  // False becomes FieldUse::Malformed in the dispatch helpers, which still keep this object.
  return cursor.finishField();
}

RiasField::RiasField( const std::string &tag )
  : tag( tag )
{
}

bool RiasField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  readWholeGroups( cursor, rrnm, rrid, ornt, usag, raui );
  return cursor.finishField();
}

SpasField::SpasField( const std::string &tag )
  : tag( tag )
{
}

bool SpasField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // By the widths of the list types, one group takes 1 + 4 + 1 + 4 + 4 + 1 = 15 bytes.
  readWholeGroups( cursor, rrnm, rrid, ornt, smin, smax, saui );
  return cursor.finishField();
}

MaskField::MaskField( const std::string &tag )
  : tag( tag )
{
}

bool MaskField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  readWholeGroups( cursor, rrnm, rrid, mind, muin );
  return cursor.finishField();
}
