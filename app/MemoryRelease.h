#pragma once

/**
 * Caps the heap's arenas, once at start-up before any thread runs. By default the C library
 * gives every thread that allocates its own arena, up to eight per core: the load thread and
 * each render thread of the canvas then keep the memory they freed in arenas of their own,
 * where neither the other threads nor releaseFreedMemory() make use of it. Does nothing where
 * the C library offers no such setting.
 */
void limitHeapArenas();

/**
 * Gives the heap's free pages back to the system. A layer build frees far more
 * than it keeps (the portrayal's tables, the features handed to the layers), and
 * the allocator would otherwise hold all of it for the life of the process.
 * Does nothing where the C library offers no way to do it.
 */
void releaseFreedMemory();
