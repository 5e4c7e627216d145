// Ogg Vorbis decoding through the engine's loaders against the raw library calls on the
// same file (10 s of 44.1 kHz stereo made by sox and oggenc): loadOggDecoded against a
// plain ov_read loop (the same decoder, so the difference is the loader's own cost), and
// the streamed producer's planar float reads against stb_vorbis_decode_memory (the same
// decoder in one call over the file in memory). Throughput counts decoded frames.
#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Decodes one generated Ogg file in four ways and reports frames per second for each. The fixture
// is built by the first call of benchOgg() and shared by all the benchmarks. Each of them calls
// ready() first, which triggers that build outside the timed loop and skips the run when no file
// could be made. The engine's paths open the file by path, while the in-memory decoder takes the
// bytes the fixture has read.
constexpr uint32_t Rate = 44100;
constexpr uint32_t Seconds = 10;
// 44100 * 10 = 441000 frames per iteration, taken as the item count whatever a decoder returns.
// The sox command takes Seconds from here but spells out its rates, so a new Rate must be entered
// there too.
constexpr int64_t Frames = int64_t(Rate) * Seconds;

struct BenchOgg
{
    BenchOgg()
    {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char pattern[] = "/tmp/engine-bench-ogg-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        directory = pattern;
        const std::string wav = directory + "/tone.wav";
        const std::string ogg = directory + "/tone.ogg";
        const std::string make = "sox -q -r 44100 -c 2 -n -r 44100 -c 2 -b 16 '" + wav + "' synth " +
                                 std::to_string(Seconds) + " sine 440 pinknoise vol 0.3 >/dev/null 2>&1 && oggenc -Q -o '" +
                                 ogg + "' '" + wav + "' >/dev/null 2>&1";
        // The && in the command makes this non-zero if either tool fails. The path then stays
        // empty, but the directory is known and still gets removed.
        if (system(make.c_str()) != 0)
            return;
        std::ifstream in(ogg, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        path = ogg;
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));
    }
    ~BenchOgg()
    {
        std::error_code ec;
        // The error_code overload reports failures without throwing, as a destructor must not
        // throw.
        if (!directory.empty())
            std::filesystem::remove_all(directory, ec);
    }

    std::string directory;
    std::string path; // empty when the tools were missing
    std::vector<unsigned char> bytes;
};

const BenchOgg& benchOgg()
{
    static const BenchOgg ogg;
    return ogg;
}

bool ready(benchmark::State& state)
{
    if (benchOgg().path.empty()) {
        state.SkipWithError("sox and oggenc are needed");
        return false;
    }
    return true;
}

void BM_LoadOggDecoded(benchmark::State& state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        AudioBufferDesc desc;
        if (!AudioLoaderRegistry::loadOggDecoded(benchOgg().path.c_str(), desc)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(desc.data.get());
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_LoadOggDecoded)->Unit(benchmark::kMillisecond);

void BM_RawOvRead(benchmark::State& state)
{
    if (!ready(state))
        return;
    // One second more than the expected length, at 4 bytes per 16-bit stereo frame: (441000 +
    // 44100) * 4 = 1940400 bytes.
    std::vector<char> out(size_t(Frames + Rate) * 4);
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(benchOgg().path.c_str(), &vf) != 0) {
            state.SkipWithError("ov_fopen failed");
            break;
        }
        size_t filled = 0;
        int section = 0;
        // ov_read may return far less than requested, so it is called until it gives 0 at the end
        // or a negative error. The size test comes first and the request is capped to the room
        // left, so nothing is written past the buffer.
        for (long got; filled < out.size() &&
                       (got = ov_read(&vf, out.data() + filled, int(std::min<size_t>(out.size() - filled, 65536)), 0,
                                      2, 1, &section)) > 0;)
            filled += size_t(got);
        // Also closes the file that ov_fopen opened.
        ov_clear(&vf);
        benchmark::DoNotOptimize(filled);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_RawOvRead)->Unit(benchmark::kMillisecond);

// The producer as a consumer drives it: one-second buffers of planar floats.
void BM_StreamedRead(benchmark::State& state)
{
    if (!ready(state))
        return;
    std::vector<float> buffer(size_t(Rate) * 2);
    for (auto _ : state) {
        AudioLoaderOGG loader;
        AudioBufferDesc desc;
        desc.bufferLength = 1.0f;
        if (!loader.open(benchOgg().path.c_str(), desc)) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t frames = 0;
        // Every short read that isn't the last adds to idle, which is never reset, so a producer
        // that stops delivering can't hang the run.
        for (int idle = 0; idle < 100000;) {
            bool ended = false;
            const uint32_t got = loader.read(uint32_t(buffer.size() * 4), buffer.data(), &ended);
            // A frame is two 4-byte floats: a full buffer of 352800 bytes gives 44100 frames.
            // Counted before the end test, so the last part is included.
            frames += got / 8;
            if (ended)
                break;
            if (got < buffer.size() * 4) {
                ++idle;
                std::this_thread::yield();
            }
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_StreamedRead)->Unit(benchmark::kMillisecond);

void BM_RawStbDecodeMemory(benchmark::State& state)
{
    if (!ready(state))
        return;
    const std::vector<unsigned char>& bytes = benchOgg().bytes;
    for (auto _ : state) {
        int channels = 0, rate = 0;
        short* output = nullptr;
        const int frames = stb_vorbis_decode_memory(bytes.data(), int(bytes.size()), &channels, &rate, &output);
        benchmark::DoNotOptimize(frames);
        // The decoder allocates the output with malloc and leaves it to the caller; the pointer is
        // still null if decoding failed, which free accepts.
        free(output);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_RawStbDecodeMemory)->Unit(benchmark::kMillisecond);
} // namespace
