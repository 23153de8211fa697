/*
 * Decodes coordinate fields, single or repeated, in two or three dimensions. Integer variants keep
 * the stored numbers and divide them by a factor given at construction; floating-point variants
 * take the values as they are. In the file y comes before x, and z last, so the order of the reads
 * decides which axis a number lands on. List variants fill parallel lists where one index is one
 * point.
 */
#include "s101/S101CoordinateFields.h"

#include "s101/Iso8211Cursor.h"
#include "s101/Iso8211Groups.h"

namespace
{
// Turns a stored integer into a real coordinate: 525000000 with factor 10000000 gives 52.5. A
// factor that is zero, negative or NaN counts as 1, which rules out a division by zero.
double scaled( qint32 value, double factor )
{
  return static_cast<double>( value ) / ( factor > 0.0 ? factor : 1.0 );
}

QList<double> scaledList( const QList<qint32> &values, double factor )
{
  QList<double> result;
  result.reserve( values.size() );
  for ( const qint32 v : values )
    result.append( scaled( v, factor ) );
  return result;
}
} // namespace

C2itField::C2itField( const std::string &tag, double xFactor, double yFactor )
  : tag( tag )
  , xFactor( xFactor )
  , yFactor( yFactor )
{
}

bool C2itField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  ycoo = cursor.readB24();
  xcoo = cursor.readB24();
  return cursor.finishField();
}

// Converted on each call; the list variants convert once, at the end of parse().
double C2itField::x() const
{
  return scaled( xcoo, xFactor );
}

double C2itField::y() const
{
  return scaled( ycoo, yFactor );
}

C3itField::C3itField( const std::string &tag, double xFactor, double yFactor, double zFactor )
  : tag( tag )
  , xFactor( xFactor )
  , yFactor( yFactor )
  , zFactor( zFactor )
{
}

bool C3itField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  vcid = cursor.readB11();
  ycoo = cursor.readB24();
  xcoo = cursor.readB24();
  zcoo = cursor.readB24();
  return cursor.finishField();
}

C2ftField::C2ftField( const std::string &tag )
  : tag( tag )
{
}

bool C2ftField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  ycoo = cursor.readB48();
  xcoo = cursor.readB48();
  return cursor.finishField();
}

C3ftField::C3ftField( const std::string &tag )
  : tag( tag )
{
}

bool C3ftField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  vcid = cursor.readB11();
  ycoo = cursor.readB48();
  xcoo = cursor.readB48();
  zcoo = cursor.readB48();
  return cursor.finishField();
}

C2ilField::C2ilField( const std::string &tag, double xFactor, double yFactor )
  : tag( tag )
  , xFactor( xFactor )
  , yFactor( yFactor )
{
}

bool C2ilField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // Only whole pairs before the field terminator; a trailing partial pair is left unread.
  const int pairs = fieldLength > 0 ? static_cast<int>( ( fieldLength - 1 ) / 8 ) : 0;
  // Eight bytes are two 4-byte integers, and the last byte of the field is its terminator: a field
  // of 17 bytes gives ( 17 - 1 ) / 8 = 2 pairs.
  ycoo.reserve( pairs );
  xcoo.reserve( pairs );
  while ( cursor.fitsBeforeLastByte( 8 ) )
  {
    ycoo.append( cursor.readB24() );
    xcoo.append( cursor.readB24() );
  }
  // The result is kept until the lists are scaled, so x and y are filled from the pairs read even
  // when parse() returns false.
  const bool whole = cursor.finishField();
  y = scaledList( ycoo, yFactor );
  x = scaledList( xcoo, xFactor );
  return whole;
}

C3ilField::C3ilField( const std::string &tag, double xFactor, double yFactor, double zFactor )
  : tag( tag )
  , xFactor( xFactor )
  , yFactor( yFactor )
  , zFactor( zFactor )
{
}

// An empty field succeeds without points, a field of one byte fails.
bool C3ilField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // Too short to hold even VCID and the terminator: nothing is read, not even the terminator.
  if ( fieldLength < 2 )
    return fieldLength == 0;
  vcid = cursor.readB11();
  // Counted after vcid has been read, so that its byte is not taken for part of a triple: 26 bytes
  // are vcid, two triples of 12 and the terminator.
  const int triples = cursor.groupsBeforeLastByte( 12 );
  ycoo.reserve( triples );
  xcoo.reserve( triples );
  zcoo.reserve( triples );
  while ( cursor.fitsBeforeLastByte( 12 ) )
  {
    ycoo.append( cursor.readB24() );
    xcoo.append( cursor.readB24() );
    zcoo.append( cursor.readB24() );
  }
  const bool whole = cursor.finishField();
  y = scaledList( ycoo, yFactor );
  x = scaledList( xcoo, xFactor );
  z = scaledList( zcoo, zFactor );
  return whole;
}

C2flField::C2flField( const std::string &tag )
  : tag( tag )
{
}

bool C2flField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // The argument order is the file order; swapping the lists would swap the axes. Unlike the
  // integer lists, which stop ahead of a partial pair, this starts reading it, drops it and leaves
  // the cursor failed.
  readWholeGroups( cursor, ycoo, xcoo );
  return cursor.finishField();
}

C3flField::C3flField( const std::string &tag )
  : tag( tag )
{
}

bool C3flField::parse( const quint8 *fieldBytes, quint32 fieldLength )
{
  Iso8211Cursor cursor( fieldBytes, fieldLength );
  // vcid stands once ahead of the triples and must be consumed first, or each coordinate after it
  // would be read one byte off.
  vcid = cursor.readB11();
  readWholeGroups( cursor, ycoo, xcoo, zcoo );
  return cursor.finishField();
}
