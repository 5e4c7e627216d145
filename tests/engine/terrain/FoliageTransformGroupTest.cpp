#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/terrain/FoliageCellGeometry.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
TEST(FoliageRandomTableTest, HoldsTheDefaultGeneratorsFirstFloats)
{
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    EXPECT_EQ(&table, &foliageRandomTable());
    const struct
    {
        uint32_t index;
        float value;
    } cases[] = {
        {0, 0.15210596f},   {1, 0.49289817f},   {2, 0.80605000f},   {3, 0.91809130f},
        // Cell (1, 0) starts at (0 ^ (1 << 8)) = 256.
        {256, 0.24627942f}, {257, 0.73359513f}, {258, 0.24551725f}, {259, 0.60166425f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(table[c.index], c.value, 1e-7f) << c.index;
    // Shape and tile picks multiply by counts: no value may reach 1.
    for (float value : table) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

TEST(FoliageRandomTableTest, AgreesBitForBitWithAnIndependentGenerator)
{
    test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string script = dir.file("table.py");
    ASSERT_TRUE(test::writeFile(script, R"PY(
import struct, sys
z, w = 0x0a8dc1ed, 0x1fd3f0f5
out = []
for _ in range(2048):
    z = (36969 * (z & 0xffff) + (z >> 16)) & 0xffffffff
    w = (18000 * (w & 0xffff) + (w >> 16)) & 0xffffffff
    raw = ((z << 16) + w) & 0xffffffff
    out.append(struct.unpack('<I', struct.pack('<f', raw * 2.328306435996595e-10))[0])
sys.stdout.write(' '.join('%08x' % v for v in out))
)PY"));
    int code = -1;
    const std::string printed = test::runCommand(test::python() + " '" + script + "'", &code);
    ASSERT_EQ(code, 0);
    std::istringstream in(printed);
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    for (uint32_t i = 0; i < FoliageRandomTableSize; ++i) {
        std::string word;
        ASSERT_TRUE(in >> word) << i;
        uint32_t bits = 0;
        std::memcpy(&bits, &table[i], sizeof bits);
        EXPECT_EQ(static_cast<uint32_t>(std::stoul(word, nullptr, 16)), bits) << i;
    }
}

// A triangle strip of vertices along x; uv = (x / 16, -x / 16) when withUv.
std::unique_ptr<IndexedTriangleSet> makeRow(const std::vector<float>& xs, bool withUv, float y = 0.0f)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    const auto n = static_cast<uint32_t>(xs.size());
    set->allocateVertices(n, withUv ? TriangleSet::FormatTexCoords0 : 0);
    for (uint32_t i = 0; i < n; ++i) {
        set->setPosition(Vector3(xs[i], y + static_cast<float>(i), 0.5f * static_cast<float>(i)), i);
        if (withUv) {
            const float uv[2] = {xs[i] / 16.0f, -xs[i] / 16.0f};
            set->setTexCoord(0, uv, i);
        }
    }
    set->allocateIndices(n);
    for (uint32_t i = 0; i < n; ++i)
        set->setIndex(n - 1 - i, i);
    set->allocateSubsets(1);
    IndexedTriangleSet::Subset subset;
    subset.numVertices = n;
    subset.numIndices = n;
    set->setSubset(subset, 0);
    return set;
}

const FoliageBlockVertex* vertexAt(const FoliageBlockMesh& mesh, uint32_t i)
{
    return reinterpret_cast<const FoliageBlockVertex*>(mesh.mesh->vertices.data()) + i;
}

TEST(FoliageBlockMeshTest, PacksPositionsAndTexCoordsIntoTheirRanges)
{
    test::LogCapture log;
    std::unique_ptr<IndexedTriangleSet> set = makeRow({16.0f, -16.0f, 20.0f, 0.0f}, true);
    const FoliageBlockMesh mesh = FoliageTransformGroup::createBlockMesh(*set, "grass");
    ASSERT_NE(mesh.mesh, nullptr);
    EXPECT_NE(set->getFlags() & 0x80u, 0u);
    EXPECT_EQ(mesh.mesh->vertexStride, 24u);
    ASSERT_EQ(mesh.mesh->vertexCount, 4u);
    const struct
    {
        uint32_t vertex;
        int16_t x, u, v;
    } cases[] = {
        {0, 32767, 4096, -4096}, // uv 1 is nearest to 4095.875
        {1, -32766, -4096, 4096}, // -32766.5 truncates toward zero
        {2, 32767, 5120, -5120}, // clamped; the uv is not
        {3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const FoliageBlockVertex* v = vertexAt(mesh, c.vertex);
        EXPECT_EQ(v->values[0], c.x) << c.vertex;
        EXPECT_EQ(v->values[4], c.u) << c.vertex;
        EXPECT_EQ(v->values[5], c.v) << c.vertex;
        // No normals: (0, 1, 0); no tangents: (1, 0, 0, 0).
        EXPECT_EQ(v->values[3], 0);
        EXPECT_EQ(v->values[6], 32767);
        EXPECT_EQ(v->values[7], 0);
        EXPECT_EQ(v->values[8], 32767);
        EXPECT_EQ(v->values[9], 0);
    }
    // Indices are relative to the subset's first vertex, in their order.
    EXPECT_EQ(mesh.mesh->indices, (std::vector<uint16_t>{3, 2, 1, 0}));
    EXPECT_EQ(mesh.minY, 0.0f);
    EXPECT_EQ(mesh.maxY, 3.0f);
    EXPECT_NEAR(mesh.radius, std::sqrt(400.0f + 1.0f), 1e-4f);
    // One warning for the mesh although one vertex broke the range.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning: XYZ range for block meshes is (-16,-16,-16)-(16,16,16); this rule is broken "
                               "in foliage 'grass'.\n");

    // Equal content gives the same shared mesh.
    std::unique_ptr<IndexedTriangleSet> again = makeRow({16.0f, -16.0f, 20.0f, 0.0f}, true);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(*again, "other").mesh, mesh.mesh);
    std::unique_ptr<IndexedTriangleSet> moved = makeRow({16.0f, -16.0f, 20.0f, 0.0f}, true, 1.0f);
    EXPECT_NE(FoliageTransformGroup::createBlockMesh(*moved, "other").mesh, mesh.mesh);
}

TEST(FoliageBlockMeshTest, SetsWithoutAUsableShortMeshAreRefused)
{
    test::LogCapture log;
    // Missing coordinates pack as (0, 0).
    std::unique_ptr<IndexedTriangleSet> noUv = makeRow({1.0f, 2.0f, 3.0f}, false);
    const FoliageBlockMesh plain = FoliageTransformGroup::createBlockMesh(*noUv, "grass");
    ASSERT_NE(plain.mesh, nullptr);
    EXPECT_EQ(vertexAt(plain, 1)->values[4], 0);
    EXPECT_EQ(vertexAt(plain, 1)->values[5], 0);

    // No vertices: the empty range.
    IndexedTriangleSet empty;
    empty.allocateSubsets(1);
    const FoliageBlockMesh none = FoliageTransformGroup::createBlockMesh(empty, "grass");
    EXPECT_NE(none.mesh, nullptr);
    EXPECT_EQ(none.minY, 32.0f);
    EXPECT_EQ(none.maxY, -32.0f);
    EXPECT_EQ(none.radius, 0.0f);

    IndexedTriangleSet noSubset;
    noSubset.allocateVertices(3, 0);
    noSubset.allocateIndices(3);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(noSubset, "grass").mesh, nullptr);

    IndexedTriangleSet wide;
    wide.allocateVertices(IndexedTriangleSet::MaxVerticesFor16BitIndices + 1, 0);
    wide.allocateIndices(3);
    wide.allocateSubsets(1);
    IndexedTriangleSet::Subset subset;
    subset.numVertices = 3;
    subset.numIndices = 3;
    wide.setSubset(subset, 0);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(wide, "grass").mesh, nullptr);

    // An index outside the subset's vertices, or a subset past the streams.
    std::unique_ptr<IndexedTriangleSet> outside = makeRow({1.0f, 2.0f, 3.0f}, true);
    subset.numVertices = 2;
    outside->setSubset(subset, 0);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(*outside, "grass").mesh, nullptr);
    subset.numVertices = 4;
    outside->setSubset(subset, 0);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(*outside, "grass").mesh, nullptr);
    EXPECT_TRUE(log.warnings.empty());
}

TEST(FoliageInstanceDataTest, PacksEachFieldAsStored)
{
    const float cellSize = 32.0f;
    const struct
    {
        const char* what;
        int16_t packed, expected;
    } cases[] = {
        {"centre offset", FoliageInstanceData::packOffset(0.0f, cellSize), 0},
        {"half a cell right", FoliageInstanceData::packOffset(16.0f, cellSize), 16384},
        {"half a cell left", FoliageInstanceData::packOffset(-16.0f, cellSize), -16383},
        {"beyond the cell", FoliageInstanceData::packOffset(40.0f, cellSize), 32767},
        {"height at half the scale", FoliageInstanceData::packHeight(128.0f, 256.0f), 0},
        {"height at the top", FoliageInstanceData::packHeight(256.0f, 256.0f), 16384},
        {"height at the bottom", FoliageInstanceData::packHeight(0.0f, 256.0f), -16383},
        {"random, no rounding", FoliageInstanceData::packRandom(0.25f, 0.5f), -8191},
        {"scale 1", FoliageInstanceData::packScale(1.0f), 4096},
        {"scale -8", FoliageInstanceData::packScale(-8.0f), -32766},
        {"scale 9 clamps", FoliageInstanceData::packScale(9.0f), 32767},
        {"unit 0.5", FoliageInstanceData::packUnit(0.5f), 16384},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.packed, c.expected) << c.what;

    uint8_t normal[4] = {9, 9, 9, 9};
    const float up[3] = {0.0f, 2.0f, 0.0f};
    FoliageInstanceData::packNormal(up, normal);
    EXPECT_EQ(normal[0], 127);
    EXPECT_EQ(normal[1], 255);
    EXPECT_EQ(normal[2], 127);
    EXPECT_EQ(normal[3], 0);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    FoliageInstanceData::packNormal(zero, normal);
    EXPECT_EQ(normal[1], 127);
}
} // namespace
