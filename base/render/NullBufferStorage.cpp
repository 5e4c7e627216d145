#include "base/render/NullBufferStorage.h"

#include "base/render/NullRenderDevice.h"

NullBufferStorage::NullBufferStorage(NullRenderDevice& device, NullMemoryCounter counter, uint32_t size)
    : m_device(device), m_counter(counter), m_size(size)
{
    m_device.addMemory(m_counter, m_size);
}

NullBufferStorage::~NullBufferStorage()
{
    // A holder deleted while mapped would otherwise keep its block alive for good.
    unmap();
    m_device.removeMemory(m_counter, m_size);
}
