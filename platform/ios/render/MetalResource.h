#pragma once

#include "platform/ios/render/IMetalResourceAllocator.h"

#include <cstdint>
#include <deque>
#include <memory>

class MetalRenderDevice;

// How map treats the resource's memory.
enum MapMode : uint32_t
{
    // Write, keeping the contents: recycles the oldest copy once the GPU is done with it,
    // copying the current contents in first; never allocates a new copy.
    MAP_MODE_WRITE_KEEP = 0,
    // Write, discarding the contents: recycles the oldest copy once the GPU is done with it,
    // else allocates a new one.
    MAP_MODE_WRITE_DISCARD = 1,
    MAP_MODE_READ = 2,
    // Write into the current copy without waiting for the GPU.
    MAP_MODE_WRITE_NO_WAIT = 3,
    MAP_MODE_WRITE_NO_WAIT_2 = 4
};

// The memory behind one Metal buffer or texture: a ring of copies, so that the CPU writes one
// while the GPU reads another, written directly (shared memory) or through a staging copy and
// a blit (private memory, textures). The front copy is the current one. Main thread only, but
// for getCurrentBuffer, which recording workers call too.
class MetalResource
{
public:
    enum State : uint32_t
    {
        StateNew = 0,
        StateInitialMapped = 1,
        StateInitialUpload = 2,
        StateMapped = 3,
        StateIdle = 4
    };

    // Storage 1 (private copies) for usage 1 or 2, or when the CPU may not write directly.
    MetalResource(MetalRenderDevice& device, IMetalResourceAllocator& allocator, uint32_t usage,
                  bool noDirectWrite);
    // Hands every copy back to the allocator.
    virtual ~MetalResource();
    MetalResource(const MetalResource&) = delete;
    MetalResource& operator=(const MetalResource&) = delete;

    // False, changing nothing, for a mode above 4, for mode 0 without a copy the GPU is done
    // with, for mode 2 without a copy, and when memory or a mapping fails.
    bool map(uint32_t mode, void* mapDesc);
    void unmap(void* mapDesc);
    void beginInitialUpload() { m_state = StateInitialUpload; }
    void endInitialUpload() { m_state = StateIdle; }

    // The current copy, stamped with the device's frame; null without copies.
    MetalAllocation* getCurrentBuffer();

    uint32_t getStorage() const { return m_storage; }
    uint32_t getState() const { return m_state; }
    size_t getNumCopies() const { return m_copies.size(); }
    bool isDirectlyWritable() const { return m_storage == 0 && !m_noDirectWrite; }

private:
    bool mapForWrite(uint32_t mode, void* mapDesc);
    bool mapForRead(void* mapDesc);
    void trimOldCopies();
    void mappedState() { m_state = m_state == StateInitialUpload ? StateInitialMapped : StateMapped; }

    MetalRenderDevice& m_device;
    IMetalResourceAllocator& m_allocator;
    uint32_t m_storage;
    std::unique_ptr<MetalAllocation> m_staging;
    uint32_t m_state = StateNew;
    bool m_noDirectWrite;
    bool m_uploadPending = false;
    bool m_stagingInUse = false;
    std::deque<std::unique_ptr<MetalAllocation>> m_copies;
};
