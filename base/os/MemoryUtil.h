#pragma once

#include <cstddef>

// Aligned memory blocks. Each block is carved from a byte array whose address is kept in
// the 8 bytes just before the block.
namespace MemoryUtil
{
// size bytes at a multiple of alignment (a power of two); null for size 0, and null with
// a log line for an alignment that is not a power of two or a size that cannot be met.
void* alignedAlloc(size_t size, size_t alignment);
// Frees a block of alignedAlloc; null is ignored.
void alignedFree(void* block);
} // namespace MemoryUtil
