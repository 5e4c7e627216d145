/*
 * Gives vertex, index and constant buffers their memory and tells the renderer what to bind. The
 * constructor settles on one of three paths, inline CPU memory, transient memory or a
 * MetalResource, and mapping, unmapping and binding follow that choice from then on. On the
 * resource path, MetalResource calls back into the allocator methods here for copies, staging
 * memory and GPU transfers, with the map description handed through as an untyped pointer. The
 * three buffer classes are thin wrappers around this storage.
 */
#include "platform/ios/render/MetalBuffers.h"

#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalHeapManager.h"
#include "platform/ios/render/MetalRenderDevice.h"
#include "platform/ios/render/MetalResource.h"

#include <cstring>

namespace
{
// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32. Above 0xFFFFFFF0 adding 15 would
// wrap around to 0, so the result is held at 0xFFFFFFF0.
uint32_t alignUp16(uint32_t size) { return size > 0xFFFFFFF0u ? 0xFFFFFFF0u : (size + 15u) & ~15u; }
} // namespace

MetalBufferStorage::MetalBufferStorage(MetalRenderDevice& device, Kind kind, const void* initialData, uint32_t size,
                                       uint32_t usage)
    : m_device(device), m_heapManager(device.getHeapManager()), m_kind(kind), m_size(alignUp16(size))
{
    m_static = (usage & BufferDesc::UsageStatic) != 0 ? 1 : 0;
    // The limits are tested against the aligned size: a dynamic constant buffer of 4090 bytes
    // counts as 4096 and is still inline. One of 5000 bytes takes the transient path, and beyond
    // MaxDynamicSize even a dynamic buffer gets a MetalResource.
    if ((usage & BufferDesc::UsageDynamic) != 0) {
        if (kind == KindConstant && m_size <= MaxInlineSize)
            m_inline = 1;
        else if (m_size <= MaxDynamicSize)
            m_dynamic = 1;
    }
    if (m_inline != 0) {
        m_inlineMemory = std::make_unique<uint8_t[]>(MaxInlineSize);
        return;
    }
    if (m_dynamic != 0)
        return;
    m_resource = std::make_unique<MetalResource>(device, *this, usage, false);
    if (initialData == nullptr)
        return;
    m_resource->beginInitialUpload();
    m_mapDesc = MapDesc{0, m_size, nullptr};
    if (m_resource->map(MAP_MODE_WRITE_DISCARD, &m_mapDesc) && m_mapDesc.pointer != nullptr) {
        // Copies the requested size, not the aligned one: with 20 bytes of data the last 12 of the
        // 32 mapped bytes are not written here.
        std::memcpy(m_mapDesc.pointer, initialData, size);
        m_resource->unmap(&m_mapDesc);
    }
    m_resource->endInitialUpload();
    if (m_static != 0) {
        // Taken once, so getBinding can return it without asking the resource. A static buffer
        // made without initial data never gets here, and its copy is looked up on each call.
        if (MetalAllocation* current = m_resource->getCurrentBuffer())
            m_staticBinding = BufferBinding{0, &current->getBuffer(), nullptr, current->offset};
    }
}

MetalBufferStorage::~MetalBufferStorage() = default;

void* MetalBufferStorage::mapRange(uint32_t offset, uint32_t size, uint32_t mode)
{
    if (m_inline != 0)
        return m_inlineMemory.get();
    if (m_dynamic != 0) {
        MetalCommandBuffer* main = m_device.getMainMetalCommandBuffer();
        if (main == nullptr)
            return nullptr;
        const MetalCommandBuffer::TransientAllocation block = main->allocateTransient(m_size);
        if (block.buffer == nullptr)
            return nullptr;
        // Replaces the binding of the previous map. Until the first successful map getBinding
        // returns an empty binding, and a failed allocation leaves the earlier one in place.
        m_dynamicBinding = BufferBinding{0, block.buffer, nullptr, block.offset};
        return block.cpu;
    }
    if (m_resource == nullptr)
        return nullptr;
    // Outside the buffer nothing is mapped.
    if (offset > m_size || size > m_size - offset)
        return nullptr;
    // Kept as a member because unmapRange must pass the same range back to the resource; a second
    // map before the unmap would overwrite it.
    m_mapDesc = MapDesc{offset, size, nullptr};
    return m_resource->map(mode, &m_mapDesc) ? m_mapDesc.pointer : nullptr;
}

void MetalBufferStorage::unmapRange()
{
    // Inline and dynamic buffers have no resource: their writes went straight into the memory that
    // gets bound, so nothing is left to transfer.
    if (m_resource != nullptr)
        m_resource->unmap(&m_mapDesc);
}

BufferBinding MetalBufferStorage::getCurrentBinding()
{
    // Asked again on each call because the resource holds several copies and the current one can
    // change between maps.
    MetalAllocation* current = m_resource != nullptr ? m_resource->getCurrentBuffer() : nullptr;
    if (current == nullptr)
        return BufferBinding{};
    return BufferBinding{0, &current->getBuffer(), nullptr, current->offset};
}

std::unique_ptr<MetalAllocation> MetalBufferStorage::allocateCopy(uint32_t storage, uint32_t cached)
{
    return m_heapManager != nullptr ? m_heapManager->allocate(m_size, 16, storage, cached) : nullptr;
}

std::unique_ptr<MetalAllocation> MetalBufferStorage::allocateStaging(uint32_t storage, uint32_t cached, void* mapDesc)
{
    auto& desc = *static_cast<MapDesc*>(mapDesc);
    if (m_heapManager == nullptr)
        return nullptr;
    // Constants are staged whole, m_size bytes, whatever range the description holds; mapCopy then
    // points it at the start of the staging memory.
    if (m_kind == KindConstant) {
        std::unique_ptr<MetalAllocation> staging = m_heapManager->allocate(m_size, 16, storage, cached);
        if (staging != nullptr && !mapCopy(*staging, mapDesc)) {
            // Memory without a CPU address is useless for staging, and it has to go back to the
            // heap manager explicitly.
            m_heapManager->free(std::move(staging));
            return nullptr;
        }
        return staging;
    }
    std::unique_ptr<MetalAllocation> staging = m_heapManager->allocate(desc.size, 16, storage, cached);
    if (staging == nullptr || staging->getBuffer() == nullptr || staging->getBuffer()->contents() == nullptr) {
        if (staging != nullptr)
            m_heapManager->free(std::move(staging));
        return nullptr;
    }
    // This staging memory holds just the mapped range, so desc.offset is not added; it applies to
    // the full copy alone.
    desc.pointer = static_cast<uint8_t*>(staging->getBuffer()->contents()) + staging->offset;
    return staging;
}

void MetalBufferStorage::freeCopy(std::unique_ptr<MetalAllocation> copy)
{
    if (m_heapManager != nullptr && copy != nullptr)
        m_heapManager->free(std::move(copy));
}

void MetalBufferStorage::freeStaging(std::unique_ptr<MetalAllocation> staging) { freeCopy(std::move(staging)); }

bool MetalBufferStorage::mapCopy(MetalAllocation& copy, void* mapDesc)
{
    auto& desc = *static_cast<MapDesc*>(mapDesc);
    const std::shared_ptr<mtl::Buffer>& buffer = copy.getBuffer();
    if (buffer == nullptr || buffer->contents() == nullptr)
        return false;
    // A vertex or index copy at heap offset 256, mapped from byte 64, yields contents() + 320. A
    // constant buffer yields contents() + 256.
    const uint32_t extra = m_kind == KindConstant ? 0 : desc.offset;
    desc.pointer = static_cast<uint8_t*>(buffer->contents()) + copy.offset + extra;
    return true;
}

void MetalBufferStorage::uploadFromStaging(MetalAllocation& destination, MetalAllocation& staging, void* mapDesc,
                                           bool immediate)
{
    const auto& desc = *static_cast<MapDesc*>(mapDesc);
    const uint32_t size = m_kind == KindConstant ? m_size : desc.size;
    // The region's offset applies to the destination, while staging is read from its own start:
    // byte 64 of a copy at 256 is written at 320.
    const uint32_t offset = destination.offset + (m_kind == KindConstant ? 0 : desc.offset);
    if (immediate)
        m_device.copyBuffer(destination.getBuffer(), offset, staging.getBuffer(), staging.offset, size, false);
    else
        m_device.copyBufferDeferred(destination.getBuffer(), offset, staging.getBuffer(), staging.offset, size);
}

bool MetalBufferStorage::downloadToStaging(MetalAllocation& staging, MetalAllocation& source, void* mapDesc)
{
    const auto& desc = *static_cast<MapDesc*>(mapDesc);
    const uint32_t size = m_kind == KindConstant ? m_size : desc.size;
    const uint32_t offset = source.offset + (m_kind == KindConstant ? 0 : desc.offset);
    // The reverse of the upload, with the region's offset on the source side. The last argument is
    // true here because the copy must have finished before the CPU reads the staged bytes.
    return m_device.copyBuffer(staging.getBuffer(), staging.offset, source.getBuffer(), offset, size, true);
}

MetalVertexBuffer::MetalVertexBuffer(const BufferDesc& desc, MetalRenderDevice& device)
    : m_storage(device, MetalBufferStorage::KindVertex, desc.initialData, desc.size, desc.usage)
{
    // Adds the aligned size, which does not change after construction, so the destructor subtracts
    // exactly the same amount.
    MetalRenderDevice::s_vertexBufferMemory.fetch_add(m_storage.getAlignedSize());
}

MetalVertexBuffer::~MetalVertexBuffer() { MetalRenderDevice::s_vertexBufferMemory.fetch_sub(m_storage.getAlignedSize()); }

MetalIndexBuffer::MetalIndexBuffer(const BufferDesc& desc, MetalRenderDevice& device)
    : m_storage(device, MetalBufferStorage::KindIndex, desc.initialData, desc.size, desc.usage),
      m_32Bit(desc.indexFormat == BufferDesc::IndexFormat32 ? 1 : 0)
{
    MetalRenderDevice::s_indexBufferMemory.fetch_add(m_storage.getAlignedSize());
}

MetalIndexBuffer::~MetalIndexBuffer() { MetalRenderDevice::s_indexBufferMemory.fetch_sub(m_storage.getAlignedSize()); }

// Unlike the vertex and index buffers, this one adds nothing to a device-wide memory counter, so
// it needs no destructor to balance it.
MetalConstantBuffer::MetalConstantBuffer(const ConstantBufferDesc& desc, MetalRenderDevice& device)
    : m_storage(device, MetalBufferStorage::KindConstant, desc.initialData, desc.size, desc.usage)
{
}
