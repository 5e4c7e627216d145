// The cloud device's local mirror. A flag change on a list of 60 keys (the whole "ps.bin"
// rewritten through a temporary sibling), against writing the same bytes to a sibling with
// fwrite, fflush, fsync and a rename; the scan of a view folder of 30 files (15 meta files of
// a career savegame's size and their record files), against readdir and whole reads of the
// same files.

#include "bench/BenchCheck.h"
#include "base/os/FileUtil.h"
#include "platform/ios/IosCloudDevice.h"
#include "platform/ios/NetworkReachability.h"
#include "platform/linux/cloudkit/CloudKit.h"
#include "platform/linux/systemconfiguration/SCNetworkReachability.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// Times the device's flag list writes and mirror scan beside hand-written file code doing the same
// work. All four benchmarks share one Mirror, whose temporary folder holds both the device's data
// and the baseline's file, so flags changed by one run remain for the next. After each timed loop
// the result is compared with an independently built one, so that a fast but wrong path is
// reported. The flag benchmarks compare file bytes, the scan benchmarks compare maps from file
// name to metadata.
constexpr int FlagKeys = 60;
constexpr int MirrorFiles = 15;

// The view folder, its files and the environment are set up before the device is created. The
// member order matters as well: the device holds a pointer to network, so it is declared after it.
struct Mirror
{
    Mirror()
    {
        SCNetworkReachabilityTest::setFlags(kSCNetworkReachabilityFlagsReachable);
        FileUtil::setProfileDirectory(nullptr);
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        // Has to match where the device looks: the data home set above, then the name "Bench"
        // passed to its constructor. viewFolder() repeats the same path for the baseline.
        const std::string view = dir.path() + "/Bench/cloud/savegames/";
        std::filesystem::create_directories(view);
        std::string meta = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<careerSavegame revision=\"2\">\n";
        while (meta.size() < 2000)
            meta += "  <settings><mapTitle>Sample</mapTitle><money>125000</money><playTime>3600</playTime></settings>\n";
        meta += "</careerSavegame>\n";
        for (int i = 1; i <= MirrorFiles; ++i) {
            const std::string name = "file_" + std::to_string(i);
            CKRecord record("file", name);
            record.setSystemFields("tag-" + std::to_string(i), 1700000000000, 1700000000000 + i);
            const std::vector<uint8_t> fields = record.encodeSystemFields();
            // The number at the end makes each file's metadata differ, so the comparisons notice
            // contents filed under the wrong name.
            test::writeFile(view + name + "_meta", meta + std::to_string(i));
            test::writeFile(view + name + "_record", std::string(fields.begin(), fields.end()));
        }
        device = std::make_unique<IosCloudDevice>("Bench", &network);
        // Odd i gives true, so file_1 starts false and file_2 true. flagsAfterToggles() repeats
        // this pattern and must change with it. The keys run to file_60, though only the first 15
        // have files.
        for (int i = 0; i < FlagKeys; ++i)
            device->setFlag("savegames", "file_" + std::to_string(i + 1), "dirty", (i & 1) != 0);
    }
    ~Mirror()
    {
        // The device goes first and the worker is waited for next, while the network object and
        // the temporary folder still exist; the members are destroyed only after this body.
        device.reset();
        CloudKitTest::waitForWorker();
    }
    std::string viewFolder() const { return dir.path() + "/Bench/cloud/savegames/"; }

    test::TempDir dir;
    NetworkReachability network;
    std::unique_ptr<IosCloudDevice> device;
};

Mirror& mirror()
{
    static Mirror m;
    return m;
}

// Returns true only if every step succeeded. On failure the rename is skipped, so an existing file
// at path keeps its old contents.
bool writeSibling(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The call stands before "&& ok" so that it runs even after an earlier failure; otherwise a
    // short write would leave the file open. fflush must precede fsync, which only covers what has
    // left the stdio buffer.
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Builds the list expected after the given number of toggles, with keys of the form
// view_file_flag. Only file_1 depends on the count: 3 toggles leave it true, 4 leave it false.
IosCloudDevice::FlagMap flagsAfterToggles(uint64_t toggles)
{
    IosCloudDevice::FlagMap flags;
    for (int i = 0; i < FlagKeys; ++i)
        flags["savegames_file_" + std::to_string(i + 1) + "_dirty"] = (i & 1) != 0;
    flags["savegames_file_1_dirty"] = (toggles & 1) != 0;
    return flags;
}

void BM_CloudSetFlag60Keys(benchmark::State& state)
{
    Mirror& m = mirror();
    uint64_t toggles = 0;
    for (auto _ : state)
        m.device->setFlag("savegames", "file_1", "dirty", (++toggles & 1) != 0);
    // Works for any iteration count, as the parity of toggles gives the last value set. Reading
    // the file straight away relies on setFlag having written it by the time it returns.
    const std::vector<uint8_t> expected = IosCloudDevice::serializeFlagList(flagsAfterToggles(toggles));
    const std::string written = test::readFile(m.device->getFlagListPath());
    benchCheck(state, written == std::string(expected.begin(), expected.end()), "ps.bin after the flag changes");
}
BENCHMARK(BM_CloudSetFlag60Keys)->Unit(benchmark::kMicrosecond);

void BM_FwriteFsyncRename60Keys(benchmark::State& state)
{
    Mirror& m = mirror();
    // Lies outside the view folder and under its own name, so the baseline never replaces the
    // device's list.
    const std::string path = m.dir.path() + "/baselineps.bin";
    uint64_t toggles = 0;
    bool ok = true;
    for (auto _ : state) {
        // The same list built and written as the device does.
        const std::vector<uint8_t> bytes = IosCloudDevice::serializeFlagList(flagsAfterToggles(++toggles));
        // The write comes before "&& ok", so later iterations still do the full work after a
        // failed one.
        ok = writeSibling(path, bytes) && ok;
    }
    const std::vector<uint8_t> expected = IosCloudDevice::serializeFlagList(flagsAfterToggles(toggles));
    benchCheck(state, ok && test::readFile(path) == std::string(expected.begin(), expected.end()),
               "the baseline's list");
}
BENCHMARK(BM_FwriteFsyncRename60Keys)->Unit(benchmark::kMicrosecond);

std::map<std::string, std::string> deviceMetadata(const IosCloudDevice& device)
{
    std::map<std::string, std::string> out;
    // A view that isn't found gives an empty map, and files whose record has no metadata string
    // are left out.
    if (const CloudView* view = device.findView("savegames"))
        for (const auto& [name, file] : view->localFiles)
            if (const std::string* metadata = file->localRecord->stringForKey("metadata"))
                out[name] = *metadata;
    return out;
}

// Adds the record sizes to recordBytes without resetting it, which gives the record reads a
// visible result; their contents are not compared.
std::map<std::string, std::string> readdirMetadata(const std::string& folder, size_t& recordBytes)
{
    std::map<std::string, std::string> out;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return out;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // "_meta" is 5 characters, so "file_1_meta" becomes "file_1". The length test runs first,
        // as size() - 5 would wrap around for shorter names such as ".". Record files are passed
        // over here and read through their meta file, so each pair is read once.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, "_meta") != 0)
            continue;
        const std::string file = name.substr(0, name.size() - 5);
        out[file] = test::readFile(folder + name);
        recordBytes += test::readFile(folder + file + "_record").size();
    }
    closedir(dir);
    return out;
}

void BM_CloudMirrorScan30Files(benchmark::State& state)
{
    Mirror& m = mirror();
    for (auto _ : state)
        m.device->scanLocalMirror();
    size_t recordBytes = 0;
    benchCheck(state, deviceMetadata(*m.device) == readdirMetadata(m.viewFolder(), recordBytes),
               "the scanned metadata");
}
BENCHMARK(BM_CloudMirrorScan30Files)->Unit(benchmark::kMicrosecond);

void BM_ReaddirWholeReads30Files(benchmark::State& state)
{
    Mirror& m = mirror();
    std::map<std::string, std::string> read;
    size_t recordBytes = 0;
    for (auto _ : state) {
        read = readdirMetadata(m.viewFolder(), recordBytes);
        benchmark::DoNotOptimize(recordBytes);
    }
    // The count rules out two empty maps passing as equal. No scan is made here, so the device's
    // side is what it already holds.
    benchCheck(state, read == deviceMetadata(*m.device) && read.size() == MirrorFiles, "the read metadata");
}
BENCHMARK(BM_ReaddirWholeReads30Files)->Unit(benchmark::kMicrosecond);
} // namespace
