// The shared CRC-64 (one table lookup per byte) against zlib's crc32 on the same buffers:
// large ones as the start-up data check streams them, small ones as mesh keys hash them.
#include "base/misc/HashUtil.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace
{
std::vector<uint8_t> makeBuffer(size_t size)
{
    std::vector<uint8_t> buffer(size);
    uint32_t state = 0x12345678u;
    for (uint8_t& byte : buffer) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return buffer;
}

void BM_Crc64(benchmark::State& state)
{
    const std::vector<uint8_t> buffer = makeBuffer(static_cast<size_t>(state.range(0)));
    HashUtil::initCrc64Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(HashUtil::updateCrc64(HashUtil::Crc64Initial, buffer.data(), buffer.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const std::vector<uint8_t> buffer = makeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
} // namespace

BENCHMARK(BM_Crc64)->Arg(64)->Arg(8192)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(8192)->Arg(1 << 20);
