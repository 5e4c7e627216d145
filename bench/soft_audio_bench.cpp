// The software device's readers and mix over 10 s of 44.1 kHz stereo Ogg Vorbis made by sox
// and oggenc: the static Ogg reader against stb_vorbis_get_samples_float on the same memory
// stream (the same decoder; the difference is the reader's and the pool's own cost), the
// streamed reader over the Ogg producer against the producer's reads alone, and a device mix
// of 240 PCM and 16 compressed voices into one 2048-frame buffer (held to a budget). Set-up
// checks that each pair decodes the same samples.
#include "bench/BenchCheck.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/AudioFormat.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioLoaderRegistry.h"
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/SoftAudioBuffer.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/audio/SoftAudioReaders.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "platform/linux/mixerkit/SoLoud.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t Rate = 44100;
constexpr uint32_t Seconds = 10;
constexpr int64_t Frames = int64_t(Rate) * Seconds;
constexpr uint32_t MixFrames = 2048;
constexpr uint32_t PcmVoices = 240;
constexpr uint32_t CompressedVoices = 16;

// Starts the core with two channels but opens no output and starts no thread, so mixing happens
// only where the benchmark calls mix.
SoLoud::result manualStart(SoLoud::Soloud* core, uint32_t flags, uint32_t samplerate, uint32_t bufferSize, uint32_t)
{
    core->postinit(samplerate, bufferSize, flags, 2);
    return SoLoud::SO_NO_ERROR;
}

struct Bench
{
    // Each failing step returns early and path is set last, so a non-empty path means that every
    // step succeeded.
    Bench()
    {
        char pattern[] = "/tmp/engine-bench-soft-audio-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        directory = pattern;
        const std::string wav = directory + "/tone.wav";
        const std::string ogg = directory + "/tone.ogg";
        // The shell runs oggenc only after sox has succeeded, and the status is non-zero if either
        // of them fails or is missing.
        const std::string make = "sox -q -r 44100 -c 2 -n -r 44100 -c 2 -b 16 '" + wav + "' synth " +
                                 std::to_string(Seconds) + " sine 440 pinknoise vol 0.3 >/dev/null 2>&1 && oggenc -Q -o '" +
                                 ogg + "' '" + wav + "' >/dev/null 2>&1";
        if (system(make.c_str()) != 0)
            return;
        std::ifstream in(ogg, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Loader and backend are put in place before they are needed: the file is opened by its
        // path below, and device.init is to start the core through manualStart.
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));
        SoLoud::Soloud::setPlatformBackend(&manualStart);
        if (!device.init(AudioDeviceParams{}))
            return;
        AudioBufferDesc desc;
        if (!AudioLoaderRegistry::loadCompressed(ogg.c_str(), desc, AudioFormat::OggVorbis))
            return;
        compressed.reset(static_cast<SoftAudioBuffer*>(device.createBuffer(desc)));
        if (compressed != nullptr)
            path = ogg;
    }
    ~Bench()
    {
        // Released before the directory is deleted. remove_all gets an error_code so that a
        // failure does not throw out of the destructor.
        compressed.reset();
        std::error_code ec;
        if (!directory.empty())
            std::filesystem::remove_all(directory, ec);
    }

    std::string directory;
    std::string path; // empty when the tools were missing
    // The whole Ogg file. stb_vorbis_open_memory reads from it without a copy, so it has to stay
    // unchanged while a decoder is open.
    std::vector<unsigned char> bytes;
    SoftAudioDevice device;
    std::unique_ptr<SoftAudioBuffer> compressed;
};

Bench& bench()
{
    // Set up on the first call, which ready makes before any timing starts; the benchmarks of this
    // file share it.
    static Bench b;
    return b;
}

bool ready(benchmark::State& state)
{
    // Any early return in Bench's constructor ends up here, also a failed device.init or
    // loadCompressed.
    if (bench().path.empty()) {
        state.SkipWithError("sox and oggenc are needed");
        return false;
    }
    return true;
}

// Frames and a sum over every sample: what a pass decoded.
struct Pass
{
    int64_t frames = 0;
    double sum = 0.0;
    // The frames must match exactly. The sums get a margin of 1e-3, because passes with different
    // block sizes add the same samples in a different order and round differently.
    bool operator==(const Pass& o) const { return frames == o.frames && std::fabs(sum - o.sum) < 1e-3; }
};

void add(Pass& pass, const float* data, uint32_t stride, uint32_t frames, uint32_t channels)
{
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t f = 0; f < frames; ++f)
            pass.sum += data[size_t(c) * stride + f];
    pass.frames += frames;
}

Pass readerPass(ISoftAudioReader& reader, bool sum)
{
    Pass pass;
    SoftAudioBlock block;
    uint32_t counter = 0;
    // idle is never reset, so 100000 empty reads in total end the pass. A producer that stalls
    // then shows as a low frame count instead of a hang.
    for (int idle = 0; idle < 100000;) {
        if (!reader.read(block, counter, 1))
            break;
        // An empty block is not the end, which read reports by returning false; yielding gives a
        // producing thread time to run.
        if (block.frames == 0) {
            ++idle;
            std::this_thread::yield();
            continue;
        }
        if (sum)
            add(pass, block.data, block.stride, block.frames, reader.getNumChannels());
        else
            pass.frames += block.frames;
        // Comes after add has read block.data. Empty blocks are not released.
        reader.releaseBlock(block);
    }
    return pass;
}

Pass stbPass(stb_vorbis* decoder, std::vector<float>& planar, bool sum)
{
    Pass pass;
    // Rewinds, so that one decoder serves many passes.
    stb_vorbis_seek_start(decoder);
    // Each half of planar takes one channel, so the caller must provide 2 * BlockFrames floats.
    float* channels[2] = {planar.data(), planar.data() + SoftAudioStaticOggReader::BlockFrames};
    for (int got; (got = stb_vorbis_get_samples_float(decoder, 2, channels, int(SoftAudioStaticOggReader::BlockFrames))) > 0;) {
        if (sum)
            add(pass, planar.data(), SoftAudioStaticOggReader::BlockFrames, uint32_t(got), 2);
        else
            pass.frames += got;
    }
    return pass;
}

void BM_SoftAudioStaticOggReader(benchmark::State& state)
{
    if (!ready(state))
        return;
    std::unique_ptr<ISoftAudioReader> first = bench().compressed->createReader();
    stb_vorbis* decoder = stb_vorbis_open_memory(bench().bytes.data(), int(bench().bytes.size()), nullptr, nullptr);
    std::vector<float> planar(2 * SoftAudioStaticOggReader::BlockFrames);
    const bool same = readerPass(*first, true) == stbPass(decoder, planar, true);
    stb_vorbis_close(decoder);
    first.reset();
    if (!benchCheck(state, same, "the static Ogg reader and stb_vorbis decode different samples"))
        return;
    for (auto _ : state) {
        std::unique_ptr<ISoftAudioReader> reader = bench().compressed->createReader();
        // The timed pass counts frames only, so the cost of summing the samples stays out of the
        // result.
        benchmark::DoNotOptimize(readerPass(*reader, false).frames);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_SoftAudioStaticOggReader)->Unit(benchmark::kMillisecond);

void BM_StbGetSamplesFloat(benchmark::State& state)
{
    if (!ready(state))
        return;
    // Opened once outside the loop, so opening the stream is not timed; each pass seeks back to
    // the start.
    stb_vorbis* decoder = stb_vorbis_open_memory(bench().bytes.data(), int(bench().bytes.size()), nullptr, nullptr);
    std::vector<float> planar(2 * SoftAudioStaticOggReader::BlockFrames);
    for (auto _ : state)
        benchmark::DoNotOptimize(stbPass(decoder, planar, false).frames);
    stb_vorbis_close(decoder);
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_StbGetSamplesFloat)->Unit(benchmark::kMillisecond);

// The producer's reads as the streamed reader makes them: one producer buffer at a time.
Pass loaderPass(AudioLoaderOGG& loader, std::vector<float>& buffer, bool sum)
{
    Pass pass;
    // A stereo frame is two floats, 8 bytes. The full buffer is the stride: in a 32000-byte buffer
    // channel 1 starts at float 4000, even after a short read.
    const uint32_t frames = loader.getBufferSize() / 8;
    for (int idle = 0; idle < 100000;) {
        bool ended = false;
        const uint32_t got = loader.read(loader.getBufferSize(), buffer.data(), &ended) / 8;
        if (sum)
            add(pass, buffer.data(), frames, got, 2);
        else
            pass.frames += got;
        // Tested after got is counted, since the read that sets ended may still deliver frames.
        if (ended)
            break;
        if (got == 0) {
            ++idle;
            std::this_thread::yield();
        }
    }
    return pass;
}

bool openLoader(AudioLoaderOGG& loader, AudioBufferDesc& desc)
{
    // Set before open, and in one place, so that the streamed reader and the bare producer work
    // with the same setting.
    desc.bufferLength = 0.1f;
    return loader.open(bench().path.c_str(), desc);
}

void BM_SoftAudioStreamedReader(benchmark::State& state)
{
    if (!ready(state))
        return;
    {
        // Two loaders, because each pass reads its own to the end. The enclosing block destroys
        // them before the timing starts.
        AudioLoaderOGG ours, theirs;
        AudioBufferDesc ourDesc, theirDesc;
        if (!openLoader(ours, ourDesc) || !openLoader(theirs, theirDesc)) {
            state.SkipWithError("open failed");
            return;
        }
        std::unique_ptr<SoftAudioBuffer> buffer(static_cast<SoftAudioBuffer*>(bench().device.createBuffer(ourDesc)));
        std::unique_ptr<ISoftAudioReader> reader = buffer->createReader();
        std::vector<float> scratch(theirs.getBufferSize() / 4);
        const bool same = readerPass(*reader, true) == loaderPass(theirs, scratch, true);
        if (!benchCheck(state, same, "the streamed reader and the producer give different samples"))
            return;
    }
    for (auto _ : state) {
        // A pass uses the stream up, so each iteration opens it again, as BM_OggLoaderReadAlone
        // does. Declared before buffer and reader, the loader outlives both.
        AudioLoaderOGG loader;
        AudioBufferDesc desc;
        if (!openLoader(loader, desc)) {
            state.SkipWithError("open failed");
            break;
        }
        std::unique_ptr<SoftAudioBuffer> buffer(static_cast<SoftAudioBuffer*>(bench().device.createBuffer(desc)));
        std::unique_ptr<ISoftAudioReader> reader = buffer->createReader();
        benchmark::DoNotOptimize(readerPass(*reader, false).frames);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_SoftAudioStreamedReader)->Unit(benchmark::kMillisecond);

void BM_OggLoaderReadAlone(benchmark::State& state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        AudioLoaderOGG loader;
        AudioBufferDesc desc;
        if (!openLoader(loader, desc)) {
            state.SkipWithError("open failed");
            break;
        }
        std::vector<float> buffer(loader.getBufferSize() / 4);
        benchmark::DoNotOptimize(loaderPass(loader, buffer, false).frames);
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}
BENCHMARK(BM_OggLoaderReadAlone)->Unit(benchmark::kMillisecond);

// 240 one-second mono PCM voices and 16 voices of the compressed file, looping, 3D at
// assorted distances: one output buffer per iteration.
void BM_SoftAudioDeviceMix240Pcm16Compressed(benchmark::State& state)
{
    if (!ready(state))
        return;
    SoftAudioDevice& device = bench().device;
    std::mt19937 random(240);
    std::uniform_int_distribution<int> noise(-6000, 6000);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), distance(0.5f, 40.0f);
    std::vector<std::unique_ptr<IAudioBuffer>> buffers;
    std::vector<std::unique_ptr<IAudioSource>> sources;
    // The first 240 voices get a buffer of their own, 44100 * 2 = 88200 bytes each; the last 16
    // share the compressed one.
    for (uint32_t v = 0; v < PcmVoices + CompressedVoices; ++v) {
        IAudioBuffer* buffer = bench().compressed.get();
        if (v < PcmVoices) {
            AudioBufferDesc desc;
            desc.format = AudioFormat::Mono16;
            desc.sampleRate = Rate;
            desc.dataSize = Rate * 2;
            desc.data.reset(new uint8_t[desc.dataSize]);
            for (uint32_t i = 0; i < Rate; ++i) {
                const auto s = static_cast<int16_t>(noise(random));
                std::memcpy(desc.data.get() + 2 * i, &s, 2);
            }
            buffers.emplace_back(device.createBuffer(desc));
            buffer = buffers.back().get();
        }
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = buffer;
        sourceDesc.is3D = true;
        sources.emplace_back(device.createSource(sourceDesc));
        const float a = angle(random), d = distance(random);
        sources.back()->setRange(2.0f, 60.0f);
        // Places the voice on a circle of radius d around the origin; d stays within 40, inside
        // the 60 passed to setRange.
        sources.back()->setPosition(d * std::cos(a), 0.0f, d * std::sin(a));
        sources.back()->play(0, nullptr, 0.01f, 1.0f, 0.0f, 0.0f);
    }
    device.update();
    // A missing voice would make the mix cheaper than the name says, so the count must be the full
    // 256.
    if (!benchCheck(state, device.getNumPlayingSources() == PcmVoices + CompressedVoices, "not every voice plays"))
        return;
    std::vector<int16_t> out(2 * MixFrames);
    for (auto _ : state) {
        // Called straight on the core, since no audio thread does it; 2048 frames are about 46 ms
        // of sound at 44.1 kHz.
        device.getCore()->mix(out.data(), MixFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * MixFrames);
    // Sources go before the buffers they were created with. On the early return above, the order
    // of declaration has the same effect.
    sources.clear();
    buffers.clear();
}
BENCHMARK(BM_SoftAudioDeviceMix240Pcm16Compressed)->Unit(benchmark::kMillisecond);
} // namespace
