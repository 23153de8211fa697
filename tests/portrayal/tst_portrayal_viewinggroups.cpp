/*
 * Exercises a manager that stores viewing groups by id, each with a name, a category and an
 * enabled flag, and checks both what it returns and which signals it emits. Tests that need a
 * manager build their own, so nothing carries over between them. Signals are checked with
 * QSignalSpy, which counts one signal, or with SignalLog, which keeps all three in one sequence so
 * that their order can be compared. Reading the log empties it, so a comparison covers the calls
 * made since the last read.
 */
#include "portrayal/catalogue/ViewingGroupManager.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using PresentationCore::ViewingGroup;
using PresentationCore::ViewingGroupManager;

namespace
{
// Records every signal of the manager in emission order.
class SignalLog : public QObject
{
  public:
    // The objects share a thread, so the connections are direct and an entry is in the list before
    // the emitting call returns. With this as context they end when the log is destroyed.
    explicit SignalLog( ViewingGroupManager &manager )
    {
      // Both arguments go into one arg() call, so a percent sign in an id is not taken for a
      // placeholder; switching 12010 off gives "enabled:12010=false".
      connect( &manager, &ViewingGroupManager::groupEnabledChanged, this,
               [this]( const QString &id, bool enabled ) { events << QStringLiteral( "enabled:%1=%2" ).arg( id, enabled ? QStringLiteral( "true" ) : QStringLiteral( "false" ) ); } );
      connect( &manager, &ViewingGroupManager::visibilityChanged, this, [this] { events << QStringLiteral( "visibility" ); } );
      connect( &manager, &ViewingGroupManager::groupsChanged, this, [this] { events << QStringLiteral( "groups" ); } );
    }

    QStringList take()
    {
      const QStringList result = events;
      events.clear();
      return result;
    }

    QStringList events;
};
}

class TestViewingGroups : public QObject
{
    Q_OBJECT

  private slots:
    void emptyManager();
    void builtInGroups();
    void categoryCounts_data();
    void categoryCounts();
    void categoryForId_data();
    void categoryForId();
    void addGroup();
    void stringOrder();
    void enabledFlags();
    void listenerAddsGroupsDuringWalk();
    void registerGroups();
};

void TestViewingGroups::emptyManager()
{
  ViewingGroupManager manager;
  SignalLog log( manager );
  QVERIFY( manager.groupIds().isEmpty() );
  QVERIFY( manager.categories().isEmpty() );
  QVERIFY( manager.groupsInCategory( QStringLiteral( "Other" ) ).isEmpty() );
  QVERIFY( manager.enabledGroupIds().isEmpty() );
  manager.setGroupEnabled( QStringLiteral( "11000" ), false );
  manager.enableAll();
  manager.disableAll();
  QCOMPARE( log.take(), QStringList() );

  // An unknown id yields a default record, which also shows that switching 11000 off above created
  // no entry. That record reads as enabled, so a caller has to look at the id, not the flag, to
  // recognise an unknown group.
  const ViewingGroup unknown = manager.group( QStringLiteral( "11000" ) );
  QVERIFY( unknown.id.isEmpty() && unknown.name.isEmpty() && unknown.category.isEmpty() );
  QVERIFY( unknown.enabled );
  QCOMPARE( ViewingGroupManager::staticMetaObject.className(), "PresentationCore::ViewingGroupManager" );
}

void TestViewingGroups::builtInGroups()
{
  ViewingGroupManager manager;
  QSignalSpy groupsChanged( &manager, &ViewingGroupManager::groupsChanged );
  QSignalSpy visibility( &manager, &ViewingGroupManager::visibilityChanged );
  QSignalSpy flags( &manager, &ViewingGroupManager::groupEnabledChanged );

  manager.registerBuiltInGroups();
  QCOMPARE( manager.groups.size(), 70 );
  QCOMPARE( manager.enabledGroupIds().size(), 70 );
  QCOMPARE( groupsChanged.count(), 1 );
  QCOMPARE( visibility.count(), 0 );
  QCOMPARE( flags.count(), 0 );
  QVERIFY( !manager.signalsBlocked() );

  // The list is distinct and sorted as text. "Other" is absent because no built-in group falls
  // into it.
  QCOMPARE( manager.categories(), QStringList( { "Aids to Navigation", "Depths", "Display Base", "Information", "Magnetic",
                                                 "Mariners", "Other Display", "Standard Display", "Temporal", "Text & Labels" } ) );
  const QStringList ids = manager.groupIds();
  QCOMPARE( ids.first(), QStringLiteral( "11000" ) );
  QCOMPARE( ids.last(), QStringLiteral( "27020" ) );
  // Checks the stored records against the two static lookups, so a built-in group cannot carry a
  // name or category that its id would not give.
  for ( auto it = manager.groups.constBegin(); it != manager.groups.constEnd(); ++it )
  {
    QCOMPARE( it.key(), it.value().id );
    QCOMPARE( it.value().category, ViewingGroupManager::categoryForId( it.key() ) );
    QCOMPARE( it.value().name, ViewingGroupManager::nameForId( it.key() ) );
  }
  QCOMPARE( manager.group( QStringLiteral( "12270" ) ).name, QStringLiteral( "CTNARE - caution needed" ) );
  QCOMPARE( manager.group( QStringLiteral( "23010" ) ).category, QStringLiteral( "Text & Labels" ) );

  // Again: nothing new, a changed flag survives, still exactly one signal.
  manager.setGroupEnabled( QStringLiteral( "12010" ), false );
  // Drops the signal of the first registration, so the count of 1 below belongs to the second
  // call.
  groupsChanged.clear();
  manager.registerBuiltInGroups();
  QCOMPARE( manager.groups.size(), 70 );
  QCOMPARE( groupsChanged.count(), 1 );
  QVERIFY( !manager.group( QStringLiteral( "12010" ) ).enabled );

  // Signals are unblocked afterwards even when they were blocked before.
  manager.blockSignals( true );
  manager.registerBuiltInGroups();
  QVERIFY( !manager.signalsBlocked() );
}

void TestViewingGroups::categoryCounts_data()
{
  QTest::addColumn<QString>( "category" );
  QTest::addColumn<int>( "count" );
  QTest::addColumn<QString>( "first" );

  // The counts add up to 70, the table size expected in builtInGroups(), so adding a built-in
  // group means changing both places.
  QTest::newRow( "Display Base" ) << "Display Base" << 6 << "11000";
  QTest::newRow( "Standard Display" ) << "Standard Display" << 35 << "12010";
  QTest::newRow( "Other Display" ) << "Other Display" << 4 << "13010";
  QTest::newRow( "Depths" ) << "Depths" << 5 << "21010";
  QTest::newRow( "Aids to Navigation" ) << "Aids to Navigation" << 6 << "22010";
  QTest::newRow( "Text & Labels" ) << "Text & Labels" << 5 << "23010";
  QTest::newRow( "Mariners" ) << "Mariners" << 2 << "24010";
  QTest::newRow( "Information" ) << "Information" << 2 << "25010";
  QTest::newRow( "Magnetic" ) << "Magnetic" << 3 << "26010";
  QTest::newRow( "Temporal" ) << "Temporal" << 2 << "27010";
  QTest::newRow( "Other" ) << "Other" << 0 << "";
  // Categories match by exact text: "depths" finds nothing while "Depths" finds five groups.
  QTest::newRow( "case-sensitive" ) << "depths" << 0 << "";
}

void TestViewingGroups::categoryCounts()
{
  QFETCH( QString, category );
  QFETCH( int, count );
  QFETCH( QString, first );

  ViewingGroupManager manager;
  manager.registerBuiltInGroups();
  const QStringList ids = manager.groupsInCategory( category );
  QCOMPARE( ids.size(), count );
  if ( count > 0 )
  {
    QCOMPARE( ids.first(), first );
    QStringList sortedIds = ids;
    sortedIds.sort();
    QCOMPARE( ids, sortedIds );
  }
}

// The rows sit on the edges of the number ranges. 11000 and 11999 are both "Display Base" and
// 12000 is already the next category, whereas "Other Display" covers a wider stretch, with 13000
// and 20999 both in it. On either side, 10999 and 28000 fall to "Other".
void TestViewingGroups::categoryForId_data()
{
  QTest::addColumn<QString>( "id" );
  QTest::addColumn<QString>( "category" );

  QTest::newRow( "10999" ) << "10999" << "Other";
  QTest::newRow( "abc" ) << "abc" << "Other";
  QTest::newRow( "empty" ) << "" << "Other";
  QTest::newRow( "negative" ) << "-12000" << "Other";
  // The value exceeds the 32-bit int maximum of 2147483647; it must end in "Other" and not wrap
  // round into a known range.
  QTest::newRow( "too large for int" ) << "99999999999" << "Other";
  QTest::newRow( "11000" ) << "11000" << "Display Base";
  QTest::newRow( "11999" ) << "11999" << "Display Base";
  QTest::newRow( "12000" ) << "12000" << "Standard Display";
  QTest::newRow( "13000" ) << "13000" << "Other Display";
  QTest::newRow( "20999" ) << "20999" << "Other Display";
  QTest::newRow( "21000" ) << "21000" << "Depths";
  QTest::newRow( "22999" ) << "22999" << "Aids to Navigation";
  QTest::newRow( "23000" ) << "23000" << "Text & Labels";
  QTest::newRow( "24000" ) << "24000" << "Mariners";
  QTest::newRow( "25000" ) << "25000" << "Information";
  QTest::newRow( "26000" ) << "26000" << "Magnetic";
  QTest::newRow( "27999" ) << "27999" << "Temporal";
  QTest::newRow( "28000" ) << "28000" << "Other";
}

void TestViewingGroups::categoryForId()
{
  QFETCH( QString, id );
  QFETCH( QString, category );
  QCOMPARE( ViewingGroupManager::categoryForId( id ), category );
}

// A new id gives one "groups" signal per call, with empty texts filled in from the id; a known id
// is updated without a signal.
void TestViewingGroups::addGroup()
{
  ViewingGroupManager manager;
  SignalLog log( manager );

  manager.addGroup( QStringLiteral( "99999" ), QString(), QString() );
  QCOMPARE( log.take(), QStringList( { "groups" } ) );
  QCOMPARE( manager.group( QStringLiteral( "99999" ) ).name, QStringLiteral( "Viewing Group 99999" ) );
  QCOMPARE( manager.group( QStringLiteral( "99999" ) ).category, QStringLiteral( "Other" ) );
  QVERIFY( manager.group( QStringLiteral( "99999" ) ).enabled );

  manager.addGroup( QStringLiteral( "lights" ), QStringLiteral( "Lights" ), QString() );
  QCOMPARE( manager.group( QStringLiteral( "lights" ) ).category, QStringLiteral( "Other" ) );
  manager.addGroup( QStringLiteral( "11000" ), QString(), QString() );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).name, QStringLiteral( "Coastline" ) );
  QCOMPARE( log.take(), QStringList( { "groups", "groups" } ) );

  // A known id: only non-empty texts change, the flag stays, no signal.
  manager.setGroupEnabled( QStringLiteral( "11000" ), false );
  log.take();
  manager.addGroup( QStringLiteral( "11000" ), QString(), QStringLiteral( "Custom" ) );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).name, QStringLiteral( "Coastline" ) );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).category, QStringLiteral( "Custom" ) );
  QVERIFY( !manager.group( QStringLiteral( "11000" ) ).enabled );
  manager.addGroup( QStringLiteral( "11000" ), QStringLiteral( "Shore" ), QString() );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).name, QStringLiteral( "Shore" ) );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).category, QStringLiteral( "Custom" ) );
  QCOMPARE( log.take(), QStringList() );
  // Categories are gathered from the records as they are now: 11000 was refiled, so "Display
  // Base", which its id would give, is not listed, and 99999 and lights share one "Other".
  QCOMPARE( manager.categories(), QStringList( { "Custom", "Other" } ) );

  // The name table is fixed; a group's own name does not change it.
  QCOMPARE( ViewingGroupManager::nameForId( QStringLiteral( "11000" ) ), QStringLiteral( "Coastline" ) );
  // The lookup compares text, not numbers: the leading zero makes this a different id, so it gets
  // the fallback name.
  QCOMPARE( ViewingGroupManager::nameForId( QStringLiteral( "011000" ) ), QStringLiteral( "Viewing Group 011000" ) );

  // Copies are independent of the table.
  ViewingGroup copy = manager.group( QStringLiteral( "11000" ) );
  copy.name = QStringLiteral( "changed" );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).name, QStringLiteral( "Shore" ) );
}

// Ids sort as text, so "9000" comes after "12010", where a numeric sort would put it second. The
// groups go in unsorted and share one category so that both listings have to produce the same
// order.
void TestViewingGroups::stringOrder()
{
  ViewingGroupManager manager;
  for ( const char *id : { "12010", "9000", "100", "12000" } )
    manager.addGroup( QString::fromLatin1( id ), QString(), QStringLiteral( "Same" ) );
  QCOMPARE( manager.groupIds(), QStringList( { "100", "12000", "12010", "9000" } ) );
  QCOMPARE( manager.groupsInCategory( QStringLiteral( "Same" ) ), QStringList( { "100", "12000", "12010", "9000" } ) );
}

void TestViewingGroups::enabledFlags()
{
  ViewingGroupManager manager;
  for ( const char *id : { "12010", "12020", "12030" } )
    manager.addGroup( QString::fromLatin1( id ), QString(), QString() );
  SignalLog log( manager );

  manager.setGroupEnabled( QStringLiteral( "12010" ), false );
  QCOMPARE( log.take(), QStringList( { "enabled:12010=false", "visibility" } ) );
  // Three calls that change nothing: the flag is already off, the id is unknown, the flag is
  // already on.
  manager.setGroupEnabled( QStringLiteral( "12010" ), false );
  manager.setGroupEnabled( QStringLiteral( "55555" ), false );
  manager.setGroupEnabled( QStringLiteral( "12020" ), true );
  QCOMPARE( log.take(), QStringList() );
  QCOMPARE( manager.enabledGroupIds(), QSet<QString>( { "12020", "12030" } ) );

  // The walk order of the table is unspecified: compare the flag signals as a set.
  manager.disableAll();
  QStringList events = log.take();
  // Two flag signals and one visibility signal: 12010 was off already and is not reported again.
  QCOMPARE( events.size(), 3 );
  // The visibility signal has to follow the flag signals. It is checked and removed before the
  // sort, which would lose its position.
  QCOMPARE( events.last(), QStringLiteral( "visibility" ) );
  events.removeLast();
  events.sort();
  QCOMPARE( events, QStringList( { "enabled:12020=false", "enabled:12030=false" } ) );
  QVERIFY( manager.enabledGroupIds().isEmpty() );
  manager.disableAll();
  QCOMPARE( log.take(), QStringList() );

  manager.enableAll();
  events = log.take();
  QCOMPARE( events.size(), 4 );
  QCOMPARE( events.last(), QStringLiteral( "visibility" ) );
  events.removeLast();
  events.sort();
  QCOMPARE( events, QStringList( { "enabled:12010=true", "enabled:12020=true", "enabled:12030=true" } ) );
  manager.enableAll();
  QCOMPARE( log.take(), QStringList() );
}

void TestViewingGroups::listenerAddsGroupsDuringWalk()
{
  ViewingGroupManager manager;
  manager.registerBuiltInGroups();
  int added = 0;
  // Adding groups from a direct listener forces the table to grow while disableAll walks it.
  connect( &manager, &ViewingGroupManager::groupEnabledChanged, &manager, [&]( const QString &, bool ) {
    // Each flag signal adds 50 groups, with ids from "90" up to "93499" in the end. They cannot
    // clash with a built-in id, since those sort from "11000" to "27020".
    for ( int i = 0; i < 50; ++i )
      manager.addGroup( QStringLiteral( "9%1" ).arg( added++ ), QString(), QString() );
  } );
  manager.disableAll();
  QCOMPARE( manager.groups.size(), 70 + added );
  // One signal for each of the 70 built-in groups gives 3500 additions. If the walk also switched
  // the new groups, the listener would run again and the number would be higher.
  QCOMPARE( added, 70 * 50 );
  // None of the added ids lies between 21000 and 21999, so this list holds built-in groups, which
  // must be off despite the growth.
  for ( const QString &id : manager.groupsInCategory( QStringLiteral( "Depths" ) ) )
    QVERIFY( !manager.group( id ).enabled );
}

void TestViewingGroups::registerGroups()
{
  ViewingGroupManager manager;
  manager.addGroup( QStringLiteral( "11000" ), QString(), QString() );
  SignalLog log( manager );
  // Flags come with the records; a known group is renamed, refiled and switched; one signal in all.
  manager.registerGroups( { ViewingGroup { QStringLiteral( "90010" ), QStringLiteral( "Quality" ), QStringLiteral( "Other" ), false },
                            ViewingGroup { QStringLiteral( "11000" ), QStringLiteral( "Coast" ), QStringLiteral( "Display Base" ), false },
                            ViewingGroup { QString(), QStringLiteral( "No id" ), QStringLiteral( "Other" ), true } } );
  // Though 11000 goes from on to off, no flag or visibility signal is expected, so a listener has
  // to read the flags again on groupsChanged.
  QCOMPARE( log.take(), QStringList { QStringLiteral( "groups" ) } );
  QCOMPARE( manager.groupIds(), ( QStringList { QStringLiteral( "11000" ), QStringLiteral( "90010" ) } ) );
  QCOMPARE( manager.group( QStringLiteral( "11000" ) ).name, QStringLiteral( "Coast" ) );
  // Both records came with the flag off. Here the flag of a known group is overwritten, whereas
  // addGroup() keeps it.
  QVERIFY( manager.enabledGroupIds().isEmpty() );
}

QTEST_GUILESS_MAIN( TestViewingGroups )
#include "tst_portrayal_viewinggroups.moc"
