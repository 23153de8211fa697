/*
 * Keeps the table of viewing groups with their names, categories and on/off state, and signals
 * changes to listeners. Groups enter one at a time through addGroup() or in batches through the
 * two register methods, which hold signals back and emit groupsChanged() once at the end.
 * Switching goes through setGroupEnabled() or setAll(), which signal only real changes. Names and
 * categories that a caller leaves empty are derived from the id.
 */
#include "portrayal/catalogue/ViewingGroupManager.h"

#include <algorithm>

namespace PresentationCore
{
namespace
{
// Plain pointers to string literals; the ids and names become QString only when
// registerBuiltInGroups() or nameForId() reads the table.
struct BuiltInGroup
{
  const char *id;
  const char *name;
};

// In ascending identifier order.
const BuiltInGroup BUILT_IN_GROUPS[] = {
  { "11000", "Coastline" },
  { "11010", "Depth area - safe" },
  { "11020", "Depth area - unsafe" },
  { "11030", "Land area" },
  { "11040", "Intertidal area" },
  { "11050", "Built-up area" },
  { "12010", "Depth contours" },
  { "12020", "Soundings" },
  { "12030", "Dredged area" },
  { "12040", "Traffic separation" },
  { "12050", "Anchorage area" },
  { "12060", "Restricted area" },
  { "12070", "Caution area" },
  { "12080", "Fairway" },
  { "12110", "Fixed structures" },
  { "12120", "Floating structures" },
  { "12130", "Marine farm" },
  { "12140", "Submarine cable" },
  { "12150", "Submarine pipeline" },
  { "12160", "Dumping ground" },
  { "12170", "Spoil ground" },
  { "12180", "Military practice area" },
  { "12200", "Seabed area" },
  { "12210", "Obstruction" },
  { "12220", "Wreck" },
  { "12230", "Rock" },
  { "12240", "Underwater feature" },
  { "12250", "Fishing facility" },
  { "12260", "Production area" },
  { "12270", "CTNARE - caution needed" },
  { "12310", "Light" },
  { "12320", "Buoy" },
  { "12330", "Beacon" },
  { "12340", "Daymark" },
  { "12350", "Fog signal" },
  { "12360", "Radar transponder" },
  { "12370", "Radio station" },
  { "12380", "Signal station" },
  { "12410", "Leading line" },
  { "12420", "Recommended track" },
  { "12430", "Two-way route" },
  { "13010", "Paper chart limits" },
  { "13020", "Compass" },
  { "13030", "Tidal stream" },
  { "13040", "Current" },
  { "21010", "Depth contour labels" },
  { "21020", "Sounding values" },
  { "21030", "Shallow water shading" },
  { "21040", "Safety contour" },
  { "21050", "Deep contour" },
  { "22010", "Light descriptions" },
  { "22020", "Light sectors" },
  { "22030", "Light flare" },
  { "22040", "Full light lines" },
  { "22050", "Buoy labels" },
  { "22060", "Beacon labels" },
  { "23010", "Geographic names" },
  { "23020", "Nature of seabed" },
  { "23030", "Height values" },
  { "23040", "Berth numbers" },
  { "23050", "National language text" },
  { "24010", "Mariners notes" },
  { "24020", "User layers" },
  { "25010", "Info on chart display" },
  { "25020", "Scaled objects" },
  { "26010", "Magnetic variation" },
  { "26020", "Magnetic anomaly" },
  { "26030", "Compass rose" },
  { "27010", "Date dependent" },
  { "27020", "Ice" },
};

// QHash and QSet have no stable order, so lists built from them pass through here. The order is
// that of text, not numbers: "9" comes after "11000".
QStringList sorted( QStringList list )
{
  std::sort( list.begin(), list.end() );
  return list;
}
}

ViewingGroupManager::ViewingGroupManager( QObject *parent )
  : QObject( parent )
{
}

ViewingGroupManager::~ViewingGroupManager() = default;

void ViewingGroupManager::addGroup( const QString &id, const QString &name, const QString &category )
{
  // For a known id, only a non-empty name or category replaces the stored one. The enabled state
  // is kept and no signal is sent, so adding a group again does not switch it back on.
  const auto existing = groups.find( id );
  if ( existing != groups.end() )
  {
    if ( !name.isEmpty() )
      existing->name = name;
    if ( !category.isEmpty() )
      existing->category = category;
    return;
  }

  ViewingGroup group;
  group.id = id;
  group.name = name.isEmpty() ? nameForId( id ) : name;
  group.category = category.isEmpty() ? categoryForId( id ) : category;
  group.enabled = true;
  groups.insert( id, group );
  emit groupsChanged();
}

ViewingGroup ViewingGroupManager::group( const QString &id ) const
{
  // An unknown id gives a default-constructed record, not an error.
  return groups.value( id );
}

QStringList ViewingGroupManager::groupIds() const
{
  return sorted( groups.keys() );
}

QStringList ViewingGroupManager::categories() const
{
  // The set reduces the categories shared by many groups to one entry each.
  QSet<QString> names;
  for ( const ViewingGroup &group : groups )
  {
    if ( !group.category.isEmpty() )
      names.insert( group.category );
  }
  return sorted( QStringList( names.cbegin(), names.cend() ) );
}

QStringList ViewingGroupManager::groupsInCategory( const QString &category ) const
{
  QStringList ids;
  for ( auto it = groups.constBegin(); it != groups.constEnd(); ++it )
  {
    if ( it.value().category == category )
      ids.append( it.key() );
  }
  return sorted( ids );
}

QSet<QString> ViewingGroupManager::enabledGroupIds() const
{
  QSet<QString> ids;
  for ( auto it = groups.constBegin(); it != groups.constEnd(); ++it )
  {
    if ( it.value().enabled )
      ids.insert( it.key() );
  }
  return ids;
}

void ViewingGroupManager::setGroupEnabled( const QString &id, bool enabled )
{
  const auto it = groups.find( id );
  // Unknown ids and unchanged states return without a signal, so a listener that sets the same
  // value again does not start a loop.
  if ( it == groups.end() || it->enabled == enabled )
    return;
  // Stored before the signals go out, so a directly connected listener already reads the new
  // state.
  it->enabled = enabled;
  emit groupEnabledChanged( id, enabled );
  emit visibilityChanged();
}

void ViewingGroupManager::enableAll()
{
  setAll( true );
}

void ViewingGroupManager::disableAll()
{
  setAll( false );
}

void ViewingGroupManager::setAll( bool enabled )
{
  // Walk a copy of the keys: a directly connected listener may add groups while we emit,
  // which would invalidate an iterator into the table.
  const QList<QString> ids = groups.keys();
  bool changed = false;
  for ( const QString &id : ids )
  {
    // Each id is looked up afresh because a listener may have changed the table or this group's
    // state since the last signal.
    const auto it = groups.find( id );
    if ( it == groups.end() || it->enabled == enabled )
      continue;
    it->enabled = enabled;
    changed = true;
    emit groupEnabledChanged( id, enabled );
  }
  // One visibilityChanged() covers the whole batch, so listeners can refresh once instead of once
  // per group.
  if ( changed )
    emit visibilityChanged();
}

void ViewingGroupManager::registerBuiltInGroups()
{
  // addGroup() emits groupsChanged() for every new group; blocking replaces those signals with the
  // single one below.
  blockSignals( true );
  for ( const BuiltInGroup &row : BUILT_IN_GROUPS )
  {
    const QString id = QString::fromLatin1( row.id );
    // A group that already exists takes the built-in name and category but keeps its enabled
    // state.
    addGroup( id, QString::fromLatin1( row.name ), categoryForId( id ) );
  }
  blockSignals( false );
  emit groupsChanged();
}

void ViewingGroupManager::registerGroups( const QList<ViewingGroup> &records )
{
  blockSignals( true );
  for ( const ViewingGroup &record : records )
  {
    if ( record.id.isEmpty() )
      continue;
    addGroup( record.id, record.name, record.category );
    // addGroup() switches new groups on and leaves known ones as they are, so the record's state
    // is written separately. The entry exists by now, so the subscript does not create a blank
    // one.
    groups[record.id].enabled = record.enabled;
  }
  blockSignals( false );
  emit groupsChanged();
}

// The limits rise from test to test, so each needs only an upper bound. "12010" is not below 12000
// but is below 13000, giving "Standard Display"; "21030" passes 21000 and gives "Depths". The
// range from 13000 to 20999 is "Other Display", while text that is not a number, numbers below
// 11000 and those from 28000 up give "Other".
QString ViewingGroupManager::categoryForId( const QString &id )
{
  bool ok = false;
  const int number = id.toInt( &ok, 10 );
  if ( !ok || number < 11000 )
    return QStringLiteral( "Other" );
  if ( number < 12000 )
    return QStringLiteral( "Display Base" );
  if ( number < 13000 )
    return QStringLiteral( "Standard Display" );
  if ( number < 21000 )
    return QStringLiteral( "Other Display" );
  if ( number < 22000 )
    return QStringLiteral( "Depths" );
  if ( number < 23000 )
    return QStringLiteral( "Aids to Navigation" );
  if ( number < 24000 )
    return QStringLiteral( "Text & Labels" );
  if ( number < 25000 )
    return QStringLiteral( "Mariners" );
  if ( number < 26000 )
    return QStringLiteral( "Information" );
  if ( number < 27000 )
    return QStringLiteral( "Magnetic" );
  if ( number < 28000 )
    return QStringLiteral( "Temporal" );
  return QStringLiteral( "Other" );
}

QString ViewingGroupManager::nameForId( const QString &id )
{
  // Built on the first call and reused afterwards, so later lookups don't scan the array.
  static const QHash<QString, QString> names = [] {
    QHash<QString, QString> table;
    for ( const BuiltInGroup &row : BUILT_IN_GROUPS )
      table.insert( QString::fromLatin1( row.id ), QString::fromLatin1( row.name ) );
    return table;
  }();
  const auto it = names.constFind( id );
  // An id outside the built-in table still gets a readable name: "99999" becomes "Viewing Group
  // 99999".
  return it != names.constEnd() ? it.value() : QStringLiteral( "Viewing Group %1" ).arg( id );
}
}
