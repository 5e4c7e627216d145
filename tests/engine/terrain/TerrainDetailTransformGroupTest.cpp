/*
 * Tests how a detail layer divides terrain into cells, maps density map changes onto those cells
 * and shares its distance map settings with the terrain's LOD texture. A probe subclass swaps real
 * cell building for a counter and logs the cell rectangles it is asked to invalidate. Tests create
 * the terrain and the density map first and the group last, so the group is normally destroyed
 * while both still exist. Changes are driven through the map's notifyChanged, and the resulting
 * rectangles, in cells counted from the terrain centre, are compared with hand-worked or
 * brute-force answers.
 */
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include "engine/densitymap/DensityMapModifier.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace densitytest;
using namespace localgeometrytest;

namespace
{
// One logged invalidateCells call: a start cell and a size in cells, kept exactly as passed, so
// the start can be negative and the rectangle can reach past the grid.
struct Invalidation
{
    int32_t x, z, w, d;
    bool immediate;
};

class DetailGroup : public TerrainDetailTransformGroup
{
public:
    DetailGroup(const TerrainDetailLayerDesc& desc, TerrainTransformGroup* terrain)
        : TerrainDetailTransformGroup("detail", desc, terrain, 1, nullptr)
    {
    }
    // Returning false reports the cell as empty. The count therefore shows that building was
    // attempted, while no detail cell turns up in the frame statistics.
    bool buildCell(Cell&, IRenderDevice*) override
    {
        ++builds;
        return false;
    }
    void clearCell(Cell&, IRenderDevice*) override {}
    BxShape* createCellShape(const char* name, IRenderDevice*) override { return makeCellShape(name); }
    void onViewDistanceChanged() override {}
    bool stream(IRenderDevice* device, IAudioDevice*, LuaScriptSystem*) override { return streamEmptyCells(device); }
    // Logs the request before forwarding it, so the base class still does its own invalidation.
    // The log only grows, so a test clears it before each change it wants to check alone.
    void invalidateCells(int32_t x, int32_t z, int32_t w, int32_t d, bool immediate) override
    {
        calls.push_back({x, z, w, d, immediate});
        TerrainDetailTransformGroup::invalidateCells(x, z, w, d, immediate);
    }
    using TerrainDetailTransformGroup::setInvalidationMargin;

    std::vector<Invalidation> calls;
    uint32_t builds = 0;
};

// Bits 0 and 1 of a texel hold the type index and the density bits start at channel 2, which is
// why the tests write values such as (5u << 2) | 1: density 5, type 1.
std::unique_ptr<DensityMap> detailMap(uint32_t side)
{
    Layout l;
    l.width = l.height = side;
    l.numChannels = 8;
    l.numTypeIndexChannels = 2;
    auto map = makeMap(l);
    // The test's own reference: the groups' releases never delete the map.
    map->addReference();
    return map;
}

// The layer owns channels 2 to 5, directly above the type bits. The default type index 0xFFFFFFFF
// means the layer is not tied to one type.
TerrainDetailLayerDesc layerDesc(DensityMap* map, float cellSize, uint32_t typeIndex = 0xFFFFFFFF)
{
    TerrainDetailLayerDesc desc;
    desc.densityMap = map;
    desc.cellSize = cellSize;
    desc.densityMapChannelOffset = 2;
    desc.numDensityMapChannels = 4;
    desc.densityMapTypeIndex = typeIndex;
    return desc;
}

class TerrainDetailTransformGroupTest : public ::testing::Test
{
protected:
    // Makes a flat terrain of side by side zero heights. The side counts vertices, so 65 gives 64
    // sample steps. EXPECT is used because gtest's ASSERT macros cannot appear in a function that
    // returns a value.
    std::unique_ptr<TerrainTransformGroup> terrain(uint32_t side, float unitsPerPixel)
    {
        EXPECT_TRUE(terraintest::writeSamples(m_folder.file("field.png"),
                                              std::vector<uint16_t>(size_t(side) * side, 0), side));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        desc.unitsPerPixel = unitsPerPixel;
        // Keeps the steps a whole multiple of the patch steps: 1024 / 128 = 8 for side 1025, 64 /
        // 16 = 4 for side 65 and 16 / 16 = 1 for side 17.
        desc.patchSize = side > 129 ? 129 : 17;
        return std::make_unique<TerrainTransformGroup>("T", desc, nullptr);
    }

    ProfileScope m_profile;
    test::ServedFolder m_folder;
};
} // namespace

TEST_F(TerrainDetailTransformGroupTest, CellsCoverAPowerOfTwoOfSamples)
{
    auto field = terrain(65, 2.0f);
    auto map = detailMap(256);
    // At 2 units per sample, size 10 is 5 samples, raised to 8, so the cell snaps to 16 units.
    // Size 17 is 8.5 samples and stays at 8, and size 1 gets the minimum of one sample. The extent
    // is half the requested size, not half the snapped one: 5 for 10 and 8.5 for 17.
    const struct
    {
        float cellSize;
        uint32_t samples;
        float snapped, extent;
    } cases[] = {{10.0f, 8, 16.0f, 5.0f}, {1.0f, 1, 2.0f, 0.5f}, {16.0f, 8, 16.0f, 8.0f}, {17.0f, 8, 16.0f, 8.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cellSize);
        DetailGroup g(layerDesc(map.get(), c.cellSize), field.get());
        EXPECT_EQ(g.getCellSamples(), c.samples);
        EXPECT_EQ(g.getCellResolution(), c.samples);
        EXPECT_EQ(g.getCellSize(), c.snapped);
        EXPECT_EQ(g.getCellExtent(), c.extent);
        EXPECT_EQ(g.getCellsPerSide(), 64u / c.samples);
        EXPECT_TRUE(g.isOfClass(EntityClassId::TerrainDetailTransform));
        EXPECT_EQ(g.getTypeCompareMode(), 2u);
        EXPECT_EQ(map->getPolygonRoundingMode(), DensityMap::RoundingInclusive);
    }
}

TEST_F(TerrainDetailTransformGroupTest, ChangesInvalidateTheCellsTheirPixelsTouch)
{
    auto field = terrain(1025, 2.0f);
    auto map = detailMap(4096);
    DetailGroup typed(layerDesc(map.get(), 16.0f, 3), field.get());
    // 1024 samples of 2 units make 2048 units, or 128 cells of 16. The 4096 pixel map then gives
    // 32 pixels per cell, and the cell texture is two pixels wider than that.
    ASSERT_EQ(typed.getCellsPerSide(), 128u);
    EXPECT_EQ(typed.getDensityPixelsPerCell(), 32.0f);
    EXPECT_EQ(typed.getCellTextureSize(), 34u);
    EXPECT_EQ(typed.getTypeCompareMode(), 0u);

    // Type 3 is bit 2 of the changed-types mask.
    map->notifyChanged(0, 0, 1, 1, 0, 2, ~(1u << 2), 1, 0, 1);
    EXPECT_TRUE(typed.calls.empty());
    map->notifyChanged(0, 0, 1, 1, 0, 2, 1u << 2, 1, 1, 1);
    ASSERT_EQ(typed.calls.size(), 1u);
    EXPECT_TRUE(typed.calls[0].immediate);
    typed.calls.clear();

    DetailGroup plain(layerDesc(map.get(), 16.0f), field.get());
    // With 32 pixels per cell, pixel 31 is the last of cell 0 and pixel 32 the first of cell 1. A
    // margin of 1 widens pixel 31 to the range 30 to 33, end excluded, which touches both cells.
    const struct
    {
        int32_t margin;
        uint32_t pixel;
        int32_t firstCell, cells;
    } cases[] = {{0, 31, 0, 1}, {0, 32, 1, 1}, {1, 31, 0, 2}, {1, 32, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.margin << " " << c.pixel);
        plain.setInvalidationMargin(c.margin);
        plain.calls.clear();
        // Without a type index every change counts, whatever its mask.
        map->notifyChanged(c.pixel, c.pixel, c.pixel + 1, c.pixel + 1, 2, 1, 0, 0, 0, 1);
        ASSERT_EQ(plain.calls.size(), 1u);
        // Grid cells are counted from the terrain centre.
        EXPECT_EQ(plain.calls[0].x, c.firstCell - 64);
        EXPECT_EQ(plain.calls[0].z, c.firstCell - 64);
        EXPECT_EQ(plain.calls[0].w, c.cells);
        EXPECT_EQ(plain.calls[0].d, c.cells);
    }

    // Over random edits the invalidated cells are those with a pixel within the margin.
    std::mt19937 rng(7u);
    // Brute-force reference: lists the cells whose 32 pixels overlap the half-open range from..to.
    // The arguments are signed 64-bit because subtracting the margin from pixel 0 gives -1.
    const auto cellsOf = [](int64_t from, int64_t to) {
        std::vector<int32_t> cells;
        for (int32_t cell = 0; cell < 128; ++cell)
            if (std::max<int64_t>(from, cell * 32) < std::min<int64_t>(to, (cell + 1) * 32))
                cells.push_back(cell);
        return cells;
    };
    // Clips the logged range to the 128 real cells before comparing, so a request that runs over
    // the grid's edge because of the margin still matches.
    const auto rangeOf = [](int32_t start, int32_t count) {
        std::vector<int32_t> cells;
        for (int32_t cell = std::max(start, 0); cell < std::min(start + count, 128); ++cell)
            cells.push_back(cell);
        return cells;
    };
    // The fixed seed makes failures repeatable. Each third edit can be up to 600 pixels wide and
    // so span many cells, while the others are at most 40. The ends are exclusive and clamped to
    // 4096, so an edit is never empty.
    for (int i = 0; i < 300; ++i) {
        const int32_t margin = int32_t(rng() % 2);
        plain.setInvalidationMargin(margin);
        const uint32_t x0 = rng() % 4096, y0 = rng() % 4096;
        const uint32_t x1 = std::min<uint32_t>(4096u, x0 + 1 + rng() % (i % 3 == 0 ? 600 : 40));
        const uint32_t y1 = std::min<uint32_t>(4096u, y0 + 1 + rng() % 70);
        plain.calls.clear();
        map->notifyChanged(x0, y0, x1, y1, 2, 4, ~0u, 0, 0, 1);
        ASSERT_EQ(plain.calls.size(), 1u);
        const Invalidation& call = plain.calls[0];
        EXPECT_EQ(rangeOf(call.x + 64, call.w), cellsOf(int64_t(x0) - margin, int64_t(x1) + margin))
            << x0 << ".." << x1 << " margin " << margin;
        EXPECT_EQ(rangeOf(call.z + 64, call.d), cellsOf(int64_t(y0) - margin, int64_t(y1) + margin))
            << y0 << ".." << y1 << " margin " << margin;
    }
}

TEST_F(TerrainDetailTransformGroupTest, DensityQueriesReadThePixelUnderTheLocalPosition)
{
    auto field = terrain(1025, 2.0f);
    auto map = detailMap(4096);
    DetailGroup g(layerDesc(map.get(), 16.0f), field.get());
    writeTexel(*map, 0, 0, (5u << 2) | 1);
    writeTexel(*map, 1, 0, 3u << 2);
    writeTexel(*map, 10, 7, 9u << 2);
    const float edge = -1024.0f; // the terrain's minimum corner, half of 1024 samples of 2 units
    const float perPixel = 0.5f; // 16 units over 32 pixels
    // World positions become pixels by subtracting the edge and dividing by 0.5. The expected
    // value is the whole texel, type bits included, and a position off the map on either side
    // reads 0.
    const struct
    {
        float x, z;
        uint32_t value;
    } cases[] = {
        {edge - 0.2f, edge + 0.1f, (5u << 2) | 1}, // pixel -0.4 truncates to 0
        {edge - 0.6f, edge, 0},                    // pixel -1.2 is off the map
        {edge + 10.5f * perPixel, edge + 7.5f * perPixel, 9u << 2},
        {-edge + 1.0f, 0.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.getDensityAtWorldPos(c.x, c.z), c.value) << c.x << "," << c.z;
    // The layer's channels 2 .. 5 summed over texels (0, 0) and (1, 0).
    EXPECT_EQ(g.getDensityRegion(0, 4, 0.0f, 0.0f, 2.0f, 1.0f), 8u);
    // Partly covered texels count in full, so this smaller rectangle gives the same 5 + 3 = 8.
    // Channel 0 here is relative to the layer; counting from the map's own channel 0 would give 5
    // + 12 = 17.
    EXPECT_EQ(g.getDensityRegion(0, 4, 0.3f, 0.4f, 1.6f, 0.6f), 8u);
    EXPECT_EQ(g.getDensityRegionWorld(0, 4, edge, edge, 1.0f, 0.5f), 8u);
    EXPECT_EQ(g.getDensityRegionWorld(0, 4, edge + 0.5f, edge, 0.5f, 0.5f), 3u);
    int32_t x0, z0, x1, z1;
    // The minimum is rounded down and the exclusive maximum up: x runs from pixel 0.4 to 2.4 and
    // becomes 0 to 3, while z runs from 2 to 3 exactly.
    g.worldRectToDensityMapRect(edge + 0.2f, edge + 1.0f, 1.0f, 0.5f, x0, z0, x1, z1);
    EXPECT_EQ(std::vector<int32_t>({x0, z0, x1, z1}), std::vector<int32_t>({0, 2, 3, 3}));
}

TEST_F(TerrainDetailTransformGroupTest, ATerrainSmallerThanACellBuildsEveryCellEmpty)
{
    auto field = terrain(17, 1.0f);
    auto map = detailMap(64);
    // The terrain is 16 units wide and the cell 64, so the whole-number division gives 0 cells per
    // side and the pixels per cell become infinite. The streaming grid still has cells, and those
    // get built.
    DetailGroup g(layerDesc(map.get(), 64.0f), field.get());
    EXPECT_EQ(g.getCellsPerSide(), 0u);
    EXPECT_EQ(g.getCellTextureSize(), 2u);
    EXPECT_TRUE(std::isinf(g.getDensityPixelsPerCell()));
    EXPECT_TRUE(g.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(g.getStreamingState(), Streamable::StateFinished);
    ASSERT_GT(g.getGridSize(), 0);
    Frame frame;
    frame.run({&g}, 0.0f, 0.0f);
    EXPECT_GT(g.builds, 0u);
    EXPECT_EQ(frame.stats.detailCells, 0u);
    EXPECT_EQ(g.getDensityAtWorldPos(0.0f, 0.0f), 0u);
    map->notifyChanged(0, 0, 64, 64, 2, 1, ~0u, 0, 0, 1);
    // The change is still passed on, but with a width of zero cells.
    ASSERT_EQ(g.calls.size(), 1u);
    EXPECT_EQ(g.calls[0].w, 0);
}

TEST_F(TerrainDetailTransformGroupTest, DistanceMapsGoToTheLodTextureAndLeaveWithTheGroup)
{
    auto field = terrain(65, 1.0f);
    auto map = detailMap(64);
    TerrainLodTexture& lod = field->getTerrain().getLodTexture();
    TerrainDetailLayerDesc desc = layerDesc(map.get(), 4.0f, 2);
    desc.numDistanceMaps = 40; // more than the description holds
    // Offset 3 within the layer's four channels leaves room for one, so the requested 5 is cut to
    // 1. In map terms that is channel 2 + 3 = 5, stored under the layer's type 2.
    desc.distanceMapFirstChannel = 3;
    desc.distanceMapNumChannels = 5;
    desc.numDistanceMapLayers = 2;
    desc.distanceMapLayers[0] = 4;
    desc.distanceMapLayers[1] = 6;
    {
        DetailGroup g(desc, field.get());
        EXPECT_EQ(g.getLodFirstChannelOffset(), 3u);
        EXPECT_EQ(g.getLodNumChannels(), 1u);
        // The requested count is reported unchanged, although only 32 paths are kept.
        EXPECT_EQ(g.getNumDistanceMaps(), 40u);
        EXPECT_EQ(g.getDistanceMapPaths().size(), 32u);
        EXPECT_EQ(g.getDistanceMapLayers(), (std::vector<uint8_t>{4, 6}));
        ASSERT_EQ(lod.getMappings().size(), 1u);
        const auto& mapping = lod.getMappings()[0];
        EXPECT_EQ(mapping.readers, (std::vector<const DensityMapModifier*>{g.getModifier()}));
        EXPECT_EQ(mapping.types[2].count, 1u);
        EXPECT_EQ(mapping.types[2].channels[0].firstChannel, 5u);
        EXPECT_EQ(mapping.types[1].count, 0u);
        EXPECT_EQ(map->getDirtyListeners().size(), 2u);
    }
    // The mapping read through the group's handle went with it.
    EXPECT_TRUE(lod.getMappings().empty());
    EXPECT_TRUE(map->getDirtyListeners().empty());
    // With the group destroyed, a change followed by a forced update must run without reaching its
    // modifier, which the mapping had listed as a reader.
    map->notifyChanged(0, 0, 64, 64, 0, 8, ~0u, 1, 0, 1);
    lod.update(nullptr, true);

    // A tree hands the terrain's children up before the terrain goes: the groups outlive it.
    auto root = std::make_unique<TransformGroup>("root");
    // Ownership passes to the tree here: root owns the terrain node, which owns the layer, so
    // resetting root destroys all three.
    auto* node = terrain(65, 1.0f).release();
    root->insertChild(node, UINT32_MAX);
    auto* layer = new TerrainLayerTransformGroup("grass", layerDesc(map.get(), 4.0f), node, true, nullptr);
    node->insertChild(layer, UINT32_MAX);
    EXPECT_EQ(node->getTerrain().getLodTexture().getMappings().size(), 1u);
    root.reset();
    EXPECT_TRUE(map->getDirtyListeners().empty());

    auto alone = terrain(65, 1.0f);
    TerrainLayerTransformGroup outlived("grass", layerDesc(map.get(), 4.0f), alone.get(), true, nullptr);
    // Here the terrain is destroyed first. The group must then report a null terrain, and one
    // listener stays on the map while the group lives.
    alone.reset();
    EXPECT_EQ(outlived.getTerrain(), nullptr);
    EXPECT_EQ(map->getDirtyListeners().size(), 1u);
}
