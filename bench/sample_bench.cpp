// Samples of one cached file loaded with their streaming steps (the voice made from the
// shared buffer), against bare source creation on the same device buffer; and the silent
// device's update of 1000 playing sources, against a plain loop advancing 1000 counters by
// the same formula.
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/NullAudioSource.h"
#include "base/os/TimeUtil.h"
#include "bench/BenchCheck.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int Count = 1000;

// The silent device as the engine's, the chunk loader, and one second of 16-bit mono held
// in the cache by a sample that lives as long as the setup.
struct SampleSetup
{
    SampleSetup()
    {
        device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
        test::serveSampleChunks();
        folder.write("horn.wav", test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 44100, 16)) +
                                                test::waveChunk("data", std::string(88200, '\x10'))));
        keeper = std::make_unique<Sample>("keeper");
        keeper->load("horn.wav", false, nullptr);
    }
    ~SampleSetup()
    {
        keeper.reset();
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }

    test::ServedFolder folder;
    IAudioDevice* device = nullptr;
    std::unique_ptr<Sample> keeper;
};

void BM_SampleLoadCached1000(benchmark::State& state)
{
    SampleSetup setup;
    std::vector<std::unique_ptr<Sample>> samples;
    samples.reserve(Count);
    for (int i = 0; i < Count; ++i)
        samples.push_back(std::make_unique<Sample>("s"));
    for (auto _ : state) {
        int voices = 0;
        for (auto& sample : samples) {
            sample->load("horn.wav", false, nullptr);
            voices += sample->getVoice() != nullptr;
        }
        state.PauseTiming();
        if (!benchCheck(state, voices == Count, "every sample has its voice"))
            break;
        Sample empty("empty");
        for (auto& sample : samples)
            sample->assign(empty);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void BM_CreateSource1000(benchmark::State& state)
{
    SampleSetup setup;
    IAudioBuffer* buffer = setup.keeper->getChunk()->getBuffer();
    std::vector<std::unique_ptr<IAudioSource>> sources(Count);
    for (auto _ : state) {
        int voices = 0;
        AudioSourceDesc desc;
        desc.buffer = buffer;
        for (auto& source : sources) {
            source.reset(setup.device->createSource(desc));
            voices += source != nullptr;
        }
        state.PauseTiming();
        if (!benchCheck(state, voices == Count, "every source made"))
            break;
        for (auto& source : sources)
            source.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

// One playing source in the plain loop: what the silent source keeps, advanced as it is.
struct Counter
{
    uint8_t playing = 1;
    float pitch = 1.0f;
    uint32_t position = 0;
    uint32_t numFrames = 0;
    uint32_t sampleRate = 0;

    void advance(float ms)
    {
        if (playing == 0)
            return;
        const double frames = std::floor(double(pitch) * sampleRate * double(ms) / 1000.0);
        const uint32_t left = numFrames - position;
        if (frames >= double(left))
            position = 0;
        else if (frames > 0.0)
            position += static_cast<uint32_t>(frames);
    }
};

// 1000 playing sources of the setup's one-second buffer at pitches from 0.5 to 1.5, and as
// many counters with the same state.
struct SilentSources
{
    SilentSources()
    {
        IAudioBuffer* buffer = setup.keeper->getChunk()->getBuffer();
        AudioSourceDesc desc;
        desc.buffer = buffer;
        for (int i = 0; i < Count; ++i) {
            const float pitch = 0.5f + float(i) / Count;
            sources.emplace_back(setup.device->createSource(desc));
            sources.back()->play(0, nullptr, 1.0f, pitch, 0.0f, 0.0f);
            Counter counter;
            counter.pitch = pitch;
            counter.numFrames = buffer->getSize() / buffer->getBytesPerFrame();
            counter.sampleRate = buffer->getSampleRate();
            counters.push_back(counter);
        }
    }
    // The step the device's update makes per source gives the counters' positions.
    bool sameAdvance()
    {
        for (float ms : {16.7f, 33.3f, 700.0f, 0.2f}) {
            for (auto& source : sources)
                static_cast<NullAudioSource&>(*source).advance(ms);
            for (Counter& counter : counters)
                counter.advance(ms);
            for (int i = 0; i < Count; ++i)
                if (sources[i]->getPlayPosition() != counters[i].position)
                    return false;
        }
        return true;
    }

    SampleSetup setup;
    std::vector<std::unique_ptr<IAudioSource>> sources;
    std::vector<Counter> counters;
};

void BM_SilentDeviceUpdate1000(benchmark::State& state)
{
    SilentSources silent;
    if (!benchCheck(state, silent.sameAdvance(), "source and counter positions"))
        return;
    for (auto _ : state)
        silent.setup.device->update();
    state.SetItemsProcessed(state.iterations() * Count);
}

// The same clock reads as the update, around the counters.
void BM_PlainCounters1000(benchmark::State& state)
{
    SilentSources silent;
    if (!benchCheck(state, silent.sameAdvance(), "source and counter positions"))
        return;
    uint64_t last = TimeUtil::getMicroseconds();
    for (auto _ : state) {
        const uint64_t now = TimeUtil::getMicroseconds();
        const float ms = static_cast<float>(TimeUtil::microsecondsToMilliseconds(now > last ? now - last : 0));
        for (Counter& counter : silent.counters)
            counter.advance(ms);
        last = TimeUtil::getMicroseconds();
        benchmark::DoNotOptimize(silent.counters.data());
    }
    state.SetItemsProcessed(state.iterations() * Count);
}
} // namespace

BENCHMARK(BM_SampleLoadCached1000);
BENCHMARK(BM_CreateSource1000);
BENCHMARK(BM_SilentDeviceUpdate1000);
BENCHMARK(BM_PlainCounters1000);
