#pragma once

#include "base/render/BufferDesc.h"
#include "base/render/IConstantBuffer.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "platform/ios/render/IMetalResourceAllocator.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>

class MetalHeapManager;
class MetalRenderDevice;
class MetalResource;

// What a buffer is bound as: CPU bytes sent inline, or a Metal buffer at an offset.
struct BufferBinding
{
    uint8_t isInline = 0;
    // The Metal buffer (null for none); it lives in its heap block or transient pool.
    const std::shared_ptr<mtl::Buffer>* buffer = nullptr;
    const void* bytes = nullptr;
    // The offset in the buffer, or the length of the bytes.
    uint32_t offsetOrLength = 0;

    mtl::Buffer* metalBuffer() const { return buffer != nullptr ? buffer->get() : nullptr; }
};

// The storage all three Metal buffer kinds share: a multi-buffered resource for data kept
// across frames, transient memory of the main command buffer for data rewritten every frame,
// or (constants up to 4096 bytes) CPU memory sent inline.
class MetalBufferStorage : public IMetalResourceAllocator
{
public:
    static constexpr uint32_t MaxDynamicSize = 2097152;
    static constexpr uint32_t MaxInlineSize = 4096;

    enum Kind : uint32_t
    {
        KindVertex = 0,
        KindIndex = 1,
        KindConstant = 2
    };

    MetalBufferStorage(MetalRenderDevice& device, Kind kind, const void* initialData, uint32_t size, uint32_t usage);
    ~MetalBufferStorage() override;
    MetalBufferStorage(const MetalBufferStorage&) = delete;
    MetalBufferStorage& operator=(const MetalBufferStorage&) = delete;

    // Dynamic buffers get fresh transient memory for the whole buffer on every map.
    void* mapRange(uint32_t offset, uint32_t size, uint32_t mode);
    void unmapRange();
    uint32_t getAlignedSize() const { return m_size; }
    // Inline for the per-draw cases; the resource's current copy is looked up out of line.
    BufferBinding getBinding()
    {
        if (m_static != 0 && m_staticBinding.buffer != nullptr)
            return m_staticBinding;
        if (m_inline != 0)
            return BufferBinding{1, nullptr, m_inlineMemory.get(), m_size};
        if (m_dynamic != 0)
            return m_dynamicBinding;
        return getCurrentBinding();
    }
    bool isDynamic() const { return m_dynamic != 0; }
    bool isInline() const { return m_inline != 0; }
    bool isStatic() const { return m_static != 0; }

    std::unique_ptr<MetalAllocation> allocateCopy(uint32_t storage, uint32_t cached) override;
    std::unique_ptr<MetalAllocation> allocateStaging(uint32_t storage, uint32_t cached, void* mapDesc) override;
    void freeCopy(std::unique_ptr<MetalAllocation> copy) override;
    void freeStaging(std::unique_ptr<MetalAllocation> staging) override;
    bool mapCopy(MetalAllocation& copy, void* mapDesc) override;
    void uploadFromStaging(MetalAllocation& destination, MetalAllocation& staging, void* mapDesc,
                           bool immediate) override;
    bool downloadToStaging(MetalAllocation& staging, MetalAllocation& source, void* mapDesc) override;
    void finishWrite(MetalAllocation&, void*) override {}

private:
    BufferBinding getCurrentBinding();

    struct MapDesc
    {
        uint32_t offset = 0;
        uint32_t size = 0;
        void* pointer = nullptr;
    };

    MetalRenderDevice& m_device;
    std::unique_ptr<MetalResource> m_resource;
    MetalHeapManager* m_heapManager;
    Kind m_kind;
    uint32_t m_size;
    MapDesc m_mapDesc;
    uint8_t m_dynamic = 0;
    uint8_t m_inline = 0;
    uint8_t m_static = 0;
    BufferBinding m_dynamicBinding;
    BufferBinding m_staticBinding;
    std::unique_ptr<uint8_t[]> m_inlineMemory;
};

class MetalVertexBuffer final : public IVertexBuffer
{
public:
    MetalVertexBuffer(const BufferDesc& desc, MetalRenderDevice& device);
    ~MetalVertexBuffer() override;

    void* map(uint32_t offset, uint32_t size, uint32_t mode) override { return m_storage.mapRange(offset, size, mode); }
    void unmap() override { m_storage.unmapRange(); }
    uint32_t getSize() const override { return m_storage.getAlignedSize(); }
    BufferBinding getBinding() { return m_storage.getBinding(); }
    const MetalBufferStorage& getStorage() const { return m_storage; }

private:
    MetalBufferStorage m_storage;
};

class MetalIndexBuffer final : public IIndexBuffer
{
public:
    MetalIndexBuffer(const BufferDesc& desc, MetalRenderDevice& device);
    ~MetalIndexBuffer() override;

    void* map(uint32_t offset, uint32_t size, uint32_t mode) override { return m_storage.mapRange(offset, size, mode); }
    void unmap() override { m_storage.unmapRange(); }
    uint32_t getSize() const override { return m_storage.getAlignedSize(); }
    BufferBinding getBinding() { return m_storage.getBinding(); }
    bool has32BitIndices() const { return m_32Bit != 0; }

private:
    MetalBufferStorage m_storage;
    uint8_t m_32Bit;
};

class MetalConstantBuffer final : public IConstantBuffer
{
public:
    MetalConstantBuffer(const ConstantBufferDesc& desc, MetalRenderDevice& device);

    void* map() override { return m_storage.mapRange(0, m_storage.getAlignedSize(), 1); }
    void unmap() override { m_storage.unmapRange(); }
    uint32_t getSize() const override { return m_storage.getAlignedSize(); }
    BufferBinding getBinding() { return m_storage.getBinding(); }
    const MetalBufferStorage& getStorage() const { return m_storage; }

private:
    MetalBufferStorage m_storage;
};
