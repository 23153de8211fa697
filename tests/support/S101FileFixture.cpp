/*
 * Builds the bytes of small S-101 files in memory for tests. The free functions encode single
 * fields, and each File method but record() gathers such fields into one record and hands it to
 * record(), which appends it to the bytes held so far. As the methods return the File itself,
 * calls chain, and bytes() finally puts the DDR in front. Nothing compares ids or references
 * between records, so dangling, repeated or circular ones are written as given.
 */
#include "S101FileFixture.h"

#include <cmath>

namespace S101FileFixture
{
using Iso8211Fixture::codes;
using Iso8211Fixture::spatialId;

namespace
{
QByteArray dsidField( const QByteArray &productEdition, const QByteArray &product = "S-101", const QByteArray &profile = "1",
                      const QByteArray &datasetName = "FIXTURE.000" )
{
  // The subfields are positional: the empty texts hold places, and dropping one would shift the
  // values after it.
  return Iso8211Bytes().b11( 10 ).b14( 1 ).text( "" ).text( "1.1" ).text( product ).text( productEdition ).text( profile ).text( datasetName )
    .text( "" ).raw( "20240101" ).text( "" ).text( "" ).text( "1" ).end();
}

QList<Iso8211Field> modelCodeLists()
{
  // These numbers are what feature() takes as nftc and an Attr as natc, so nftc 2 stands for
  // Light. Code 8 has blanks around its name, and trimming them would change the bytes a test
  // reads.
  return { { "FTCS", codes( { { "Sounding", 1 }, { "Light", 2 }, { "LandArea", 3 } } ) },
           { "ATCS", codes( { { "VISPRM", 1 }, { "visualProminence", 2 }, { "inTheWater", 3 }, { "function", 4 },
                              { "elevation", 5 }, { "colour", 6 }, { "FUNCTN", 7 }, { " INWATR ", 8 } } ) } };
}
} // namespace

qint32 scaled( double degrees )
{
  // Rounding keeps a product just below a whole number from losing a unit; 48.8 gives 488000000.
  // 180 degrees gives 1800000000, which fits a qint32, but beyond about 214.7 degrees the value no
  // longer does.
  return static_cast<qint32>( std::llround( degrees * 1e7 ) );
}

QByteArray c2il( const QVector<QPointF> &points )
{
  Iso8211Bytes b;
  // Each pair goes out y first, then x, the reverse of QPointF; point() keeps the same order.
  for ( const QPointF &p : points )
    b.b24( scaled( p.y() ) ).b24( scaled( p.x() ) );
  return b.end();
}

QByteArray attrField( const QList<Attr> &attrs )
{
  Iso8211Bytes b;
  // The values between code and text are constant, so two entries with the same natc differ only
  // in their text.
  for ( const Attr &a : attrs )
    b.b12( a.natc ).b12( 1 ).b12( 0 ).b11( 1 ).text( a.value );
  return b.end();
}

QByteArray spasField( const QList<Ref> &refs )
{
  Iso8211Bytes b;
  // The usag of a Ref has no place here or in composite(); surface() writes it.
  for ( const Ref &r : refs )
    b.b11( r.rrnm ).b14( r.rrid ).b11( r.ornt ).b14( 0 ).b14( 0 ).b11( 1 );
  return b.end();
}

QByteArray dssiField( quint32 cmfx, quint32 cmfy, quint32 cmfz )
{
  Iso8211Bytes b;
  // scaled() keeps its factor of 1e7 whatever is passed here: 48.8 is still written as 488000000,
  // which means 4.88 under a cmfy of 100000000.
  b.b48( 0 ).b48( 0 ).b48( 0 ).b14( cmfx ).b14( cmfy ).b14( cmfz );
  for ( int i = 0; i < 7; ++i )
    b.b14( 0 );
  return b.end();
}

QByteArray inasField( quint32 rrid, quint16 niac, quint16 narc )
{
  return Iso8211Bytes().b11( 150 ).b14( rrid ).b12( niac ).b12( narc ).b11( 1 ).end();
}

QByteArray exchangeCatalogue()
{
  const QByteArray ddr = Iso8211Writer::descriptiveRecord(
    { { "0000", QByteArray( "0000;&   " ) + "\x1f" + "0001CATD\x1e" },
      { "0001", Iso8211Writer::fieldDescription( "0100;&   ", "ISO/IEC 8211 Record Identifier", "", "(b12)" ) },
      { "CATD", Iso8211Writer::fieldDescription( "1600;&   ", "Catalogue Directory Field", "RCNM!RCID!FILE!LFIL!VOLM!IMPL!SLAT!WLON!NLAT!ELON!CRCS!COMT",
                                                 "(A(2),I(10),3A,A(3),4R,2A)" ) } } );
  // The values follow the format given for CATD: the 12 raw characters fill A(2) and I(10), three
  // texts fill 3A, "ASC" fills A(3), and the last six texts fill 4R and 2A.
  const QByteArray catd = Iso8211Bytes().raw( "CD0000000001" ).text( "CATALOG.031" ).text( "" ).text( "V01X01" ).raw( "ASC" ).text( "" )
                            .text( "" ).text( "" ).text( "" ).text( "" ).text( "" ).end();
  return ddr + Iso8211Writer::record( { { "0001", Iso8211Bytes().b12( 1 ).end() }, { "CATD", catd } } );
}

File &File::dsid()
{
  return dsid( modelCodeLists() );
}

File &File::dsidOf( const QByteArray &product, const QByteArray &profile, const QByteArray &datasetName )
{
  return record( QList<Iso8211Field> { { "DSID", dsidField( "1.0", product, profile, datasetName ) } } + modelCodeLists() );
}

File &File::dsid( const QList<Iso8211Field> &codeLists, const QByteArray &productEdition )
{
  return record( QList<Iso8211Field> { { "DSID", dsidField( productEdition ) } } + codeLists );
}

File &File::point( quint32 rcid, double x, double y )
{
  return record( { { "PRID", spatialId( 110, rcid ) }, { "C2IT", Iso8211Bytes().b24( scaled( y ) ).b24( scaled( x ) ).end() } } );
}

File &File::curve( quint32 rcid, const QVector<QPointF> &points, const QList<Iso8211Field> &extra )
{
  // The extra fields stand between the identifier and the geometry, while feature() puts its extra
  // fields last.
  return record( QList<Iso8211Field> { { "CRID", spatialId( 120, rcid ) } } + extra
                 + QList<Iso8211Field> { { "SEGH", Iso8211Bytes().b11( 4 ).end() }, { "C2IL", c2il( points ) } } );
}

File &File::composite( quint32 rcid, const QList<Ref> &refs )
{
  Iso8211Bytes cuco;
  for ( const Ref &r : refs )
    cuco.b11( r.rrnm ).b14( r.rrid ).b11( r.ornt );
  return record( { { "CCID", spatialId( 125, rcid ) }, { "CUCO", cuco.end() } } );
}

File &File::surface( quint32 rcid, const QList<QList<Ref>> &fields )
{
  QList<Iso8211Field> list { { "SRID", spatialId( 130, rcid ) } };
  // An empty inner list still writes a RIAS field, one without entries; an empty outer list leaves
  // the record with SRID alone.
  for ( const QList<Ref> &refs : fields )
  {
    Iso8211Bytes rias;
    for ( const Ref &r : refs )
      rias.b11( r.rrnm ).b14( r.rrid ).b11( r.ornt ).b11( r.usag ).b11( 1 );
    list.append( { "RIAS", rias.end() } );
  }
  return record( list );
}

File &File::feature( quint32 rcid, quint16 nftc, const QList<Ref> &spas, const QList<Attr> &attrs, const QList<Iso8211Field> &extra )
{
  QList<Iso8211Field> list { { "FRID", Iso8211Bytes().b11( 100 ).b14( rcid ).b12( nftc ).b12( 1 ).b11( 1 ).end() } };
  // Without attributes the ATTR field is left out altogether, whereas information() writes it even
  // when empty.
  if ( !attrs.isEmpty() )
    list.append( { "ATTR", attrField( attrs ) } );
  if ( !spas.isEmpty() )
    list.append( { "SPAS", spasField( spas ) } );
  return record( list + extra );
}

File &File::information( quint32 rcid, quint16 nitc, const QList<Attr> &attrs )
{
  return record( { { "IRID", Iso8211Bytes().b11( 150 ).b14( rcid ).b12( nitc ).b12( 1 ).b11( 1 ).end() }, { "ATTR", attrField( attrs ) } } );
}

File &File::record( const QList<Iso8211Field> &fields )
{
  // The record is encoded at once, so the order of calls is the order in the file, and nothing
  // moves a DSID record to the front.
  mBytes += Iso8211Writer::record( fields );
  return *this;
}
} // namespace S101FileFixture
