// The common pixel conversions and a DDS load against memory bandwidth: memcpy of the same
// source bytes. Bytes per second count the source side in every case.
#include "base/2d/ImageUtil.h"
#include "base/2d/ImageUtilDDS.h"
#include "base/3d/PixelFormatUtil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Edge length in pixels of the converted images. At four bytes per pixel one image is 1024 * 1024
// * 4 bytes = 4 MiB, and at sixteen bytes it is 16 MiB.
constexpr uint32_t Side = 1024;

// The seed is fixed by the caller, so each run converts or copies the same bytes. Only the low
// eight bits of each 32-bit draw are kept.
std::vector<uint8_t> noise(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

// Sources of sensible values for the float pairs: halves and floats of moderate size.
std::vector<uint8_t> source(PixelFormat format)
{
    const size_t size = PixelFormatUtil::getMemorySize(Side, Side, 1, format);
    // Random bytes would also form NaN, infinity and denormal patterns, so the float formats are
    // filled value by value. Halves range from 0 to 49.99: a draw of 4999 gives 4999 / 100.
    if (format == PF_FLOAT_RGBA64) {
        std::vector<uint8_t> bytes(size);
        std::mt19937 rng(3);
        for (size_t i = 0; i < size; i += 2) {
            const uint16_t h = PixelFormatUtil::floatToHalf(static_cast<float>(rng() % 5000) / 100.0f);
            // The buffer is typed as bytes, so each half is copied in with memcpy instead of being
            // written through a cast pointer. The step of 2 matches the size of one half.
            memcpy(&bytes[i], &h, 2);
        }
        return bytes;
    }
    // Both formats are runs of 32-bit floats, so one loop fills either, four bytes at a time, with
    // values from 0 to 99.999.
    if (format == PF_FLOAT_RGBA128 || format == PF_FLOAT_RGB96) {
        std::vector<uint8_t> bytes(size);
        std::mt19937 rng(4);
        for (size_t i = 0; i < size; i += 4) {
            const float f = static_cast<float>(rng() % 100000) / 1000.0f;
            memcpy(&bytes[i], &f, 4);
        }
        return bytes;
    }
    return noise(size, 5);
}

// Source and destination are allocated and filled before the timed loop, so only the conversion is
// measured. DoNotOptimize and ClobberMemory make the written pixels count as used, which stops the
// compiler from dropping the work.
void BM_Convert(benchmark::State& state, PixelFormat from, PixelFormat to)
{
    const std::vector<uint8_t> src = source(from);
    std::vector<uint8_t> dst(PixelFormatUtil::getMemorySize(Side, Side, 1, to));
    for (auto _ : state) {
        PixelFormatUtil::convertPixelFormat(src.data(), 0, from, dst.data(), 0, to, Side, Side, 1);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Only source bytes count. RGBA to R8 therefore reports 4 MiB per iteration although it writes
    // a quarter of that, which keeps the rate comparable with BM_Memcpy.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> src = noise(static_cast<size_t>(state.range(0)), 6);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A 2048 x 2048 BC3 file with its whole mip chain (about 5.6 MB).
std::vector<uint8_t> largeDDS()
{
    ImageData record;
    record.width = record.height = 2048;
    // This is the index of the last level, not the number of levels: 2048 >> 11 is 1, so levels 0
    // to 11 make twelve, and the size loop below has to include the last one.
    record.lastMipLevel = 11;
    record.imageFormat = ImageFormat::BC3;
    record.numChannels = 4;
    record.componentType = ImageComponentType::UNSIGNED_BYTE;
    uint32_t total = 0;
    for (uint32_t level = 0; level <= record.lastMipLevel; ++level)
        total += ImageUtil::getTypeMemorySize(2048 >> level, 2048 >> level, 1, record.imageFormat, record.componentType);
    DDSHeader header;
    DDSHeaderDX10 dx10;
    bool needsDX10 = false;
    ImageUtil::fillDDSHeader(record, header, dx10, needsDX10);
    // A DDS file opens with the 4-byte magic and a 124-byte header, 128 bytes together. The pixels
    // follow directly with no DX10 block between, so the image format chosen above must be one the
    // plain header can describe.
    std::vector<uint8_t> file(128);
    memcpy(file.data(), "DDS ", 4);
    memcpy(file.data() + 4, &header, sizeof(header));
    const std::vector<uint8_t> pixels = noise(total, 7);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// The benchmark library may call a benchmark function several times while it settles on an
// iteration count. The static builds the file once, on first use, and both DDS benchmarks read the
// same bytes.
const std::vector<uint8_t>& ddsFile()
{
    static const std::vector<uint8_t> file = largeDDS();
    return file;
}

void BM_LoadDDS(benchmark::State& state)
{
    const std::vector<uint8_t>& file = ddsFile();
    for (auto _ : state) {
        // A new record per iteration keeps one load from seeing what the last one stored.
        ImageData record;
        record.flipRequest = static_cast<uint32_t>(state.range(0));
        benchmark::DoNotOptimize(ImageUtil::loadDDS("large.dds", file.data(), file.size(), record, 0));
        // The pixel buffer left in the record is released here, inside the timed loop.
        // BM_CopyDDSBytes likewise pays for its allocation and release on each pass, so the two
        // compare like for like.
        delete[] record.data;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

// The plain read the loader is measured against: one new buffer and one copy of the bytes.
void BM_CopyDDSBytes(benchmark::State& state)
{
    const std::vector<uint8_t>& file = ddsFile();
    for (auto _ : state) {
        uint8_t* copy = new uint8_t[file.size()];
        memcpy(copy, file.data(), file.size());
        benchmark::DoNotOptimize(copy);
        delete[] copy;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
} // namespace

// The three sizes equal the sources with 4, 8 and 16 bytes per pixel: 4, 8 and 16 MiB. Compare a
// conversion with the copy nearest its source size, since cache effects change with size.
BENCHMARK(BM_Memcpy)->Arg(Side * Side * 4)->Arg(Side * Side * 8)->Arg(Side * Side * 16);
BENCHMARK_CAPTURE(BM_Convert, RGBA_to_BGRA, PF_BYTE_RGBA32, PF_BYTE_BGRA32);
BENCHMARK_CAPTURE(BM_Convert, BGRA_to_RGBA, PF_BYTE_BGRA32, PF_BYTE_RGBA32);
BENCHMARK_CAPTURE(BM_Convert, RGBA_to_R8, PF_BYTE_RGBA32, PF_BYTE_R8);
BENCHMARK_CAPTURE(BM_Convert, BGRA_to_R8, PF_BYTE_BGRA32, PF_BYTE_R8);
BENCHMARK_CAPTURE(BM_Convert, RGBA_to_RG16, PF_BYTE_RGBA32, PF_BYTE_RG16);
BENCHMARK_CAPTURE(BM_Convert, RGBA_to_R5G6B5, PF_BYTE_RGBA32, PF_R5G6B5);
BENCHMARK_CAPTURE(BM_Convert, RGB_to_BGRA, PF_BYTE_RGB24, PF_BYTE_BGRA32);
BENCHMARK_CAPTURE(BM_Convert, BGR_to_BGRA, PF_BYTE_BGR24, PF_BYTE_BGRA32);
BENCHMARK_CAPTURE(BM_Convert, Half_to_R11G11B10, PF_FLOAT_RGBA64, PF_FLOAT_R11G11B10);
BENCHMARK_CAPTURE(BM_Convert, Float_to_Half, PF_FLOAT_RGBA128, PF_FLOAT_RGBA64);
BENCHMARK_CAPTURE(BM_Convert, RGB96_to_RGBA128, PF_FLOAT_RGB96, PF_FLOAT_RGBA128);
BENCHMARK_CAPTURE(BM_Convert, RGBA128_to_RGB96, PF_FLOAT_RGBA128, PF_FLOAT_RGB96);
BENCHMARK(BM_CopyDDSBytes);
// The argument becomes the record's flipRequest, so the load is timed with the request at 0 and at
// 1.
BENCHMARK(BM_LoadDDS)->Arg(0)->Arg(1);
