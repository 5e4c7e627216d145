// Buffer decompression through the engine against liblzma and zlib called directly on the
// same data, and bit-vector fills and copies against plain memory bandwidth.
#include "base/io/LZMAUtil.h"
#include "base/io/ZlibUtil.h"
#include "base/misc/BitVector.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Text-like data that compresses about as well as XML and scripts do.
const std::string& plain()
{
    // Built on the first call and kept for the whole run. The fixed seed gives the same text every
    // time, so figures from different runs can be compared.
    static const std::string data = [] {
        std::mt19937 rng(1);
        // The modulo in the loop below is the length of this list, so a word added here needs a
        // change there too.
        static const char* words[] = {"<node name=\"", "\" translation=\"", "0 0 0", "1.5 2.25 -3",
                                      "\"/>\n", "field", "barley", "wheat", "  "};
        std::string text;
        // Stops at the first size of 4,194,304 or more. The longest word has 15 characters, so the
        // text can end up to 14 bytes past 4 MiB; the benchmarks size their buffers by
        // plain().size() for that reason.
        while (text.size() < (4u << 20))
            text += words[rng() % 9];
        return text;
    }();
    return data;
}

const std::string& lzmaBuffer()
{
    static const std::string buffer = [] {
        // A null pointer leaves the allocation to compress, which hands back a new[] array through
        // the reference. The bytes are copied into the string before the array is released.
        uint8_t* out = nullptr;
        uint32_t length = 0;
        LZMAUtil::compress(plain().data(), uint32_t(plain().size()), out, length, false);
        std::string b(reinterpret_cast<char*>(out), length);
        delete[] out;
        return b;
    }();
    return buffer;
}

const std::string& zlibBuffer()
{
    static const std::string buffer = [] {
        uint8_t* out = nullptr;
        uint32_t length = 0;
        ZlibUtil::compress(plain().data(), uint32_t(plain().size()), out, length);
        std::string b(reinterpret_cast<char*>(out), length);
        delete[] out;
        return b;
    }();
    return buffer;
}

// Builds the shared buffers before any timing starts.
const bool g_ready = !plain().empty() && !lzmaBuffer().empty() && !zlibBuffer().empty();

void BM_EngineLZMAUncompress(benchmark::State& state)
{
    benchmark::DoNotOptimize(g_ready);
    // Allocated once, outside the loop, at exactly the decompressed size, so only decoding is
    // timed.
    std::vector<uint8_t> out(plain().size());
    for (auto _ : state) {
        const bool ok = LZMAUtil::uncompress(lzmaBuffer().data(), uint32_t(lzmaBuffer().size()), out.data(),
                                             uint32_t(out.size()));
        benchmark::DoNotOptimize(ok);
    }
    // Counts decompressed bytes, so the LZMA and zlib rates compare directly however small each
    // one packs the text.
    state.SetBytesProcessed(state.iterations() * int64_t(plain().size()));
}

void BM_LiblzmaRawUncompress(benchmark::State& state)
{
    std::vector<uint8_t> out(plain().size());
    const uint8_t* buffer = reinterpret_cast<const uint8_t*>(lzmaBuffer().data());
    for (auto _ : state) {
        // The engine's buffer is five property bytes followed at once by the raw LZMA1 stream,
        // with no size field between them. The EXT variant of the filter lets the size be supplied
        // separately; the LZMA_VLI_UNKNOWN entry ends the chain.
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_properties_decode(&filters[0], nullptr, buffer, 5);
        lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
        // With no flags set, an end marker is not allowed in the stream, so the decoder relies on
        // the size set next to know where to stop.
        options->ext_flags = 0;
        lzma_set_ext_size(*options, plain().size());
        size_t inPos = 0, outPos = 0;
        const lzma_ret ret = lzma_raw_buffer_decode(filters, nullptr, buffer + 5, &inPos, lzmaBuffer().size() - 5,
                                                    out.data(), &outPos, out.size());
        // lzma_properties_decode allocated the options with malloc, as it was given no allocator.
        // They are released on every pass, before the result is looked at, so a refused stream
        // does not leak them.
        free(options);
        if (ret != LZMA_OK || outPos != out.size())
            state.SkipWithError("liblzma refused the stream");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(plain().size()));
}

void BM_EngineLZMACompressLevel2(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    // Sized by the compressor's bound for n bytes, and shared by all passes.
    std::vector<uint8_t> out(size_t(LZMAUtil::getCompressBound(nullptr, int32_t(n))));
    for (auto _ : state) {
        // The pointer is passed by reference, so each pass starts again from the same array. Being
        // non-null, it makes compress write there instead of allocating as in lzmaBuffer.
        uint8_t* buffer = out.data();
        uint32_t length = 0;
        benchmark::DoNotOptimize(LZMAUtil::compress(plain().data(), n, buffer, length, false));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}

void BM_EngineZlibUncompress(benchmark::State& state)
{
    std::vector<uint8_t> out(plain().size());
    for (auto _ : state) {
        const bool ok = ZlibUtil::uncompress(zlibBuffer().data(), uint32_t(zlibBuffer().size()), out.data(),
                                             uint32_t(out.size()));
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(plain().size()));
}

void BM_ZlibUncompress(benchmark::State& state)
{
    std::vector<uint8_t> out(plain().size());
    for (auto _ : state) {
        // zlib reads this as the room available and overwrites it with the bytes produced, so it
        // must be set again before each call.
        uLongf produced = uLongf(out.size());
        const int ret = uncompress(out.data(), &produced, reinterpret_cast<const Bytef*>(zlibBuffer().data()),
                                   uLong(zlibBuffer().size()));
        benchmark::DoNotOptimize(ret);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(plain().size()));
}

constexpr uint32_t MapBits = 4096u * 4096u * 4u; // a 4096² density map with 4 channels: 8 MiB

void BM_BitVectorSetAll(benchmark::State& state)
{
    BitVector v(MapBits, true, 0);
    for (auto _ : state) {
        v.setAll();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(MapBits / 8));
}

void BM_MemsetSameSize(benchmark::State& state)
{
    std::vector<uint8_t> bytes(MapBits / 8 + 3);
    for (auto _ : state) {
        memset(bytes.data(), 0xFF, MapBits / 8);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(MapBits / 8));
}

void BM_BitVectorCopyFrom(benchmark::State& state)
{
    BitVector source(MapBits, true, 1);
    for (auto _ : state) {
        // A new empty vector on each pass puts any storage that copyFrom needs into the measured
        // time.
        BitVector copy;
        copy.copyFrom(source);
        benchmark::DoNotOptimize(copy.getPages());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(MapBits / 8));
}

void BM_MemcpySameSize(benchmark::State& state)
{
    std::vector<uint8_t> source(MapBits / 8 + 3, 0xFF);
    for (auto _ : state) {
        // Allocation, the zero fill by the constructor and the release are timed along with the
        // memcpy.
        std::vector<uint8_t> copy(source.size());
        memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(MapBits / 8));
}

void BM_BitVectorToggleBits(benchmark::State& state)
{
    BitVector v(MapBits, true, 0);
    uint32_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 4096; ++k) {
            // The sum may wrap at 2^32, which is harmless because MapBits is 2^26 and divides it.
            // The step is odd, so every bit is visited once before any repeats; the first indices
            // are 37190065 and 7271266, far apart in memory.
            i = (i + 2654435761u) % MapBits;
            v.setBit(i, !v.getBit(i));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
} // namespace

BENCHMARK(BM_EngineLZMAUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiblzmaRawUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLZMACompressLevel2)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitVectorSetAll);
BENCHMARK(BM_MemsetSameSize);
BENCHMARK(BM_BitVectorCopyFrom);
BENCHMARK(BM_MemcpySameSize);
BENCHMARK(BM_BitVectorToggleBits);
