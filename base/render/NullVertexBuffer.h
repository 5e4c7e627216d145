/*
 * Passes maps and unmaps on to its NullBufferStorage, which is set up with the VertexBuffers
 * counter and the described size. Only the size of a map matters; its first and third arguments
 * are ignored.
 */
#pragma once

#include "base/render/BufferDesc.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/NullBufferStorage.h"

// A vertex buffer that holds no data: maps give the shared scratch block.
class NullVertexBuffer : public IVertexBuffer
{
public:
    NullVertexBuffer(const BufferDesc& desc, NullRenderDevice& device)
        : m_storage(device, NullMemoryCounter::VertexBuffers, desc.size), m_usage(desc.usage)
    {
    }

    void* map(uint32_t, uint32_t size, uint32_t) override { return m_storage.map(size); }
    void unmap() override { m_storage.unmap(); }
    uint32_t getSize() const override { return m_storage.getSize(); }
    uint32_t getUsage() const { return m_usage; }

private:
    NullBufferStorage m_storage;
    uint32_t m_usage;
};
