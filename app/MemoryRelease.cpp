#include "app/MemoryRelease.h"

// First: the C library's own header is what defines __GLIBC__.
#include <cstdlib>

#if defined( __GLIBC__ )
#include <malloc.h>
#endif

void limitHeapArenas()
{
#if defined( __GLIBC__ )
  // Two arenas: the GUI thread and the threads that load and draw. Measured on the largest cell,
  // the peak fell by about a fifth and the redraw times stayed the same. A MALLOC_ARENA_MAX set
  // in the environment wins, so that the two can still be compared.
  if ( !std::getenv( "MALLOC_ARENA_MAX" ) )
    mallopt( M_ARENA_MAX, 2 );
#endif
}

void releaseFreedMemory()
{
#if defined( __GLIBC__ )
  malloc_trim( 0 );
#endif
}
