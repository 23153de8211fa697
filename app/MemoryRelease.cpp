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

void releaseFreedMemoryAside()
{
  QThreadPool::globalInstance()->start( []() { releaseFreedMemory(); } );
}
