#include "app/HeapPrefault.h"

#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined( __linux__ )
#include <sys/mman.h>
#include <unistd.h>
#endif

HeapPrefault::~HeapPrefault()
{
  for ( void *block : blocks )
    std::free( block );
}

void HeapPrefault::add( std::size_t bytes )
{
#if defined( __linux__ ) && defined( MADV_POPULATE_WRITE )
  // Blocks below the C library's smallest size for a mapping of their own: they come from the
  // thread's heap, and freed they merge into it again.
  constexpr std::size_t BlockSize = 120 * 1024;
  const long pageSize = sysconf( _SC_PAGESIZE );
  if ( refused || pageSize <= 0 )
    return;
  const std::uintptr_t page = static_cast<std::uintptr_t>( pageSize );
  blocks.reserve( blocks.size() + bytes / BlockSize + 1 );
  for ( std::size_t asked = 0; asked < bytes; asked += BlockSize )
  {
    void *block = std::malloc( BlockSize );
    if ( !block )
      return;
    blocks.push_back( block );
    const std::uintptr_t start = ( reinterpret_cast<std::uintptr_t>( block ) + page - 1 ) & ~( page - 1 );
    const std::uintptr_t end = ( reinterpret_cast<std::uintptr_t>( block ) + BlockSize ) & ~( page - 1 );
    if ( end <= start )
      continue;
    // A kernel without the call refuses it: the pages are then left to be faulted in as before.
    if ( madvise( reinterpret_cast<void *>( start ), end - start, MADV_POPULATE_WRITE ) != 0 )
    {
      refused = true;
      return;
    }
    mapped += end - start;
  }
#else
  ( void ) bytes;
  ( void ) refused;
#endif
}

std::size_t prefaultHeap( std::size_t bytes )
{
  HeapPrefault pages;
  pages.add( bytes );
  return pages.mappedBytes();
}

void prefaultHeapInSteps( QObject *parent, std::size_t bytes, std::size_t stepBytes )
{
  auto *timer = new QTimer( parent );
  auto pages = std::make_shared<HeapPrefault>();
  QObject::connect( timer, &QTimer::timeout, timer, [timer, pages, bytes, stepBytes]() {
    const std::size_t before = pages->mappedBytes();
    pages->add( std::max<std::size_t>( stepBytes, 1 ) );
    // Done, or refused: the blocks go with the timer.
    if ( pages->mappedBytes() >= bytes || pages->mappedBytes() == before )
      timer->deleteLater();
  } );
  timer->start( 0 );
}
