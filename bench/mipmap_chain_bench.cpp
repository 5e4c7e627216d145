// The whole mip chain of a 4096 x 4096 RGBA level, linear and sRGB, against memcpy of the same
// source bytes. Bytes per second count the source level in every case.
#include "base/3d/PixelFormatUtil.h"
#include "base/render/MipmapUtil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t Side = 4096;
// 4096 is 2 to the 12th, so twelve halvings take a side down to 1.
constexpr uint32_t Mips = 12;

const std::vector<uint8_t>& sourceLevel()
{
    // Built on first use and then shared by every case, so the 64 MiB of noise are made once and
    // outside the timed loops. The fixed seed gives the same bytes on each run.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(static_cast<size_t>(Side) * Side * 4);
        std::mt19937 rng(5);
        for (uint8_t& v : b)
            v = static_cast<uint8_t>(rng());
        return b;
    }();
    return bytes;
}

void BM_MipChainSourceMemcpy(benchmark::State& state)
{
    const std::vector<uint8_t>& src = sourceLevel();
    // The vector zero-fills its storage here, so the destination has been written once before
    // timing starts.
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the written bytes as observed, so the copy cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

void BM_MipChain(benchmark::State& state, bool srgb)
{
    const std::vector<uint8_t>& src = sourceLevel();
    // The chain size comes back in texels; an RGBA texel takes 4 bytes.
    std::vector<uint8_t> dst(MipmapUtil::getChainTexelCount(Side, Side, 1, Mips) * 4);
    for (auto _ : state) {
        MipmapUtil::generateMips(PF_BYTE_RGBA32, srgb, dst.data(), src.data(), Side, Side, 1, 1, Mips);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
// BENCHMARK registers a function that takes just the state, so this wrapper and the next fix the
// srgb flag.
void BM_MipChainLinear(benchmark::State& state)
{
    BM_MipChain(state, false);
}
void BM_MipChainSrgb(benchmark::State& state)
{
    BM_MipChain(state, true);
}
} // namespace

BENCHMARK(BM_MipChainSourceMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChainLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChainSrgb)->Unit(benchmark::kMillisecond);
