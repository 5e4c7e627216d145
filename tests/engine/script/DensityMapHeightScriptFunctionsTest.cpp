/*
 * Runs the script functions of the density map height updater as Lua source and checks their
 * results against the C++ updater and the stored pixels. The fixture creates one updater through a
 * script and keeps pointers to it and its height map, so a test can write pixels directly, call a
 * script function and read the pixels back. Occlusion areas are static state of the updater class,
 * so the fixture empties them after each test. Where a call is refused, the captured error log is
 * compared word for word.
 */
#include "tests/engine/script/TerrainScriptFixture.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityClassId.h"
#include "engine/entity/EntityManager.h"
#include "engine/terrain/DensityMapHeightUpdater.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace terrainscripttest;

// The updater "h" on the layer "heaps" (types in channels 0-2, heights in 3-7): world (x, z)
// lies on pixel (x + 32, z + 32).
class DensityMapHeightScriptTest : public TerrainScriptTest
{
public:
    // Leaves the script globals heaps and h behind for the test bodies. The class id is checked
    // before the static_cast, because the entity lookup by id yields a plain Entity pointer.
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the code below would run on a half-built terrain.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(run("heaps = getChild(field, 'heaps') h = createDensityMapHeightUpdater('h', heaps, 0, 3, 0)"));
        ASSERT_NE(id("heaps"), 0u);
        Entity* entity = EntityManager::getInstance().findEntity(id("h"));
        ASSERT_NE(entity, nullptr);
        ASSERT_TRUE(entity->isOfClass(EntityClassId::DensityMapHeightUpdater));
        updater = static_cast<DensityMapHeightUpdater*>(entity);
        map = updater->getHeightMap();
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->getWidth(), 64u);
    }

    // Also runs when SetUp stopped early, so h may still be nil or 0. The updater is deleted
    // before the base class takes down the rest of the fixture.
    void TearDown() override
    {
        run("if h ~= nil and h ~= 0 and entityExists(h) then delete(h) end");
        // The area list belongs to the class and not to one updater, so deleting h does not stand
        // in for emptying it. Areas left here would shape the first add of a later test.
        DensityMapHeightUpdater::takeOcclusionAreas();
        TerrainScriptTest::TearDown();
    }

    // Writes straight into the store, past the updater and its type mappings. The type must fit 3
    // bits (0 to 7) and the level 5 bits (0 to 31).
    void put(uint32_t px, uint32_t py, uint32_t type, uint32_t level)
    {
        ChunkedBitSquare::writeValue(map->getStore(), px, py, 0, 3, type);
        ChunkedBitSquare::writeValue(map->getStore(), px, py, 3, 5, level);
    }
    uint32_t typeAt(uint32_t px, uint32_t py) const { return ChunkedBitSquare::readChannels(map->getStore(), px, py, 0, 3); }
    uint32_t levelAt(uint32_t px, uint32_t py) const
    {
        return ChunkedBitSquare::readChannels(map->getStore(), px, py, 3, 5);
    }

    // Not owned by the fixture: TearDown deletes the updater through the script global h, and map
    // is obtained from the updater.
    DensityMapHeightUpdater* updater = nullptr;
    DensityMap* map = nullptr;
};

// A refused creation answers 0 and logs one error. The four messages are compared as a list, so
// their order follows the order of the calls.
TEST_F(DensityMapHeightScriptTest, CreationRefusesWhatIsNoHeightLayer)
{
    test::LogCapture log;
    ASSERT_TRUE(run("wheat = getTerrainDetailByName(field, 'wheat')"));
    ASSERT_NE(id("wheat"), 0u);
    // Foliage is a detail node but not a layer; type channels past the map's 8 would be read
    // out of its tables.
    EXPECT_EQ(number("createDensityMapHeightUpdater('w', wheat, 0, 3, 0)"), 0.0);
    EXPECT_EQ(number("createDensityMapHeightUpdater('f', field, 0, 3, 0)"), 0.0);
    // Channels 6 to 8 would be needed, one past the last channel, 7. The next call fails at the
    // other end with a negative first channel.
    EXPECT_EQ(number("createDensityMapHeightUpdater('c', heaps, 6, 3, 0)"), 0.0);
    EXPECT_EQ(number("createDensityMapHeightUpdater('n', heaps, -1, 3, 0)"), 0.0);
    EXPECT_EQ(log.errors,
              (std::vector<std::string>{"Error: Invalid terrain detail with id " + text("wheat") + ".\n",
                                        "Error: Invalid terrain detail with id " + text("field") + ".\n",
                                        "Error: DensityMapHeightUpdater channels outside the density map of 'heaps'.\n",
                                        "Error: DensityMapHeightUpdater channels outside the density map of 'heaps'.\n"}));
    // More than 7 type channels are cut to 7 (all 8 channels then reach the map).
    EXPECT_NE(number("createDensityMapHeightUpdater('seven', heaps, 0, 40, 0)"), 0.0);
    // The updater from SetUp keeps its own split although another one with 7 type channels now
    // sits on the same layer: 8 - 3 = 5 height channels, so the top level is 2^5 - 1 = 31.
    EXPECT_EQ(updater->getChannels().heightNumChannels, 5u);
    EXPECT_EQ(updater->getMaxLevel(), 31u);
}

TEST_F(DensityMapHeightScriptTest, TypePropertiesInHeightUnitsAndPendingRemaps)
{
    test::LogCapture log;
    const DensityMapHeightTypes& types = updater->getHeightTypes();
    // 31 height units over 4 world units, one pixel a world unit.
    ASSERT_TRUE(run("setDensityMapHeightTypeProperties(h, 5, 5, math.pi / 4, 0.5, 1, 2, 0)"));
    // tan(pi / 4) = 1 pixel step times 31 / 4 = 7.75 units. Of the three values after the slope
    // the first is stored as given, while the other two are scaled: 1 becomes 7.75 and 2 becomes
    // 15.5.
    EXPECT_NEAR(types.getHeightType(5).maxSlope, 7.75f, 1e-4f);
    EXPECT_EQ(types.getHeightType(5).value1, 0.5f);
    EXPECT_NEAR(types.getHeightType(5).value2, 7.75f, 1e-4f);
    EXPECT_NEAR(types.getHeightType(5).value3, 15.5f, 1e-4f);
    // The third script argument is the type's old index. Type 5 from 5 changes nothing in the map,
    // so no pass is pending.
    EXPECT_FALSE(types.isTypeMappingChanged());
    // Steeper than 1.553 counts as 1.553.
    ASSERT_TRUE(run("setDensityMapHeightTypeProperties(h, 6, -9, 1.6, 0, 0, 0, 0)"
                    " setDensityMapHeightTypeProperties(h, 7, -1, 1.553, 0, 0, 0, 0)"));
    // 1.6 lies beyond pi / 2, where the tangent turns negative. With the cap both types get
    // tan(1.553) * 7.75, about 435. The old indices -9 and -1 both mean no old type.
    EXPECT_EQ(types.getHeightType(6).maxSlope, types.getHeightType(7).maxSlope);
    EXPECT_NEAR(types.getHeightType(6).maxSlope, std::tan(1.553f) * 7.75f, 0.01f);
    EXPECT_EQ(types.getTypeMapping(1), DensityMapHeightTypes::NoMapping);
    EXPECT_TRUE(types.isTypeMappingChanged()) << "type 6 from no type marks a pass";
    // With false the pending mark is cleared, which lets the next remap be seen on its own.
    updater->initHeightTypeProperties(false);
    EXPECT_FALSE(types.isTypeMappingChanged());
    ASSERT_TRUE(run("setDensityMapHeightTypeProperties(h, 5, 3, math.pi / 4, 0, 0, 0, 0)"));
    EXPECT_TRUE(types.isTypeMappingChanged());
    // The mapping is read by old index: entry 3 holds the new type 5.
    EXPECT_EQ(types.getTypeMapping(3), 5u);
    EXPECT_TRUE(log.errors.empty());
    // Both ends of the range 0 to 127 give the same message, the negative index too.
    ASSERT_TRUE(run("setDensityMapHeightTypeProperties(h, 128, 1, 0.5, 0, 0, 0, 0)"
                    " setDensityMapHeightTypeProperties(h, -1, 1, 0.5, 0, 0, 0, 0)"));
    EXPECT_EQ(log.errors, (std::vector<std::string>(2, "Error: Height type is too big. Maximum allowed is 127.\n")));

    // The pass: type 3 becomes 5, type 4 (no remap) loses type and height.
    put(10, 10, 3, 6);
    put(11, 10, 4, 9);
    ASSERT_TRUE(run("initDensityMapHeightTypeProperties(h, true)"));
    // A remap changes the type bits only, so the level 6 written above stays.
    EXPECT_EQ(typeAt(10, 10), 5u);
    EXPECT_EQ(levelAt(10, 10), 6u);
    EXPECT_EQ(typeAt(11, 10), 0u);
    EXPECT_EQ(levelAt(11, 10), 0u);
}

// Row by row, the distance in pixels from the queried position to the single filled pixel (40, 40)
// decides the answer.
TEST_F(DensityMapHeightScriptTest, TypeAndCollisionHeightQueries)
{
    put(40, 40, 2, 3);
    // (8, 8) lies on pixel (40, 40); a radius of 0 looks at that pixel only, 100 world units
    // reach 7 pixels.
    struct Row
    {
        const char* position;
        const char* radius;
        int type;
    };
    // For the long radius the rows bracket the limit on both axes: x = 1 is pixel 33, 7 away and
    // found, while x = 0 is pixel 32, 8 away and missed. Likewise z = 15 is row 47 and z = 16 is
    // row 48.
    for (const Row& row : std::vector<Row>{{"8, 0, 8", "0", 2},
                                           {"9, 0, 8", "0", 0},
                                           {"9, 0, 8", "1", 2},
                                           {"1, 0, 8", "100", 2},
                                           {"0, 0, 8", "100", 0},
                                           {"8, 0, 15", "100", 2},
                                           {"8, 0, 16", "100", 0}})
        EXPECT_EQ(number(std::string("getDensityMapHeightTypeAtWorldPos(h, ") + row.position + ", " + row.radius + ")"),
                  row.type)
            << row.position << " radius " << row.radius;
    // Along a line past the pixel: the type, and a nil second result.
    EXPECT_TRUE(isTrue("(function() local n = select('#', getDensityMapHeightTypeAtWorldLine(h, 0, 0, 9, 20, 0, 9, 1))"
                       " local t, s = getDensityMapHeightTypeAtWorldLine(h, 0, 0, 9, 20, 0, 9, 1)"
                       " return n == 2 and t == 2 and s == nil end)()"));
    // z = 12 is row 44, four rows from the filled one and out of reach of radius 1. The line at z
    // = 9 above runs on row 41, just one row off.
    EXPECT_EQ(number("getDensityMapHeightTypeAtWorldLine(h, 0, 0, 12, 20, 0, 12, 1)"), 0.0);
    // Both ends within a pixel: the type at the midpoint.
    EXPECT_EQ(number("getDensityMapHeightTypeAtWorldLine(h, 7.8, 0, 8, 8.2, 0, 8, 0)"), 2.0);
    // The terrain's height, 0 and nil.
    EXPECT_TRUE(isTrue("(function() local n = select('#', getDensityMapCollisionHeightAtWorldPos(h, 3, 0, -7.5))"
                       " local a, b, c = getDensityMapCollisionHeightAtWorldPos(h, 3, 50, -7.5)"
                       " return n == 3 and math.abs(a - getTerrainHeightAtWorldPos(field, 3, 0, -7.5)) < 1e-5"
                       " and a > 1 and b == 0 and c == nil end)()"));
}

// Areas are collected in a static list, and the next add consumes them. Two equal adds therefore
// show the effect: the first is confined to the strip, the second is not.
TEST_F(DensityMapHeightScriptTest, OcclusionAreasApplyToTheNextAddOnly)
{
    ASSERT_TRUE(run("setDensityMapHeightTypeProperties(h, 1, -1, 0, 0, 0, 0, 0)"));
    // Blocks west and east of x = 0 leave a strip of 3 pixels along z.
    ASSERT_TRUE(run("addDensityMapHeightOcclusionArea(h, -9, 0, -9, 7.5, 0, 0, 0, 0, 18, false)"
                    " addDensityMapHeightOcclusionArea(h, 1.5, 0, -9, 7.5, 0, 0, 0, 0, 18, false)"));
    // In x the blocks cover -9 to -1.5 and 1.5 to 9, which leaves the pixels at x = -1, 0 and 1,
    // that is columns 31 to 33.
    EXPECT_EQ(DensityMapHeightUpdater::getNumOcclusionAreas(), 2u);
    const double first = number("addDensityMapHeightAtWorldPos(h, 0, 0, 0, 2, 1, 100, 100, false, true)");
    EXPECT_EQ(DensityMapHeightUpdater::getNumOcclusionAreas(), 0u);
    // 2 world units are 2 * 31 / 4 = 15.5 height units. Only 15 are placed, and the call answers
    // what was placed, about 1.935, not what was asked for.
    EXPECT_NEAR(first, 4.0 * 15.0 / 31.0, 1e-5) << "the 15 whole height units of 2 world units";
    // Sums the levels in a window of 24 by 24 pixels around the position: first those outside
    // columns 31 to 33, then those within.
    const auto outsideStrip = [&] {
        uint32_t levels = 0, inside = 0;
        for (uint32_t y = 20; y < 44; ++y)
            for (uint32_t x = 20; x < 44; ++x)
                (std::abs(int(x) - 32) <= 1 ? inside : levels) += levelAt(x, y);
        return std::pair(levels, inside);
    };
    EXPECT_EQ(outsideStrip().first, 0u);
    EXPECT_EQ(outsideStrip().second, 15u);
    // The next add has no areas: material reaches both sides.
    const double second = number("addDensityMapHeightAtWorldPos(h, 0, 0, 0, 2, 1, 100, 100, false, true)");
    // The lost half unit is not carried over, so the second add places 15 units again and the
    // window total becomes 30.
    EXPECT_NEAR(second, first, 1e-5);
    EXPECT_GT(outsideStrip().first, 0u);
    EXPECT_EQ(outsideStrip().first + outsideStrip().second, 30u);
    EXPECT_EQ(typeAt(32, 32), 1u);

    // The line add answers the amount and the step after it; a negative step counts as 0.
    EXPECT_TRUE(isTrue("(function() local a, s = addDensityMapHeightAtWorldLine(h, -10, 0, 10, 10, 0, 10, 1, 1,"
                       " 2, 3, false, -4, true) return a > 0 and s >= 0 and s == math.floor(s)"
                       " end)()"));
    EXPECT_EQ(number("getDensityMapHeightTypeAtWorldLine(h, -10, 0, 10, 10, 0, 10, 1)"), 1.0);
    // Smoothing with type 0 takes the type under the position; none there moves nothing.
    EXPECT_GE(number("smoothDensityMapHeightAtWorldPos(h, 0, 50, 0, 1, 0, 2, 3, 3)"), 0.0);
    // (-25, -25) is pixel (7, 7), far from the heap at the centre and the line on row 42.
    EXPECT_EQ(number("smoothDensityMapHeightAtWorldPos(h, -25, 50, -25, 1, 0, 2, 3, 3)"), 0.0);
}

// The map size is compared in bits: 64 * 64 * 2 = 8192 is wanted, and the 64 by 32 map offers
// 4096.
TEST_F(DensityMapHeightScriptTest, CollisionMapsOfTwoBitsAPixel)
{
    auto* good = new DensityMapEntity("good", true);
    ASSERT_TRUE(good->createNew(DensityMapEntity::bitVectorDesc(2), 64, 64, true));
    auto* small = new DensityMapEntity("small", true);
    ASSERT_TRUE(small->createNew(DensityMapEntity::bitVectorDesc(2), 64, 32, true));
    const std::string goodId = std::to_string(good->getId()), smallId = std::to_string(small->getId());
    test::LogCapture log;
    EXPECT_TRUE(isTrue("setDensityMapHeightCollisionMap(h, " + goodId + ", true) == true"));
    EXPECT_EQ(updater->getCollisionMapId(), good->getId());
    EXPECT_TRUE(isTrue("setDensityMapHeightCollisionMap(h, " + smallId + ", false) == false"));
    // A map of the wrong size is refused and the former one stays in use.
    EXPECT_EQ(updater->getCollisionMapId(), good->getId());
    EXPECT_EQ(log.errors, (std::vector<std::string>{
                              "Error: Trying to set DensityMapHeightUpdater collision map with invalid size (4096 vs "
                              "8192)\n"}));
    log.clear();
    // An id that is no collision map also answers false, but here the former map is dropped.
    EXPECT_TRUE(isTrue("setDensityMapHeightCollisionMap(h, s1, true) == false"));
    EXPECT_EQ(updater->getCollisionMapId(), 0u);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Invalid collision map with id " + text("s1") + ".\n"}));
    EXPECT_TRUE(isTrue("setDensityMapHeightCollisionMap(h, " + goodId + ", false) and"
                       " setDensityMapHeightCollisionMap(h, 0, false)"));
    // Id 0 is a valid request to have no collision map, so the call answers true. It also detaches
    // good before the test deletes it.
    EXPECT_EQ(updater->getCollisionMapId(), 0u);
    delete good;
    delete small;
}
} // namespace
