#pragma once

#include "s101/Iso8211Cursor.h"

#include <QList>
#include <QtGlobal>

#include <tuple>

// Repeating groups of fixed-width binary subfields, kept as one list per subfield. The type of
// each list chooses how its subfield is read: quint8 B11, quint16 B12, quint32 B14, qint32 B24,
// double B48; each is as wide in the file as the type is in memory.

namespace Iso8211Groups
{
inline void readValue( Iso8211Cursor &cursor, quint8 &value ) { value = cursor.readB11(); }
inline void readValue( Iso8211Cursor &cursor, quint16 &value ) { value = cursor.readB12(); }
inline void readValue( Iso8211Cursor &cursor, quint32 &value ) { value = cursor.readB14(); }
inline void readValue( Iso8211Cursor &cursor, qint32 &value ) { value = cursor.readB24(); }
inline void readValue( Iso8211Cursor &cursor, double &value ) { value = cursor.readB48(); }
} // namespace Iso8211Groups

/**
 * Reads groups while the position is before the last byte. A group is read whole before it is
 * kept, so the lists stay equally long; a group cut short is dropped and leaves the cursor failed.
 */
template<class... Values>
void readWholeGroups( Iso8211Cursor &cursor, QList<Values> &...lists )
{
  const int groups = cursor.groupsBeforeLastByte( ( sizeof( Values ) + ... ) );
  ( lists.reserve( groups ), ... );
  while ( cursor.beforeLastByte() )
  {
    std::tuple<Values...> group;
    // The comma fold reads the subfields in their order in the file.
    std::apply( [&cursor]( Values &...value ) { ( Iso8211Groups::readValue( cursor, value ), ... ); }, group );
    if ( cursor.failed() )
      break;
    std::apply( [&lists...]( const Values &...value ) { ( lists.append( value ), ... ); }, group );
  }
}
