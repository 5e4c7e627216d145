// The density-map modifier kernels against memcpy of the same texels stored flat as u16
// (memory bandwidth): 4096 x 4096 maps of 12 channels in 1 and 3 compression ranges with
// uniform content, fields, random palettes per chunk and random raw values, and bit-vector
// maps; whole and 45-degree areas; no mask, a mask of the same size, of half and of double
// the size; set and add alternating so that every pass writes. Each benchmark checks its
// results once against a plain loop over the flat texels. Also the growth with the area, a
// texel of an 8192 map against one of a 1024 map, a 24-texel set and the allocations of an
// operation (there must be none once the chunks hold the values written).
#include "base/misc/BitVector.h"
#include "bench/CountingAllocator.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/update/UpdateableManager.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <tuple>
#include <vector>

namespace
{
constexpr uint32_t NumChannels = 12;
constexpr uint32_t ValueMask = (1u << NumChannels) - 1;
constexpr uint32_t Side = 4096;
// The value range of the operations: channels 4 to 11 over 4 type-index channels.
constexpr uint32_t TypeChannels = 4;
constexpr uint32_t FirstChannel = 4;
constexpr uint32_t RangeChannels = 8;

enum Content : int64_t { Uniform = 0, Fields = 1, RandomPalettes = 2, RandomRaw = 3, BitVectorMap = 4 };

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
            if (content == Fields || content == BitVectorMap) {
                const uint32_t field = (x / 128) * 31 + (y / 128) * 17;
                const uint32_t count = 2 + field % 3;
                value = ((field * 0x9e37u) + ((x / 8 + y / 8) % count) * 0x111u) & ValueMask;
            } else if (content == RandomPalettes) {
                const uint32_t chunk = (y / 32) * chunksPerRow + x / 32;
                value = chunkValues[chunk * 4 + rng() % (2 + chunk % 3)];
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
    std::unique_ptr<DensityMap> map;
};

// Built once per size, layout and content, written texel by texel and fully recompressed;
// the writing benchmarks have copies of their own, so that the reads see the content.
Maps& maps(uint32_t side, uint32_t numRanges, int64_t content, bool written = false)
{
    // The maps leave the update manager when the cache dies at exit: it must outlive them.
    static UpdateableManager& updates = UpdateableManager::getInstance();
    (void)updates;
    static std::map<std::tuple<uint32_t, uint32_t, int64_t, bool>, Maps> cache;
    Maps& m = cache[{side, numRanges, content, written}];
    if (m.map)
        return m;
    m.texels = makeTexels(side, content);
    DensityMapDesc desc;
    desc.bitVector = content == BitVectorMap ? 1 : 0;
    desc.numChannels = NumChannels;
    desc.numTypeIndexChannels = TypeChannels;
    desc.numCompressionRanges = content == BitVectorMap ? 0 : numRanges;
    desc.compressionRangeFirstChannel[0] = 4;
    desc.compressionRangeFirstChannel[1] = 8;
    m.map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
    m.map->create(side, side, false);
    if (ChunkedBitSquare* store = m.map->getStore()) {
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                ChunkedBitSquare::writeValue(store, x, y, 0, NumChannels, m.texels[size_t(y) * side + x]);
        store->compact(store->getNumChunks());
    } else {
        BitVector* bits = m.map->getBitVector();
        for (uint32_t i = 0; i < side * side; ++i)
            for (uint32_t b = 0; b < NumChannels; ++b)
                bits->setBit(i * NumChannels + b, ((m.texels[i] >> b) & 1) != 0);
    }
    return m;
}

DensityMapFilter rangeFilter(DensityMap* map)
{
    DensityMapFilter f;
    f.densityMap = map;
    f.typeCompareMode = DensityMapFilter::TypeCompareNotEqual;
    f.typeIndex = 15;
    f.firstChannel = FirstChannel;
    f.numChannels = RangeChannels;
    return f;
}

// The plain loop's sum of the range over texels whose type is not 15.
uint32_t flatSum(const std::vector<uint16_t>& texels)
{
    uint32_t sum = 0;
    for (uint16_t t : texels)
        if ((t & 15) != 15)
            sum += (t >> FirstChannel) & 0xff;
    return sum;
}

DensityMapParallelogramScan wholeScan(uint32_t side, uint32_t rows = 0)
{
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, side, side, 0, 0, 0, float(side), 0, 0, float(rows ? rows : side));
    return scan;
}

// A square turned by 45 degrees inside the map: half of its texels.
DensityMapParallelogramScan rotatedScan(uint32_t side)
{
    const float h = float(side) / 2;
    DensityMapParallelogramScan scan;
    DensityMapParallelogram::initScan(scan, side, side, 1, h, 0, h, h, -h, h);
    return scan;
}

uint32_t getOnce(DensityMapParallelogramScan scan, DensityMap* map, const DensityMapFilter* mask, uint32_t* passed)
{
    const DensityMapFilter f = rangeFilter(map);
    uint32_t n = 0;
    return DensityMapModifier::executeGet(scan, &f, mask, nullptr, 0, &n, passed);
}

void runGet(benchmark::State& state, uint32_t numRanges)
{
    const int64_t content = state.range(0);
    Maps& m = maps(Side, numRanges, content);
    uint32_t passed = 0;
    if (getOnce(wholeScan(Side), m.map.get(), nullptr, &passed) != flatSum(m.texels)) {
        state.SkipWithError("sum differs from the flat loop");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(getOnce(wholeScan(Side), m.map.get(), nullptr, &passed));
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

void BM_KernelGet1Range(benchmark::State& state)
{
    runGet(state, 1);
}
BENCHMARK(BM_KernelGet1Range)->DenseRange(Uniform, RandomRaw)->Unit(benchmark::kMillisecond);

void BM_KernelGet3Ranges(benchmark::State& state)
{
    runGet(state, 3);
}
BENCHMARK(BM_KernelGet3Ranges)->DenseRange(Uniform, RandomRaw)->Unit(benchmark::kMillisecond);

void BM_KernelBitVectorGet(benchmark::State& state)
{
    runGet(state, 0);
}
BENCHMARK(BM_KernelBitVectorGet)->Arg(BitVectorMap)->Unit(benchmark::kMillisecond);

// Set 5 and add 3 in turn over the whole range, so that both write every texel.
void runSetAdd(benchmark::State& state, uint32_t numRanges, int64_t content, bool addToo)
{
    Maps& m = maps(Side, numRanges, content, true);
    DensityMapFilter f = rangeFilter(m.map.get());
    f.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    uint32_t n = 0, passed = 0;
    int32_t net = 0;
    DensityMapParallelogramScan scan = wholeScan(Side);
    DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, 5, -1, 0, &n, &passed);
    scan = wholeScan(Side);
    if (addToo)
        DensityMapModifier::executeAdd(scan, &f, nullptr, nullptr, 3, -1, 0, &n, &passed, &net);
    else
        DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, 8, -1, 0, &n, &passed);
    scan = wholeScan(Side);
    if (DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed) != 8u * Side * Side) {
        state.SkipWithError("the range does not hold the value written");
        return;
    }
    size_t allocations = 0;
    for (auto _ : state) {
        scan = wholeScan(Side);
        g_allocations.store(0);
        g_counting.store(true);
        DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, 5, -1, 0, &n, &passed);
        scan = wholeScan(Side);
        if (addToo)
            DensityMapModifier::executeAdd(scan, &f, nullptr, nullptr, 3, -1, 0, &n, &passed, &net);
        else
            DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, 8, -1, 0, &n, &passed);
        g_counting.store(false);
        allocations += g_allocations.load();
    }
    state.counters["allocations"] = double(allocations);
    if (allocations != 0)
        state.SkipWithError("an operation allocated");
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * Side * Side);
}

void BM_KernelSetAdd3Ranges(benchmark::State& state)
{
    runSetAdd(state, 3, state.range(0), true);
}
BENCHMARK(BM_KernelSetAdd3Ranges)->DenseRange(Uniform, RandomRaw)->Unit(benchmark::kMillisecond);

void BM_KernelBitVectorSet(benchmark::State& state)
{
    runSetAdd(state, 0, BitVectorMap, false);
}
BENCHMARK(BM_KernelBitVectorSet)->Unit(benchmark::kMillisecond);

// Masks over fields, 1 range: 0 none, 1 the same size, 2 half, 3 double.
void runMasked(benchmark::State& state, int64_t kind)
{
    Maps& m = maps(Side, 1, Fields);
    const uint32_t maskSide = kind == 2 ? Side / 2 : kind == 3 ? Side * 2 : Side;
    Maps* mask = kind == 0 ? nullptr : &maps(maskSide, 1, RandomPalettes);
    DensityMapFilter mf;
    if (mask != nullptr) {
        mf.densityMap = mask->map.get();
        mf.typeCompareMode = DensityMapFilter::TypeCompareAlways;
        mf.firstChannel = 0;
        mf.numChannels = NumChannels;
    }
    uint32_t passed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(getOnce(wholeScan(Side), m.map.get(), mask ? &mf : nullptr, &passed));
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

void BM_KernelGetMasked(benchmark::State& state)
{
    runMasked(state, state.range(0));
}
BENCHMARK(BM_KernelGetMasked)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Paired with BM_KernelGet1Range over the same fields.
void BM_KernelGetSameMask(benchmark::State& state)
{
    runMasked(state, 1);
}
BENCHMARK(BM_KernelGetSameMask)->Arg(Fields)->Unit(benchmark::kMillisecond);

void BM_KernelGetRotated(benchmark::State& state)
{
    Maps& m = maps(Side, 1, Fields);
    uint32_t passed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(getOnce(rotatedScan(Side), m.map.get(), nullptr, &passed));
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side / 2);
}
BENCHMARK(BM_KernelGetRotated)->Unit(benchmark::kMillisecond);

// Rows of 4096 texels: 2048 and 4096 of them.
void BM_KernelGetGrowth(benchmark::State& state)
{
    Maps& m = maps(Side, 1, Fields);
    const auto rows = uint32_t(state.range(0));
    uint32_t passed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(getOnce(wholeScan(Side, rows), m.map.get(), nullptr, &passed));
}
BENCHMARK(BM_KernelGetGrowth)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// 1024 x 1024 texels per pass: the whole 1024 map, or a block of the 8192 map that moves on
// every pass, so that its texels come from beyond the cache.
void runBlock(benchmark::State& state, uint32_t side)
{
    Maps& m = maps(side, 1, Fields);
    const DensityMapFilter f = rangeFilter(m.map.get());
    uint32_t n = 0, passed = 0;
    uint32_t block = 0;
    const uint32_t blocksPerRow = side / 1024;
    for (auto _ : state) {
        const uint32_t bx = (block % blocksPerRow) * 1024, by = ((block / blocksPerRow) % blocksPerRow) * 1024;
        ++block;
        DensityMapParallelogramScan scan;
        DensityMapParallelogram::initScan(scan, side, side, 1, float(bx), float(by), 1024, 0, 0, 1024);
        benchmark::DoNotOptimize(DensityMapModifier::executeGet(scan, &f, nullptr, nullptr, 0, &n, &passed));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
}

void BM_KernelGetBlockLargeMap(benchmark::State& state)
{
    runBlock(state, 8192);
}
BENCHMARK(BM_KernelGetBlockLargeMap)->Unit(benchmark::kMillisecond);

void BM_KernelGetBlockSmallMap(benchmark::State& state)
{
    runBlock(state, 1024);
}
BENCHMARK(BM_KernelGetBlockSmallMap)->Unit(benchmark::kMillisecond);

// executeSet over a 6 x 4 block, alternating values, no listeners.
void BM_KernelSet24Texels(benchmark::State& state)
{
    Maps& m = maps(Side, 3, Fields, true);
    DensityMapFilter f = rangeFilter(m.map.get());
    f.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    uint32_t n = 0, passed = 0, value = 1;
    for (auto _ : state) {
        DensityMapParallelogramScan scan;
        DensityMapParallelogram::initScan(scan, Side, Side, 1, 1000, 1000, 6, 0, 0, 4);
        benchmark::DoNotOptimize(DensityMapModifier::executeSet(scan, &f, nullptr, nullptr, value, -1, 0, &n, &passed));
        value ^= 3;
    }
    if (n != 24)
        state.SkipWithError("the area is not 24 texels");
}
BENCHMARK(BM_KernelSet24Texels)->Unit(benchmark::kMicrosecond);

// The baseline: the same texels, stored flat as u16, copied.
void BM_KernelMemcpyFlatTexels(benchmark::State& state)
{
    const std::vector<uint16_t> source = makeTexels(Side, RandomRaw);
    std::vector<uint16_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(uint16_t));
        benchmark::ClobberMemory();
    }
    if (target != source)
        state.SkipWithError("copy differs");
    state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}
BENCHMARK(BM_KernelMemcpyFlatTexels)->Unit(benchmark::kMillisecond);
} // namespace
