#include "engine/terrain/DensityMapHeightUpdater.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A 64 x 64 height map over a terrain of 33 samples, 2 units apart: one world unit is one
// density pixel, and world (x, z) lies on pixel (x + 32, z + 32). Types in channels 0-2,
// levels in channels 3-8; maxHeight 63/16, so one level is 1/16 unit.
constexpr uint32_t Side = 64;
constexpr float Level = 1.0f / 16.0f;
constexpr float Origin = 32.0f;

struct Rect
{
    uint32_t x0, y0, x1, y1;
    bool operator==(const Rect&) const = default;
};

struct Listener : DensityMap::DirtyListener
{
    std::vector<Rect> rects;
    void onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t,
                             uint8_t) override
    {
        rects.push_back({x0, y0, x1, y1});
    }
    void onDensityMapDeleted(DensityMap*) override {}
};

class HeapField : public ::testing::Test
{
protected:
    void SetUp() override { build(6, std::vector<uint16_t>(33 * 33, 0)); }
    void TearDown() override { reset(); }

    void reset()
    {
        updater.reset();
        layer.reset();
        terrain.reset();
        if (map != nullptr) {
            map->removeDirtyListener(&listener);
            ResourceManager::getInstance().releaseResource(map);
            map = nullptr;
        }
    }

    void build(uint32_t heightChannels, const std::vector<uint16_t>& samples)
    {
        reset();
        DensityMapDesc desc;
        desc.numChannels = 3 + heightChannels;
        desc.numTypeIndexChannels = 3;
        desc.numCompressionRanges = 1;
        map = new DensityMap("heaps.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        ASSERT_TRUE(map->create(Side, Side, false));
        map->addDirtyListener(&listener, 0, 0, desc.numChannels);
        TerrainDesc terrainDesc;
        terrainDesc.unitsPerPixel = 2.0f;
        terrain = std::make_unique<TerrainTransformGroup>("terrain", terrainDesc, nullptr);
        terrain->getTerrain().setUnitsPerPixel(2.0f);
        ASSERT_TRUE(terraintest::loadSamples(terrain->getTerrain(), folder, samples, 33));
        ASSERT_TRUE(static_cast<BaseTerrain&>(terrain->getTerrain()).applyHeightMap(true, false));
        TerrainDetailLayerDesc layerDesc;
        layerDesc.cellSize = 16.0f;
        layerDesc.densityMap = map;
        layerDesc.numDensityMapChannels = desc.numChannels;
        layerDesc.heightFirstChannel = 3;
        layerDesc.heightNumChannels = heightChannels;
        layerDesc.maxHeight = float((1u << heightChannels) - 1) * Level;
        layer = std::make_unique<TerrainLayerTransformGroup>("heaps", layerDesc, terrain.get(), true, nullptr);
        updater = std::make_unique<DensityMapHeightUpdater>("updater", layer.get(), 0, 3);
        // Slope 1 level per pixel straight and diagonally: tan(a) x 16 x 2 x 32 / 64 = 1.
        updater->setHeightTypeProperties(1, 1, std::atan(1.0f / 16.0f), 0, 0, 0, 0);
        listener.rects.clear();
    }

    void put(uint32_t x, uint32_t y, uint32_t type, uint32_t level)
    {
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 3, type);
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 3, 6, level);
    }
    uint32_t level(uint32_t x, uint32_t y) const { return ChunkedBitSquare::readChannels(map->getStore(), x, y, 3, 6); }
    uint32_t type(uint32_t x, uint32_t y) const { return ChunkedBitSquare::readChannels(map->getStore(), x, y, 0, 3); }
    uint32_t total() const
    {
        uint32_t sum = 0;
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                sum += level(x, y);
        return sum;
    }
    std::vector<uint32_t> levels() const
    {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                out.push_back(map->getStore()->readTexel(x, y));
        return out;
    }

    // Drops at pixel (px, py).
    float drop(uint32_t px, uint32_t py, float amount, float radius, bool commit = true, bool cap = false, float y = 0)
    {
        return updater->addHeightAtWorldPos(1, cap, {}, commit, float(px) - Origin, y, float(py) - Origin, amount,
                                            0.0f, radius);
    }

    // A collision map entity of 2 bits per pixel of the given side.
    std::unique_ptr<DensityMapEntity> collisionEntity(uint32_t side)
    {
        auto entity = std::make_unique<DensityMapEntity>("collision", true);
        EXPECT_TRUE(entity->createNew(DensityMapEntity::bitVectorDesc(2), side, side, false));
        return entity;
    }
    static void setCollision(DensityMapEntity& entity, uint32_t x, uint32_t y, uint32_t v)
    {
        BitVector& bits = *entity.getDensityMap()->getBitVector();
        const uint32_t k = (y * Side + x) * 2;
        bits.setBit(k, (v & 1) != 0);
        bits.setBit(k + 1, (v & 2) != 0);
    }

    test::ServedFolder folder;
    DensityMap* map = nullptr;
    Listener listener;
    std::unique_ptr<TerrainTransformGroup> terrain;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    std::unique_ptr<DensityMapHeightUpdater> updater;
};
} // namespace

TEST_F(HeapField, TheLayerConvertsLocalPositionsIntoSnappedDensityPixels)
{
    // 16 units over samples of 2: 8 samples per cell, 4 cells per side, 16 pixels per cell.
    EXPECT_EQ(layer->getCellSize(), 16.0f);
    EXPECT_EQ(layer->getCellsPerSide(), 4u);
    EXPECT_EQ(layer->getDensityPixelsPerCell(), 16.0f);
    float px, pz;
    layer->worldToDensityMapCoords(-32.0f, 0.5f, px, pz);
    EXPECT_EQ(px, 0.0f);
    EXPECT_EQ(pz, 32.5f);
    layer->worldVectorToDensityMap(16.0f, -8.0f, px, pz);
    EXPECT_EQ(px, 16.0f);
    EXPECT_EQ(pz, -8.0f);

    // 10 units snap to 8 samples as well; a cell below one sample is one sample.
    TerrainDetailLayerDesc desc;
    desc.densityMap = map;
    for (const auto& [wanted, snapped] : {std::pair{10.0f, 16.0f}, std::pair{1.0f, 2.0f}, std::pair{-5.0f, 2.0f}}) {
        desc.cellSize = wanted;
        TerrainLayerTransformGroup other("other", desc, terrain.get(), true, nullptr);
        EXPECT_EQ(other.getCellSize(), snapped) << wanted;
    }
    // Without a terrain no pixel lies on the map.
    TerrainLayerTransformGroup loose("loose", desc, nullptr, true, nullptr);
    EXPECT_EQ(loose.getCellsPerSide(), 0u);
    loose.worldToDensityMapCoords(0.0f, 0.0f, px, pz);
    EXPECT_FALSE(std::isfinite(px));
}

TEST_F(HeapField, ConstructionListensToTheHeightAndTypeChannels)
{
    EXPECT_TRUE(updater->isOfClass(EntityClassId::DensityMapHeightUpdater));
    EXPECT_EQ(updater->getMaxLevel(), 63u);
    bool found = false;
    for (const DensityMap::DirtyListenerEntry& e : map->getDirtyListeners()) {
        if (e.listener == updater.get()) {
            found = true;
            EXPECT_EQ(e.includeTypeIndexChanges, 0);
            EXPECT_EQ(e.firstChannel, 0u);
            EXPECT_EQ(e.endChannel, 9u);
        }
    }
    EXPECT_TRUE(found);
    const DensityMapHeightUpdater* self = updater.get();
    updater.reset();
    for (const DensityMap::DirtyListenerEntry& e : map->getDirtyListeners())
        EXPECT_NE(e.listener, self);
    EXPECT_EQ(map->getRefCount(), 2);
}

TEST_F(HeapField, MoreThanTenHeightChannelsAreOnlyQueried)
{
    test::LogCapture log;
    build(11, std::vector<uint16_t>(33 * 33, 0));
    EXPECT_EQ(std::count(log.infos.begin(), log.infos.end(),
                         "Warning: Creating DensityMapHeightUpdater with too many height channels (11). Maximum "
                         "supported is 10.\n"),
              1);
    EXPECT_TRUE(log.errors.empty());
    ChunkedBitSquare::writeValue(map->getStore(), 10, 10, 0, 3, 4);
    EXPECT_EQ(updater->getHeightTypeAtWorldPos(10 - Origin, 0, 10 - Origin, 0), 4u);
    uint32_t start = 0;
    EXPECT_EQ(drop(20, 20, 100.0f, 2), 0.0f);
    EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, -5, 0, -5, 5, 0, 5, 100.0f, 0, 1), 0.0f);
    EXPECT_EQ(updater->smoothHeightAtWorldPos(4, {}, 10 - Origin, 0, 10 - Origin, 100.0f, 2, 2, 2), 0.0f);
    EXPECT_TRUE(listener.rects.empty());
}

TEST_F(HeapField, LevelsOnFlatGroundFillThePixelThenItsNeighbours)
{
    EXPECT_EQ(drop(20, 30, 11 * Level, 2.0f), 11 * Level);
    const uint32_t expected[5][5] = {
        {0, 0, 0, 0, 0}, {0, 1, 1, 1, 0}, {0, 1, 2, 1, 1}, {0, 1, 1, 1, 0}, {0, 0, 0, 0, 0},
    };
    for (uint32_t j = 0; j < 5; ++j)
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(level(18 + i, 28 + j), expected[j][i]) << i << "," << j;
    EXPECT_EQ(type(22, 30), 1u);
    EXPECT_EQ(type(22, 31), 0u);
    ASSERT_EQ(listener.rects.size(), 1u);
    EXPECT_EQ(listener.rects[0], (Rect{18, 28, 23, 33}));

    // Radius 0: a 3 x 3 window whose border is never queued takes one level only.
    EXPECT_EQ(drop(40, 40, 5 * Level, 0.0f), Level);
    EXPECT_EQ(level(40, 40), 1u);
    EXPECT_EQ(total(), 12u);
}

TEST_F(HeapField, EditsThatMoveNothingWriteNothing)
{
    const std::vector<uint32_t> before = levels();
    // Removing from empty ground, an amount below one level, a drop far off the map.
    EXPECT_EQ(drop(20, 20, -10 * Level, 3.0f), 0.0f);
    EXPECT_EQ(drop(20, 20, 0.9f * Level, 3.0f), 0.0f);
    EXPECT_EQ(drop(200, 20, 10 * Level, 3.0f), 0.0f);
    // Positions that are no positions are off the map.
    for (const float v : {NAN, INFINITY, -INFINITY, 1e30f}) {
        uint32_t start = 0;
        EXPECT_EQ(updater->addHeightAtWorldPos(1, false, {}, true, v, 0, 0, 1.0f, 0, 2), 0.0f);
        EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, v, 0, 0, 3, 0, 3, 1.0f, 0, 2), 0.0f);
        EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, 0, 0, 0, 3, 0, v, 1.0f, 0, 2), 0.0f);
        EXPECT_EQ(updater->smoothHeightAtWorldPos(1, {}, 0, 0, v, 1.0f, 2, 2, 2), 0.0f);
        EXPECT_EQ(updater->getHeightTypeAtWorldPos(v, 0, 0, 2), 0u);
        EXPECT_EQ(updater->getHeightTypeAtWorldLine(0, 0, 0, v, 0, v, 2), 0u);
    }
    // An unusable amount moves nothing, a huge one what fits.
    EXPECT_EQ(updater->addHeightAtWorldPos(1, false, {}, true, 0, 0, 0, NAN, 0, 2), 0.0f);
    EXPECT_EQ(updater->addHeightAtWorldPos(1, false, {}, false, 0, 0, 0, -INFINITY, 0, 2), 0.0f);
    EXPECT_EQ(levels(), before);
    EXPECT_TRUE(listener.rects.empty());
    EXPECT_GT(updater->addHeightAtWorldPos(1, false, {}, false, 0, 0, 0, 1e30f, 0, 2), 0.0f);
    // Height types beyond 127 are refused.
    EXPECT_EQ(updater->addHeightAtWorldPos(128, false, {}, true, 0, 0, 0, 1.0f, 0, 2), 0.0f);
    EXPECT_EQ(levels(), before);
}

TEST_F(HeapField, WithoutCommitTheMapStaysButTheAmountIsReported)
{
    const std::vector<uint32_t> before = levels();
    EXPECT_EQ(drop(20, 20, 6 * Level, 2.0f, false), 6 * Level);
    EXPECT_EQ(levels(), before);
    EXPECT_TRUE(listener.rects.empty());
    EXPECT_EQ(drop(20, 20, 6 * Level, 2.0f, true), 6 * Level);
    // Removal starts at the drop pixel, whose one level is all it can take there.
    EXPECT_EQ(drop(20, 20, -4 * Level, 2.0f, false), -Level);
    EXPECT_EQ(total(), 6u);
}

TEST_F(HeapField, ACapKeepsHeapsAtThePositionsHeight)
{
    // Steep material (4 levels straight, 6 diagonally) reaches the cap soon; half a unit above
    // flat ground at height 0 is 8 levels. Without spreading at the cap the drop then stops.
    updater->setHeightTypeProperties(1, 1, std::atan(4.0f / 16.0f), 0, 0, 0, 0);
    const float added = drop(30, 30, 200 * Level, 7.0f, true, true, 0.5f);
    EXPECT_GT(added, 0.0f);
    EXPECT_LT(added, 200 * Level);
    EXPECT_EQ(total(), uint32_t(std::lround(added / Level)));
    uint32_t highest = 0;
    for (uint32_t y = 0; y < Side; ++y)
        for (uint32_t x = 0; x < Side; ++x)
            highest = std::max(highest, level(x, y));
    EXPECT_EQ(highest, 8u);
    EXPECT_EQ(level(30, 30), 8u);
    // Removing with the cap at 0.25 units takes only what lies above 4 levels.
    const uint32_t before = total();
    const float removed = drop(30, 30, -1000 * Level, 7.0f, true, true, 0.25f);
    EXPECT_LT(removed, 0.0f);
    EXPECT_EQ(level(30, 30), 4u);
    EXPECT_EQ(total(), before - uint32_t(std::lround(-removed / Level)));
    // Nothing above the cap is left to take.
    EXPECT_EQ(drop(30, 30, -1000 * Level, 7.0f, true, true, 0.25f), 0.0f);
}

TEST_F(HeapField, ADropAtColumnZeroIsHeardFromColumnZero)
{
    EXPECT_EQ(drop(0, 5, Level, 0.0f), Level);
    EXPECT_EQ(level(0, 5), 1u);
    ASSERT_EQ(listener.rects.size(), 1u);
    EXPECT_EQ(listener.rects[0], (Rect{0, 5, 1, 6}));
}

TEST_F(HeapField, LinesContinueWhereTheLastCallStopped)
{
    // A line along row 20 from column 10 to column 19 with radius 0: one level per cell.
    uint32_t start = 0;
    auto line = [&](float amount) {
        return updater->addHeightAtWorldLine(1, false, {}, start, true, 10.5f - Origin, 0, 20.2f - Origin,
                                             19.5f - Origin, 0, 20.2f - Origin, amount, 0, 0);
    };
    EXPECT_EQ(line(3 * Level), 3 * Level);
    EXPECT_EQ(start, 3u);
    for (uint32_t x = 10; x < 13; ++x)
        EXPECT_EQ(level(x, 20), 1u) << x;
    EXPECT_EQ(level(13, 20), 0u);
    EXPECT_EQ(line(2 * Level), 2 * Level);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(level(14, 20), 1u);
    // A start index past the end begins at the first end again. Cells 10 to 14 hold a level;
    // the search seeded on cell 14 (index 4) places it on cell 15, and the next call starts
    // after the seed.
    start = 50;
    EXPECT_EQ(line(Level), Level);
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(level(15, 20), 1u);
    // From index 7: cells 17 to 19, then the walk from the first end fills cell 16 from the
    // seed on cell 15 (index 5), and the next walk moves nothing, which ends the call.
    start = 7;
    EXPECT_EQ(line(20 * Level), 4 * Level);
    EXPECT_EQ(start, 6u);
    for (uint32_t x = 10; x < 20; ++x)
        EXPECT_EQ(level(x, 20), 1u) << x;
    EXPECT_EQ(total(), 10u);

    // A line shorter than a pixel is a drop at its midpoint.
    start = 4;
    EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, 40.2f - Origin, 0, 40.0f - Origin,
                                            40.6f - Origin, 0, 40.0f - Origin, 9 * Level, 0, 2),
              9 * Level);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(level(40, 40), 1u);
    EXPECT_EQ(level(39, 39), 1u);

    // A line beginning just left of the map with radius 0 walks a cell on its window's border.
    start = 0;
    EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, -0.5f - Origin, 0, 50.5f - Origin,
                                            3.5f - Origin, 0, 50.5f - Origin, 10 * Level, 0, 0),
              4 * Level);
    EXPECT_EQ(level(0, 50), 1u);
    EXPECT_EQ(level(3, 50), 1u);
    // Leftwards to x = 3 exactly, the walk ends on cell 2, the border column of a window that
    // starts at trunc(3) - 1: it seeds nothing there.
    start = 0;
    EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, 5.5f - Origin, 0, 30.5f - Origin,
                                            3.0f - Origin, 0, 30.5f - Origin, 10 * Level, 0, 0),
              3 * Level);
    EXPECT_EQ(level(2, 30), 0u);
    EXPECT_EQ(level(3, 30), 1u);
}

TEST_F(HeapField, BlockedPixelsAndOtherMaterialKeepHeapsAway)
{
    auto collision = collisionEntity(Side);
    setCollision(*collision, 21, 20, 1);
    ASSERT_TRUE(updater->setCollisionMap(collision->getId(), false));
    EXPECT_EQ(updater->getCollisionMapId(), collision->getId());
    put(18, 20, 2, 3);
    drop(20, 20, 40 * Level, 3.0f);
    EXPECT_EQ(level(21, 20), 0u);
    EXPECT_GT(level(20, 20), 0u);
    // No material next to the other type's pixel.
    for (uint32_t y = 19; y <= 21; ++y) {
        for (uint32_t x = 17; x <= 19; ++x) {
            if (x != 18 || y != 20) {
                EXPECT_EQ(level(x, y), 0u) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(level(18, 20), 3u);
    EXPECT_EQ(type(18, 20), 2u);

    // A gone collision map counts as none.
    collision.reset();
    drop(40, 40, 40 * Level, 3.0f);
    put(21, 20, 0, 0);
    const uint32_t before = total();
    EXPECT_GT(drop(21, 20, Level, 0.0f), 0.0f);
    EXPECT_EQ(total(), before + 1);
}

TEST_F(HeapField, CollisionMapsAreFoundByIdAndCheckedForSize)
{
    test::LogCapture log;
    auto small = collisionEntity(32);
    EXPECT_FALSE(updater->setCollisionMap(small->getId(), true));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "Error: Trying to set DensityMapHeightUpdater collision map with invalid size (2048 vs 8192)\n");

    auto good = collisionEntity(Side);
    ASSERT_TRUE(updater->setCollisionMap(good->getId(), false));
    log.clear();
    // The wrong size keeps the old map; an id that names no bit-vector map removes it.
    EXPECT_FALSE(updater->setCollisionMap(small->getId(), false));
    EXPECT_EQ(updater->getCollisionMapId(), good->getId());
    EXPECT_FALSE(updater->setCollisionMap(layer->getId(), false));
    EXPECT_EQ(log.errors.back(), "Error: Invalid collision map with id " + std::to_string(layer->getId()) + ".\n");
    EXPECT_EQ(updater->getCollisionMapId(), 0u);
    EXPECT_TRUE(updater->setCollisionMap(good->getId(), false));
    EXPECT_TRUE(updater->setCollisionMap(0, false));
    EXPECT_EQ(updater->getCollisionMapId(), 0u);

    // Applying clears value-1 pixels and lowers value-2 pixels to their highest free diagonal.
    put(10, 10, 1, 5);
    put(20, 20, 1, 5);
    put(21, 21, 1, 2);
    put(19, 21, 1, 3);
    setCollision(*good, 10, 10, 1);
    setCollision(*good, 20, 20, 2);
    setCollision(*good, 19, 21, 1);
    listener.rects.clear();
    EXPECT_TRUE(updater->setCollisionMap(good->getId(), true));
    EXPECT_EQ(level(10, 10), 0u);
    EXPECT_EQ(type(10, 10), 0u);
    EXPECT_EQ(level(20, 20), 2u);
    EXPECT_EQ(level(19, 21), 0u);
    ASSERT_EQ(listener.rects.size(), 1u);
    EXPECT_EQ(listener.rects[0], (Rect{0, 0, Side, Side}));
}

TEST_F(HeapField, TypeMappingRewritesTheWholeMapOnce)
{
    put(5, 5, 7, 3);
    put(6, 5, 1, 2);
    put(7, 5, 4, 6);
    updater->setHeightTypeProperties(2, 7, 0.5f, 0, 0, 0, 0);
    updater->initHeightTypeProperties(false);
    EXPECT_EQ(type(5, 5), 2u);
    EXPECT_EQ(level(5, 5), 3u);
    // Type 1 was registered as itself; type 4 never was.
    EXPECT_EQ(type(6, 5), 1u);
    EXPECT_EQ(level(7, 5), 0u);
    EXPECT_EQ(type(7, 5), 0u);
    ASSERT_EQ(listener.rects.size(), 1u);
    EXPECT_EQ(listener.rects[0], (Rect{0, 0, Side, Side}));
    EXPECT_FALSE(updater->getHeightTypes().isTypeMappingChanged());
}

TEST_F(HeapField, TypeQueriesLookAroundThePositionAndAlongTheLine)
{
    put(30, 30, 5, 1);
    EXPECT_EQ(updater->getHeightTypeAtWorldPos(30 - Origin, 0, 30 - Origin, 0), 5u);
    // Left of the empty pixel comes before above it.
    put(19, 20, 3, 1);
    put(20, 19, 4, 1);
    EXPECT_EQ(updater->getHeightTypeAtWorldPos(20 - Origin, 0, 20 - Origin, 1), 3u);
    EXPECT_EQ(updater->getHeightTypeAtWorldPos(20 - Origin, 0, 20 - Origin, 0), 0u);
    EXPECT_EQ(updater->getHeightTypeAtWorldPos(500, 0, 0, 7), 0u);
    // A line shorter than a pixel asks at its midpoint.
    EXPECT_EQ(updater->getHeightTypeAtWorldLine(29.7f - Origin, 0, 30 - Origin, 30.3f - Origin, 0, 30 - Origin, 0), 5u);
    // Leftwards from column 5 the walk reaches column 0.
    put(0, 0, 6, 1);
    EXPECT_EQ(updater->getHeightTypeAtWorldLine(5.5f - Origin, 0, 0.5f - Origin, 0.5f - Origin, 0, 0.5f - Origin, 0),
              6u);
    // A radius finds material beside the line; the nearest ring wins over the line's order.
    put(50, 42, 2, 1);
    put(44, 41, 3, 1);
    EXPECT_EQ(updater->getHeightTypeAtWorldLine(40.5f - Origin, 0, 40.5f - Origin, 55.5f - Origin, 0, 40.5f - Origin, 1),
              3u);
    EXPECT_EQ(updater->getHeightTypeAtWorldLine(40.5f - Origin, 0, 40.5f - Origin, 55.5f - Origin, 0, 40.5f - Origin, 0),
              0u);
}

TEST_F(HeapField, CollisionHeightIsTheTerrainHeightAndZero)
{
    std::vector<uint16_t> samples(33 * 33);
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 37);
    build(6, samples);
    put(20, 20, 1, 9);
    const BaseTerrain& field = terrain->getTerrain();
    for (const auto& [x, z] : {std::pair{0.0f, 0.0f}, std::pair{-12.3f, 7.9f}, std::pair{30.0f, -31.0f}}) {
        const auto [height, second] = updater->getCollisionHeightAtWorldPos(x, 4.0f, z);
        EXPECT_FLOAT_EQ(height, field.getInterpolatedHeight(x / 2 + 16, z / 2 + 16)) << x << "," << z;
        EXPECT_EQ(second, 0.0f);
    }
}

TEST_F(HeapField, AGoneLayerMakesEveryCallReturnZero)
{
    put(30, 30, 1, 4);
    layer.reset();
    uint32_t start = 3;
    EXPECT_EQ(updater->getHeightTypeAtWorldPos(30 - Origin, 0, 30 - Origin, 0), 0u);
    EXPECT_EQ(updater->getHeightTypeAtWorldLine(-10, 0, 0, 10, 0, 0, 2), 0u);
    EXPECT_EQ(drop(30, 30, 10 * Level, 2), 0.0f);
    EXPECT_EQ(drop(30, 30, -10 * Level, 2), 0.0f);
    EXPECT_EQ(updater->addHeightAtWorldLine(1, false, {}, start, true, -10, 0, 0, 10, 0, 0, 1.0f, 0, 2), 0.0f);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(updater->smoothHeightAtWorldPos(1, {}, 30 - Origin, 0, 30 - Origin, 1.0f, 2, 2, 2), 0.0f);
    EXPECT_EQ(updater->getCollisionHeightAtWorldPos(0, 0, 0), std::make_pair(0.0f, 0.0f));
    EXPECT_FALSE(updater->setCollisionMap(0, false));
    EXPECT_EQ(level(30, 30), 4u);
    // The height map lives on through the updater's reference.
    EXPECT_EQ(map->getRefCount(), 2);
}

TEST_F(HeapField, SmoothingMovesMaterialFromTheTopDown)
{
    // A tower of 6 levels on one pixel, on flat ground.
    put(30, 30, 1, 6);
    // Material above the position's height (a quarter unit: 4 levels) goes to lower places.
    const float moved = updater->smoothHeightAtWorldPos(0, {}, 30 - Origin, 0.25f, 30 - Origin, 8 * Level, 0, 2, 2);
    EXPECT_EQ(moved, 2 * Level);
    EXPECT_EQ(total(), 6u);
    EXPECT_EQ(level(30, 30), 4u);
    EXPECT_EQ(level(31, 30), 1u);
    EXPECT_EQ(level(29, 30), 1u);
    for (uint32_t y = 0; y < Side; ++y) {
        for (uint32_t x = 0; x < Side; ++x) {
            if (level(x, y) != 0) {
                EXPECT_EQ(type(x, y), 1u);
            }
        }
    }
    // Nothing to smooth on an empty pixel without a type, or with a negative amount.
    EXPECT_EQ(updater->smoothHeightAtWorldPos(0, {}, 10 - Origin, 10.0f, 10 - Origin, 8 * Level, 0, 2, 2), 0.0f);
    EXPECT_EQ(updater->smoothHeightAtWorldPos(1, {}, 30 - Origin, 10.0f, 30 - Origin, -8 * Level, 0, 2, 2), 0.0f);
}

TEST_F(HeapField, OcclusionAreasBlockOrLetTheSearchPass)
{
    // Areas cover the cells they touch, rounded outwards: a wall over columns 21 and 22 of the
    // whole window, right of the drop pixel.
    const DensityMapHeightOcclusionArea wall{21.6f - Origin, 0, 16.6f - Origin, 0.01f, 0, 0, 0, 0, 8, false};
    // Beside the wall the drop pixel holds one level, and so do its neighbours left of it.
    EXPECT_EQ(updater->addHeightAtWorldPos(1, false, {wall}, true, 20 - Origin, 0, 20 - Origin, 30 * Level, 0, 3),
              6 * Level);
    for (uint32_t y = 17; y <= 23; ++y)
        for (uint32_t x = 21; x <= 23; ++x)
            EXPECT_EQ(level(x, y), 0u) << x << "," << y;
    EXPECT_GT(level(19, 20), 0u);

    // A pass-through square over pixels 40 and 41 of rows 40 and 41: the search goes on
    // through it, material lands beside it.
    const DensityMapHeightOcclusionArea pass{40.6f - Origin, 0, 40.6f - Origin, 0.01f, 0, 0, 0, 0, 0.01f, true};
    EXPECT_EQ(updater->addHeightAtWorldPos(1, false, {pass}, true, 40 - Origin, 0, 40 - Origin, 8 * Level, 0, 3),
              8 * Level);
    for (const auto& [x, y] : {std::pair{40u, 40u}, std::pair{41u, 40u}, std::pair{40u, 41u}, std::pair{41u, 41u}})
        EXPECT_EQ(level(x, y), 0u) << x << "," << y;
    EXPECT_EQ(level(39, 40), 1u);

    // The shared list: the caller of the next edit takes it whole.
    DensityMapHeightUpdater::addOcclusionArea(wall);
    DensityMapHeightUpdater::addOcclusionArea(pass);
    EXPECT_EQ(DensityMapHeightUpdater::getNumOcclusionAreas(), 2u);
    EXPECT_EQ(DensityMapHeightUpdater::takeOcclusionAreas().size(), 2u);
    EXPECT_EQ(DensityMapHeightUpdater::getNumOcclusionAreas(), 0u);
}

// Random drops, lines and removals with random blocking: the map's summed levels change by
// exactly the amounts returned, and no heap is steeper than its slopes.
TEST_F(HeapField, RandomEditsMoveExactlyWhatTheyReport)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 6; ++round) {
        build(6, std::vector<uint16_t>(33 * 33, 0));
        const float angle = std::atan(float(1 + rng() % 3) / 16.0f);
        updater->setHeightTypeProperties(1, 1, angle, 0, 0, 0, 0);
        auto collision = collisionEntity(Side);
        std::uniform_int_distribution<uint32_t> pixel(0, Side - 1);
        for (int k = 0; k < 150; ++k)
            setCollision(*collision, pixel(rng), pixel(rng), 1);
        ASSERT_TRUE(updater->setCollisionMap(collision->getId(), false));
        std::uniform_real_distribution<float> pos(-Origin - 2, Origin + 2);
        int64_t sum = total();
        uint32_t start = 0;
        for (int k = 0; k < 60; ++k) {
            const float amount = float(int(rng() % 80) - 25) * Level;
            const float radius = float(rng() % 9);
            float moved;
            if (rng() % 3 == 0)
                moved = updater->addHeightAtWorldLine(1, false, {}, start, true, pos(rng), 0, pos(rng), pos(rng), 0,
                                                      pos(rng), amount, radius * 0.5f, radius);
            else
                moved = updater->addHeightAtWorldPos(1, false, {}, true, pos(rng), 0, pos(rng), amount, radius, radius);
            sum += std::lround(moved / Level);
            ASSERT_EQ(int64_t(total()), sum) << round << ": " << k;
        }
        const DensityMapHeightGrid::SlopeParams slopes = DensityMapHeightGrid::slopeParams(
            updater->getHeightTypes().getHeightType(1).maxSlope, DensityMapHeightGrid::SlopeMode::Add);
        const BitVector& bits = *collision->getDensityMap()->getBitVector();
        const int32_t nx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
        const int32_t ny[8] = {0, 0, 1, -1, 1, -1, 1, -1};
        for (uint32_t y = 0; y < Side; ++y) {
            for (uint32_t x = 0; x < Side; ++x) {
                const int32_t e = int32_t(level(x, y));
                EXPECT_FALSE(e != 0 && bits.getBit((y * Side + x) * 2) && !bits.getBit((y * Side + x) * 2 + 1))
                    << x << "," << y;
                for (int k = 0; k < 8; ++k) {
                    const uint32_t a = x + uint32_t(nx[k]), b = y + uint32_t(ny[k]);
                    const int32_t n = a < Side && b < Side ? int32_t(level(a, b)) : 0;
                    ASSERT_LE(e - n, k < 4 ? slopes.slopeStraight : slopes.slopeDiagonal) << x << "," << y;
                }
            }
        }
    }
}
