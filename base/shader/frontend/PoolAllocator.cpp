#include "base/shader/frontend/PoolAllocator.h"

#include <cstdlib>
#include <cstring>

PoolAllocator::Header* PoolAllocator::newChunk(size_t bytes)
{
    auto* chunk = static_cast<Header*>(std::malloc(bytes));
    if (chunk == nullptr)
        throw std::bad_alloc();
    chunk->next = m_chunks;
    m_chunks = chunk;
    return chunk;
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
            Header* block = newChunk(bytes + HeaderSize);
            m_offset = PageSize;
            return reinterpret_cast<char*>(block) + HeaderSize;
        }
        m_page = reinterpret_cast<char*>(newChunk(PageSize));
        m_offset = (bytes + HeaderSize + AlignMask) & ~AlignMask;
        return m_page + HeaderSize;
    }

    char* result = m_page + m_offset;
    m_offset = (m_offset + bytes + AlignMask) & ~AlignMask;
    return result;
}

void PoolAllocator::releaseAll()
{
    while (m_chunks != nullptr) {
        Header* next = m_chunks->next;
        std::free(m_chunks);
        m_chunks = next;
    }
    m_page = nullptr;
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
    return text == nullptr ? nullptr : newPoolString(pool, text->data(), text->size());
}
