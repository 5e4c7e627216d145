// Samples of one cached file loaded with their streaming steps (the voice made from the
// shared buffer), against bare source creation on the same device buffer.
#include "base/audio/AudioSourceDesc.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "bench/BenchCheck.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/ServedFolder.h"

#include <benchmark/benchmark.h>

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
        ResourceManager::setStreamDevicesSource([] {
            ResourceManager::StreamDevices devices;
            devices.audioDevice = IAudioDevice::getInstanceHolder()->get();
            return devices;
        });
        ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceLoader<SampleChunk>>(
            ResourceTypeSampleChunk, &SampleChunk::resolveFileName));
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

} // namespace

BENCHMARK(BM_SampleLoadCached1000);
BENCHMARK(BM_CreateSource1000);
