#pragma once

#include "platform/ios/render/MetalHeapBlocks.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A range of GPU memory handed out by the heap manager, owned by its holder until it goes
// back to MetalHeapManager::free (or releaseTexture).
struct MetalAllocation
{
    enum Kind : uint32_t
    {
        Dedicated = 0,
        FixedBlock = 1,
        VariableBlock = 2,
        Pooled = 3
    };

    uint8_t isTexture = 0;
    uint32_t kind = Dedicated;
    // The owner of the memory by kind; none for Dedicated.
    MetalHeapFixedBlock* fixedBlock = nullptr;
    MetalHeapVarBlock* varBlock = nullptr;
    MetalHeapPooled* pooled = nullptr;
    std::unique_ptr<MetalHeapPooled::Entry> pooledEntry;
    // A dedicated buffer's own; the others lie in their owner's buffer (see getBuffer), which
    // keeps handing them out free of reference counting.
    std::shared_ptr<mtl::Buffer> dedicatedBuffer;
    std::shared_ptr<mtl::Texture> texture;
    uint32_t offset = 0;
    uint32_t size = 0; // as requested, before alignment
    // The frame that last used the memory; stamped by recording workers too.
    std::atomic<uint32_t> frame{0};

    uint32_t getFrame() const { return frame.load(std::memory_order_relaxed); }

    // The Metal buffer the memory lies in; null for a texture.
    const std::shared_ptr<mtl::Buffer>& getBuffer() const
    {
        static const std::shared_ptr<mtl::Buffer> none;
        switch (kind) {
        case FixedBlock:
            return fixedBlock != nullptr ? fixedBlock->getBuffer() : none;
        case VariableBlock:
            return varBlock != nullptr ? varBlock->getBuffer() : none;
        case Pooled:
            return pooledEntry != nullptr ? pooledEntry->buffer : none;
        default:
            return dedicatedBuffer;
        }
    }

    // Marks the memory (and its block or pool entry) as used by the GPU in this frame.
    void touch(uint32_t usedFrame)
    {
        frame.store(usedFrame, std::memory_order_relaxed);
        if (fixedBlock != nullptr)
            fixedBlock->setLastUsedFrame(usedFrame);
        if (varBlock != nullptr)
            varBlock->setLastUsedFrame(usedFrame);
        if (pooledEntry != nullptr)
            pooledEntry->lastUsedFrame.store(usedFrame, std::memory_order_relaxed);
    }
};
