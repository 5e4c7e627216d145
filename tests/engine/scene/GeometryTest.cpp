/*
 * Builds small meshes and splines in memory, creates their buffers on a null device and checks
 * what drawing them records. The device's memory counters reveal buffer sizes and releases, while
 * the recording command buffer keeps the bound buffers and draw ranges for comparison. Further
 * tests cover streaming, cloning, bounding spheres, skinning modes, attachments and the listeners
 * told about dirty bounds.
 */
#include "base/math/BoundingSphere.h"
#include "base/math/CubicSpline.h"
#include "base/math/LinearSpline.h"
#include "base/render/NullRenderDevice.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/DynamicGeometry.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/SplineGeometry.h"
#include "tests/engine/scene/RecordingCommandBuffer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using scenetest::RecordingCommandBuffer;
using Kind = RecordingCommandBuffer::Kind;

namespace
{
// A strip of quads along x: two triangles per quad, one subset per quad with its own four
// vertices.
std::unique_ptr<IndexedTriangleSet> makeQuads(uint32_t quads, uint32_t format = TriangleSet::FormatNormals)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    // Neighbouring quads do not share corners, so quad q owns vertices 4q to 4q + 3 and indices 6q
    // to 6q + 5. Quad 1 therefore has vertices 4 to 7 and indices 6 to 11.
    set->allocateVertices(quads * 4, format);
    set->allocateIndices(quads * 6);
    set->allocateSubsets(quads);
    for (uint32_t q = 0; q < quads; ++q) {
        const auto x = static_cast<float>(q);
        const Vector3 corners[4] = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 0, 1}, {x, 0, 1}};
        for (uint32_t c = 0; c < 4; ++c) {
            set->setPosition(corners[c], q * 4 + c);
            if ((format & TriangleSet::FormatNormals) != 0)
                set->setNormal(Vector3(0, 1, 0), q * 4 + c);
        }
        // Both triangles use the diagonal from corner 0 to corner 2. The vertex offset of the quad
        // is added when the index is stored, so indices count from the start of the whole set and
        // not from the subset.
        const uint32_t order[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t i = 0; i < 6; ++i)
            set->setIndex(q * 4 + order[i], q * 6 + i);
        IndexedTriangleSet::Subset subset;
        subset.firstVertex = q * 4;
        subset.numVertices = 4;
        subset.firstIndex = q * 6;
        subset.numIndices = 6;
        // The density differs per quad, 0.5 then 1.5, so a lookup in the wrong subset gives a
        // wrong number.
        subset.uvDensities[0] = 0.5f + static_cast<float>(q);
        set->setSubset(subset, q);
    }
    return set;
}

// Counts the calls, which makes a listener registered twice distinguishable from one registered
// once.
class CountingListener : public DynamicGeometry::BoundingVolumeDirtyListener
{
public:
    void onBoundingVolumeDirty(DynamicGeometry*) override { ++calls; }
    int calls = 0;
};

// Implements drawing as a no-op to get a concrete class. The tests that use it look at kind flags,
// attachments and listeners, which need no buffers.
class TestDynamicGeometry : public DynamicGeometry
{
public:
    TestDynamicGeometry() : DynamicGeometry("dynamic", false) {}
    void draw(const GeometryDrawArgs&) override {}
};
} // namespace

TEST(IndexedTriangleSetGeometryTest, DrawsTheSubsetFromItsFirstIndexAndCountsIt)
{
    NullRenderDevice device;
    IndexedTriangleSetGeometry geometry("quads", makeQuads(2), Vector3(), nullptr, 0.0f);
    ASSERT_TRUE(geometry.createRenderResources(&device));
    RecordingCommandBuffer commands;
    RenderStatistics stats;
    // The second member is the subset index. Subset 1 of the two quads starts at index 6, so a
    // draw that ignored the subset would show up as a start of 0.
    GeometryDrawArgs args{0, 1, &commands, &stats};

    geometry.draw(args);
    // The vertex buffers, the index buffer and the draw are recorded in that order. The checks
    // below rely on these positions.
    ASSERT_EQ(commands.commands.size(), 3u);
    EXPECT_EQ(commands.commands[0].kind, Kind::SetVertexBuffers);
    EXPECT_EQ(commands.commands[0].vertexBuffers, std::vector<IVertexBuffer*>{geometry.getVertexBuffer()});
    EXPECT_EQ(commands.commands[0].declaration, geometry.getVertexDeclaration());
    EXPECT_EQ(commands.commands[1].kind, Kind::SetIndexBuffer);
    EXPECT_EQ(commands.commands[1].indexBuffer, geometry.getIndexBuffer());
    EXPECT_EQ(commands.commands[2].kind, Kind::Draw);
    EXPECT_EQ(commands.commands[2].count, 6u);
    EXPECT_EQ(commands.commands[2].start, 6u);
    EXPECT_EQ(commands.commands[2].type, PRIMITIVE_TRIANGLE_LIST);
    EXPECT_EQ(stats.drawCalls, 1u);
    // Six indices make two triangles. The vertex statistic takes the subset's four vertices, not
    // its six indices.
    EXPECT_EQ(stats.primitives, 2u);
    EXPECT_EQ(stats.vertices, 4u);

    // The instanced draw starts at the subset's first index; the instances start at 0.
    commands.commands.clear();
    geometry.drawInstanced(args, 5);
    ASSERT_EQ(commands.commands.size(), 3u);
    const RecordingCommandBuffer::Command& draw = commands.commands[2];
    EXPECT_EQ(draw.kind, Kind::DrawInstanced);
    EXPECT_EQ(draw.count, 6u);
    EXPECT_EQ(draw.start, 6u);
    EXPECT_EQ(draw.instanceCount, 5u);
    EXPECT_EQ(draw.baseInstance, 0u);
    EXPECT_EQ(stats.drawCalls, 2u);
    // The statistics add up over calls. Five instances of two triangles on top of the earlier 2
    // give 12, and five times four vertices on top of 4 give 24, while the instanced call counts
    // as one draw.
    EXPECT_EQ(stats.primitives, 12u);
    EXPECT_EQ(stats.vertices, 24u);

    commands.commands.clear();
    // Subset 2 is one past the end of a two-quad mesh. Both draw calls must then record nothing,
    // not even the buffer bindings.
    args.subsetIndex = 2;
    geometry.draw(args);
    geometry.drawInstanced(args, 3);
    EXPECT_TRUE(commands.commands.empty());
    // The argument caps the answer: a mesh of two subsets reports 2 when asked with 8 and 1 when
    // asked with 1.
    EXPECT_EQ(geometry.getNumSubsets(8), 2u);
    EXPECT_EQ(geometry.getNumSubsets(1), 1u);
    EXPECT_EQ(geometry.getSubsetMaterialIndex(1), 1u);
    EXPECT_FLOAT_EQ(geometry.getUvDensity(1, 0), 1.5f);
    EXPECT_TRUE(geometry.supportsInstancing());
}

TEST(IndexedTriangleSetGeometryTest, DeviceBuffersHoldThePackedVerticesAndIndicesOfTheirWidth)
{
    struct Case
    {
        uint32_t vertices;
        uint32_t indexBytes;
    };
    // 65536 vertices still take 16-bit indices.
    const Case cases[] = {{4, 2}, {65536, 2}, {65537, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        auto set = std::make_unique<IndexedTriangleSet>();
        set->allocateVertices(c.vertices, TriangleSet::FormatNormals);
        set->allocateIndices(6);
        // The six indices cycle through the last three vertices, so the highest index of the mesh
        // really occurs. With 65536 vertices it is 65535, which just fits 16 bits; with 65537 it
        // is 65536, which does not.
        for (uint32_t i = 0; i < 6; ++i)
            set->setIndex(c.vertices - 1 - i % 3, i);
        NullRenderDevice device;
        IndexedTriangleSetGeometry geometry("mesh", std::move(set), Vector3(), nullptr, 0.0f);
        EXPECT_EQ(geometry.getStreamingState(), Streamable::StateNotStarted);
        ASSERT_TRUE(geometry.createRenderResources(&device));
        // Position, normal slot and the first texture coordinates every mesh gets.
        EXPECT_EQ(device.getVertexBufferMemory(), c.vertices * (12u + 8u + 4u));
        // Six indices take 12 bytes at two bytes each and 24 bytes at four.
        EXPECT_EQ(device.getIndexBufferMemory(), 6 * c.indexBytes);
        EXPECT_EQ(geometry.getVertexAttributeMask(), 0x25);
        EXPECT_TRUE(geometry.getIndexedTriangleSet()->isMarkedGpuOnly());
        // Releasing the buffers also puts the streaming state back to its start, so the geometry
        // can be created again.
        geometry.releaseRenderResources();
        EXPECT_EQ(device.getVertexBufferMemory(), 0u);
        EXPECT_EQ(geometry.getStreamingState(), Streamable::StateNotStarted);
    }
}

TEST(IndexedTriangleSetGeometryTest, AMeshWithoutTrianglesLogsAndIsStillBuilt)
{
    struct Case
    {
        uint32_t vertices;
        uint32_t indices;
    };
    // Missing vertices, missing indices or both count as having no triangles.
    for (const Case& c : {Case{0, 0}, Case{3, 0}, Case{0, 3}}) {
        auto set = std::make_unique<IndexedTriangleSet>();
        if (c.vertices != 0)
            set->allocateVertices(c.vertices, 0);
        if (c.indices != 0)
            set->allocateIndices(c.indices);
        NullRenderDevice device;
        // The message is logged while the geometry is constructed, so the capture has to exist
        // before it.
        test::LogCapture log;
        IndexedTriangleSetGeometry geometry("empty", std::move(set), Vector3(), nullptr, 0.0f);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Mesh 'empty' has zero triangles.\n"});
        EXPECT_TRUE(geometry.createRenderResources(&device));
        EXPECT_EQ(geometry.getStreamingState(), Streamable::StateFinished);
    }
}

TEST(IndexedTriangleSetGeometryTest, StreamsThroughItsQueueOnceAndClonesUnderANewName)
{
    NullRenderDevice device;
    StreamQueue queue;
    // The constructor enters the geometry into the queue by itself. The vector and the 4 are the
    // centre and radius of its bounding sphere, which the clone is checked for below.
    IndexedTriangleSetGeometry tree("tree", makeQuads(1), Vector3(1, 2, 3), &queue, 4.0f);
    EXPECT_TRUE(queue.contains(&tree));
    EXPECT_FALSE(tree.isRegistered());
    EXPECT_TRUE(tree.isOfClass(EntityClassId::Geometry));
    EXPECT_EQ(tree.getKindFlags(), Geometry::KindIndexedTriangleSet);
    queue.markEnd();
    queue.setClosed(true);
    bool didWork = false;
    // With the end marked and the queue closed, the call that streams the last entry returns false
    // although it did work. The separate flag tells these two facts apart.
    EXPECT_FALSE(queue.processNext(&device, nullptr, nullptr, didWork));
    EXPECT_TRUE(didWork);
    EXPECT_EQ(tree.getStreamingState(), Streamable::StateFinished);
    const uint32_t memory = device.getVertexBufferMemory();
    // Creating the resources of a finished geometry succeeds without allocating, as the unchanged
    // memory count shows.
    EXPECT_TRUE(tree.createRenderResources(&device));
    EXPECT_EQ(device.getVertexBufferMemory(), memory);

    tree.setAttachments(std::make_unique<Geometry::AttachmentTable>());
    std::unique_ptr<IndexedTriangleSetGeometry> clone = tree.clone(nullptr);
    EXPECT_STREQ(clone->getName(), "tree_clone");
    // The clone has a triangle set of its own with the same contents.
    EXPECT_NE(clone->getTriangleSet(), tree.getTriangleSet());
    EXPECT_EQ(clone->getIndexedTriangleSet()->getNumIndices(), 6u);
    EXPECT_EQ(clone->getBoundingVolume()->getCenter().y, 2.0f);
    EXPECT_EQ(clone->getBoundingVolume()->getRadius(), 4.0f);
    // Attachments stay behind with the source, and the clone has yet to create its buffers.
    EXPECT_EQ(clone->getAttachments(), nullptr);
    EXPECT_EQ(clone->getStreamingState(), Streamable::StateNotStarted);

    // Resetting drops the device buffers as well as the state.
    tree.resetStreaming();
    EXPECT_EQ(tree.getVertexBuffer(), nullptr);
    EXPECT_EQ(tree.getStreamingState(), Streamable::StateNotStarted);
}

TEST(IndexedTriangleSetGeometryTest, WithoutARadiusTheSphereEnclosesThePositions)
{
    // A radius of 0 asks for a sphere computed from the positions. Three quads cover x from 0 to 3
    // and z from 0 to 1, and the outer corners of that strip are the points tested.
    IndexedTriangleSetGeometry geometry("quads", makeQuads(3), Vector3(), nullptr, 0.0f);
    const BoundingVolume* volume = geometry.getBoundingVolume();
    ASSERT_NE(volume, nullptr);
    for (const Vector3& corner : {Vector3(0, 0, 0), Vector3(3, 0, 1), Vector3(0, 0, 1), Vector3(3, 0, 0)})
        EXPECT_TRUE(volume->containsPoint(corner));
}

TEST(GeometryTest, SkinningModeFollowsTheTriangleSetFormat)
{
    struct Case
    {
        uint32_t format;
        int32_t mode;
    };
    // By these cases bit 0x40 makes a mesh skinned, and 0x100 turns four weights into a single
    // one. On its own 0x100 has no effect.
    const Case cases[] = {{0x1, Geometry::SkinningNone},
                          {0x41, Geometry::SkinningFourWeights},
                          {0x140, Geometry::SkinningSingleWeight},
                          {0x100, Geometry::SkinningNone}};
    for (const Case& c : cases) {
        auto set = std::make_unique<IndexedTriangleSet>();
        set->allocateVertices(3, c.format);
        IndexedTriangleSetGeometry geometry("skin", std::move(set), Vector3(), nullptr, 1.0f);
        EXPECT_EQ(geometry.getSkinningMode(), c.mode) << c.format;
    }
}

TEST(GeometryTest, AttachmentsStayWhileEntriesAreLeft)
{
    // Scales are keyed in steps of 1/40. A scale of 0.0125 is half a step and rounds up to 1, so
    // scales closer together than a step can end up with the same key.
    EXPECT_EQ(Geometry::AttachmentKey::quantize(1.0f), 40);
    EXPECT_EQ(Geometry::AttachmentKey::quantize(0.0125f), 1);
    // Scales read from files: huge and non-finite ones still give a defined key (UBSan).
    EXPECT_EQ(Geometry::AttachmentKey::quantize(-6.6e36f), -1073741824);
    // The bounds are plus and minus 2^30. Converting a float outside the integer's range is
    // undefined in C++, so the value has to be limited before the cast; NaN has no order and
    // becomes 0.
    EXPECT_EQ(Geometry::AttachmentKey::quantize(INFINITY), 1073741824);
    EXPECT_EQ(Geometry::AttachmentKey::quantize(NAN), 0);
    TestDynamicGeometry geometry;
    auto table = std::make_unique<Geometry::AttachmentTable>();
    Geometry::Attachment block;
    block.data = std::make_unique<uint8_t[]>(8);
    block.size = 8;
    table->emplace(Geometry::AttachmentKey::fromScale(Vector3(1, 1, 1), 0), std::move(block));
    geometry.setAttachments(std::move(table));
    // Clearing keeps a table that still has entries. Once the table is empty, the second call
    // below drops it.
    geometry.clearAttachments();
    ASSERT_NE(geometry.getAttachments(), nullptr);
    EXPECT_EQ(geometry.getAttachments()->begin()->first.qx, 40);
    geometry.getAttachments()->clear();
    geometry.clearAttachments();
    EXPECT_EQ(geometry.getAttachments(), nullptr);
}

TEST(GeometryTest, DirtyListenersAreToldInOrderAndRemovedOnce)
{
    TestDynamicGeometry geometry;
    EXPECT_EQ(geometry.getKindFlags(), Geometry::KindDynamic);
    CountingListener twice;
    CountingListener never;
    geometry.addBoundingVolumeDirtyListener(&twice);
    // The same listener may be registered twice and is then told twice per notification.
    geometry.addBoundingVolumeDirtyListener(&twice);
    // Removing a listener that was not added leaves the list at two.
    geometry.removeBoundingVolumeDirtyListener(&never);
    EXPECT_EQ(geometry.getNumBoundingVolumeDirtyListeners(), 2u);
    geometry.notifyBoundingVolumeDirty();
    EXPECT_EQ(twice.calls, 2);
    geometry.removeBoundingVolumeDirtyListener(&twice);
    geometry.notifyBoundingVolumeDirty();
    // One removal took away one of the two registrations, so the count goes from 2 to 3 and not to
    // 4.
    EXPECT_EQ(twice.calls, 3);
    EXPECT_EQ(never.calls, 0);
}

namespace
{
std::unique_ptr<Spline> makeSpline(bool cubic, bool closed)
{
    std::unique_ptr<Spline> spline;
    if (cubic)
        spline = std::make_unique<CubicSpline>(closed);
    else
        spline = std::make_unique<LinearSpline>(closed);
    // Four corners of a 10 by 10 square with one raised to height 2, so the bounds have extent on
    // all three axes.
    const Vector3 cvs[4] = {{0, 0, 0}, {10, 0, 0}, {10, 2, 10}, {0, 0, 10}};
    spline->setCVs(4, cvs);
    spline->update();
    return spline;
}
} // namespace

TEST(SplineGeometryTest, ALineStripOf32SamplesPerSegment)
{
    struct Case
    {
        bool cubic;
        bool closed;
        uint32_t vertices;
    };
    // The counts are 5 x 32 + 1 = 161 for a closed spline and 4 x 32 + 1 = 129 for an open one.
    // The extra vertex ends the strip, and the kind of curve makes no difference.
    const Case cases[] = {{true, true, 161}, {true, false, 129}, {false, true, 161}, {false, false, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        NullRenderDevice device;
        StreamQueue queue;
        SplineGeometry geometry("spline", makeSpline(c.cubic, c.closed), &queue);
        EXPECT_TRUE(geometry.isRegistered());
        EXPECT_TRUE(geometry.isOfClass(EntityClassId::SplineGeometry));
        EXPECT_EQ(geometry.getKindFlags(), Geometry::KindSpline);
        EXPECT_EQ(geometry.getVertexAttributeMask(), 45);
        // The geometry has no subset before streaming has produced its vertices.
        EXPECT_EQ(geometry.getNumSubsets(8), 0u);
        ASSERT_TRUE(geometry.stream(&device, nullptr, nullptr));
        ASSERT_EQ(geometry.getNumSubsets(8), 1u);
        EXPECT_EQ(geometry.getSubsetVertexCount(0), c.vertices);
        EXPECT_EQ(geometry.getSubsetPrimitiveType(0), PRIMITIVE_LINE_STRIP);
        // A vertex takes 24 bytes, so the closed strip needs 161 x 24 = 3864.
        EXPECT_EQ(device.getVertexBufferMemory(), c.vertices * 24);

        RecordingCommandBuffer commands;
        RenderStatistics stats;
        geometry.draw(GeometryDrawArgs{0, 0, &commands, &stats});
        ASSERT_EQ(commands.commands.size(), 3u);
        // The strip is drawn without indices, yet an index buffer binding is still recorded, with
        // null.
        EXPECT_EQ(commands.commands[1].indexBuffer, nullptr);
        EXPECT_EQ(commands.commands[2].count, c.vertices);
        EXPECT_EQ(commands.commands[2].start, 0u);
        EXPECT_EQ(commands.commands[2].type, PRIMITIVE_LINE_STRIP);
        // For a line strip the primitive statistic equals the number of vertices, not the number
        // of lines.
        EXPECT_EQ(stats.primitives, c.vertices);
    }
}

TEST(SplineGeometryTest, TheBoundingSphereSpansTheControlVertices)
{
    for (bool closed : {false, true}) {
        SplineGeometry geometry("spline", makeSpline(true, closed), nullptr);
        const BoundingVolume* volume = geometry.getBoundingVolume();
        ASSERT_NE(volume, nullptr);
        EXPECT_FLOAT_EQ(volume->getCenter().x, 5.0f);
        EXPECT_FLOAT_EQ(volume->getCenter().y, 1.0f);
        EXPECT_FLOAT_EQ(volume->getCenter().z, 5.0f);
        // The centre is the middle of the control vertices' box, (5, 1, 5). A corner lies sqrt(25
        // + 1 + 25) = sqrt(51) away, about 7.14, and the factor of 1.2 widens that to about 8.57.
        EXPECT_FLOAT_EQ(volume->getRadius(), 1.2f * std::sqrt(51.0f));
    }
    // The source is a temporary that is gone after this statement, so the clone must own its
    // spline. Unlike the triangle mesh, it keeps the name without a suffix.
    std::unique_ptr<SplineGeometry> clone = SplineGeometry("spline", makeSpline(true, true), nullptr).clone(nullptr);
    EXPECT_STREQ(clone->getName(), "spline");
    EXPECT_EQ(clone->getSpline()->getNumCVs(), 4u);
    EXPECT_TRUE(clone->getSpline()->isClosed());
}
