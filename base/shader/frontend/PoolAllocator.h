#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

// The page allocator of the shader front end. Every front-end object of one compilation
// comes from one pool and is released only with the whole pool, so nothing is freed piece
// by piece and no destructor needs to return memory.
class PoolAllocator
{
public:
    static constexpr size_t PageSize = 8192;
    static constexpr size_t Alignment = 16;
    static constexpr size_t AlignMask = Alignment - 1;
    static constexpr size_t HeaderSize = 8;

    PoolAllocator() = default;
    ~PoolAllocator();
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // Throws std::bad_alloc, as operator new does, when the system has no memory left.
    void* allocate(size_t bytes);
    // Frees every large block and returns the pool to its initial state. Its pages are kept
    // for the pool's next use (the destructor frees them), so that a reused pool does not
    // hand its pages back and forth to the system.
    void releaseAll();

    uint64_t getRequestCount() const { return m_requestCount; }
    uint64_t getRequestedBytes() const { return m_requestedBytes; }

private:
    struct Header
    {
        Header* next;
    };
    static_assert(sizeof(Header) == HeaderSize);

    static Header* newChunk(size_t bytes, Header*& list);
    static void freeList(Header*& list);

    size_t m_offset = PageSize; // the first request opens a page
    Header* m_pages = nullptr;  // pages in use, newest first
    Header* m_blocks = nullptr; // large blocks, newest first
    Header* m_freePages = nullptr;
    char* m_page = nullptr;     // the page requests are currently served from
    uint64_t m_requestCount = 0;
    uint64_t m_requestedBytes = 0;
};

// Standard-library allocator over a pool; deallocation is a no-op. The first request of a
// page lies 8 bytes into it, so only types aligned to at most 8 bytes may live in a pool.
template <typename T>
class PoolStlAllocator
{
public:
    using value_type = T;
    static_assert(alignof(T) <= PoolAllocator::HeaderSize, "pool memory is aligned to 8 bytes");

    explicit PoolStlAllocator(PoolAllocator& pool) noexcept : m_pool(&pool) {}
    template <typename U>
    PoolStlAllocator(const PoolStlAllocator<U>& other) noexcept : m_pool(other.getPool())
    {
    }

    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(m_pool->allocate(count * sizeof(T)));
    }
    void deallocate(T*, size_t) noexcept {}

    PoolAllocator* getPool() const noexcept { return m_pool; }

    template <typename U>
    bool operator==(const PoolStlAllocator<U>& other) const noexcept
    {
        return m_pool == other.getPool();
    }

private:
    PoolAllocator* m_pool;
};

// A byte string whose storage comes from a pool; it grows by doubling and never frees.
using PoolString = std::basic_string<char, std::char_traits<char>, PoolStlAllocator<char>>;

template <typename T>
using PoolVector = std::vector<T, PoolStlAllocator<T>>;

// A new pool string (the object itself in the pool too) holding the given bytes.
PoolString* newPoolString(PoolAllocator& pool, const char* text, size_t length);
PoolString* newPoolString(PoolAllocator& pool, const char* text);
// A pool copy of the string, or null for null.
PoolString* copyPoolString(PoolAllocator& pool, const PoolString* text);

// Constructs an object in the pool: new (pool) T(...). Such objects are never deleted
// for their memory; their destructors run only where a caller needs them to.
inline void* operator new(size_t bytes, PoolAllocator& pool) { return pool.allocate(bytes); }
inline void operator delete(void*, PoolAllocator&) noexcept {}
