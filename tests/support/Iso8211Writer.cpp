/*
 * Builds ISO/IEC 8211 records in memory as byte arrays. Field contents are composed by chained
 * appends, paired with a tag, and handed to one routine that measures them before laying out
 * leader, directory and field area. Terminators inside a field come from the code that composes
 * it; the record routine adds only the one closing the directory. The descriptive record and the
 * fixture helpers are built from these same pieces.
 */
#include "Iso8211Writer.h"

#include <cstring>

namespace
{
// Shifting out the low byte first makes the result independent of the host's byte order: 0x0102 in
// 2 bytes becomes 02 01.
void appendLittleEndian( QByteArray &out, quint64 value, int bytes )
{
  for ( int i = 0; i < bytes; ++i )
    out.append( static_cast<char>( ( value >> ( 8 * i ) ) & 0xff ) );
}

// Zero still needs one digit, so the count starts at 1; 9 gives 1 and 10 gives 2.
int digitsFor( int value )
{
  int digits = 1;
  while ( value >= 10 )
  {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Pads but does not truncate: a value with more digits than the width comes out longer and shifts
// whatever follows it.
QByteArray number( int value, int width )
{
  return QByteArray::number( value ).rightJustified( width, '0' );
}
} // namespace

Iso8211Bytes &Iso8211Bytes::b11( quint8 value )
{
  appendLittleEndian( mBytes, value, 1 );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::b12( quint16 value )
{
  appendLittleEndian( mBytes, value, 2 );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::b14( quint32 value )
{
  appendLittleEndian( mBytes, value, 4 );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::b24( qint32 value )
{
  // The unsigned cast keeps the two's complement pattern, so -2 is stored as fe ff ff ff.
  appendLittleEndian( mBytes, static_cast<quint32>( value ), 4 );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::b48( double value )
{
  quint64 bits;
  // Copies the bit pattern; a plain conversion to an integer would drop the fraction.
  std::memcpy( &bits, &value, sizeof bits );
  appendLittleEndian( mBytes, bits, 8 );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::text( const QByteArray &value )
{
  mBytes.append( value ).append( '\x1f' );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::raw( const QByteArray &value )
{
  mBytes.append( value );
  return *this;
}

Iso8211Bytes &Iso8211Bytes::end()
{
  mBytes.append( '\x1e' );
  return *this;
}

QByteArray Iso8211Writer::record( const QList<Iso8211Field> &fields )
{
  return write( fields, false );
}

QByteArray Iso8211Writer::descriptiveRecord( const QList<Iso8211Field> &fields )
{
  return write( fields, true );
}

// All tags must have the same length, since the leader states a single tag size. Fields of 5, 120
// and 30 bytes with four-character tags start at 0, 5 and 125, so lengths and positions both take
// 3 digits and the leader ends in 3304.
QByteArray Iso8211Writer::write( const QList<Iso8211Field> &fields, bool descriptive )
{
  int tagSize = 4;
  int maxLength = 0;
  int areaSize = 0;
  for ( const Iso8211Field &f : fields )
  {
    tagSize = f.tag.size();
    maxLength = qMax( maxLength, f.bytes.size() );
    areaSize += f.bytes.size();
  }
  const int lengthSize = digitsFor( maxLength );
  // The largest position is the start of the last field, hence the total less that field's size.
  // The empty check is needed because last() must not be called on an empty list.
  const int positionSize = digitsFor( qMax( 0, areaSize - ( fields.isEmpty() ? 0 : fields.last().bytes.size() ) ) );

  QByteArray directory;
  QByteArray area;
  for ( const Iso8211Field &f : fields )
  {
    directory += f.tag + number( f.bytes.size(), lengthSize ) + number( area.size(), positionSize );
    area += f.bytes;
  }
  directory += '\x1e';

  // The leader is 24 bytes (5 + 7 + 5 + 3 + 4), which holds only while the total fits in five
  // digits.
  const int base = 24 + directory.size();
  const int total = base + area.size();
  QByteArray leader = number( total, 5 );
  leader += descriptive ? "3LE1 09" : " D     ";
  leader += number( base, 5 );
  leader += descriptive ? " ! " : "   ";
  leader += QByteArray::number( lengthSize ) + QByteArray::number( positionSize ) + '0' + QByteArray::number( tagSize );
  return leader + directory + area;
}

QByteArray Iso8211Writer::fieldDescription( const QByteArray &controls, const QByteArray &name, const QByteArray &labels,
                                            const QByteArray &formats )
{
  return controls + name + '\x1f' + labels + '\x1f' + formats + '\x1e';
}

// In the first field, the 1f byte is a separate literal because a D right after it would be read
// as another hex digit of the escape. The tags there follow in parent and child pairs, such as
// DSID with DSSI.
QByteArray Iso8211Writer::s101Ddr()
{
  const QByteArray vector = "1600;&   ";
  const QByteArray array = "2600;&   ";
  return descriptiveRecord( {
    { "0000", QByteArray( "0000;&   " ) + "\x1f" + "DSIDDSSIDSIDFTCSDSIDATCSPRIDC2ITFRIDATTR\x1e" },
    { "DSID", fieldDescription( vector, "Data Set Identification", "RCNM!RCID!ENSP!ENED!PRSP!PRED!PROF!DSNM!DSTL!DSRD!DSLG!DSAB!DSED\\\\*DSTC",
                                "(b11,b14,7A,A(8),3A,b11)" ) },
    { "DSSI", fieldDescription( vector, "Data Set Structure Information", "DCOX!DCOY!DCOZ!CMFX!CMFY!CMFZ!NOIR!NOPN!NOMN!NOCN!NOXN!NOSN!NOFR",
                                "(3b48,10b14)" ) },
    { "FTCS", fieldDescription( array, "Feature Type Codes", "*FTCD!FTNC", "(A,b12)" ) },
    { "ATCS", fieldDescription( array, "Attribute Codes", "*ATCD!ANCD", "(A,b12)" ) },
    { "PRID", fieldDescription( vector, "Point Record Identifier", "RCNM!RCID!RVER!RUIN", "(b11,b14,b12,b11)" ) },
    { "C2IT", fieldDescription( vector, "2-D Integer Coordinate Tuple", "YCOO!XCOO", "(2b24)" ) },
    { "FRID", fieldDescription( vector, "Feature Type Record Identifier", "RCNM!RCID!NFTC!RVER!RUIN", "(b11,b14,2b12,b11)" ) },
    { "ATTR", fieldDescription( array, "Attribute", "*NATC!ATIX!PAIX!ATIN!ATVL", "(3b12,b11,A)" ) },
  } );
}

namespace Iso8211Fixture
{
// An empty list yields just the field terminator.
QByteArray codes( const QList<QPair<QByteArray, quint16>> &pairs )
{
  Iso8211Bytes b;
  for ( const auto &p : pairs )
    b.text( p.first ).b12( p.second );
  return b.end();
}

QByteArray spatialId( quint8 rcnm, quint32 rcid )
{
  return Iso8211Bytes().b11( rcnm ).b14( rcid ).b12( 1 ).b11( 1 ).end();
}
}
