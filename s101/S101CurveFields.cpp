/*
 * Decodes the control fields and the circle, arc, spline and derivative fields of curves into
 * plain members. Each parse makes one pass of a cursor over the bytes, fixed subfields first and
 * repeating groups last, and returns whether the bytes were used up exactly. Members are assigned
 * as they are read, so they may be partly filled when parse returns false.
 */
#include "s101/S101CurveFields.h"

#include "s101/Iso8211Cursor.h"
#include "s101/Iso8211Groups.h"

ControlField::ControlField( const std::string &tag )
  : tag( tag )
{
}

bool ControlField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // One byte and two 2-byte integers, 5 bytes in all.
  updateInstruction = cursor.readB11();
  index = cursor.readB12();
  count = cursor.readB12();
  return cursor.finishField();
}

CipmField::CipmField( const std::string &tag )
  : tag( tag )
{
}

bool CipmField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  parameter = cursor.readB48();
  code = cursor.readB11();
  return cursor.finishField();
}

ArpmField::ArpmField( const std::string &tag )
  : tag( tag )
{
}

bool ArpmField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // The 1-byte code sits between 8-byte reals: 8 + 1 + 8 + 8 = 25 bytes.
  parameter = cursor.readB48();
  code = cursor.readB11();
  sbrg = cursor.readB48();
  angl = cursor.readB48();
  return cursor.finishField();
}

SpliField::SpliField( const std::string &tag )
  : tag( tag )
{
}

bool SpliField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  for ( quint8 &c : codes )
    c = cursor.readB11();
  return cursor.finishField();
}

KnotField::KnotField( const std::string &tag )
  : tag( tag )
{
}

bool KnotField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // kmul and knotValue grow together; one index is one knot.
  readWholeGroups( cursor, kmul, knotValue );
  return cursor.finishField();
}

PsplField::PsplField( const std::string &tag )
  : tag( tag )
{
}

bool PsplField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  for ( quint8 &c : codes )
    c = cursor.readB11();
  ndrv = cursor.readB11();
  ndvi = cursor.readB11();
  return cursor.finishField();
}

DrvfField::DrvfField( const std::string &tag )
  : tag( tag )
{
}

bool DrvfField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  ycoo = cursor.readB48();
  xcoo = cursor.readB48();
  drvo = cursor.readB11();
  // The groups take the rest of the field, so they must be read after the three fixed subfields.
  readWholeGroups( cursor, ydrv, xdrv );
  return cursor.finishField();
}

DrviField::DrviField( const std::string &tag )
  : tag( tag )
{
}

bool DrviField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // Integers are kept as stored; no multiplication factor is applied here.
  ycoo = cursor.readB24();
  xcoo = cursor.readB24();
  drvo = cursor.readB11();
  readWholeGroups( cursor, ydrv, xdrv );
  return cursor.finishField();
}
