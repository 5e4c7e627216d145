#pragma once

#include "engine/scene/GeometryDrawArgs.h"
#include "engine/scene/VertexBufferPool.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class IIndexBuffer;
class IRenderDevice;
class IVertexBuffer;
class IVertexDeclaration;

// The registry of meshes drawn many times with one instanced draw: each distinct mesh
// content lives once on the device, and instance groups write one record per instance
// straight into a mapped buffer each frame. Main thread only.
class InstancedGeometryManager
{
public:
    // Instance buffers of this usage come from (and go back to) the pool.
    static constexpr uint32_t PooledUsage = 4;
    static constexpr uint32_t MapWriteDiscard = 1;

    struct Mesh
    {
        std::vector<uint8_t> vertices;
        uint32_t vertexStride = 0;
        uint32_t vertexCount = 0;
        std::vector<uint16_t> indices;
        uint32_t indexCount = 0;
        uint64_t hash = 0;
        uint64_t key = 0;
        std::unique_ptr<IVertexBuffer> vertexBuffer;
        std::unique_ptr<IIndexBuffer> indexBuffer;
    };

    struct InstanceGroup
    {
        Mesh* mesh = nullptr;
        uint32_t instanceStride = 0;
        uint32_t capacity = 0;
        uint32_t usage = 0;
        std::unique_ptr<IVertexBuffer> buffer;
        uint32_t count = 0;
        bool writing = false;
    };

    struct InstanceWriter
    {
        InstanceGroup* group = nullptr;
        uint8_t* writePointer = nullptr;
        uint32_t stride = 0;
        uint32_t remaining = 0;
    };

    // The engine's one manager; tests make their own.
    static InstancedGeometryManager& getInstance();

    InstancedGeometryManager();
    ~InstancedGeometryManager();
    InstancedGeometryManager(const InstancedGeometryManager&) = delete;
    InstancedGeometryManager& operator=(const InstancedGeometryManager&) = delete;

    // The record for this content, made when none matches; an existing record keeps its key.
    Mesh* getOrCreateMesh(uint32_t vertexStride, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                          const uint16_t* indices, uint64_t key);
    bool findMesh(uint64_t key, Mesh*& out) const;
    // Vertex count, vertex stride, index count.
    static void getMeshKey(const Mesh* mesh, uint32_t out[3]);
    // The CRC-64 over the size, the vertex bytes, the index count and the indices.
    static uint64_t hashMesh(uint32_t vertexStride, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                             const uint16_t* indices);

    // Makes the device buffers of meshes that lack them, once new meshes were added.
    void createRenderResources(IRenderDevice* device);

    InstanceGroup* addInstanceGroup(Mesh* mesh, uint32_t instanceStride, uint32_t capacity, uint32_t usage);
    void removeInstanceGroup(InstanceGroup* group);
    void releaseInstanceBuffer(InstanceGroup* group);
    void resizeInstanceBuffer(InstanceGroup* group, uint32_t capacity, bool shrink);

    // Maps room for count instances; the writer stays empty when no buffer can be had.
    void beginInstances(InstanceGroup* group, uint32_t count, IRenderDevice* device, InstanceWriter& writer,
                        bool shrink);
    // Copies one record; ignored once the announced count is written.
    static void addInstance(InstanceWriter& writer, const void* record);
    // Instances announced but never written are not drawn.
    void endInstances(InstanceWriter& writer);
    void drawInstances(InstanceGroup* group, IVertexDeclaration* declaration, const GeometryDrawArgs& args);

    // Deletes every device buffer (meshes, instances, the pool's free ones).
    void cleanUpRenderingResources();

    VertexBufferPool& getPool() { return *m_pool; }
    uint32_t getNumMeshes() const { return static_cast<uint32_t>(m_meshes.size()); }
    uint32_t getNumPendingMeshes() const { return m_pendingCount; }

private:
    std::map<const Mesh*, std::unique_ptr<Mesh>> m_meshes;
    uint32_t m_pendingCount = 0;
    std::map<const InstanceGroup*, std::unique_ptr<InstanceGroup>> m_groups;
    std::unique_ptr<VertexBufferPool> m_pool;
};
