#include "app/MemoryRelease.h"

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
