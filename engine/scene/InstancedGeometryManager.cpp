/*
 * Stores each distinct mesh content once and draws it many times, with per-instance records in a
 * second vertex buffer. Meshes enter through getOrCreateMesh and get device buffers in
 * createRenderResources; until then drawInstances skips them. A group goes through beginInstances,
 * addInstance and endInstances before drawInstances, and its count carries the result of the
 * writing over to the draw. Groups point at meshes without owning them, which works because meshes
 * stay registered until the manager is destroyed.
 */
#include "engine/scene/InstancedGeometryManager.h"

#include "base/misc/HashUtil.h"
#include "base/render/BufferDesc.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IVertexBuffer.h"

#include <cstring>

namespace
{
// Spells the value out low byte first, so the CRC does not depend on the machine's byte order:
// 0x01020304 is fed in as 04 03 02 01.
uint64_t updateLe32(uint64_t crc, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return HashUtil::updateCrc64(crc, bytes, sizeof(bytes));
}
} // namespace

InstancedGeometryManager& InstancedGeometryManager::getInstance()
{
    static InstancedGeometryManager instance;
    return instance;
}

InstancedGeometryManager::InstancedGeometryManager() : m_pool(std::make_unique<VertexBufferPool>(PooledUsage)) {}

InstancedGeometryManager::~InstancedGeometryManager()
{
    // Releasing an instance buffer does not read the group's mesh, so the meshes can go first. The
    // pool must outlive the loop below, which hands pooled buffers back to it.
    m_meshes.clear();
    for (auto& entry : m_groups)
        releaseInstanceBuffer(entry.second.get());
    m_groups.clear();
    m_pool->trim(0);
    m_pool.reset();
}

uint64_t InstancedGeometryManager::hashMesh(uint32_t vertexStride, uint32_t vertexCount, const void* vertices,
                                            uint32_t indexCount, const uint16_t* indices)
{
    HashUtil::initCrc64Table();
    const uint32_t vertexBytes = vertexStride * vertexCount;
    uint64_t crc = updateLe32(HashUtil::Crc64Initial, vertexBytes);
    if (vertices != nullptr)
        crc = HashUtil::updateCrc64(crc, vertices, vertexBytes);
    crc = updateLe32(crc, indexCount);
    // Indices are split into low and high byte for the same reason as in updateLe32, and gathered
    // so that the CRC runs over blocks. One block holds 128 indices, so 300 indices make two full
    // blocks and a last one of 88 bytes.
    uint8_t chunk[256];
    uint32_t filled = 0;
    for (uint32_t i = 0; indices != nullptr && i < indexCount; ++i) {
        chunk[filled++] = static_cast<uint8_t>(indices[i]);
        chunk[filled++] = static_cast<uint8_t>(indices[i] >> 8);
        if (filled == sizeof(chunk)) {
            crc = HashUtil::updateCrc64(crc, chunk, filled);
            filled = 0;
        }
    }
    return HashUtil::updateCrc64(crc, chunk, filled);
}

InstancedGeometryManager::Mesh* InstancedGeometryManager::getOrCreateMesh(uint32_t vertexStride, uint32_t vertexCount,
                                                                          const void* vertices, uint32_t indexCount,
                                                                          const uint16_t* indices, uint64_t key)
{
    // The hash only rules out candidates quickly; sizes and then the bytes themselves are compared
    // too, so two contents with the same CRC still get separate records.
    const uint64_t hash = hashMesh(vertexStride, vertexCount, vertices, indexCount, indices);
    const size_t vertexBytes = static_cast<size_t>(vertexStride) * vertexCount;
    for (auto& entry : m_meshes) {
        Mesh* mesh = entry.second.get();
        if (mesh->hash != hash || mesh->vertexStride != vertexStride || mesh->vertexCount != vertexCount ||
            mesh->indexCount != indexCount)
            continue;
        // Null data with a nonzero size matches no record, so each such call makes a new
        // zero-filled mesh.
        if (vertexBytes != 0 && (vertices == nullptr || std::memcmp(mesh->vertices.data(), vertices, vertexBytes) != 0))
            continue;
        if (indexCount != 0 &&
            (indices == nullptr || std::memcmp(mesh->indices.data(), indices, indexCount * sizeof(uint16_t)) != 0))
            continue;
        return mesh;
    }

    auto mesh = std::make_unique<Mesh>();
    if (vertices != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        mesh->vertices.assign(bytes, bytes + vertexBytes);
    } else {
        mesh->vertices.assign(vertexBytes, 0);
    }
    if (indices != nullptr)
        mesh->indices.assign(indices, indices + indexCount);
    else
        mesh->indices.assign(indexCount, 0);
    mesh->vertexStride = vertexStride;
    mesh->vertexCount = vertexCount;
    mesh->indexCount = indexCount;
    mesh->hash = hash;
    mesh->key = key;
    // Taken before the move empties the local pointer. The same address is the map key and the
    // caller's handle.
    Mesh* result = mesh.get();
    m_meshes.emplace(result, std::move(mesh));
    ++m_pendingCount;
    return result;
}

bool InstancedGeometryManager::findMesh(uint64_t key, Mesh*& out) const
{
    for (const auto& entry : m_meshes)
        if (entry.second->key == key) {
            out = entry.second.get();
            return true;
        }
    out = nullptr;
    return false;
}

void InstancedGeometryManager::getMeshKey(const Mesh* mesh, uint32_t out[3])
{
    // The vertex count comes before the stride here, the reverse of getOrCreateMesh's parameters,
    // and Mesh::key plays no part.
    out[0] = mesh->vertexCount;
    out[1] = mesh->vertexStride;
    out[2] = mesh->indexCount;
}

void InstancedGeometryManager::createRenderResources(IRenderDevice* device)
{
    // A null device leaves the pending count alone, so a later call with a device still does the
    // work.
    if (m_pendingCount == 0 || device == nullptr)
        return;
    for (auto& entry : m_meshes) {
        Mesh* mesh = entry.second.get();
        if (mesh->vertexBuffer != nullptr)
            continue;
        BufferDesc vertexDesc;
        vertexDesc.initialData = mesh->vertices.data();
        vertexDesc.size = mesh->vertexStride * mesh->vertexCount;
        vertexDesc.usage = BufferDesc::UsageStatic;
        vertexDesc.debugName = "Instance Mesh";
        mesh->vertexBuffer = device->createVertexBuffer(vertexDesc);
        BufferDesc indexDesc;
        indexDesc.initialData = mesh->indices.data();
        indexDesc.size = mesh->indexCount * 2;
        indexDesc.usage = BufferDesc::UsageStatic;
        indexDesc.indexFormat = 0;
        indexDesc.debugName = "Instance Mesh";
        mesh->indexBuffer = device->createIndexBuffer(indexDesc);
    }
    m_pendingCount = 0;
}

InstancedGeometryManager::InstanceGroup* InstancedGeometryManager::addInstanceGroup(Mesh* mesh, uint32_t instanceStride,
                                                                                    uint32_t capacity, uint32_t usage)
{
    auto group = std::make_unique<InstanceGroup>();
    group->mesh = mesh;
    group->instanceStride = instanceStride;
    group->capacity = capacity;
    group->usage = usage;
    InstanceGroup* result = group.get();
    m_groups.emplace(result, std::move(group));
    return result;
}

void InstancedGeometryManager::removeInstanceGroup(InstanceGroup* group)
{
    // Looked up by address alone, so a pointer that is not registered is ignored without being
    // read.
    auto it = m_groups.find(group);
    if (it == m_groups.end())
        return;
    releaseInstanceBuffer(group);
    m_groups.erase(it);
}

void InstancedGeometryManager::releaseInstanceBuffer(InstanceGroup* group)
{
    // Pooled buffers go back for reuse, while the reset below deletes those of other usages. The
    // count drops to 0 so that drawInstances skips the group until it is filled again; the
    // capacity stays and sizes the next buffer.
    if (group->usage == PooledUsage)
        m_pool->release(std::move(group->buffer));
    group->buffer.reset();
    group->count = 0;
}

void InstancedGeometryManager::resizeInstanceBuffer(InstanceGroup* group, uint32_t capacity, bool shrink)
{
    // Capacity counts instances, not bytes. With 64 held, a request for 100 grows it, while one
    // for 32 changes nothing unless shrink is set. The new buffer itself is made later, by
    // beginInstances.
    if (group->capacity < capacity || (group->capacity > capacity && shrink)) {
        group->capacity = capacity;
        releaseInstanceBuffer(group);
    }
}

void InstancedGeometryManager::beginInstances(InstanceGroup* group, uint32_t count, IRenderDevice* device,
                                              InstanceWriter& writer, bool shrink)
{
    group->writing = true;
    writer = InstanceWriter{group, nullptr, group->instanceStride, 0};
    // Stays 0 until the map succeeds, so a group without a buffer or with a failed map draws
    // nothing instead of the instances written before.
    group->count = 0;
    if (count == 0)
        return;
    if (group->capacity < count || (group->capacity > count && shrink)) {
        group->capacity = count;
        releaseInstanceBuffer(group);
    }
    if (group->buffer == nullptr) {
        const uint32_t size = group->capacity * group->instanceStride;
        if (group->usage == PooledUsage) {
            group->buffer = m_pool->acquire(size, device);
        } else if (device != nullptr) {
            BufferDesc desc;
            desc.size = size;
            desc.usage = group->usage;
            desc.debugName = "Instances";
            group->buffer = device->createVertexBuffer(desc);
        }
    }
    if (group->buffer == nullptr)
        return;
    void* memory = group->buffer->map(0, count * group->instanceStride, MapWriteDiscard);
    if (memory == nullptr)
        return;
    writer.writePointer = static_cast<uint8_t*>(memory);
    writer.remaining = count;
    group->count = count;
}

void InstancedGeometryManager::addInstance(InstanceWriter& writer, const void* record)
{
    // Past the announced count the mapped memory ends.
    if (writer.remaining == 0 || writer.writePointer == nullptr)
        return;
    std::memcpy(writer.writePointer, record, writer.stride);
    writer.writePointer += writer.stride;
    --writer.remaining;
}

void InstancedGeometryManager::endInstances(InstanceWriter& writer)
{
    InstanceGroup* group = writer.group;
    if (group == nullptr)
        return;
    group->writing = false;
    if (group->buffer != nullptr && writer.writePointer != nullptr)
        group->buffer->unmap();
    // Ten announced and seven written leave 3 remaining, so the count becomes 7. The cap keeps the
    // unsigned count from wrapping when it is already 0, as after a failed map or a release during
    // writing.
    group->count -= writer.remaining < group->count ? writer.remaining : group->count;
    writer.remaining = 0;
}

void InstancedGeometryManager::drawInstances(InstanceGroup* group, IVertexDeclaration* declaration,
                                             const GeometryDrawArgs& args)
{
    if (group->count == 0 || args.commandBuffer == nullptr)
        return;
    Mesh* mesh = group->mesh;
    if (mesh == nullptr || mesh->vertexBuffer == nullptr || mesh->indexBuffer == nullptr || group->buffer == nullptr)
        return;
    // The mesh comes first and the instance records second, so the declaration must describe the
    // two buffers in that order. endInstances must have run before this, as the count is only the
    // announced number until then.
    IVertexBuffer* buffers[2] = {mesh->vertexBuffer.get(), group->buffer.get()};
    args.commandBuffer->setVertexBuffers(buffers, 2, declaration);
    args.commandBuffer->setIndexBuffer(mesh->indexBuffer.get());
    args.commandBuffer->drawInstanced(mesh->indexCount, 0, group->count, 0, PRIMITIVE_TRIANGLE_LIST);
    if (RenderStatistics* stats = args.statistics) {
        stats->drawCalls += 1;
        stats->primitives += group->count * mesh->indexCount / 3;
        stats->vertices += group->count * mesh->vertexCount;
    }
}

void InstancedGeometryManager::cleanUpRenderingResources()
{
    for (auto& entry : m_meshes) {
        entry.second->vertexBuffer.reset();
        entry.second->indexBuffer.reset();
    }
    // Groups keep their capacity, so the next beginInstances can make new buffers. The trim comes
    // after this loop because the loop may add pooled buffers to the free ones.
    for (auto& entry : m_groups)
        releaseInstanceBuffer(entry.second.get());
    m_pool->trim(0);
}
