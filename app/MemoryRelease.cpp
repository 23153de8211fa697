#include "app/MemoryRelease.h"

#include <QThreadPool>

// First: the C library's own header is what defines __GLIBC__.
#include <cstdlib>

#if defined( __GLIBC__ )
#include <malloc.h>
#endif

void releaseFreedMemory()
{
#if defined( __GLIBC__ )
  malloc_trim( 0 );
#endif
}

void keepFreedMemoryForReuse()
{
#if defined( __GLIBC__ )
  // Without these the C library raises both limits as it goes, from the size of the blocks freed:
  // set here they no longer depend on what was freed first.
  mallopt( M_MMAP_THRESHOLD, 32 * 1024 * 1024 );
  mallopt( M_TRIM_THRESHOLD, 64 * 1024 * 1024 );
  mallopt( M_ARENA_MAX, kMaxHeaps );
#endif
}

void releaseFreedMemoryAside()
{
  QThreadPool::globalInstance()->start( []() { releaseFreedMemory(); } );
}
