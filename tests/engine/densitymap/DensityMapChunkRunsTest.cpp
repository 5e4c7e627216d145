#include "engine/densitymap/DensityMapChunkRuns.h"

#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/ChunkedBitSquareChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Two stores of the same layout and texels: one written a run at a time, the other texel by
// texel through writeTexelRanges, as the kernels did before runs.
struct StorePair
{
    StorePair(uint32_t channels, const std::vector<uint32_t>& firsts)
        : run(channels, uint32_t(firsts.size() + 1), firsts.data()),
          single(channels, uint32_t(firsts.size() + 1), firsts.data())
    {
        run.create(64, false);
        single.create(64, false);
    }
    ChunkedBitSquare run;
    ChunkedBitSquare single;
};

// The encodings of every chunk, byte for byte: the run writer must leave what texel-by-texel
// writes leave, palettes and index bits included.
void expectSameChunks(const ChunkedBitSquare& a, const ChunkedBitSquare& b)
{
    for (uint32_t p = 0; p < a.getNumChunks(); ++p) {
        for (uint32_t r = 0; r < a.getNumCompressionRanges(); ++r) {
            const ChunkedBitSquareChunk* x = a.getChunk(p, r);
            const ChunkedBitSquareChunk* y = b.getChunk(p, r);
            ASSERT_EQ(x->bitsPerEntry, y->bitsPerEntry) << p << "/" << r;
            ASSERT_EQ(x->paletteCount, y->paletteCount) << p << "/" << r;
            ASSERT_EQ(0, std::memcmp(x->palette, y->palette, sizeof(x->palette))) << p << "/" << r;
            ASSERT_EQ(0, std::memcmp(x->bytes(), y->bytes(), size_t(x->bitsPerEntry) * 128)) << p << "/" << r;
        }
    }
}

TEST(DensityMapChunkRunsTest, RunWritesLeaveTheEncodingsOfTexelByTexelWritesAndReadsDecodeInPlace)
{
    std::mt19937 rng(5);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const uint32_t channels = 2 + pick(10);
        std::vector<uint32_t> firsts;
        for (uint32_t c = 1; c < channels && firsts.size() < 3; ++c)
            if (pick(3) == 0)
                firsts.push_back(c);
        StorePair s(channels, firsts);
        // Few values a chunk, so that palettes of 0, 1 and 2 index bits take part, and raw ones.
        const uint32_t kinds = 1 + pick(6);
        std::vector<uint32_t> values(kinds);
        for (uint32_t& v : values)
            v = uint32_t(rng()) & ((1u << channels) - 1);
        for (int write = 0; write < 400; ++write) {
            const uint32_t y = pick(64);
            const uint32_t x = pick(64);
            const uint32_t count = 1 + pick(32 - (x & 31));
            uint32_t before[32];
            uint32_t after[32];
            const bool uniform = pick(2) == 0;
            const uint32_t to = values[pick(kinds)];
            uint32_t diff = 0;
            uint32_t writes = 0;
            // The texels offered: those that change, or the whole run.
            const uint32_t all = count == 32 ? ~0u : (1u << count) - 1;
            for (uint32_t k = 0; k < count; ++k) {
                before[k] = s.run.readTexel(x + k, y);
                ASSERT_EQ(before[k], s.single.readTexel(x + k, y));
                after[k] = uniform ? to : pick(3) == 0 ? before[k] : values[pick(kinds)];
                if (pick(40) == 0)
                    after[k] = uint32_t(rng()) & ((1u << channels) - 1);
                diff |= before[k] ^ after[k];
                writes |= uint32_t(after[k] != before[k]) << k;
            }
            if (diff == 0)
                continue;
            DensityMapChunkRuns::writeChunkedRun(s.run, s.run.getChunkSlots(x, y), ChunkedBitSquare::texelIndex(x, y),
                                                 before, after, count, pick(2) == 0 ? writes : all, diff);
            for (uint32_t k = 0; k < count; ++k)
                s.single.writeTexelRanges(s.single.getChunkSlots(x + k, y), ChunkedBitSquare::texelIndex(x + k, y),
                                          before[k], after[k]);
            for (uint32_t k = 0; k < count; ++k)
                ASSERT_EQ(s.run.readTexel(x + k, y), after[k]) << write << ": " << x + k << "," << y;
        }
        expectSameChunks(s.run, s.single);
        // The readers that decode in place give what the chunks' read calls give.
        for (uint32_t y = 0; y < 64; ++y) {
            const DensityMapChunkRuns::RowReader row(s.run, y);
            for (uint32_t x = 0; x < 64; ++x) {
                ASSERT_EQ(DensityMapChunkRuns::readTexel(s.run, x, y), s.run.readTexel(x, y)) << x << "," << y;
                ASSERT_EQ(row.read(x), s.run.readTexel(x, y)) << x << "," << y;
            }
        }
    }
}
} // namespace
