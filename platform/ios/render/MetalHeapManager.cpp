#include "platform/ios/render/MetalHeapManager.h"

#include "platform/ios/render/MetalRenderDevice.h"

#include <bit>

namespace
{
bool idleLongerThan(uint32_t frame, uint32_t lastUsed, uint32_t limit)
{
    return frame >= lastUsed && frame - lastUsed > limit;
}

template <typename Block>
void dropIdleBlocks(std::vector<std::unique_ptr<Block>>& blocks, uint32_t frame, uint32_t limit)
{
    std::erase_if(blocks, [&](const std::unique_ptr<Block>& block) {
        return block->isEmpty() && idleLongerThan(frame, block->getLastUsedFrame(), limit);
    });
}
// The first block of the class with room, else a new one appended; null when Metal refuses
// the new block's memory (a heap without memory would only sit in the list).
template <typename Block, typename Make>
Block* findOrAddBlock(std::vector<std::unique_ptr<Block>>& blocks, uint32_t size, Make make)
{
    for (const std::unique_ptr<Block>& block : blocks) {
        if (block->canAllocate(size))
            return block.get();
    }
    std::unique_ptr<Block> block = make();
    if (!block->hasBuffer())
        return nullptr;
    blocks.push_back(std::move(block));
    return blocks.back().get();
}
} // namespace

MetalHeapManager::MetalHeapManager(MetalRenderDevice& device) : m_device(device) {}

MetalHeapManager::~MetalHeapManager()
{
    // Queued allocations point into the blocks and pools: they go first.
    m_deferred.clear();
}

uint32_t MetalHeapManager::frameCounter() const { return m_device.getFrameCounter(); }

uint32_t MetalHeapManager::completedFrame() const { return m_device.getCompletedFrame(); }

mtl::ResourceOptions MetalHeapManager::resourceOptions(uint32_t storage, uint32_t cached)
{
    mtl::ResourceOptions options = mtl::ResourceHazardTrackingModeUntracked;
    if (cached == 0)
        options |= mtl::ResourceCPUCacheModeWriteCombined;
    options |= storage == 1 ? mtl::ResourceStorageModePrivate : mtl::ResourceStorageModeShared;
    return options;
}

std::unique_ptr<MetalAllocation> MetalHeapManager::allocate(uint32_t size, uint32_t alignment, uint32_t storage,
                                                            uint32_t cached)
{
    if (alignment == 0)
        alignment = 1;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;
    mtl::Device* metal = m_device.getMetalDevice();
    if (metal == nullptr)
        return nullptr;
    const uint64_t aligned64 = (static_cast<uint64_t>(size) + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    const uint32_t frame = frameCounter();
    const uint32_t set = setOf(cached);
    const mtl::ResourceOptions options = resourceOptions(storage, cached);

    std::unique_ptr<MetalAllocation> allocation = newRecord();
    allocation->size = size;
    allocation->frame.store(frame, std::memory_order_relaxed);

    if (storage == 1 || aligned64 > PooledLimit) {
        allocation->kind = MetalAllocation::Dedicated;
        allocation->offset = 0;
        allocation->dedicatedBuffer = metal->newBuffer(static_cast<size_t>(aligned64), options);
        if (allocation->dedicatedBuffer == nullptr) {
            recycleRecord(allocation);
            return nullptr;
        }
        return allocation;
    }
    const auto aligned = static_cast<uint32_t>(aligned64);

    if (aligned <= FixedLimit) {
        // Rows 0 to 9 are 16 << row bytes.
        const uint32_t row = aligned <= 16 ? 0 : static_cast<uint32_t>(std::bit_width(aligned - 1)) - 4;
        const MetalHeapSizeClass& c = MetalHeapSizeClasses::Rows[row];
        MetalHeapFixedBlock* chosen = findOrAddBlock(m_fixed[set][row], aligned, [&] {
            return std::make_unique<MetalHeapFixedBlock>(*metal, c.blockSize * c.blocksPerHeap, c.blockSize, options,
                                                         frame);
        });
        if (chosen == nullptr || !chosen->allocate(aligned, frame, allocation->offset)) {
            recycleRecord(allocation);
            return nullptr;
        }
        allocation->kind = MetalAllocation::FixedBlock;
        allocation->fixedBlock = chosen;
        return allocation;
    }

    if (aligned <= VariableLimit) {
        uint32_t row = MetalHeapSizeClasses::NumFixed;
        while (MetalHeapSizeClasses::Rows[row].blockSize < aligned)
            ++row;
        const MetalHeapSizeClass& c = MetalHeapSizeClasses::Rows[row];
        MetalHeapVarBlock* chosen = findOrAddBlock(m_var[set][row - MetalHeapSizeClasses::NumFixed], aligned, [&] {
            return std::make_unique<MetalHeapVarBlock>(*metal, c.blockSize * c.blocksPerHeap, options, frame);
        });
        if (chosen == nullptr || !chosen->allocate(aligned, frame, allocation->offset)) {
            recycleRecord(allocation);
            return nullptr;
        }
        allocation->kind = MetalAllocation::VariableBlock;
        allocation->varBlock = chosen;
        return allocation;
    }

    if (m_pooled[set] == nullptr)
        m_pooled[set] = std::make_unique<MetalHeapPooled>(m_device.getMetalDeviceShared(), options, IdleFrames);
    std::unique_ptr<MetalHeapPooled::Entry> entry = m_pooled[set]->allocate(aligned, frame);
    if (entry == nullptr) {
        recycleRecord(allocation);
        return nullptr;
    }
    allocation->kind = MetalAllocation::Pooled;
    allocation->offset = 0;
    allocation->pooled = m_pooled[set].get();
    allocation->pooledEntry = std::move(entry);
    return allocation;
}

std::unique_ptr<MetalAllocation> MetalHeapManager::allocateTexture(const mtl::TextureDescriptor& descriptor)
{
    mtl::Device* metal = m_device.getMetalDevice();
    if (metal == nullptr)
        return nullptr;
    auto allocation = std::make_unique<MetalAllocation>();
    allocation->isTexture = 1;
    allocation->kind = MetalAllocation::Dedicated;
    allocation->texture = metal->newTexture(descriptor);
    allocation->frame.store(frameCounter(), std::memory_order_relaxed);
    return allocation->texture != nullptr ? std::move(allocation) : nullptr;
}

void MetalHeapManager::free(std::unique_ptr<MetalAllocation> allocation)
{
    if (allocation == nullptr)
        return;
    if (allocation->getFrame() <= completedFrame())
        releaseRecord(allocation);
    else
        m_deferred.push_back(std::move(allocation));
}

void MetalHeapManager::release(std::unique_ptr<MetalAllocation> allocation)
{
    if (allocation != nullptr)
        releaseRecord(allocation);
}

void MetalHeapManager::releaseRecord(std::unique_ptr<MetalAllocation>& allocation)
{
    // Each kind clears what it set, so spare records stay as new.
    MetalAllocation& a = *allocation;
    switch (a.kind) {
    case MetalAllocation::FixedBlock:
        a.fixedBlock->free(a.offset);
        a.fixedBlock = nullptr;
        break;
    case MetalAllocation::VariableBlock:
        a.varBlock->free(a.offset, a.size);
        a.varBlock = nullptr;
        break;
    case MetalAllocation::Pooled:
        a.pooled->free(std::move(a.pooledEntry));
        a.pooled = nullptr;
        break;
    default:
        a.dedicatedBuffer.reset();
        a.texture.reset();
        a.isTexture = 0;
        break;
    }
    recycleRecord(allocation);
}

std::unique_ptr<MetalAllocation> MetalHeapManager::newRecord()
{
    if (m_spareRecords.empty())
        return std::make_unique<MetalAllocation>();
    std::unique_ptr<MetalAllocation> record = std::move(m_spareRecords.back());
    m_spareRecords.pop_back();
    return record;
}

// A spare record is as new but for its kind, offset, size and frame, which allocate sets.
void MetalHeapManager::recycleRecord(std::unique_ptr<MetalAllocation>& record)
{
    if (m_spareRecords.size() >= MaxSpareRecords) {
        record.reset();
        return;
    }
    m_spareRecords.push_back(std::move(record));
}

void MetalHeapManager::releaseTexture(std::unique_ptr<MetalAllocation> allocation) { allocation.reset(); }

void MetalHeapManager::update()
{
    const uint32_t completed = completedFrame();
    while (!m_deferred.empty() && m_deferred.front()->getFrame() <= completed) {
        releaseRecord(m_deferred.front());
        m_deferred.pop_front();
    }
    const uint32_t frame = frameCounter();
    for (uint32_t set = 0; set < NumSets; ++set)
        trimSet(set, frame);
}

void MetalHeapManager::trimSet(uint32_t set, uint32_t frame)
{
    for (auto& blocks : m_fixed[set])
        dropIdleBlocks(blocks, frame, IdleFrames);
    for (auto& blocks : m_var[set])
        dropIdleBlocks(blocks, frame, IdleFrames);
    if (m_pooled[set] != nullptr)
        m_pooled[set]->trim(false, frame);
}

size_t MetalHeapManager::getNumFixedBlocks(uint32_t cached, uint32_t sizeClass) const
{
    return sizeClass < MetalHeapSizeClasses::NumFixed ? m_fixed[setOf(cached)][sizeClass].size() : 0;
}

size_t MetalHeapManager::getNumVarBlocks(uint32_t cached, uint32_t sizeClass) const
{
    return sizeClass >= MetalHeapSizeClasses::NumFixed && sizeClass < MetalHeapSizeClasses::NumRows
               ? m_var[setOf(cached)][sizeClass - MetalHeapSizeClasses::NumFixed].size()
               : 0;
}
