#pragma once

#include "platform/linux/metal/Metal.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The memory kinds the heap manager carves allocations from. Main thread only, except the
// last-used frames, which command buffers recorded on workers stamp when they bind memory.

// A size class of the fixed and variable blocks: blocks of one size, so many to a heap.
struct MetalHeapSizeClass
{
    uint32_t blockSize;
    uint32_t blocksPerHeap;
};

namespace MetalHeapSizeClasses
{
constexpr uint32_t NumFixed = 10;   // rows 0 to 9
constexpr uint32_t NumVariable = 8; // rows 10 to 17
constexpr uint32_t NumRows = NumFixed + NumVariable;
extern const MetalHeapSizeClass Rows[NumRows];
} // namespace MetalHeapSizeClasses

// One shared buffer cut into equal blocks; a new heap hands out its highest block first.
class MetalHeapFixedBlock
{
public:
    // The buffer is null when Metal refused it; such a block allocates nothing.
    MetalHeapFixedBlock(mtl::Device& device, uint32_t totalSize, uint32_t blockSize, mtl::ResourceOptions options,
                        uint32_t frame);
    virtual ~MetalHeapFixedBlock() = default;
    MetalHeapFixedBlock(const MetalHeapFixedBlock&) = delete;
    MetalHeapFixedBlock& operator=(const MetalHeapFixedBlock&) = delete;

    // Inline: they are the whole cost of a small allocation.
    bool canAllocate(uint32_t size) const { return m_blockSize >= size && !m_free.empty() && m_buffer != nullptr; }
    // The offset of a free block in the block's buffer, or false.
    bool allocate(uint32_t size, uint32_t frame, uint32_t& offset)
    {
        if (!canAllocate(size))
            return false;
        const uint32_t index = m_free.back();
        m_free.pop_back();
        m_usedSlot[index] = static_cast<uint32_t>(m_used.size());
        m_used.push_back(index);
        offset = index * m_blockSize;
        setLastUsedFrame(frame);
        return true;
    }
    void free(uint32_t offset)
    {
        const uint32_t index = m_shift != 0 ? offset >> m_shift : offset / m_blockSize;
        if (index >= m_blockCount || m_usedSlot[index] == NotUsed)
            return; // not handed out: freeing it twice must not duplicate the block
        const uint32_t slot = m_usedSlot[index];
        m_used[slot] = m_used.back();
        m_usedSlot[m_used[slot]] = slot;
        m_used.pop_back();
        m_usedSlot[index] = NotUsed;
        m_free.push_back(index);
    }
    bool isEmpty() const { return m_free.size() == m_blockCount; }
    bool hasBuffer() const { return m_buffer != nullptr; }
    const std::shared_ptr<mtl::Buffer>& getBuffer() const { return m_buffer; }
    uint32_t getBlockSize() const { return m_blockSize; }

    uint32_t getLastUsedFrame() const { return m_lastUsedFrame.load(std::memory_order_relaxed); }
    void setLastUsedFrame(uint32_t frame) { m_lastUsedFrame.store(frame, std::memory_order_relaxed); }

private:
    static constexpr uint32_t NotUsed = 0xFFFFFFFF;

    uint32_t m_blockSize;
    std::atomic<uint32_t> m_lastUsedFrame;
    uint32_t m_blockCount;
    std::shared_ptr<mtl::Buffer> m_buffer;
    std::vector<uint32_t> m_free;
    std::vector<uint32_t> m_used;
    // Where each block stands in the used list (NotUsed when free): frees find it at once.
    std::vector<uint32_t> m_usedSlot;
    uint32_t m_shift = 0; // log2 of the block size, which is a power of two, else 0
};

// One shared buffer handed out in ranges of multiples of 16 bytes, best fit, merging freed
// neighbours.
class MetalHeapVarBlock
{
public:
    struct Range
    {
        uint32_t offset;
        uint32_t size;

        static bool less(const Range& a, const Range& b) { return a.size < b.size; }
    };

    MetalHeapVarBlock(mtl::Device& device, uint32_t size, mtl::ResourceOptions options, uint32_t frame);
    virtual ~MetalHeapVarBlock() = default;
    MetalHeapVarBlock(const MetalHeapVarBlock&) = delete;
    MetalHeapVarBlock& operator=(const MetalHeapVarBlock&) = delete;

    bool canAllocate(uint32_t size) const;
    bool allocate(uint32_t size, uint32_t frame, uint32_t& offset);
    void free(uint32_t offset, uint32_t size);
    bool isEmpty() const { return m_free.size() == 1 && m_free[0].offset == 0 && m_free[0].size == m_size; }
    bool hasBuffer() const { return m_buffer != nullptr; }
    const std::shared_ptr<mtl::Buffer>& getBuffer() const { return m_buffer; }
    const std::vector<Range>& getFreeRanges() const { return m_free; }

    uint32_t getLastUsedFrame() const { return m_lastUsedFrame.load(std::memory_order_relaxed); }
    void setLastUsedFrame(uint32_t frame) { m_lastUsedFrame.store(frame, std::memory_order_relaxed); }

private:
    void insertMerged(uint32_t offset, uint32_t size);
    void sortRanges();

    uint32_t m_size;
    std::atomic<uint32_t> m_lastUsedFrame;
    std::shared_ptr<mtl::Buffer> m_buffer;
    std::vector<Range> m_free;
};

// Whole buffers of power-of-two sizes, 256 B to 32 MiB; the last freed is reused first.
class MetalHeapPooled
{
public:
    static constexpr uint32_t NumClasses = 18;
    static constexpr uint32_t MaxSize = 256u << (NumClasses - 1);

    struct Entry
    {
        std::shared_ptr<mtl::Buffer> buffer;
        uint32_t classIndex = 0;
        std::atomic<uint32_t> lastUsedFrame{0};
        uint32_t classSize = 0;
        uint32_t requestedSize = 0;
    };

    MetalHeapPooled(std::shared_ptr<mtl::Device> device, mtl::ResourceOptions options, uint32_t idleLimit);
    virtual ~MetalHeapPooled() = default;
    MetalHeapPooled(const MetalHeapPooled&) = delete;
    MetalHeapPooled& operator=(const MetalHeapPooled&) = delete;

    // Null above MaxSize or when Metal refuses a new buffer.
    std::unique_ptr<Entry> allocate(uint32_t size, uint32_t frame);
    void free(std::unique_ptr<Entry> entry);
    // Releases buffers idle for more than the idle limit (all of them when all is set).
    void trim(bool all, uint32_t frame);
    size_t getNumFree(uint32_t classIndex) const { return classIndex < NumClasses ? m_free[classIndex].size() : 0; }

private:
    std::shared_ptr<mtl::Device> m_device;
    mtl::ResourceOptions m_options;
    uint32_t m_idleLimit;
    std::deque<std::unique_ptr<Entry>> m_free[NumClasses];
};
