// The cloud device's synchronisation. update over 30 idle file states (clean, nothing in
// flight, the full query done), against a plain walk over 30 map entries under a mutex asking
// each the same; a full upload round trip of a 1 MB file through the stand-in's server (the
// mirror written, the save, its completion and the next frame), against FileUtil::copyFile of
// the same file.

#include "bench/BenchCheck.h"
#include "base/os/FileUtil.h"
#include "base/thread/Mutex.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr int IdleFiles = 30;
constexpr uint32_t UploadBytes = 1u << 20;

std::string fileName(int i)
{
    return "file_" + std::to_string(i);
}

// One data folder for both: the stand-in's server lives in it.
test::TempDir& dataFolder()
{
    static test::TempDir dir;
    return dir;
}

// A device of its own over a mirror of 30 clean files, or an empty one.
struct Sync
{
    Sync(const char* application, int files)
    {
        SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
        FileUtil::setProfileDirectory(nullptr);
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        const std::string view = dir.path() + "/" + application + "/cloud/savegames/";
        std::filesystem::create_directories(view);
        for (int i = 1; i <= files; ++i) {
            CKRecord record("file", fileName(i));
            record.setSystemFields("1", 1700000000000, 1700000000000 + i);
            const std::vector<uint8_t> fields = record.encodeSystemFields();
            test::writeFile(view + fileName(i) + "_meta", "<careerSavegame revision=\"2\"/>");
            test::writeFile(view + fileName(i) + "_data", std::string(4096, static_cast<char>('a' + i % 26)));
            test::writeFile(view + fileName(i) + "_record", std::string(fields.begin(), fields.end()));
        }
        upload.resize(UploadBytes);
        for (uint32_t i = 0; i < UploadBytes; ++i)
            upload[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        source = dir.path() + "/source.bin";
        test::writeFile(source, std::string(upload.begin(), upload.end()));
        device = std::make_unique<IosCloudDevice>(application, &network);
        CloudKitTest::waitForWorker();
        handle = device->registerView("savegames", nullptr);
        // The full query of the first frame is done before anything is timed.
        device->update(16.0f);
        CloudKitTest::waitForWorker();
        device->update(16.0f);
    }
    ~Sync()
    {
        device.reset();
        CloudKitTest::waitForWorker();
    }

    test::TempDir& dir = dataFolder();
    NetworkReachability network;
    std::unique_ptr<IosCloudDevice> device;
    CloudViewHandle* handle = nullptr;
    std::vector<uint8_t> upload;
    std::string source;
};

Sync& idleSync()
{
    static Sync s("BenchIdle", IdleFiles);
    return s;
}

Sync& uploadSync()
{
    static Sync s("BenchUpload", 0);
    return s;
}

// Idle: present, clean, nothing waiting, in flight or in conflict.
size_t idleStates(IosCloudDevice& device)
{
    size_t idle = 0;
    CloudView* view = const_cast<CloudView*>(device.findView("savegames"));
    if (view == nullptr)
        return 0;
    for (const auto& [name, state] : view->localFiles)
        idle += state->inFlight == nullptr && state->pending == nullptr && state->serverRecord == nullptr &&
                state->events.empty() && !device.getFlag("savegames", name, "dirty", false);
    return idle;
}

void BM_CloudUpdate30IdleStates(benchmark::State& state)
{
    Sync& s = idleSync();
    if (!benchCheck(state, idleStates(*s.device) == IdleFiles, "30 idle states before"))
        return;
    const uint32_t operations = CloudKitTest::getOperationCount();
    for (auto _ : state)
        s.device->update(16.0f);
    // Nothing started: the walk's count of uploads to start, 0.
    benchCheck(state, CloudKitTest::getOperationCount() == operations && idleStates(*s.device) == IdleFiles,
               "no upload started and 30 idle states after");
}
BENCHMARK(BM_CloudUpdate30IdleStates);

struct PlainEntry
{
    bool inFlight = false;
    bool pending = false;
    bool conflict = false;
    bool dirty = false;
};

void BM_MutexMapWalk30Entries(benchmark::State& state)
{
    std::map<std::string, PlainEntry> entries;
    for (int i = 1; i <= IdleFiles; ++i)
        entries[fileName(i)] = PlainEntry{};
    Mutex mutex;
    size_t starts = 0;
    size_t walked = 0;
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        for (auto& [name, entry] : entries) {
            benchmark::DoNotOptimize(entry);
            ++walked;
            if (!entry.inFlight && !entry.pending && !entry.conflict && entry.dirty)
                ++starts;
        }
        benchmark::DoNotOptimize(starts);
    }
    benchCheck(state, starts == 0 && walked == entries.size() * state.iterations(), "no upload to start");
}
BENCHMARK(BM_MutexMapWalk30Entries);

// What the server holds of the file after the round trip.
bool serverHolds(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& changeTag)
{
    const std::shared_ptr<CKRecord> record = CloudKitTest::getServerRecord(name);
    return record != nullptr && record->recordChangeTag() == changeTag &&
           test::readFile(CloudKitTest::getDatabaseFolder() + name + ".asset") == std::string(bytes.begin(), bytes.end());
}

void BM_CloudUpload1MBRoundTrip(benchmark::State& state)
{
    Sync& s = uploadSync();
    const std::shared_ptr<CKRecord> before = CloudKitTest::getServerRecord("upload");
    uint64_t saves = before != nullptr ? std::stoull(before->recordChangeTag()) : 0;
    bool clean = true;
    for (auto _ : state) {
        s.device->writeFile(s.handle, "upload", s.upload.data(), UploadBytes, "<careerSavegame revision=\"2\"/>");
        s.device->update(16.0f);
        CloudKitTest::waitForWorker();
        s.device->update(16.0f);
        ++saves;
        clean = !s.device->getFlag("savegames", "upload", "dirty", true) && clean;
    }
    benchCheck(state, clean && serverHolds("upload", s.upload, std::to_string(saves)),
               "the server's copy of every upload");
}
BENCHMARK(BM_CloudUpload1MBRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_CopyFile1MB(benchmark::State& state)
{
    Sync& s = uploadSync();
    const std::string copy = s.dir.path() + "/copy.bin";
    bool ok = true;
    for (auto _ : state)
        ok = FileUtil::copyFile(s.source.c_str(), copy.c_str(), FileUtil::CopyOverwrite) && ok;
    benchCheck(state, ok && test::readFile(copy) == std::string(s.upload.begin(), s.upload.end()), "the copy");
}
BENCHMARK(BM_CopyFile1MB)->Unit(benchmark::kMicrosecond);
} // namespace
