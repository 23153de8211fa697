#include "s101/S101ReferenceFields.h"

#include "s101/Iso8211Cursor.h"

// Each repetition is read whole before it is kept, so the lists of one field stay equally long.

ReferenceListField::ReferenceListField( const std::string &tag )
  : tag( tag )
{
}

bool ReferenceListField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  const int groups = cursor.groupsBeforeLastByte( 6 );
  rrnm.reserve( groups );
  rrid.reserve( groups );
  code.reserve( groups );
  while ( cursor.beforeLastByte() )
  {
    const quint8 name = cursor.readB11();
    const quint32 id = cursor.readB14();
    const quint8 value = cursor.readB11();
    if ( cursor.failed() )
      break;
    rrnm.append( name );
    rrid.append( id );
    code.append( value );
  }
  return cursor.finishField();
}

RiasField::RiasField( const std::string &tag )
  : tag( tag )
{
}

bool RiasField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  const int groups = cursor.groupsBeforeLastByte( 8 );
  rrnm.reserve( groups );
  rrid.reserve( groups );
  ornt.reserve( groups );
  usag.reserve( groups );
  raui.reserve( groups );
  while ( cursor.beforeLastByte() )
  {
    const quint8 name = cursor.readB11();
    const quint32 id = cursor.readB14();
    const quint8 orientation = cursor.readB11();
    const quint8 usage = cursor.readB11();
    const quint8 update = cursor.readB11();
    if ( cursor.failed() )
      break;
    rrnm.append( name );
    rrid.append( id );
    ornt.append( orientation );
    usag.append( usage );
    raui.append( update );
  }
  return cursor.finishField();
}

SpasField::SpasField( const std::string &tag )
  : tag( tag )
{
}

bool SpasField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  const int groups = cursor.groupsBeforeLastByte( 15 );
  rrnm.reserve( groups );
  rrid.reserve( groups );
  ornt.reserve( groups );
  smin.reserve( groups );
  smax.reserve( groups );
  saui.reserve( groups );
  while ( cursor.beforeLastByte() )
  {
    const quint8 name = cursor.readB11();
    const quint32 id = cursor.readB14();
    const quint8 orientation = cursor.readB11();
    const quint32 scaleMin = cursor.readB14();
    const quint32 scaleMax = cursor.readB14();
    const quint8 update = cursor.readB11();
    if ( cursor.failed() )
      break;
    rrnm.append( name );
    rrid.append( id );
    ornt.append( orientation );
    smin.append( scaleMin );
    smax.append( scaleMax );
    saui.append( update );
  }
  return cursor.finishField();
}

MaskField::MaskField( const std::string &tag )
  : tag( tag )
{
}

bool MaskField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  const int groups = cursor.groupsBeforeLastByte( 7 );
  rrnm.reserve( groups );
  rrid.reserve( groups );
  mind.reserve( groups );
  muin.reserve( groups );
  while ( cursor.beforeLastByte() )
  {
    const quint8 name = cursor.readB11();
    const quint32 id = cursor.readB14();
    const quint8 indicator = cursor.readB11();
    const quint8 update = cursor.readB11();
    if ( cursor.failed() )
      break;
    rrnm.append( name );
    rrid.append( id );
    mind.append( indicator );
    muin.append( update );
  }
  return cursor.finishField();
}
