#include "app/HeapPrefault.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined( __linux__ )
#include <sys/mman.h>
#include <unistd.h>
#endif

std::size_t prefaultHeap( std::size_t bytes )
{
  std::size_t mapped = 0;
#if defined( __linux__ ) && defined( MADV_POPULATE_WRITE )
  // Blocks below the C library's smallest size for a mapping of their own: they come from the
  // thread's heap, and freed they merge into it again.
  constexpr std::size_t BlockSize = 120 * 1024;
  const long pageSize = sysconf( _SC_PAGESIZE );
  if ( pageSize <= 0 )
    return 0;
  const std::uintptr_t page = static_cast<std::uintptr_t>( pageSize );
  std::vector<void *> blocks;
  blocks.reserve( bytes / BlockSize + 1 );
  for ( std::size_t asked = 0; asked < bytes; asked += BlockSize )
  {
    void *block = std::malloc( BlockSize );
    if ( !block )
      break;
    blocks.push_back( block );
    const std::uintptr_t start = ( reinterpret_cast<std::uintptr_t>( block ) + page - 1 ) & ~( page - 1 );
    const std::uintptr_t end = ( reinterpret_cast<std::uintptr_t>( block ) + BlockSize ) & ~( page - 1 );
    if ( end <= start )
      continue;
    // A kernel without the call refuses it: the pages are then left to be faulted in as before.
    if ( madvise( reinterpret_cast<void *>( start ), end - start, MADV_POPULATE_WRITE ) != 0 )
      break;
    mapped += end - start;
  }
  for ( void *block : blocks )
    std::free( block );
#else
  ( void ) bytes;
#endif
  return mapped;
}
