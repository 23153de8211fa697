#pragma once

#include <QObject>

#include <cstddef>
#include <vector>

/**
 * Pages mapped into the calling thread's heap ahead of the allocations that will fill them. The
 * heap maps a page only when it is first written, one fault per page; on a virtual machine a fault
 * costs tens of microseconds, a quarter of a second for what a large cell's parse fills. Mapped in
 * one call per block, the same pages cost a tenth of that. The blocks are freed with the object:
 * their pages stay with the heap as long as it keeps what it frees (keepFreedMemoryForReuse()),
 * for what the thread allocates next.
 */
class HeapPrefault
{
  public:
    HeapPrefault() = default;
    ~HeapPrefault();

    HeapPrefault( const HeapPrefault & ) = delete;
    HeapPrefault &operator=( const HeapPrefault & ) = delete;

    //! Maps about \a bytes more; where the system offers no way to do it, nothing.
    void add( std::size_t bytes );
    std::size_t mappedBytes() const { return mapped; }

  private:
    std::vector<void *> blocks;
    std::size_t mapped = 0;
    bool refused = false;
};

//! Maps about \a bytes into the calling thread's heap and frees them again; returns the bytes mapped.
std::size_t prefaultHeap( std::size_t bytes );

/**
 * Maps about \a bytes into the heap of \a parent's thread, \a stepBytes at a time, one step per turn
 * of its event loop so that the thread stays responsive, and frees them once all are mapped.
 */
void prefaultHeapInSteps( QObject *parent, std::size_t bytes, std::size_t stepBytes );
