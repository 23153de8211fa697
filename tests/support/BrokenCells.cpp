/*
 * Builds S-101 cells as byte arrays, some from scratch and some by altering a given cell, so that
 * a reader can be tried against broken or extreme input. The first group adds records to
 * soundFile(), a small consistent cell, and returns its bytes. The second group splits a cell into
 * fields, edits them and encodes the records again through rewriteRecordList(), on which
 * rewriteRecords() and rewriteRecord() rest, so lengths and directories are written anew and only
 * the intended damage remains. Both groups take and return plain bytes, which lets edits be
 * chained.
 */
#include "BrokenCells.h"

#include "Iso8211Writer.h"
#include "S101FileFixture.h"

#include <QHash>
#include <QPointF>
#include <QVector>

#include <algorithm>
#include <limits>

namespace BrokenCells
{
using Iso8211Fixture::codes;
using Iso8211Fixture::spatialId;
using S101FileFixture::Attr;
using S101FileFixture::Ref;
using S101FileFixture::File;

namespace
{
// Feature type codes of the cells.
constexpr quint16 kDepthArea = 1;
// These codes have to agree with the FTCS list in soundFile(), which gives them their names.
constexpr quint16 kLandArea = 2;
constexpr quint16 kCoastline = 3;
constexpr quint16 kSounding = 4;
constexpr quint16 kLandmark = 5;

// Moved references land this far past every identifier of the cells.
constexpr quint32 kMissingOffset = 1000000;

QVector<QPointF> line( std::initializer_list<QPointF> points )
{
  return QVector<QPointF>( points );
}

File soundFile()
{
  File f;
  // The lists give names to the codes used below; the attribute codes 1 and 2 are the depth limits
  // of the depth area and 3 is used by landmarks.
  f.dsid( { { "FTCS", codes( { { "DepthArea", kDepthArea }, { "LandArea", kLandArea }, { "Coastline", kCoastline },
                                { "Sounding", kSounding }, { "Landmark", kLandmark } } ) },
            { "ATCS", codes( { { "depthRangeMinimumValue", 1 }, { "depthRangeMaximumValue", 2 }, { "categoryOfLandmark", 3 } } ) },
            { "ITCS", codes( { { "NauticalInformation", 1 } } ) },
            { "IACS", codes( { { "AdditionalInformation", 1 } } ) },
            { "FACS", codes( { { "StructureEquipment", 1 } } ) },
            { "ARCS", codes( { { "theInformation", 1 }, { "theStructure", 2 } } ) } } );
  // Two squares side by side, water west of x = 1 and land east of it.
  f.curve( 1, line( { { 0, 0 }, { 1, 0 } } ) );
  f.curve( 2, line( { { 1, 0 }, { 1, 1 } } ) );
  f.curve( 3, line( { { 1, 1 }, { 0, 1 } } ) );
  f.curve( 4, line( { { 0, 1 }, { 0, 0 } } ) );
  f.curve( 5, line( { { 1, 0 }, { 2, 0 } } ) );
  f.curve( 6, line( { { 2, 0 }, { 2, 1 } } ) );
  f.curve( 7, line( { { 2, 1 }, { 1, 1 } } ) );
  // An orientation of 2 runs a curve backwards. Curve 2 goes from (1, 0) to (1, 1) and curve 7
  // reversed goes on to (2, 1), so the composite is one connected line.
  f.composite( 10, { { 120, 2 }, { 120, 7, 2 } } );
  f.surface( 100, { { { 120, 1 }, { 120, 2 }, { 120, 3 }, { 120, 4 } } } );
  // The squares share curve 2. The land square needs it reversed to close: (1, 0), (2, 0), (2, 1),
  // (1, 1) and back to (1, 0).
  f.surface( 101, { { { 120, 5 }, { 120, 6 }, { 120, 7 }, { 120, 2, 2 } } } );
  Iso8211Bytes soundings;
  // A C3IL field starts with one byte and then holds latitude, longitude and depth for each
  // sounding, which is why y is written before x.
  soundings.b11( 1 );
  for ( const QPointF &p : { QPointF( 0.25, 0.25 ), QPointF( 0.5, 0.5 ), QPointF( 0.75, 0.25 ) } )
    soundings.b24( S101FileFixture::scaled( p.y() ) ).b24( S101FileFixture::scaled( p.x() ) ).b24( 75 );
  f.record( { { "MRID", spatialId( 115, 200 ) }, { "C3IL", soundings.end() } } );
  f.information( 300, 1, { { 1, "sound cell" } } );
  // Feature 1 refers to the information record 300 and feature 2 to feature 1, so the cell holds
  // both kinds of association for the damage functions to work on.
  f.feature( 1, kDepthArea, { { 130, 100 } }, { { 1, "5" }, { 2, "10" } },
             { { "INAS", S101FileFixture::inasField( 300, 1, 1 ) } } );
  f.feature( 2, kLandArea, { { 130, 101 } }, {},
             { { "FASC", Iso8211Bytes().b11( 100 ).b14( 1 ).b12( 1 ).b12( 2 ).b11( 1 ).end() } } );
  // The coastline uses the composite and the sounding the multipoint, so both kinds of geometry
  // are reached from a feature.
  f.feature( 3, kCoastline, { { 125, 10 } } );
  f.feature( 4, kSounding, { { 115, 200 } } );
  return f;
}

//! The b14 value at \a at.
quint32 readUInt32( const QByteArray &bytes, int at )
{
  // Least significant byte first. The cast to quint8 keeps a byte of 0x80 or more from being
  // sign-extended into the higher bits. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
  quint32 value = 0;
  for ( int i = 0; i < 4; ++i )
    value |= static_cast<quint32>( static_cast<quint8>( bytes.at( at + i ) ) ) << ( 8 * i );
  return value;
}

//! The b14 record identifier at \a offset of each \a groupSize-byte group that starts at \a first, moved out of reach.
void moveReferences( QByteArray &bytes, int first, int groupSize, int offset )
{
  // The last byte is the field terminator.
  for ( int group = first; group + groupSize <= bytes.size() - 1; group += groupSize )
  {
    // With groups of 6 bytes and an offset of 1, the identifiers lie at 1, 7, 13 and so on.
    // Identifier 5 becomes 1000005. The length of the field does not change.
    const int at = group + offset;
    const quint32 id = readUInt32( bytes, at ) + kMissingOffset;
    for ( int i = 0; i < 4; ++i )
      bytes[at + i] = static_cast<char>( ( id >> ( 8 * i ) ) & 0xff );
  }
}

void writeInt32( QByteArray &bytes, int at, qint32 value )
{
  // Least significant byte first, as readUInt32() reads it. The value is shifted as unsigned, so
  // -1 is written as four bytes of 0xff.
  for ( int i = 0; i < 4; ++i )
    bytes[at + i] = static_cast<char>( ( static_cast<quint32>( value ) >> ( 8 * i ) ) & 0xff );
}

int readNumber( const QByteArray &bytes, int from, int width )
{
  // Numbers in a record leader and directory are decimal text. Text that is no number gives 0,
  // which dataRecords() takes as the end of the records.
  return bytes.mid( from, width ).trimmed().toInt();
}
} // namespace

QByteArray sound()
{
  return soundFile().bytes();
}

QByteArray selfContainingComposite( int entries )
{
  // Composite 20 holds curve 5 and then itself as often as entries says. With 2 entries, an
  // expansion that follows each reference doubles at every level: 2, 4, 8 and so on.
  QList<Ref> parts { { 120, 5 } };
  for ( int i = 0; i < entries; ++i )
    parts.append( { 125, 20 } );
  return soundFile().composite( 20, parts ).feature( 5, kCoastline, { { 125, 20 } } ).bytes();
}

QByteArray compositeCycle()
{
  // The two composites refer to each other, each after a real curve, so the loop closes only at
  // the second step. The feature makes the reader start on it.
  return soundFile().composite( 20, { { 120, 5 }, { 125, 21 } } ).composite( 21, { { 120, 6 }, { 125, 20 } } )
    .feature( 5, kCoastline, { { 125, 20 } } )
    .bytes();
}

QByteArray compositeChain( int length )
{
  // For a length of 3 the records are 20 to 21, 21 to 22, and 22 back to 20. The loop writes all
  // but the last link. A length of 1 gives a composite that holds itself.
  File f = soundFile();
  for ( int i = 0; i + 1 < length; ++i )
    f.composite( 20 + i, { { 120, 5 }, { 125, static_cast<quint32>( 21 + i ) } } );
  f.composite( 19 + length, { { 120, 6 }, { 125, 20 } } );
  return f.feature( 5, kCoastline, { { 125, 20 } } ).bytes();
}

QByteArray everyReferenceMissing()
{
  return withEveryReferenceMissing( sound() );
}

QByteArray duplicateFeatureIds( int count )
{
  // All the landmarks carry identifier 50, but each stands on a point of its own, 0.05 further
  // along x, so they can be told apart by position.
  File f = soundFile();
  for ( int i = 0; i < count; ++i )
  {
    f.point( 400 + i, 0.1 + 0.05 * i, 0.9 );
    f.feature( 50, kLandmark, { { 110, static_cast<quint32>( 400 + i ) } }, { { 3, "17" } } );
  }
  return f.bytes();
}

QByteArray degenerateSurfaces( int count )
{
  // The largest 32-bit integer at a factor of 1e7, about 214.75 degrees, which lies outside the
  // range of both latitude and longitude.
  const double far = std::numeric_limits<qint32>::max() / 1e7;
  File f = soundFile();
  for ( int i = 0; i < count; ++i )
  {
    const quint32 curve = 500 + i;
    // Four equal points make a ring that is closed but has no extent. Each surface has its own
    // curve, and the features alternate between land and depth areas.
    f.curve( curve, line( { { far, far }, { far, far }, { far, far }, { far, far } } ) );
    f.surface( 600 + i, { { { 120, curve } } } );
    f.feature( 60 + i, i % 2 ? kDepthArea : kLandArea, { { 130, 600u + i } } );
  }
  return f.bytes();
}

QByteArray unbuiltGeometry()
{
  File f = soundFile();
  // A curve of a single point, too short to be a line.
  f.curve( 8, line( { { 0.5, 0.75 } } ) );
  // Curve 9 is not in the cell, so the ring of the depth area cannot be put together.
  f.surface( 102, { { { 120, 9 } } } );
  f.feature( 5, kDepthArea, { { 130, 102 } }, { { 1, "20" } } );
  // A point record with its identifier field and no coordinates.
  f.record( { { "PRID", spatialId( 110, 400 ) } } );
  f.feature( 6, kLandmark, { { 110, 400 } } );
  f.point( 401, 0.5, 0.5 );
  // This geometry is complete; what is missing is a name for type code 99 in the FTCS list.
  f.feature( 7, 99, { { 110, 401 } } );
  return f.bytes();
}

QByteArray selfIntersectingRing()
{
  // A bow tie of unequal halves, whose areas do not cancel.
  return soundFile()
    .curve( 30, line( { { 3, 0 }, { 4, 1 }, { 4, 0 }, { 3, 1.5 }, { 3, 0 } } ) )
    .curve( 31, line( { { 3.1, 0.4 }, { 3.2, 0.4 }, { 3.2, 0.6 }, { 3.1, 0.6 }, { 3.1, 0.4 } } ) )
    .surface( 130, { { { 120, 30 } } } )
    .surface( 131, { { { 120, 31 } } } )
    .feature( 30, kLandArea, { { 130, 130 } } )
    .feature( 31, kDepthArea, { { 130, 131 } }, { { 1, "0" }, { 2, "2" } } )
    .bytes();
}

namespace
{
//! The data records of \a cell, each as its fields, the record identifier field first.
QList<QList<Iso8211Field>> dataRecords( const QByteArray &cell )
{
  QList<QList<Iso8211Field>> records;
  // The first record describes the format and holds no data. Its own length, in its first five
  // bytes, is where the data records begin.
  int position = readNumber( cell, 0, 5 );
  while ( position + 24 <= cell.size() )
  {
    const int length = readNumber( cell, position, 5 );
    // A record has a leader of 24 bytes, so a smaller length cannot be real and would keep the
    // loop from advancing properly. A record that runs past the end also stops the walk, and the
    // records read so far are returned.
    if ( length < 24 || position + length > cell.size() )
      break;
    const QByteArray record = cell.mid( position, length );
    position += length;
    const int base = readNumber( record, 12, 5 );
    // The leader gives the widths of the directory columns as single digits. With a tag of 4, a
    // length of 3 and a position of 4 digits, each entry takes 11 bytes.
    const int lengthSize = record.at( 20 ) - '0';
    const int positionSize = record.at( 21 ) - '0';
    const int tagSize = record.at( 23 ) - '0';
    const int entrySize = tagSize + lengthSize + positionSize;
    QList<Iso8211Field> fields;
    // The byte before base ends the directory and belongs to no entry. Testing entrySize first
    // prevents an endless loop when the widths add up to nothing.
    for ( int entry = 24; entrySize > 0 && entry + entrySize <= base - 1; entry += entrySize )
    {
      const int fieldLength = readNumber( record, entry + tagSize, lengthSize );
      // Field positions count from base, the start of the field area, not from the start of the
      // record.
      const int fieldPosition = readNumber( record, entry + tagSize + lengthSize, positionSize );
      fields.append( { record.mid( entry, tagSize ), record.mid( base + fieldPosition, fieldLength ) } );
    }
    records.append( fields );
  }
  return records;
}

//! Whether \a fields are those of the record \a recordTag with the identifier \a id (RCNM, then RCID, in every record).
bool isRecord( const QList<Iso8211Field> &fields, const QByteArray &recordTag, quint32 id )
{
  // The size test covers the record name byte and the four identifier bytes that readUInt32()
  // reads, and it has to stand before that call.
  return !fields.isEmpty() && fields.first().tag == recordTag && fields.first().bytes.size() >= 5 && readUInt32( fields.first().bytes, 1 ) == id;
}

//! \a cell with \a edit applied to the fields of the record (\a recordTag, \a id).
QByteArray rewriteRecord( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const std::function<void( QList<Iso8211Field> &fields )> &edit )
{
  // The walk goes over all records, so if an identifier occurs more than once, each record that
  // has it is edited.
  return rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    if ( isRecord( fields, recordTag, id ) )
      edit( fields );
  } );
}
} // namespace

QByteArray rewriteRecords( const QByteArray &cell, const std::function<void( QList<Iso8211Field> &fields )> &edit )
{
  return rewriteRecordList( cell, [&edit]( QList<QList<Iso8211Field>> &records ) {
    for ( QList<Iso8211Field> &fields : records )
      edit( fields );
  } );
}

QByteArray rewriteRecordList( const QByteArray &cell, const std::function<void( QList<QList<Iso8211Field>> &records )> &edit )
{
  // The descriptive record is copied as it is, and the data records are encoded anew from their
  // fields, so an edit may change the size or number of fields. Bytes that dataRecords() did not
  // read as a record are not carried over.
  QList<QList<Iso8211Field>> records = dataRecords( cell );
  edit( records );
  QByteArray out = cell.left( readNumber( cell, 0, 5 ) );
  for ( const QList<Iso8211Field> &fields : qAsConst( records ) )
    out += Iso8211Writer::record( fields );
  return out;
}

QByteArray excerpt( const QByteArray &cell, int maxBytes )
{
  // Real cells hold their records kind by kind: each of the seven kinds gets its share.
  const int share = maxBytes / 7;
  QHash<QByteArray, int> kept;
  QByteArray out = cell.left( readNumber( cell, 0, 5 ) );
  // rewriteRecords() only serves as the walk here. Its result is dropped, and the excerpt is
  // gathered in out.
  rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    if ( fields.isEmpty() )
      return;
    const QByteArray kind = fields.first().tag;
    for ( Iso8211Field &field : fields )
    {
      // The declared counts (NOIR to NOFR) follow three b48 and three b14 values.
      if ( field.tag == "DSSI" && field.bytes.size() >= 64 )
        field.bytes.replace( 36, 28, QByteArray( 28, '\0' ) );
    }
    const QByteArray record = Iso8211Writer::record( fields );
    // A record too large for the rest of its share is passed over, but a smaller one of the same
    // kind after it may still be taken.
    if ( kind == "DSID" || kind == "CSID" || kept.value( kind ) + record.size() <= share )
    {
      kept[kind] += record.size();
      out += record;
    }
  } );
  return out;
}

QByteArray withSelfContainingComposite( const QByteArray &cell, int entries )
{
  // Only the first composite of the cell is changed; done carries that across the calls, one for
  // each record.
  bool done = false;
  return rewriteRecords( cell, [&done, entries]( QList<Iso8211Field> &fields ) {
    if ( done || fields.isEmpty() || fields.first().tag != "CCID" )
      return;
    done = true;
    // RCNM, then the record's own identifier.
    const QByteArray own = fields.first().bytes.mid( 1, 4 );
    Iso8211Bytes cuco;
    // Each entry is the record name 125, the composite's own identifier and orientation 1. These
    // replace the former contents of the CUCO field, so no real curve is left in it.
    for ( int i = 0; i < entries; ++i )
      cuco.b11( 125 ).raw( own ).b11( 1 );
    for ( Iso8211Field &field : fields )
    {
      if ( field.tag == "CUCO" )
        field.bytes = cuco.end();
    }
  } );
}

QByteArray withEveryReferenceMissing( const QByteArray &cell )
{
  return rewriteRecords( cell, []( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
    {
      // Group sizes of the reference fields; the identifier follows the record name.
      if ( field.tag == "SPAS" )
        moveReferences( field.bytes, 0, 15, 1 );
      else if ( field.tag == "CUCO" || field.tag == "PTAS" || field.tag == "THAS" )
        moveReferences( field.bytes, 0, 6, 1 );
      else if ( field.tag == "RIAS" )
        moveReferences( field.bytes, 0, 8, 1 );
      else if ( field.tag == "MASK" )
        moveReferences( field.bytes, 0, 7, 1 );
      else if ( field.tag == "INAS" || field.tag == "FASC" )
        moveReferences( field.bytes, 0, field.bytes.size() - 1, 1 ); // one reference, then the attributes
    }
  } );
}
QByteArray withEveryCoordinateAtMaximum( const QByteArray &cell )
{
  return rewriteRecords( cell, []( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
    {
      // YCOO and XCOO lead each tuple; a 3-D tuple has ZCOO after them, and its list a VCID before them all.
      const int tuple = field.tag == "C3IL" ? 12 : ( field.tag == "C2IT" || field.tag == "C2IL" ) ? 8 : 0;
      const int first = field.tag == "C3IL" ? 1 : 0;
      for ( int at = first; tuple > 0 && at + tuple <= field.bytes.size() - 1; at += tuple )
      {
        writeInt32( field.bytes, at, std::numeric_limits<qint32>::max() );
        writeInt32( field.bytes, at + 4, std::numeric_limits<qint32>::max() );
      }
    }
  } );
}

QByteArray withOneCoordinateFlipped( const QByteArray &cell, int nth )
{
  int seen = 0;
  bool done = false;
  return rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    if ( done || fields.isEmpty() || fields.first().tag != "CRID" )
      return;
    // The order of the tests matters: seen grows only for C2IL lists of at least three points, so
    // nth counts just the lists that have a middle point, from 0 and across records.
    for ( Iso8211Field &field : fields )
    {
      const int points = ( field.bytes.size() - 1 ) / 8;
      if ( field.tag != "C2IL" || points < 3 || seen++ < nth )
        continue;
      // A high bit of the middle point's x: a spike far across its ring.
      const int at = ( points / 2 ) * 8 + 4 + 3;
      field.bytes[at] = static_cast<char>( field.bytes.at( at ) ^ 0x08 );
      done = true;
      return;
    }
  } );
}

QByteArray withIdentification( const QByteArray &cell, const QByteArray &product, const QByteArray &profile, const QByteArray &datasetName )
{
  return rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
    {
      // RCNM and RCID (5 bytes), then ENSP, ENED, PRSP, PRED, PROF, DSNM, ... each ended by a unit terminator.
      if ( field.tag != "DSID" || field.bytes.size() < 5 )
        continue;
      // The last piece keeps the rest of the field with its terminator, so joining the pieces
      // again restores all that was not replaced. The new texts must not contain the separator
      // themselves, or the fields after them would shift.
      QList<QByteArray> texts = field.bytes.mid( 5 ).split( '\x1f' );
      if ( texts.size() < 7 )
        continue;
      texts[2] = product;
      texts[4] = profile;
      texts[5] = datasetName;
      field.bytes = field.bytes.left( 5 ) + texts.join( '\x1f' );
    }
  } );
}

QByteArray withZFactor( const QByteArray &cell, quint32 cmfz )
{
  return rewriteRecords( cell, [cmfz]( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
    {
      // Three b48 values and the b14 CMFX and CMFY come first.
      if ( field.tag == "DSSI" && field.bytes.size() >= 36 )
        writeInt32( field.bytes, 32, static_cast<qint32>( cmfz ) );
    }
  } );
}

QByteArray withCurveCutShort( const QByteArray &cell, int nth, int keep )
{
  int seen = 0;
  return rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    if ( fields.isEmpty() || fields.first().tag != "CRID" )
      return;
    for ( Iso8211Field &field : fields )
    {
      // The lists are counted from 0 over all curves of the cell. seen goes on growing after the
      // match, so no second list is cut.
      if ( field.tag != "C2IL" || seen++ != nth )
        continue;
      // Each point takes 8 bytes; the field terminator stays.
      field.bytes = field.bytes.left( std::min( 8 * keep, static_cast<int>( field.bytes.size() ) - 1 ) ) + field.bytes.right( 1 );
      return;
    }
  } );
}

QByteArray withFirstSoundingDepth( const QByteArray &cell, qint32 z )
{
  bool done = false;
  return rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    if ( done || fields.isEmpty() || fields.first().tag != "MRID" )
      return;
    for ( Iso8211Field &field : fields )
    {
      // VCID, then YCOO and XCOO before the first ZCOO; the field terminator follows.
      if ( field.tag == "C3IL" && field.bytes.size() >= 14 )
      {
        // The depth starts at 1 + 4 + 4 = 9 and ends at 13; the terminator makes it 14 bytes. z is
        // the raw integer, before the Z factor.
        writeInt32( field.bytes, 9, z );
        done = true;
        return;
      }
    }
  } );
}

QByteArray withAttributeParentCycle( const QByteArray &cell, quint32 featureId )
{
  bool done = false;
  return rewriteRecords( cell, [&]( QList<Iso8211Field> &fields ) {
    // RCNM, then the record's own identifier.
    if ( done || fields.isEmpty() || fields.first().tag != "FRID" || fields.first().bytes.size() < 5
         || readUInt32( fields.first().bytes, 1 ) != featureId )
      return;
    for ( Iso8211Field &field : fields )
    {
      if ( field.tag != "ATTR" )
        continue;
      // Each entry: NATC, ATIX, PAIX (b12 each), ATIN (b11), ATVL ended by a unit terminator.
      QList<int> parentAt;
      for ( int at = 0; at + 7 < field.bytes.size(); )
      {
        // The parent index follows two values of 2 bytes, so it is at offset 4 of the entry.
        parentAt << at + 4;
        // The search starts at the value, 7 bytes in, because a binary number before it may
        // contain the separator byte by chance.
        const int end = field.bytes.indexOf( '\x1f', at + 7 );
        if ( end < 0 )
          break;
        at = end + 1;
      }
      for ( int i = 0; i < parentAt.size(); ++i )
      {
        // Indexes count from 1, and each entry gets the next one as its parent. Three entries get
        // the parents 2, 3 and 1, and a single entry becomes its own parent.
        const int parent = ( i + 1 ) % parentAt.size() + 1;
        field.bytes[parentAt.at( i )] = static_cast<char>( parent & 0xff );
        field.bytes[parentAt.at( i ) + 1] = static_cast<char>( parent >> 8 );
      }
      done = true;
      return;
    }
  } );
}

QByteArray withFieldRenamed( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const QByteArray &tag, const QByteArray &newTag )
{
  return rewriteRecord( cell, recordTag, id, [&]( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
    {
      // The bytes stay as they are, and every field of the record with this tag is renamed, not
      // just the first.
      if ( field.tag == tag )
        field.tag = newTag;
    }
  } );
}

QByteArray withFieldCutShort( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const QByteArray &tag, int bytes )
{
  return rewriteRecord( cell, recordTag, id, [&]( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
    {
      // The field terminator stays.
      if ( field.tag == tag && field.bytes.size() > bytes )
        field.bytes.remove( field.bytes.size() - 1 - bytes, bytes );
    }
  } );
}

QByteArray withFieldRepeated( const QByteArray &cell, const QByteArray &recordTag, quint32 id, const QByteArray &tag,
                              const std::function<void( QByteArray &bytes )> &change )
{
  return rewriteRecord( cell, recordTag, id, [&]( QList<Iso8211Field> &fields ) {
    for ( int i = 0; i < fields.size(); ++i )
    {
      if ( fields.at( i ).tag != tag )
        continue;
      Iso8211Field copy = fields.at( i );
      // The caller alters the copy only, so a test can tell by the contents which of the two
      // fields the reader kept.
      change( copy.bytes );
      // The copy goes right behind the original. Returning at once matters, since the loop would
      // otherwise meet the copy and repeat it again without end.
      fields.insert( i + 1, copy );
      return;
    }
  } );
}

QByteArray withLastFieldBeyondRecord( const QByteArray &cell, const QByteArray &recordTag, quint32 id )
{
  QByteArray out = cell.left( readNumber( cell, 0, 5 ) );
  for ( const QList<Iso8211Field> &fields : dataRecords( cell ) )
  {
    // This works on the encoded record, because the writer would make the directory fit again if
    // the field were shortened beforehand.
    QByteArray record = Iso8211Writer::record( fields );
    if ( isRecord( fields, recordTag, id ) && fields.size() > 1 )
    {
      // The directory keeps the entry; the record ends before the field's bytes.
      record.chop( fields.last().bytes.size() );
      // The length in the leader is set to the shorter size, so the next record is still found
      // where this one ends. Only the directory entry of the last field points outside.
      record.replace( 0, 5, QByteArray::number( record.size() ).rightJustified( 5, '0' ) );
    }
    out += record;
  }
  return out;
}

QByteArray withSecondDsidRecord( const QByteArray &cell, quint32 cmfx, quint32 cmfy )
{
  return rewriteRecordList( cell, [&]( QList<QList<Iso8211Field>> &records ) {
    for ( int i = 0; i < records.size(); ++i )
    {
      if ( records.at( i ).isEmpty() || records.at( i ).first().tag != "DSID" )
        continue;
      QList<Iso8211Field> copy = records.at( i );
      for ( Iso8211Field &field : copy )
      {
        // Three b48 values, then CMFX and CMFY.
        if ( field.tag == "DSSI" && field.bytes.size() >= 32 )
        {
          writeInt32( field.bytes, 24, static_cast<qint32>( cmfx ) );
          writeInt32( field.bytes, 28, static_cast<qint32>( cmfy ) );
        }
      }
      // The copy stands directly behind the original and differs in its X and Y factors only, so a
      // reader that took it up would place all later coordinates differently.
      records.insert( i + 1, copy );
      return;
    }
  } );
}

QByteArray withFeatureAppended( const QByteArray &cell, quint32 featureId, quint32 newId )
{
  return rewriteRecordList( cell, [&]( QList<QList<Iso8211Field>> &records ) {
    for ( const QList<Iso8211Field> &fields : qAsConst( records ) )
    {
      if ( !isRecord( fields, "FRID", featureId ) )
        continue;
      QList<Iso8211Field> copy = fields;
      // Only the identifier changes; attributes and references stay, so the new feature shares the
      // geometry of the old one. The counts in DSSI are not raised.
      writeInt32( copy.first().bytes, 1, static_cast<qint32>( newId ) );
      records.append( copy );
      // Leaves the loop at once, because append() may move the list that the loop is walking
      // through.
      return;
    }
  } );
}

namespace
{
//! Has \a edit change each field of the record \a recordTag \a recordId of \a cell.
QByteArray rewriteEachField( const QByteArray &cell, const QByteArray &recordTag, quint32 recordId, const std::function<void( Iso8211Field &field )> &edit )
{
  return rewriteRecord( cell, recordTag, recordId, [&]( QList<Iso8211Field> &fields ) {
    for ( Iso8211Field &field : fields )
      edit( field );
  } );
}
} // namespace

QByteArray withFirstReferenceRepeated( const QByteArray &cell, const QByteArray &recordTag, quint32 recordId, int times )
{
  // A CUCO reference is RRNM, RRID and ORNT; a SPAS one adds SMIN, SMAX and SAUI.
  const QByteArray tag = recordTag == "CCID" ? "CUCO" : "SPAS";
  const int size = tag == "CUCO" ? 6 : 15;
  return rewriteEachField( cell, recordTag, recordId, [&]( Iso8211Field &field ) {
    if ( field.tag == tag && field.bytes.size() > size )
      field.bytes = field.bytes.left( size ).repeated( times - 1 ) + field.bytes;
  } );
}

QByteArray withOuterRingAlsoInner( const QByteArray &cell, quint32 surfaceId )
{
  return rewriteEachField( cell, "SRID", surfaceId, []( Iso8211Field &field ) {
    if ( field.tag != "RIAS" )
      return;
    // RRNM, RRID, ORNT, USAG and RAUI: 8 bytes a reference, the usage at 6; the field terminator last.
    QByteArray interior;
    for ( int at = 0; at + 8 < field.bytes.size(); at += 8 )
    {
      QByteArray reference = field.bytes.mid( at, 8 );
      // Usage 1 marks an outer ring and 2 an inner one. Only the collected copies are changed, so
      // the surface keeps its outer ring and has the same curves as a hole.
      if ( reference.at( 6 ) == 1 )
        interior += reference.replace( 6, 1, QByteArray( 1, 2 ) );
    }
    // Inserted before the terminator, which has to remain the last byte.
    field.bytes.insert( field.bytes.size() - 1, interior );
  } );
}

QByteArray withAttributeValue( const QByteArray &cell, quint32 featureId, quint16 natc, const QByteArray &value )
{
  bool done = false;
  return rewriteEachField( cell, "FRID", featureId, [&]( Iso8211Field &field ) {
    if ( done || field.tag != "ATTR" )
      return;
    // Each entry: NATC, ATIX, PAIX (b12 each), ATIN (b11), ATVL ended by a unit terminator.
    for ( int at = 0; at + 7 < field.bytes.size(); )
    {
      // A value without its separator ends the search, with the field unchanged.
      const int end = field.bytes.indexOf( '\x1f', at + 7 );
      if ( end < 0 )
        return;
      // NATC is stored with its low byte first; the casts keep bytes of 0x80 or more from turning
      // negative.
      if ( static_cast<quint8>( field.bytes.at( at ) ) + ( static_cast<quint8>( field.bytes.at( at + 1 ) ) << 8 ) == natc )
      {
        // Replaces just the text between the fixed 7 bytes and the separator, and it may be longer
        // or shorter than before. Only the first entry with this code is changed, even if the
        // feature has several ATTR fields.
        field.bytes.replace( at + 7, end - at - 7, value );
        done = true;
        return;
      }
      at = end + 1;
    }
  } );
}
} // namespace BrokenCells
