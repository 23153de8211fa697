#pragma once

/**
 * Gives the heap's free pages back to the system. A layer build frees far more
 * than it keeps (the portrayal's tables, the features handed to the layers), and
 * the allocator would otherwise hold all of it for the life of the process.
 * Does nothing where the C library offers no way to do it.
 */
void releaseFreedMemory();

/**
 * releaseFreedMemory() on a thread of the global pool: after a large build it takes a tenth of a
 * second or more, too long for the GUI thread and for a chart waiting to be drawn.
 */
void releaseFreedMemoryAside();
