#pragma once

/**
 * Gives the heap's free pages back to the system. A layer build frees far more
 * than it keeps (the portrayal's tables, the features handed to the layers), and
 * the allocator would otherwise hold all of it for the life of the process.
 * Does nothing where the C library offers no way to do it.
 */
void releaseFreedMemory();
