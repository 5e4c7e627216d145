#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The one CPU block that every null buffer and null texture maps: holders at the same time
// share it, and a map larger than the block replaces it. Each block counts its users, so a
// replaced block lives until its last holder unmaps. Main thread only, without a lock.
class NullScratchMemory
{
public:
    struct Block;

    // What one mapping object holds between map and unmap.
    struct Lease
    {
        Block* block = nullptr;
    };

    static NullScratchMemory& getInstance();
    ~NullScratchMemory();

    // At least size bytes; null (and nothing held) when they cannot be allocated. A lease that
    // still holds a block gives it back first.
    void* map(uint32_t size, Lease& lease);
    // Gives the lease's block back; a lease without one is ignored.
    void unmap(Lease& lease);

    uint32_t getCapacity() const;
    uint32_t getNumUsers() const;
    // The current block and the replaced ones still held.
    uint32_t getNumBlocks() const;

private:
    NullScratchMemory() = default;

    std::unique_ptr<Block> m_current;
    std::vector<std::unique_ptr<Block>> m_replaced;
};
