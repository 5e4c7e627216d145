// A scene file of 500 positional audio nodes over 5 sound files, loaded with its queue
// streamed, against the same file with 500 plain transform groups in their place; and the
// per-frame playback step of 64 audible list nodes.
#include "base/audio/AudioDeviceParams.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/SoftAudioDevice.h"
#include "base/os/FrameTimer.h"
#include "bench/BenchCheck.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"
#include "engine/sound/AudioSource.h"
#include "engine/sound/AudioSourceSceneElements.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/base/audio/SoftAudioTestSupport.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int Nodes = 500;
constexpr int Files = 5;

std::string wave(uint32_t rate, uint32_t frames)
{
    return test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, rate, 16)) +
                          test::waveChunk("data", std::string(size_t(frames) * 2, '\x10')));
}

// The silent device as the engine's, the chunk loader, the element hook, and the sound
// files; a sample per file keeps its chunk in the cache, as the rest of a loaded game
// would, so the loads measure the nodes and not the decoding.
// With `mixed`, the software device on the kit's manual back end, whose voices end as the
// bench mixes them (the silent device's play until stopped).
struct AudioSetup
{
    explicit AudioSetup(bool mixed = false)
    {
        CullingWorld::getInstance().setWorldProperties(16, 16, 64, -1025, -100, -1025, 1025, 400, 1025);
        if (mixed) {
            test::ManualBackEnd::install();
            auto soft = std::make_unique<SoftAudioDevice>();
            if (soft->init(AudioDeviceParams())) {
                mixer = soft.get();
                *IAudioDevice::getInstanceHolder() = std::move(soft);
            }
            device = IAudioDevice::getInstanceHolder()->get();
        } else {
            device = IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
        }
        test::serveSampleChunks();
        AudioSourceSceneElements::install();
        for (int f = 0; f < Files; ++f) {
            const std::string name = "tone" + std::to_string(f) + ".wav";
            folder.write(name, wave(22050, 2205 * uint32_t(f + 1)));
            keepers.push_back(std::make_unique<Sample>("keeper"));
            keepers.back()->load(name.c_str(), true, nullptr);
        }
        for (int f = 0; f < 3; ++f)
            folder.write("short" + std::to_string(f) + ".wav", wave(8000, 400));
    }
    ~AudioSetup()
    {
        CullingWorld::getInstance().processQueuedUpdates();
        U3MElementHooks::install(AudioSourceSceneElements::ElementId, nullptr, nullptr);
        keepers.clear();
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
        test::ManualBackEnd::uninstall();
    }

    test::ServedFolder folder;
    IAudioDevice* device = nullptr;
    SoftAudioDevice* mixer = nullptr;
    std::vector<std::unique_ptr<Sample>> keepers;
};

// The file table and 500 nodes of the element, each at its own place.
std::string sceneText(bool audio)
{
    std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<u3M version=\"1.6\" name=\"bench\">\n<Files>\n";
    char line[256];
    for (int f = 0; f < Files; ++f) {
        snprintf(line, sizeof(line), "  <File fileId=\"%d\" filename=\"tone%d.wav\"/>\n", f + 1, f);
        t += line;
    }
    t += "</Files>\n<Scene>\n";
    // The plain file is the same text with the element's name changed: the transform
    // group reads its own attributes and passes over the others.
    const char* element = audio ? "AudioSource" : "TransformGroup";
    for (int i = 0; i < Nodes; ++i) {
        snprintf(line, sizeof(line),
                 "  <%s name=\"node%d\" fileId=\"%d\" translation=\"%d 0 %d\" range=\"30\" innerRange=\"5\" "
                 "volume=\"1\"/>\n",
                 element, i, i % Files + 1, i % 50, i / 50);
        t += line;
    }
    return t + "</Scene>\n</u3M>\n";
}

struct SceneBench
{
    explicit SceneBench(AudioSetup& setup, bool audio) : audio(audio)
    {
        setup.folder.write(audio ? "audio.u3m" : "plain.u3m", sceneText(audio));
        path = audio ? "audio.u3m" : "plain.u3m";
    }

    // Parses the file and streams its queue, as the stream manager does once the load ends.
    std::unique_ptr<TransformGroup> load() const
    {
        StreamQueue queue;
        U3MLoad loader;
        if (!loader.load(path.c_str(), &queue, false, false, false))
            return nullptr;
        queue.markEnd();
        queue.setClosed(true);
        bool didWork = false;
        IAudioDevice* device = IAudioDevice::getInstanceHolder()->get();
        while (queue.processNext(nullptr, device, nullptr, didWork)) {
        }
        return std::unique_ptr<TransformGroup>(loader.takeRoot());
    }

    // Both files give the same tree: the names and places of the 500 nodes, and every
    // audio node has its sample with its voice.
    static bool sameTree(TransformGroup* root, bool audio)
    {
        if (root == nullptr || root->getNumChildren() != static_cast<uint32_t>(Nodes))
            return false;
        for (int i = 0; i < Nodes; ++i) {
            auto* node = static_cast<TransformGroup*>(root->getChild(uint32_t(i)));
            if (node->getName() != "node" + std::to_string(i) || node->getTranslation().x != float(i % 50) ||
                node->getTranslation().z != float(i / 50))
                return false;
            if (audio != node->isOfClass(EntityClassId::AudioSource))
                return false;
            if (audio) {
                const auto* source = static_cast<const AudioSource*>(node);
                if (source->getNumSamples() != 1 || source->getSample(0)->getVoice() == nullptr)
                    return false;
            }
        }
        return true;
    }

    std::string path;
    bool audio;
};

void runSceneLoad(benchmark::State& state, bool audio)
{
    AudioSetup setup;
    SceneBench bench(setup, audio);
    {
        const auto root = bench.load();
        if (!benchCheck(state,
                        SceneBench::sameTree(root.get(), audio) &&
                            SceneBench::sameTree(SceneBench(setup, !audio).load().get(), !audio),
                        "the two scene files give the same tree"))
            return;
    }
    for (auto _ : state) {
        auto root = bench.load();
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        root.reset();
        CullingWorld::getInstance().processQueuedUpdates();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Nodes);
}

void BM_U3MLoadAudioSources500(benchmark::State& state) { runSceneLoad(state, true); }
void BM_U3MLoadTransformGroups500(benchmark::State& state) { runSceneLoad(state, false); }

// 64 audible nodes of three 50 ms samples in order, retrigger delays of 20 to 100 ms, on
// frames of 16.7 ms: the device mixes the frame outside the timed part, the nodes' playback
// step is timed.
void BM_AudioSourceUpdatePlayback64(benchmark::State& state)
{
    constexpr int Count = 64;
    constexpr float FrameMs = 16.7f;
    AudioSetup setup(true);
    if (!benchCheck(state, setup.mixer != nullptr, "the software device starts"))
        return;
    const auto mixFrames = static_cast<uint32_t>(FrameMs * float(setup.mixer->getSampleRate()) / 1000.0f);
    std::vector<int16_t> out(size_t(mixFrames) * 2);
    std::vector<std::unique_ptr<AudioSource>> nodes;
    const std::vector<std::string> files = {"short0.wav", "short1.wav", "short2.wav"};
    for (int i = 0; i < Count; ++i) {
        nodes.push_back(std::make_unique<AudioSource>("node", files, 0, std::vector<float>{},
                                                      AudioSource::AudioGroupDefault, nullptr, 30.0f, 5.0f, 1.0f,
                                                      0.02f, 0.1f));
        nodes.back()->startPlayback();
    }
    FrameTimer& timer = FrameTimer::getInstance();
    uint64_t clock = 1000000;
    timer.updateAt(FrameMs, clock);
    // Every node goes through its list in order, sample after sample.
    std::vector<int32_t> lastStarted(Count, -1);
    int started = 0;
    bool inOrder = true;
    auto frame = [&](bool timed) {
        setup.mixer->getCore()->mix(out.data(), mixFrames);
        clock += static_cast<uint64_t>(FrameMs * 1000.0f);
        timer.updateAt(FrameMs, clock);
        const auto begin = std::chrono::steady_clock::now();
        for (const auto& node : nodes)
            node->updatePlayback();
        const auto end = std::chrono::steady_clock::now();
        if (!timed)
            for (int i = 0; i < Count; ++i) {
                const int32_t active = nodes[size_t(i)]->getActiveIndex();
                if (active != -1 && active != lastStarted[size_t(i)]) {
                    inOrder = inOrder && active == (lastStarted[size_t(i)] + 1) % 3;
                    lastStarted[size_t(i)] = active;
                    ++started;
                }
            }
        return std::chrono::duration<double>(end - begin).count();
    };
    for (int f = 0; f < 600; ++f)
        frame(false);
    // 10 s of frames: each node plays a sample and waits its delay about every 110 ms.
    if (!benchCheck(state, inOrder && started > Count * 40, "every node plays its list in order"))
        return;
    for (auto _ : state)
        state.SetIterationTime(frame(true));
    state.SetItemsProcessed(state.iterations() * Count);
}
} // namespace

BENCHMARK(BM_U3MLoadAudioSources500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_U3MLoadTransformGroups500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioSourceUpdatePlayback64)->UseManualTime();
