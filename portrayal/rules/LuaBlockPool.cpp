#include "portrayal/rules/LuaBlockPool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined( __linux__ )
#include <sys/mman.h>
#endif

#if defined( __SANITIZE_ADDRESS__ )
#include <sanitizer/asan_interface.h>
#define VESK_POISON( address, size ) ASAN_POISON_MEMORY_REGION( address, size )
#define VESK_UNPOISON( address, size ) ASAN_UNPOISON_MEMORY_REGION( address, size )
#else
#define VESK_POISON( address, size ) ( (void) ( address ), (void) ( size ) )
#define VESK_UNPOISON( address, size ) ( (void) ( address ), (void) ( size ) )
#endif

// The leak checker scans the heap for pointers, not mapped arenas: the arenas are made roots of
// its own, or every large block the Lua state reaches only through them would read as a leak.
#if defined( __SANITIZE_ADDRESS__ )
#define VESK_LEAK_CHECKED
#elif defined( __has_feature )
#if __has_feature( address_sanitizer ) || __has_feature( leak_sanitizer )
#define VESK_LEAK_CHECKED
#endif
#endif
#if defined( VESK_LEAK_CHECKED ) && defined( __linux__ )
#include <sanitizer/lsan_interface.h>
#define VESK_LEAK_ROOT( address, size ) __lsan_register_root_region( address, size )
#define VESK_LEAK_ROOT_GONE( address, size ) __lsan_unregister_root_region( address, size )
#else
#define VESK_LEAK_ROOT( address, size ) ( (void) ( address ), (void) ( size ) )
#define VESK_LEAK_ROOT_GONE( address, size ) ( (void) ( address ), (void) ( size ) )
#endif

static_assert( alignof( std::max_align_t ) <= 16, "the block classes keep the alignment of malloc" );

namespace
{

// An arena of \a size bytes aligned to its size; null when none can be had.
void *mapArena( std::size_t size )
{
#if defined( __linux__ )
  // Twice the size mapped, then cut to the aligned middle: mmap aligns to pages only.
  void *mapping = mmap( nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0 );
  if ( mapping == MAP_FAILED )
    return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>( mapping );
  const std::uintptr_t aligned = ( start + size - 1 ) & ~std::uintptr_t( size - 1 );
  if ( aligned > start )
    munmap( mapping, aligned - start );
  const std::uintptr_t end = start + 2 * size;
  if ( end > aligned + size )
    munmap( reinterpret_cast<void *>( aligned + size ), end - ( aligned + size ) );
  void *arena = reinterpret_cast<void *>( aligned );
#if defined( MADV_HUGEPAGE )
  // Only a hint: without transparent huge pages the arena is made of small pages.
  madvise( arena, size, MADV_HUGEPAGE );
#endif
  VESK_LEAK_ROOT( arena, size );
  return arena;
#else
  return std::aligned_alloc( size, size );
#endif
}

void unmapArena( void *arena, std::size_t size )
{
#if defined( __linux__ )
  VESK_LEAK_ROOT_GONE( arena, size );
  munmap( arena, size );
#else
  (void) size;
  std::free( arena );
#endif
}

// The pages of a range no longer in use go back to the system; they read as zeros when touched again.
void giveBackPages( void *start, std::size_t size )
{
#if defined( __linux__ )
  madvise( start, size, MADV_DONTNEED );
#else
  (void) start;
  (void) size;
#endif
}

} // namespace

LuaBlockPool::~LuaBlockPool()
{
  clear();
}

void LuaBlockPool::clear()
{
  for ( void *arena : arenas )
  {
    VESK_UNPOISON( arena, ArenaSize );
    unmapArena( arena, ArenaSize );
  }
  arenas.clear();
  arenaCursor = nullptr;
  arenaEnd = nullptr;
  slabs = nullptr;
  spareSlabs.clear();
  slabCount = 0;
  freeLists.fill( nullptr );
  cursor = nullptr;
  slabEnd = nullptr;
}

LuaBlockPool::SlabHeader *LuaBlockPool::slabOf( const void *block )
{
  return reinterpret_cast<SlabHeader *>( reinterpret_cast<std::uintptr_t>( block ) & ~std::uintptr_t( SlabSize - 1 ) );
}

bool LuaBlockPool::addArena()
{
  void *arena = mapArena( ArenaSize );
  if ( !arena )
    return false;
  arenas.push_back( arena );
  arenaCursor = static_cast<char *>( arena );
  arenaEnd = arenaCursor + ArenaSize;
  VESK_POISON( arena, ArenaSize );
  return true;
}

LuaBlockPool::SlabHeader *LuaBlockPool::newSlab()
{
  if ( !spareSlabs.empty() )
  {
    SlabHeader *spare = spareSlabs.back();
    spareSlabs.pop_back();
    VESK_UNPOISON( spare, sizeof( SlabHeader ) );
    return spare;
  }
  if ( arenaCursor == arenaEnd && !addArena() )
    return nullptr;
  SlabHeader *slab = reinterpret_cast<SlabHeader *>( arenaCursor );
  arenaCursor += SlabSize;
  VESK_UNPOISON( slab, sizeof( SlabHeader ) );
  return slab;
}

bool LuaBlockPool::addSlab()
{
  SlabHeader *slab = newSlab();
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
    FreeBlock *next = block->next;
    freeLists[index] = next;
    // Freed blocks wait cold in the cache: the next one of the class is fetched while Lua fills this one.
    if ( next )
      __builtin_prefetch( next, 1 );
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
  const std::size_t spareBefore = spareSlabs.size();
  SlabHeader **link = &slabs;
  while ( SlabHeader *slab = *link )
  {
    if ( !releasable( slab ) )
    {
      link = &slab->next;
      continue;
    }
    *link = slab->next;
    VESK_POISON( slab, SlabSize );
    spareSlabs.push_back( slab );
    --slabCount;
  }
  // Neighbouring slabs go back in one call: each call costs the process a flush of its address
  // translations, and a collection after a build empties slabs by the thousand.
  std::sort( spareSlabs.begin() + static_cast<std::ptrdiff_t>( spareBefore ), spareSlabs.end() );
  for ( std::size_t i = spareBefore; i < spareSlabs.size(); )
  {
    std::size_t end = i + 1;
    while ( end < spareSlabs.size()
            && reinterpret_cast<char *>( spareSlabs[end] ) == reinterpret_cast<char *>( spareSlabs[end - 1] ) + SlabSize )
      ++end;
    giveBackPages( spareSlabs[i], ( end - i ) * SlabSize );
    i = end;
  }
  return ( spareSlabs.size() - spareBefore ) * SlabSize;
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
