#include "portrayal/rules/LuaBlockPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined( __SANITIZE_ADDRESS__ )
#include <sanitizer/asan_interface.h>
#define VESK_POISON( address, size ) ASAN_POISON_MEMORY_REGION( address, size )
#define VESK_UNPOISON( address, size ) ASAN_UNPOISON_MEMORY_REGION( address, size )
#else
#define VESK_POISON( address, size ) ( (void) ( address ), (void) ( size ) )
#define VESK_UNPOISON( address, size ) ( (void) ( address ), (void) ( size ) )
#endif

static_assert( alignof( std::max_align_t ) <= 16, "the block classes keep the alignment of malloc" );

LuaBlockPool::~LuaBlockPool()
{
  clear();
}

void LuaBlockPool::clear()
{
  while ( slabs )
  {
    SlabHeader *next = slabs->next;
    VESK_UNPOISON( slabs, SlabSize );
    std::free( slabs );
    slabs = next;
  }
  slabCount = 0;
  freeLists.fill( nullptr );
  cursor = nullptr;
  slabEnd = nullptr;
}

LuaBlockPool::SlabHeader *LuaBlockPool::slabOf( const void *block )
{
  return reinterpret_cast<SlabHeader *>( reinterpret_cast<std::uintptr_t>( block ) & ~std::uintptr_t( SlabSize - 1 ) );
}

bool LuaBlockPool::addSlab()
{
  SlabHeader *slab = static_cast<SlabHeader *>( std::aligned_alloc( SlabSize, SlabSize ) );
  if ( !slab )
    return false;
  slab->next = slabs;
  slab->used = 0;
  slabs = slab;
  ++slabCount;
  // The rest of the old slab is a multiple of the granule below MaxBlockSize: one block of a class.
  if ( cursor != slabEnd )
    pushFree( cursor, static_cast<std::size_t>( slabEnd - cursor ) );
  cursor = reinterpret_cast<char *>( slab + 1 );
  slabEnd = reinterpret_cast<char *>( slab ) + SlabSize;
  VESK_POISON( cursor, static_cast<std::size_t>( slabEnd - cursor ) );
  return true;
}

void *LuaBlockPool::take( std::size_t size )
{
  const std::size_t index = classOf( size );
  if ( FreeBlock *block = freeLists[index] )
  {
    VESK_UNPOISON( block, classSize( index ) );
    freeLists[index] = block->next;
    ++slabOf( block )->used;
    return block;
  }
  const std::size_t bytes = classSize( index );
  if ( static_cast<std::size_t>( slabEnd - cursor ) < bytes && !addSlab() )
    return nullptr;
  void *block = cursor;
  cursor += bytes;
  ++slabs->used;
  VESK_UNPOISON( block, bytes );
  return block;
}

void LuaBlockPool::give( void *block, std::size_t size )
{
  --slabOf( block )->used;
  pushFree( block, size );
}

void LuaBlockPool::pushFree( void *block, std::size_t size )
{
  const std::size_t index = classOf( size );
  VESK_UNPOISON( block, classSize( index ) );
  FreeBlock *freed = static_cast<FreeBlock *>( block );
  freed->next = freeLists[index];
  freeLists[index] = freed;
  VESK_POISON( block, classSize( index ) );
}

std::size_t LuaBlockPool::releaseEmptySlabs()
{
  // The newest slab is the one blocks are cut from: it stays.
  const auto releasable = [this]( const SlabHeader *slab ) { return slab != slabs && slab->used == 0; };
  for ( std::size_t index = 0; index < ClassCount; ++index )
  {
    // The lists are built again with the blocks that stay; the last one kept is poisoned once it has its successor.
    FreeBlock *block = freeLists[index];
    FreeBlock *kept = nullptr;
    freeLists[index] = nullptr;
    while ( block )
    {
      VESK_UNPOISON( block, sizeof( FreeBlock ) );
      FreeBlock *next = block->next;
      if ( !releasable( slabOf( block ) ) )
      {
        block->next = nullptr;
        if ( kept )
        {
          kept->next = block;
          VESK_POISON( kept, sizeof( FreeBlock ) );
        }
        else
          freeLists[index] = block;
        kept = block;
      }
      block = next;
    }
    if ( kept )
      VESK_POISON( kept, sizeof( FreeBlock ) );
  }
  std::size_t released = 0;
  SlabHeader **link = &slabs;
  while ( SlabHeader *slab = *link )
  {
    if ( !releasable( slab ) )
    {
      link = &slab->next;
      continue;
    }
    *link = slab->next;
    VESK_UNPOISON( slab, SlabSize );
    std::free( slab );
    --slabCount;
    released += SlabSize;
  }
  return released;
}

void *LuaBlockPool::reallocate( void *block, std::size_t oldSize, std::size_t newSize )
{
  const bool wasSmall = block && oldSize <= MaxBlockSize;
  if ( newSize == 0 )
  {
    if ( wasSmall )
      give( block, oldSize );
    else
      std::free( block );
    return nullptr;
  }
  const bool small = newSize <= MaxBlockSize;
  if ( !block )
    return small ? take( newSize ) : std::malloc( newSize );
  if ( wasSmall && small && classOf( oldSize ) == classOf( newSize ) )
    return block;
  if ( !wasSmall && !small )
    return std::realloc( block, newSize );

  void *moved = small ? take( newSize ) : std::malloc( newSize );
  if ( !moved )
    return nullptr;
  std::memcpy( moved, block, std::min( oldSize, newSize ) );
  if ( wasSmall )
    give( block, oldSize );
  else
    std::free( block );
  return moved;
}
