// libFuzzer target: any bytes through the whole dataset parse, records and
// assembly. Every input ends in success or one of the parse's messages; on
// success the model's invariants are checked and every pointer is followed.
// With the Feature Catalogue named by VESK_FUZZ_FC, the dangers of edition-1
// data get their depths from the depth areas too.

#include "catalogue/FeatureCatalogue.h"
#include "s101/CoordinateScreen.h"
#include "s101/VeskS101Dataset.h"

#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The parse's messages; the first three say why after a colon, as do the refusals of files that are
// not S-101 base datasets.
bool isParseMessage( const QString &text )
{
  return text.startsWith( QLatin1String( "Error reading S-101 file: " ) ) || text.startsWith( QLatin1String( "Error: Not an S-101 format file: " ) )
         || text.startsWith( QLatin1String( "not an S-101 dataset: " ) ) || text == QLatin1String( "an S-101 update file: updates are not applied" )
         || text.startsWith( QLatin1String( "Error: the file holds fewer records than it declares: " ) )
         || text == QLatin1String( "Error: could not read the entire S-101 file" ) || text == QLatin1String( "Error parsing DDR record" )
         || text == QLatin1String( "Error parsing DR records" );
}

void fail( const char *what, const QString &detail = QString() )
{
  std::fprintf( stderr, "fuzz_s101_dataset: %s %s\n", what, detail.toUtf8().constData() );
  std::abort();
}

template <typename T>
void checkInTable( const T *item, const std::vector<T> &items )
{
  if ( !item || items.empty() || item < items.data() || item >= items.data() + items.size() )
    fail( "pointer outside its table" );
}

bool ringClosed( const QVector<QPointF> &ring )
{
  if ( ring.size() < 4 )
    return false;
  const QPointF &a = ring.constFirst();
  const QPointF &b = ring.constLast();
  // Non-finite coordinates never meet; such a ring was closed by a copy of its first point.
  return ( std::abs( a.x() - b.x() ) <= 1e-8 && std::abs( a.y() - b.y() ) <= 1e-8 ) || std::memcmp( &a, &b, sizeof a ) == 0;
}

double walk( VeskS101Dataset &dataset )
{
  double sum = 0.0;
  for ( const PointPrimitive &p : dataset.points.items )
  {
    // Points have no depth (NaN); a sounding's depth is never wild.
    if ( std::abs( p.z ) > CoordinateScreen::kDepthRange )
      fail( "sounding beyond the depth range" );
    sum += p.x + p.y;
  }
  for ( const CurvePrimitive &c : dataset.curves.items )
  {
    if ( c.points.size() < 2 )
      fail( "curve of fewer than 2 points" );
    sum += c.points.constLast().x();
  }
  for ( const SurfacePrimitive &s : dataset.surfaces.items )
  {
    if ( !ringClosed( s.outerRing ) )
      fail( "open outer ring" );
    for ( const QVector<QPointF> &ring : s.innerRings )
    {
      if ( !ringClosed( ring ) )
        fail( "open inner ring" );
    }
  }
  for ( const S101Feature &f : dataset.features )
  {
    for ( const PointPrimitive *p : f.pointRefs )
    {
      checkInTable( p, dataset.points.items );
      sum += p->x;
    }
    for ( const CurvePrimitive *c : f.curveRefs )
    {
      checkInTable( c, dataset.curves.items );
      sum += c->points.size();
    }
    for ( const SurfacePrimitive *s : f.surfaceRefs )
    {
      checkInTable( s, dataset.surfaces.items );
      sum += s->outerRing.size();
    }
    QSet<QPair<int, int>> named;
    for ( const SpatialAssociation &a : f.spatialAssociations )
    {
      if ( a.recordId == 0 )
        fail( "association with identifier 0" );
      // Only a curve may be named twice, once each way.
      const QPair<int, int> key( static_cast<int>( a.kind ), a.recordId );
      if ( a.kind != PrimitiveKind::Curve && a.kind != PrimitiveKind::CompositeCurve && named.contains( key ) )
        fail( "repeated association" );
      named.insert( key );
    }
    const double sounding = f.attributeDouble( QStringLiteral( "valueOfSounding" ), 0.0 );
    if ( !std::isfinite( sounding ) )
      fail( "a real value that is no number" );
    sum += static_cast<int>( f.primitive() ) + sounding;
    if ( dataset.findFeature( f.recordId ) == nullptr )
      fail( "feature not indexed" );
  }
  for ( auto it = dataset.compositeCurveParts.cbegin(); it != dataset.compositeCurveParts.cend(); ++it )
    sum += dataset.findMultiPointRecord( it.key() ) ? 1 : 0;
  return sum;
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  const QByteArray path = qgetenv( "VESK_FUZZ_FC" );
  QString error;
  if ( !path.isEmpty() && !FeatureCatalogue::loadGlobal( QString::fromLocal8Bit( path ), error ) )
    std::fprintf( stderr, "fuzz_s101_dataset: %s\n", error.toUtf8().constData() );
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  VeskS101Dataset dataset;
  QString errorText;
  const bool ok = dataset.parseBytes( std::vector<quint8>( data, data + size ), FeatureCatalogue::instance(), errorText );
  if ( ok != errorText.isEmpty() )
    fail( "result and message disagree:", errorText );
  if ( !ok && !isParseMessage( errorText ) )
    fail( "unknown message:", errorText );
  if ( ok )
  {
    // A file read is an S-101 base dataset; its DSID's oddities go into the integrity summary.
    if ( !dataset.identification.isS101() || dataset.integrity.identificationOddities != dataset.identification.oddities )
      fail( "identification and integrity disagree:", dataset.integrity.summary() );
    volatile double sink = walk( dataset );
    ( void )sink;
  }
  return 0;
}
