#pragma once

#include <cstddef>
#include <new>

// Blocks for the scene objects a frame visits by the thousand, one after another in no
// order of their addresses (shapes and their geometries). Heap blocks of such objects lie
// scattered over many pages, and each frame's walks over them miss the address translation
// caches on nearly every object; these blocks are carved from large chunks that the system
// may back with large pages, where a few entries cover them all.
// Blocks start on a cache line and take whole lines; a block given back is handed out again
// for the same number of lines. Sizes above MaxPooledSize, and alignments above
// BlockAlignment, come from the heap. The chunks stay for the life of the process. Thread
// safe: shapes are made and destroyed on loader threads too.
namespace SceneObjectPool
{
constexpr size_t BlockAlignment = 64;
constexpr size_t MaxPooledSize = 4096;
// A block of at least size bytes at a multiple of BlockAlignment (or of alignment, when
// larger). Never null.
void* allocate(size_t size, size_t alignment = BlockAlignment);
// Gives back a block of allocate, with the size and alignment it was asked for; null does
// nothing.
void release(void* block, size_t size, size_t alignment = BlockAlignment);
// What the pooled classes' operators new and delete call: the pool, or the heap under
// AddressSanitizer, which then keeps its quarantine and its leak checks for the objects.
void* allocateObject(size_t size, size_t alignment);
void releaseObject(void* block, size_t size, size_t alignment);

// An empty base whose class and its subclasses take their objects from the pool (sized
// deletes: a virtual destructor hands over the size of the object's own class).
struct Pooled
{
    static void* operator new(std::size_t size) { return allocateObject(size, BlockAlignment); }
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return allocateObject(size, static_cast<std::size_t>(alignment));
    }
    static void operator delete(void* block, std::size_t size) { releaseObject(block, size, BlockAlignment); }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment)
    {
        releaseObject(block, size, static_cast<std::size_t>(alignment));
    }
};
} // namespace SceneObjectPool
