// The batch kernels over hand-built type lists, and a differential run of random batches
// against a flat-array oracle that applies the same operations texel by texel.
#include "engine/densitymap/DensityMapMultiModifierKernels.h"

#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/script/DensityMapMultiModifier.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// A chunked map (square; one compression range unless the first channels of further ones
// are given) or a bit-vector map entity of the given size, released at the end.
struct TestMap
{
    // The two storages differ in ownership. A bit-vector map belongs to its entity, while a
    // chunked map is a bare pointer on which this object holds one reference.
    TestMap(bool bitVector, uint32_t width, uint32_t height, uint32_t channels, uint32_t typeChannels,
            const std::vector<uint32_t>& rangeFirstChannels = {})
    {
        DensityMapDesc desc;
        if (bitVector) {
            entity = std::make_unique<DensityMapEntity>("bits", false);
            desc = DensityMapEntity::bitVectorDesc(channels);
            desc.numTypeIndexChannels = typeChannels;
            created = entity->createNew(desc, width, height, false);
            map = entity->getDensityMap();
        } else {
            desc.numChannels = channels;
            desc.numTypeIndexChannels = typeChannels;
            // The first range is implied, so n listed channels make n + 1 ranges. The copy below
            // does not check the length of the list; the callers here pass at most five entries.
            desc.numCompressionRanges = uint32_t(1 + rangeFirstChannels.size());
            std::copy(rangeFirstChannels.begin(), rangeFirstChannels.end(), desc.compressionRangeFirstChannel);
            map = new DensityMap("chunked.bdm", ResourceTypeDensityMap, &desc, nullptr);
            // This reference is the one the destructor hands back through the resource manager.
            map->addReference();
            created = map->create(width, height, false);
        }
        // For an entity, having a bit vector is what counts as created, whatever createNew
        // returned. The mask of 0 x 5 texels further down is judged by this too.
        if (entity != nullptr)
            created = map->getBitVector() != nullptr;
        EXPECT_TRUE(created) << width << "x" << height;
    }
    ~TestMap()
    {
        // With an entity, the map goes when the entity member is destroyed, so releasing it here
        // as well would free it twice.
        if (entity == nullptr)
            ResourceManager::getInstance().releaseResource(map);
    }
    // A copy would hold the same map pointer without a reference of its own.
    TestMap(const TestMap&) = delete;
    TestMap& operator=(const TestMap&) = delete;

    // Writes the whole texel, type channels included: the type sits in the lowest bits and the
    // values above it. In a bit vector, texels lie row by row without gaps, so with 5 channels and
    // width 32 texel (3, 2) starts at bit 5 * (2 * 32 + 3) = 335.
    void set(uint32_t x, uint32_t y, uint32_t v)
    {
        if (map->getStore() != nullptr)
            ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, map->getNumChannels(), v);
        else
            DensityMapModifier::writeBitField(*map->getBitVector(), map->getNumChannels() * (y * map->getWidth() + x),
                                              map->getNumChannels(), v);
    }
    uint32_t get(uint32_t x, uint32_t y) const
    {
        // The handle lives for this one read, so it is off the map's listener list again before
        // the map can be released.
        const DensityMapModifier handle(map);
        return ChunkedBitSquare::readValue(handle, x, y);
    }
    // Picks the dispatch overload by the storage the map really has. The result is 1 when the
    // batch ran, even over an empty scan, and 0 when it was refused.
    uint32_t run(DensityMapParallelogramScan& scan, uint32_t count, DensityMapMultiOperationList* lists,
                 DensityMap* mask = nullptr, DensityMap* mask2 = nullptr) const
    {
        if (map->getStore() != nullptr)
            return DensityMapMultiModifierKernels::executeDispatch(map, map->getStore(), scan, count, lists, mask,
                                                                   mask2);
        return DensityMapMultiModifierKernels::executeDispatch(map, map->getBitVector(), scan, count, lists, mask,
                                                               mask2);
    }
    // The rectangle is half open: the corner (x0, y0) and two edge vectors along the axes. rect(3,
    // 2, 5, 4) covers columns 3 and 4 of rows 2 and 3. Equal corners give an empty scan. The ends
    // must not lie below the starts, since the differences are unsigned.
    DensityMapParallelogramScan rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const
    {
        DensityMapParallelogramScan scan;
        DensityMapParallelogram::initScan(scan, map->getWidth(), map->getHeight(), DensityMap::RoundingNearest,
                                          float(x0), float(y0), float(x1 - x0), 0.0f, 0.0f, float(y1 - y0));
        return scan;
    }

    std::unique_ptr<DensityMapEntity> entity;
    DensityMap* map = nullptr;
    bool created = false;
};

// Records every change notification.
struct Listener : DensityMap::DirtyListener
{
    struct Change
    {
        uint32_t x0, y0, x1, y1, types;
        uint8_t immediate;
    };
    void onDensityMapChanged(DensityMap*, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t types,
                             uint8_t immediate) override
    {
        changes.push_back({x0, y0, x1, y1, types, immediate});
    }
    void onDensityMapDeleted(DensityMap*) override {}
    std::vector<Change> changes;
};

// A copy on channels [first, first + count) of the map; pass-all value test.
DensityMapMultiOperation copyOn(DensityMap* map, uint32_t first, uint32_t count, int32_t delta, uint32_t value,
                                int32_t newType = -1)
{
    // A delta of 0 means "set to value"; with another delta the value is ignored and the delta is
    // added. A newType of -1 leaves the type channels alone.
    DensityMapMultiOperation op;
    op.delta = delta;
    op.value = value;
    op.newTypeIndex = newType;
    DensityMapFilterState& f = op.filter;
    f.densityMap = map;
    f.numTypeIndexChannels = map->getNumTypeIndexChannels();
    f.firstChannel = first;
    f.numChannels = count;
    // The shift needs a count below 32.
    f.channelMask = (1u << count) - 1;
    f.typeIndexMask = (1u << f.numTypeIndexChannels) - 1;
    // Marks the bits that a write of type and value must carry over: those in neither the type
    // channels nor the written range. With 2 type channels, first 3 and count 2, bits 3 and 4 are
    // cleared from ...11100 and bit 2 stays preserved.
    f.preservedBitsMask = (~0u << f.numTypeIndexChannels) & ~(f.channelMask << first);
    f.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    op.mask.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    op.mask2.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    return op;
}

// Passes a texel when the number in channels [first, first + count) lies between minValue and
// maxValue, both included, whatever its type.
DensityMapFilter filterOn(DensityMap* map, uint32_t first, uint32_t count, int32_t minValue, int32_t maxValue)
{
    DensityMapFilter f;
    f.densityMap = map;
    f.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    f.firstChannel = first;
    f.numChannels = count;
    f.minValue = minValue;
    f.maxValue = maxValue;
    return f;
}

// Chunked targets in one range and with a range for every channel, where a write that
// compares with the wrong full value leaves some range stale; and bit-vector targets.
enum class Target
{
    Chunked,
    ChunkedRanges,
    BitVector
};

// Runs each test below once per storage layout. The tests ask bits() and ranges() for what differs
// and are otherwise the same for all targets.
class DensityMapMultiModifierKernelsTest : public ::testing::TestWithParam<Target>
{
public:
    static bool bits() { return GetParam() == Target::BitVector; }
    // Ranges for a target of the given channels.
    static std::vector<uint32_t> ranges(uint32_t channels)
    {
        std::vector<uint32_t> firsts;
        // The parameter is tested in the loop condition, so other targets get an empty list,
        // meaning a single range. For 5 channels the ranged target gets 1, 2, 3, 4, which with the
        // implied first range is one range per channel.
        for (uint32_t c = 1; GetParam() == Target::ChunkedRanges && c < channels && firsts.size() < 5; ++c)
            firsts.push_back(c);
        return firsts;
    }
};

// Texel (x, y) of a 4 x 1 area on a map of 5 channels, 2 of them the type (values at bit 2).
TEST_P(DensityMapMultiModifierKernelsTest, CopiesCountAndWriteAsTheirCaseSays)
{
    struct Case
    {
        const char* name;
        uint32_t before;
        std::vector<DensityMapMultiOperation> ops;
        uint32_t after;
        // Per copy: visited, passed, sum, valueDelta.
        std::vector<std::array<int64_t, 4>> counts;
    };
    TestMap m(bits(), 32, 32, 5, 2, ranges(5));
    DensityMap* map = m.map;
    // The helpers write channels 2 to 4, a value of 0 to 7 above the two type bits. Those that
    // change an operation take it by value, so a case can combine them freely.
    auto add = [&](int32_t d) { return copyOn(map, 2, 3, d, 0); };
    auto set = [&](uint32_t v) { return copyOn(map, 2, 3, 0, v); };
    auto shifted = [&](DensityMapMultiOperation op, int32_t shift) {
        op.returnValueShift = shift;
        return op;
    };
    auto ranged = [&](DensityMapMultiOperation op, int32_t lo, int32_t hi) {
        op.filter.minValue = lo;
        op.filter.maxValue = hi;
        return op;
    };
    auto masked = [&](DensityMapMultiOperation op, DensityMapFilter a, DensityMapFilter b) {
        op.mask = a;
        op.mask2 = b;
        return op;
    };
    // Asks for exactly 7, while the cases that use it start at 5. The absent twin differs only in
    // its null map, which switches the test off.
    const DensityMapFilter failing = filterOn(map, 2, 3, 7, 7);
    DensityMapFilter absent = failing;
    absent.densityMap = nullptr;
    // The last two cases start from bits 01001. In the first, channels 3 and 4 are set to 3,
    // giving 11001; then the type write rebuilds the texel from its old bits, 01000 plus type 2,
    // and the earlier change is lost. In the second, the type write comes first and gives 10110;
    // the value write then replaces just channels 3 and 4 of that with 1 + 2 = 3, giving 11110.
    // Its sum and difference still come from the old value 1.
    const std::vector<Case> cases = {
        {"add clamps at channelMask", 6u << 2, {add(5)}, 7u << 2, {{1, 1, 6, 1}}},
        {"add clamps at 0", 2u << 2, {add(-5)}, 0, {{1, 1, 2, -2}}},
        {"set of the old value counts only", 3u << 2 | 1, {set(3)}, 3u << 2 | 1, {{1, 1, 3, 0}}},
        {"negative shift adds 0", 1u << 2, {shifted(set(2), -4)}, 2u << 2, {{1, 1, 0, 1}}},
        {"own value test failing is visited only", 5u << 2, {ranged(set(1), 0, 4)}, 5u << 2, {{1, 0, 0, 0}}},
        {"filterA failing is visited only", 5u << 2, {masked(set(1), failing, absent)}, 5u << 2, {{1, 0, 0, 0}}},
        {"filterB without filterA is not tested", 5u << 2, {masked(set(1), absent, failing)}, 1u << 2,
         {{1, 1, 5, -4}}},
        {"two adds of 1 leave value + 1", 2u << 2, {add(1), add(1)}, 3u << 2, {{1, 1, 2, 1}, {1, 1, 2, 1}}},
        {"a type write puts back an earlier change", 2u << 2 | 1,
         {copyOn(map, 3, 2, 0, 3), copyOn(map, 2, 1, 0, 0, 2)}, 2u << 2 | 2, {{1, 1, 1, 2}, {1, 1, 0, 0}}},
        {"a value write keeps the other channels of an earlier type write", 2u << 2 | 1,
         {copyOn(map, 2, 3, 0, 5, 2), copyOn(map, 3, 2, 2, 0)}, 7u << 2 | 2, {{1, 1, 2, 3}, {1, 1, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.set(0, 0, c.before);
        // Both lists get their own copy of the operations, so the case works for type 0 and type 1
        // alike, and the counters start fresh.
        DensityMapMultiOperationList lists[2] = {c.ops, c.ops};
        DensityMapParallelogramScan scan = m.rect(0, 0, 1, 1);
        ASSERT_EQ(m.run(scan, 2, lists), 1u);
        EXPECT_EQ(m.get(0, 0), c.after);
        // Picks the list the kernel must have used: the texel's type before the run, capped at the
        // last list.
        const DensityMapMultiOperationList& used = lists[std::min(c.before & 3u, 1u)];
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(used[i].numPixels, c.counts[i][0]) << i;
            EXPECT_EQ(used[i].numPassedPixels, c.counts[i][1]) << i;
            EXPECT_EQ(used[i].sum, c.counts[i][2]) << i;
            EXPECT_EQ(used[i].netChange, c.counts[i][3]) << i;
        }
    }
}

TEST_P(DensityMapMultiModifierKernelsTest, TypesAtOrAboveTheLastListGetItsOperationsOnly)
{
    // Three lists: type 0, type 1, types 2 and 3.
    TestMap m(bits(), 32, 32, 5, 2, ranges(5));
    // Writing t as the whole texel gives type t with value 0.
    for (uint32_t t = 0; t < 4; ++t)
        m.set(t, 0, t);
    DensityMapMultiOperationList lists[3];
    lists[2].push_back(copyOn(m.map, 2, 3, 1, 0));
    DensityMapParallelogramScan scan = m.rect(0, 0, 4, 1);
    ASSERT_EQ(m.run(scan, 3, lists), 1u);
    for (uint32_t t = 0; t < 4; ++t)
        EXPECT_EQ(m.get(t, 0) >> 2, t >= 2 ? 1u : 0u) << t;
    // Types 2 and 3 share the last list, so its one copy visits two texels. The other two lists
    // are empty, and their texels must come out unchanged.
    EXPECT_EQ(lists[2][0].numPixels, 2u);
}

TEST_P(DensityMapMultiModifierKernelsTest, NotificationsPerChangedCopyWithTheScanRectangle)
{
    TestMap m(bits(), 32, 32, 5, 2, ranges(5));
    Listener listener;
    m.map->addDirtyListener(&listener, 1, 0, 5);
    // The scan covers four texels: (4, 2) has type 1 and the other three are of type 0.
    m.set(3, 2, 0);
    m.set(4, 2, 1);
    DensityMapMultiOperationList lists[2];
    lists[0].push_back(copyOn(m.map, 2, 3, 0, 4));
    // This copy also writes type 0, so after the first run all four texels are of type 0.
    lists[1].push_back(copyOn(m.map, 2, 3, 0, 4, 0));
    lists[0].push_back(copyOn(m.map, 2, 3, 0, 0));
    DensityMapParallelogramScan scan = m.rect(3, 2, 5, 4);
    ASSERT_EQ(m.run(scan, 2, lists), 1u);
    // The set of 0 finds the value it writes and reports nothing.
    ASSERT_EQ(listener.changes.size(), 2u);
    const Listener::Change& value = listener.changes[0];
    EXPECT_EQ((std::array<uint32_t, 6>{value.x0, value.y0, value.x1, value.y1, value.types, value.immediate}),
              (std::array<uint32_t, 6>{3, 2, 5, 4, 1u << 31, 1}));
    EXPECT_EQ(lists[0][0].filter.typeChanged, 0);
    // Bit 31 is reported for a change of values alone; the copy that wrote type 0 reports bit 0 as
    // well. The lists are reported in order, so this is the copy of the second list.
    EXPECT_EQ(listener.changes[1].types, (1u << 31) | 1u);
    EXPECT_EQ(lists[1][0].filter.typeChanged, 1);
    EXPECT_EQ(lists[0][1].filter.changed, 0);
    // A second run over the same lists adds to the counts and reports again.
    DensityMapParallelogramScan empty = m.rect(3, 2, 3, 2);
    ASSERT_EQ(m.run(empty, 2, lists), 1u);
    // The empty scan changes nothing, yet two more reports arrive: the changed flags live in the
    // lists and are not cleared between runs. Use new lists where an earlier run must not show.
    EXPECT_EQ(listener.changes.size(), 4u);
    scan = m.rect(3, 2, 5, 4);
    ASSERT_EQ(m.run(scan, 2, lists), 1u);
    // The first run counted three texels of type 0, the empty one none, and the last one all four,
    // since the texel of type 1 had become type 0: 3 + 4 = 7.
    EXPECT_EQ(lists[0][0].numPixels, 7u);
    m.map->removeDirtyListener(&listener);
}

TEST_P(DensityMapMultiModifierKernelsTest, LargerMasksPassWhenAnyTexelOfTheBlockPasses)
{
    TestMap target(bits(), 32, 32, 5, 2, ranges(5));
    struct Case
    {
        uint32_t width, height, passX, passY;
        bool passes;
    };
    // Target texel (1, 1); a ratio of 3 starts the block at column x, not 3x.
    // Chunked masks are square: their case is a ratio of 2 each way.
    const Case cases[] = {{64, 128, 3, 7, true}, {64, 128, 2, 4, true}, {64, 128, 4, 7, false},
                          {64, 128, 3, 8, false}, {96, 32, 1, 1, true}, {96, 32, 3, 1, true},
                          {96, 32, 4, 1, false},  {64, 64, 3, 3, true}, {64, 64, 4, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.passX));
        for (bool maskBits : {false, true}) {
            if (!maskBits && c.width != c.height)
                continue;
            TestMap mask(maskBits, c.width, c.height, 2, 0);
            // A single mask texel holds the 1 that the filter asks for, so the copy passes only if
            // the kernel looks at exactly that place.
            mask.set(c.passX, c.passY, 1);
            // A passing case leaves 5 behind; without this reset the next failing case would read
            // it.
            target.set(1, 1, 0);
            DensityMapMultiOperation op = copyOn(target.map, 2, 3, 0, 5);
            op.mask = filterOn(mask.map, 0, 2, 1, 1);
            DensityMapMultiOperationList lists[2] = {{op}, {op}};
            DensityMapParallelogramScan scan = target.rect(1, 1, 2, 2);
            ASSERT_EQ(target.run(scan, 2, lists, mask.map), 1u);
            EXPECT_EQ(target.get(1, 1) >> 2, c.passes ? 5u : 0u);
        }
    }
}

TEST_P(DensityMapMultiModifierKernelsTest, IncompatibleMaskSizesAreReportedAndTouchNothing)
{
    // Each refusal must come before any texel or counter is touched. In the first case the mask is
    // wider but lower than the target. In the second each mask fits on its own, but one is larger
    // than the target and the other smaller.
    TestMap target(bits(), 64, 64, 5, 2, ranges(5));
    TestMap wideLow(true, 128, 32, 2, 0);
    TestMap large(true, 128, 128, 2, 0);
    TestMap small(false, 32, 32, 2, 0);
    struct Case
    {
        DensityMap* mask;
        DensityMap* mask2;
        std::string message;
    };
    const Case cases[] = {
        {wideLow.map, nullptr,
         "DensityMapModifier: mask must either be scaled up or scaled down in both directions - mask size 128x32 and "
         "density map size 64x64 are incompatible\n"},
        {large.map, small.map,
         "DensityMapModifier: masks must either be scaled up or scaled down in both directions - mask size 128x128, "
         "mask2 size 32x32 and density map size 64x64 are incompatible\n"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        DensityMapMultiOperation op = copyOn(target.map, 2, 3, 1, 0);
        // The range 0 to 3 admits whatever two channels can hold, and the copy adds 1. Had the
        // batch run, the texels would have changed, so an untouched map shows the refusal.
        op.mask = filterOn(c.mask, 0, 2, 0, 3);
        DensityMapMultiOperationList lists[2] = {{op}, {op}};
        DensityMapParallelogramScan scan = target.rect(0, 0, 64, 64);
        EXPECT_EQ(target.run(scan, 2, lists, c.mask, c.mask2), 0u);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], c.message);
        EXPECT_EQ(lists[0][0].numPixels, 0u);
        EXPECT_EQ(target.get(5, 5), 0u);
    }
    {
        // A mask created with no columns holds spare storage but no texels: refused, not divided by.
        TestMap empty(true, 0, 5, 2, 0);
        // The capture starts after the mask exists, so messages from its creation are not counted.
        test::LogCapture log;
        DensityMapMultiOperation op = copyOn(target.map, 2, 3, 1, 0);
        op.mask = filterOn(empty.map, 0, 2, 0, 3);
        DensityMapMultiOperationList lists[2] = {{op}, {op}};
        DensityMapParallelogramScan scan = target.rect(0, 0, 64, 64);
        EXPECT_EQ(target.run(scan, 2, lists, empty.map, nullptr), 0u);
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_EQ(log.errors[0], "DensityMapModifier: mask has NULL density map.\n");
        EXPECT_EQ(target.get(5, 5), 0u);
    }
    test::LogCapture log;
    DensityMapMultiOperationList lists[2];
    DensityMapParallelogramScan scan = target.rect(0, 0, 4, 4);
    // The cast names the storage type, which a bare nullptr would leave undecided between the
    // overloads. The scan is taken from a real map, so the null target is the one thing wrong.
    EXPECT_EQ(DensityMapMultiModifierKernels::executeDispatch(nullptr, static_cast<BitVector*>(nullptr), scan, 2,
                                                              lists, nullptr, nullptr),
              0u);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0], "DensityMapModifier: filter has NULL density map.\n");
}

// Random batches on random small maps, against the same operations applied texel by texel
// to flat arrays, every operation starting from the texel's value before the run.
TEST_P(DensityMapMultiModifierKernelsTest, RandomBatchesMatchAFlatArrayOracle)
{
    // A fixed seed per target makes a failing round repeatable. Adding, removing or reordering a
    // draw changes every batch after it.
    std::mt19937 random(1234u + uint32_t(GetParam()));
    // Gives 0 to n - 1, so n must not be 0; the calls below add 1 where a range could be empty.
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const uint32_t typeChannels = pick(3);
        // There are up to two type channels and between one and four value channels, so an
        // operation has at least one channel to write.
        const uint32_t channels = typeChannels + 1 + pick(4);
        const uint32_t w = 32 * (1 + pick(2));
        const uint32_t h = bits() ? 32 * (1 + pick(2)) : w;
        // Ranges at a random rising subset of the channels.
        std::vector<uint32_t> firsts;
        for (uint32_t c = 1; GetParam() == Target::ChunkedRanges && c < channels && firsts.size() < 5; ++c)
            if (pick(2) == 0)
                firsts.push_back(c);
        TestMap m(bits(), w, h, channels, typeChannels, firsts);
        const uint32_t mw = w * (1u << pick(2));
        const uint32_t mh = h * (1u << pick(2));
        // Masks that are not square must be bit vectors; square ones take either storage at
        // random.
        TestMap mask(mw != mh || pick(2) == 1, mw, mh, 3, 1);
        // Only a mask of the target's own size is used, so the oracle can index both flat arrays
        // alike. Scaled masks have their own test above.
        const bool maskUsable = mask.map->getWidth() == w && mask.map->getHeight() == h;
        std::vector<uint32_t> flat(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                flat[y * w + x] = uint32_t(random()) & ((1u << channels) - 1);
                m.set(x, y, flat[y * w + x]);
            }
        std::vector<uint32_t> maskFlat(size_t(w) * h);
        if (maskUsable)
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    maskFlat[y * w + x] = pick(8);
                    mask.set(x, y, maskFlat[y * w + x]);
                }

        DensityMapMultiModifierEntry entry;
        entry.densityMap = m.map;
        const uint32_t opCount = 1 + pick(5);
        for (uint32_t i = 0; i < opCount; ++i) {
            DensityMapMultiModifierOperation op;
            // Values up to 63 and types up to 3 may exceed what their channels hold, so the cut to
            // the channel width is exercised as well. The type to compare with runs to 5, beyond
            // any type two channels can store.
            op.delta = pick(2) == 0 ? 0 : int32_t(pick(11)) - 5;
            op.value = pick(64);
            op.newTypeIndex = pick(3) == 0 ? int32_t(pick(4)) : -1;
            op.returnValueShift = int32_t(pick(7)) - 3;
            op.filter.densityMap = m.map;
            op.filter.typeCompareMode = pick(3);
            op.filter.typeIndex = pick(6);
            op.filter.firstChannel = typeChannels + pick(channels - typeChannels);
            op.filter.numChannels = 1 + pick(channels - op.filter.firstChannel);
            op.filter.minValue = int32_t(pick(3));
            op.filter.maxValue = int32_t(4 + pick(12));
            if (maskUsable && pick(2) == 0) {
                // The mask has one type channel, so its value is in channels 1 and 2.
                op.mask = filterOn(mask.map, 1, 2, 0, int32_t(pick(4)));
                op.mask.typeCompareMode = pick(3);
                op.mask.typeIndex = pick(2);
                entry.maskMap = mask.map;
            }
            entry.operations.push_back(op);
        }
        // The end may equal the start, so some rounds scan nothing at all.
        const uint32_t x0 = pick(w), y0 = pick(h);
        const uint32_t x1 = x0 + pick(w - x0 + 1), y1 = y0 + pick(h - y0 + 1);
        DensityMapParallelogramScan scan = m.rect(x0, y0, x1, y1);

        // The oracle.
        const uint32_t typeMask = (1u << typeChannels) - 1;
        // Comparing with type i needs list i and one more for the types above it, hence i + 2, and
        // at least two lists. The cap follows from the types that exist: with two type channels,
        // index 5 asks for 7 lists but gets 3 + 2 = 5.
        uint64_t lists = 2;
        for (const auto& op : entry.operations)
            if (op.filter.typeCompareMode != 2)
                lists = std::max<uint64_t>(lists, op.filter.typeIndex + 2);
        lists = std::min<uint64_t>(lists, typeMask + 2);
        // Mode 0 joins the list of its type, mode 1 the lists of the other types, and mode 2 all
        // of them. Comparing list numbers also holds for the last list, which lies above each
        // compared type or, when capped, above every type a texel can have.
        auto joins = [&](const DensityMapMultiModifierOperation& op, uint64_t k) {
            const uint32_t mode = op.filter.typeCompareMode;
            return mode == 2 || (mode == 0 ? k == op.filter.typeIndex : k != op.filter.typeIndex);
        };
        auto passes = [](const DensityMapFilter& f, uint32_t v, uint32_t tm) {
            // Fails when the outcome of the type comparison is not the wanted one: mode 0 wants
            // equal, mode 1 unequal, and mode 2 skips the test.
            if (f.typeCompareMode != 2 && ((v & tm) == f.typeIndex) != (f.typeCompareMode == 0))
                return false;
            const int32_t value = int32_t((v >> f.firstChannel) & ((1u << f.numChannels) - 1));
            return value >= f.minValue && value <= f.maxValue;
        };
        uint64_t sum = 0, passed = 0;
        std::vector<uint64_t> routed(lists);
        std::vector<uint32_t> expected = flat;
        // Reading a row's range stores it in the scan, so the oracle walks a copy and the kernel
        // gets the scan untouched.
        DensityMapParallelogramScan walk = scan;
        for (uint32_t y = walk.firstRow; y < walk.endRow; ++y) {
            // Must run before the column loop, which reads the fields it fills in for row y.
            DensityMapParallelogram::getRowRange(walk, y);
            for (uint32_t x = walk.rowFirstColumn; x < walk.rowEndColumn; ++x) {
                const uint32_t v0 = flat[y * w + x];
                const uint64_t list = std::min<uint64_t>(v0 & typeMask, lists - 1);
                // Counts the texel before any filter is tested, as the kernel's numPixels does.
                routed[list] += 1;
                // Reads come from v0 and writes go to cur, so an operation never sees the result
                // of an earlier one, while the results still pile up in the texel.
                uint32_t& cur = expected[y * w + x];
                for (const auto& op : entry.operations) {
                    if (!joins(op, list))
                        continue;
                    if (op.mask.densityMap != nullptr && !passes(op.mask, maskFlat[y * w + x], 1))
                        continue;
                    const uint32_t fc = op.filter.firstChannel, cm = (1u << op.filter.numChannels) - 1;
                    const uint32_t value = (v0 >> fc) & cm;
                    DensityMapFilter own = op.filter;
                    // Joining the list has already settled the type, so just the value range is
                    // left to test.
                    own.typeCompareMode = 2;
                    if (!passes(own, v0, typeMask))
                        continue;
                    sum += uint64_t(std::max<int64_t>(0, int64_t(value) + op.returnValueShift));
                    passed += 1;
                    // Sets and adds treat large numbers differently. On three channels a set of 9
                    // is masked to 9 & 7 = 1, whereas 6 + 5 = 11 is clamped to 7. The signed
                    // 64-bit sum lets a negative result reach the clamp.
                    const int64_t added = int64_t(value) + op.delta;
                    const uint32_t nv = op.delta == 0 ? (op.value & cm)
                                                      : uint32_t(std::clamp<int64_t>(added, 0, int64_t(cm)));
                    if (op.newTypeIndex != -1) {
                        const uint32_t keep = (~0u << typeChannels) & ~(cm << fc);
                        // Built from v0, so it drops what earlier operations did to the texel. If
                        // the result equals v0 nothing is written, and those earlier changes stay.
                        const uint32_t n = (uint32_t(op.newTypeIndex) & typeMask) | (v0 & keep) | (nv << fc);
                        if (n != v0)
                            cur = n;
                    } else if (nv != value) {
                        // Replaces the operation's own channels in cur. The condition compares
                        // with the old value, so setting a value the texel had before the run does
                        // not undo an earlier operation's change.
                        cur = (cur & ~(cm << fc)) | (nv << fc);
                    }
                }
            }
        }
        // Finds the texel count of the highest list that holds an operation. The operations of a
        // list all visit the same texels, so the kernel's last counter must equal it, including
        // the texels their filters refused.
        uint64_t lastRouted = 0;
        bool any = false;
        for (uint64_t k = 0; k < lists; ++k) {
            bool nonEmpty = false;
            for (const auto& op : entry.operations)
                nonEmpty = nonEmpty || joins(op, k);
            if (nonEmpty) {
                lastRouted = routed[k];
                any = true;
            }
        }

        // Fills entry.numTypeLists, which the lines below need, and returns the owner of the
        // lists, so it has to stay alive until the counters have been read.
        auto built = DensityMapMultiModifier::buildTypeLists(entry);
        ASSERT_EQ(entry.numTypeLists, lists);
        // The mask is null when no operation drew one.
        ASSERT_EQ(m.run(scan, entry.numTypeLists, built.get(), entry.maskMap), 1u);
        uint64_t gotSum = 0, gotPassed = 0, gotLast = 0;
        for (uint32_t k = 0; k < entry.numTypeLists; ++k) {
            for (const auto& op : built[k]) {
                gotSum += op.sum;
                gotPassed += op.numPassedPixels;
            }
            if (!built[k].empty())
                gotLast = built[k].back().numPixels;
        }
        EXPECT_EQ(gotSum, sum);
        EXPECT_EQ(gotPassed, passed);
        EXPECT_EQ(gotLast, any ? lastRouted : 0);
        // Compares the whole map and not just the scan, since expected began as a copy of flat: a
        // write outside the rectangle counts as wrong too. One total per round keeps a failure
        // from printing a line per texel.
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                wrong += m.get(x, y) != expected[y * w + x];
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, DensityMapMultiModifierKernelsTest,
                         ::testing::Values(Target::Chunked, Target::ChunkedRanges, Target::BitVector),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             // The returned word becomes the suffix of each test's name, so it has
                             // to be unique per target and made of plain letters.
                             return info.param == Target::BitVector       ? "BitVector"
                                    : info.param == Target::ChunkedRanges ? "ChunkedRanges"
                                                                          : "Chunked";
                         });
} // namespace
