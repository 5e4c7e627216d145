/*
 * Checks the height-map terrain from its index strips up to its draw calls. The strip tests call
 * static functions and need no terrain; the others build one through make(), which loads samples,
 * cuts patches and applies the height map in that order. Rendering is checked against a recording
 * device: stream() fills its buffers, draws land in its command buffer, and the tests read both
 * back. Many expected numbers follow from the patch size P: neighbouring patches share a border
 * row, so a patch spans P - 1 cells.
 */
#include "engine/terrain/GeoMipMappingTerrain.h"

#include "base/math/BoundingSphere.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/resource/StreamQueue.h"
#include "engine/terrain/GeoMipMappingTerrainPatch.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace
{
using Strip = std::unique_ptr<uint16_t[]>;

// Copies the built array into a vector so that tests can compare and search it. A count of 0 gives
// an empty vector even if no array was allocated, since adding 0 to a null pointer is defined.
std::vector<uint16_t> strip(uint32_t lod, uint32_t p)
{
    Strip indices;
    const uint32_t count = GeoMipMappingTerrainPatch::buildStripIndices(lod, p, indices);
    return std::vector<uint16_t>(indices.get(), indices.get() + count);
}

// A triangle as its sorted corners, each corner (x, y, z) in grid units.
using Corner = std::array<int64_t, 3>;
using Triangle = std::array<Corner, 3>;
// Corners are ordered by x, then y, then z, so two triangles with the same corners compare equal
// whatever corner they start from. Winding is lost and therefore not compared.
Triangle sorted(Triangle t)
{
    std::sort(t.begin(), t.end());
    return t;
}

// Counts notifications without looking at which geometry sent them, so a test that must tell
// patches apart needs one listener per patch.
class CountingListener : public DynamicGeometry::BoundingVolumeDirtyListener
{
public:
    void onBoundingVolumeDirty(DynamicGeometry*) override { ++count; }
    int count = 0;
};

class GeoMipMappingTerrainTest : public ::testing::Test
{
protected:
    // A terrain of side x side samples, cut into patches of p and applied.
    void make(uint32_t side, uint32_t p, const std::vector<uint16_t>& samples = {}, float maxLodDistance = 400.0f)
    {
        // A second make() in a test replaces the terrain, so patch pointers taken from the earlier
        // one must not be used afterwards.
        m_terrain = std::make_unique<GeoMipMappingTerrain>(&m_queue);
        m_terrain->setUnitsPerPixel(2.0f);
        // With this scale a 16-bit sample is its own height in world units: a sample of 900 lies
        // at y = 900, which the bounds tests rely on.
        m_terrain->setHeightScale(65535.0f);
        // An empty vector stands for a flat field of zeros. The ASSERT macros return from the
        // enclosing function, which is why make() is void; a failure ends make() itself, not the
        // calling test.
        ASSERT_TRUE(terraintest::loadSamples(*m_terrain, m_folder,
                                             samples.empty() ? std::vector<uint16_t>(size_t(side) * side, 0) : samples,
                                             side));
        ASSERT_TRUE(m_terrain->createPatches(p, &m_queue));
        ASSERT_TRUE(m_terrain->applyHeightMap(true, true, maxLodDistance));
    }
    void addDrawableLayer()
    {
        // stream() fails on a terrain without a layer, so tests that expect buffers call this
        // first. Only the distance map is written as a real file, 4 x 4 samples of zero; the other
        // textures are mere names here.
        const std::string distance = m_folder.file("distance.png");
        ASSERT_TRUE(terraintest::writeSamples(distance, std::vector<uint16_t>(16, 0), 4));
        ASSERT_TRUE(m_terrain->addLayer("grass", "d.png", "n.png", "w.png", distance.c_str(), {}, 0, 8.0f, 0.0f, 0.5f));
    }

    // Members are destroyed in reverse order, so the terrain goes before the queue whose address
    // it was given. Keep m_terrain last.
    test::ServedFolder m_folder;
    StreamQueue m_queue;
    std::unique_ptr<GeoMipMappingTerrain> m_terrain;
};

TEST(GeoMipMappingStripTest, LodStepsAndStripLengths)
{
    // The pairs fit log2(P - 1) - 1, not below 0: 17 gives 4 - 1 = 3. 193 shows the rounding, as
    // log2(192) is about 7.58 and 6.58 becomes 7.
    const uint32_t numLods[][2] = {{2, 0}, {3, 0}, {5, 1}, {17, 3}, {33, 4}, {65, 5}, {129, 6}, {193, 7}, {257, 7}};
    for (const auto& c : numLods)
        EXPECT_EQ(GeoMipMappingTerrain::computeNumLods(c[0]), c[1]) << c[0];

    // With n cells per side a strip has 2n(n + 1) indices plus 2 between neighbouring rows: n = 16
    // gives 544 + 30 = 574. From LOD 4 on the step is held at 16, one cell of 4 indices.
    const uint32_t counts17[] = {574, 158, 46, 14, 4, 4, 4};
    for (uint32_t lod = 0; lod < 7; ++lod)
        EXPECT_EQ(strip(lod, 17).size(), counts17[lod]) << lod;
    // The pair 5, 3 in the middle joins the two rows: it repeats the last index of the first row
    // and the first of the second. The four triangles that touch the join have a repeated corner
    // and no area, leaving 8 real ones of 12.
    EXPECT_EQ(strip(0, 3), (std::vector<uint16_t>{0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8}));
    // Nothing to build, and no division by zero.
    EXPECT_TRUE(strip(0, 0).empty());
    EXPECT_TRUE(strip(0, 1).empty());
}

TEST(GeoMipMappingStripTest, StripsStayInsideTheGridAndCoverItOnce)
{
    for (uint32_t p : {2u, 3u, 4u, 17u, 20u, 65u, 100u, 256u})
        for (uint32_t lod = 0; lod < 7; ++lod) {
            const std::vector<uint16_t> indices = strip(lod, p);
            // One cell takes four indices, the least a patch can have. This must be an ASSERT,
            // because max_element on an empty vector returns end(), which may not be dereferenced.
            ASSERT_GE(indices.size(), 4u) << p << " " << lod;
            const uint32_t largest = *std::max_element(indices.begin(), indices.end());
            EXPECT_LT(largest, p * p) << p << " " << lod;
            // 256 x 256 vertices are numbered 0 to 65535, which just fills uint16_t; step 1 also
            // reaches the far corner.
            if (p == 256 && lod == 0) {
                EXPECT_EQ(largest, 65535u);
            }
            // Where the step divides P - 1, the real triangles are two per cell, none twice.
            uint32_t s = 1u << lod;
            // Halves an oversized step until it fits: for P = 17 and LOD 6, 64 becomes 32, then
            // 16. P is at least 2 here, so the loop ends at 1 at the latest.
            while (s > p - 1)
                s /= 2;
            // P = 4 at LOD 1 has 3 cells and a step of 2, so the simple cell count does not hold;
            // such cases get only the range checks above.
            if ((p - 1) % s != 0)
                continue;
            std::set<std::array<uint16_t, 3>> triangles;
            for (size_t i = 2; i < indices.size(); ++i) {
                std::array<uint16_t, 3> t = {indices[i - 2], indices[i - 1], indices[i]};
                // Triangles with a repeated index only join rows and would upset the count.
                if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
                    continue;
                // Sorting makes a triangle equal to itself in any corner order. A repeated one
                // then fails the insert, and a missing one shows in the count below.
                std::sort(t.begin(), t.end());
                EXPECT_TRUE(triangles.insert(t).second) << p << " " << lod;
            }
            const size_t n = (p - 1) / s;
            EXPECT_EQ(triangles.size(), 2 * n * n) << p << " " << lod;
        }
}

// Bullet's height field, PHY_SHORT with its default quad edges, splits each cell along the
// same diagonal as the terrain: the LOD-0 strip's triangles are its triangles.
TEST_F(GeoMipMappingTerrainTest, LodZeroTrianglesAreBulletsHeightfieldTriangles)
{
    constexpr uint32_t P = 17;
    std::vector<uint16_t> samples = terraintest::randomSamples(P, 11);
    // Keeps heights within 0 to 999, inside the 0 to 1000 range given to the Bullet shape and well
    // within a signed short.
    for (uint16_t& s : samples)
        s %= 1000;
    make(P, P, samples);

    std::set<Triangle> ours;
    const std::vector<uint16_t> indices = strip(0, P);
    for (size_t i = 2; i < indices.size(); ++i) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = indices[i - 2 + k];
            // Vertices are numbered row by row, v = x + z * P: 20 is x = 3, z = 1.
            const uint32_t x = v % P, z = v / P;
            t[k] = {int64_t(x), int64_t(m_terrain->getHeightSample(x, z)), int64_t(z)};
        }
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        ours.insert(sorted(t));
    }

    // Bullet keeps the pointer to this data rather than a copy, so the vector must outlive the
    // shape.
    std::vector<short> heights(samples.begin(), samples.end());
    // The 1 before PHY_SHORT makes y the up axis; the final false leaves the quad edges unflipped,
    // which decides the diagonal being compared.
    btHeightfieldTerrainShape shape(static_cast<int>(P), static_cast<int>(P), heights.data(), 1.0f, 0.0f, 1000.0f, 1, PHY_SHORT, false);
    struct Collector : btTriangleCallback
    {
        std::set<Triangle> triangles;
        void processTriangle(btVector3* v, int, int) override
        {
            // Bullet centres the field on its box: undo that to get grid units.
            Triangle t;
            // The box spans 0 to 16 in x and z and 0 to 1000 in y, so its centre is (8, 500, 8): a
            // corner at (-8, -500, -8) becomes (0, 0, 0). Rounding removes float noise before the
            // exact comparison.
            for (int k = 0; k < 3; ++k)
                t[k] = {int64_t(std::lround(v[k].x() + 8.0f)), int64_t(std::lround(v[k].y() + 500.0f)),
                        int64_t(std::lround(v[k].z() + 8.0f))};
            triangles.insert(sorted(t));
        }
    } bullet;
    // The query box is far larger than the field, so no triangle is culled.
    shape.processAllTriangles(&bullet, btVector3(-1e6f, -1e6f, -1e6f), btVector3(1e6f, 1e6f, 1e6f));
    // 2 x 16 x 16 triangles. The count also rules out two empty sets passing as equal.
    EXPECT_EQ(ours.size(), 512u);
    EXPECT_EQ(ours, bullet.triangles);
}

TEST_F(GeoMipMappingTerrainTest, PatchGridNeighboursAndRefusedSizes)
{
    make(1025, 17);
    ASSERT_EQ(m_terrain->getPatchesPerSide(), 64u);
    EXPECT_EQ(m_terrain->getNumLods(), 3u);
    // One entry for the terrain itself and one for each of the (1024 / 16)^2 = 4096 patches.
    EXPECT_EQ(m_queue.getNumEntries(), 1u + 64u * 64u);
    const GeoMipMappingTerrainPatch* corner = m_terrain->getPatch(63, 63);
    EXPECT_EQ(corner->getX() * 16, 1008u);
    EXPECT_EQ(corner->getX() * 16 + 16, 1024u);
    EXPECT_NE(corner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourMinusZ), nullptr);
    EXPECT_EQ(corner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourMinusZ), m_terrain->getPatch(63, 62));
    EXPECT_EQ(corner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourMinusX), m_terrain->getPatch(62, 63));
    EXPECT_EQ(corner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourPlusZ), nullptr);
    EXPECT_EQ(corner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourPlusX), nullptr);
    const GeoMipMappingTerrainPatch* inner = m_terrain->getPatch(5, 7);
    EXPECT_EQ(inner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourPlusX), m_terrain->getPatch(6, 7));
    EXPECT_EQ(inner->getNeighbour(GeoMipMappingTerrainPatch::NeighbourPlusZ), m_terrain->getPatch(5, 8));
    EXPECT_TRUE(corner->getKindFlags() & Geometry::KindTerrainPatch);
    EXPECT_TRUE(corner->getKindFlags() & Geometry::KindDynamic);
    EXPECT_EQ(corner->getVertexAttributeMask(), 1);
    EXPECT_TRUE(corner->supportsInstancing());
    const auto* set = dynamic_cast<const IndexedTriangleSet*>(corner->getTriangleSet());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getNumSubsets(), 0u);
    EXPECT_STREQ(corner->getName(), "untitledTerrainPatch");

    // A refused size also drops the patches made before, so the checks on corner and inner have to
    // come first.
    for (uint32_t refused : {0u, 257u, 1000u}) {
        test::LogCapture log;
        EXPECT_FALSE(m_terrain->createPatches(refused, &m_queue));
        EXPECT_EQ(m_terrain->getPatchesPerSide(), 0u);
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors.back(), "Error: Terrain patch size " + std::to_string(refused) + " is not supported.\n");
    }
    EXPECT_EQ(m_queue.getNumEntries(), 1u);
    // Size 1 spans no cells: it is accepted, but yields no patches.
    EXPECT_TRUE(m_terrain->createPatches(1, &m_queue));
    EXPECT_EQ(m_terrain->getPatchesPerSide(), 0u);
    EXPECT_TRUE(m_terrain->createPatches(256, &m_queue));
    // Only whole patches count: 1024 / 255 gives 4, covering 1020 cells.
    EXPECT_EQ(m_terrain->getPatchesPerSide(), 4u);

    make(9, 17);
    // 8 cells cannot hold a patch of 16, yet createPatches() still succeeds, as make() asserts.
    EXPECT_EQ(m_terrain->getPatchesPerSide(), 0u);
}

TEST_F(GeoMipMappingTerrainTest, BoundsAndLodSelection)
{
    std::vector<uint16_t> samples(33 * 33, 100);
    // Sample x = 3, z = 5 lies inside patch (0, 0), which covers samples 0 to 16 on both axes.
    samples[3 + 5 * 33] = 900;
    make(33, 17, samples, 400.0f);
    const GeoMipMappingTerrainPatch* patch = m_terrain->getPatch(0, 0);
    const auto* sphere = dynamic_cast<const BoundingSphere*>(patch->getBoundingVolume());
    ASSERT_NE(sphere, nullptr);
    // h = 8, half = 16, unitsPerPixel 2, heights 100 .. 900.
    EXPECT_FLOAT_EQ(patch->getCenter().x, 2.0f * (8 - 16));
    EXPECT_FLOAT_EQ(patch->getCenter().y, 500.0f);
    EXPECT_FLOAT_EQ(patch->getCenter().z, 2.0f * (8 - 16));
    // The half extents are 8 samples x 2 units = 16 in x and z, and (900 - 100) / 2 = 400 in y.
    EXPECT_FLOAT_EQ(patch->getRadius(), std::sqrt(2.0f * 16.0f * 16.0f + 400.0f * 400.0f));
    EXPECT_FLOAT_EQ(sphere->getRadius(), patch->getRadius());

    const Vector3 c = patch->getCenter();
    const float r = patch->getRadius();
    const float scale = 0.5f;
    const float range = 400.0f * scale;
    // Inside 0.9 x radius: the finest; at and beyond the range: numLods (3).
    EXPECT_EQ(patch->computeLodLevel(c.x + 0.8f * r, c.y, c.z, scale), 0u);
    // The factor 1.0001 keeps the distance clear of the limit, where float rounding could still
    // give LOD 2.
    EXPECT_EQ(patch->computeLodLevel(c.x, c.y, c.z + 0.9f * r + range * 1.0001f, scale), 3u);
    EXPECT_EQ(patch->computeLodLevel(c.x, c.y + 0.9f * r + 10.0f * range, c.z, scale), 3u);
    EXPECT_EQ(patch->computeLodLevel(c.x + 0.9f * r + 0.5f * range, c.y, c.z, scale), 1u);
    EXPECT_EQ(patch->computeLodLevel(c.x + 0.9f * r + 0.7f * range, c.y, c.z, scale), 2u);
    // No range at all: the coarsest outside, the finest inside, never a division by zero.
    EXPECT_EQ(patch->computeLodLevel(c.x + r + 1.0f, c.y, c.z, 0.0f), 3u);
    EXPECT_EQ(patch->computeLodLevel(c.x, c.y, c.z, 0.0f), 0u);

    // Seven steps would reach LOD 7, which has no strip.
    make(513, 193);
    ASSERT_EQ(m_terrain->getNumLods(), 7u);
    // The patch is fetched anew, since the earlier pointer belonged to the terrain that make()
    // replaced.
    EXPECT_EQ(m_terrain->getPatch(0, 0)->computeLodLevel(1e7f, 0, 0, 1.0f), 6u);
}

TEST_F(GeoMipMappingTerrainTest, NeighbourLodsPackOnlyCoarserNeighbours)
{
    make(33, 9, {}, 40.0f);
    ASSERT_EQ(m_terrain->getPatchesPerSide(), 4u);
    const GeoMipMappingTerrainPatch* middle = m_terrain->getPatch(1, 1);
    // Patches are 8 cells x 2 units = 16 wide, so a viewer 20 away in x is 4 from the centre of
    // the x + 1 patch and 36 from that of x - 1.
    const Vector3 c = middle->getCenter();
    // The viewer just beyond the x + 1 side: that neighbour is finest, x - 1 coarsest.
    const float vx = c.x + 20.0f, vy = c.y, vz = c.z;
    const auto lodOf = [&](uint32_t x, uint32_t z) { return m_terrain->getPatch(x, z)->computeLodLevel(vx, vy, vz, 1.0f); };
    const uint32_t own = middle->computeLodLevel(vx, vy, vz, 1.0f);
    const uint32_t minusX = lodOf(0, 1), plusX = lodOf(2, 1), minusZ = lodOf(1, 0), plusZ = lodOf(1, 2);
    // These two guard the setup: without one coarser and one not coarser neighbour, the comparison
    // below would prove little.
    ASSERT_GT(minusX, own);
    ASSERT_LE(plusX, own);
    const auto keep = [own](uint32_t lod) { return lod > own ? lod : 0u; };
    // One byte per side, from the lowest: x - 1, x + 1, z - 1, z + 1. A neighbour that is not
    // coarser leaves its byte at 0.
    const uint32_t expected = keep(minusX) | keep(plusX) << 8 | keep(minusZ) << 16 | keep(plusZ) << 24;
    EXPECT_EQ(middle->computeNeighbourLods(own, false, vx, vy, vz, 1.0f), expected);
    EXPECT_EQ(expected & 0xFF00u, 0u);
    EXPECT_EQ(middle->computeNeighbourLods(own, true, vx, vy, vz, 1.0f), 0u);
    // Compared against a coarser own LOD, nothing is coarser.
    EXPECT_EQ(middle->computeNeighbourLods(3, false, vx, vy, vz, 1.0f), 0u);
    // A corner patch has two neighbours; the missing ones give 0.
    const GeoMipMappingTerrainPatch* corner = m_terrain->getPatch(0, 0);
    // Its own LOD is passed as 0 and the viewer is far away, so a neighbour that exists would
    // count as coarser; the bytes checked are those of the absent x - 1 and z - 1 sides.
    const uint32_t packed = corner->computeNeighbourLods(0, false, -1000.0f, 0.0f, -1000.0f, 1.0f);
    EXPECT_EQ(packed & 0xFFu, 0u);
    EXPECT_EQ(packed >> 16 & 0xFFu, 0u);
}

TEST_F(GeoMipMappingTerrainTest, AnEditRefreshesThePatchesSharingItsSamples)
{
    make(65, 17);
    CountingListener listeners[4][4];
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t x = 0; x < 4; ++x)
            m_terrain->getPatch(x, z)->addBoundingVolumeDirtyListener(&listeners[z][x]);
    // Sample (16, 16) is the corner shared by patches (0, 0), (1, 0), (0, 1) and (1, 1), so
    // exactly those four must report, once each.
    m_terrain->setHeightAtSample(16, 16, 3000.0f);
    m_terrain->updateHeightRegion(16, 16, 1, 1);
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(listeners[z][x].count, x <= 1 && z <= 1 ? 1 : 0) << x << " " << z;
    // Heights now run from 0 to 3000, so the middle is 1500.
    EXPECT_FLOAT_EQ(m_terrain->getPatch(1, 1)->getCenter().y, 1500.0f);
    // Entirely outside: nothing.
    m_terrain->updateHeightRegion(-10, -10, 2, 2);
    EXPECT_EQ(listeners[0][0].count, 1);
    // The listeners are locals and die before the fixture's terrain, so the patches must let go of
    // their addresses first.
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t x = 0; x < 4; ++x)
            m_terrain->getPatch(x, z)->removeBoundingVolumeDirtyListener(&listeners[z][x]);
}

TEST_F(GeoMipMappingTerrainTest, StreamingMakesTheSharedBuffersOnce)
{
    make(33, 17);
    addDrawableLayer();
    test::RecordingRenderDevice device;
    EXPECT_EQ(m_terrain->getStreamingState(), 0);
    EXPECT_TRUE(m_terrain->stream(&device, nullptr, nullptr));
    EXPECT_EQ(m_terrain->getStreamingState(), 3);
    EXPECT_EQ(device.vertexBufferNames, std::vector<std::string>{"GeoMipMappingTerrainPatch"});
    // One vertex buffer shared by the patches and seven index buffers, one per LOD.
    EXPECT_EQ(*device.liveBuffers, 8);
    ASSERT_EQ(device.vertexDeclarationDescs.size(), 1u);
    EXPECT_EQ(device.vertexDeclarationDescs[0].numStreams, 1u);
    EXPECT_EQ(device.vertexDeclarationDescs[0].attributes[BX_ATTR_POSITION].format, uint32_t(VERTEX_FORMAT_SHORT2));
    auto* vertices = dynamic_cast<test::RecordedVertexBuffer*>(m_terrain->getPatchVertexBuffer());
    ASSERT_NE(vertices, nullptr);
    ASSERT_EQ(vertices->bytes.size(), 17u * 17u * 4u);
    uint16_t vertex[2];
    // A vertex is two 16-bit numbers, 4 bytes: number 5 * 17 + 3 must hold its own grid position,
    // x = 3 and z = 5.
    std::memcpy(vertex, vertices->bytes.data() + (5 * 17 + 3) * 4, 4);
    EXPECT_EQ(vertex[0], 3);
    EXPECT_EQ(vertex[1], 5);
    const uint32_t counts[] = {574, 158, 46, 14, 4, 4, 4};
    for (uint32_t lod = 0; lod < 7; ++lod) {
        const auto& entry = m_terrain->getLodIndexBuffer(lod);
        EXPECT_EQ(entry.indexCount, counts[lod]);
        auto* buffer = dynamic_cast<test::RecordedIndexBuffer*>(entry.buffer.get());
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->bytes.size(), counts[lod] * 2u);
    }
    EXPECT_EQ(m_terrain->getLodIndexBuffer(7).buffer, nullptr);
    // Later steps make nothing again.
    EXPECT_TRUE(m_terrain->stream(&device, nullptr, nullptr));
    EXPECT_EQ(device.vertexBufferNames.size(), 1u);

    // A patch has a streaming state of its own, still 0 although the terrain has finished.
    GeoMipMappingTerrainPatch* patch = m_terrain->getPatch(1, 0);
    EXPECT_EQ(patch->getStreamingState(), 0);
    EXPECT_TRUE(patch->stream(&device, nullptr, nullptr));
    EXPECT_EQ(patch->getStreamingState(), 3);

    RenderStatistics stats;
    GeometryDrawArgs args;
    args.commandBuffer = &device.commandBuffer;
    args.statistics = &stats;
    // The plain draw takes the index buffer of LOD 1 from this. The instanced one, with
    // terrainFlag set, uses LOD 0 although subsetIndex is unchanged.
    args.subsetIndex = 1;
    patch->draw(args);
    args.terrainFlag = 1;
    patch->drawInstanced(args, 3);
    const auto& calls = device.commandBuffer.calls;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, test::RecordedCall::VertexBuffers);
    EXPECT_EQ(calls[0].buffers, std::vector<const void*>{m_terrain->getPatchVertexBuffer()});
    EXPECT_EQ(calls[1].kind, test::RecordedCall::IndexBuffer);
    EXPECT_EQ(calls[1].object, m_terrain->getLodIndexBuffer(1).buffer.get());
    EXPECT_EQ(calls[2].kind, test::RecordedCall::Draw);
    EXPECT_EQ(calls[2].count, 158u);
    EXPECT_EQ(calls[2].start, 0u);
    EXPECT_EQ(calls[2].primitive, PRIMITIVE_TRIANGLE_STRIP);
    EXPECT_EQ(calls[4].object, m_terrain->getLodIndexBuffer(0).buffer.get());
    EXPECT_EQ(calls[5].kind, test::RecordedCall::DrawInstanced);
    EXPECT_EQ(calls[5].count, 574u);
    EXPECT_EQ(calls[5].instances, 3u);
    EXPECT_EQ(stats.drawCalls, 2u);
    // A strip of n indices counts as n - 2 primitives, joins included, times the instances: 156 +
    // 1716 = 1872.
    EXPECT_EQ(stats.primitives, 156u + 572u * 3u);
    EXPECT_EQ(stats.vertices, 158u + 574u * 3u);
}

TEST_F(GeoMipMappingTerrainTest, AFailedStreamLeavesNothingToDrawAndIsNotRepeated)
{
    // The first case fails for want of a layer although the device is willing, the second because
    // the device refuses.
    const struct
    {
        bool layer;
        bool deviceRefuses;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        make(33, 17);
        if (c.layer)
            addDrawableLayer();
        test::RecordingRenderDevice device;
        device.failCreation = c.deviceRefuses;
        EXPECT_FALSE(m_terrain->stream(&device, nullptr, nullptr));
        EXPECT_EQ(m_terrain->getStreamingState(), 4);
        EXPECT_FALSE(m_terrain->hasDeviceObjects());
        EXPECT_EQ(m_terrain->getLodIndexBuffer(0).buffer, nullptr);
        const size_t asked = device.vertexBufferNames.size();
        // With the refusal lifted, the second failure can come only from the remembered state 4,
        // and the unchanged name count shows that no vertex buffer was requested again.
        device.failCreation = false;
        EXPECT_FALSE(m_terrain->stream(&device, nullptr, nullptr));
        EXPECT_EQ(m_terrain->getStreamingState(), 4);
        EXPECT_EQ(device.vertexBufferNames.size(), asked);

        RenderStatistics stats;
        GeometryDrawArgs args;
        args.commandBuffer = &device.commandBuffer;
        args.statistics = &stats;
        // Drawing without buffers must neither record a call nor touch the statistics.
        m_terrain->getPatch(0, 0)->draw(args);
        m_terrain->getPatch(0, 0)->drawInstanced(args, 4);
        EXPECT_TRUE(device.commandBuffer.calls.empty());
        EXPECT_EQ(stats.drawCalls, 0u);
        EXPECT_EQ(stats.primitives, 0u);
        EXPECT_EQ(stats.vertices, 0u);
    }
}

TEST_F(GeoMipMappingTerrainTest, LargestPatchSizeFillsTheSixteenBitIndices)
{
    make(257, 256);
    addDrawableLayer();
    test::RecordingRenderDevice device;
    ASSERT_TRUE(m_terrain->stream(&device, nullptr, nullptr));
    auto* vertices = dynamic_cast<test::RecordedVertexBuffer*>(m_terrain->getPatchVertexBuffer());
    ASSERT_NE(vertices, nullptr);
    // 256 x 256 vertices of 4 bytes each.
    EXPECT_EQ(vertices->bytes.size(), 262144u);
    auto* buffer = dynamic_cast<test::RecordedIndexBuffer*>(m_terrain->getLodIndexBuffer(0).buffer.get());
    ASSERT_NE(buffer, nullptr);
    std::vector<uint16_t> indices(buffer->bytes.size() / 2);
    std::memcpy(indices.data(), buffer->bytes.data(), buffer->bytes.size());
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 65535u);
}
} // namespace
