#pragma once

#include "base/render/BufferDesc.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/NullBufferStorage.h"

// A constant buffer that holds no data; not counted in the device's memory.
class NullConstantBuffer : public IConstantBuffer
{
public:
    NullConstantBuffer(const ConstantBufferDesc& desc, NullRenderDevice& device)
        : m_storage(device, NullMemoryCounter::None, desc.size)
    {
    }

    void* map() override { return m_storage.map(m_storage.getSize()); }
    void unmap() override { m_storage.unmap(); }
    uint32_t getSize() const override { return m_storage.getSize(); }

private:
    NullBufferStorage m_storage;
};
