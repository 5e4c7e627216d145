#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/ChunkedBitSquareChunk.h"
#include "engine/densitymap/DensityMapModifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Every texel as a plain u32: what the store must read back.
struct FlatOracle
{
    uint32_t side;
    std::vector<uint32_t> texels;

    FlatOracle(uint32_t s, uint32_t fill) : side(s), texels(size_t(s) * s, fill) {}
    uint32_t& at(uint32_t x, uint32_t y) { return texels[size_t(y) * side + x]; }
    void write(uint32_t x, uint32_t y, uint32_t first, uint32_t count, uint32_t value)
    {
        const uint32_t mask = ((1u << count) - 1) << first;
        at(x, y) = (at(x, y) & ~mask) | ((value << first) & mask);
    }
};

// A handle over a bare store, as the map's users pass it.
struct StoreHandle : DensityMapModifier
{
    explicit StoreHandle(ChunkedBitSquare* store)
    {
        chunkedStorage = store;
        width = height = store->getSide();
        numChannels = store->getNumChannels();
    }
};

struct Layout
{
    uint32_t numChannels;
    uint32_t numRanges;
    uint32_t firstChannels[5];
};

Layout randomLayout(std::mt19937& rng)
{
    Layout layout{};
    layout.numChannels = 1 + rng() % 16;
    const uint32_t maxRanges = layout.numChannels < 6 ? layout.numChannels : 6;
    layout.numRanges = 1 + rng() % maxRanges;
    // Distinct first channels in (0, numChannels), rising.
    std::vector<uint32_t> candidates;
    for (uint32_t c = 1; c < layout.numChannels; ++c)
        candidates.push_back(c);
    std::shuffle(candidates.begin(), candidates.end(), rng);
    candidates.resize(layout.numRanges - 1);
    std::sort(candidates.begin(), candidates.end());
    for (uint32_t r = 0; r + 1 < layout.numRanges; ++r)
        layout.firstChannels[r] = candidates[r];
    return layout;
}

void expectEqualEverywhere(const ChunkedBitSquare& store, FlatOracle& oracle, const char* step)
{
    StoreHandle handle(const_cast<ChunkedBitSquare*>(&store));
    for (uint32_t y = 0; y < oracle.side; ++y)
        for (uint32_t x = 0; x < oracle.side; ++x)
            if (ChunkedBitSquare::readValue(handle, x, y) != oracle.at(x, y)) {
                ADD_FAILURE() << step << ": texel (" << x << ", " << y << ") reads "
                              << ChunkedBitSquare::readValue(handle, x, y) << ", expected " << oracle.at(x, y);
                return;
            }
}
} // namespace

// Random writes over random channel ranges, few or many values per chunk, with the
// recompressions in between: every read agrees with the flat oracle after every step.
TEST(ChunkedBitSquareTest, RandomWritesAndReadsMatchAFlatOracle)
{
    std::mt19937 rng(84);
    for (uint32_t trial = 0; trial < 40; ++trial) {
        Layout layout = randomLayout(rng);
        // One 16-bit range: its values reach the unused palette entries' filler.
        if (trial % 8 == 0)
            layout = Layout{16, 1, {}};
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << layout.numChannels << " channels, "
                                        << layout.numRanges << " ranges");
        const bool ones = trial % 2 == 1;
        ChunkedBitSquare store(layout.numChannels, layout.numRanges, layout.firstChannels);
        ASSERT_TRUE(store.create(64, ones));
        const uint32_t all = (1u << layout.numChannels) - 1;
        FlatOracle oracle(64, ones ? all : 0);
        // A small value set keeps chunks in palettes; every few trials values are free.
        const uint32_t numValues = trial % 4 == 3 ? 0 : 2 + trial % 5;
        std::vector<uint32_t> values;
        for (uint32_t v = 0; v < numValues; ++v)
            values.push_back(rng() & all);
        // On a zero store all ones matches the unused palette entries' filler: no match.
        if (!ones && numValues > 0)
            values[0] = all;
        for (uint32_t step = 0; step < 300; ++step) {
            const uint32_t x = rng() % 64, y = rng() % (step % 3 == 0 ? 64 : 8);
            // Every fourth write sets whole texels.
            const bool whole = step % 4 == 0;
            const uint32_t first = whole ? 0 : rng() % layout.numChannels;
            const uint32_t count = whole ? layout.numChannels : rng() % (layout.numChannels - first + 1);
            const uint32_t value = numValues == 0 ? rng() : values[rng() % numValues] >> first;
            ChunkedBitSquare::writeValue(&store, x, y, first, count, value);
            oracle.write(x, y, first, count, value);
            const uint32_t readFirst = rng() % layout.numChannels;
            const uint32_t readCount = rng() % (layout.numChannels - readFirst + 1);
            const uint32_t expected = (oracle.at(x, y) >> readFirst) & ((1u << readCount) - 1);
            ASSERT_EQ(ChunkedBitSquare::readChannels(&store, x, y, readFirst, readCount), expected) << "step " << step;
            if (step % 50 == 49) {
                expectEqualEverywhere(store, oracle, "after writes");
                store.compact(1 + rng() % 4);
                expectEqualEverywhere(store, oracle, "after compact");
            }
        }
        store.compact(store.getNumChunks());
        expectEqualEverywhere(store, oracle, "after a full recompression");
    }
}

// Bit-vector texels sit at bit numChannels x (x + y x width), least significant bit first:
// reads through the handle agree with BitVector's own bits, also across page ends, and a
// store built from the vector reads the same texels.
TEST(ChunkedBitSquareTest, BitVectorTexelsMatchTheirBitsAndBuildAStore)
{
    std::mt19937 rng(7);
    for (uint32_t numChannels : {1u, 5u, 12u, 16u}) {
        SCOPED_TRACE(numChannels);
        const uint32_t width = 256, height = 256;
        BitVector bits(numChannels * width * height, true, 0);
        FlatOracle oracle(width, 0);
        const uint32_t all = (1u << numChannels) - 1;
        // Few values per chunk in the upper half, free values in the lower.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t value = y < 128 ? (((x / 32 + y / 32) % 3) * 0x2493u) & all : rng() & all;
                oracle.at(x, y) = value;
                for (uint32_t b = 0; b < numChannels; ++b)
                    bits.setBit(numChannels * (x + y * width) + b, (value >> b) & 1);
            }
        DensityMapModifier handle;
        handle.bitVectorStorage = &bits;
        handle.width = width;
        handle.numChannels = numChannels;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t fromBits = 0;
                for (uint32_t b = 0; b < numChannels; ++b)
                    fromBits |= uint32_t(bits.getBit(numChannels * (x + y * width) + b)) << b;
                ASSERT_EQ(ChunkedBitSquare::readValue(handle, x, y), fromBits) << x << ", " << y;
                ASSERT_EQ(fromBits, oracle.at(x, y));
            }
        // The top-left 128 x 128 of the 256-wide vector.
        const uint32_t firsts[2] = {numChannels / 2, numChannels - 1};
        const uint32_t numRanges = numChannels >= 4 ? 3 : 1;
        ChunkedBitSquare store(numChannels, numRanges, firsts);
        ASSERT_TRUE(store.setFromBitVector(128, bits, width));
        StoreHandle storeHandle(&store);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x)
                ASSERT_EQ(ChunkedBitSquare::readValue(storeHandle, x, y), oracle.at(x, y)) << x << ", " << y;
    }
}

// Texels whose bytes start at 0xFFFD to 0xFFFF of a page read the next page's bytes, and the
// last texel's 32-bit load stays inside the spare bytes (ASan sees any byte beyond).
TEST(ChunkedBitSquareTest, BitVectorReadsAcrossPagesAndAtTheEnd)
{
    struct Case
    {
        uint32_t numChannels, width, height;
    } cases[] = {{12, 256, 256}, {16, 256, 256}, {13, 100, 81}, {3, 1000, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numChannels);
        BitVector bits(c.numChannels * c.width * c.height, true, 0);
        std::mt19937 rng(c.width);
        for (uint32_t i = 0; i < bits.getNumBits(); ++i)
            bits.setBit(i, rng() & 1);
        DensityMapModifier handle;
        handle.bitVectorStorage = &bits;
        handle.width = c.width;
        handle.numChannels = c.numChannels;
        uint32_t pageEnds = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const uint32_t address = c.numChannels * (x + y * c.width);
                uint32_t expected = 0;
                for (uint32_t b = 0; b < c.numChannels; ++b)
                    expected |= uint32_t(bits.getBit(address + b)) << b;
                ASSERT_EQ(ChunkedBitSquare::readValue(handle, x, y), expected) << x << ", " << y;
                pageEnds += ((address >> 3) & 0xFFFF) >= 0xFFFD;
            }
        if (bits.getNumPages() > 1 && c.numChannels == 12) {
            EXPECT_GE(pageEnds, 2u);
        }
    }
}

// Writes and the chunk encoding each leaves, on stores of 64 x 64 (4 chunk positions).
TEST(ChunkedBitSquareTest, WritesGrowTheEncodingAsTheTableSays)
{
    struct Step
    {
        uint32_t x, first, count, value;
    };
    struct Case
    {
        const char* name;
        uint32_t numChannels, numRanges;
        uint32_t firstChannels[5];
        uint32_t range;
        std::vector<Step> writes;
        uint32_t bitsPerEntry, paletteCount;
        bool raw;
    };
    const Case cases[] = {
        // Filled with ones: one changed channel gives a second palette entry.
        {"one channel of a 6-bit range", 12, 2, {6}, 1, {{0, 7, 1, 0}}, 1, 2, false},
        {"a 1-bit range goes raw", 5, 3, {1, 3}, 0, {{0, 0, 1, 0}}, 1, 0, true},
        {"2-bit range, second value", 5, 3, {1, 3}, 1, {{0, 1, 1, 0}}, 1, 2, false},
        {"2-bit range, third value", 5, 3, {1, 3}, 1, {{0, 1, 1, 0}, {1, 1, 2, 0}}, 2, 0, true},
        {"4 values in 3 bits", 3, 1, {}, 0, {{0, 0, 3, 1}, {1, 0, 3, 2}, {2, 0, 3, 3}}, 2, 4, false},
        {"5 values in 3 bits", 3, 1, {}, 0, {{0, 0, 3, 1}, {1, 0, 3, 2}, {2, 0, 3, 3}, {3, 0, 3, 4}}, 3, 0, true},
        {"the same value changes nothing", 8, 1, {}, 0, {{0, 0, 8, 0xff}, {3, 2, 2, 3}}, 0, 1, false},
        {"0xffff into a one-entry 16-bit palette", 16, 1, {}, 0, {{0, 0, 16, 0}, {5, 0, 16, 0xffff}}, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedBitSquare store(c.numChannels, c.numRanges, c.firstChannels);
        // The 0xffff case starts from zeros, so that 0xffff is new.
        const bool ones = std::string(c.name).find("0xffff") == std::string::npos;
        ASSERT_TRUE(store.create(64, ones));
        std::vector<const ChunkedBitSquareChunk*> before;
        for (uint32_t p = 0; p < store.getNumChunks(); ++p)
            for (uint32_t r = 0; r < c.numRanges; ++r)
                before.push_back(store.getChunk(p, r));
        FlatOracle oracle(64, ones ? (1u << c.numChannels) - 1 : 0);
        for (const Step& s : c.writes) {
            ChunkedBitSquare::writeValue(&store, s.x, 0, s.first, s.count, s.value);
            oracle.write(s.x, 0, s.first, s.count, s.value);
        }
        const ChunkedBitSquareChunk* chunk = store.getChunk(0, c.range);
        EXPECT_EQ(chunk->bitsPerEntry, c.bitsPerEntry);
        EXPECT_EQ(chunk->paletteCount, c.paletteCount);
        EXPECT_EQ(chunk->isRaw(), c.raw);
        // No other chunk was touched.
        for (uint32_t p = 0; p < store.getNumChunks(); ++p)
            for (uint32_t r = 0; r < c.numRanges; ++r)
                if (p != 0 || r != c.range) {
                    EXPECT_EQ(store.getChunk(p, r), before[p * c.numRanges + r]) << p << ", " << r;
                }
        expectEqualEverywhere(store, oracle, c.name);
    }
}

// Blocks cost 32 bytes uniform, 160 with 1 index bit, 288 with 2, b x 128 + 32 raw; the
// recompression picks the smallest, its palette in order of first appearance.
TEST(ChunkedBitSquareTest, OptimizeChoosesTheSmallestEncodingAndBlocksHaveTheirSizes)
{
    EXPECT_EQ(ChunkedBitSquareChunk::blockSize(0), 32u);
    EXPECT_EQ(ChunkedBitSquareChunk::blockSize(1), 160u);
    EXPECT_EQ(ChunkedBitSquareChunk::blockSize(2), 288u);
    for (uint32_t b = 3; b <= 16; ++b)
        EXPECT_EQ(ChunkedBitSquareChunk::blockSize(b), b * 128 + 32);

    const uint16_t none[1] = {0};
    // A raw 5-bit chunk holding 3 values, first seen as 9, 4, 17.
    ChunkedBitSquareChunk* raw = ChunkedBitSquareChunk::create(5, 5, none, 0);
    ASSERT_TRUE(raw->isRaw());
    EXPECT_EQ(raw->getBlockSize(), 5u * 128 + 32);
    const uint16_t three[3] = {9, 4, 17};
    for (uint32_t i = 0; i < 1024; ++i)
        raw = raw->write(raw, i, 0, 31, three[i % 3]);
    ChunkedBitSquareChunk* small = ChunkedBitSquareChunk::optimize(raw);
    EXPECT_EQ(small->bitsPerEntry, 2u);
    EXPECT_EQ(small->paletteCount, 3u);
    EXPECT_EQ(small->palette[0], 9u);
    EXPECT_EQ(small->palette[1], 4u);
    EXPECT_EQ(small->palette[2], 17u);
    EXPECT_EQ(small->palette[3], 0xffffu);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(small->read(small, i, 0, 31), three[i % 3]);
    ChunkedBitSquareChunk::destroy(small);

    // Five values: the same chunk comes back.
    ChunkedBitSquareChunk* five = ChunkedBitSquareChunk::create(5, 5, none, 0);
    for (uint32_t i = 0; i < 1024; ++i)
        five = five->write(five, i, 0, 31, i % 5);
    EXPECT_EQ(ChunkedBitSquareChunk::optimize(five), five);
    ChunkedBitSquareChunk::destroy(five);

    // One value, 2 values in a 1-bit range, 2 in a wide one.
    struct Case
    {
        uint32_t rangeBits;
        std::vector<uint16_t> values;
        uint32_t bitsPerEntry;
        bool raw;
    } cases[] = {{7, {5}, 0, false}, {1, {0, 1}, 1, true}, {9, {300, 2}, 1, false}, {2, {0, 1, 3}, 2, true}};
    for (const Case& c : cases) {
        ChunkedBitSquareChunk* chunk = ChunkedBitSquareChunk::create(16, c.rangeBits, none, 0);
        const uint32_t mask = (1u << c.rangeBits) - 1;
        for (uint32_t i = 0; i < 1024; ++i)
            chunk = chunk->write(chunk, i, 0, mask, c.values[i % c.values.size()]);
        chunk = ChunkedBitSquareChunk::optimize(chunk);
        EXPECT_EQ(chunk->bitsPerEntry, c.bitsPerEntry) << c.rangeBits;
        EXPECT_EQ(chunk->isRaw(), c.raw) << c.rangeBits;
        for (uint32_t i = 0; i < 1024; ++i)
            ASSERT_EQ(chunk->read(chunk, i, 0, mask), c.values[i % c.values.size()]);
        // Already the smallest: kept.
        EXPECT_EQ(ChunkedBitSquareChunk::optimize(chunk), chunk);
        ChunkedBitSquareChunk::destroy(chunk);
    }
}

// Channels [3, 11) of a texel whose ranges start at 0, 5 and 8: a partial, a whole and a
// partial range; the neighbours of the first and last ranges keep their bits.
TEST(ChunkedBitSquareTest, ChannelsSpanningThreeRangesReadAndWriteExactlyTheirBits)
{
    const uint32_t firsts[2] = {5, 8};
    ChunkedBitSquare store(14, 3, firsts);
    ASSERT_TRUE(store.create(32, false));
    for (uint32_t value : {0xffu, 0x5au, 0x00u, 0xa5u}) {
        ChunkedBitSquare::writeValue(&store, 0, 0, 0, 14, 0x3fff);
        ChunkedBitSquare::writeValue(&store, 1, 0, 0, 14, 0);
        ChunkedBitSquare::writeValue(&store, 0, 0, 3, 8, value);
        ChunkedBitSquare::writeValue(&store, 1, 0, 3, 8, value);
        EXPECT_EQ(ChunkedBitSquare::readChannels(&store, 0, 0, 3, 8), value);
        EXPECT_EQ(ChunkedBitSquare::readChannels(&store, 0, 0, 0, 14), (0x3fffu & ~(0xffu << 3)) | (value << 3));
        EXPECT_EQ(ChunkedBitSquare::readChannels(&store, 1, 0, 0, 14), value << 3);
    }
    // With one range the whole value is all channels.
    ChunkedBitSquare single(9, 1, firsts);
    ASSERT_TRUE(single.create(32, false));
    ChunkedBitSquare::writeValue(&single, 4, 5, 2, 6, 0x2b);
    StoreHandle handle(&single);
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 4, 5), ChunkedBitSquare::readChannels(&single, 4, 5, 0, 9));
    EXPECT_EQ(ChunkedBitSquare::readValue(handle, 4, 5), 0x2bu << 2);
}

// Reading or writing 0 channels reads 0 and writes nothing, at channel 0 and beyond.
TEST(ChunkedBitSquareTest, ZeroChannelsReadZeroAndWriteNothing)
{
    const uint32_t firsts[2] = {2, 5};
    ChunkedBitSquare store(8, 3, firsts);
    ASSERT_TRUE(store.create(32, true));
    for (uint32_t first : {0u, 2u, 7u}) {
        EXPECT_EQ(ChunkedBitSquare::readChannels(&store, 3, 3, first, 0), 0u);
        ChunkedBitSquare::writeValue(&store, 3, 3, first, 0, 0);
    }
    EXPECT_EQ(ChunkedBitSquare::readChannels(&store, 3, 3, 0, 8), 0xffu);
    for (uint32_t r = 0; r < 3; ++r)
        EXPECT_EQ(store.getChunk(0, r)->bitsPerEntry, 0u);
    // A handle without storage reads 0.
    DensityMapModifier unbound;
    EXPECT_EQ(ChunkedBitSquare::readValue(unbound, 0, 0), 0u);
}

// The side is the largest power of two not above the one asked for; below 32 nothing.
TEST(ChunkedBitSquareTest, CreateRoundsTheSideDownAndCompactRunsRoundRobin)
{
    const uint32_t none[1] = {0};
    struct Case
    {
        uint32_t asked, side, numChunks;
    } cases[] = {{100, 64, 4}, {32, 32, 1}, {63, 32, 1}, {64, 64, 4}, {1000, 512, 256}, {31, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        ChunkedBitSquare store(4, 1, none);
        EXPECT_EQ(store.create(c.asked, true), c.side != 0) << c.asked;
        EXPECT_EQ(store.isEmpty(), c.side == 0);
        if (c.side == 0)
            continue;
        EXPECT_EQ(store.getSide(), c.side);
        EXPECT_EQ(store.getNumChunks(), c.numChunks);
        // The last texel lies in the last chunk position.
        EXPECT_EQ(store.chunkPosition(c.side - 1, c.side - 1), c.numChunks - 1);
        ChunkedBitSquare::writeValue(&store, c.side - 1, c.side - 1, 0, 4, 3);
        EXPECT_EQ(ChunkedBitSquare::readChannels(&store, c.side - 1, c.side - 1, 0, 4), 3u);
    }

    // 64 x 64: positions 0, 1, 2, 3, 0; every position's chunk shrinks back when visited.
    const uint32_t firsts[1] = {2};
    ChunkedBitSquare store(6, 2, firsts);
    ASSERT_TRUE(store.create(64, false));
    std::vector<uint32_t> visited;
    for (uint32_t call = 0; call < 5; ++call) {
        const uint32_t cursor = store.getCompactCursor();
        visited.push_back(cursor);
        ChunkedBitSquare::writeValue(&store, (cursor % 2) * 32, (cursor / 2) * 32, 0, 6, 9);
        ChunkedBitSquare::writeValue(&store, (cursor % 2) * 32, (cursor / 2) * 32, 0, 6, 0);
        EXPECT_EQ(store.getChunk(cursor, 0)->bitsPerEntry, 1u);
        store.compact(1);
        EXPECT_EQ(store.getChunk(cursor, 0)->bitsPerEntry, 0u);
    }
    EXPECT_EQ(visited, (std::vector<uint32_t>{0, 1, 2, 3, 0}));
    store.compact(0);
    EXPECT_EQ(store.getCompactCursor(), 1u);
}
