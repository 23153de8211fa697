/*
 * Reads the identifier subfields in their stored order.
 */
#include "s101/S101RecordIdentity.h"

#include "s101/Iso8211Cursor.h"

S101RecordIdentity::S101RecordIdentity( const std::string &tag )
  : tag( tag )
{
}

bool S101RecordIdentity::parseIdentity( const quint8 *fieldBytes, quint32 fieldLength, quint16 *typeCode )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  rcnm = cursor.readB11();
  rcid = cursor.readB14();
  // The subfields take 1 + 4 + 2 + 1 = 8 bytes, or 10 with the type code.
  if ( typeCode )
    *typeCode = cursor.readB12();
  rver = cursor.readB12();
  ruin = cursor.readB11();
  return cursor.finishField();
}
