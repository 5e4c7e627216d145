#pragma once

#include "platform/ios/render/MetalAllocation.h"
#include "platform/ios/render/MetalHeapBlocks.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class MetalRenderDevice;

// Hands out the Metal device's GPU memory by size: fixed blocks up to 8 KiB, variable ranges
// up to 2 MiB, pooled power-of-two buffers up to 32 MiB, dedicated buffers above that and for
// private storage. Frees wait until the GPU has completed the frame that last used the memory;
// heaps idle for more than 30 frames go back to Metal. Main thread only; safety against the GPU
// rests on the device's frame numbers.
class MetalHeapManager
{
public:
    static constexpr uint32_t FixedLimit = 8192;
    static constexpr uint32_t VariableLimit = 2097152;
    static constexpr uint32_t PooledLimit = MetalHeapPooled::MaxSize;
    static constexpr uint32_t IdleFrames = 30;

    explicit MetalHeapManager(MetalRenderDevice& device);
    // Releases the queued allocations, the blocks and the pooled buffers. Allocations still
    // held elsewhere must not be freed afterwards.
    virtual ~MetalHeapManager();
    MetalHeapManager(const MetalHeapManager&) = delete;
    MetalHeapManager& operator=(const MetalHeapManager&) = delete;

    // Alignment is a power of two (0 counts as 1); storage 1 asks for private memory; cached 1
    // for the default CPU cache mode, 0 write-combined. Null when the alignment is not a power
    // of two or Metal refuses the memory.
    std::unique_ptr<MetalAllocation> allocate(uint32_t size, uint32_t alignment, uint32_t storage, uint32_t cached);
    // A dedicated texture made from the descriptor; null when Metal refuses it.
    std::unique_ptr<MetalAllocation> allocateTexture(const mtl::TextureDescriptor& descriptor);
    // Released at once when the GPU is done with its frame, else queued for update.
    void free(std::unique_ptr<MetalAllocation> allocation);
    void release(std::unique_ptr<MetalAllocation> allocation);
    // Textures are released at once.
    void releaseTexture(std::unique_ptr<MetalAllocation> allocation);
    // Once per frame: releases what completed frames freed and trims idle heaps.
    void update();

    static mtl::ResourceOptions resourceOptions(uint32_t storage, uint32_t cached);

    // For tests and statistics.
    size_t getNumFixedBlocks(uint32_t cached, uint32_t sizeClass) const;
    size_t getNumVarBlocks(uint32_t cached, uint32_t sizeClass) const;
    size_t getNumQueuedFrees() const { return m_deferred.size(); }

private:
    static constexpr uint32_t NumSets = 2;

    // Records are kept for reuse: churn costs no heap allocation of the CPU.
    static constexpr size_t MaxSpareRecords = 1024;

    static uint32_t setOf(uint32_t cached) { return cached == 1 ? 0 : 1; }
    std::unique_ptr<MetalAllocation> newRecord();
    // Both take the record over, leaving the pointer empty.
    void releaseRecord(std::unique_ptr<MetalAllocation>& allocation);
    void recycleRecord(std::unique_ptr<MetalAllocation>& record);
    uint32_t frameCounter() const;
    uint32_t completedFrame() const;
    void trimSet(uint32_t set, uint32_t frame);

    std::vector<std::unique_ptr<MetalHeapFixedBlock>> m_fixed[NumSets][MetalHeapSizeClasses::NumFixed];
    std::vector<std::unique_ptr<MetalHeapVarBlock>> m_var[NumSets][MetalHeapSizeClasses::NumVariable];
    std::unique_ptr<MetalHeapPooled> m_pooled[NumSets];
    std::deque<std::unique_ptr<MetalAllocation>> m_deferred;
    std::vector<std::unique_ptr<MetalAllocation>> m_spareRecords;
    MetalRenderDevice& m_device;
};
