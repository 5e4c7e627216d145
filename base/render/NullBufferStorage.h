#pragma once

#include "base/render/NullMemoryCounter.h"
#include "base/render/NullScratchMemory.h"

#include <cstdint>

class NullRenderDevice;

// What the null buffers share: the size in the device's counter while the buffer lives, and
// a hold on the scratch block between map and unmap.
class NullBufferStorage
{
public:
    NullBufferStorage(NullRenderDevice& device, NullMemoryCounter counter, uint32_t size);
    ~NullBufferStorage();
    NullBufferStorage(const NullBufferStorage&) = delete;
    NullBufferStorage& operator=(const NullBufferStorage&) = delete;

    void* map(uint32_t size) { return NullScratchMemory::getInstance().map(size, m_lease); }
    void unmap() { NullScratchMemory::getInstance().unmap(m_lease); }
    uint32_t getSize() const { return m_size; }

private:
    NullRenderDevice& m_device;
    NullMemoryCounter m_counter;
    uint32_t m_size;
    NullScratchMemory::Lease m_lease;
};
