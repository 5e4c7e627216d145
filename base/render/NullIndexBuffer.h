/*
 * Keeps an index buffer's size and usage, while NullBufferStorage does the mapping and the memory
 * accounting.
 */
#pragma once

#include "base/render/BufferDesc.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/NullBufferStorage.h"

// An index buffer that holds no data: maps give the shared scratch block.
class NullIndexBuffer : public IIndexBuffer
{
public:
    NullIndexBuffer(const BufferDesc& desc, NullRenderDevice& device)
        : m_storage(device, NullMemoryCounter::IndexBuffers, desc.size), m_usage(desc.usage)
    {
    }

    // Only the size matters; the other two arguments are ignored.
    void* map(uint32_t, uint32_t size, uint32_t) override { return m_storage.map(size); }
    void unmap() override { m_storage.unmap(); }
    uint32_t getSize() const override { return m_storage.getSize(); }
    uint32_t getUsage() const { return m_usage; }

private:
    // Holds a reference to the device, which must outlive this buffer.
    NullBufferStorage m_storage;
    uint32_t m_usage;
};
