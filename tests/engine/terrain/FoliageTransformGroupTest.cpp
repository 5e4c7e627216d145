/*
 * Checks how foliage grows on a terrain: the shared random table, the packing of block vertices
 * and plant instances, the grouping of states and LODs, and the building and drawing of single
 * cells. Density map values choose states, states with equal block density share a placement pass,
 * and each placed plant is written once per LOD of its chosen shape into a list that belongs to a
 * batch. The fixtures supply a terrain, a density map and a recording device, so results are read
 * back from buffers and recorded calls instead of a screen. Two tests run a Python script that
 * repeats the arithmetic and then compare bits, so python3 must be available. A group refers to
 * the fixture's terrain and map and has to go before them.
 */
#include "base/math/BoundingSphere.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/terrain/FoliageCellGeometry.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace
{
// Pins the sequence to known numbers, because plants are placed from these entries: a changed
// table would move the foliage on existing terrains. Indices 0 to 3 cover the start of the table
// and 256 to 259 the start of another cell.
TEST(FoliageRandomTableTest, HoldsTheDefaultGeneratorsFirstFloats)
{
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    // Two calls must give the same address, so the table is one shared object and not a copy for
    // each caller.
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
        // With two shapes, a pick is the integer part of value * 2. A value of 1 would give shape
        // 2, one past the end.
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
}

// The script repeats the generator with integers masked to 32 bits, rounds each result to a float
// and prints its bit pattern as eight hex digits. The test then compares bit patterns, which is
// stricter than the tolerance of 1e-7 used above. The script prints 2048 words, so a larger
// FoliageRandomTableSize would run out of input and fail at the read.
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
    // Starts as a failure value, so the check below cannot pass unless the command reports 0.
    int code = -1;
    const std::string printed = test::runCommand(test::python() + " '" + script + "'", &code);
    ASSERT_EQ(code, 0);
    std::istringstream in(printed);
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    for (uint32_t i = 0; i < FoliageRandomTableSize; ++i) {
        std::string word;
        ASSERT_TRUE(in >> word) << i;
        uint32_t bits = 0;
        // Copying the bytes gives the stored bits without a pointer cast that breaks the aliasing
        // rules. Comparing floats would also hide differences such as -0 against 0.
        std::memcpy(&bits, &table[i], sizeof bits);
        EXPECT_EQ(static_cast<uint32_t>(std::stoul(word, nullptr, 16)), bits) << i;
    }
}

// A triangle strip of vertices along x; uv = (x / 16, -x / 16) when withUv.
std::unique_ptr<IndexedTriangleSet> makeRow(const std::vector<float>& xs, bool withUv, float y = 0.0f)
{
    // Vertex i lies at (xs[i], y + i, i / 2). For xs = {0, 1, 2} the last vertex is (2, 2, 1), so
    // the set spans y 0 to 2 and reaches sqrt(5) out from the y axis. Later tests rely on both
    // numbers.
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
    // The indices run backwards, n - 1 down to 0, so that a mesh which renumbers or sorts them can
    // be told from one that keeps their order.
    for (uint32_t i = 0; i < n; ++i)
        set->setIndex(n - 1 - i, i);
    // One subset spans the whole set. Tests that need a subset which does not fit overwrite it
    // afterwards.
    set->allocateSubsets(1);
    IndexedTriangleSet::Subset subset;
    subset.numVertices = n;
    subset.numIndices = n;
    set->setSubset(subset, 0);
    return set;
}

const FoliageBlockVertex* vertexAt(const FoliageBlockMesh& mesh, uint32_t i)
{
    // The mesh keeps its vertices as raw bytes. The cast relies on FoliageBlockVertex having the
    // mesh's stride of 24 bytes, and i is not checked against the vertex count. Values 0 to 2 hold
    // the position, 4 and 5 the texture coordinate, 3, 6 and 7 the normal and 8 to 11 the tangent.
    return reinterpret_cast<const FoliageBlockVertex*>(mesh.mesh->vertices.data()) + i;
}

// Positions are scaled by 32767 / 16, then 0.5 is added, the result is clamped and the fraction
// dropped. Texture coordinates are scaled by 32767 / 8 = 4095.875 and rounded to the nearest
// integer, so 1.25 gives 5119.84 and is stored as 5120.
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
        // The y of the normal sits at index 6, apart from its x at index 3, because the texture
        // coordinate lies between them.
        EXPECT_EQ(v->values[6], 32767);
        EXPECT_EQ(v->values[7], 0);
        EXPECT_EQ(v->values[8], 32767);
        EXPECT_EQ(v->values[9], 0);
    }
    // Indices are relative to the subset's first vertex, in their order.
    EXPECT_EQ(mesh.mesh->indices, (std::vector<uint16_t>{3, 2, 1, 0}));
    EXPECT_EQ(mesh.minY, 0.0f);
    EXPECT_EQ(mesh.maxY, 3.0f);
    // The radius is measured from the y axis and leaves height out. It comes from vertex 2 at x =
    // 20, z = 1, and uses the position before clamping: with the clamped x of 16 it would be
    // sqrt(257).
    EXPECT_NEAR(mesh.radius, std::sqrt(400.0f + 1.0f), 1e-4f);
    // One warning for the mesh although one vertex broke the range.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Warning: XYZ range for block meshes is (-16,-16,-16)-(16,16,16); this rule is broken "
                               "in foliage 'grass'.\n");

    // Equal content gives the same shared mesh.
    std::unique_ptr<IndexedTriangleSet> again = makeRow({16.0f, -16.0f, 20.0f, 0.0f}, true);
    // The name passed in plays no part in the sharing: "other" gets the mesh made for "grass".
    // Raising the same row by one unit below is enough to get a different mesh.
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(*again, "other").mesh, mesh.mesh);
    std::unique_ptr<IndexedTriangleSet> moved = makeRow({16.0f, -16.0f, 20.0f, 0.0f}, true, 1.0f);
    EXPECT_NE(FoliageTransformGroup::createBlockMesh(*moved, "other").mesh, mesh.mesh);
}

// Two odd but accepted sets come first, one without texture coordinates and one without vertices.
// The sets after them yield a null mesh, which is how createBlockMesh reports a refusal, so
// callers have to test the pointer.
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
    // The minimum lies above the maximum, which marks a range that no vertex has narrowed. Code
    // that takes maxY - minY as a height gets -64 here.
    EXPECT_EQ(none.minY, 32.0f);
    EXPECT_EQ(none.maxY, -32.0f);
    EXPECT_EQ(none.radius, 0.0f);

    // Vertices and indices alone are not enough: without a subset there is no range to take them
    // from.
    IndexedTriangleSet noSubset;
    noSubset.allocateVertices(3, 0);
    noSubset.allocateIndices(3);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(noSubset, "grass").mesh, nullptr);

    IndexedTriangleSet wide;
    // One vertex more than 16-bit indices allow. The subset set below uses just three of these
    // vertices and fits the streams, so the size of the whole set decides the refusal, not the
    // part in use.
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
    // The row's indices are 2, 1, 0. With two vertices in the subset, index 2 points outside it,
    // although the vertex exists in the stream. The index count is still 3 from above.
    subset.numVertices = 2;
    outside->setSubset(subset, 0);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(*outside, "grass").mesh, nullptr);
    // Now the subset claims four vertices of a stream that holds three, which must be noticed
    // before anything is read.
    subset.numVertices = 4;
    outside->setSubset(subset, 0);
    EXPECT_EQ(FoliageTransformGroup::createBlockMesh(*outside, "grass").mesh, nullptr);
    // The refusals are silent. The rows packed in this test stay within 16 units, so no range
    // warning is due either.
    EXPECT_TRUE(log.warnings.empty());
}

// Apart from the random value, these fields are rounded by adding 0.5 and then cutting toward
// zero, which treats the two signs differently. An offset of +16 in a 32-unit cell gives 16383.5 +
// 0.5 = 16384, while -16 gives -16383.5 + 0.5 = -16383. The random value skips the 0.5: (0.25 +
// 0.5 - 1) * 32767 = -8191.75 becomes -8191. Scales are divided by 8 first, so 1 gives 4095.875 +
// 0.5, cut to 4096.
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

    // Filled with 9 so that a byte left unwritten, above all the fourth, would show.
    uint8_t normal[4] = {9, 9, 9, 9};
    // Length 2 on purpose: the vector has to be normalised first. Each component c then becomes c
    // * 127.5 + 127.5, so 1 gives 255 and 0 gives 127.5, cut to 127.
    const float up[3] = {0.0f, 2.0f, 0.0f};
    FoliageInstanceData::packNormal(up, normal);
    EXPECT_EQ(normal[0], 127);
    EXPECT_EQ(normal[1], 255);
    EXPECT_EQ(normal[2], 127);
    EXPECT_EQ(normal[3], 0);
    // A zero vector has no direction, and dividing by its length would give NaN. The expected 127
    // is the byte for a component of 0, and it must replace the 255 left by the call before.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    FoliageInstanceData::packNormal(zero, normal);
    EXPECT_EQ(normal[1], 127);
}

// A 64-unit terrain (cells snap to 16 units) under an 8-channel map whose foliage
// channels are 2 to 5.
class FoliageGroupTest : public ::testing::Test
{
protected:
    // The 65 x 65 samples are all 0, so the ground is flat until a test raises it. At two units
    // per sample the field runs over 128 units, which the 256 texels of the map cover at two
    // texels per unit.
    FoliageGroupTest()
    {
        EXPECT_TRUE(terraintest::writeSamples(m_folder.file("field.png"), std::vector<uint16_t>(65 * 65, 0), 65));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        desc.unitsPerPixel = 2.0f;
        desc.patchSize = 17;
        m_terrain = std::make_unique<TerrainTransformGroup>("T", desc, nullptr);
        densitytest::Layout l;
        l.width = l.height = 256;
        l.numChannels = 8;
        l.numTypeIndexChannels = 2;
        m_map = densitytest::makeMap(l);
        // The fixture takes a reference of its own on the map before any group shares it.
        m_map->addReference();
    }

    // Builds a group on the fixture's terrain, and on the fixture's map unless another is given.
    // The default typeIndex accepts foliage of whatever type the map stores, while a real index
    // restricts it to that type. The group has no device yet, so a test that builds cells has to
    // stream it first.
    std::unique_ptr<FoliageTransformGroup> group(const FoliageLayerDesc& layer, uint32_t numChannels = 4,
                                                 DensityMap* map = nullptr, uint32_t typeIndex = 0xFFFFFFFFu,
                                                 TransformGroup* shapes = nullptr)
    {
        TerrainDetailLayerDesc desc;
        desc.densityMap = map != nullptr ? map : m_map.get();
        desc.densityMapTypeIndex = typeIndex;
        // Ten units are asked for, but the group works with 16, as getCellSize shows. The numbers
        // in the tests follow from 16.
        desc.cellSize = 10.0f;
        desc.densityMapChannelOffset = 2;
        desc.numDensityMapChannels = numChannels;
        return std::make_unique<FoliageTransformGroup>("grass", &layer, desc, shapes, m_terrain.get(), nullptr);
    }

    // Makes one state for each density, named s0, s1 and so on, with width and height 1 and no
    // shapes. Tests change the returned copy before they pass it on.
    static FoliageLayerDesc layerOf(const std::vector<float>& blocksPerUnit)
    {
        FoliageLayerDesc layer;
        layer.xmlPath = "data/foliage/grass.xml";
        for (size_t i = 0; i < blocksPerUnit.size(); ++i) {
            FoliageStateDesc state;
            state.name = "s" + std::to_string(i);
            state.numBlocksPerUnit = blocksPerUnit[i];
            state.width = state.height = 1.0f;
            layer.states.push_back(state);
        }
        return layer;
    }

    // Members are destroyed in reverse order: the map, then the terrain, then the folder and the
    // profile settings. Groups made in a test body are locals and are gone before any of these.
    localgeometrytest::ProfileScope m_profile;
    test::ServedFolder m_folder;
    std::unique_ptr<TerrainTransformGroup> m_terrain;
    std::unique_ptr<DensityMap> m_map;
};

// The block count per edge is the density times the cell size, and states with the same count
// share one pass. Groups appear in the order in which their density is first met, so s0 and s2
// land in group 0 with mask 0101, and s3 gets a group with no blocks.
TEST_F(FoliageGroupTest, StatesWithEqualDensitySharePlacementPasses)
{
    test::LogCapture log;
    // Cells are 16 units: 0.5 and 1 block per unit make 8 and 16 blocks per edge.
    FoliageLayerDesc layer = layerOf({0.5f, 1.0f, 0.5f, 0.0f});
    layer.states[1].widthVariance = 0.5f;
    std::unique_ptr<FoliageTransformGroup> g = group(layer);
    ASSERT_EQ(g->getCellSize(), 16.0f);
    const std::vector<FoliageTransformGroup::BlockGroup>& groups = g->getBlockGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].blocksPerCell, 8u);
    EXPECT_EQ(groups[0].stateMask, 0b0101u);
    EXPECT_EQ(groups[1].blocksPerCell, 16u);
    EXPECT_EQ(groups[1].stateMask, 0b0010u);
    EXPECT_EQ(groups[2].blocksPerCell, 0u);
    EXPECT_EQ(groups[2].stateMask, 0b1000u);
    const uint32_t expectedGroup[] = {0, 1, 0, 2};
    ASSERT_EQ(g->getStates().size(), 4u);
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(g->getStates()[s].blockGroupIndex, expectedGroup[s]) << s;
    EXPECT_EQ(g->getStates()[1].widthVariance, 0.5f);
    EXPECT_EQ(g->getStates()[2].name, "s2");
    // The capacity is that of the largest pass, 16 * 16, and not the sum of the passes, which
    // would be 64 + 256 = 320. A cell can therefore outgrow it when several passes find plants.
    EXPECT_EQ(g->getPlacementCapacity(), 256u);
    EXPECT_EQ(g->getXmlPath(), "data/foliage/grass.xml");
    EXPECT_TRUE(g->isOfClass(EntityClassId::FoliageTransform));
    // Four states need the values 1 to 4 besides the empty 0. That takes three channels, and the
    // layer has four.
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(FoliageGroupTest, LimitsAreReportedAndConstructionGoesOn)
{
    // Holds a %u that is filled in with snprintf further down. The other two messages are compared
    // as they are.
    const std::string tooManyStates = "Warning: foliage 'grass' has more than the maximum number of states (%u vs 16)\n";
    const std::string channels = "Error: Foliage, not enough channels to store states.\n";
    const auto scaleWarning = [](uint32_t s) {
        return "Warning: width and height scale range is -8 to +8, can be broken by foliage 'grass' for state " +
               std::to_string(s) + ".\n";
    };
    {
        // Four states need three channels: two are too few, but the group is built.
        test::LogCapture log;
        // Two channels store the values 0 to 3, which is room for three states. The log is
        // captured per block, so that messages of one case cannot count for the next.
        std::unique_ptr<FoliageTransformGroup> g = group(layerOf({1, 1, 1, 1}), 2);
        EXPECT_EQ(log.errors, std::vector<std::string>{channels});
        EXPECT_EQ(g->getStates().size(), 4u);
        EXPECT_EQ(g->getBlockGroups().size(), 1u);
    }
    {
        // Each bound of the scale range, broken by half the variance.
        FoliageLayerDesc layer = layerOf({1, 1, 1, 1, 1});
        // 7.5 plus half of 1.5 is 8.25, just past the limit. States 1 to 3 reach -8.25, 8.25 and
        // -8.25 in the same way, and state 4 stops at 7.5 + 0.5 = 8.
        layer.states[0].width = 7.5f;
        layer.states[0].widthVariance = 1.5f;
        layer.states[1].width = -7.5f;
        layer.states[1].widthVariance = 1.5f;
        layer.states[2].height = 8.0f;
        layer.states[2].heightVariance = 0.5f;
        layer.states[3].height = -8.0f;
        layer.states[3].heightVariance = 0.5f;
        layer.states[4].width = 7.5f;
        layer.states[4].widthVariance = 1.0f; // exactly 8 is inside
        test::LogCapture log;
        std::unique_ptr<FoliageTransformGroup> g = group(layer);
        EXPECT_EQ(log.warnings, (std::vector<std::string>{scaleWarning(0), scaleWarning(1), scaleWarning(2),
                                                          scaleWarning(3)}));
        EXPECT_TRUE(log.errors.empty());
    }
    {
        // 40 states: warned, all kept, and the mask bits stop at state 31 (no shift past 32).
        test::LogCapture log;
        // Both limits are broken at once: 40 states exceed the maximum of 16, and four channels
        // have values for just 15. One message is expected for each.
        std::unique_ptr<FoliageTransformGroup> g = group(layerOf(std::vector<float>(40, 1.0f)), 4);
        char expected[128];
        std::snprintf(expected, sizeof expected, tooManyStates.c_str(), 40u);
        EXPECT_EQ(log.warnings, std::vector<std::string>{expected});
        EXPECT_EQ(log.errors, std::vector<std::string>{channels});
        ASSERT_EQ(g->getBlockGroups().size(), 1u);
        EXPECT_EQ(g->getBlockGroups()[0].stateMask, 0xFFFFFFFFu);
        EXPECT_EQ(g->getStates().size(), 40u);
        // State 39 has no bit in the 32-bit mask, but it still records its group.
        EXPECT_EQ(g->getStates()[39].blockGroupIndex, 0u);
    }
    {
        // Fifteen states fit four channels with the empty value.
        test::LogCapture log;
        // A negative density must count as no blocks at all. Converted straight to an unsigned
        // count it could become a huge number and ask for that much placement space.
        std::unique_ptr<FoliageTransformGroup> g = group(layerOf(std::vector<float>(15, -1.0f)), 4);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_TRUE(log.warnings.empty());
        ASSERT_EQ(g->getBlockGroups().size(), 1u);
        EXPECT_EQ(g->getBlockGroups()[0].blocksPerCell, 0u);
        EXPECT_EQ(g->getPlacementCapacity(), 0u);
    }
}

TEST_F(FoliageGroupTest, StatesAreReadWithinTheMapOnly)
{
    // The layer has three states, yet the value 15 is expected to give state 14 below. getStateAt
    // turns a value v into v - 1 without comparing it with the number of states.
    const FoliageLayerDesc layer = layerOf({1, 1, 1});
    // Chunked maps are square; bit vectors may be wider or taller.
    const struct
    {
        bool chunked;
        uint32_t width, height;
    } maps[] = {{true, 32, 32}, {false, 64, 32}, {false, 32, 64}};
    for (const auto& m : maps) {
        SCOPED_TRACE(std::to_string(m.width) + "x" + std::to_string(m.height) + (m.chunked ? " chunked" : " bits"));
        densitytest::Layout l;
        l.chunked = m.chunked;
        l.width = m.width;
        l.height = m.height;
        l.numChannels = 8;
        l.numTypeIndexChannels = 2;
        std::unique_ptr<DensityMap> map = densitytest::makeMap(l);
        ASSERT_NE(map, nullptr);
        map->addReference();
        // Type 1 (channels 0-1), foliage value in channels 2-5.
        const auto texel = [](uint32_t type, uint32_t value) { return type | (value << 2); };
        // The last texel carries a plant, so a lookup that clamps to the edge would wrongly find
        // it one step outside. On the 64 x 32 map this corner is (63, 31), which a bounds check
        // with width and height mixed up would refuse.
        densitytest::writeTexel(*map, m.width - 1, m.height - 1, texel(1, 3));
        densitytest::writeTexel(*map, 0, 0, texel(2, 1));
        densitytest::writeTexel(*map, 1, 0, texel(1, 0));
        densitytest::writeTexel(*map, 2, 0, texel(1, 15));
        // Both groups are declared after the map they read, so they are destroyed before it.
        const std::unique_ptr<FoliageTransformGroup> any = group(layer, 4, map.get());
        const std::unique_ptr<FoliageTransformGroup> typed = group(layer, 4, map.get(), 1);
        const struct
        {
            uint32_t x, z;
            bool found;
            uint32_t state;
            bool foundTyped;
        } cases[] = {
            {m.width - 1, m.height - 1, true, 2, true},
            {m.width, m.height - 1, false, 0, false},
            {m.width - 1, m.height, false, 0, false},
            {m.height, m.width, false, 0, false},
            {0, 0, true, 0, false}, // value 1 is state 0, of type 2
            {1, 0, false, 0, false}, // value 0 grows nothing
            {2, 0, true, 14, true},
        };
        for (const auto& c : cases) {
            // The 99 stands out if a successful lookup forgets to write the state. After a failed
            // lookup the variable is not looked at, so nothing is promised about it.
            uint32_t state = 99;
            EXPECT_EQ(any->getStateAt(c.x, c.z, state), c.found) << c.x << "," << c.z;
            if (c.found) {
                EXPECT_EQ(state, c.state) << c.x << "," << c.z;
            }
            // This group accepts type 1 alone. The plant at (0, 0) is of type 2 and must be
            // invisible to it, although the untyped group finds it.
            EXPECT_EQ(typed->getStateAt(c.x, c.z, state), c.foundTyped) << c.x << "," << c.z;
        }
    }
}

// A block shape on its own geometry and material.
BxShape* blockShape(const char* name, std::unique_ptr<IndexedTriangleSet> set, BxMaterial* material, bool casts)
{
    // The triangle set moves into the geometry and the geometry goes to the shape. The shape comes
    // back as a raw pointer that the caller hands on to a parent node.
    auto* geometry = new scenetest::StubGeometry(1.0f);
    geometry->setTriangleSet(std::move(set));
    auto* shape = new BxShape(name, geometry);
    shape->addMaterial(material);
    if (casts)
        shape->addShapeFlags(BxShape::FlagCastsShadows);
    return shape;
}

FoliageLodDesc lodOf(const char* shape, float viewDistance, float blendOut, bool debugMesh = false)
{
    // The fields not listed here, such as the atlas size and the texture coordinates, keep their
    // defaults. Tests that need others set them afterwards.
    FoliageLodDesc lod;
    lod.blockShape = shape;
    lod.viewDistance = viewDistance;
    lod.blendOutDistance = blendOut;
    lod.debugMesh = debugMesh;
    return lod;
}

// Follows LODs from their shape reference to a mesh, a batch and an instance list. LODs share a
// batch when their fades, shadow casting and debug setting agree, even across states, and broken
// references are reported and left out while the rest is kept.
TEST_F(FoliageGroupTest, LodsGroupIntoBatchesOverSharedBlockMeshes)
{
    // Children: two shapes of equal content, a plain group, a shape with 32-bit indices, a
    // shape that casts no shadow.
    TransformGroup root("shapes");
    auto* material = new BxMaterial(MaterialDesc{});
    // LODs name a child by its position, so the order of these inserts matters: "0" is a, "1" is
    // b, "2" the plain group, "3" wide and "4" flat.
    root.insertChild(blockShape("a", makeRow({0.0f, 1.0f, 2.0f}, true), material, true), Node::InvalidIndex);
    root.insertChild(blockShape("b", makeRow({0.0f, 1.0f, 2.0f}, true), material, true), Node::InvalidIndex);
    root.insertChild(new TransformGroup("plain"), Node::InvalidIndex);
    auto wide = std::make_unique<IndexedTriangleSet>();
    wide->allocateVertices(IndexedTriangleSet::MaxVerticesFor16BitIndices + 1, 0);
    wide->allocateIndices(3);
    wide->allocateSubsets(1);
    root.insertChild(blockShape("wide", std::move(wide), material, true), Node::InvalidIndex);
    root.insertChild(blockShape("flat", makeRow({0.0f, 4.0f}, true), material, false), Node::InvalidIndex);

    FoliageLayerDesc layer = layerOf({1, 1});
    layer.shapeSource = "grass.u3m";
    FoliageShapeDesc first;
    // LODs 0, 1 and 6 survive. LOD 2 names nothing and causes the warning; 3, 4 and 5 point at a
    // group, at no child and at a mesh too large for 16-bit indices, and cause the first three
    // errors.
    first.lods = {lodOf("0", 30, 5),  lodOf("1", 60, 10), lodOf("", 70, 5), lodOf("2", 70, 5),
                  lodOf("9", 70, 5),  lodOf("3", 80, 0),  lodOf("0", 90, 5, true)};
    first.lods[1].atlasSize = 0;
    FoliageShapeDesc lost;
    // The only LOD of this shape is unusable, which leaves the shape with none. Its reference was
    // reported for the first shape already and is reported again here.
    lost.lods = {lodOf("2", 30, 5)};
    layer.states[0].shapes = {first, lost};
    FoliageShapeDesc second;
    // Shape b has the same content as a, so this LOD shares the mesh, batch and list of the first
    // LOD in state 0. "flat" has the same fades as LOD 1 of state 0, yet it needs a batch of its
    // own because it casts no shadow.
    second.lods = {lodOf("1", 30, 5), lodOf("4", 60, 10)};
    layer.states[1].shapes = {second};

    test::LogCapture log;
    std::unique_ptr<FoliageTransformGroup> g = group(layer, 4, nullptr, 0xFFFFFFFFu, &root);
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: FoliageTransformGroup: LOD 2 Shape 0 State 0 for layer "
                                                     "grass has no shape defined.\n"});
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error: FoliageTransformGroup: reference '2' in grass.u3m is not a shape\n",
                              "Error: FoliageTransformGroup: cannot get reference '9' in grass.u3m\n",
                              "Error: FoliageTransformGroup: reference '3' in grass.u3m has no 16-bit mesh\n",
                              "Error: FoliageTransformGroup: reference '2' in grass.u3m is not a shape\n"}));

    // a and b share one mesh; the debug box and "flat" have their own.
    ASSERT_EQ(g->getBlockMeshes().size(), 3u);
    EXPECT_EQ(g->getBlockMeshes()[1].maxY, 1.0f); // the box, centred at y 0.5
    EXPECT_EQ(g->getBlockMeshes()[1].minY, 0.0f);
    const struct
    {
        // Order: fade-in start and end, then fade-out start and end. A LOD of 60 with a blend of
        // 10 fades out over 50 to 60 and fades in over the fade-out range of the LOD before it,
        // here 25 to 30. A blend of 0 still leaves a short range, 79.99 to 80.
        float fade[4];
        float inSq, outSq;
        uint8_t noShadow, debug;
        std::vector<uint32_t> meshes;
        uint32_t firstList;
    } batches[] = {
        {{-5, 0, 25, 30}, 0, 900, 0, 0, {0}, 0},             // LOD 0 of both states
        {{25, 30, 50, 60}, 625, 3600, 0, 0, {0}, 1},         // LOD 1 fades in where LOD 0 fades out
        {{79.99f, 80, 85, 90}, 79.99f * 79.99f, 8100, 0, 1, {1}, 2}, // after the left-out LOD of 80
        {{25, 30, 50, 60}, 625, 3600, 1, 0, {2}, 3},         // no shadow: a batch of its own
    };
    ASSERT_EQ(g->getBatches().size(), 4u);
    for (uint32_t b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        const FoliageBatch& batch = g->getBatches()[b];
        EXPECT_EQ(batch.fadeInStart, batches[b].fade[0]);
        EXPECT_EQ(batch.fadeInEnd, batches[b].fade[1]);
        EXPECT_EQ(batch.fadeOutStart, batches[b].fade[2]);
        EXPECT_EQ(batch.fadeOutEnd, batches[b].fade[3]);
        // The first batch starts its fade-in at -5, but the squared limit must be 0. Squaring -5
        // would give 25 and hide the plants of cells that lie wholly within five units of the
        // camera.
        EXPECT_EQ(batch.fadeInStartSq, batches[b].inSq);
        EXPECT_EQ(batch.fadeOutEndSq, batches[b].outSq);
        EXPECT_EQ(batch.noShadowCasting, batches[b].noShadow);
        EXPECT_EQ(batch.debugMesh, batches[b].debug);
        EXPECT_EQ(batch.meshes, batches[b].meshes);
        EXPECT_EQ(batch.firstList, batches[b].firstList);
        EXPECT_EQ(batch.sourceMaterial, nullptr);
        ASSERT_NE(batch.material, nullptr);
        // The batch draws with a material other than the shape's own. Settings such as
        // noShadowCasting can then differ between batches that start from the same source.
        EXPECT_NE(batch.material, material);
        EXPECT_EQ(batch.material->getDesc().noShadowCasting, batches[b].noShadow != 0);
    }
    // There is one list for each mesh of each batch. Here every batch has a single mesh, so list
    // and batch numbers happen to match.
    ASSERT_EQ(g->getInstanceLists().size(), 4u);
    EXPECT_EQ(g->getInstanceLists()[2].mesh, g->getBlockMeshes()[1].mesh);
    // One casting batch is enough for the whole group, although batch 3 casts none.
    EXPECT_TRUE(g->castsShadows());

    // State 0: shape 0 keeps LODs 0, 1 and 6; shape 1 lost its only LOD.
    const std::vector<std::vector<FoliageLodEntry>>& shapes0 = g->getStates()[0].shapes;
    // The emptied shape keeps its slot. Plants pick a shape by number, so removing it would shift
    // the later shapes and change which plants appear.
    ASSERT_EQ(shapes0.size(), 2u);
    ASSERT_EQ(shapes0[0].size(), 3u);
    EXPECT_TRUE(shapes0[1].empty());
    const uint32_t lists0[] = {0, 1, 2};
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(shapes0[0][l].listIndex, lists0[l]) << l;
    EXPECT_EQ(shapes0[0][1].atlasSize, 1); // 0 is taken as 1
    EXPECT_EQ(shapes0[0][0].maxY, 2.0f);
    const std::vector<std::vector<FoliageLodEntry>>& shapes1 = g->getStates()[1].shapes;
    ASSERT_EQ(shapes1.size(), 1u);
    ASSERT_EQ(shapes1[0].size(), 2u);
    EXPECT_EQ(shapes1[0][0].listIndex, 0u);
    EXPECT_EQ(shapes1[0][1].listIndex, 3u);
    // The farthest fade-out among the LODs that were kept, here that of the debug LOD.
    EXPECT_EQ(g->getViewDistance(), 90.0f);
}
// The two parameters the group sets on its batch materials.
const char* const FoliageParametersShader = R"(<?xml version="1.0" encoding="utf-8"?>
<CustomShader version="5">
    <Parameters>
        <Parameter name="cellSizeTerrainSizeScaleXZScaleY" target="cellSizeTerrainSizeScaleXZScaleY" defaultValue="0 0 0 0"/>
        <Parameter name="fadeInOutStartEnd" target="fadeInOutStartEnd" defaultValue="0 0 0 0"/>
    </Parameters>
    <LodLevel startDistance="0"/>
</CustomShader>
)";

// A material on the shader above; the caller's shape takes it over.
BxMaterial* shaderMaterial(CustomShader*& shader)
{
    // The local reference covers the shader until the material has been built on it and is given
    // back afterwards. The caller's pointer is then just borrowed and is usable while a material
    // holds the shader.
    shader = new CustomShader("shared/shader/foliageShader.xml");
    EXPECT_TRUE(shader->loadFromMemory(FoliageParametersShader, std::char_traits<char>::length(FoliageParametersShader)));
    shader->addReference();
    MaterialDesc desc;
    desc.customShader = shader;
    auto* material = new BxMaterial(desc);
    MaterialManager::getInstance().releaseCustomShader(shader);
    return material;
}

float parameterOf(const BxMaterial& material, const char* name, uint32_t i)
{
    // Returns component i, from 0 to 3, or -1 when the material has no shader, the shader lacks
    // the parameter or no value can be read. None of the expected values is -1, so a missing
    // parameter fails the comparison. The order of the conditions matters: the shader is tested
    // before it is used, and the index is filled in before it is read.
    uint32_t index = 0;
    float value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    if (material.getCustomShader() == nullptr ||
        !material.getCustomShader()->getParameterIndex(material.getVariationIndex(), name, index) ||
        !material.getCustomParameter(index, value))
        return -1.0f;
    return value[i];
}

// The same shape is used twice, once as it is and once as a debug mesh. Both batches start from
// the material with the leaf texture, and the debug batch must drop it.
TEST_F(FoliageGroupTest, ADebugMeshBatchDrawsTheBoxWithoutTheAlbedoMap)
{
    scenetest::RecordingTextureSource source;
    auto* albedo = new scenetest::FakeTexture("leaf.png");
    // The test holds the texture across both inner blocks. The group goes first, then the shapes,
    // and the reference is given back last, so the pointer comparisons refer to a live texture.
    albedo->addReference();
    MaterialDesc desc;
    desc.albedoMap = albedo;
    {
        TransformGroup root("shapes");
        root.insertChild(blockShape("a", makeRow({0.0f, 1.0f, 2.0f}, true), new BxMaterial(desc), true),
                         Node::InvalidIndex);
        FoliageLayerDesc layer = layerOf({1});
        FoliageShapeDesc shape;
        shape.lods = {lodOf("0", 30, 5), lodOf("0", 60, 5, true)};
        layer.states[0].shapes = {shape};
        {
            std::unique_ptr<FoliageTransformGroup> g = group(layer, 4, nullptr, 0xFFFFFFFFu, &root);
            ASSERT_EQ(g->getBatches().size(), 2u);
            EXPECT_EQ(g->getBatches()[0].material->getDesc().albedoMap, albedo);
            EXPECT_EQ(g->getBatches()[1].material->getDesc().albedoMap, nullptr);
            EXPECT_EQ(g->getBatches()[1].debugMesh, 1u);
            // The box: a unit cube standing on the ground around the y axis.
            const FoliageBlockMesh& box = g->getBlockMeshes()[g->getBatches()[1].meshes[0]];
            EXPECT_EQ(box.minY, 0.0f);
            EXPECT_EQ(box.maxY, 1.0f);
            // The base of the cube has its corners half a unit out along x and z: sqrt(0.25 +
            // 0.25).
            EXPECT_FLOAT_EQ(box.radius, std::sqrt(0.5f));
        }
    }
    MaterialManager::releaseTexture(albedo);
}

// The values are read back through the shader's parameter names, so this covers both the lookup of
// the parameter and the numbers written to it.
TEST_F(FoliageGroupTest, BatchMaterialsLearnTheCellAndTheTerrain)
{
    TransformGroup root("shapes");
    CustomShader* shader = nullptr;
    root.insertChild(blockShape("a", makeRow({0.0f, 1.0f, 2.0f}, true), shaderMaterial(shader), true),
                     Node::InvalidIndex);
    FoliageLayerDesc layer = layerOf({1});
    FoliageShapeDesc shape;
    // Both LODs use the same shape but differ in their fades, so they form two batches, and each
    // needs the parameters on its own material.
    shape.lods = {lodOf("0", 30, 5), lodOf("0", 60, 5)};
    shape.lods[0].atlasSize = -3;
    shape.lods[1].atlasSize = 4;
    layer.states[0].shapes = {shape};
    test::LogCapture log;
    std::unique_ptr<FoliageTransformGroup> g = group(layer, 4, nullptr, 0xFFFFFFFFu, &root);
    ASSERT_EQ(g->getBatches().size(), 2u);
    // (cell size, height-map size - 1, units per sample, height scale)
    const float expected[4] = {16.0f, 64.0f, 2.0f, m_terrain->getTerrain().getHeightScale()};
    for (const FoliageBatch& batch : g->getBatches())
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(parameterOf(*batch.material, "cellSizeTerrainSizeScaleXZScaleY", i), expected[i]) << i;
    // A size of 0 or less is one tile: no negative tile index can come of it.
    ASSERT_EQ(g->getStates()[0].shapes[0].size(), 2u);
    EXPECT_EQ(g->getStates()[0].shapes[0][0].atlasSize, 1);
    EXPECT_EQ(g->getStates()[0].shapes[0][1].atlasSize, 4);
    // The placement scratch exists before the first build: 16 x 16 blocks.
    EXPECT_EQ(g->getPlacements().size(), 256u);
    EXPECT_TRUE(log.errors.empty());
}
// A streamed group over one block shape ("a": y 0 to 2, radius sqrt(5)) whose state s
// grows from density value s + 1; the map holds value fill everywhere. The shared instancing
// manager gives its device buffers back when the test ends.
class FoliageCellTest : public FoliageGroupTest
{
protected:
    // The order matters. The group lets go of its cells first, then the shared manager gives up
    // its device resources, and both happen while m_device is alive, since members are destroyed
    // after this body has run.
    ~FoliageCellTest() override
    {
        m_group.reset();
        InstancedGeometryManager::getInstance().cleanUpRenderingResources();
    }

    // Writes the value into channels 2 to 5 of all texels and leaves the type bits at 0. It
    // replaces whatever an earlier case put there.
    void fill(uint32_t value)
    {
        for (uint32_t z = 0; z < 256; ++z)
            for (uint32_t x = 0; x < 256; ++x)
                densitytest::writeTexel(*m_map, x, z, value << 2);
    }

    // Makes a group that is ready for buildCell. It may be called repeatedly within a test: the
    // new group replaces the old one, while the shapes are added just once.
    FoliageTransformGroup& build(FoliageLayerDesc layer, std::vector<FoliageLodDesc> lods = {lodOf("0", 30, 5)})
    {
        if (m_root.getNumChildren() == 0)
            m_root.insertChild(blockShape("a", makeRow({0.0f, 1.0f, 2.0f}, true), shaderMaterial(m_shader), true),
                               Node::InvalidIndex);
        FoliageShapeDesc shape;
        shape.lods = std::move(lods);
        for (FoliageStateDesc& state : layer.states)
            state.shapes = {shape, shape};
        m_group = group(layer, 4, nullptr, 0xFFFFFFFFu, &m_root);
        // Streaming brings in the device that buildCell needs. The view distance call then hands
        // the current fade distances to the batch materials.
        EXPECT_TRUE(m_group->stream(&m_device, nullptr, nullptr));
        m_group->onViewDistanceChanged();
        return *m_group;
    }

    // A copy of a grid record moved to shifted cell index (cx, cz) of the map.
    LocalGeometryTransformGroup::Cell cellAt(int32_t cx, int32_t cz) const
    {
        // The copy still points to the shape of grid record (0, 0), so cells made here build into
        // one geometry and replace each other's contents.
        LocalGeometryTransformGroup::Cell cell = *m_group->getGridCell(0, 0);
        // Eight cells per side give a half of 4. Index 4 is therefore the terrain's cell 0, and
        // the map's indices 0 to 7 are cells -4 to 3.
        const auto half = static_cast<int32_t>(m_group->getCellsPerSide() / 2);
        cell.cellX = static_cast<int16_t>(cx - half);
        cell.cellZ = static_cast<int16_t>(cz - half);
        return cell;
    }

    // Adds up the instances in all lists. This equals the number of plants while shapes have a
    // single LOD; with two LODs each plant counts twice.
    uint32_t placed() const
    {
        uint32_t n = 0;
        for (const FoliageInstanceList& list : m_group->getInstanceLists())
            n += list.count;
        return n;
    }

    test::RecordingRenderDevice m_device;
    TransformGroup m_root{"shapes"};
    CustomShader* m_shader = nullptr;
    std::unique_ptr<FoliageTransformGroup> m_group;
};

// Each case builds one cell of a fresh group. A cell counts as built when at least one plant was
// placed; otherwise buildCell returns false and the shape stays hidden.
TEST_F(FoliageCellTest, BlocksPlaceTheirStatesFromTheSharedTable)
{
    // The map has 32 pixels per 16-unit cell, 8 cells per side.
    const struct
    {
        // At 0.5 blocks per unit a cell has 8 x 8 = 64 blocks, at 1 it has 16 x 16 = 256. With
        // densities {0, 1} and the value 1, the 16 x 16 pass does run, but the map names state 0,
        // which is not in that pass, so nothing is placed.
        const char* what;
        std::vector<float> blocksPerUnit;
        uint32_t value;
        int32_t cx, cz;
        bool built;
        uint32_t placed, state;
    } cases[] = {
        {"one block per unit", {1}, 1, 1, 0, true, 256, 0},
        {"value 0 grows nothing", {1}, 0, 1, 0, false, 0, 0},
        {"no blocks", {0}, 1, 1, 0, false, 0, 0},
        {"the first density's pass", {0.5f, 1}, 1, 2, 3, true, 64, 0},
        {"the second density's pass", {0.5f, 1}, 2, 2, 3, true, 256, 1},
        {"a state without its pass", {0, 1}, 1, 2, 3, false, 0, 0},
        {"the last cell", {1}, 1, 7, 7, true, 256, 0},
        {"past the last cell", {1}, 1, 8, 0, false, 0, 0},
        {"before the first cell", {1}, 1, 0, -1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The map has to be filled before the cell is built, since that is when it is read.
        fill(c.value);
        FoliageLayerDesc layer = layerOf(c.blocksPerUnit);
        for (FoliageStateDesc& state : layer.states)
            state.horizontalPositionVariance = 0.5f;
        FoliageTransformGroup& g = build(layer);
        LocalGeometryTransformGroup::Cell cell = cellAt(c.cx, c.cz);
        EXPECT_EQ(g.buildCell(cell, &m_device), c.built);
        EXPECT_EQ(placed(), c.placed);
        EXPECT_EQ((cell.shape->getShapeFlags() & BxShape::FlagNonRenderable) != 0, !c.built);
        EXPECT_EQ(g.getNumCellsBuiltThisFrame(), c.built ? 1u : 0u);
        if (c.built) {
            // The first and the last plant stand for the rest: the map is uniform, so one state
            // must hold throughout.
            EXPECT_EQ(g.getPlacements()[0].state, c.state);
            EXPECT_EQ(g.getPlacements()[c.placed - 1].state, c.state);
            EXPECT_EQ(static_cast<FoliageCellGeometry*>(cell.shape->getGeometry())->getNumSubsets(~0u), 1u);
        }
    }
}

// A cell is dropped and rebuilt as the view moves, and its plants must come back unchanged. The
// random numbers therefore depend on the cell index and the block number, not on the order in
// which cells are built.
TEST_F(FoliageCellTest, TheSameCellAlwaysGrowsTheSamePlants)
{
    fill(1);
    FoliageLayerDesc layer = layerOf({1});
    layer.states[0].horizontalPositionVariance = 0.5f;
    FoliageTransformGroup& g = build(layer);
    // Cell (1, 0) starts at table index 256; each block takes four entries.
    LocalGeometryTransformGroup::Cell cell = cellAt(1, 0);
    ASSERT_TRUE(g.buildCell(cell, &m_device));
    const std::array<float, FoliageRandomTableSize>& t = foliageRandomTable();
    for (uint32_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // Entries are used in a fixed order: x shift, z shift, shape, atlas tile. Block 0 reads
        // 256 to 259 and block 1 reads 260 to 263.
        const uint32_t r = 256 + 4 * b;
        const FoliagePlacement& p = g.getPlacements()[b];
        // Blocks are one unit apart, from the cell's corner, columns along x.
        EXPECT_FLOAT_EQ(p.x, 16.0f + static_cast<float>(b) + (t[r] - 0.5f) * 0.5f);
        EXPECT_FLOAT_EQ(p.z, (t[r + 1] - 0.5f) * 0.5f);
        // One number serves two purposes: its integer part picks one of the two shapes and its
        // fraction stays with the plant as a second random value. For block 0, 0.24551725 * 2 =
        // 0.491 means shape 0 with fraction 0.491.
        const float c = t[r + 2] * 2.0f;
        EXPECT_EQ(p.shape, static_cast<uint8_t>(c));
        EXPECT_FLOAT_EQ(p.shapeFraction, c - std::floor(c));
        EXPECT_EQ(p.tileRandom, t[r + 3]);
    }
    // A copy is needed because the next build writes into the same scratch array.
    std::vector<FoliagePlacement> first(g.getPlacements().begin(), g.getPlacements().begin() + 256);
    LocalGeometryTransformGroup::Cell again = cellAt(1, 0);
    ASSERT_TRUE(g.buildCell(again, &m_device));
    EXPECT_EQ(std::memcmp(first.data(), g.getPlacements().data(), first.size() * sizeof(FoliagePlacement)), 0);
}

// The new capacity is the placed count plus the larger of 16 and an eighth. The eighth takes over
// at 136: 135 / 8 is cut to 16, while 136 / 8 = 17 gives 153. The fixed 16 lets a capacity of 0
// grow at all.
TEST_F(FoliageCellTest, ThePlacementScratchGrowsBySixteenThenByAnEighth)
{
    const struct
    {
        uint32_t placed, grown;
    } rows[] = {{0, 16}, {120, 136}, {135, 151}, {136, 153}, {256, 288}};
    for (const auto& row : rows)
        EXPECT_EQ(FoliageTransformGroup::grownPlacementCapacity(row.placed), row.grown) << row.placed;

    // 10 and 16 blocks per edge: the second pass alone fills the 256 places, so the plants of
    // the first on its odd pixels overflow them.
    for (uint32_t z = 0; z < 256; ++z)
        for (uint32_t x = 0; x < 256; ++x)
            densitytest::writeTexel(*m_map, x, z, ((x % 2 == 1 && z % 2 == 1) ? 1u : 2u) << 2);
    FoliageTransformGroup& g = build(layerOf({0.625f, 1.0f}));
    ASSERT_EQ(g.getPlacementCapacity(), 256u);
    test::LogCapture log;
    LocalGeometryTransformGroup::Cell cell = cellAt(0, 0);
    ASSERT_TRUE(g.buildCell(cell, &m_device));
    EXPECT_EQ(log.warnings,
              std::vector<std::string>{"FoliageTransformGroup: blown max instance count (256), increasing to 288\n"});
    // The larger capacity stays with the group, so later cells start with room for 288 plants.
    EXPECT_EQ(g.getPlacementCapacity(), 288u);
    // More than 256 instances shows that the plants beyond the old capacity were kept, not cut
    // off.
    EXPECT_GT(placed(), 256u);
    // Passes run in group order: plants of state 0 stand at the front and those of state 1 behind
    // them. Growing the array must leave the earlier ones in place.
    EXPECT_EQ(g.getPlacements()[placed() - 1].state, 1u);
    EXPECT_EQ(g.getPlacements()[0].state, 0u);
}
const FoliageInstanceData& instanceIn(const FoliageCellGeometry& geometry, uint32_t list, uint32_t i)
{
    // The cast is valid because the buffers come from the recording device. The list must have a
    // buffer, which is no longer so after clearCell, and the reference points into that buffer, so
    // it ends with it.
    const auto* buffer = static_cast<const test::RecordedVertexBuffer*>(geometry.getInstanceGroup(list)->buffer.get());
    return reinterpret_cast<const FoliageInstanceData*>(buffer->bytes.data())[i];
}

// A single plant with two LODs makes each stored field predictable. The two records differ in just
// the atlas offset, because the first LOD has four tiles and the second has one.
TEST_F(FoliageCellTest, EachPlantIsWrittenForEveryLodOfItsShape)
{
    // One plant, at block (8, 8) of cell (4, 4): the centre of the terrain's cell (0, 0).
    densitytest::writeTexel(*m_map, 4 * 32 + 16, 4 * 32 + 16, 1u << 2);
    FoliageLayerDesc layer = layerOf({1});
    layer.states[0].height = 2.0f;
    std::vector<FoliageLodDesc> lods = {lodOf("0", 30, 5), lodOf("0", 60, 5)};
    lods[0].atlasSize = 4;
    lods[0].atlasOffset[0] = 0.25f;
    // The first two numbers are the offset and the last two the scale. The scale 0.25 packs as
    // 8191.75 + 0.5, cut to 8192, and the offset 0.5 as 16384.
    const float texCoords[4] = {0.0f, 0.5f, 0.25f, 1.0f};
    std::copy(texCoords, texCoords + 4, lods[0].texCoords);
    std::copy(texCoords, texCoords + 4, lods[1].texCoords);
    FoliageTransformGroup& g = build(layer, lods);
    ASSERT_EQ(g.getInstanceLists().size(), 2u);
    LocalGeometryTransformGroup::Cell cell = cellAt(4, 4);
    ASSERT_TRUE(g.buildCell(cell, &m_device));
    auto& geometry = *static_cast<FoliageCellGeometry*>(cell.shape->getGeometry());
    // The geometry points at the very record passed to buildCell, not at a copy. It looks there
    // for the distances when it draws, so the record has to outlive the drawing.
    EXPECT_EQ(geometry.getCell(), &cell);
    EXPECT_EQ(g.getInstanceLists()[0].count, 1u);
    EXPECT_EQ(g.getInstanceLists()[1].count, 1u);
    EXPECT_EQ(geometry.getNumSubsets(~0u), 2u);
    EXPECT_EQ(geometry.getSubsetMaterialIndex(1), 1u);

    const float tileRandom = g.getPlacements()[0].tileRandom;
    // The random value is below 1, so the tile is 0 to 3. Each tile moves the offset by a quarter
    // of the texture.
    const float tile = std::floor(tileRandom * 4.0f);
    const struct
    {
        uint32_t list;
        int16_t atlasX;
    } rows[] = {
        {0, FoliageInstanceData::packUnit(0.25f * tile)},
        {1, 0}, // one tile
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        const FoliageInstanceData& d = instanceIn(geometry, row.list, 0);
        EXPECT_EQ(d.offsetHeight[0], 0); // at the cell centre
        // Height is stored around the middle of the height scale, so ground at 0 is (0 - 0.5) *
        // 32767 + 0.5 = -16383 and not 0.
        EXPECT_EQ(d.offsetHeight[1], -16383); // flat ground, height 0
        EXPECT_EQ(d.offsetHeight[2], 0);
        EXPECT_EQ(d.offsetHeight[3], FoliageInstanceData::packRandom(g.getPlacements()[0].shapeFraction, tileRandom));
        EXPECT_EQ(d.scales[0], 4096);
        // Twice the value for scale 1: 2 * 4095.875 + 0.5 is cut to 8192.
        EXPECT_EQ(d.scales[1], 8192);
        EXPECT_EQ(std::vector<uint8_t>(d.normal, d.normal + 4), (std::vector<uint8_t>{127, 255, 127, 0}));
        EXPECT_EQ(d.texCoordScale[0], 8192);
        EXPECT_EQ(d.texCoordScale[1], 32767);
        EXPECT_EQ(d.texCoordOffset[0], row.atlasX);
        EXPECT_EQ(d.texCoordOffset[1], 16384);
    }
    // The shape sits on the cell centre; its bounds are the plant's: centre at half its
    // scaled height, reaching twice the shape's radius out.
    EXPECT_EQ(cell.shape->getTranslation(), Vector3(8.0f, 0.0f, 8.0f));
    const auto* sphere = dynamic_cast<const BoundingSphere*>(geometry.getBoundingVolume());
    ASSERT_NE(sphere, nullptr);
    EXPECT_FLOAT_EQ(sphere->getCenter().y, 2.0f);
    // The shape's top at 2 becomes 4 with the height scale of 2, so the centre is 2 up and the
    // ends are 2 away from it. Sideways the reach is 2 * sqrt(5), which gives sqrt(4 + 20).
    EXPECT_FLOAT_EQ(sphere->getRadius(), std::sqrt(24.0f));

    // Clearing hides the shape, drops its instance buffers and forgets the record, but the shape
    // and its geometry remain, so the cell can be filled again.
    g.clearCell(cell, &m_device);
    EXPECT_NE(cell.shape->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
    EXPECT_EQ(geometry.getNumSubsets(~0u), 0u);
    EXPECT_EQ(geometry.getCell(), nullptr);
    EXPECT_EQ(geometry.getInstanceGroup(0)->buffer, nullptr);
}

// Filling and drawing are separate steps: a built cell holds the instances of all its LODs, and
// the distances decide at draw time which batches are issued.
TEST_F(FoliageCellTest, CellsDrawTheBatchesTheirDistancesReach)
{
    fill(1);
    FoliageTransformGroup& g = build(layerOf({1}), {lodOf("0", 30, 5), lodOf("0", 60, 10)});
    // Per vertex: slots 0, 5, 9; per instance: slots 1, 3, 6, 7; both strides 24.
    ASSERT_EQ(m_device.vertexDeclarationDescs.size(), 1u);
    const VertexDeclarationDesc& layout = m_device.vertexDeclarationDescs[0];
    EXPECT_EQ(layout.numStreams, 2u);
    EXPECT_EQ(layout.stepFunctions[0], 0u);
    EXPECT_EQ(layout.stepFunctions[1], 1u);
    const struct
    {
        uint32_t slot, stream, format;
    } attributes[] = {
        {0, 0, VERTEX_FORMAT_SHORT4_NORM}, {5, 0, VERTEX_FORMAT_SHORT4_NORM}, {9, 0, VERTEX_FORMAT_SHORT4_NORM},
        {1, 1, VERTEX_FORMAT_SHORT4_NORM}, {3, 1, VERTEX_FORMAT_SHORT2_NORM}, {6, 1, VERTEX_FORMAT_UBYTE4_NORM},
        {7, 1, VERTEX_FORMAT_SHORT4_NORM}, {2, 0, VERTEX_FORMAT_NONE},        {4, 0, VERTEX_FORMAT_NONE},
        {8, 0, VERTEX_FORMAT_NONE},
    };
    for (const auto& a : attributes) {
        EXPECT_EQ(layout.attributes[a.slot].format, a.format) << a.slot;
        EXPECT_EQ(layout.attributes[a.slot].stream, a.stream) << a.slot;
    }
    // Three attributes of four shorts make 24 bytes per vertex. Per instance it is 8 + 4 + 4 + 8 =
    // 24.
    EXPECT_EQ(g.getVertexDeclaration()->getStride(0), 24u);
    EXPECT_EQ(g.getVertexDeclaration()->getStride(1), 24u);

    LocalGeometryTransformGroup::Cell cell = cellAt(4, 4);
    ASSERT_TRUE(g.buildCell(cell, &m_device));
    auto& geometry = *static_cast<FoliageCellGeometry*>(cell.shape->getGeometry());
    // One bit for each slot in use: 1 + 2 + 8 + 32 + 64 + 128 + 512 for slots 0, 1, 3, 5, 6, 7 and
    // 9.
    EXPECT_EQ(geometry.getVertexAttributeMask(), 747);
    EXPECT_EQ(geometry.getKindFlags(), Geometry::KindFoliageCell);
    // Material index = batch index; the shape casts and receives shadows, with the decal bits.
    ASSERT_EQ(cell.shape->getNumMaterials(), 2u);
    for (uint32_t b = 0; b < 2; ++b)
        EXPECT_EQ(cell.shape->getMaterial(b), g.getBatches()[b].material);
    // The low two bits of the decal layer go to bits 18 and 19 of the shape flags.
    EXPECT_EQ(cell.shape->getShapeFlags() & 0xF0030u,
              BxShape::FlagCastsShadows | BxShape::FlagReceiveShadows | ((g.getDecalLayer() & 3u) << 18));

    InstancedGeometryManager::getInstance().createRenderResources(&m_device);
    // Changes the distances in the record that the geometry points to, draws its subsets into a
    // new command buffer and returns the instance count of each instanced draw. The cell is not
    // rebuilt between calls.
    const auto draws = [&](float minDistance, float maxDistance) {
        cell.minDistanceSq = minDistance * minDistance;
        cell.maxDistanceSq = maxDistance * maxDistance;
        test::RecordingCommandBuffer commands;
        for (uint32_t n = 0; n < geometry.getNumSubsets(~0u); ++n)
            geometry.draw(GeometryDrawArgs{0, n, &commands, nullptr});
        std::vector<uint32_t> instances;
        for (const test::RecordedCall& call : commands.calls)
            if (call.kind == test::RecordedCall::DrawInstanced)
                instances.push_back(call.instances);
        return instances;
    };
    // LOD 0 fades out over 25 to 30, LOD 1 in over 25 to 30 and out at 60.
    EXPECT_EQ(draws(0.0f, 10.0f), (std::vector<uint32_t>{256}));
    EXPECT_EQ(draws(20.0f, 40.0f), (std::vector<uint32_t>{256, 256}));
    // The nearest point, 40, is past the 30 at which LOD 0 has faded out, so LOD 1 is left.
    EXPECT_EQ(draws(40.0f, 50.0f), (std::vector<uint32_t>{256}));
    EXPECT_TRUE(draws(61.0f, 70.0f).empty()); // beyond every fade-out, though filled
    // The second list keeps its 256 instances although nothing was drawn.
    EXPECT_EQ(geometry.getInstanceGroup(1)->count, 256u);

    // Twice the view distance reaches the far cell again; the shaders learn the fades.
    m_profile.profile.settings.foliageViewDistanceCoeff = 2.0f;
    g.onViewDistanceChanged();
    EXPECT_EQ(draws(61.0f, 70.0f), (std::vector<uint32_t>{256}));
    const float expected[4] = {50.0f, 60.0f, 100.0f, 120.0f};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(parameterOf(*g.getBatches()[1].material, "fadeInOutStartEnd", i), expected[i]) << i;
}

// Runs a whole frame instead of calling buildCell directly. build() fills no cells by itself, so
// the flags found in the grid afterwards stem from this frame and must match its statistics.
TEST_F(FoliageCellTest, AFrameCountsTheFoliageCellsItBuilt)
{
    fill(1);
    FoliageTransformGroup& g = build(layerOf({1}));
    localgeometrytest::Frame frame;
    frame.view.device = &m_device;
    frame.run({&g}, 0.0f, 0.0f, 16.0f, false);
    uint32_t built = 0;
    for (int32_t x = 0; x < g.getGridSize(); ++x)
        for (int32_t z = 0; z < g.getGridSize(); ++z)
            if ((g.getGridCell(x, z)->flags & LocalGeometryTransformGroup::CellBuilt) != 0)
                ++built;
    EXPECT_GT(built, 0u);
    EXPECT_EQ(frame.stats.foliageCells, built);
    // Foliage cells have a counter of their own and must not show up among the detail cells.
    EXPECT_EQ(frame.stats.detailCells, 0u);
}
// The records' formulas again, in python3 with float32 rounding after every step, packed by
// struct: one line per vertex ("v" and 12 floats) or plant ("i" and 21 floats), as float bits.
const char* const RecordOracle = R"PY(
import math, struct, sys
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def s16(v):
    v = f(v + 0.5)
    v = min(max(v, -32768.0), 32767.0)
    return int(v)
def uv(t):
    v = t * 0.125 * 32767.0
    return ((int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)) + 32768) % 65536 - 32768
out = []
for line in sys.stdin:
    w = line.split()
    if not w: continue
    a = [struct.unpack('<f', struct.pack('<I', int(x, 16)))[0] for x in w[1:]]
    if w[0] == 'v':
        p, t, n, g = a[0:3], a[3:5], a[5:8], a[8:12]
        pos = [s16(f(f(c * 32767.0) * 0.0625)) for c in p]
        nn = [s16(f(c * 32767.0)) for c in n]
        gg = [s16(f(c * 32767.0)) for c in g]
        rec = struct.pack('<12h', pos[0], pos[1], pos[2], nn[0], uv(t[0]), uv(t[1]), nn[1], nn[2], *gg)
    else:
        (x, z, half, cx, cz, cell, h, hs, sf, tr, width, wv, height, hv, nx, ny, nz, t0, t1, t2, t3, ao0, ao1, atlas) = a
        dx, dz = f(f(x - half) - cx), f(f(z - half) - cz)
        ws = f(width + f(f(sf - 0.5) * wv))
        hsc = f(height + f(f(sf - 0.5) * hv))
        length = f(math.sqrt(f(f(f(nx * nx) + f(ny * ny)) + f(nz * nz))))
        nb = [int(min(max(f(f(f(c / length) * 127.5) + 127.5), 0.0), 255.0)) for c in (nx, ny, nz)]
        tile = min(math.floor(f(tr * atlas)), atlas - 1)
        rec = struct.pack('<6h4B4h', s16(f(f(dx * 32767.0) / cell)), s16(f(f(f(h / hs) - 0.5) * 32767.0)),
                          s16(f(f(dz * 32767.0) / cell)), int(f(f(f(sf + tr) - 1.0) * 32767.0)),
                          s16(f(f(ws * 32767.0) * 0.125)), s16(f(f(hsc * 32767.0) * 0.125)), nb[0], nb[1], nb[2], 0,
                          s16(f(t2 * 32767.0)), s16(f(t3 * 32767.0)), s16(f(f(t0 + f(ao0 * tile)) * 32767.0)),
                          s16(f(f(t1 + f(ao1 * tile)) * 32767.0)))
    out.append(rec.hex())
sys.stdout.write('\n'.join(out))
)PY";

// Writes one input line for the script: the record kind, then each float as eight hex digits of
// its bits. Decimal text could round a value, and a last-bit difference could change a packed
// integer. A word takes a space, eight digits and the terminator, ten bytes in all.
std::string floatWords(char kind, std::initializer_list<float> values)
{
    std::string line(1, kind);
    for (float v : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        char word[12];
        std::snprintf(word, sizeof word, " %08x", bits);
        line += word;
    }
    return line + "\n";
}

// Two digits per byte in memory order, the form in which the script prints its packed bytes. The
// script packs low byte first, so the comparison assumes a little-endian machine.
std::string hexOf(const void* data, size_t size)
{
    std::string out;
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", static_cast<const uint8_t*>(data)[i]);
        out += byte;
    }
    return out;
}

TEST_F(FoliageCellTest, PackedRecordsAgreeWithAStructOracle)
{
    // Block vertices across the ranges, with normals and tangents.
    auto set = std::make_unique<IndexedTriangleSet>();
    // Each row holds a position, a texture coordinate, a normal and a tangent with its sign. The
    // first row breaks the position range on purpose. In the second, the coordinate 9.5 scales to
    // 38911, which does not fit 16 bits and wraps to 38911 - 65536 = -26625, where a position
    // would be clamped.
    const float vertices[][12] = {
        {16.0f, -16.0f, 20.0f, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {0.3f, 7.77f, -3.1f, 0.123f, 9.5f, 0.6f, 0.64f, -0.48f, -1.0f, 0.25f, 0.5f, -1.0f},
        {-0.01f, 1e-6f, 15.99f, -0.0625f, 0.5f, -0.7071f, 0.0f, 0.7071f, 0.2f, -0.9f, 0.1f, 1.0f},
    };
    set->allocateVertices(3, TriangleSet::FormatNormals | TriangleSet::FormatTexCoords0 | TriangleSet::FormatTangents);
    for (uint32_t i = 0; i < 3; ++i) {
        const float* v = vertices[i];
        set->setPosition(Vector3(v[0], v[1], v[2]), i);
        set->setTexCoord(0, v + 3, i);
        set->setNormal(Vector3(v[5], v[6], v[7]), i);
        set->setTangent(v + 8, i);
    }
    set->allocateIndices(3);
    for (uint32_t i = 0; i < 3; ++i)
        set->setIndex(i, i);
    set->allocateSubsets(1);
    IndexedTriangleSet::Subset subset;
    subset.numVertices = subset.numIndices = 3;
    set->setSubset(subset, 0);
    test::LogCapture log;
    const FoliageBlockMesh mesh = FoliageTransformGroup::createBlockMesh(*set, "grass");
    ASSERT_NE(mesh.mesh, nullptr);
    std::string input;
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < 3; ++i) {
        const float* v = vertices[i];
        input += floatWords('v', {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]});
        // This list holds the records made by the code under test, and the script supplies the
        // other side. Each entry must be added together with its input line, because the two are
        // matched by order.
        expected.push_back(hexOf(mesh.mesh->vertices.data() + 24 * i, 24));
    }

    // Plants of a cell on a slope, with every variance set, from an atlas of three tiles.
    BaseTerrain& field = m_terrain->getTerrain();
    for (uint32_t r = 0; r < 65; ++r)
        for (uint32_t c = 0; c < 65; ++c)
            field.setHeightAtSample(c, r, 0.5f * float(c) + 0.25f * float(r * r % 7));
    fill(1);
    // 0.25 blocks per unit over 16 units is 4 per edge, so 16 plants.
    FoliageLayerDesc layer = layerOf({0.25f});
    FoliageStateDesc& state = layer.states[0];
    state.width = 1.5f;
    state.widthVariance = 0.75f;
    state.height = 2.25f;
    state.heightVariance = 1.0f;
    // Plants shift by up to 1.5 units either way, with blocks 4 units apart.
    state.horizontalPositionVariance = 3.0f;
    std::vector<FoliageLodDesc> lods = {lodOf("0", 30, 5)};
    // Three tiles make the tile number 0, 1 or 2. The two offsets below differ, so mixing up their
    // axes would show.
    lods[0].atlasSize = 3;
    lods[0].atlasOffset[0] = 0.3f;
    lods[0].atlasOffset[1] = 0.1f;
    const float texCoords[4] = {0.05f, 0.2f, 0.3f, 0.7f};
    std::copy(texCoords, texCoords + 4, lods[0].texCoords);
    FoliageTransformGroup& g = build(layer, lods);
    // Map cell (2, 5) is terrain cell (-2, 1), with its centre at (-24, 24). The different signs
    // reveal swapped or unshifted coordinates.
    LocalGeometryTransformGroup::Cell cell = cellAt(2, 5);
    ASSERT_TRUE(g.buildCell(cell, &m_device));
    ASSERT_EQ(placed(), 16u);
    const auto& geometry = *static_cast<FoliageCellGeometry*>(cell.shape->getGeometry());
    const float upp = field.getUnitsPerPixel();
    // Placements are measured from the terrain's corner and cells from its middle. Subtracting
    // half the terrain's width brings the two together.
    const float half = field.getHalfHeightMapSize() * upp;
    const float centreX = (float(cell.cellX) + 0.5f) * g.getCellSize();
    const float centreZ = (float(cell.cellZ) + 0.5f) * g.getCellSize();
    for (uint32_t i = 0; i < 16; ++i) {
        const FoliagePlacement& p = g.getPlacements()[i];
        // The terrain is sampled in height-map steps, so positions are divided by the units per
        // sample first.
        const float h = field.getInterpolatedHeight(p.x / upp, p.z / upp);
        float n[3];
        field.getInterpolatedNormal(n, p.x / upp, p.z / upp);
        // The order must match the tuple the script unpacks for a plant. A value added or moved
        // here has to change there as well.
        input += floatWords('i', {p.x, p.z, half, centreX, centreZ, g.getCellSize(), h, field.getHeightScale(),
                                  p.shapeFraction, p.tileRandom, state.width, state.widthVariance, state.height,
                                  state.heightVariance, n[0], n[1], n[2], texCoords[0], texCoords[1], texCoords[2],
                                  texCoords[3], 0.3f, 0.1f, 3.0f});
        // With one LOD and a shared list, instance i is placement i. More LODs or meshes would
        // need a mapping from plants to lists.
        expected.push_back(hexOf(&instanceIn(geometry, 0, i), 24));
    }

    test::TempDir dir;
    const std::string script = dir.file("records.py");
    const std::string lines = dir.file("records.txt");
    ASSERT_TRUE(test::writeFile(script, RecordOracle));
    ASSERT_TRUE(test::writeFile(lines, input));
    int code = -1;
    // The script reads the records from standard input, handles the whole file in one run and
    // prints one hex word per line.
    const std::string printed = test::runCommand(test::python() + " '" + script + "' < '" + lines + "'", &code);
    ASSERT_EQ(code, 0) << printed;
    std::istringstream in(printed);
    // The three vertices come first and then the 16 plants. A script that prints too few lines
    // fails at the read, and a mismatch reports its position in this order.
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string word;
        ASSERT_TRUE(in >> word) << i;
        EXPECT_EQ(expected[i], word) << i;
    }
}
} // namespace
