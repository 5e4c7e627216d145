/*
 * Serves memory by moving an offset through 8192-byte pages, and gives a request too large for a
 * page a malloc block of its own. Each chunk starts with an 8-byte link that threads it into one
 * of three lists: pages in use, large blocks or kept pages. releaseAll moves the used pages to the
 * kept list, which allocate draws on before it asks malloc. Pool strings put both the object and
 * its characters in the pool.
 */
#include "base/shader/frontend/PoolAllocator.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define POOL_WATCHED_BY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_WATCHED_BY_ASAN 1
#endif
#endif

#if defined(POOL_WATCHED_BY_ASAN)
#include <sanitizer/asan_interface.h>
// A kept page is poisoned until it is handed out again, so a use after releaseAll
// is still caught.
#define POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POOL_POISON(address, size) ((void)(address), (void)(size))
#define POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

PoolAllocator::~PoolAllocator()
{
    releaseAll();
    freeList(m_freePages);
}

PoolAllocator::Header* PoolAllocator::newChunk(size_t bytes, Header*& list)
{
    auto* chunk = static_cast<Header*>(std::malloc(bytes));
    // Throwing before the chunk is linked leaves the list intact.
    if (chunk == nullptr)
        throw std::bad_alloc();
    chunk->next = list;
    list = chunk;
    return chunk;
}

void PoolAllocator::freeList(Header*& list)
{
    while (list != nullptr) {
        Header* next = list->next;
        std::free(list);
        list = next;
    }
}

void* PoolAllocator::allocate(size_t bytes)
{
    ++m_requestCount;
    m_requestedBytes += bytes;

    // A full page also takes a zero-byte request to a new page, so no pointer leaves a page.
    if (bytes > PageSize - m_offset || m_offset == PageSize) {
        if (bytes > PageSize - HeaderSize) {
            // Too large for a page: a block of its own, and the next request opens a page.
            if (bytes > SIZE_MAX - HeaderSize)
                throw std::bad_alloc();
            Header* block = newChunk(bytes + HeaderSize, m_blocks);
            m_offset = PageSize;
            return reinterpret_cast<char*>(block) + HeaderSize;
        }
        if (m_freePages != nullptr) {
            Header* page = m_freePages;
            m_freePages = page->next;
            POOL_UNPOISON(page, PageSize);
            page->next = m_pages;
            m_pages = page;
            m_page = reinterpret_cast<char*>(page);
        } else {
            m_page = reinterpret_cast<char*>(newChunk(PageSize, m_pages));
        }
        // A 20-byte request gives 20 + 8 + 15 = 43, rounded down to 32, where the next request
        // starts. The largest one, 8184 bytes, ends at exactly PageSize.
        m_offset = (bytes + HeaderSize + AlignMask) & ~AlignMask;
        return m_page + HeaderSize;
    }

    char* result = m_page + m_offset;
    m_offset = (m_offset + bytes + AlignMask) & ~AlignMask;
    return result;
}

// Runs no destructors, so whatever still needs them, such as a symbol table, must be destroyed
// first.
void PoolAllocator::releaseAll()
{
    freeList(m_blocks);
    while (m_pages != nullptr) {
        Header* next = m_pages->next;
        m_pages->next = m_freePages;
        m_freePages = m_pages;
        // The link stays readable because allocate and freeList follow it while the page is kept.
        POOL_POISON(reinterpret_cast<char*>(m_pages) + HeaderSize, PageSize - HeaderSize);
        m_pages = next;
    }
    m_page = nullptr;
    // This offset sends even a zero-byte request to a new page, so the null m_page is never used.
    m_offset = PageSize;
    m_requestCount = 0;
    m_requestedBytes = 0;
}

PoolString* newPoolString(PoolAllocator& pool, const char* text, size_t length)
{
    return new (pool) PoolString(text, length, PoolStlAllocator<char>(pool));
}

PoolString* newPoolString(PoolAllocator& pool, const char* text)
{
    return newPoolString(pool, text, std::strlen(text));
}

PoolString* copyPoolString(PoolAllocator& pool, const PoolString* text)
{
    // Copying by size keeps zero bytes inside the string.
    return text == nullptr ? nullptr : newPoolString(pool, text->data(), text->size());
}
