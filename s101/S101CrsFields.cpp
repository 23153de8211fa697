/*
 * Decodes the fields that describe one coordinate reference system from raw bytes into plain
 * members. Each parse walks a cursor over the field once, so the order of the reads is the order
 * of the bytes, and returns whether the bytes were used up exactly. CrshField is the parent: its
 * own parse fills the header, then addField hands later fields to the child objects it owns.
 */
#include "s101/S101CrsFields.h"

#include "s101/Iso8211Cursor.h"
#include "s101/Iso8211Groups.h"
#include "s101/S101FieldDispatch.h"

CsaxField::CsaxField( const std::string &tag )
  : tag( tag )
{
}

bool CsaxField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // Both lists are filled together, so one index in axty and axum describes the same axis.
  readWholeGroups( cursor, axty, axum );
  return cursor.finishField();
}

ProjField::ProjField( const std::string &tag )
  : tag( tag )
{
}

bool ProjField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // One byte and seven 8-byte reals follow each other without gaps, 1 + 7 * 8 = 57 bytes; a read
  // added, dropped or moved shifts all that follow.
  prom = cursor.readB11();
  prp1 = cursor.readB48();
  prp2 = cursor.readB48();
  prp3 = cursor.readB48();
  prp4 = cursor.readB48();
  prp5 = cursor.readB48();
  feas = cursor.readB48();
  fnor = cursor.readB48();
  return cursor.finishField();
}

GdatField::GdatField( const std::string &tag )
  : tag( tag )
{
}

bool GdatField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  dtnm = cursor.readUnitText();
  elnm = cursor.readUnitText();
  esma = cursor.readB48();
  espt = cursor.readB11();
  espm = cursor.readB48();
  cmnm = cursor.readUnitText();
  cmgl = cursor.readB48();
  return cursor.finishField();
}

VdatField::VdatField( const std::string &tag )
  : tag( tag )
{
}

bool VdatField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  dtnm = cursor.readUnitText();
  dtid = cursor.readUnitText();
  dtsr = cursor.readB11();
  scri = cursor.readUnitText();
  return cursor.finishField();
}

CrshField::CrshField( const std::string &tag )
  : tag( tag )
{
}

bool CrshField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  crix = cursor.readB11();
  crst = cursor.readB11();
  csty = cursor.readB11();
  crnm = cursor.readUnitText();
  crsi = cursor.readUnitText();
  crss = cursor.readB11();
  scri = cursor.readUnitText();
  return cursor.finishField();
}

FieldUse CrshField::addField( const quint8 *fieldBytes, quint32 fieldLength, const std::string &fieldTag )
{
  if ( fieldTag == "CSAX" )
    return setSingleField( csax, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "PROJ" )
    return setSingleField( proj, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "GDAT" )
    return setSingleField( gdat, fieldBytes, fieldLength, fieldTag );
  if ( fieldTag == "VDAT" )
    return setSingleField( vdat, fieldBytes, fieldLength, fieldTag );
  // A tag that is not taken here is no error; the result lets the caller count it.
  return FieldUse::Skipped;
}
