// The multi-modifier batch: grouping, type lists, totals, update calls, deleted maps and
// the reports of bad arguments, on the density-map objects fixture.
#include "engine/script/DensityMapMultiModifier.h"

#include "base/scripting/lua/MethodInvocation.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapModifierLua.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/DensityMapObjectsFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace densityobjects;

namespace
{
// Adds a typed layer to the shared fixture and wraps the script entry points. Each test points
// modifiers and filters at a layer with reset, sets an area, records operations with add and plays
// them with run, then inspects the batch's groups and the texels. Operations are recorded per
// target map: a group holds entries, and an entry holds the operations that share one scan.
class DensityMapMultiModifierTest : public ::testing::Test
{
public:
    // fixture is declared before the other members, so its terrain exists by the time the layer is
    // built on it.
    DensityMapMultiModifierTest()
    {
        // Four type channels below four value channels; the layer names type index 5.
        wideMap = newChunkedMap("wide.bdm", 8, 4);
        wide.reset(newLayer("wide", wideMap, 4, 4, 5, fixture.terrain.get()));
        // After the layer, which sets the map's mode to inclusive.
        wideMap->setPolygonRoundingMode(DensityMap::RoundingNearest);
    }
    // The layer goes before the map it was built on. wideMap is null when a test has already
    // released the map itself, which keeps it from being released twice.
    ~DensityMapMultiModifierTest() override
    {
        wide.reset();
        if (wideMap != nullptr)
            ResourceManager::getInstance().releaseResource(wideMap);
    }

    // Hands over the id alone; the two channel arguments carry no value. The result is false when
    // the id is not accepted, so callers assert it.
    static bool reset(DensityMapModifierLua& modifier, uint32_t id)
    {
        return modifier.resetDensityMapAndChannels(intValue(int32_t(id)), noValue(), noValue());
    }
    static bool reset(DensityMapFilterLua& filter, uint32_t id)
    {
        return filter.resetDensityMapAndChannels(intValue(int32_t(id)), noValue(), noValue());
    }
    // Texels [x0, x1) x [y0, y1) in UV.
    static void area(DensityMapModifierLua& modifier, float x0, float y0, float x1, float y1)
    {
        // Stored as a start point followed by a width vector and a height vector, both along the
        // axes. Dividing by 64 fits maps of 64 texels a side: texels [0, 2) x [0, 1) become start
        // (0, 0), width (2/64, 0) and height (0, 1/64).
        modifier.parallelogram = {x0 / 64.0f, y0 / 64.0f, (x1 - x0) / 64.0f, 0.0f, 0.0f, (y1 - y0) / 64.0f};
    }
    // addExecuteSet (delta 0) or addExecuteAdd with the modifier and filters.
    static void add(DensityMapMultiModifier& batch, bool set, int32_t amount, DensityMapModifierLua& modifier,
                    std::vector<DensityMapFilterLua*> filters = {})
    {
        ScriptClassObject instance = instanceOf(&modifier);
        std::vector<ScriptClassObject> instances;
        // The call keeps pointers to the elements, so the vector must not grow in the loop.
        // Without the reserve a later push_back could move the instances and leave earlier
        // arguments dangling.
        instances.reserve(filters.size());
        MethodInvocation call{};
        call.arg[0] = intValue(amount);
        call.arg[1] = classValue(&instance);
        for (size_t i = 0; i < filters.size(); ++i) {
            instances.push_back(instanceOf(filters[i]));
            // Argument 0 is the amount and argument 1 the modifier, so filters start at 2. Their
            // order matters, as it selects the mask slot an operation uses.
            call.arg[2 + i] = classValue(&instances.back());
        }
        if (set)
            batch.addExecuteSet(call);
        else
            batch.addExecuteAdd(call);
    }
    // Returns the four results of one execute: the sum of the values before the write, the number
    // of texels written counted once per operation, and two pixel counts taken from the last type
    // list. With clear set the batch is emptied after it has run.
    static std::array<int32_t, 4> run(DensityMapMultiModifier& batch, bool clear)
    {
        MethodInvocation call{};
        call.arg[0].setBool(clear);
        EXPECT_EQ(batch.execute(call), 4);
        return {call.ret[0].i, call.ret[1].i, call.ret[2].i, call.ret[3].i};
    }
    // The handle is built from the map alone and yields the whole texel, type bits included. Tests
    // on wideMap shift right by 4 to get the value.
    static uint32_t texel(DensityMap* map, uint32_t x, uint32_t y)
    {
        const DensityMapModifier handle(map);
        return ChunkedBitSquare::readValue(handle, x, y);
    }
    static void setTexel(DensityMap* map, uint32_t x, uint32_t y, uint32_t v)
    {
        // Writes all channels at once, so giving a texel a new type also sets its value bits back
        // to 0 when v is a bare type.
        ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, map->getNumChannels(), v);
    }

    Fixture fixture;
    DensityMap* wideMap = nullptr;
    std::unique_ptr<TerrainLayerTransformGroup> wide;
};

// Both modifiers target the plain map without filters, so they join one entry. That entry has a
// single scan, set by the first operation; the area of the second modifier is ignored.
TEST_F(DensityMapMultiModifierTest, OperationsOnOneMapShareTheAreaOfTheFirst)
{
    DensityMapModifierLua first;
    DensityMapModifierLua second;
    ASSERT_TRUE(reset(first, fixture.plain->getId()));
    ASSERT_TRUE(reset(second, fixture.plain->getId()));
    area(first, 0, 0, 2, 1);
    area(second, 10, 10, 20, 20);
    DensityMapMultiModifier batch;
    add(batch, true, 3, first);
    add(batch, true, 5, second);
    ASSERT_EQ(batch.getGroups().size(), 1u);
    ASSERT_EQ(batch.getGroups()[0].entries.size(), 1u);
    EXPECT_EQ(batch.getGroups()[0].entries[0].operations.size(), 2u);
    // Both sets start from the old value; the later one is written last.
    // Every texel has type 0, so none reaches list 1, whose last copy gives the pixel counts.
    EXPECT_EQ(run(batch, false), (std::array<int32_t, 4>{0, 4, 0, 0}));
    // The set to 5 overwrites the 3 on the same two texels, which also explains the count above: 2
    // texels * 2 operations = 4. The untouched texel (15, 15) lies in the second modifier's own
    // area.
    EXPECT_EQ(texel(fixture.plainMap, 1, 0), 5u);
    EXPECT_EQ(texel(fixture.plainMap, 2, 0), 0u);
    EXPECT_EQ(texel(fixture.plainMap, 15, 15), 0u);
}

// An entry keeps a list of operations for each type up to the largest index used, plus a last one
// for the types above it. Index 5 gives lists 0 to 5 and list 6, so 7 in all. A texel of type 9 is
// served by list 6.
TEST_F(DensityMapMultiModifierTest, TypeListsRouteByTheOperationsTypeConditions)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, wide->getId()));
    area(modifier, 0, 0, 3, 1);
    DensityMapFilterLua notEqual;
    // A filter on the modifier's own layer replaces the modifier's type condition, which by
    // default is equality with the layer's type 5.
    ASSERT_TRUE(reset(notEqual, wide->getId()));
    notEqual.setTypeIndexCompareMode("notequal");
    DensityMapFilterLua pass;
    ASSERT_TRUE(reset(pass, wide->getId()));
    pass.setTypeIndexCompareMode("pass");
    struct Case
    {
        const char* name;
        DensityMapFilterLua* filter;
        // The expected number of type lists. With pass no index has to be told apart, and two
        // lists are enough.
        uint32_t lists;
        // The lists that must contain both operations; the others must be empty.
        std::vector<uint32_t> holding;
        // The value written into texels of types 5, 9 and 4.
        std::array<uint32_t, 3> written;
        // For "notequal 5" the types 9 and 4 are written by two operations each, so 4 writes. The
        // last two counts are 1, as only type 9 reaches the last list. In "equal 5" they are 1 for
        // the same reason, although that texel is not written. With pass all three texels fall
        // into list 1.
        std::array<int32_t, 4> totals;
    };
    const Case cases[] = {
        {"equal 5", nullptr, 7, {5}, {1, 0, 0}, {0, 2, 1, 1}},
        {"notequal 5", &notEqual, 7, {0, 1, 2, 3, 4, 6}, {0, 1, 1}, {0, 4, 1, 1}},
        {"pass", &pass, 2, {0, 1}, {1, 1, 1}, {0, 6, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the types for each case and clears the values written by the case before; the
        // sum of old values stays 0 only because of this.
        setTexel(wideMap, 0, 0, 5);
        setTexel(wideMap, 1, 0, 9);
        setTexel(wideMap, 2, 0, 4);
        DensityMapMultiModifier batch;
        std::vector<DensityMapFilterLua*> filters;
        if (c.filter != nullptr)
            filters.push_back(c.filter);
        add(batch, true, 1, modifier, filters);
        add(batch, false, 1, modifier, filters);
        // Run before the lists are inspected, as the ASSERT below expects them to be built by
        // then.
        EXPECT_EQ(run(batch, false), c.totals);
        const DensityMapMultiModifierEntry& entry = batch.getGroups().at(0).entries.at(0);
        ASSERT_EQ(entry.numTypeLists, c.lists);
        ASSERT_NE(entry.chunkedTypeLists, nullptr);
        for (uint32_t k = 0; k < c.lists; ++k) {
            const bool holds = std::find(c.holding.begin(), c.holding.end(), k) != c.holding.end();
            EXPECT_EQ(entry.chunkedTypeLists[k].size(), holds ? 2u : 0u) << k;
        }
        // The two operations start from the old value 0; the add writes last.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(texel(wideMap, i, 0) >> 4, c.written[i]) << i;
    }
}

// The number of lists is bounded by the types the map can hold: 4 types and the last list make 5,
// however large the index is.
TEST_F(DensityMapMultiModifierTest, HugeTypeIndicesBuildNoMoreListsThanTheMapHasTypes)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.typed->getId()));
    area(modifier, 0, 0, 4, 1);
    // One texel for each type 0 to 3, with the value bits at 0.
    for (uint32_t t = 0; t < 4; ++t)
        setTexel(fixture.typedMap, t, 0, t);
    struct Case
    {
        const char* mode;
        // Texels of types 0 .. 3 written.
        uint32_t written;
    };
    for (const Case& c : {Case{"equal", 0}, Case{"notequal", 4}}) {
        SCOPED_TRACE(c.mode);
        DensityMapFilterLua huge;
        ASSERT_TRUE(reset(huge, fixture.typed->getId()));
        huge.setTypeIndexCompareMode(c.mode);
        // Written into the filter directly. In 32 bits this index plus 2 wraps round to 0, so a
        // list count computed from it without a bound would come out far too small.
        huge.filter.typeIndex = 0xFFFFFFFE;
        DensityMapMultiModifier batch;
        add(batch, false, 1, modifier, {&huge});
        const std::array<int32_t, 4> totals = run(batch, false);
        EXPECT_EQ(batch.getGroups()[0].entries[0].numTypeLists, 5u);
        // No texel has the huge type, so "equal" writes none and "notequal" writes all four.
        EXPECT_EQ(uint32_t(totals[1]), c.written);
    }
}

// Rejected calls must leave no trace: one batch is used throughout and has to be without groups at
// the end.
TEST_F(DensityMapMultiModifierTest, ZeroAddsAndBadModifiersRecordNothing)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.plain->getId()));
    DensityMapMultiModifier batch;
    // Adding 0 would change no texel, so it is dropped without being recorded.
    add(batch, false, 0, modifier);
    EXPECT_TRUE(batch.getGroups().empty());

    DensityMapFilterLua filter;
    ASSERT_TRUE(reset(filter, fixture.plain->getId()));
    ScriptClassObject wrongClass = instanceOf(&filter);
    // Carries the right class name but no object behind it. The first candidate is the reverse, a
    // live object of the wrong class, and both give the same report.
    ScriptClassObject nullObject{nullptr, DensityMapModifierLua::ClassName};
    for (ScriptClassObject* instance : {&wrongClass, &nullObject}) {
        test::LogCapture log;
        MethodInvocation call{};
        call.arg[0] = intValue(1);
        call.arg[1] = classValue(instance);
        batch.addExecuteSet(call);
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors[0],
                  "Error: Supplied object to 'DensityMapMultiModifier:addExecuteSet' is not a valid "
                  "DensityMapModifier.\n");
    }
    {
        // A filter argument that is no filter: collectFilters' report.
        test::LogCapture log;
        ScriptClassObject instance = instanceOf(&modifier);
        MethodInvocation call{};
        call.arg[0] = intValue(1);
        call.arg[1] = classValue(&instance);
        // A plain number where a filter is expected. The modifier is valid here, and still the
        // whole operation is discarded and not just the filter.
        call.arg[2] = intValue(7);
        batch.addExecuteAdd(call);
        EXPECT_TRUE(log.contains("is not a valid DensityMapFilter"));
    }
    EXPECT_TRUE(batch.getGroups().empty());
}

// An entry has room for two mask maps besides its target. The first operation fills both, with
// plain and bits, so in the later ones a filter on the wide map finds no place.
TEST_F(DensityMapMultiModifierTest, AThirdAndFourthMaskMapAreDroppedWithAWarningEach)
{
    DensityMapModifierLua modifier;
    ASSERT_TRUE(reset(modifier, fixture.typed->getId()));
    DensityMapFilterLua onPlain, onBits, onWide, onTyped;
    ASSERT_TRUE(reset(onPlain, fixture.plain->getId()));
    ASSERT_TRUE(reset(onBits, fixture.bits->getId()));
    ASSERT_TRUE(reset(onWide, wide->getId()));
    ASSERT_TRUE(reset(onTyped, fixture.typed->getId()));
    // Moves the filter off the first channel that reset gave it, while it stays on the modifier's
    // own map. The checks below find it in a mask slot.
    onTyped.filter.firstChannel = 6;
    DensityMapMultiModifier batch;
    add(batch, true, 1, modifier, {&onPlain, &onBits});
    // Captured from here on, so the first operation's two accepted masks are outside the count of
    // warnings.
    test::LogCapture log;
    add(batch, true, 2, modifier, {&onWide, &onTyped});
    add(batch, true, 3, modifier, {&onTyped, &onWide});
    // One warning per operation, for onWide alone. onTyped reads the target map itself and uses up
    // no mask map of the entry.
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning: Setting too many different density maps as filters in "
                               "'DensityMapMultiModifier:addExecuteSet'. Additional filter is ignored.\n");
    const DensityMapMultiModifierEntry& entry = batch.getGroups()[0].entries[0];
    EXPECT_EQ(entry.maskMap, fixture.plainMap);
    EXPECT_EQ(entry.mask2Map, fixture.bits->getDensityMap());
    ASSERT_EQ(entry.operations.size(), 3u);
    // The dropped filter leaves its slot empty and the other one does not move up: with onWide
    // first, mask is null and mask2 is typed. The next operation has them the other way round. The
    // operation itself is still recorded.
    EXPECT_EQ(entry.operations[1].mask.densityMap, nullptr);
    EXPECT_EQ(entry.operations[1].mask2.densityMap, fixture.typedMap);
    EXPECT_EQ(entry.operations[2].mask.densityMap, fixture.typedMap);
    EXPECT_EQ(entry.operations[2].mask2.densityMap, nullptr);
}

// Totals belong to one execute and do not pile up in the batch, while the texels do keep what
// earlier runs wrote.
TEST_F(DensityMapMultiModifierTest, EachExecuteReportsItsOwnCountsAndTheClearFlagEmptiesTheBatch)
{
    DensityMapModifierLua plain;
    DensityMapModifierLua bits;
    ASSERT_TRUE(reset(plain, fixture.plain->getId()));
    ASSERT_TRUE(reset(bits, fixture.bits->getId()));
    area(plain, 0, 0, 4, 2);
    area(bits, 0, 0, 2, 2);
    DensityMapMultiModifier batch;
    add(batch, false, 1, plain);
    add(batch, false, 1, bits);
    // Sums of the old values: 0 on the first run, 1 a texel on the second.
    EXPECT_EQ(run(batch, false), (std::array<int32_t, 4>{0, 12, 0, 0}));
    EXPECT_EQ(run(batch, false), (std::array<int32_t, 4>{12, 12, 0, 0}));
    EXPECT_EQ(run(batch, true), (std::array<int32_t, 4>{24, 12, 0, 0}));
    EXPECT_TRUE(batch.getGroups().empty());
    // Running the emptied batch is allowed and answers four zeros.
    EXPECT_EQ(run(batch, true), (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(texel(fixture.plainMap, 3, 1), 3u);
}

// The batch has one group for the plain layer and one for bits. World coordinates need a terrain
// to be converted, so they move the first group only; texel and UV coordinates move both.
TEST_F(DensityMapMultiModifierTest, UpdateCallsMoveEveryEntryButWorldCoordsSkipGroupsWithoutATerrain)
{
    DensityMapModifierLua plain;
    DensityMapModifierLua bits;
    ASSERT_TRUE(reset(plain, fixture.plain->getId()));
    ASSERT_TRUE(reset(bits, fixture.bits->getId()));
    area(plain, 0, 0, 1, 1);
    area(bits, 0, 0, 1, 1);
    DensityMapMultiModifier batch;
    add(batch, false, 1, plain);
    add(batch, false, 1, bits);
    ASSERT_EQ(batch.getGroups().size(), 2u);
    test::ServedFolder folder;
    BaseTerrain& terrain = fixture.terrain->getTerrain();
    ASSERT_TRUE(terraintest::loadSamples(terrain, folder, std::vector<uint16_t>(33 * 33, 0), 33));
    ASSERT_TRUE(terrain.applyHeightMap(true, true));
    // 33 samples span 32 steps, so at 2 units a step the terrain is 64 units wide and one texel of
    // the plain map covers one unit.
    terrain.setUnitsPerPixel(2.0f);
    // A copy, because the update calls change the entry's scan in place. The later ones are
    // references and show the new state.
    const DensityMapParallelogramScan before = batch.getGroups()[1].entries[0].scan;
    batch.updateParallelogramWorldCoords(-8.0f, 4.0f, 8.0f, 4.0f, -8.0f, 20.0f, "xpp");
    const DensityMapParallelogramScan& kept = batch.getGroups()[1].entries[0].scan;
    EXPECT_EQ((std::array<uint32_t, 4>{kept.firstColumn, kept.endColumn, kept.firstRow, kept.endRow}),
              (std::array<uint32_t, 4>{before.firstColumn, before.endColumn, before.firstRow, before.endRow}));
    // World 0 is texel 32. The start (-8, 4) gives column 24 and row 36, the point (8, 4) ends the
    // columns at 40 and the point (-8, 20) ends the rows at 52.
    const DensityMapParallelogramScan& moved = batch.getGroups()[0].entries[0].scan;
    EXPECT_EQ((std::array<uint32_t, 4>{moved.firstColumn, moved.endColumn, moved.firstRow, moved.endRow}),
              (std::array<uint32_t, 4>{24, 40, 36, 52}));

    // Texel coordinates, with the width and height given as points.
    batch.updateParallelogramDensityMapCoords(2.0f, 3.0f, 6.0f, 3.0f, 2.0f, 5.0f, "spp");
    for (const DensityMapMultiModifierGroup& group : batch.getGroups()) {
        const DensityMapParallelogramScan& s = group.entries[0].scan;
        EXPECT_EQ((std::array<uint32_t, 4>{s.firstColumn, s.endColumn, s.firstRow, s.endRow}),
                  (std::array<uint32_t, 4>{2, 6, 3, 5}));
    }
    // Without a mode string the last two pairs act as vectors from the start: 0.5 * 64 = 32, then
    // 0.25 * 64 = 16 columns to 48 and 0.125 * 64 = 8 rows to 40.
    batch.updateParallelogramUVCoords(0.5f, 0.5f, 0.25f, 0.0f, 0.0f, 0.125f, nullptr);
    for (const DensityMapMultiModifierGroup& group : batch.getGroups()) {
        const DensityMapParallelogramScan& s = group.entries[0].scan;
        EXPECT_EQ((std::array<uint32_t, 4>{s.firstColumn, s.endColumn, s.firstRow, s.endRow}),
                  (std::array<uint32_t, 4>{32, 48, 32, 40}));
    }
}

// Recorded operations may outlive the maps they refer to. Execute has to notice this for each
// entry, log one error, skip that entry and go on with the next.
TEST_F(DensityMapMultiModifierTest, AnEntryThatLostAMapFailsWhileTheOthersRun)
{
    DensityMapModifierLua wideModifier;
    DensityMapModifierLua plain;
    ASSERT_TRUE(reset(wideModifier, wide->getId()));
    ASSERT_TRUE(reset(plain, fixture.plain->getId()));
    area(plain, 0, 0, 2, 2);
    area(wideModifier, 0, 0, 2, 2);
    DensityMapFilterLua onWide;
    ASSERT_TRUE(reset(onWide, wide->getId()));
    DensityMapMultiModifier batch;
    // The plain map's entry reads the wide map as a mask.
    add(batch, false, 1, plain, {&onWide});
    add(batch, false, 1, wideModifier);
    // The same order as in the destructor, layer first. Setting wideMap to null afterwards tells
    // the destructor that the map is gone.
    wide.reset();
    ResourceManager::getInstance().releaseResource(wideMap);
    wideMap = nullptr;
    test::LogCapture log;
    EXPECT_EQ(run(batch, false), (std::array<int32_t, 4>{0, 0, 0, 0}));
    // One error per entry: the first has lost its mask, the second its target. The plain map still
    // exists, but its entry is skipped as a whole, since it could not be filtered any more.
    ASSERT_EQ(log.errors.size(), 2u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: filter has NULL density map.\n");

    // A batch whose other entry survives still runs it.
    DensityMapMultiModifier mixed;
    DensityMapModifierLua bits;
    ASSERT_TRUE(reset(bits, fixture.bits->getId()));
    area(bits, 0, 0, 2, 2);
    add(mixed, false, 1, plain);
    add(mixed, false, 1, bits);
    // Destroys the target of the second entry after it was recorded.
    fixture.bits.reset();
    test::LogCapture mixedLog;
    // The 4 texels come from the plain entry alone. Their old sum of 0 also shows that the failed
    // batch above wrote nothing to them.
    EXPECT_EQ(run(mixed, true), (std::array<int32_t, 4>{0, 4, 0, 0}));
    // The text speaks of a filter although this entry has none; a lost target map is reported in
    // the same words.
    EXPECT_EQ(mixedLog.errors, std::vector<std::string>{"DensityMapModifier: filter has NULL density map.\n"});
    EXPECT_EQ(texel(fixture.plainMap, 1, 1), 1u);
}
} // namespace
