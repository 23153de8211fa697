// libFuzzer target: any bytes, decoded as an S-101 file up to its data records. Every input must
// end in success or in one of the reader's messages, without a sanitizer report; the lookups
// that the rest of the program makes on the records are walked as well.

#include "s101/VeskS101Dataset.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
bool isReaderMessage( const QString &text )
{
  return text == QLatin1String( "Error: Not an S-101 format file" ) || text == QLatin1String( "Error: could not read the entire S-101 file" )
         || text == QLatin1String( "Error parsing DDR record" ) || text == QLatin1String( "Error parsing DR records" );
}

void fail( const char *what, const QString &detail = QString() )
{
  std::fprintf( stderr, "fuzz_s101_records: %s %s\n", what, detail.toUtf8().constData() );
  std::abort();
}

//! Reads what the assembly and the viewer read, so that bad contents show up under the sanitizers.
double walk( const VeskS101Dataset &dataset )
{
  double sum = 0.0;
  const DsidRecord *dsid = nullptr;
  for ( const auto &record : dataset.records )
  {
    if ( !record )
      fail( "null record" );
    if ( !dsid && record->dsid )
      dsid = record->dsid.get();
    for ( const auto &p : record->prids )
    {
      if ( p->c2it )
        sum += p->c2it->x() + p->c2it->y();
      if ( p->c2ft )
        sum += p->c2ft->xcoo;
    }
    for ( const auto &m : record->mrids )
    {
      for ( const auto &c : m->c3ilFields )
      {
        if ( c->x.size() != c->xcoo.size() || c->z.size() != c->zcoo.size() )
          fail( "C3IL scaled lists differ from the raw ones" );
        for ( int i = 0; i < qMin( c->x.size(), qMin( c->y.size(), c->z.size() ) ); ++i )
          sum += c->x.at( i ) + c->y.at( i ) + c->z.at( i );
      }
    }
    for ( const auto &c : record->crids )
    {
      for ( const auto &s : c->segments )
      {
        for ( const auto &l : s->c2ilFields )
        {
          if ( l->x.size() != l->y.size() )
            fail( "C2IL lists differ in length" );
        }
      }
    }
    for ( const auto &f : record->frids )
    {
      if ( dsid )
        sum += static_cast<double>( dsid->featureTypeName( f->nftc ).size() );
      for ( const auto &a : f->attrFields )
      {
        const int n = a->natc.size();
        if ( a->atix.size() != n || a->paix.size() != n || a->atin.size() != n || a->atvl.size() != n )
          fail( "ATTR lists differ in length" );
        for ( int i = 0; i < n && dsid; ++i )
          sum += static_cast<double>( dsid->attributeName( a->natc.at( i ) ).size() + a->atvl.at( i ).size() );
      }
      for ( const auto &s : f->spasFields )
      {
        if ( s->rrnm.size() != s->rrid.size() || s->saui.size() != s->rrid.size() )
          fail( "SPAS lists differ in length" );
      }
    }
  }
  if ( dsid )
    sum += dsid->cmfx() + dsid->cmfy() + dsid->cmfz();
  return sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  // Files are at most 2 GiB - 1 bytes; libFuzzer inputs stay far below.
  VeskS101Dataset dataset;
  dataset.fileBytes.assign( data, data + size );
  dataset.fileSize = static_cast<quint32>( size );
  QString errorText;
  const bool ok = dataset.readRecords( errorText );
  if ( ok != errorText.isEmpty() )
    fail( "result and message disagree:", errorText );
  if ( !ok && !isReaderMessage( errorText ) )
    fail( "unknown message:", errorText );
  if ( ok && dataset.records.size() != dataset.drLeaders.size() )
    fail( "records and leaders differ in number" );
  volatile double sink = walk( dataset );
  ( void )sink;
  return 0;
}
