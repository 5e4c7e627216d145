/*
 * Covers the manager that draws many instances of shared meshes, and the vertex buffer pool behind
 * its instance data. A mesh is recorded first and gets its device buffers in a later creation
 * step. An instance group is then filled between a begin and an end call, with a buffer from the
 * pool, and drawn with the count actually written. The pool tests check size classes, reuse,
 * eviction and the memory limit through the null device's counters.
 */
#include "base/render/BufferDesc.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/NullRenderDevice.h"
#include "engine/scene/InstancedGeometryManager.h"
#include "tests/engine/scene/RecordingCommandBuffer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using scenetest::RecordingCommandBuffer;

namespace
{
constexpr uint32_t MB = 1024 * 1024;

// Holds its data by value, so two quads have equal bytes at different addresses. That shows
// whether meshes are compared by content or by pointer.
struct Quad
{
    float vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
};
} // namespace

TEST(InstancedGeometryManagerTest, EqualMeshesShareTheFirstRecordAndKey)
{
    InstancedGeometryManager manager;
    const Quad a;
    const Quad b;
    InstancedGeometryManager::Mesh* first = manager.getOrCreateMesh(12, 4, a.vertices, 6, a.indices, 111);
    // The bytes equal those of the first quad, so its record comes back and key 222 is dropped.
    // Later lookups work with 111 alone.
    InstancedGeometryManager::Mesh* second = manager.getOrCreateMesh(12, 4, b.vertices, 6, b.indices, 222);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->key, 111u);
    EXPECT_EQ(manager.getNumMeshes(), 1u);
    EXPECT_EQ(manager.getNumPendingMeshes(), 1u);

    InstancedGeometryManager::Mesh* found = nullptr;
    EXPECT_TRUE(manager.findMesh(111, found));
    EXPECT_EQ(found, first);
    // A failed lookup also resets the result to null, so the mesh found before does not linger in
    // it.
    EXPECT_FALSE(manager.findMesh(222, found));
    EXPECT_EQ(found, nullptr);

    Quad moved;
    moved.vertices[2][0] = 2.0f;
    EXPECT_NE(manager.getOrCreateMesh(12, 4, moved.vertices, 6, moved.indices, 333), first);
    Quad flipped;
    // Swapping two indices flips the winding of the first triangle. The vertices are unchanged, so
    // the index data must take part in the comparison.
    flipped.indices[1] = 2;
    flipped.indices[2] = 1;
    EXPECT_NE(manager.getOrCreateMesh(12, 4, flipped.vertices, 6, flipped.indices, 444), first);
    EXPECT_EQ(manager.getNumMeshes(), 3u);

    uint32_t key[3];
    InstancedGeometryManager::getMeshKey(first, key);
    // The key consists of the vertex count, the stride in bytes and the index count, in that
    // order.
    EXPECT_EQ(key[0], 4u);
    EXPECT_EQ(key[1], 12u);
    EXPECT_EQ(key[2], 6u);
    EXPECT_EQ(first->hash, InstancedGeometryManager::hashMesh(12, 4, a.vertices, 6, a.indices));
}

TEST(InstancedGeometryManagerTest, MeshBuffersAreMadeOnceNewMeshesArrive)
{
    NullRenderDevice device;
    InstancedGeometryManager manager;
    const Quad q;
    InstancedGeometryManager::Mesh* mesh = manager.getOrCreateMesh(12, 4, q.vertices, 6, q.indices, 1);
    manager.createRenderResources(&device);
    // Four vertices of 12 bytes make 48, and six 16-bit indices make 12.
    EXPECT_EQ(device.getVertexBufferMemory(), 48u);
    EXPECT_EQ(device.getIndexBufferMemory(), 12u);
    EXPECT_EQ(manager.getNumPendingMeshes(), 0u);

    manager.cleanUpRenderingResources();
    EXPECT_EQ(mesh->vertexBuffer, nullptr);
    EXPECT_EQ(device.getVertexBufferMemory(), 0u);
    // The cleanup keeps the mesh record but does not make it pending again. With nothing pending,
    // this call creates no buffers.
    manager.createRenderResources(&device);
    EXPECT_EQ(mesh->vertexBuffer, nullptr);

    Quad other;
    other.vertices[0][2] = 5.0f;
    // A new mesh makes the next creation step run, and that step also restores the buffers lost in
    // the cleanup, giving 2 x 48 = 96 bytes.
    manager.getOrCreateMesh(12, 4, other.vertices, 6, other.indices, 2);
    manager.createRenderResources(&device);
    EXPECT_NE(mesh->vertexBuffer, nullptr);
    EXPECT_EQ(device.getVertexBufferMemory(), 96u);
    manager.cleanUpRenderingResources();
}

TEST(InstancedGeometryManagerTest, OnlyTheInstancesWrittenAreDrawn)
{
    NullRenderDevice device;
    InstancedGeometryManager manager;
    const Quad q;
    InstancedGeometryManager::Mesh* mesh = manager.getOrCreateMesh(12, 4, q.vertices, 6, q.indices, 1);
    manager.createRenderResources(&device);
    InstancedGeometryManager::InstanceGroup* group =
        manager.addInstanceGroup(mesh, 16, 2, InstancedGeometryManager::PooledUsage);
    RecordingCommandBuffer commands;
    RenderStatistics stats;
    const GeometryDrawArgs args{0, 0, &commands, &stats};

    manager.drawInstances(group, nullptr, args);
    EXPECT_TRUE(commands.commands.empty());

    InstancedGeometryManager::InstanceWriter writer;
    manager.beginInstances(group, 5, &device, writer, false);
    EXPECT_TRUE(group->writing);
    EXPECT_EQ(group->capacity, 5u);
    ASSERT_NE(group->buffer, nullptr);
    EXPECT_EQ(group->buffer->getSize(), 256u); // 80 bytes from the pool's smallest class
    // Four floats fill the 16 bytes per instance that the group was created with.
    const float record[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i)
        InstancedGeometryManager::addInstance(writer, record);
    manager.endInstances(writer);
    EXPECT_FALSE(group->writing);
    // Five instances were announced and three written. The count follows the writes, so the draw
    // covers 3 instances with 3 x 2 triangles and 3 x 4 vertices.
    EXPECT_EQ(group->count, 3u);

    manager.drawInstances(group, nullptr, args);
    ASSERT_EQ(commands.commands.size(), 3u);
    EXPECT_EQ(commands.commands[0].vertexBuffers,
              (std::vector<IVertexBuffer*>{mesh->vertexBuffer.get(), group->buffer.get()}));
    EXPECT_EQ(commands.commands[1].indexBuffer, mesh->indexBuffer.get());
    const RecordingCommandBuffer::Command& draw = commands.commands[2];
    EXPECT_EQ(draw.kind, RecordingCommandBuffer::Kind::DrawInstanced);
    EXPECT_EQ(draw.count, 6u);
    EXPECT_EQ(draw.start, 0u);
    EXPECT_EQ(draw.instanceCount, 3u);
    EXPECT_EQ(draw.baseInstance, 0u);
    EXPECT_EQ(stats.drawCalls, 1u);
    EXPECT_EQ(stats.primitives, 6u);
    EXPECT_EQ(stats.vertices, 12u);

    // Writes beyond the announced count are dropped.
    manager.beginInstances(group, 1, &device, writer, false);
    InstancedGeometryManager::addInstance(writer, record);
    InstancedGeometryManager::addInstance(writer, record);
    manager.endInstances(writer);
    EXPECT_EQ(group->count, 1u);
    // Without the shrink flag the group keeps its larger buffer for later refills.
    EXPECT_EQ(group->capacity, 5u);

    manager.beginInstances(group, 0, &device, writer, false);
    manager.endInstances(writer);
    EXPECT_EQ(group->count, 0u);

    // Shrinking gives the buffer back to the pool.
    manager.beginInstances(group, 1, &device, writer, true);
    manager.endInstances(writer);
    EXPECT_EQ(group->capacity, 1u);
    // Room for one instance and room for five both fall into the smallest class, so the buffer
    // just returned is taken out again and none is left free.
    EXPECT_EQ(manager.getPool().getNumFree(0), 0u);
    manager.removeInstanceGroup(group);
    EXPECT_EQ(manager.getPool().getNumFree(0), 1u);
    manager.cleanUpRenderingResources();
    EXPECT_EQ(device.getVertexBufferMemory(), 0u);
    EXPECT_EQ(manager.getPool().getTotalBytes(), 0u);
}

TEST(VertexBufferPoolTest, RequestsTakeThePowerOfTwoClassAbove)
{
    struct Case
    {
        uint32_t request;
        int32_t sizeClass;
    };
    // Class k holds buffers of 256 << k bytes. A request of 257 goes to class 1 with 512 bytes,
    // 4194304 fills class 14 exactly, and one byte more has no class and gets no buffer.
    const Case cases[] = {{1, 0}, {256, 0}, {257, 1}, {300, 1}, {512, 1}, {4194304, 14}, {4194305, -1}};
    NullRenderDevice device;
    VertexBufferPool pool(InstancedGeometryManager::PooledUsage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(VertexBufferPool::getSizeClass(c.request), c.sizeClass);
        std::unique_ptr<IVertexBuffer> buffer = pool.acquire(c.request, &device);
        if (c.sizeClass < 0) {
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->getSize(), 256u << c.sizeClass);
        pool.release(std::move(buffer));
    }
}

TEST(VertexBufferPoolTest, AReleasedBufferComesBackForTheNextRequestOfItsClass)
{
    NullRenderDevice device;
    VertexBufferPool pool(InstancedGeometryManager::PooledUsage);
    std::unique_ptr<IVertexBuffer> buffer = pool.acquire(257, &device);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getSize(), 512u);
    IVertexBuffer* address = buffer.get();
    pool.release(std::move(buffer));
    EXPECT_EQ(pool.getNumFree(1), 1u);
    // Both 257 and 300 belong to the 512-byte class, so the released buffer itself comes back.
    std::unique_ptr<IVertexBuffer> again = pool.acquire(300, &device);
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(pool.getNumFree(1), 0u);
    // The total counts a buffer once, from its creation until it is destroyed, whether it is in
    // use or free.
    EXPECT_EQ(pool.getTotalBytes(), 512u);
    pool.release(std::move(again));
}

TEST(VertexBufferPoolTest, AForeignBufferIsDeletedWithAWarning)
{
    NullRenderDevice device;
    VertexBufferPool pool(InstancedGeometryManager::PooledUsage);
    BufferDesc desc;
    // 300 is not a size the pool hands out, which is how a foreign buffer is recognised. It never
    // counted towards the total, so the total stays at 0.
    desc.size = 300;
    test::LogCapture log;
    pool.release(device.createVertexBuffer(desc));
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: Releasing vertex buffer from pool with invalid size.\n"});
    EXPECT_EQ(pool.getTotalBytes(), 0u);
    EXPECT_EQ(pool.getNumFree(1), 0u);
    EXPECT_EQ(device.getVertexBufferMemory(), 0u);
}

TEST(VertexBufferPoolTest, PastThirtyTwoMegabytesFreeBuffersAreEvictedLargestFirst)
{
    NullRenderDevice device;
    VertexBufferPool pool(InstancedGeometryManager::PooledUsage);
    std::vector<std::unique_ptr<IVertexBuffer>> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(pool.acquire(4 * MB, &device));
    // Eight buffers of 4 MB reach 32 MB exactly, which does not trigger eviction yet.
    EXPECT_EQ(pool.getTotalBytes(), 32 * MB);
    for (std::unique_ptr<IVertexBuffer>& buffer : held)
        pool.release(std::move(buffer));
    EXPECT_EQ(pool.getNumFree(14), 8u);

    // 1 MB more would pass 32 MB: free 4 MB buffers go until at most 24 MB - 1 MB remain.
    std::unique_ptr<IVertexBuffer> request = pool.acquire(MB, &device);
    ASSERT_NE(request, nullptr);
    // Eviction goes from 32 to 28, 24 and 20 MB, the first value not above 23. Three of the eight
    // buffers are gone, and the new one brings the total to 21 MB.
    EXPECT_EQ(pool.getNumFree(14), 5u);
    EXPECT_EQ(pool.getTotalBytes(), 21 * MB);
    EXPECT_EQ(device.getVertexBufferMemory(), pool.getTotalBytes());
    pool.release(std::move(request));

    pool.trim(0);
    EXPECT_EQ(pool.getTotalBytes(), 0u);
    EXPECT_EQ(device.getVertexBufferMemory(), 0u);
}

TEST(VertexBufferPoolTest, NoBufferWhenEvenEvictionCannotStayBelow128Megabytes)
{
    NullRenderDevice device;
    VertexBufferPool pool(InstancedGeometryManager::PooledUsage);
    std::vector<std::unique_ptr<IVertexBuffer>> held;
    for (int i = 0; i < 31; ++i)
        held.push_back(pool.acquire(4 * MB, &device));
    EXPECT_EQ(pool.getTotalBytes(), 124 * MB);
    // The 31 buffers are all in use, so nothing can be evicted. Another 4 MB would reach 128 MB
    // and is refused, while 2 MB ends at 126 MB and is granted.
    EXPECT_EQ(pool.acquire(4 * MB, &device), nullptr);
    EXPECT_NE(pool.acquire(2 * MB, &device), nullptr);
    for (std::unique_ptr<IVertexBuffer>& buffer : held)
        pool.release(std::move(buffer));
}
