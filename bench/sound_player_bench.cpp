// The sound player's ambient pass over 64 loaded ambient samples, against a plain loop of the
// same fade arithmetic over 64 records; and a channel scan of 4096 files in 64 folders,
// against a find-like walk of the same tree (readdir and the entries' types, the same names
// kept).
#include "base/audio/IAudioDevice.h"
#include "bench/BenchCheck.h"
#include "engine/resource/GenericResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/sound/LocalFileListChannel.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleChunk.h"
#include "engine/sound/SoundPlayer.h"
#include "tests/base/audio/AudioTestSupport.h"
#include "tests/support/SampleCache.h"
#include "tests/support/ServedFolder.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t NumAmbient = 64;
// Small steps keep every fade running for the whole benchmark.
constexpr float FrameTime = 0.001f;

// Brings up what an ambient pass needs, in order: silent device, wave file, XML, player, a wait
// for the loads, then one pass. The destructor takes the device down again, so each benchmark
// starts with its own.
struct AmbientSetup
{
    AmbientSetup()
    {
        IAudioDevice::createInstance(IAudioDevice::getInstanceHolder(), IAudioDevice::SilentType);
        test::serveSampleChunks();
        // 44100 bytes of 16-bit mono at 22050 Hz are 22050 frames, one second of sound.
        folder.write("wind.wav", test::riffWave(test::waveChunk("fmt ", test::pcmFormat(1, 22050, 16)) +
                                                test::waveChunk("data", std::string(44100, '\x10'))));
        // Three of four hold on flags 1 (one of them indoors-reduced); the fourth waits for 2.
        std::string samples;
        // With mask 2, the flags 1 used here give 1 & 2 = 0: samples with flags 0 match and those
        // with flags 2 do not, so 48 fade in and 16 stay still. Volumes run from 0.5 to about
        // 0.992.
        for (uint32_t i = 0; i < NumAmbient; ++i)
            samples += "<sample type=\"t\" file=\"wind.wav\" flags=\"" + std::to_string(i % 4 == 3 ? 2 : 0) +
                       "\" mask=\"2\" volume=\"" + std::to_string(0.5 + 0.5 * i / NumAmbient) + "\"/>";
        folder.write("ambient.xml", "<sound><ambient>" + samples + "</ambient></sound>");
        player = std::make_unique<SoundPlayer>("bench", "", "", "", "", "", "", 0);
        player->loadAmbientSound(folder.file("ambient.xml").c_str(), 0);
        // Polls loadFinished up to 5000 times with 1 ms sleeps, then goes on either way. With no
        // samples, done stays true and the loop ends at once; the benchmarks check the count
        // themselves.
        for (int i = 0; i < 5000; ++i) {
            bool done = true;
            for (uint32_t k = 0; k < player->getNumAmbientSamples(); ++k)
                done = done && player->getAmbientSample(k).loadFinished.load();
            if (done)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The first pass starts every fade.
        player->updateAmbientSound(Flags, FrameTime);
    }
    ~AmbientSetup()
    {
        // The player must go before the device. Left to the member destructors, it would outlive
        // this body and the reset below.
        player.reset();
        ResourceManager::setStreamDevicesSource(nullptr);
        IAudioDevice::getInstanceHolder()->reset();
    }
    static constexpr uint32_t Flags = 1;

    test::ServedFolder folder;
    std::unique_ptr<SoundPlayer> player;
};

// The pass's arithmetic on plain records: the same condition, delay, fade and volume.
struct FadeRecord
{
    float volume;
    float indoorVolumeFactor;
    uint32_t flags;
    uint32_t mask;
    float fade;
    float delayLeft;
    float output;
    bool playing;
};

// Advances every record by one frame in place. Its arithmetic must give the player's results bit
// for bit, since BM_PlainFadeLoop64 compares the floats for exact equality.
void plainPass(std::vector<FadeRecord>& records, uint32_t indoorFlag, uint32_t flags, float dt)
{
    const bool indoor = (indoorFlag & flags) != 0;
    // A full fade takes 2500 units of dt: at 0.001 a step is 0.0000004, so going from 0 to 1 needs
    // about 2.5 million passes.
    const float step = dt / 2500.0f;
    for (FadeRecord& r : records) {
        const float base = indoor ? r.volume * r.indoorVolumeFactor : r.volume;
        if ((flags & r.mask) == r.flags) {
            // The pass that uses up the delay does not fade yet: 0.0005 left becomes -0.0005, and
            // the next pass starts the fade.
            if (r.delayLeft > 0.0f) {
                r.delayLeft -= dt;
                continue;
            }
            // The exact comparison works because both resets below store a plain 0; a partly faded
            // record is not started again.
            if (r.fade == 0.0f)
                r.playing = true;
            if (r.fade < 1.0f) {
                r.fade += step;
                r.output = base * r.fade;
            }
            // A record that is no longer playing goes back to 0, so the next matching pass starts
            // it anew.
            if (!r.playing) {
                r.delayLeft = 0.0f;
                r.fade = 0.0f;
            }
        } else if (r.fade > 0.0f) {
            r.fade -= step;
            if (r.fade < 0.0f) {
                r.playing = false;
                r.fade = 0.0f;
            } else {
                r.output = base * r.fade;
            }
        }
    }
}

void BM_AmbientPass64(benchmark::State& state)
{
    AmbientSetup setup;
    SoundPlayer& player = *setup.player;
    if (!benchCheck(state, player.getNumAmbientSamples() == NumAmbient, "every ambient sample loaded"))
        return;
    for (auto _ : state)
        player.updateAmbientSound(AmbientSetup::Flags, FrameTime);
    state.SetItemsProcessed(state.iterations() * NumAmbient);
}

void BM_PlainFadeLoop64(benchmark::State& state)
{
    AmbientSetup setup;
    SoundPlayer& player = *setup.player;
    std::vector<FadeRecord> records;
    for (uint32_t k = 0; k < player.getNumAmbientSamples(); ++k) {
        const SoundPlayer::AmbientSample& a = player.getAmbientSample(k);
        // The records start from the player's state after its first pass, so both sides continue
        // the same fades. The values must follow the order of FadeRecord's fields.
        records.push_back({a.volume, a.indoorVolumeFactor, a.flags, a.mask, a.fade, a.delayLeft,
                           a.sample->getVolume(), a.sample->isPlaying()});
    }
    // The same passes on both sides give the same fades and volumes.
    for (int i = 0; i < 100; ++i) {
        player.updateAmbientSound(AmbientSetup::Flags, FrameTime);
        plainPass(records, player.getIndoorFlag(), AmbientSetup::Flags, FrameTime);
    }
    bool same = records.size() == NumAmbient;
    for (uint32_t k = 0; same && k < records.size(); ++k) {
        const SoundPlayer::AmbientSample& a = player.getAmbientSample(k);
        same = records[k].fade == a.fade && records[k].output == a.sample->getVolume() &&
               records[k].playing == a.sample->isPlaying();
    }
    if (!benchCheck(state, same, "the plain loop's fades and volumes equal the pass's"))
        return;
    for (auto _ : state) {
        plainPass(records, 1, AmbientSetup::Flags, FrameTime);
        // Nothing reads the records after the loop, so these two calls keep the compiler from
        // dropping the stores.
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * NumAmbient);
}

// 64 folders of 64 music files each: exactly the most a channel lists.
struct MusicTree
{
    MusicTree()
    {
        for (int f = 0; f < 64; ++f) {
            const std::string album = folder.file("album" + std::to_string(f));
            std::filesystem::create_directories(album);
            // Every third file, counted from 0, is an .mp3: 22 of them and 42 .ogg files in each
            // folder.
            for (int i = 0; i < 64; ++i)
                test::writeFile(album + "/track" + std::to_string(i) + (i % 3 == 0 ? ".mp3" : ".ogg"), "");
        }
    }
    std::string root() const { return folder.path(); }
    test::TempDir folder;
};

bool isMusic(const char* name)
{
    const size_t n = std::strlen(name);
    if (n < 5)
        return false;
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char. The final 0 ends the string for strcmp.
    char tail[4] = {char(std::tolower(static_cast<unsigned char>(name[n - 3]))),
                    char(std::tolower(static_cast<unsigned char>(name[n - 2]))),
                    char(std::tolower(static_cast<unsigned char>(name[n - 1]))), 0};
    return std::strcmp(tail, "mp3") == 0 || std::strcmp(tail, "ogg") == 0 || std::strcmp(tail, "oga") == 0;
}

// What find does: readdir with the entries' own types, descending depth first.
void walk(const std::string& folder, std::vector<std::string>& out)
{
    // A folder that cannot be opened adds nothing, and the walk goes on with its siblings.
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    // Subfolders wait here until closedir, so only one directory is open at a time, however deep
    // the tree is.
    std::vector<std::string> folders;
    while (const dirent* entry = readdir(dir)) {
        // Following either of these would recurse without end.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (entry->d_type == DT_DIR)
            folders.push_back(folder + "/" + entry->d_name);
        else if (isMusic(entry->d_name))
            out.push_back(folder + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string& sub : folders)
        walk(sub, out);
}

void BM_ChannelScan4096(benchmark::State& state)
{
    MusicTree tree;
    test::ServedFolder served;
    std::atomic<bool> stop{false};
    LocalFileListChannel channel("bench", 0);
    for (auto _ : state) {
        // The same channel scans the same tree each time, and stop stays false, so nothing asks a
        // scan to end early.
        channel.scan(tree.root(), stop);
        benchmark::DoNotOptimize(channel.getNumItems());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_FindWalk4096(benchmark::State& state)
{
    MusicTree tree;
    test::ServedFolder served;
    std::atomic<bool> stop{false};
    LocalFileListChannel channel("bench", 0);
    channel.scan(tree.root(), stop);
    std::vector<std::string> found;
    walk(tree.root(), found);
    std::vector<std::string> scanned = channel.getFiles();
    // readdir promises no order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::sort(scanned.begin(), scanned.end());
    if (!benchCheck(state, found.size() == 4096 && found == scanned, "the walk finds the files the scan lists"))
        return;
    for (auto _ : state) {
        // clear keeps the vector's capacity, so later walks need not grow it again; the path
        // strings are built anew.
        found.clear();
        walk(tree.root(), found);
        benchmark::DoNotOptimize(found.data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
} // namespace

BENCHMARK(BM_AmbientPass64);
BENCHMARK(BM_PlainFadeLoop64);
BENCHMARK(BM_ChannelScan4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindWalk4096)->Unit(benchmark::kMicrosecond);
