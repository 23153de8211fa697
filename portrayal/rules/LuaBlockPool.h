#pragma once

#include <array>
#include <cstddef>
#include <vector>

/**
 * The memory of the small blocks of one Lua state: strings, tables, closures and short node
 * arrays, most of them below a few hundred bytes and made by the million when a chart is
 * portrayed for the first time. Blocks come in classes of 16 bytes up to MaxBlockSize, cut from
 * slabs; a freed block waits on its class's list for the next block of that class. Each slab
 * counts its blocks in use: releaseEmptySlabs(), after a collection, gives the memory of the
 * slabs none of whose blocks is in use back to the system and keeps them for the next slabs;
 * clear() unmaps everything once the state has closed. Larger blocks are the system allocator's.
 *
 * The slabs are cut from arenas of one huge page, which the kernel may back as such: a first
 * portrayal pass then takes one page fault per 2 MiB instead of one per 4 KiB, and the rules'
 * walks over their tables miss the TLB far less.
 *
 * Knows nothing of limits: the sandbox's allocator counts and caps what Lua asks for before it
 * comes here. Under AddressSanitizer the blocks on the free lists and the uncut rest of a slab
 * are poisoned, so a use after free inside the pool is still reported.
 */
class LuaBlockPool
{
  public:
    //! The largest block the pool serves.
    static constexpr std::size_t MaxBlockSize = 1024;

    LuaBlockPool() = default;
    ~LuaBlockPool();

    LuaBlockPool( const LuaBlockPool & ) = delete;
    LuaBlockPool &operator=( const LuaBlockPool & ) = delete;

    /**
     * The block \a block of \a oldSize bytes resized to \a newSize, with its contents up to the
     * smaller size; a new block when \a block is null, a freed one (and null) when \a newSize is
     * 0. Null when no memory is left, the block left as it was. The sizes must be the ones
     * the block was made with, as Lua's allocator guarantees.
     */
    void *reallocate( void *block, std::size_t oldSize, std::size_t newSize );

    //! Frees every slab: only once no block of the pool is in use any more.
    void clear();

    /**
     * Gives back the memory of the slabs none of whose blocks is in use, but the one blocks are
     * being cut from, takes their blocks off the free lists and keeps the slabs for reuse;
     * returns the bytes given back. Costs a walk of the free lists: meant for after a full
     * collection, not for every free.
     */
    std::size_t releaseEmptySlabs();

    //! Bytes of the slabs in use (released ones not counted).
    std::size_t slabBytes() const { return slabCount * SlabSize; }

  private:
    static constexpr std::size_t Granule = 16;
    static constexpr std::size_t ClassCount = MaxBlockSize / Granule;
    //! Slabs are aligned to their size, so that a block finds its slab from its address.
    static constexpr std::size_t SlabSize = std::size_t( 64 ) << 10;
    //! An arena is one huge page of x86-64 and AArch64 with 4 KiB pages, aligned to its size.
    static constexpr std::size_t ArenaSize = std::size_t( 2 ) << 20;

    struct FreeBlock
    {
      FreeBlock *next;
    };

    //! The start of every slab, which links the slabs for clear() and counts its blocks in use.
    struct alignas( Granule ) SlabHeader
    {
      SlabHeader *next;
      std::size_t used;
    };

    static std::size_t classOf( std::size_t size ) { return ( size - 1 ) / Granule; }
    static std::size_t classSize( std::size_t index ) { return ( index + 1 ) * Granule; }
    static SlabHeader *slabOf( const void *block );

    //! A block of \a size bytes (1 to MaxBlockSize); null when no slab can be had.
    void *take( std::size_t size );
    void give( void *block, std::size_t size );
    //! Puts \a block on its class's list without counting it as given back.
    void pushFree( void *block, std::size_t size );
    //! Starts a new slab; the rest of the last one goes onto its class's list.
    bool addSlab();
    //! A slab from the released ones, else cut from the arenas; null when no arena can be had.
    SlabHeader *newSlab();
    bool addArena();

    std::array<FreeBlock *, ClassCount> freeLists {};
    SlabHeader *slabs = nullptr;
    std::size_t slabCount = 0;
    //! Released slabs, their memory given back; kept apart so that their pages stay untouched.
    std::vector<SlabHeader *> spareSlabs;
    std::vector<void *> arenas;
    char *arenaCursor = nullptr;
    char *arenaEnd = nullptr;
    char *cursor = nullptr;
    char *slabEnd = nullptr;
};
