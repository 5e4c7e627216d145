/*
 * Checks get, set, add and setType on density maps, first against values worked out by hand, then
 * against a flat model that applies the same operation to a copy of the texels. A test builds a
 * map, seeds texels directly, names a channel range with a filter and an area with a scan, and
 * hands these to a kernel. It then compares the returned sum, the counts, the texels read back,
 * the listener's notifications and the captured log. Many cases run on both chunked and bit-vector
 * storage, which must give equal results. Expected state is taken before the kernel runs, because
 * the kernel writes into the map itself.
 */
#include "engine/densitymap/DensityMapModifier.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

using namespace densitytest;

namespace
{
// The parallelogram starts at the origin and its two side vectors, (width, 0) and (0, height), lie
// along the axes, so the scan covers the map exactly: a 32x32 map gives 1024 pixels.
DensityMapParallelogramScan wholeScan(const DensityMap& map, uint32_t mode = 0)
{
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, map.getWidth(), map.getHeight(), mode, 0, 0, float(map.getWidth()), 0, 0,
                                      float(map.getHeight()));
    return scan;
}

// One texel's scan.
DensityMapParallelogramScan texelScan(const DensityMap& map, uint32_t x, uint32_t y, uint32_t w = 1, uint32_t h = 1)
{
    // The defaults pick one texel, and w and h widen the box to the right and down. Corners are
    // whole texel numbers, so the pixel count is exactly w times h; the page-boundary runs rely on
    // this for their 51 * 5.
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, map.getWidth(), map.getHeight(), 1, float(x), float(y), float(w), 0, 0,
                                      float(h));
    return scan;
}

// The filter only points at the map, so the map must outlive it. Mode 0 asks for a type equal to
// typeIndex, mode 1 for one that differs, and the default 2 lets each type through. Value bounds
// and bit masks keep the struct's defaults until a test sets them.
DensityMapFilter filterOn(DensityMap* map, uint32_t first, uint32_t num, uint32_t mode = 2, uint32_t type = 0)
{
    DensityMapFilter f;
    f.densityMap = map;
    f.firstChannel = first;
    f.numChannels = num;
    f.typeCompareMode = mode;
    f.typeIndex = type;
    return f;
}

// 6 channels: 2 type bits, values in 2..5; chunked or bit vector.
std::unique_ptr<DensityMap> smallMap(bool chunked, uint32_t side = 32, uint32_t channels = 6, uint32_t types = 2)
{
    // With the defaults the type sits in bits 0 and 1, which is why callers shift values left by 2
    // before seeding a texel. Passing types = 0 gives a map whose channels all hold the value.
    Layout l;
    l.chunked = chunked;
    l.width = l.height = side;
    l.numChannels = channels;
    l.numTypeIndexChannels = types;
    return makeMap(l);
}
} // namespace

TEST(DensityMapKernelsTest, ValuesOfGet)
{
    for (bool chunked : {true, false}) {
        auto map = smallMap(chunked);
        writeTexel(*map, 0, 0, 1u << 2);
        writeTexel(*map, 1, 0, 5u << 2);
        writeTexel(*map, 2, 0, 2u << 2);
        DensityMapFilter f = filterOn(map.get(), 2, 4);
        // One scan of three texels in row 0 takes in the values 1, 5 and 2, so both counts must be
        // 3.
        DensityMapParallelogramScan scan = texelScan(*map, 0, 0, 3, 1);
        uint32_t n = 0, passed = 0;
        EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, -3, &n, &passed), 2u);
        EXPECT_EQ(passed, 3u);
        EXPECT_EQ(n, 3u);

        struct BitCase
        {
            uint32_t mustHave, mustNot, value;
            bool passes;
        };
        // The bits are tested on the range's value, not on the raw texel. One shared bit satisfies
        // mustHaveBits: 6 accepts 2 and 4 but not 1. One shared bit with mustNotHaveBits rejects:
        // 1 refuses 3 and 7 but not 6. The last case also shows that a mustHaveBits of 0 demands
        // nothing.
        for (const BitCase& c : {BitCase{6, 0, 2, true}, BitCase{6, 0, 4, true}, BitCase{6, 0, 1, false},
                                 BitCase{0, 1, 3, false}, BitCase{0, 1, 7, false}, BitCase{0, 1, 6, true}}) {
            writeTexel(*map, 0, 0, c.value << 2);
            f.mustHaveBits = c.mustHave;
            f.mustNotHaveBits = c.mustNot;
            scan = texelScan(*map, 0, 0);
            DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed);
            EXPECT_EQ(passed, c.passes ? 1u : 0u) << c.mustHave << " " << c.mustNot << " " << c.value;
        }
    }
    // Without type channels every type is 0, so "not equal 0" passes nothing.
    auto untyped = smallMap(true, 32, 4, 0);
    writeTexel(*untyped, 3, 3, 9);
    DensityMapFilter f = filterOn(untyped.get(), 0, 4, 1, 0);
    DensityMapParallelogramScan scan = wholeScan(*untyped);
    // passed starts at 7 so that the 0 expected below must have been written by the call.
    // numPixels still counts all 32 * 32 visited texels, whether they pass or not.
    uint32_t n = 0, passed = 7;
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed), 0u);
    EXPECT_EQ(passed, 0u);
    EXPECT_EQ(n, 1024u);
}

TEST(DensityMapKernelsTest, ValuesOfSetAddAndSetType)
{
    for (bool chunked : {true, false}) {
        SCOPED_TRACE(chunked);
        // 12 channels: types in 0..2 (3 bits), the range at 4..7, neighbours around it.
        auto map = smallMap(chunked, 32, 12, 3);
        RecordingListener listener;
        map->addDirtyListener(&listener, 1, 0, 12);
        uint32_t n = 0, passed = 0;
        int32_t net = 0;
        DensityMapFilter f = filterOn(map.get(), 4, 4);
        // Seeds one texel, drops what the listener has recorded so far, runs the operation on that
        // texel alone and returns the texel afterwards. What is left in listener.seen therefore
        // comes from the operation.
        auto run = [&](uint32_t x, uint32_t before, auto&& op) {
            writeTexel(*map, x, 0, before);
            listener.seen.clear();
            DensityMapParallelogramScan scan = texelScan(*map, x, 0);
            op(scan);
            return readTexel(*map, x, 0);
        };

        // set 20 into 4 channels stores 4; the neighbouring channels and texels keep theirs.
        writeTexel(*map, 4, 0, 0xfff);
        writeTexel(*map, 6, 0, 0xfff);
        // 20 is 10100 in binary and its low four bits are 4, so only the middle hex digit of 0xf0f
        // changes. The newTypeIndex argument of -1 leaves the type bits as they are.
        EXPECT_EQ(run(5, 0xf0f, [&](auto& s) { DensityMapModifier::executeSet(s, &f, nullptr, nullptr, 20, -1, 0, &n, &passed); }),
                  0xf4fu);
        EXPECT_EQ(readTexel(*map, 4, 0), 0xfffu);
        EXPECT_EQ(readTexel(*map, 6, 0), 0xfffu);

        // set under "equal 3" on a type-5 texel holding 2: written, type kept, not summed.
        DensityMapFilter typed = filterOn(map.get(), 4, 4, 0, 3);
        // Starting at 99 makes the expected 0 a value the call returned. The texel still counts as
        // passed although its type fails the filter, unlike in a get, where a failed type test
        // keeps passed at 0.
        uint32_t sum = 99;
        EXPECT_EQ(run(1, 5 | (2u << 4), [&](auto& s) { sum = DensityMapModifier::executeSet(s, &typed, nullptr, nullptr, 9, -1, 0, &n, &passed); }),
                  5u | (9u << 4));
        EXPECT_EQ(sum, 0u);
        EXPECT_EQ(passed, 1u);

        struct AddCase
        {
            uint32_t type, before;
            int32_t delta;
            uint32_t after;
            int32_t net;
        };
        // The filter wants type 3. 3 - 5 stops at 0, a net change of -3, and 14 + 10 stops at 15,
        // a net change of 1. The type-5 texel fails the filter, so its 6 counts as 0: adding 1
        // stores 1 and reports a net change of 1.
        for (const AddCase& c : {AddCase{3, 3, -5, 0, -3}, AddCase{3, 14, 10, 15, 1}, AddCase{5, 6, 1, 1, 1}}) {
            EXPECT_EQ(run(2, c.type | (c.before << 4),
                          [&](auto& s) { DensityMapModifier::executeAdd(s, &typed, nullptr, nullptr, c.delta, -1, 0, &n, &passed, &net); }),
                      c.type | (c.after << 4));
            EXPECT_EQ(net, c.net);
        }

        // setType to the texel's own type counts only and notifies nobody.
        EXPECT_EQ(run(3, 2 | (7u << 4), [&](auto& s) { DensityMapModifier::executeSetType(s, &f, nullptr, nullptr, 2, &n, &passed); }),
                  2u | (7u << 4));
        EXPECT_EQ(passed, 1u);
        EXPECT_TRUE(listener.seen.empty());

        // A typed write from type 0 to 2: bits 31 and 1, type changed.
        DensityMapSetOperation op;
        op.value = 7;
        op.newTypeIndex = 2;
        op.filter.densityMap = map.get();
        op.filter.numTypeIndexChannels = 3;
        op.filter.firstChannel = 4;
        op.filter.numChannels = 4;
        op.filter.channelMask = 15;
        op.filter.typeIndexMask = 7;
        // Keeps bit 3 and the bits from 8 up, and clears the type bits 0 to 2 and the value bits 4
        // to 7, which the write fills again. A bit missing from this mask that the write does not
        // fill would be lost from the texel.
        op.filter.preservedBitsMask = ~0u << 3 & ~(15u << 4);
        op.filter.typeCompareMode = 2;
        // The texel already holds 7, the value to be written, so the type is all that changes. The
        // nonzero result shows that a change of type alone counts as a change.
        writeTexel(*map, 9, 9, 7u << 4);
        DensityMapParallelogramScan one = texelScan(*map, 9, 9);
        // The second argument is the storage itself, so each kind of map has to pass its own: the
        // chunk store or the bit vector.
        ASSERT_NE(chunked ? DensityMapModifier::executeSetDispatch(map.get(), map->getStore(), one, op, nullptr, nullptr)
                          : DensityMapModifier::executeSetDispatch(map.get(), map->getBitVector(), one, op, nullptr, nullptr),
                  0u);
        // Type t is recorded in bit t - 1 and type 0 in bit 31. Going from type 0 to type 2 marks
        // both the old and the new type, hence bits 31 and 1.
        EXPECT_EQ(op.filter.changedTypesMask, (1u << 31) | (1u << 1));
        EXPECT_EQ(op.filter.typeChanged, 1);
        EXPECT_EQ(readTexel(*map, 9, 9), 2u | (7u << 4));

        // A set that changes nothing notifies nobody; one change notifies the bounding range.
        writeTexel(*map, 10, 10, 0);
        writeTexel(*map, 11, 11, 0);
        listener.seen.clear();
        DensityMapParallelogramScan box = texelScan(*map, 10, 10, 2, 2);
        DensityMapModifier::executeSet(box, &f, nullptr, nullptr, 0, -1, 0, &n, &passed);
        EXPECT_TRUE(listener.seen.empty());
        writeTexel(*map, 11, 11, 3u << 4);
        box = texelScan(*map, 10, 10, 2, 2);
        DensityMapModifier::executeSet(box, &f, nullptr, nullptr, 0, -1, 0, &n, &passed);
        ASSERT_EQ(listener.seen.size(), 1u);
        // Only texel (11, 11) changed, yet the range is the scan's whole 2x2 box, with the end
        // column and row exclusive. The mask names type 0, the type of the changed texel.
        EXPECT_EQ(listener.seen[0], (Notification{10, 10, 12, 12, 1u << 31}));
        listener.seen.clear();
        writeTexel(*map, 11, 11, 1);
        box = texelScan(*map, 10, 10, 2, 2);
        DensityMapModifier::executeSetType(box, &f, nullptr, nullptr, 3, &n, &passed);
        ASSERT_EQ(listener.seen.size(), 1u);
        // Three texels go from type 0 to 3 and one from type 1 to 3. One notification gathers the
        // types involved: 3 in bit 2, 0 in bit 31 and 1 in bit 0.
        EXPECT_EQ(listener.seen[0], (Notification{10, 10, 12, 12, (1u << 2) | (1u << 31) | 1u}));
        // The listener is a local declared after the map and is destroyed first, so it is taken
        // off the map while both still exist.
        map->removeDirtyListener(&listener);
    }
}

TEST(DensityMapKernelsTest, MasksAtOtherScales)
{
    auto target = smallMap(true, 64, 4, 0);
    auto half = smallMap(true, 32, 4, 0);
    auto twice = smallMap(true, 128, 4, 0);
    DensityMapFilter f = filterOn(target.get(), 0, 4);
    DensityMapFilter passesOne = filterOn(half.get(), 0, 4);
    passesOne.minValue = 1;
    uint32_t n = 0, passed = 0;
    // Mask texel (2, 3) covers the target block of columns 4 to 5 and rows 6 to 7. Target texel
    // (5, 7) halves to (2, 3) and passes, and the scan of the whole map finds the four texels of
    // that block.
    writeTexel(*half, 2, 3, 1);
    DensityMapParallelogramScan scan = texelScan(*target, 5, 7);
    DensityMapModifier::executeGet(scan, &f, &passesOne, nullptr, 0, &n, &passed);
    EXPECT_EQ(passed, 1u);
    scan = wholeScan(*target);
    DensityMapModifier::executeGet(scan, &f, &passesOne, nullptr, 0, &n, &passed);
    EXPECT_EQ(passed, 4u);
    EXPECT_EQ(n, 64u * 64u);

    DensityMapFilter big = filterOn(twice.get(), 0, 4);
    big.minValue = 1;
    // Target texel (5, 7) covers mask columns 10 to 11 and rows 14 to 15. Setting one of these
    // four mask texels at a time shows that a single passing one is enough to let the target texel
    // through.
    for (auto [mx, my] : {std::pair{10u, 14u}, {11u, 14u}, {10u, 15u}, {11u, 15u}}) {
        writeTexel(*twice, mx, my, 1);
        scan = wholeScan(*target);
        DensityMapModifier::executeGet(scan, &f, &big, nullptr, 0, &n, &passed);
        EXPECT_EQ(passed, 1u);
        scan = texelScan(*target, 5, 7);
        DensityMapModifier::executeGet(scan, &f, &big, nullptr, 0, &n, &passed);
        EXPECT_EQ(passed, 1u);
        // Cleared again so that the next round has one set mask texel only; otherwise an earlier
        // one could make the target pass and hide a corner that is not sampled.
        writeTexel(*twice, mx, my, 0);
    }

    // A bit-vector target 1024 wide over a 500-wide mask samples its last column.
    Layout wide;
    wide.chunked = false;
    wide.width = 1024;
    wide.height = 2;
    wide.numChannels = 1;
    wide.numTypeIndexChannels = 0;
    auto wideTarget = makeMap(wide);
    // The layout is reused for the mask; the target was already built from the earlier values.
    wide.width = 500;
    wide.height = 1;
    auto narrow = makeMap(wide);
    writeTexel(*narrow, 499, 0, 1);
    DensityMapFilter tf = filterOn(wideTarget.get(), 0, 1);
    DensityMapFilter nf = filterOn(narrow.get(), 0, 1);
    nf.minValue = 1;
    // The expected count follows from a whole-number scale: 1024 / 500 gives 2. Column 998 then
    // maps to mask column 499, and column 1000 would map to 500 and is held at 499. That makes 26
    // columns in each of the 2 rows, 52 texels.
    scan = wholeScan(*wideTarget);
    DensityMapModifier::executeGet(scan, &tf, &nf, nullptr, 0, &n, &passed);
    // Columns 998 to 1023 reach past 499 and stay on it, in both rows.
    EXPECT_EQ(passed, 2u * (1024u - 998u));
}

TEST(DensityMapKernelsTest, FailuresReportAndCountNothing)
{
    auto target = smallMap(false, 64, 4, 0);
    Layout l;
    l.chunked = false;
    l.width = 128;
    l.height = 32;
    l.numChannels = 4;
    l.numTypeIndexChannels = 0;
    // At 128x32 over a 64x64 target this mask is twice as wide but half as high, so no single
    // scaling direction fits it.
    auto wideLow = makeMap(l);
    auto same = smallMap(false, 64, 4, 0);
    auto twice = smallMap(true, 128, 4, 0);
    DensityMapFilter f = filterOn(target.get(), 0, 4);
    DensityMapFilter m = filterOn(wideLow.get(), 0, 4);
    DensityMapFilter s = filterOn(same.get(), 0, 4);
    DensityMapFilter t = filterOn(twice.get(), 0, 4);
    // Both start at 9 so that a refused call has to reset the pixel count to meet the 0 expected
    // below.
    uint32_t n = 9, passed = 9;
    test::LogCapture log;
    DensityMapParallelogramScan scan = wholeScan(*target);
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, &m, nullptr, 0, &n, &passed), 0u);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: mask must either be scaled up or scaled down in both directions - "
                             "mask size 128x32 and density map size 64x64 are incompatible\n");
    log.clear();
    // Of these two calls only the first may log, because its second mask is the 128x32 one. The
    // second call then scans all 4096 texels, which also shows that the refused calls before it
    // left the scan usable.
    DensityMapModifier::executeGet(scan, &f, &s, &m, 0, &n, &passed);
    DensityMapModifier::executeGet(scan, &f, &s, &t, 0, &n, &passed);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: masks must either be scaled up or scaled down in both directions - "
                             "mask size 64x64, mask2 size 128x32 and density map size 64x64 are incompatible\n");
    log.clear();
    // Same size and double size: same is both up and down, so the pair is sampled.
    EXPECT_EQ(n, 64u * 64u);

    // The three null-map texts, also for storage that was freed.
    DensityMapFilter none = filterOn(nullptr, 0, 4);
    DensityMapModifier::executeGet(scan, &none, nullptr, nullptr, 0, &n, &passed);
    DensityMapModifier::executeGet(scan, &f, &none, nullptr, 0, &n, &passed);
    DensityMapModifier::executeGet(scan, &f, &s, &none, 0, &n, &passed);
    // unload frees the storage while the map object and the filter's pointer to it remain. Such a
    // map is reported just like a null pointer, first here as the mask and then, after
    // target->unload(), as the filter's own map.
    same->unload();
    DensityMapModifier::executeGet(scan, &f, &s, nullptr, 0, &n, &passed);
    target->unload();
    EXPECT_EQ(DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, 1, -1, 0, &n, &passed), 0u);
    EXPECT_EQ(n, 0u);
    const std::vector<std::string> expected = {
        "DensityMapModifier: filter has NULL density map.\n", "DensityMapModifier: mask has NULL density map.\n",
        "DensityMapModifier: mask2 has NULL density map.\n", "DensityMapModifier: mask has NULL density map.\n",
        "DensityMapModifier: filter has NULL density map.\n"};
    EXPECT_EQ(log.errors, expected);
}

// Maps created with no columns hold spare storage but no texels: refused as a target and as a
// mask, where their width would divide the scale.
TEST(DensityMapKernelsTest, MapsWithoutTexelsAreRefusedAsTargetAndMask)
{
    Layout l;
    l.chunked = false;
    l.width = 0;
    l.height = 5;
    l.numChannels = 4;
    l.numTypeIndexChannels = 0;
    auto empty = makeMap(l);
    // Creating a map of width 0 succeeds, so it is the kernels that have to refuse it. Without a
    // map here the checks below would test the null pointer case instead.
    ASSERT_NE(empty, nullptr);
    auto map = smallMap(true, 32, 4, 0);
    DensityMapFilter onEmpty = filterOn(empty.get(), 0, 4);
    DensityMapFilter onMap = filterOn(map.get(), 0, 4);
    test::LogCapture log;
    uint32_t n = 9, passed = 9;
    DensityMapParallelogramScan scan = wholeScan(*map);
    // The first call has the empty map as its target and the second has it as its mask, so each
    // draws its own message. The add is refused before anything is written: the texel checked at
    // the end is still 0.
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &onEmpty, &onMap, nullptr, 0, &n, &passed), 0u);
    EXPECT_EQ(DensityMapModifier::executeAdd(scan, &onMap, &onEmpty, nullptr, 1, -1, 0, &n, &passed, nullptr), 0u);
    EXPECT_EQ(n, 0u);
    const std::vector<std::string> expected = {"DensityMapModifier: filter has NULL density map.\n",
                                               "DensityMapModifier: mask has NULL density map.\n"};
    EXPECT_EQ(log.errors, expected);
    EXPECT_EQ(readTexel(*map, 0, 0), 0u);
}

TEST(DensityMapKernelsTest, EmptyScansAndMaskedTexelsAndRangesPastTheMap)
{
    auto map = smallMap(true, 32, 6, 2);
    auto maskMap = smallMap(true, 32, 6, 2);
    DensityMapFilter f = filterOn(map.get(), 2, 4);
    uint32_t n = 5, passed = 5;
    DensityMapParallelogramScan scan;
    // The box starts at (40, 40), outside the 32x32 map, so no texel is visited. The counts start
    // at 5 to show that they are set to 0 even then.
    DensityMapParallelogram::initScan(scan, 32, 32, 0, 40, 40, 2, 0, 0, 2);
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(passed, 0u);

    // A range from past the end reads 0 and writes nothing; one reaching past it is cut.
    writeTexel(*map, 0, 0, 0x3f);
    // Channel 9 lies beyond the map's 6. The range reads as 0, which the default bounds accept, so
    // the texel counts as passed although nothing can be stored.
    DensityMapFilter past = filterOn(map.get(), 9, 4);
    scan = texelScan(*map, 0, 0);
    EXPECT_EQ(DensityMapModifier::executeSet(scan, &past, nullptr, nullptr, 15, -1, 0, &n, &passed), 0u);
    EXPECT_EQ(passed, 1u);
    EXPECT_EQ(readTexel(*map, 0, 0), 0x3fu);
    // Channels 4 to 12 are cut to 4 and 5, the last two of the map. With all six bits set they
    // read 3.
    DensityMapFilter cut = filterOn(map.get(), 4, 9);
    scan = texelScan(*map, 0, 0);
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &cut, nullptr, nullptr, 0, &n, &passed), 3u);
    // A mask range past the end also reads 0 and passes the default bounds, so the target's full
    // value of 15 is counted.
    DensityMapFilter maskPast = filterOn(maskMap.get(), 30, 2);
    scan = texelScan(*map, 0, 0);
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, &maskPast, nullptr, 0, &n, &passed), 15u);
}

TEST(DensityMapKernelsTest, BitVectorFieldsAcrossAPageBoundary)
{
    // 12-bit texels: texel 43690 starts at bit 524280, byte 65535 of page 0.
    Layout l;
    l.chunked = false;
    l.width = 256;
    l.height = 256;
    l.numChannels = 12;
    l.numTypeIndexChannels = 2;
    auto map = makeMap(l);
    // 43690 is 170 * 256 + 170, so the texel is at column 170 of row 170. Its 12 bits start in the
    // last byte of page 0 and end in page 1, so a field write has to reach both pages.
    const uint32_t index = 43690, x = index % 256, y = index / 256;
    ASSERT_EQ((12 * index) >> 3, 65535u);
    // The neighbours on both sides are filled with ones, so a write that spills over the field's
    // edges, or puts back wrong bits in a shared byte, shows up when they are read again.
    writeTexel(*map, x - 1, y, 0xfff);
    writeTexel(*map, x + 1, y, 0xfff);
    DensityMapFilter f = filterOn(map.get(), 2, 10);
    uint32_t n = 0, passed = 0;
    DensityMapParallelogramScan scan = texelScan(*map, x, y);
    // The value fills all ten channels above the type and newTypeIndex is 1, so the texel becomes
    // 0xa94 | 1 = 0xa95. The setType below changes only the low two bits and gives 0xa96.
    DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, 0x2a5, 1, 0, &n, &passed);
    EXPECT_EQ(readTexel(*map, x, y), 1u | (0x2a5u << 2));
    EXPECT_EQ(readTexel(*map, x - 1, y), 0xfffu);
    EXPECT_EQ(readTexel(*map, x + 1, y), 0xfffu);
    scan = texelScan(*map, x, y);
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed), 0x2a5u);
    scan = texelScan(*map, x, y);
    DensityMapModifier::executeSetType(scan, &f, nullptr, nullptr, 2, &n, &passed);
    EXPECT_EQ(readTexel(*map, x, y), 2u | (0x2a5u << 2));
    // The last texel reads inside the spare bytes.
    writeTexel(*map, 255, 255, 0xabc);
    scan = texelScan(*map, 255, 255);
    EXPECT_EQ(DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed), 0xabcu >> 2);
}

// Runs of a row read and write up to 32 texels in whole words: on a 12-bit map of two pages,
// rows whose runs cross the page end agree with the flat model for every operation, the
// texels around the scan kept.
TEST(DensityMapKernelsTest, BitVectorRunsAcrossAPageBoundary)
{
    Layout l;
    l.chunked = false;
    l.width = 256;
    l.height = 256;
    l.numChannels = 12;
    l.numTypeIndexChannels = 2;
    auto map = makeMap(l);
    ASSERT_NE(map, nullptr);
    // A fixed seed gives the same texels in each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            writeTexel(*map, x, y, uint32_t(rng()) & 0xfff);
    // Row 170 holds the page end at texel 43690 (column 170): columns 150 to 200 cross it,
    // in runs that start and end off the chunk-row grid.
    for (const auto& [op, newType] : {std::pair{Op::Get, -1}, {Op::Set, -1}, {Op::Set, 1}, {Op::Add, -1},
                                      {Op::Add, 1}, {Op::SetType, 1}}) {
        SCOPED_TRACE(int(op) * 10 + newType);
        // The filter wants a type other than 3 and a value up to 900 out of a possible 1023, so
        // with random texels a run mixes ones that pass with ones that do not.
        DensityMapFilter f = filterOn(map.get(), 2, 10, 1, 3);
        f.maxValue = 900;
        // Copied anew for each operation, since the earlier ones have changed the map. The model
        // applies its writes to this copy, and the comparison of all texels at the end also covers
        // those outside the scan.
        FlatMap expected = flatOf(*map);
        // Columns 150 to 200 of rows 168 to 172, so row 170 crosses the page end and the two rows
        // on either side of it do not.
        const DensityMapParallelogramScan scan = texelScan(*map, 150, 168, 51, 5);
        const Result want =
            model(op, expected, scan, f, nullptr, DensityMapFilter{}, nullptr, DensityMapFilter{}, 0x155, -7, newType, 0);
        DensityMapParallelogramScan s = scan;
        Result got;
        switch (op) {
        case Op::Get:
            got.sum = DensityMapModifier::executeGet(s, &f, nullptr, nullptr, 0, &got.numPixels, &got.numPassedPixels);
            break;
        case Op::Set:
            got.sum = DensityMapModifier::executeSet(s, &f, nullptr, nullptr, 0x155, newType, 0, &got.numPixels,
                                                     &got.numPassedPixels);
            break;
        case Op::Add:
            got.sum = DensityMapModifier::executeAdd(s, &f, nullptr, nullptr, -7, newType, 0, &got.numPixels,
                                                     &got.numPassedPixels, &got.netChange);
            break;
        case Op::SetType:
            DensityMapModifier::executeSetType(s, &f, nullptr, nullptr, newType, &got.numPixels, &got.numPassedPixels);
            break;
        }
        EXPECT_EQ(got.numPixels, 51u * 5);
        EXPECT_EQ(got.sum, want.sum);
        EXPECT_EQ(got.numPassedPixels, want.numPassedPixels);
        EXPECT_EQ(got.netChange, want.netChange);
        EXPECT_EQ(flat(*map), expected.texels);
    }
}

// A mask of one range is tested on its chunks' palettes, each texel taking its index's
// result: palettes of one, two and four values (0, 1 and 2 index bits), every value interval
// as the mask's bounds, runs of whole chunk rows and runs that start inside one.
TEST(DensityMapKernelsTest, MaskPalettesGiveEachTexelItsValuesResult)
{
    const std::vector<uint32_t> palettes[] = {{9}, {2, 7}, {5, 1, 12, 3}};
    for (const auto& palette : palettes) {
        Layout ml;
        ml.width = ml.height = 64;
        ml.numChannels = 4;
        ml.numTypeIndexChannels = 0;
        auto maskMap = makeMap(ml);
        auto target = smallMap(true, 64);
        ASSERT_NE(maskMap, nullptr);
        ASSERT_NE(target, nullptr);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // The x / 5 term shifts the pattern every five columns, so a mix-up of
                // neighbouring indices is not hidden by a plain repeat. With four values, (5, 1)
                // gives 35 + 3 + 1 = 39, index 3, value 3.
                writeTexel(*maskMap, x, y, palette[(x * 7 + y * 3 + x / 5) % palette.size()]);
                // Each target value is 1, so the sum returned by a get equals the number of texels
                // that the mask lets through.
                writeTexel(*target, x, y, 1u << 2);
            }
        // Compaction has to come before the scans, because the test is about palettes. The asserts
        // below stop it if the first chunk is still raw or its range is not 4 bits wide, since the
        // comparison would then miss the palette path.
        maskMap->getStore()->compact(maskMap->getStore()->getNumChunks());
        ASSERT_EQ(maskMap->getStore()->getChunk(0, 0)->getRangeBits(), 4u);
        ASSERT_FALSE(maskMap->getStore()->getChunk(0, 0)->isRaw());
        FlatMap flatTarget = flatOf(*target);
        const FlatMap flatMask = flatOf(*maskMap);
        // The bounds run over 0 to 13, past the largest palette value of 12, giving 105 intervals
        // for each starting column. They include intervals that no palette value meets and ones
        // that catch a single entry: 4 to 6 picks only the 5 out of 5, 1, 12 and 3.
        for (int32_t low = 0; low < 14; ++low)
            for (int32_t high = low; high < 14; ++high)
                for (const uint32_t firstColumn : {0u, 3u}) {
                    SCOPED_TRACE(std::to_string(palette.size()) + " values, bounds " + std::to_string(low) + " to " +
                                 std::to_string(high) + ", from column " + std::to_string(firstColumn));
                    DensityMapFilter mask = filterOn(maskMap.get(), 0, 4);
                    mask.minValue = low;
                    mask.maxValue = high;
                    const DensityMapFilter f = filterOn(target.get(), 2, 4);
                    // The scan takes rows 1 to 3 up to the right edge: 192 pixels from column 0,
                    // where runs begin on a chunk row, and 183 from column 3, where the first run
                    // begins inside one.
                    const DensityMapParallelogramScan scan = texelScan(*target, firstColumn, 1, 64 - firstColumn, 3);
                    const Result want = model(Op::Get, flatTarget, scan, f, &flatMask, mask, nullptr,
                                              DensityMapFilter{}, 0, 0, -1, 0);
                    DensityMapParallelogramScan s = scan;
                    uint32_t n = 0, passed = 0;
                    EXPECT_EQ(DensityMapModifier::executeGet(s, &f, &mask, nullptr, 0, &n, &passed), want.sum);
                    EXPECT_EQ(passed, want.numPassedPixels);
                    EXPECT_EQ(n, want.numPixels);
                }
    }
}

TEST(DensityMapKernelsTest, AllInstancesAgreeWithAFlatModel)
{
    std::mt19937 rng32(86);
    auto rng = [&] { return uint32_t(rng32()); };
    // Gives 0 to n - 1, so n must not be 0; that is why draws based on a channel count are made
    // only once the count is at least 1.
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 300; ++round) {
        const bool chunkedTarget = pick(2) == 0;
        const uint32_t side = 32u << pick(2);
        Layout tl;
        tl.chunked = chunkedTarget;
        tl.width = tl.height = side;
        tl.numChannels = 4 + pick(9);
        tl.numTypeIndexChannels = pick(4);
        // Up to three ranges are tried, and the starts work out to 1 + k * (numChannels /
        // numRanges): 12 channels in 3 ranges give 1 and 5. Where isValidLayout rejects the split,
        // the map falls back to one range.
        tl.numRanges = 1 + pick(3);
        for (uint32_t k = 0; k + 1 < tl.numRanges; ++k)
            tl.firstChannels[k] = k + 1 + k * (tl.numChannels / tl.numRanges - 1);
        if (!ChunkedBitSquare::isValidLayout(tl.numChannels, tl.numRanges, tl.firstChannels))
            tl.numRanges = 1;
        auto target = makeMap(tl);
        ASSERT_NE(target, nullptr);
        const uint32_t valueMask = (1u << tl.numChannels) - 1;
        // Few distinct values in some maps, so that palettes and raw chunks both appear.
        const uint32_t distinct = pick(2) == 0 ? 3 : 0;
        std::vector<uint32_t> palette{rng() & valueMask, rng() & valueMask, rng() & valueMask};
        // Fills a map either from the three palette values or with free random ones. The mask cuts
        // a value to the channels of the map being filled, so the same palette serves the target
        // and the smaller masks.
        auto fill = [&](DensityMap& m, uint32_t mask) {
            for (uint32_t y = 0; y < m.getHeight(); ++y)
                for (uint32_t x = 0; x < m.getWidth(); ++x)
                    writeTexel(m, x, y, distinct != 0 ? palette[pick(distinct)] & mask : rng() & mask);
        };
        fill(*target, valueMask);
        RecordingListener listener;
        target->addDirtyListener(&listener, 1, 0, 16);

        const uint32_t numMasks = pick(3);
        std::unique_ptr<DensityMap> masks[2];
        DensityMapFilter maskFilters[2];
        for (uint32_t k = 0; k < numMasks; ++k) {
            Layout ml;
            ml.chunked = pick(2) == 0;
            const uint32_t scaleCase = pick(3);
            // Masks are half, equal or double the target's side. A chunked mask is kept at 32 or
            // more, so half of a 32-wide target occurs only as a bit vector. Two masks may be
            // scaled in opposite directions, which lets refused calls occur among the rounds.
            ml.width = ml.height = scaleCase == 0 ? side : scaleCase == 1 ? side / 2 : side * 2;
            if (ml.chunked && ml.width < 32)
                ml.width = ml.height = 32;
            ml.numChannels = 1 + pick(6);
            ml.numTypeIndexChannels = pick(ml.numChannels);
            masks[k] = makeMap(ml);
            ASSERT_NE(masks[k], nullptr);
            fill(*masks[k], (1u << ml.numChannels) - 1);
            DensityMapFilter& mf = maskFilters[k];
            // The first channel may lie at or beyond the mask's end and the number of channels may
            // be 0, so empty, cut and out-of-map ranges are drawn along with ordinary ones.
            mf = filterOn(masks[k].get(), pick(ml.numChannels + 2), pick(5), pick(3), pick(3));
            mf.minValue = int32_t(pick(3));
            mf.maxValue = int32_t(3 + pick(20));
            mf.mustHaveBits = pick(3) == 0 ? pick(16) : 0;
            mf.mustNotHaveBits = pick(3) == 0 ? pick(16) : 0;
        }
        DensityMapFilter main = filterOn(target.get(), pick(tl.numChannels + 1), pick(8), pick(3), pick(4));
        main.minValue = pick(2) == 0 ? 0 : int32_t(pick(4));
        // Half of the rounds use the largest int32_t, which leaves the value without an upper
        // limit; the others draw a limit from 0 to 199, which can also fall below minValue.
        main.maxValue = pick(2) == 0 ? 0x7fffffff : int32_t(pick(200));
        main.mustHaveBits = pick(4) == 0 ? pick(64) : 0;
        main.mustNotHaveBits = pick(4) == 0 ? pick(64) : 0;

        const float s = float(side);
        // The origin falls between -s/4 and about 0.74 s, and each side component between -s/2 and
        // about 0.74 s. Shapes can hang over the map's edges, run backwards or collapse to
        // nothing. A side component drawn as 40 is exactly 0.
        float p[6] = {s * float(pick(100)) / 100 - s / 4, s * float(pick(100)) / 100 - s / 4,
                      s * float(pick(100)) / 80 - s / 2,  s * float(pick(100)) / 80 - s / 2,
                      s * float(pick(100)) / 80 - s / 2,  s * float(pick(100)) / 80 - s / 2};
        DensityMapParallelogramScan scan;
        DensityMapParallelogram::initScan(scan, side, side, pick(4), p[0], p[1], p[2], p[3], p[4], p[5]);

        const Op op = Op(pick(4));
        // The value uses all 32 bits and newType goes up to 8, more than three type channels can
        // hold, so the model and the kernels must also agree on how too-large input is cut. A
        // newType of -1 keeps the type.
        const uint32_t value = rng();
        const int32_t delta = int32_t(pick(41)) - 20;
        const int32_t newType = pick(2) == 0 ? -1 : int32_t(pick(9));
        const int32_t shift = int32_t(pick(7)) - 3;

        // The flat copies are taken before the kernel runs. The model turns expected into the
        // state the target should reach, so a copy made later would already contain the kernel's
        // own writes.
        FlatMap expected = flatOf(*target);
        FlatMap m0 = numMasks > 0 ? flatOf(*masks[0]) : FlatMap{};
        FlatMap m1 = numMasks > 1 ? flatOf(*masks[1]) : FlatMap{};
        test::LogCapture log;
        // The model reads the same scan that the kernel is given below, so it runs first, while
        // the scan is as initScan left it.
        const Result want = model(op, expected, scan, main, numMasks > 0 ? &m0 : nullptr, maskFilters[0],
                                  numMasks > 1 ? &m1 : nullptr, maskFilters[1], value, delta, newType, shift);
        const DensityMapFilter* mask = numMasks > 0 ? &maskFilters[0] : nullptr;
        const DensityMapFilter* mask2 = numMasks > 1 ? &maskFilters[1] : nullptr;
        Result got;
        switch (op) {
        case Op::Get:
            got.sum = DensityMapModifier::executeGet(scan, &main, mask, mask2, shift, &got.numPixels,
                                                     &got.numPassedPixels);
            break;
        case Op::Set:
            got.sum = DensityMapModifier::executeSet(scan, &main, mask, mask2, value, newType, shift, &got.numPixels,
                                                     &got.numPassedPixels);
            break;
        case Op::Add:
            got.sum = DensityMapModifier::executeAdd(scan, &main, mask, mask2, delta, newType, shift, &got.numPixels,
                                                     &got.numPassedPixels, &got.netChange);
            break;
        case Op::SetType:
            DensityMapModifier::executeSetType(scan, &main, mask, mask2, newType, &got.numPixels,
                                               &got.numPassedPixels);
            break;
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(got.sum, want.sum);
        EXPECT_EQ(got.numPixels, want.numPixels);
        EXPECT_EQ(got.numPassedPixels, want.numPassedPixels);
        // The switch fills netChange only for Add and sum for all but SetType. In the other cases
        // both stay as Result starts them, and the model has to leave them at the same values.
        EXPECT_EQ(got.netChange, want.netChange);
        // An error must be logged exactly in the rounds the model marks as not ok. Such a round
        // goes through the other comparisons too, so counts and texels also have to match the
        // model's after a refusal.
        EXPECT_EQ(log.errors.empty(), want.ok);
        EXPECT_EQ(flat(*target), expected.texels);
        // A changing operation sends a single notification, which carries the scan's full bounds
        // even if only one texel changed. An operation that leaves the texels as they were must
        // send none.
        if (want.changed) {
            ASSERT_EQ(listener.seen.size(), 1u);
            EXPECT_EQ(listener.seen[0], (Notification{scan.firstColumn, scan.firstRow, scan.endColumn, scan.endRow,
                                                      want.changedTypesMask}));
        } else {
            EXPECT_TRUE(listener.seen.empty());
        }
        // The listener belongs to this round and is destroyed before the target, so it is removed
        // from the target first.
        target->removeDirtyListener(&listener);
    }
}
