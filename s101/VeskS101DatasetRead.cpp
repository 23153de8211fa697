/*
 * Holds an ISO 8211 file in memory, cuts it into records and decodes them: the first as the data
 * descriptive record, the rest as S101DataRecord objects. readRecords() runs the stages in order
 * on the bytes and size that must already be in fileBytes and fileSize. The stages hand over
 * through members: cursor for the descriptive record, recordCursor for the current data record,
 * and the last entries of drLeaders and drDirectories. Afterwards the decoded records are counted
 * and compared with the numbers the dataset declares about itself.
 */
#include "s101/Iso8211Cursor.h"
#include "s101/VeskS101Dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace
{
// These factors serve the records constructed before a DSID record has been decoded, which
// includes the record that holds the DSID itself.
constexpr double DefaultFactorXY = 10000000.0;
constexpr double DefaultFactorZ = 10.0;

// Record ends are kept as int, so a file must fit below that.
constexpr qint64 MaxFileSize = std::numeric_limits<int>::max();

// A free function with the class name as a fixed context, so the texts are looked up in the same
// context as those translated elsewhere for VeskS101Dataset.
QString tr( const char *text )
{
  return QCoreApplication::translate( "VeskS101Dataset", text );
}
} // namespace

// Loads the whole file into fileBytes. On failure fileBytes is empty, fileSize is 0 and the cause
// goes to reason, which may be null.
bool VeskS101Dataset::readFile( const QString &path, QString *reason )
{
  fileBytes.clear();
  fileSize = 0;
  QString failure;
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
  {
    failure = tr( "Error reading S-101 file: the file cannot be opened (%1)" ).arg( file.errorString() );
  }
  else if ( file.size() <= 0 )
  {
    failure = tr( "Error reading S-101 file: the file is empty" );
  }
  else if ( file.size() > MaxFileSize )
  {
    failure = tr( "Error reading S-101 file: the file is larger than 2 GiB" );
  }
  else
  {
    const qint64 size = file.size();
    fileBytes.resize( static_cast<std::size_t>( size ) );
    // A short read fails the load as a whole. fileSize is set only here, once the buffer is known
    // to hold that many bytes.
    if ( file.read( reinterpret_cast<char *>( fileBytes.data() ), size ) == size )
    {
      fileSize = static_cast<quint32>( size );
      return true;
    }
    // clear() alone would keep the capacity, which can be close to 2 GiB.
    fileBytes.clear();
    fileBytes.shrink_to_fit();
    failure = tr( "Error reading S-101 file: reading failed (%1)" ).arg( file.errorString() );
  }
  if ( reason )
    *reason = failure;
  return false;
}

// Follows the record lengths from leader to leader and appends the end offset of each record.
// Records of 100 and 250 bytes give the ends 100 and 350 and the return value 350. The walk stops
// at the first length it cannot use, so a result below the file size tells the caller that bytes
// were left over.
quint32 VeskS101Dataset::splitRecords( QList<int> &recordEnds )
{
  // Bounded by the bytes actually held, whatever fileSize claims.
  const quint32 size = static_cast<quint32>( qMin<quint64>( fileSize, fileBytes.size() ) );
  quint32 position = 0;
  // position never passes size, so the unsigned subtraction cannot wrap.
  while ( size - position >= Iso8211Leader::Size )
  {
    Iso8211Cursor digits( fileBytes.data() + position, 5 );
    const quint32 length = digits.readDigits( 5 );
    // A length of 0 would keep the loop at the same place forever, and one beyond the remaining
    // bytes would put a record end outside the buffer. A length shorter than a leader passes here
    // and is refused by parseDdr() or parseDrLeader().
    if ( digits.failed() || length == 0 || length > size - position )
      break;
    position += length;
    recordEnds.append( static_cast<int>( position ) );
  }
  return position;
}

// Decodes the descriptive record, which runs from offset 0 to the first record end. The leader
// must come first: it gives the widths of the directory's entries, and the directory in turn
// locates the fields.
bool VeskS101Dataset::parseDdr( const QList<int> &recordEnds )
{
  if ( recordEnds.isEmpty() )
    return false;
  const int end = recordEnds.first();
  if ( end <= 0 || static_cast<quint64>( end ) > fileBytes.size() )
    return false;
  const quint32 length = static_cast<quint32>( end );
  const quint8 *ddr = fileBytes.data();
  cursor = 0;
  if ( length < Iso8211Leader::Size )
    return false;

  ddrLeader = std::make_unique<Iso8211Leader>();
  cursor = ddrLeader->parse( ddr, length );
  // The entry widths and the base address are taken from the leader's numbers, so nothing after
  // this point makes sense without them.
  if ( !ddrLeader->numbersValid )
    return false;

  ddrDirectory = std::make_unique<Iso8211Directory>( static_cast<qint8>( ddrLeader->sizeOfFieldTag() ),
                                                     static_cast<qint8>( ddrLeader->sizeOfFieldLength() ),
                                                     static_cast<qint8>( ddrLeader->sizeOfFieldPosition() ) );
  // This cursor is bounded by the record, so the search for the terminator cannot run on into the
  // next record.
  Iso8211Cursor record( ddr, length );
  record.skip( cursor );
  const Iso8211Cursor directoryBytes = record.extractUntil( Iso8211Cursor::FieldTerminator );
  if ( !ddrDirectory->parse( directoryBytes.current(), directoryBytes.size(), cursor ) )
    return false;

  return parseDdrFields( ddr, length );
}

// Expects cursor to stand just behind the directory, where parseDdr() leaves it; the base address
// in the leader must name the same place.
bool VeskS101Dataset::parseDdrFields( const quint8 *ddrBytes, quint32 ddrLength )
{
  if ( !ddrLeader || !ddrDirectory || !ddrBytes )
    return false;
  const quint32 base = ddrLeader->baseAddress();
  // A directory without its terminator runs to the end and leaves no field area.
  if ( base != cursor || base > ddrLength )
    return false;

  const quint8 *area = ddrBytes + base;
  const quint32 areaSize = ddrLength - base;
  const quint8 fieldControlLength = static_cast<quint8>( ddrLeader->fieldControlLength() );
  const Iso8211Directory &directory = *ddrDirectory;
  for ( std::size_t i = 0; i < directory.tags.size(); ++i )
  {
    const quint32 position = static_cast<quint32>( directory.positions.at( i ) );
    const quint32 length = static_cast<quint32>( directory.lengths.at( i ) );
    // Comparing with the space left avoids a 32-bit overflow of position + length. In an area of
    // 100 bytes, position 90 with length 20 fails because 20 exceeds 10. Such an entry is passed
    // over and the others are still read.
    if ( position >= areaSize || length > areaSize - position )
      continue;
    auto description = std::make_unique<Iso8211FieldDescription>();
    description->parse( area + position, length, fieldControlLength, directory.tags.at( i ) );
    ddrFieldDescriptions.push_back( std::move( description ) );
    cursor += length;
  }
  return true;
}

// Decodes the records after the first one. After resetReader() records is empty, so factorDsid
// stays null until parseDrFields() meets a DSID record.
bool VeskS101Dataset::parseDataRecords( const QList<int> &recordEnds )
{
  // Each end is also the start of the next record, and the first record is the descriptive one.
  // The ends 100, 350 and 500 give two data records, 100 to 350 and 350 to 500. A file with a
  // descriptive record alone succeeds with none.
  const int count = recordEnds.size() - 1;
  if ( count <= 0 )
    return true;

  // The factors of each data record come from the first record holding a DSID record, the one
  // the dataset is read by; a later one is counted as repeated and changes nothing.
  factorDsid = nullptr;
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( record->dsid )
    {
      factorDsid = record->dsid.get();
      break;
    }
  }

  drLeaders.reserve( drLeaders.size() + static_cast<std::size_t>( count ) );
  drDirectories.reserve( drDirectories.size() + static_cast<std::size_t>( count ) );
  records.reserve( records.size() + static_cast<std::size_t>( count ) );
  for ( int i = 0; i < count; ++i )
  {
    if ( isCancelled() )
      return false;
    const int start = recordEnds.at( i );
    const int end = recordEnds.at( i + 1 );
    if ( start < 0 || end < start || static_cast<quint64>( end ) > fileBytes.size() )
      return false;
    const quint8 *dr = fileBytes.data() + start;
    const quint32 length = static_cast<quint32>( end - start );
    // Leader and directory count from the start of their own record. The three steps below must
    // run in this order, as each works on what the one before appended and on how far it moved
    // recordCursor.
    recordCursor = 0;
    if ( !parseDrLeader( dr, length ) || !parseDrDirectory( dr, length ) || !parseDrFields( dr, length ) )
      return false;
  }
  return true;
}

// Appends the leader, where the next two steps find it as drLeaders.back(). Whether its numbers
// could be read is tested in parseDrFields().
bool VeskS101Dataset::parseDrLeader( const quint8 *drBytes, quint32 drLength )
{
  if ( !drBytes || drLength < Iso8211Leader::Size )
    return false;
  auto leader = std::make_unique<Iso8211Leader>();
  leader->parse( drBytes, drLength );
  drLeaders.push_back( std::move( leader ) );
  recordCursor += Iso8211Leader::Size;
  return true;
}

bool VeskS101Dataset::parseDrDirectory( const quint8 *drBytes, quint32 drLength )
{
  if ( drLeaders.empty() || !drBytes )
    return false;
  const Iso8211Leader &leader = *drLeaders.back();
  auto directory = std::make_unique<Iso8211Directory>( static_cast<qint8>( leader.sizeOfFieldTag() ),
                                                       static_cast<qint8>( leader.sizeOfFieldLength() ),
                                                       static_cast<qint8>( leader.sizeOfFieldPosition() ) );
  Iso8211Cursor record( drBytes, drLength );
  if ( !record.skip( recordCursor ) )
    return false;
  const Iso8211Cursor directoryBytes = record.extractUntil( Iso8211Cursor::FieldTerminator );
  if ( !directory->parse( directoryBytes.current(), directoryBytes.size(), recordCursor ) )
    return false;
  drDirectories.push_back( std::move( directory ) );
  return true;
}

// Builds one S101DataRecord from the fields the directory lists and appends it to records. Fails
// when the directory did not end exactly at the leader's base address.
bool VeskS101Dataset::parseDrFields( const quint8 *drBytes, quint32 drLength )
{
  if ( drLeaders.empty() || drDirectories.empty() || !drBytes )
    return false;
  const Iso8211Leader &leader = *drLeaders.back();
  const quint32 base = leader.baseAddress();
  if ( !leader.numbersValid || recordCursor != base || base > drLength )
    return false;

  const quint8 *area = drBytes + base;
  const quint32 areaSize = drLength - base;
  auto record = factorDsid ? std::make_unique<S101DataRecord>( factorDsid->cmfx(), factorDsid->cmfy(), factorDsid->cmfz() )
                           : std::make_unique<S101DataRecord>( DefaultFactorXY, DefaultFactorXY, DefaultFactorZ );

  const Iso8211Directory &directory = *drDirectories.back();
  if ( !directory.tags.empty() )
  {
    // The directory's first tag goes along with each field, so addField() receives it beside the
    // field's own tag.
    const std::string &recordTag = directory.tags.front();
    for ( std::size_t i = 0; i < directory.tags.size(); ++i )
    {
      const quint32 position = static_cast<quint32>( directory.positions.at( i ) );
      const quint32 length = static_cast<quint32>( directory.lengths.at( i ) );
      // A field reaching outside the record is counted as skipped and does not fail the record;
      // countRecords() later sums the skipped fields.
      if ( position >= areaSize || length > areaSize - position )
        record->countField( FieldUse::Skipped );
      else
        record->addField( recordTag, area + position, length, directory.tags.at( i ) );
    }
  }

  records.push_back( std::move( record ) );
  // From the next record on these factors replace the defaults. The pointer stays valid while
  // records grows, because growing moves the unique_ptrs and not the objects they own.
  if ( !factorDsid && records.back()->dsid )
    factorDsid = records.back()->dsid.get();
  return true;
}

bool VeskS101Dataset::readRecords( QString &errorText )
{
  const quint32 held = static_cast<quint32>( qMin<quint64>( fileSize, fileBytes.size() ) );
  if ( !checkIso8211Leader( fileBytes.data(), held ) )
  {
    errorText = tr( "Error: Not an S-101 format file" );
    return false;
  }
  QList<int> recordEnds;
  // Comparing with fileSize catches a cut file. With 500 bytes and a last record at 350 that
  // claims 200, the split stops at 350 and the load fails.
  if ( splitRecords( recordEnds ) < fileSize )
  {
    errorText = tr( "Error: could not read the entire S-101 file" );
    return false;
  }
  cursor = 0;
  if ( !parseDdr( recordEnds ) )
  {
    errorText = tr( "Error parsing DDR record" );
    return false;
  }
  if ( !parseDataRecords( recordEnds ) )
  {
    errorText = tr( "Error parsing DR records" );
    return false;
  }
  errorText.clear();
  return true;
}

// A data record holds at most one DSID and one CSID, but lists of the other kinds, so those are
// added up by size.
RecordCounts VeskS101Dataset::countRecords() const
{
  RecordCounts counts;
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( !record )
      continue;
    counts.dsid += record->dsid ? 1 : 0;
    counts.csid += record->csid ? 1 : 0;
    counts.irid += static_cast<int>( record->irids.size() );
    counts.prid += static_cast<int>( record->prids.size() );
    counts.mrid += static_cast<int>( record->mrids.size() );
    counts.crid += static_cast<int>( record->crids.size() );
    counts.ccid += static_cast<int>( record->ccids.size() );
    counts.srid += static_cast<int>( record->srids.size() );
    counts.frid += static_cast<int>( record->frids.size() );
    counts.failedFields += record->failedFields;
    counts.skippedFields += record->skippedFields;
    counts.repeatedFields += record->repeatedFields;
  }
  return counts;
}

std::vector<DeclaredRecordCount> VeskS101Dataset::declaredRecordCounts() const
{
  const DssiField *declared = nullptr;
  for ( const std::unique_ptr<S101DataRecord> &record : records )
  {
    if ( record && record->dsid )
    {
      // The first DSID record decides even when it has no counts; a later one is not consulted,
      // and the result is then an empty list.
      declared = record->dsid->dssi.get();
      break;
    }
  }
  if ( !declared )
    return {};

  const RecordCounts held = countRecords();
  return {
    { "information", quint64( held.irid ), declared->noir }, { "point", quint64( held.prid ), declared->nopn },
    { "multipoint", quint64( held.mrid ), declared->nomn },  { "curve", quint64( held.crid ), declared->nocn },
    { "composite curve", quint64( held.ccid ), declared->noxn }, { "surface", quint64( held.srid ), declared->nosn },
    { "feature", quint64( held.frid ), declared->nofr },
  };
}

// Lists the kinds with fewer records than declared, such as "118 of 120 curve records". An empty
// string means nothing is missing, and parseLoadedBytes() relies on that. A surplus is left to
// recordsBeyondDeclared().
QString VeskS101Dataset::missingDeclaredRecords() const
{
  QStringList missing;
  for ( const DeclaredRecordCount &count : declaredRecordCounts() )
  {
    if ( count.held < count.declared )
      missing << tr( "%1 of %2 %3 records" ).arg( count.held ).arg( count.declared ).arg( QLatin1String( count.name ) );
  }
  return missing.join( QLatin1String( ", " ) );
}

quint64 VeskS101Dataset::recordsBeyondDeclared() const
{
  // The list is empty when the dataset declares no counts; all_of() is true for an empty list, so
  // that case returns 0 as well.
  const std::vector<DeclaredRecordCount> counts = declaredRecordCounts();
  // Counts all 0 are those of a writer that does not fill them in: they declare nothing.
  if ( std::all_of( counts.cbegin(), counts.cend(), []( const DeclaredRecordCount &count ) { return count.declared == 0; } ) )
    return 0;
  quint64 beyond = 0;
  // A shortage does not offset a surplus: 12 points for 10 declared and 5 curves for 8 give 2.
  // Testing before subtracting keeps the unsigned difference from wrapping.
  for ( const DeclaredRecordCount &count : counts )
    beyond += count.held > count.declared ? count.held - count.declared : 0;
  return beyond;
}

// Returns the reader to its empty state before another load. factorDsid points into records and is
// therefore dropped before they are destroyed; the callers do the same with dsid.
void VeskS101Dataset::resetReader()
{
  recordCursor = 0;
  cursor = 0;
  fileSize = 0;
  fileBytes.clear();
  fileBytes.shrink_to_fit();
  factorDsid = nullptr;
  records.clear();
  drDirectories.clear();
  drLeaders.clear();
  ddrFieldDescriptions.clear();
  ddrDirectory.reset();
  ddrLeader.reset();
}
