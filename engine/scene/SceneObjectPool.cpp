#include "engine/scene/SceneObjectPool.h"

#include "base/thread/SpinLock.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define SCENE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCENE_POOL_ASAN 1
#endif
#endif
#if defined(SCENE_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// One large page on x86-64 Linux, and aligned to one, so that the whole chunk can be one.
constexpr size_t ChunkBytes = size_t(2) << 20;
constexpr size_t ClassCount = SceneObjectPool::MaxPooledSize / SceneObjectPool::BlockAlignment;
#if defined(SCENE_POOL_ASAN)
// A poisoned line after every block: an overrun into the next object is still reported.
constexpr size_t RedzoneBytes = SceneObjectPool::BlockAlignment;
#else
constexpr size_t RedzoneBytes = 0;
#endif

// The blocks not handed out stay poisoned under AddressSanitizer: a use after destruction,
// or past the end of an object into the next block, is still reported.
void poison(void* block, size_t size)
{
#if defined(SCENE_POOL_ASAN)
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

void unpoison(void* block, size_t size)
{
#if defined(SCENE_POOL_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#else
    (void)block;
    (void)size;
#endif
}

struct FreeBlock
{
    FreeBlock* next;
};

struct Pool
{
    SpinLock lock;
    FreeBlock* freeLists[ClassCount] = {};
    // The unused rest of the newest chunk.
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
    // Every chunk, so that they stay reachable (leak checkers look for them here).
    void** chunks = nullptr;
    size_t chunkCount = 0;
    size_t chunkCapacity = 0;

    void addChunk()
    {
        auto* chunk = static_cast<uint8_t*>(std::aligned_alloc(ChunkBytes, ChunkBytes));
        if (chunk == nullptr)
            throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // A hint: without large pages the chunk still works with small ones.
        madvise(chunk, ChunkBytes, MADV_HUGEPAGE);
#endif
        if (chunkCount == chunkCapacity) {
            const size_t capacity = chunkCapacity == 0 ? 16 : 2 * chunkCapacity;
            auto* grown = static_cast<void**>(std::realloc(chunks, capacity * sizeof(void*)));
            if (grown == nullptr) {
                std::free(chunk);
                throw std::bad_alloc();
            }
            chunks = grown;
            chunkCapacity = capacity;
        }
        chunks[chunkCount++] = chunk;
        poison(chunk, ChunkBytes);
        next = chunk;
        end = chunk + ChunkBytes;
    }
};

// In static storage that is never destructed: objects destroyed late in static destruction
// still give their blocks back.
Pool& pool()
{
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* instance = new (storage) Pool();
    return *instance;
}

// Heap blocks for what the pool does not hold: at least a line's alignment, as the pool's.
std::align_val_t heapAlignment(size_t alignment)
{
    return std::align_val_t(alignment > SceneObjectPool::BlockAlignment ? alignment : SceneObjectPool::BlockAlignment);
}

size_t linesOf(size_t size)
{
    const size_t lines = (size + SceneObjectPool::BlockAlignment - 1) / SceneObjectPool::BlockAlignment;
    return lines == 0 ? 1 : lines;
}
} // namespace

void* SceneObjectPool::allocate(size_t size, size_t alignment)
{
    if (size > MaxPooledSize || alignment > BlockAlignment)
        return ::operator new(size, heapAlignment(alignment));
    const size_t lines = linesOf(size);
    const size_t bytes = lines * BlockAlignment;
    Pool& p = pool();
    void* block;
    {
        std::lock_guard<SpinLock> guard(p.lock);
        FreeBlock*& head = p.freeLists[lines - 1];
        if (head != nullptr) {
            unpoison(head, sizeof(FreeBlock));
            block = head;
            head = head->next;
        } else {
            if (static_cast<size_t>(p.end - p.next) < bytes + RedzoneBytes)
                p.addChunk();
            block = p.next;
            p.next += bytes + RedzoneBytes;
        }
    }
    // Past size, the block's last line stays poisoned too.
    unpoison(block, size);
    return block;
}

void SceneObjectPool::release(void* block, size_t size, size_t alignment)
{
    if (block == nullptr)
        return;
    if (size > MaxPooledSize || alignment > BlockAlignment) {
        ::operator delete(block, heapAlignment(alignment));
        return;
    }
    const size_t lines = linesOf(size);
    Pool& p = pool();
    std::lock_guard<SpinLock> guard(p.lock);
    // A block smaller than the link has poisoned bytes where the link goes.
    unpoison(block, sizeof(FreeBlock));
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = p.freeLists[lines - 1];
    p.freeLists[lines - 1] = freed;
    poison(block, lines * BlockAlignment);
}

void* SceneObjectPool::allocateObject(size_t size, size_t alignment)
{
#if defined(SCENE_POOL_ASAN)
    return ::operator new(size, heapAlignment(alignment));
#else
    return allocate(size, alignment);
#endif
}

void SceneObjectPool::releaseObject(void* block, size_t size, size_t alignment)
{
#if defined(SCENE_POOL_ASAN)
    (void)size;
    ::operator delete(block, heapAlignment(alignment));
#else
    release(block, size, alignment);
#endif
}
