#pragma once

/**
 * Gives the heap's free pages back to the system. A layer build frees far more
 * than it keeps (the portrayal's tables, the features handed to the layers), and
 * the allocator would otherwise hold all of it for the life of the process.
 * Does nothing where the C library offers no way to do it.
 */
void releaseFreedMemory();

/**
 * Lets the heap keep what it frees for the next frame, up to what releaseFreedMemory() gives back.
 * A frame allocates an image of the canvas's size per layer and frees the last frame's; a fresh page
 * costs far more than a reused one, so these images come from the heap instead of mappings of their
 * own, and a frame's freeing of them does not hand the pages back only for the next to take them
 * again.
 *
 * The threads share at most kMaxHeaps heaps. Each heap keeps what was freed in it, and the canvas's
 * render threads change from frame to frame: with a heap per thread every one of them grows
 * towards the largest layer it ever drew, while shared heaps reuse one thread's freed memory for
 * the next. Four heaps, not fewer: a load portrays on three threads at once and a frame draws its
 * layers on several, and with two heaps they queue for them (the load and a frame came out a tenth to a
 * quarter slower than with four, for some 10 MB less at the peak).
 * Must run before the process has started many threads: the C library fixes its limit
 * of heaps once it has made more than eight. Does nothing where the C library offers no way to do it.
 */
void keepFreedMemoryForReuse();

//! The heaps the threads share once keepFreedMemoryForReuse() has run, the first thread's included.
constexpr int kMaxHeaps = 4;

/**
 * releaseFreedMemory() on a thread of the global pool: after a large build it takes a tenth of a
 * second or more, too long for the GUI thread and for a chart waiting to be drawn.
 */
void releaseFreedMemoryAside();
