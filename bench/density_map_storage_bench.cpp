// Texel reads and writes of density-map storage against memcpy of the same texels stored
// flat as u16: 4096 x 4096 maps of 12 channels, chunked in 1 and 3 compression ranges and as
// one bit vector, with uniform content, fields of 2 to 4 values, random palettes per chunk
// and random raw values. Every benchmark writes the same texels the baseline copies, and
// checks them once after the timed loop. Also the growth with the area, a map beyond the
// cache against one inside it, and the per-frame recompression of one chunk position.
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMapModifier.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace
{
constexpr uint32_t NumChannels = 12;
constexpr uint32_t ValueMask = (1u << NumChannels) - 1;
constexpr uint32_t Side = 4096;
constexpr uint32_t ThreeRangeFirsts[2] = {4, 8};

enum Content : int64_t { Uniform = 0, Fields = 1, RandomPalettes = 2, RandomRaw = 3 };

std::vector<uint16_t> makeTexels(uint32_t side, int64_t content)
{
    std::vector<uint16_t> texels(size_t(side) * side);
    std::mt19937 rng(uint32_t(content) * 977 + side);
    const uint32_t chunksPerRow = side / 32;
    std::vector<uint16_t> chunkValues;
    if (content == RandomPalettes)
        for (uint32_t c = 0; c < chunksPerRow * chunksPerRow * 4; ++c)
            chunkValues.push_back(uint16_t(rng() & ValueMask));
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            uint32_t value = 0x5a3;
            if (content == Fields) {
                // Fields of 128 texels, each with 2 to 4 values in bands of 8 texels.
                const uint32_t field = (x / 128) * 31 + (y / 128) * 17;
                const uint32_t count = 2 + field % 3;
                value = ((field * 0x9e37u) + ((x / 8 + y / 8) % count) * 0x111u) & ValueMask;
            } else if (content == RandomPalettes) {
                const uint32_t chunk = (y / 32) * chunksPerRow + x / 32;
                const uint32_t count = 2 + chunk % 3;
                value = chunkValues[chunk * 4 + rng() % count];
            } else if (content == RandomRaw) {
                value = rng() & ValueMask;
            }
            texels[size_t(y) * side + x] = uint16_t(value);
        }
    }
    return texels;
}

struct Maps
{
    std::vector<uint16_t> texels;
    std::unique_ptr<ChunkedBitSquare> store;
    std::unique_ptr<BitVector> bits;
};

// Built once per layout and content, written texel by texel and fully recompressed.
Maps& maps(uint32_t side, uint32_t numRanges, int64_t content)
{
    static std::map<std::tuple<uint32_t, uint32_t, int64_t>, Maps> cache;
    Maps& m = cache[{side, numRanges, content}];
    if (m.store)
        return m;
    m.texels = makeTexels(side, content);
    m.store = std::make_unique<ChunkedBitSquare>(NumChannels, numRanges, ThreeRangeFirsts);
    m.store->create(side, false);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            ChunkedBitSquare::writeValue(m.store.get(), x, y, 0, NumChannels, m.texels[size_t(y) * side + x]);
    m.store->compact(m.store->getNumChunks());
    return m;
}

BitVector& bitVectorOf(Maps& m, uint32_t side)
{
    if (!m.bits) {
        m.bits = std::make_unique<BitVector>(NumChannels * side * side, true, 0);
        for (size_t i = 0; i < m.texels.size(); ++i)
            for (uint32_t b = 0; b < NumChannels; ++b)
                m.bits->setBit(uint32_t(i * NumChannels + b), (m.texels[i] >> b) & 1);
    }
    return *m.bits;
}

struct Handle : DensityMapModifier
{
    Handle(ChunkedBitSquare* store, BitVector* bits, uint32_t side)
    {
        chunkedStorage = store;
        bitVectorStorage = bits;
        width = height = side;
        numChannels = NumChannels;
    }
};

void readAll(benchmark::State& state, const Handle& handle, const std::vector<uint16_t>& expected, uint32_t side,
             uint32_t rows)
{
    std::vector<uint16_t> out(size_t(side) * side);
    for (auto _ : state) {
        uint16_t* to = out.data();
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < side; ++x)
                *to++ = uint16_t(ChunkedBitSquare::readValue(handle, x, y));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (std::memcmp(out.data(), expected.data(), size_t(rows) * side * sizeof(uint16_t)) != 0)
        state.SkipWithError("the texels read differ from the stored ones");
    state.SetItemsProcessed(int64_t(state.iterations()) * rows * side);
}

void BM_ChunkedReadValue1Range(benchmark::State& state)
{
    Maps& m = maps(Side, 1, state.range(0));
    readAll(state, Handle(m.store.get(), nullptr, Side), m.texels, Side, Side);
}
BENCHMARK(BM_ChunkedReadValue1Range)->DenseRange(Uniform, RandomRaw)->Unit(benchmark::kMillisecond);

void BM_ChunkedReadValue3Ranges(benchmark::State& state)
{
    Maps& m = maps(Side, 3, state.range(0));
    readAll(state, Handle(m.store.get(), nullptr, Side), m.texels, Side, Side);
}
BENCHMARK(BM_ChunkedReadValue3Ranges)->DenseRange(Uniform, RandomRaw)->Unit(benchmark::kMillisecond);

void BM_BitVectorReadValue(benchmark::State& state)
{
    Maps& m = maps(Side, 1, state.range(0));
    readAll(state, Handle(nullptr, &bitVectorOf(m, Side), Side), m.texels, Side, Side);
}
BENCHMARK(BM_BitVectorReadValue)->Arg(Fields)->Arg(RandomRaw)->Unit(benchmark::kMillisecond);

// Every write changes the texel: the values alternate between the stored ones and their
// complement. On raw chunks no encoding changes.
void BM_ChunkedRawWriteValue(benchmark::State& state)
{
    const uint32_t numRanges = uint32_t(state.range(0));
    Maps& m = maps(Side, numRanges, RandomRaw);
    std::vector<uint16_t> flipped(m.texels.size());
    for (size_t i = 0; i < flipped.size(); ++i)
        flipped[i] = uint16_t(m.texels[i] ^ ValueMask);
    ChunkedBitSquare* store = m.store.get();
    bool flip = true;
    for (auto _ : state) {
        const uint16_t* from = flip ? flipped.data() : m.texels.data();
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                ChunkedBitSquare::writeValue(store, x, y, 0, NumChannels, *from++);
        flip = !flip;
        benchmark::ClobberMemory();
    }
    // Back to the stored texels, then checked.
    if (!flip)
        for (uint32_t y = 0; y < Side; ++y)
            for (uint32_t x = 0; x < Side; ++x)
                ChunkedBitSquare::writeValue(store, x, y, 0, NumChannels, m.texels[size_t(y) * Side + x]);
    const Handle handle(store, nullptr, Side);
    for (uint32_t y = 0; y < Side; y += 3)
        for (uint32_t x = 0; x < Side; ++x)
            if (ChunkedBitSquare::readValue(handle, x, y) != m.texels[size_t(y) * Side + x]) {
                state.SkipWithError("a written texel reads back wrong");
                return;
            }
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
BENCHMARK(BM_ChunkedRawWriteValue)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_MemcpyFlatTexels(benchmark::State& state)
{
    const uint32_t side = uint32_t(state.range(0));
    Maps& m = maps(side, 1, RandomRaw);
    std::vector<uint16_t> out(m.texels.size());
    for (auto _ : state) {
        std::memcpy(out.data(), m.texels.data(), out.size() * sizeof(uint16_t));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != m.texels)
        state.SkipWithError("the copy differs");
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_MemcpyFlatTexels)->Arg(Side)->Unit(benchmark::kMillisecond);

// Rows of a 4096 x 4096 map: 2048 and 4096 rows are twice the area.
void BM_ChunkedReadGrowth(benchmark::State& state)
{
    Maps& m = maps(Side, 3, RandomPalettes);
    readAll(state, Handle(m.store.get(), nullptr, Side), m.texels, Side, uint32_t(state.range(0)));
}
BENCHMARK(BM_ChunkedReadGrowth)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// Time per 2^20 texels of a whole-map read (manual time), so that maps of any size compare.
void readPerMegatexel(benchmark::State& state, uint32_t side)
{
    Maps& m = maps(side, 3, RandomPalettes);
    const Handle handle(m.store.get(), nullptr, side);
    uint64_t sum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                sum += ChunkedBitSquare::readValue(handle, x, y);
        benchmark::DoNotOptimize(sum);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() * double(1u << 20) / (double(side) * side));
    }
    state.counters["sum"] = double(sum / state.iterations());
    uint64_t expected = 0;
    for (uint16_t t : m.texels)
        expected += t;
    if (sum != expected * state.iterations())
        state.SkipWithError("the texels read differ from the stored ones");
}

void BM_ChunkedReadPerTexelLargeMap(benchmark::State& state)
{
    readPerMegatexel(state, uint32_t(state.range(0)));
}
BENCHMARK(BM_ChunkedReadPerTexelLargeMap)->Arg(8192)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ChunkedReadPerTexelSmallMap(benchmark::State& state)
{
    readPerMegatexel(state, uint32_t(state.range(0)));
}
BENCHMARK(BM_ChunkedReadPerTexelSmallMap)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One per-frame recompression step of a 3-range raw map (each position is already raw, so
// every step scans until it finds a fifth value and keeps the chunk).
void BM_CompactOne3RangeRaw(benchmark::State& state)
{
    Maps& m = maps(Side, 3, RandomRaw);
    for (auto _ : state)
        m.store->compact(1);
    if (!m.store->getChunk(m.store->getCompactCursor(), 0)->isRaw())
        state.SkipWithError("a raw chunk was re-encoded");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CompactOne3RangeRaw)->Unit(benchmark::kMicrosecond);
} // namespace
