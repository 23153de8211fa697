#pragma once

#include <cstddef>

/**
 * Maps about \a bytes of fresh pages into the calling thread's heap and frees them again, so that
 * what the thread allocates next finds its pages present. The heap maps a page only when it is
 * first written, one fault per page; on a virtual machine a fault costs tens of microseconds, a
 * quarter of a second for what a large cell's parse fills. Mapped in one call per block, the same
 * pages cost a tenth of that. The pages stay with the heap as long as the heap keeps what it frees
 * (keepFreedMemoryForReuse()). Returns the bytes mapped; 0 where the system offers no way to do it.
 */
std::size_t prefaultHeap( std::size_t bytes );
