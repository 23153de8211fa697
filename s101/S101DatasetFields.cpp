/*
 * Decodes the dataset structure field and the code-list fields from raw field bytes. Each parse
 * moves one cursor through the subfields in file order, so the order of the reads is itself the
 * layout. The cursor's finishField decides the result; values stored before a failure stay in the
 * members.
 */
#include "s101/S101DatasetFields.h"

#include "s101/Iso8211Cursor.h"
#include "s101/S101FieldDispatch.h"

DssiField::DssiField( const std::string &tag )
  : tag( tag )
{
}

bool DssiField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  dcox = cursor.readB48();
  dcoy = cursor.readB48();
  dcoz = cursor.readB48();
  cmfx = cursor.readB14();
  cmfy = cursor.readB14();
  cmfz = cursor.readB14();
  noir = cursor.readB14();
  nopn = cursor.readB14();
  nomn = cursor.readB14();
  nocn = cursor.readB14();
  noxn = cursor.readB14();
  nosn = cursor.readB14();
  nofr = cursor.readB14();
  return cursor.finishField();
}

CodeListField::CodeListField( const std::string &tag )
  : tag( tag )
{
}

bool CodeListField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // Checked before the first pair as well: files leave unused code lists as a lone terminator.
  while ( !cursor.atEnd() && !cursor.nextIs( Iso8211Cursor::FieldTerminator ) )
  {
    std::string name = cursor.readUnitText();
    const quint16 code = cursor.readB12();
    // Tested before either list grows, so a pair cut short adds neither a name nor a code.
    if ( cursor.failed() )
      break;
    appendText( names, std::move( name ) );
    codes.append( code );
  }
  return cursor.finishField();
}

std::string CodeListField::nameOf( quint16 code ) const
{
  const int count = qMin( names.size(), codes.size() );
  for ( int i = 0; i < count; ++i )
  {
    // With codes 5, 7, 5 a lookup of 5 stops at position 0.
    if ( codes.at( i ) == code )
      return names.at( i );
  }
  return std::string();
}
