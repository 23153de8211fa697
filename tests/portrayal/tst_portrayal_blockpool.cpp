#include "portrayal/rules/LuaBlockPool.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

class TestLuaBlockPool : public QObject
{
    Q_OBJECT

  private slots:
    void resizeKeepsContents_data();
    void resizeKeepsContents();
    void freedBlocksAreReused();
    void manyBlocksStayApart();
    void emptySlabsAreReleased();
};

namespace
{
void fill( void *block, std::size_t size, unsigned char seed )
{
  auto *bytes = static_cast<unsigned char *>( block );
  for ( std::size_t i = 0; i < size; ++i )
    bytes[i] = static_cast<unsigned char>( seed + i );
}

bool holds( const void *block, std::size_t size, unsigned char seed )
{
  const auto *bytes = static_cast<const unsigned char *>( block );
  for ( std::size_t i = 0; i < size; ++i )
  {
    if ( bytes[i] != static_cast<unsigned char>( seed + i ) )
      return false;
  }
  return true;
}
} // namespace

void TestLuaBlockPool::resizeKeepsContents_data()
{
  QTest::addColumn<int>( "from" );
  QTest::addColumn<int>( "to" );
  QTest::newRow( "same class" ) << 17 << 32;
  QTest::newRow( "small grows" ) << 24 << 200;
  QTest::newRow( "small shrinks" ) << 250 << 8;
  QTest::newRow( "small to large" ) << int( LuaBlockPool::MaxBlockSize ) << int( LuaBlockPool::MaxBlockSize ) + 1;
  QTest::newRow( "large to small" ) << 4000 << 100;
  QTest::newRow( "large grows" ) << int( LuaBlockPool::MaxBlockSize ) + 44 << 70000;
}

void TestLuaBlockPool::resizeKeepsContents()
{
  QFETCH( int, from );
  QFETCH( int, to );
  LuaBlockPool pool;
  void *block = pool.reallocate( nullptr, 0, static_cast<std::size_t>( from ) );
  QVERIFY( block );
  QCOMPARE( reinterpret_cast<std::uintptr_t>( block ) % 16, std::uintptr_t( 0 ) );
  fill( block, static_cast<std::size_t>( from ), 7 );
  void *resized = pool.reallocate( block, static_cast<std::size_t>( from ), static_cast<std::size_t>( to ) );
  QVERIFY( resized );
  QCOMPARE( reinterpret_cast<std::uintptr_t>( resized ) % 16, std::uintptr_t( 0 ) );
  QVERIFY( holds( resized, static_cast<std::size_t>( std::min( from, to ) ), 7 ) );
  QVERIFY( !pool.reallocate( resized, static_cast<std::size_t>( to ), 0 ) );
}

void TestLuaBlockPool::freedBlocksAreReused()
{
  LuaBlockPool pool;
  void *first = pool.reallocate( nullptr, 0, 40 );
  void *other = pool.reallocate( nullptr, 0, 100 );
  pool.reallocate( first, 40, 0 );
  // The next block of that class takes the freed one; the one after is new.
  QCOMPARE( pool.reallocate( nullptr, 0, 48 ), first );
  QVERIFY( pool.reallocate( nullptr, 0, 40 ) != first );
  QVERIFY( other );
  QVERIFY( pool.slabBytes() > 0 );
  pool.clear();
  QCOMPARE( pool.slabBytes(), std::size_t( 0 ) );
  // Usable again after clear().
  QVERIFY( pool.reallocate( nullptr, 0, 16 ) );
}

void TestLuaBlockPool::manyBlocksStayApart()
{
  // Enough blocks of every class for several slabs, each with its own contents.
  LuaBlockPool pool;
  struct Block
  {
    void *address;
    std::size_t size;
  };
  std::vector<Block> blocks;
  for ( int round = 0; round < 200; ++round )
  {
    for ( std::size_t size = 1; size <= LuaBlockPool::MaxBlockSize; size += 15 )
    {
      void *block = pool.reallocate( nullptr, 0, size );
      QVERIFY( block );
      fill( block, size, static_cast<unsigned char>( blocks.size() ) );
      blocks.push_back( { block, size } );
    }
  }
  QVERIFY( pool.slabBytes() > std::size_t( 64 ) << 10 );
  for ( std::size_t i = 0; i < blocks.size(); ++i )
    QVERIFY( holds( blocks[i].address, blocks[i].size, static_cast<unsigned char>( i ) ) );
  // Every other one freed and made again: the survivors keep their contents.
  for ( std::size_t i = 0; i < blocks.size(); i += 2 )
    pool.reallocate( blocks[i].address, blocks[i].size, 0 );
  for ( std::size_t i = 0; i < blocks.size(); i += 2 )
  {
    blocks[i].address = pool.reallocate( nullptr, 0, blocks[i].size );
    fill( blocks[i].address, blocks[i].size, static_cast<unsigned char>( i ) );
  }
  for ( std::size_t i = 0; i < blocks.size(); ++i )
    QVERIFY( holds( blocks[i].address, blocks[i].size, static_cast<unsigned char>( i ) ) );
}

QTEST_APPLESS_MAIN( TestLuaBlockPool )
#include "tst_portrayal_blockpool.moc"

void TestLuaBlockPool::emptySlabsAreReleased()
{
  // Five slabs of 64-byte blocks, all freed but the first block: its slab and the newest stay.
  constexpr std::size_t slab = std::size_t( 64 ) << 10;
  LuaBlockPool pool;
  std::vector<void *> blocks;
  for ( int i = 0; i < 5000; ++i )
    blocks.push_back( pool.reallocate( nullptr, 0, 64 ) );
  void *survivor = blocks.front();
  fill( survivor, 64, 3 );
  for ( std::size_t i = 1; i < blocks.size(); ++i )
    pool.reallocate( blocks[i], 64, 0 );
  const std::size_t before = pool.slabBytes();
  QCOMPARE( before, 5 * slab );
  QCOMPARE( pool.releaseEmptySlabs(), 3 * slab );
  QCOMPARE( pool.slabBytes(), 2 * slab );
  QVERIFY( holds( survivor, 64, 3 ) );

  // No block of a released slab is handed out from the old free lists (AddressSanitizer reports a
  // write into one); the free blocks of the two kept slabs (about 2,000) go first, then one slab
  // taken whole from the released ones, not from new memory.
  const auto slabOf = [slab]( const void *block ) { return reinterpret_cast<std::uintptr_t>( block ) & ~( slab - 1 ); };
  std::set<std::uintptr_t> keptSlabs { slabOf( survivor ), slabOf( blocks.back() ) };
  std::set<std::uintptr_t> releasedSlabs;
  for ( const void *block : blocks )
    if ( !keptSlabs.count( slabOf( block ) ) )
      releasedSlabs.insert( slabOf( block ) );
  QCOMPARE( releasedSlabs.size(), std::size_t( 3 ) );
  bool reused = false;
  for ( int i = 0; i < 3000; ++i )
  {
    void *block = pool.reallocate( nullptr, 0, 64 );
    QVERIFY( block && block != survivor );
    fill( block, 64, 9 );
    reused = reused || releasedSlabs.count( slabOf( block ) ) > 0;
  }
  QVERIFY( reused );
  QVERIFY( holds( survivor, 64, 3 ) );
  QCOMPARE( pool.slabBytes(), 3 * slab );
  pool.reallocate( survivor, 64, 0 );
}
