#include "s101/RepeatedReferences.h"

#include "s101/S101DataRecord.h"
#include "s101/S101RecordNames.h"

#include <algorithm>
#include <tuple>

namespace
{
constexpr quint8 kReversed = 2;
constexpr quint8 kExteriorRing = 1;
constexpr quint8 kInteriorRing = 2;

//! One reference of a record: what it names (with the detail that tells its uses apart) and where it stands.
struct Reference
{
  quint64 key;
  int field;
  int position;
};

quint64 partKey( quint8 rrnm, quint32 rrid )
{
  return ( static_cast<quint64>( rrnm ) << 32 ) | rrid;
}

quint64 withDetail( quint64 key, quint8 detail )
{
  return key | ( static_cast<quint64>( detail ) << 40 );
}

bool isCurvePart( quint8 rrnm )
{
  return rrnm == S101RecordName::Curve || rrnm == S101RecordName::CompositeCurve;
}

bool isGeometry( quint8 rrnm )
{
  return rrnm == S101RecordName::Point || rrnm == S101RecordName::MultiPoint || isCurvePart( rrnm ) || rrnm == S101RecordName::Surface;
}

template <typename T>
bool reversedAt( const QList<T> &orientations, int i )
{
  return i < orientations.size() && orientations.at( i ) == kReversed;
}

//! The entries of one list at the positions not in \a drops (ascending); lists shorter than a position lose nothing there.
template <typename T>
void removeAt( QList<T> &list, const std::vector<int> &drops )
{
  QList<T> kept;
  kept.reserve( list.size() );
  std::size_t next = 0;
  for ( int i = 0; i < list.size(); ++i )
  {
    while ( next < drops.size() && drops[next] < i )
      ++next;
    if ( next < drops.size() && drops[next] == i )
      continue;
    kept.append( list.at( i ) );
  }
  list = kept;
}

/**
 * Collects the references of one record and marks the repeats, field by field. The buffers
 * are kept from record to record: most records have one reference or none.
 */
class RecordReferences
{
  public:
    void start( std::size_t fields )
    {
      mReferences.clear();
      if ( mDrops.size() < fields )
        mDrops.resize( fields );
      for ( std::size_t f = 0; f < fields; ++f )
        mDrops[f].clear();
      mDropped = 0;
    }

    void add( quint64 key, int field, int position ) { mReferences.push_back( { key, field, position } ); }

    void drop( int field, int position )
    {
      mDrops[static_cast<std::size_t>( field )].push_back( position );
      ++mDropped;
    }

    //! Marks every reference whose key an earlier one has (by field, then position); returns all marked, with those of drop().
    int markRepeats()
    {
      if ( mReferences.size() > 1 )
      {
        std::sort( mReferences.begin(), mReferences.end(), []( const Reference &a, const Reference &b ) {
          return std::tie( a.key, a.field, a.position ) < std::tie( b.key, b.field, b.position );
        } );
        for ( std::size_t i = 1; i < mReferences.size(); ++i )
        {
          if ( mReferences[i].key == mReferences[i - 1].key )
            drop( mReferences[i].field, mReferences[i].position );
        }
      }
      return mDropped;
    }

    //! The positions to drop from \a field, ascending; empty when none.
    const std::vector<int> &drops( int field )
    {
      std::vector<int> &positions = mDrops[static_cast<std::size_t>( field )];
      std::sort( positions.begin(), positions.end() );
      return positions;
    }

  private:
    std::vector<Reference> mReferences;
    std::vector<std::vector<int>> mDrops;
    int mDropped = 0;
};

//! Calls \a visit (field, field index, position) for each reference of \a fields.
template <typename Field, typename Visit>
void forEachReference( const std::vector<std::unique_ptr<Field>> &fields, Visit visit )
{
  for ( std::size_t f = 0; f < fields.size(); ++f )
  {
    const Field *field = fields[f].get();
    if ( !field )
      continue;
    const int n = std::min( field->rrnm.size(), field->rrid.size() );
    for ( int i = 0; i < n; ++i )
      visit( *field, static_cast<int>( f ), i );
  }
}

//! Marks the repeats among the references collected from \a fields and has \a remove take the marked ones out of each field.
template <typename Field, typename Remove>
int removeMarked( std::vector<std::unique_ptr<Field>> &fields, RecordReferences &references, Remove remove )
{
  const int dropped = references.markRepeats();
  for ( std::size_t f = 0; dropped > 0 && f < fields.size(); ++f )
  {
    const std::vector<int> &drops = references.drops( static_cast<int>( f ) );
    if ( fields[f] && !drops.empty() )
      remove( *fields[f], drops );
  }
  return dropped;
}

int dropFromFeature( FridRecord &record, RecordReferences &references )
{
  references.start( record.spasFields.size() );
  forEachReference( record.spasFields, [&references]( const SpasField &field, int f, int i ) {
    const quint8 rrnm = field.rrnm.at( i );
    // The direction tells two uses of a curve apart; a point, multipoint or surface is the same either way.
    if ( isGeometry( rrnm ) )
      references.add( withDetail( partKey( rrnm, field.rrid.at( i ) ), isCurvePart( rrnm ) && reversedAt( field.ornt, i ) ? 1 : 0 ), f, i );
  } );
  return removeMarked( record.spasFields, references, []( SpasField &field, const std::vector<int> &drops ) {
    removeAt( field.rrnm, drops );
    removeAt( field.rrid, drops );
    removeAt( field.ornt, drops );
    removeAt( field.smin, drops );
    removeAt( field.smax, drops );
    removeAt( field.saui, drops );
  } );
}

int dropFromComposite( CcidRecord &record, RecordReferences &references )
{
  references.start( record.cucoFields.size() );
  const quint32 own = record.rcid;
  forEachReference( record.cucoFields, [&references, own]( const ReferenceListField &field, int f, int i ) {
    // A composite naming itself is a cycle, counted as such however often it does.
    const bool itself = field.rrnm.at( i ) == S101RecordName::CompositeCurve && field.rrid.at( i ) == own;
    if ( isCurvePart( field.rrnm.at( i ) ) && !itself )
      references.add( withDetail( partKey( field.rrnm.at( i ), field.rrid.at( i ) ), reversedAt( field.code, i ) ? 1 : 0 ), f, i );
  } );
  return removeMarked( record.cucoFields, references, []( ReferenceListField &field, const std::vector<int> &drops ) {
    removeAt( field.rrnm, drops );
    removeAt( field.rrid, drops );
    removeAt( field.code, drops );
  } );
}

int dropFromSurface( SridRecord &record, RecordReferences &references, std::vector<quint64> &exterior )
{
  // A missing usage is an exterior ring's, as the assembly reads it.
  const auto usageAt = []( const RiasField &field, int i ) { return i < field.usag.size() ? field.usag.at( i ) : kExteriorRing; };
  exterior.clear();
  forEachReference( record.riasFields, [&]( const RiasField &field, int, int i ) {
    if ( isCurvePart( field.rrnm.at( i ) ) && usageAt( field, i ) == kExteriorRing )
      exterior.push_back( partKey( field.rrnm.at( i ), field.rrid.at( i ) ) );
  } );
  std::sort( exterior.begin(), exterior.end() );

  references.start( record.riasFields.size() );
  forEachReference( record.riasFields, [&]( const RiasField &field, int f, int i ) {
    const quint8 usage = usageAt( field, i );
    if ( !isCurvePart( field.rrnm.at( i ) ) || ( usage != kExteriorRing && usage != kInteriorRing ) )
      return;
    const quint64 part = partKey( field.rrnm.at( i ), field.rrid.at( i ) );
    if ( usage == kInteriorRing && std::binary_search( exterior.cbegin(), exterior.cend(), part ) )
      references.drop( f, i );
    else
      references.add( withDetail( part, static_cast<quint8>( usage << 1 | ( reversedAt( field.ornt, i ) ? 1 : 0 ) ) ), f, i );
  } );
  return removeMarked( record.riasFields, references, []( RiasField &field, const std::vector<int> &drops ) {
    removeAt( field.rrnm, drops );
    removeAt( field.rrid, drops );
    removeAt( field.ornt, drops );
    removeAt( field.usag, drops );
    removeAt( field.raui, drops );
  } );
}
} // namespace

int dropRepeatedReferences( std::vector<std::unique_ptr<S101DataRecord>> &records )
{
  RecordReferences references;
  std::vector<quint64> exterior;
  int dropped = 0;
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( !record )
      continue;
    for ( const std::unique_ptr<FridRecord> &frid : record->frids )
      if ( frid )
        dropped += dropFromFeature( *frid, references );
    for ( const std::unique_ptr<CcidRecord> &ccid : record->ccids )
      if ( ccid )
        dropped += dropFromComposite( *ccid, references );
    for ( const std::unique_ptr<SridRecord> &srid : record->srids )
      if ( srid )
        dropped += dropFromSurface( *srid, references, exterior );
  }
  return dropped;
}
