/*
 * alignedAlloc moves up from the start of a larger array to an aligned address, and alignedFree
 * reads the array's address back from in front of the block, so it must get exactly the pointer
 * that alignedAlloc returned.
 */
#include "base/os/MemoryUtil.h"

#include "base/log/LogManager.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace
{
constexpr size_t HeaderSize = 8;
}

void* MemoryUtil::alignedAlloc(size_t size, size_t alignment)
{
    if (size == 0)
        return nullptr;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        LogManager::getInstance().printError("Error: alignment %zu is not a power of two\n", alignment);
        return nullptr;
    }
    // Subtracting on this side keeps the sum in the allocation below from wrapping.
    if (size > SIZE_MAX - alignment - HeaderSize) {
        LogManager::getInstance().printError("Error: aligned block of %zu bytes is too large\n", size);
        return nullptr;
    }
    char* raw = new (std::nothrow) char[size + alignment + HeaderSize];
    if (raw == nullptr) {
        LogManager::getInstance().printError("Error: out of memory for an aligned block of %zu bytes\n", size);
        return nullptr;
    }
    // The largest multiple of the alignment not above raw + alignment + 8: at least 8 and
    // at most alignment + 8 bytes after raw.
    const uintptr_t top = reinterpret_cast<uintptr_t>(raw) + alignment + HeaderSize;
    // For raw 0x1010 and alignment 32, top is 0x1038, which rounds down to 0x1020.
    char* block = raw + ((top & ~(static_cast<uintptr_t>(alignment) - 1)) - reinterpret_cast<uintptr_t>(raw));
    // memcpy because with an alignment below 8 this slot may be misaligned for a pointer.
    memcpy(block - HeaderSize, &raw, sizeof(raw));
    return block;
}

void MemoryUtil::alignedFree(void* block)
{
    if (block == nullptr)
        return;
    char* raw;
    memcpy(&raw, static_cast<char*>(block) - HeaderSize, sizeof(raw));
    delete[] raw;
}
