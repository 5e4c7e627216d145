// DensityMapFilter, DensityMapModifier and DensityMapMultiModifier through the registered
// script interface, on the field of DensityScriptFixture.h.
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/script/DensityMapScriptClasses.h"
#include "tests/engine/script/DensityScriptSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using densityscripttest::DensityScriptTest;

// Adds raw reads of the ground map to the shared fixture. They go straight to the texel store, so
// a check on what a script wrote does not depend on the script getters under test.
class DensityMapScriptClassesTest : public DensityScriptTest
{
public:
    // Gives the whole packed texel: the type in the two lowest bits, the value above them. A texel
    // of type 1 and value 5 reads as 1 | 5 << 2 = 21, from which groundValue takes 21 >> 2 & 7 =
    // 5.
    uint32_t groundTexel(uint32_t x, uint32_t y) const { return field->groundMap->getStore()->readTexel(x, y); }
    // The value in channels 2-4 ("any" and "ground" with 3 channels).
    uint32_t groundValue(uint32_t x, uint32_t y) const { return groundTexel(x, y) >> 2 & 7u; }
};

TEST_F(DensityMapScriptClassesTest, ModifiersDefaultClampOrRefuseTheirChannels)
{
    test::LogCapture log;
    ASSERT_TRUE(run("m = DensityMapModifier:new(ground)"));
    // The map has 8 channels and the layer starts at channel 2, so a modifier given no channel
    // arguments gets the remaining 8 - 2 = 6.
    EXPECT_TRUE(isTrue("m ~= nil and select(2, m:getDensityMapChannels()) == 6 and m:getDensityMapChannelOffset() == 2"));
    // Each defaulted argument logs two lines, the message and then where the script called from.
    // This has to be an ASSERT because the lines below index into the vector.
    ASSERT_EQ(log.infos.size(), 4u);
    EXPECT_EQ(log.infos[0], "DensityMapModifier: defaulting first channel to 0\n");
    // Finding the prefix at position 0 means "starts with"; the rest of the line names the call
    // site and is left open.
    EXPECT_EQ(log.infos[1].rfind("DensityMapModifier: called from ", 0), 0u) << log.infos[1];
    EXPECT_EQ(log.infos[2], "DensityMapModifier: defaulting num channels to 6\n");
    EXPECT_TRUE(log.errors.empty());

    // The capture keeps collecting, so it is emptied before each step; otherwise a message from an
    // earlier call could satisfy a later check.
    log.clear();
    // Too many channels is an error in the log but not a refusal: 99 is cut to the 6 that fit and
    // the modifier is still made. A bad entity id, as in the next steps, yields nil instead.
    ASSERT_TRUE(run("m2 = DensityMapModifier:new(ground, 0, 99)"));
    EXPECT_TRUE(isTrue("m2 ~= nil and select(2, m2:getDensityMapChannels()) == 6"));
    EXPECT_TRUE(has(log.errors, "DensityMapModifier: numChannels is beyond range for 8-channel DensityMap "
                                "maps/sub/ground.png\n"));
    EXPECT_TRUE(hasPrefix(log.errors, "DensityMapModifier: called from "));

    log.clear();
    ASSERT_TRUE(run("m3 = DensityMapModifier:new(0)"));
    EXPECT_TRUE(isTrue("m3 == nil"));
    EXPECT_TRUE(has(log.errors, "DensityMapModifier: invalid entity id 0.\n"));
    EXPECT_TRUE(hasPrefix(log.errors, "DensityMapModifier: called from "));
    log.clear();
    ASSERT_TRUE(run("m4 = DensityMapModifier:new(wheat + 1000)"));
    EXPECT_TRUE(isTrue("m4 == nil"));
    // The foliage is a detail layer of its own crops map.
    EXPECT_TRUE(isTrue("DensityMapModifier:new(wheat, 0, 4) ~= nil"));
}

TEST_F(DensityMapScriptClassesTest, FiltersComeFromModifiersAndEntitiesOnly)
{
    test::LogCapture log;
    // A refused constructor returns nil and logs; it raises no script error, so run itself still
    // succeeds.
    ASSERT_TRUE(run("f = DensityMapFilter:new({})"));
    EXPECT_TRUE(isTrue("f == nil"));
    EXPECT_TRUE(has(log.errors, "Error: Invalid object parameter in DensityMapFilter.\n"));
    EXPECT_TRUE(hasPrefix(log.errors, "DensityMapFilter: called from "));

    // A modifier whose engine object the collector's finaliser already took.
    log.clear();
    ASSERT_TRUE(run("dead = DensityMapModifier:new(ground, 0, 3)"));
    // The finaliser is called directly as a C function, not through the interpreter, so its stack
    // must be laid out by hand: cleared first, so that the object lands at index 1. The global
    // dead still refers to the script object afterwards, which is the state the constructor has to
    // detect.
    lua_settop(state(), 0);
    lua_getfield(state(), LUA_GLOBALSINDEX, "dead");
    ScriptEntry_DensityMapModifier_gc(state());
    lua_settop(state(), 0);
    system->finishAsyncGarbageCollection();
    ASSERT_TRUE(run("f = DensityMapFilter:new(dead)"));
    EXPECT_TRUE(isTrue("f == nil"));
    EXPECT_TRUE(has(log.errors, "Error: Supplied object to DensityMapFilter is NULL.\n"));
    EXPECT_TRUE(hasPrefix(log.errors, "DensityMapFilter: called from "));

    log.clear();
    ASSERT_TRUE(run("m = DensityMapModifier:new(ground, 1, 3) f = DensityMapFilter:new(m)"
                    " g = DensityMapFilter:new(ground, 4, 2) q = DensityMapFilter:new(DensityMapMultiModifier:new())"));
    EXPECT_TRUE(has(log.errors, "Error: Supplied object to DensityMapFilter is not a DensityMapModifier.\n"));
    // The rows share m, f and g and run in order, so a setting made in one row stays for those
    // after it. Checks that need statements are wrapped in a function called on the spot, because
    // isTrue is given an expression. For 'greater' with 0 the getter reports the equivalent
    // integer range, 1 to 2147483647.
    const test::LuaCase cases[] = {
        {"a modifier's filter copies its channels", "select(1, f:getDensityMapChannels()) == 1 and"
                                                    " select(2, f:getDensityMapChannels()) == 3"},
        {"and its type test", "f:getTypeIndexCompareMode() == 'equal' and select(2, f:getTypeIndexAndCompareMode()) == 1"},
        {"an entity's offset", "g:getDensityMapChannelOffset() == 2"},
        {"another class is refused", "q == nil"},
        {"compare modes in any case", "(function() g:setTypeIndexCompareMode('NotEqual')"
                                      " return g:getTypeIndexCompareMode() == 'notequal' end)()"},
        {"value modes", "(function() g:setValueCompareParams('between', 2, 5, 1, 8) local a, b, c, d ="
                        " g:getValueCompareParams() return a == 2 and b == 5 and c == 1 and d == 8 end)()"},
        {"greater", "(function() g:setValueCompareParams('greater', 0) local a, b, c, d = g:getValueCompareParams()"
                    " return a == 1 and b == 2147483647 and c == 0 and d == 0 end)()"},
        {"rounding names are exact", "(function() m:setPolygonRoundingMode('Nearest')"
                                     " return m:getPolygonRoundingMode() == 'conservative' end)()"},
        {"new type modes", "(function() m:setNewTypeIndexMode('keep') local k = m:getNewTypeIndexMode()"
                           " m:setNewTypeIndexMode('update') return k == 'keep' and m:getNewTypeIndexMode() == 'update'"
                           " and m:getNewTypeIndex() == 1 end)()"},
        {"the default area is the whole map", "m:executeGetArea() == 64 * 64"},
    };
    for (const test::LuaCase& c : cases)
        EXPECT_TRUE(isTrue(c.check)) << c.what;
}

TEST_F(DensityMapScriptClassesTest, ExecutesClampAddsAndTakeTheirFiltersInOrder)
{
    // A 4 x 4 texel area at the corner: world (-32, -32) is texel (0, 0).
    ASSERT_TRUE(run("m = DensityMapModifier:new(ground, 0, 3) m:setPolygonRoundingMode('nearest')"
                    " m:setParallelogramWorldCoords(-32, -32, 4, 0, 0, 4)"
                    " area = m:executeGetArea()"
                    " a1 = {m:executeAdd(100)} a2 = {m:executeAdd(100)}"
                    " for i = 1, 8 do last = {m:executeAdd(-1)} end"));
    // One world unit is one texel here, and with 'nearest' rounding the 4 x 4 parallelogram covers
    // exactly 16 texels.
    EXPECT_EQ(number("area"), 16.0);
    // Texels of type 0 count as 0 and take the layer's type.
    EXPECT_TRUE(isTrue("#a1 == 4 and a1[1] == 0 and a1[2] == 16 and a1[3] == 16 * 7 and a1[4] == 16"));
    // The results are the sum of the old values, the texels passed, the sum of the change and the
    // texels in the area. The first add of 100 stops at 7, the most 3 channels hold, giving 16 * 7
    // = 112; the second starts from that 112 and changes nothing.
    EXPECT_TRUE(isTrue("a2[1] == 16 * 7 and a2[2] == 16 and a2[3] == 0"));
    // Seven of the eight subtractions bring 7 down to 0; the eighth finds 0 and is clamped there,
    // so its change is 0, not -16.
    EXPECT_TRUE(isTrue("last[1] == 0 and last[3] == 0 and last[4] == 16"));
    // Type 1 with value 0: counting down to zero leaves the type in place. The next check reads
    // the first texel beyond the area.
    EXPECT_EQ(groundTexel(0, 0), 1u);
    EXPECT_EQ(groundTexel(4, 0), 0u);

    // h looks at the layer's channels 3 to 5, which are still 0 here, and asks for 7, so no texel
    // can match it. A nil ends the filter list: in g1 the h behind it is not applied and all 16
    // texels pass, while g2 applies it.
    ASSERT_TRUE(run("m:executeSet(5) f = DensityMapFilter:new(m) h = DensityMapFilter:new(ground, 3, 3)"
                    " h:setValueCompareParams('equal', 7)"
                    " st = {m:executeSetType()} g1 = {m:executeGet(f, nil, h)} g2 = {m:executeGet(f, h)}"));
    EXPECT_TRUE(isTrue("#st == 2 and st[1] == 16 and st[2] == 16"));
    EXPECT_TRUE(isTrue("g1[1] == 16 * 5 and g1[2] == 16 and g1[3] == 16"));
    // As a mask h rejects every texel.
    EXPECT_TRUE(isTrue("g2[1] == 0 and g2[2] == 0 and g2[3] == 16"));

    test::LogCapture log;
    // The number 5 stands where a filter belongs. The results are counted with select('#') because
    // the first is nil, which the # operator does not count reliably.
    ASSERT_TRUE(run("wrong = {m:executeSet(1, 5)} n = select('#', m:executeSet(1, 5))"));
    EXPECT_TRUE(isTrue("wrong[1] == nil and n == 3"));
    EXPECT_TRUE(has(log.errors, "Error: Supplied object to 'DensityMapModifier:executeSet' is not a valid "
                                "DensityMapFilter.\n"));
    // The refused call wrote nothing: the texel still holds the 5 set earlier, not 1.
    EXPECT_EQ(groundTexel(0, 0), 1u | 5u << 2);

    log.clear();
    // A filter passed as self to a modifier's method gives no results at all, unlike the bad
    // filter argument above, which gives three. This mismatch is logged as info, not as an error.
    ASSERT_TRUE(run("plain = select('#', DensityMapModifier.executeGet(f))"));
    EXPECT_TRUE(isTrue("plain == 0"));
    EXPECT_TRUE(containing(log.infos, "'executeGet': Argument 1 has wrong type"));
    EXPECT_EQ(groundTexel(0, 0), 1u | 5u << 2);
}

TEST_F(DensityMapScriptClassesTest, AnEmptyMultiModifierRunsToZeros)
{
    // Adding 0 contributes nothing to the results, not even to the texel counts. The two later
    // runs have no operations left, since execute(true) empties the batch.
    ASSERT_TRUE(run("mm = DensityMapMultiModifier:new() m = DensityMapModifier:new(any, 0, 3)"
                    " mm:addExecuteAdd(0, m) r1 = {mm:execute(true)} r2 = {mm:execute(false)}"
                    " r3 = {mm:execute(false)}"));
    EXPECT_TRUE(isTrue("#r1 == 3 and r1[1] == 0 and r1[2] == 0 and r1[3] == 0"));
    EXPECT_TRUE(isTrue("r2[1] == 0 and r2[3] == 0 and r3[1] == 0 and r3[3] == 0"));
    // A batched set then add over one area of every type; execute(false) keeps them for the next run.
    ASSERT_TRUE(run("m:setPolygonRoundingMode('nearest') m:setParallelogramWorldCoords(-32, -32, 2, 0, 0, 2)"
                    " mm:addExecuteSet(3, m) mm:addExecuteAdd(1, m) e1 = {mm:execute(false)} e2 = {mm:execute(true)}"
                    " e3 = {mm:execute(false)}"));
    // Two operations over 2 x 2 texels count 4 each, so 8 per run. The second run still finds both
    // because the first was execute(false); the third finds none.
    EXPECT_TRUE(isTrue("e1[2] == 8 and e2[2] == 8 and e3[2] == 0"));
    EXPECT_NE(groundTexel(1, 1) >> 2 & 7u, 0u);
    EXPECT_EQ(groundTexel(2, 2), 0u);
}

// Operations on one map run over the area of the entry the first of them made, until an
// update method moves every entry; world coordinates leave a bit-vector map's entry alone.
TEST_F(DensityMapScriptClassesTest, OperationsOnOneMapShareAnAreaUntilAnUpdateMovesIt)
{
    // m1 covers ground texels 0 to 1 on each axis and m2 texels 10 to 13, since world -22 is texel
    // 10. The bit-vector map gets an add rather than a set, so its values count how many runs
    // reached a texel.
    ASSERT_TRUE(run("m1 = DensityMapModifier:new(any, 0, 3) m1:setPolygonRoundingMode('nearest')"
                    " m1:setParallelogramWorldCoords(-32, -32, 2, 0, 0, 2)"
                    " m2 = DensityMapModifier:new(any, 0, 3) m2:setPolygonRoundingMode('nearest')"
                    " m2:setParallelogramWorldCoords(-22, -22, 4, 0, 0, 4)"
                    " b = createBitVectorMap('b') loadBitVectorMapNew(b, 32, 32, 2, false)"
                    " mb = DensityMapModifier:new(b, 0, 2) mb:setPolygonRoundingMode('nearest')"
                    " mb:setParallelogramDensityMapCoords(0, 0, 2, 0, 0, 2)"
                    " mm = DensityMapMultiModifier:new() mm:addExecuteSet(3, m1) mm:addExecuteSet(5, m2)"
                    " mm:addExecuteAdd(1, mb)"));
    struct Row
    {
        const char* what;
        const char* step;
        // Expected second result of the run, summed over the operations: two sets on the ground
        // map plus one add on the bit-vector map.
        int32_t passed;
        // Ground texels along the diagonal: (x, x) of the value.
        std::vector<std::pair<uint32_t, uint32_t>> ground;
        const char* bits;
    };
    // The rows build on each other and cannot be reordered. In the first, both sets hit the same 4
    // texels, the later 5 replaces the 3, and texel 10 stays 0 although m2 was placed there.
    // Values from earlier areas remain, so after the third row bit texel (1, 1) has been reached
    // three times and (7, 7) once.
    const Row rows[] = {
        {"the second set runs over the first's 2 x 2 texels", "r = {mm:execute(false)}", 2 * 4 + 4,
         {{0, 5}, {1, 5}, {2, 0}, {10, 0}},
         "getBitVectorMapPoint(b, 1, 1, 0, 2) == 1 and getBitVectorMapPoint(b, 2, 2, 0, 2) == 0"},
        {"world coordinates move the ground's entry only",
         "mm:updateParallelogramWorldCoords(-22, -22, 4, 0, 0, 4) r = {mm:execute(false)}", 2 * 16 + 4,
         {{0, 5}, {9, 0}, {10, 5}, {13, 5}, {14, 0}},
         "getBitVectorMapPoint(b, 1, 1, 0, 2) == 2 and getBitVectorMapPoint(b, 2, 2, 0, 2) == 0"},
        {"texel coordinates move both, each on its own map",
         "mm:updateParallelogramDensityMapCoords(0, 0, 8, 0, 0, 8) r = {mm:execute(true)}", 2 * 64 + 64,
         {{7, 5}, {8, 0}, {10, 5}},
         "getBitVectorMapPoint(b, 1, 1, 0, 2) == 3 and getBitVectorMapPoint(b, 7, 7, 0, 2) == 1"
         " and getBitVectorMapPoint(b, 8, 8, 0, 2) == 0"},
        {"execute(true) emptied the batch", "r = {mm:execute(false)}", 0, {{7, 5}}, "true"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(run(row.step));
        // Each step leaves its results in the script global r, which is read back here.
        EXPECT_EQ(number("r[2]"), double(row.passed));
        for (const auto& [x, value] : row.ground)
            EXPECT_EQ(groundValue(x, x), value) << x;
        EXPECT_TRUE(isTrue(row.bits));
    }
}

// An entry reads at most two mask maps besides its target: an operation's third map is left
// out with a warning, and the operation runs without that mask.
TEST_F(DensityMapScriptClassesTest, AThirdMaskMapIsIgnoredWithAWarning)
{
    test::LogCapture log;
    // Both sets target the same map and so share one entry. The heaps map and the crops map behind
    // wheat use up its two masks, which makes onBits the third map even though it is the only
    // filter of its own operation.
    ASSERT_TRUE(run("t = DensityMapModifier:new(any, 0, 3) t:setPolygonRoundingMode('nearest')"
                    " t:setParallelogramWorldCoords(-32, -32, 2, 0, 0, 2)"
                    " onHeaps = DensityMapFilter:new(heaps, 0, 4) onCrops = DensityMapFilter:new(wheat, 0, 4)"
                    " b = createBitVectorMap('b') loadBitVectorMapNew(b, 32, 32, 2, false)"
                    " onBits = DensityMapFilter:new(b, 0, 2) onBits:setValueCompareParams('greater', 0)"
                    " direct = {t:executeGet(onBits)}"
                    " mm = DensityMapMultiModifier:new() mm:addExecuteSet(1, t, onHeaps, onCrops)"
                    " mm:addExecuteSet(2, t, onBits) r = {mm:execute(true)}"));
    // On its own the empty bit-vector mask passes no texel.
    EXPECT_TRUE(isTrue("direct[2] == 0 and direct[3] == 4"));
    // Comparing the whole vector also proves that the warning comes exactly once.
    EXPECT_EQ(log.warnings, (std::vector<std::string>{"Warning: Setting too many different density maps as filters in "
                                                      "'DensityMapMultiModifier:addExecuteSet'. Additional filter is "
                                                      "ignored.\n"}));
    // Only a lower bound: the unmasked second set passes all 4 texels, while the first adds
    // however many its two masks let through.
    EXPECT_TRUE(isTrue("r[2] >= 4"));
    // The value 2 can only come from the second set. Had its empty bit-vector mask been applied,
    // no texel would have been written with it.
    for (uint32_t x : {0u, 1u})
        EXPECT_EQ(groundValue(x, x), 2u) << x;
    EXPECT_EQ(groundValue(2, 2), 0u);
}
} // namespace
