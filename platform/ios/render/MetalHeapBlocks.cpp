/*
 * Supplies buffer memory in three ways: equal blocks of one buffer, merged ranges of one buffer,
 * and whole buffers recycled by power-of-two class. The two block kinds create their buffer once
 * and then only edit free lists, answering with offsets; the pooled kind creates buffers on demand
 * and moves their ownership to the caller and back. Each allocation stamps the frame, which
 * trimming compares with the idle limit.
 */
#include "platform/ios/render/MetalHeapBlocks.h"

#include <algorithm>

namespace
{
uint32_t alignTo16(uint32_t size) { return (size + 15u) & ~15u; }
} // namespace

// A heap spans the product of its row: 16 KiB for the first (16 x 1024), 4 MiB for the last
// (2097152 x 2).
const MetalHeapSizeClass MetalHeapSizeClasses::Rows[NumRows] = {
    {16, 1024},    {32, 512},    {64, 256},     {128, 128},    {256, 128},    {512, 64},
    {1024, 32},    {2048, 32},   {4096, 16},    {8192, 16},    {16384, 8},    {32768, 8},
    {65536, 8},    {131072, 8},  {262144, 4},   {524288, 4},   {1048576, 4},  {2097152, 2},
};

MetalHeapFixedBlock::MetalHeapFixedBlock(mtl::Device& device, uint32_t totalSize, uint32_t blockSize,
                                         mtl::ResourceOptions options, uint32_t frame)
    : m_blockSize(blockSize), m_lastUsedFrame(frame), m_blockCount(blockSize != 0 ? totalSize / blockSize : 0)
{
    m_buffer = device.newBuffer(static_cast<size_t>(m_blockCount) * m_blockSize, options);
    m_free.reserve(m_blockCount);
    for (uint32_t i = 0; i < m_blockCount; ++i)
        m_free.push_back(i);
    // Neither list can outgrow the block count, so later allocations and frees do not reallocate
    // them.
    m_used.reserve(m_blockCount);
    m_usedSlot.assign(m_blockCount, NotUsed);
    // A shift replaces the division when freeing: 256-byte blocks give 8. Other sizes leave 0,
    // which selects the division.
    if (m_blockSize != 0 && (m_blockSize & (m_blockSize - 1)) == 0) {
        while ((1u << m_shift) < m_blockSize)
            ++m_shift;
    }
}

MetalHeapVarBlock::MetalHeapVarBlock(mtl::Device& device, uint32_t size, mtl::ResourceOptions options,
                                     uint32_t frame)
    : m_size(size), m_lastUsedFrame(frame), m_buffer(device.newBuffer(size, options))
{
    m_free.push_back({0, size});
}

bool MetalHeapVarBlock::canAllocate(uint32_t size) const
{
    // Ranges stay sorted by ascending size, so the last is the largest and one comparison decides.
    return m_buffer != nullptr && !m_free.empty() && m_free.back().size >= alignTo16(size);
}

bool MetalHeapVarBlock::allocate(uint32_t size, uint32_t frame, uint32_t& offset)
{
    if (!canAllocate(size))
        return false;
    const uint32_t aligned = alignTo16(size);
    size_t chosen = 0;
    // The check above guarantees a fit, so this stops within the list, at the smallest sufficient
    // range.
    while (m_free[chosen].size < aligned)
        ++chosen;
    const Range range = m_free[chosen];
    m_free[chosen] = m_free.back();
    m_free.pop_back();
    // The tail stays free: 20 bytes taken from {0, 256} round to 32 and leave {32, 224}.
    if (range.size > aligned)
        insertMerged(range.offset + aligned, range.size - aligned);
    sortRanges();
    offset = range.offset;
    setLastUsedFrame(frame);
    return true;
}

void MetalHeapVarBlock::free(uint32_t offset, uint32_t size)
{
    // The size is rounded as in allocate, so the whole range taken there comes back.
    insertMerged(offset, alignTo16(size));
    sortRanges();
}

void MetalHeapVarBlock::insertMerged(uint32_t offset, uint32_t size)
{
    // A range has at most one free neighbour on each side, so two merges end the search. Freeing
    // {32, 32} between {0, 32} and {64, 32} yields {0, 96}. After a merge j stays put, because the
    // former last range now sits there.
    int merges = 0;
    size_t j = 0;
    while (j < m_free.size() && merges < 2) {
        const Range r = m_free[j];
        if (r.offset + r.size == offset) {
            m_free[j] = m_free.back();
            m_free.pop_back();
            offset = r.offset;
            size += r.size;
            ++merges;
        } else if (offset + size == r.offset) {
            m_free[j] = m_free.back();
            m_free.pop_back();
            size += r.size;
            ++merges;
        } else {
            ++j;
        }
    }
    m_free.push_back({offset, size});
}

// The ranges are nearly sorted after one insert or removal: an insertion sort is linear then
// and, unlike stable_sort, needs no scratch memory.
void MetalHeapVarBlock::sortRanges()
{
    for (size_t i = 1; i < m_free.size(); ++i) {
        const Range moving = m_free[i];
        size_t j = i;
        while (j > 0 && Range::less(moving, m_free[j - 1])) {
            m_free[j] = m_free[j - 1];
            --j;
        }
        m_free[j] = moving;
    }
}

MetalHeapPooled::MetalHeapPooled(std::shared_ptr<mtl::Device> device, mtl::ResourceOptions options,
                                 uint32_t idleLimit)
    : m_device(std::move(device)), m_options(options), m_idleLimit(idleLimit)
{
}

std::unique_ptr<MetalHeapPooled::Entry> MetalHeapPooled::allocate(uint32_t size, uint32_t frame)
{
    if (size > MaxSize)
        return nullptr;
    uint32_t classIndex = 0;
    // Rounds up to a class: 300 bytes take class 1, 512 bytes. The MaxSize check keeps the index
    // within the classes.
    while ((256u << classIndex) < size)
        ++classIndex;
    std::unique_ptr<Entry> entry;
    if (!m_free[classIndex].empty()) {
        entry = std::move(m_free[classIndex].front());
        m_free[classIndex].pop_front();
    } else {
        std::shared_ptr<mtl::Buffer> buffer = m_device->newBuffer(256u << classIndex, m_options);
        if (buffer == nullptr)
            return nullptr;
        entry = std::make_unique<Entry>();
        entry->buffer = std::move(buffer);
        entry->classIndex = classIndex;
        entry->classSize = 256u << classIndex;
    }
    entry->lastUsedFrame.store(frame, std::memory_order_relaxed);
    entry->requestedSize = size;
    return entry;
}

void MetalHeapPooled::free(std::unique_ptr<Entry> entry)
{
    // An entry with a bad class index is not pooled; it is destroyed on return.
    if (entry != nullptr && entry->classIndex < NumClasses)
        m_free[entry->classIndex].push_front(std::move(entry));
}

void MetalHeapPooled::trim(bool all, uint32_t frame)
{
    for (std::deque<std::unique_ptr<Entry>>& list : m_free) {
        while (!list.empty()) {
            const uint32_t lastUsed = list.back()->lastUsedFrame.load(std::memory_order_relaxed);
            // Frees push to the front, so the scan starts with the entry freed longest ago and
            // stops at the first one to keep. The first comparison prevents unsigned wrap when the
            // stamp is ahead of the given frame. With a limit of 10, an entry stamped 5 stays at
            // frame 15 and goes at 16.
            if (!all && (frame < lastUsed || frame - lastUsed <= m_idleLimit))
                break;
            list.pop_back();
        }
    }
}
