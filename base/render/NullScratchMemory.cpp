/*
 * Lends one growing block to its holders and keeps an outgrown block until its users are gone. Say
 * A maps 100 bytes, then B maps 200: A's block moves to m_replaced, B gets a new one, and A's
 * unmap deletes the old.
 */
#include "base/render/NullScratchMemory.h"

#include <algorithm>
#include <new>

struct NullScratchMemory::Block
{
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t capacity = 0;
    uint32_t users = 0;
};

NullScratchMemory& NullScratchMemory::getInstance()
{
    static NullScratchMemory memory;
    return memory;
}

NullScratchMemory::~NullScratchMemory() = default;

void* NullScratchMemory::map(uint32_t size, Lease& lease)
{
    unmap(lease);
    if (m_current == nullptr || m_current->capacity < size) {
        auto block = std::make_unique<Block>();
        // At least one byte, so a map of size 0 still returns a non-null pointer.
        block->bytes.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
        if (block->bytes == nullptr)
            return nullptr;
        block->capacity = size;
        // Holders still have pointers into this block. Without users, the assignment below frees
        // it.
        if (m_current != nullptr && m_current->users > 0)
            m_replaced.push_back(std::move(m_current));
        m_current = std::move(block);
    }
    ++m_current->users;
    lease.block = m_current.get();
    return m_current->bytes.get();
}

void NullScratchMemory::unmap(Lease& lease)
{
    Block* block = lease.block;
    if (block == nullptr)
        return;
    lease.block = nullptr;
    --block->users;
    // The current block stays even without users, ready for the next map.
    if (block == m_current.get() || block->users > 0)
        return;
    auto replaced = std::find_if(m_replaced.begin(), m_replaced.end(),
                                 [block](const std::unique_ptr<Block>& b) { return b.get() == block; });
    if (replaced != m_replaced.end())
        m_replaced.erase(replaced);
}

uint32_t NullScratchMemory::getCapacity() const { return m_current != nullptr ? m_current->capacity : 0; }

uint32_t NullScratchMemory::getNumUsers() const { return m_current != nullptr ? m_current->users : 0; }

uint32_t NullScratchMemory::getNumBlocks() const
{
    return static_cast<uint32_t>(m_replaced.size()) + (m_current != nullptr ? 1 : 0);
}
