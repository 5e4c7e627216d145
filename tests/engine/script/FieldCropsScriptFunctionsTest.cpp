// The field-crops functions, FieldCropsUpdaterConstructor and FieldCropsQuery through the
// registered script interface, on the field of DensityScriptFixture.h.
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/terrain/FieldCropsUpdater.h"
#include "tests/engine/script/DensityScriptSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using densityscripttest::DensityScriptTest;

class FieldCropsScriptTest : public DensityScriptTest
{
public:
    // `global` names a Lua variable that holds an entity id. The cast gives null when the entity
    // is of another kind, so tests assert on the result first. The pointer is good until the
    // script deletes the entity.
    FieldCropsUpdater* updater(const std::string& global)
    {
        return dynamic_cast<FieldCropsUpdater*>(
            EntityManager::getInstance().findEntity(static_cast<uint32_t>(number(global))));
    }

    // Ground texel (x, 0): type 1 with value in the layer's channels 0-2.
    void paintGround(uint32_t x, uint32_t value)
    {
        ChunkedBitSquare::writeValue(field->groundMap->getStore(), x, 0, 0, 8, 1u | value << 2);
    }
    // The type index takes the two low channels, 1 for wheat and 2 for barley, and the growth
    // state the four above. Wheat in state 3 is 1 | 12 = 13; a state past 15 does not fit.
    void paintCrop(uint32_t x, uint32_t y, uint32_t type, uint32_t state)
    {
        ChunkedBitSquare::writeValue(field->cropsMap->getStore(), x, y, 0, 6, type | state << 2);
    }
    uint32_t cropState(uint32_t x, uint32_t y) const { return field->cropsMap->getStore()->readTexel(x, y) >> 2; }

    // One row of 8 ground texels, (0, 0) to (7, 0), in terrain-centred world units.
    static constexpr const char* Row = "-31.9, -31.9, 7.8, 0, 0, 0.8";
};

// Type index n takes slot n - 1 and slot 31 is the last, so 32 is accepted and 33 refused, though
// the map's six type channels could hold up to 63.
TEST_F(FieldCropsScriptTest, TheConstructorTakesFoliageOfTypesUpTo32)
{
    // Foliage of type indices 33 and 32 on a map of 6 type-index channels.
    DensityMap* many = densityscript::newMap("many.png", 10, 6);
    TerrainDetailLayerDesc d;
    d.cellSize = 8.0f;
    d.densityMap = many;
    d.densityMapChannelOffset = 6;
    d.numDensityMapChannels = 4;
    d.densityMapTypeIndex = 33;
    const FoliageLayerDesc layer = densityscript::cropLayer("t", 4);
    auto* t33 = new FoliageTransformGroup("t33", &layer, d, nullptr, field->terrain, nullptr);
    d.densityMapTypeIndex = 32;
    auto* t32 = new FoliageTransformGroup("t32", &layer, d, nullptr, field->terrain, nullptr);
    field->ids.insert(field->ids.begin(), {t33->getId(), t32->getId()});
    ResourceManager::getInstance().releaseResource(many);

    test::LogCapture log;
    // finalize returns 0 while no usable crop type has been added. The refused t33 counts for
    // nothing, so the second attempt fails like the first, yet the same constructor can be
    // completed with t32 afterwards.
    ASSERT_TRUE(run("c = FieldCropsUpdaterConstructor:new(64) none = c:finalize('none')"
                    " c:addCropType(" + std::to_string(t33->getId()) + ", 3, 1000, false, 0, 0, 0)"
                    " none2 = c:finalize('none')"));
    EXPECT_EQ(number("none"), 0.0);
    EXPECT_EQ(number("none2"), 0.0);
    EXPECT_TRUE(has(log.errors, "Error: Invalid foliage type index t33.\n"));
    EXPECT_TRUE(has(log.infos, "FieldCropsUpdaterConstructor::finalize: not all required parameters set!\n"));

    ASSERT_TRUE(run("c:addCropType(" + std::to_string(t32->getId()) + ", 9, 1000, false, 0, 0, 0)"
                    " u = c:finalize('u')"));
    EXPECT_TRUE(has(log.warnings, "Warning: Num growth states is bigger than the available foliage states for t32. "
                                  "Limiting to 4.\n"));
    FieldCropsUpdater* u = updater("u");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getMaxCropType(), 31u);
    EXPECT_EQ(u->getCropType(31).numChannels, 4u);
    // Nine states were asked for and the foliage has four, so 3 goes to 4 and 4 stays where it is.
    EXPECT_EQ(u->getGrowthNextState(31, 3), 4u);
    EXPECT_EQ(u->getGrowthNextState(31, 4), 4u);
    ASSERT_TRUE(run("delete(u)"));
}

// Crop types are slots by type index: a second addCropType of a foliage of the same type
// index, the same foliage or another, replaces every setting of the first.
TEST_F(FieldCropsScriptTest, ASecondCropTypeOfOneTypeIndexOverwritesTheFirst)
{
    // Rye is a second foliage on the crops map with wheat's type index 1. Its three states,
    // against the five first asked for wheat, show in the growth table which call settled the
    // slot.
    TerrainDetailLayerDesc d;
    d.cellSize = 8.0f;
    d.densityMap = field->cropsMap;
    d.densityMapChannelOffset = 2;
    d.numDensityMapChannels = 4;
    d.densityMapTypeIndex = 1;
    const FoliageLayerDesc layer = densityscript::cropLayer("rye", 3);
    auto* rye = new FoliageTransformGroup("rye", &layer, d, nullptr, field->terrain, nullptr);
    field->ids.insert(field->ids.begin(), rye->getId());

    test::LogCapture log;
    // The last four arguments of addCropType are the spray reset and the state, type and mask of
    // the ground change. `same` goes from none to 2, 1, 3 and `other` the opposite way, so gaining
    // and losing settings are both covered.
    ASSERT_TRUE(run("rye = " + std::to_string(rye->getId()) +
                    " c = FieldCropsUpdaterConstructor:new(64) c:addCropType(wheat, 5, 1000, false, 0, 0, 0)"
                    " c:addCropType(wheat, 4, 250, true, 2, 1, 3) c:setGroundTerrainDetail(ground, 3, 2, 0, 3)"
                    " same = c:finalize('same')"
                    " c2 = FieldCropsUpdaterConstructor:new(64) c2:addCropType(wheat, 5, 1000, true, 2, 1, 3)"
                    " c2:addCropType(rye, 8, 500, false, 0, 0, 0) c2:setGroundTerrainDetail(ground, 3, 2, 0, 3)"
                    " other = c2:finalize('other')"));
    // The full list is compared: replacing a crop type warns of nothing, and the one warning is
    // for cutting rye's 8 states to 3.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: Num growth states is bigger than the available "
                                                      "foliage states for rye. Limiting to 3.\n"}));
    const test::LuaCase cases[] = {
        {"the same foliage: the second time", "getCropsGrowthStateTime(same, wheat) == 250"},
        {"and its four states", "getCropsGrowthNextState(same, wheat, 3) == 4 and"
                                " getCropsGrowthNextState(same, wheat, 4) == 4"},
        {"another foliage of the type: its time, under either name",
         "getCropsGrowthStateTime(other, wheat) == 500 and getCropsGrowthStateTime(other, rye) == 500"},
        {"and its three states", "getCropsGrowthNextState(other, wheat, 2) == 3 and"
                                 " getCropsGrowthNextState(other, wheat, 3) == 3"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    FieldCropsUpdater* same = updater("same");
    FieldCropsUpdater* other = updater("other");
    ASSERT_NE(same, nullptr);
    ASSERT_NE(other, nullptr);
    for (FieldCropsUpdater* u : {same, other})
        EXPECT_EQ(u->getMaxCropType(), 0u);
    const FieldCropsUpdater::CropType& s = same->getCropType(0);
    EXPECT_TRUE(s.resetSpray);
    EXPECT_EQ((std::vector<uint32_t>{s.groundChangeState, s.groundChangeType, s.groundChangeMask}),
              (std::vector<uint32_t>{2, 1, 3}));
    // The second call's false and zeros wipe out the first call's true, 2, 1 and 3; settings are
    // replaced, not merged.
    const FieldCropsUpdater::CropType& o = other->getCropType(0);
    EXPECT_FALSE(o.resetSpray);
    EXPECT_EQ((std::vector<uint32_t>{o.groundChangeState, o.groundChangeType, o.groundChangeMask}),
              (std::vector<uint32_t>{0, 0, 0}));
    ASSERT_TRUE(run("delete(same) delete(other)"));
}

// The next state comes from a table of 64 source states. With n states, 1 to n - 1 move on by one
// and the others map to themselves, which for n = 1 leaves the whole table unchanged.
TEST_F(FieldCropsScriptTest, GrowthTablesAndTheirLimits)
{
    ASSERT_TRUE(run("c = FieldCropsUpdaterConstructor:new(64) c:addCropType(wheat, 5, 1000, false, 0, 0, 0)"
                    " c:addCropType(barley, 3, 500, false, 0, 0, 0) c:setGroundTerrainDetail(ground, 3, 2, 0, 3)"
                    " u = c:finalize('u')"));
    ASSERT_NE(updater("u"), nullptr);
    // Row order counts: the later rows change wheat's table. After them state 1 still goes to 2,
    // which the refused write further down must leave alone.
    const test::LuaCase cases[] = {
        {"the growth times", "getCropsGrowthStateTime(u, wheat) == 1000 and getCropsGrowthStateTime(u, barley) == 500"},
        {"states 1 .. 4 advance", "getCropsGrowthNextState(u, wheat, 4) == 5 and getCropsGrowthNextState(u, wheat, 5) == 5"},
        {"a state past 63 is itself", "getCropsGrowthNextState(u, wheat, 64) == 64"},
        {"one state advances none", "(function() setCropsNumGrowthStates(u, wheat, 1) for s = 0, 63 do"
                                    " if getCropsGrowthNextState(u, wheat, s) ~= s then return false end end"
                                    " return true end)()"},
        {"three", "(function() setCropsNumGrowthStates(u, wheat, 3) return getCropsGrowthNextState(u, wheat, 1) == 2"
                  " and getCropsGrowthNextState(u, wheat, 2) == 3 and getCropsGrowthNextState(u, wheat, 3) == 3 end)()"},
        {"a next state of its own", "(function() setCropsGrowthNextState(u, wheat, 3, 1)"
                                    " return getCropsGrowthNextState(u, wheat, 3) == 1 end)()"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    test::LogCapture log;
    // Five calls that must fail and still let the script go on: the table stays as it was, the
    // time is 0 and the query nil. 64 and 256 are the first values past the limits of 63 and 255.
    ASSERT_TRUE(run("setCropsGrowthNextState(u, wheat, 64, 1) setCropsGrowthNextState(u, wheat, 1, 256)"
                    " t = getCropsGrowthStateTime(u, ground) setCropsGrowthMask(u, terrain, 0, 1)"
                    " q = FieldCropsQuery:new(terrain)"));
    EXPECT_TRUE(isTrue("getCropsGrowthNextState(u, wheat, 1) == 2 and t == 0 and q == nil"));
    const std::string ids[] = {std::to_string(field->ground->getId()), std::to_string(field->terrain->getId())};
    // Compared as a whole list, so the errors must come in the order of the calls with nothing
    // between them. Crop type 0 is wheat's slot, its type index less one.
    EXPECT_EQ(log.errors,
              (std::vector<std::string>{
                  "Error: Next growth state source 64 for crop type 0 is too big. Maximum allowed is 63\n.",
                  "Error: Next growth state 256 for crop type 0 is too big. Maximum allowed is 255\n.",
                  "Error: Invalid foliage with id " + ids[0] + ".\n", "Error: Invalid growth mask with id " + ids[1] + ".\n",
                  "Error: Invalid ground with id " + ids[1] + ".\n"}));
    ASSERT_TRUE(run("delete(u)"));
}

TEST_F(FieldCropsScriptTest, AFinalizedUpdaterGrowsWheatThroughItsStates)
{
    // Both crops lie side by side in the same state, so the barley texel shows that growth goes by
    // type.
    paintCrop(5, 5, 1, 1);
    paintCrop(6, 5, 2, 1);
    ASSERT_TRUE(run("c = FieldCropsUpdaterConstructor:new(64) c:addCropType(wheat, 5, 1000, false, 0, 0, 0)"
                    " u = c:finalize('u') setCropsMaxNumCellsPerFrame(u, 4)"));
    FieldCropsUpdater* u = updater("u");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getMaxNumCellsPerFrame(), 4u);
    std::vector<uint32_t> states;
    for (int i = 0; i < 6; ++i) {
        // One update passes a full growth time of 1000 and moves the texel on by one state; at
        // state 5, the last, further updates change nothing.
        u->update(1000.0f);
        states.push_back(cropState(5, 5));
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{2, 3, 4, 5, 5, 5}));
    // Barley was never added: it stays.
    EXPECT_EQ(cropState(6, 5), 1u);
    // The growth state goes to an XML file xmllint accepts and comes back from it.
    const uint32_t cell = u->getCurrentCellIndex();
    ASSERT_TRUE(run("saved = saveCropsGrowthStateToFile(u, DIR .. '/growth.xml')"));
    EXPECT_TRUE(isTrue("saved"));
    if (test::haveTool("xmllint")) {
        int status = 0;
        test::runCommand("xmllint --noout '" + dir.file("growth.xml") + "' 2>&1", &status);
        EXPECT_EQ(status, 0);
    }
    // The timer is read before the extra update of 100, which moves the updater on from what the
    // file holds and gives the load something to restore.
    const float timer = u->getCropType(0).growthTimer;
    u->update(100.0f);
    // The missing file is loaded second, so the cell and timer checks that follow also show that a
    // failed load leaves the restored values alone.
    ASSERT_TRUE(run("restored = loadCropsGrowthStateFromFile(u, DIR .. '/growth.xml')"
                    " missing = loadCropsGrowthStateFromFile(u, DIR .. '/none.xml')"));
    EXPECT_TRUE(isTrue("restored and not missing"));
    EXPECT_EQ(u->getCurrentCellIndex(), cell);
    EXPECT_NEAR(u->getCropType(0).growthTimer, timer, 1e-3f);
    ASSERT_TRUE(run("setCropsEnableGrowth(u, false)"));
    paintCrop(5, 5, 1, 1);
    u->update(5000.0f);
    EXPECT_EQ(cropState(5, 5), 1u);
    ASSERT_TRUE(run("delete(u)"));
}

TEST_F(FieldCropsScriptTest, QueriesCountTheTexelsOfGoodGroundAndCrops)
{
    // The values run from 0 to 7, so a texel's column is also its value; wheat stands on 1 and
    // barley on 2. The area in Row stops 0.1 short of its outer texel borders, which keeps
    // rounding from adding a ninth texel.
    for (uint32_t x = 0; x < 8; ++x)
        paintGround(x, x);
    paintCrop(1, 0, 1, 2);
    paintCrop(2, 0, 2, 2);
    const std::string get = std::string("q:getParallelogram(") + Row + ", true)";
    // The query gathers tests as the chunk runs, and each table keeps the passing and the total
    // texels at that point. The counts do not simply shrink: the ground ranges pass 3 texels, and
    // the wheat ban added after them passes 7. That is with a last argument of true; the next test
    // passes false and expects a texel to meet ground and crop tests together.
    ASSERT_TRUE(run("q = FieldCropsQuery:new(ground)"
                    " all = {" + get + "}"
                    " q:addRequiredGroundValue(2, 3, 0, 3) q:addRequiredGroundValue(5, 5, 0, 3) picked = {" + get + "}"
                    " q:addProhibitedCropType(wheat, 0, 15, 0, 4, 0, 0) noWheat = {" + get + "}"
                    " q:addRequiredCropType(barley, 1, 3, 0, 4, 0, 0) barleyOnly = {" + get + "}"
                    " q:addProhibitedGroundValue(5, 5, 0, 3) q:addRequiredGroundValue(4, 3, 0, 3)"
                    " nothing = {" + get + "}"));
    const test::LuaCase cases[] = {
        {"without tests every texel passes", "all[1] == 8 and all[2] == 8"},
        {"ground values 2, 3 and 5", "picked[1] == 3 and picked[2] == 8"},
        {"empty texels and other crops pass a prohibited crop", "noWheat[1] == 7"},
        {"a required crop passes only its texels", "barleyOnly[1] == 1"},
        {"a reversed range selects nothing", "nothing[1] == 0 and nothing[2] == 8"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;

    test::LogCapture log;
    // The limit 1000 is cut to 63, which still takes in 0 to 7. A type index has room for four
    // required ranges, so wheat's fifth is refused; barley's earlier one does not use up a place.
    ASSERT_TRUE(run("q:addRequiredGroundValue(0, 1000, 0, 3) wide = {" + get + "}"
                    " for i = 1, 5 do q:addRequiredCropType(wheat, i, i, 0, 4, 0, 0) end"));
    EXPECT_TRUE(isTrue("wide[1] == 8"));
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: addRequiredGroundValue maximum value 1000 is too big. "
                                                      "Maximum supported is 63\n"}));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Trying to set too many required crop types for the same "
                                                    "type index. Maximum allowed is '4'.\n"}));

    // A query whose ground is gone answers 0, 0.
    ASSERT_TRUE(run("delete(ground) gone = {" + get + "}"));
    EXPECT_TRUE(isTrue("gone[1] == 0 and gone[2] == 0"));
}

// Areas that cross chunk rows and columns: the query reads ground values by the run, and
// each texel must still meet its own ground value and crop.
TEST_F(FieldCropsScriptTest, QueriesOverChunkBordersTestEveryTexelOfTheirArea)
{
    // The ground value changes from each column to the next and wheat follows another period, 5
    // against 8, so a run read one texel off would pair values with the wrong crops.
    const auto groundValue = [](uint32_t x, uint32_t y) { return (x * 3 + y) % 8; };
    const auto isWheat = [](uint32_t x, uint32_t y) { return (x * 7 + y) % 5 == 0; };
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            ChunkedBitSquare::writeValue(field->groundMap->getStore(), x, y, 0, 8, 1u | groundValue(x, y) << 2);
            if (isWheat(x, y))
                paintCrop(x, y, 1, 3);
        }
    // Holds one rectangle twice, in world units for Lua and in texels for the expected count; the
    // two must be changed together.
    struct Area
    {
        const char* what;
        const char* coords;
        uint32_t x0, y0, width, height;
    };
    // Texel = world + 32: -11.9 becomes 20.1 and 29.8 further is 49.9, hence columns 20 to 49,
    // thirty of them.
    const Area areas[] = {
        {"the whole field", "-31.9, -31.9, 63.8, 0, 0, 63.8", 0, 0, 64, 64},
        {"columns 20 to 49 of rows 30 to 33", "-11.9, -1.9, 29.8, 0, 0, 3.8", 20, 30, 30, 4},
        {"one texel past a chunk corner", "0.1, 0.1, 0.8, 0, 0, 0.8", 32, 32, 1, 1},
    };
    ASSERT_TRUE(run("q = FieldCropsQuery:new(ground) q:addRequiredGroundValue(2, 5, 0, 3)"
                    " q:addProhibitedCropType(wheat, 0, 15, 0, 4, 0, 0)"));
    for (const Area& a : areas) {
        uint32_t expected = 0;
        for (uint32_t y = a.y0; y < a.y0 + a.height; ++y)
            for (uint32_t x = a.x0; x < a.x0 + a.width; ++x) {
                const uint32_t v = groundValue(x, y);
                // A texel counts when it meets both tests. Texel (32, 32) has the value (96 + 32)
                // % 8 = 0, so the smallest area must give 0 of 1.
                expected += v >= 2 && v <= 5 && !isWheat(x, y) ? 1 : 0;
            }
        ASSERT_TRUE(run(std::string("r1, r2 = q:getParallelogram(") + a.coords + ", false)"));
        EXPECT_EQ(number("r1"), double(expected)) << a.what;
        EXPECT_EQ(number("r2"), double(a.width * a.height)) << a.what;
    }
}

TEST_F(FieldCropsScriptTest, FinalizeLooksItsLayersUpAgain)
{
    test::LogCapture log;
    // The ground is deleted between being handed to the constructor and finalize. It is optional:
    // the updater is still made, and the spray reset asked for here is dropped with a warning.
    ASSERT_TRUE(run("c = FieldCropsUpdaterConstructor:new(64) c:addCropType(wheat, 5, 1000, true, 0, 0, 0)"
                    " c:setGroundTerrainDetail(ground, 3, 2, 0, 3) delete(ground) u = c:finalize('u')"));
    // A deleted ground counts as none.
    EXPECT_TRUE(has(log.warnings, "Warning: FieldCropsUpdater requires crops and ground density map to have the same "
                                  "size. Ignoring spray resetting and ground type change.\n"));
    ASSERT_NE(updater("u"), nullptr);
    // Clearing the log ties the message checked below to the second finalize. The constructor is
    // reused, and with the terrain gone too it lacks something required and returns 0.
    log.clear();
    ASSERT_TRUE(run("delete(u) delete(terrain) u2 = c:finalize('u2')"));
    EXPECT_EQ(number("u2"), 0.0);
    EXPECT_TRUE(has(log.infos, "FieldCropsUpdaterConstructor::finalize: not all required parameters set!\n"));
}
} // namespace
