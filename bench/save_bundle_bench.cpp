// Save bundles of a 10 MB savegame folder of 40 files (XML texts and binary map states). The
// pack (listing, whole reads, the payload, compress2 at level 9) against compress2 at level 9
// of the same payload bytes joined in memory; the unpack (uncompress, checks, a whole-file
// write through a temporary sibling per file) against uncompress of the same stream followed by
// the same 40 files written the same way, and against uncompress of the stream alone.
// The folders live in /dev/shm when there is one: the disk's flush latency is not the code's.

#include "bench/BenchCheck.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "platform/ios/SaveGameBundle.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
constexpr int FileCount = 40;
constexpr size_t FileSize = 10u * 1024 * 1024 / FileCount;

std::string word(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Text like the savegame's XML files, or runs of bytes like its map states.
std::string contentOf(int index, std::mt19937& rng)
{
    std::string content;
    if (index % 4 == 3) {
        while (content.size() < FileSize)
            content.append(1 + rng() % 64, char(rng() % 16));
    } else {
        static const char* words[] = {"<item className=\"", "\" position=\"", "12.5 0 -310.25", "\" fillLevel=\"",
                                      "4500", "\"/>\n", "wheat", "barley", "  ", "<vehicle id=\"", "\">\n"};
        while (content.size() < FileSize)
            content += words[rng() % 11];
    }
    content.resize(FileSize);
    return content;
}

struct Savegame
{
    Savegame()
    {
        std::string pattern =
            (fs::is_directory("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
            "/save-bundle-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        root = pattern;
        folder = root + "/save";
        target = root + "/out";
        plainTarget = root + "/plain";
        fs::create_directories(folder);
        fs::create_directories(target);
        fs::create_directories(plainTarget);
        std::mt19937 rng(5);
        for (int i = 0; i < FileCount; ++i) {
            const std::string name = (i == 0 ? std::string("careerSavegame") : "part" + std::to_string(i)) +
                                     (i % 4 == 3 ? ".grle" : ".xml");
            files[name] = contentOf(i, rng);
            test::writeFile(folder + "/" + name, files[name]);
        }
        std::unique_ptr<uint8_t[]> packed;
        uint32_t size = 0;
        if (SaveGameBundle::pack(folder, packed, size))
            bundle.assign(reinterpret_cast<char*>(packed.get()), size);
        // The payload in the folder's listing order, as the pack lays it out.
        std::vector<DirectoryEntry> entries;
        FileUtil::listDirectory(folder.c_str(), entries);
        payload = word(uint32_t(entries.size()));
        for (const DirectoryEntry& entry : entries) {
            const std::string& data = files[entry.name];
            payload += word(uint32_t(entry.name.size())) + entry.name + std::string(4 - entry.name.size() % 4, '\0');
            payload += word(uint32_t(data.size())) + data + std::string((4 - data.size() % 4) % 4, '\0');
        }
    }
    ~Savegame()
    {
        std::error_code error;
        if (!root.empty())
            fs::remove_all(root, error);
    }
    std::string root, folder, target, plainTarget;
    std::map<std::string, std::string> files;
    std::string bundle;
    std::string payload;
};

Savegame& savegame()
{
    static Savegame instance;
    return instance;
}

std::string compressed(const std::string& bytes)
{
    std::vector<Bytef> out(compressBound(uLong(bytes.size())));
    uLongf length = uLongf(out.size());
    if (compress2(out.data(), &length, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 9) != Z_OK)
        return {};
    return std::string(reinterpret_cast<char*>(out.data()), length);
}

std::map<std::string, std::string> filesOf(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = test::readFile(entry.path().string());
    return files;
}

void BM_SaveBundlePack10MB40Files(benchmark::State& state)
{
    Savegame& s = savegame();
    if (!benchCheck(state, !s.bundle.empty() && s.bundle.substr(8) == compressed(s.payload),
                    "the bundle's stream is compress2 of the payload"))
        return;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> bundle;
        uint32_t size = 0;
        benchmark::DoNotOptimize(SaveGameBundle::pack(s.folder, bundle, size));
        benchmark::DoNotOptimize(bundle.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.payload.size()));
}

void BM_Compress2Joined10MB(benchmark::State& state)
{
    Savegame& s = savegame();
    if (!benchCheck(state, compressed(s.payload) == s.bundle.substr(8), "compress2 gives the bundle's stream"))
        return;
    std::vector<Bytef> out(compressBound(uLong(s.payload.size())));
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(compress2(out.data(), &length, reinterpret_cast<const Bytef*>(s.payload.data()),
                                           uLong(s.payload.size()), 9));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.payload.size()));
}

void BM_SaveBundleUnpack10MB40Files(benchmark::State& state)
{
    Savegame& s = savegame();
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.bundle.data());
    if (!benchCheck(state,
                    SaveGameBundle::unpack(s.target.c_str(), bytes, uint32_t(s.bundle.size())) &&
                        filesOf(s.target) == s.files,
                    "the unpacked folder holds the savegame's files"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveGameBundle::unpack(s.target.c_str(), bytes, uint32_t(s.bundle.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(s.payload.size()));
}

void BM_UncompressBundleStream10MB(benchmark::State& state)
{
    Savegame& s = savegame();
    std::vector<Bytef> out(s.payload.size());
    const auto* stream = reinterpret_cast<const Bytef*>(s.bundle.data() + 8);
    const uLong streamSize = uLong(s.bundle.size() - 8);
    uLongf length = uLongf(out.size());
    if (!benchCheck(state,
                    uncompress(out.data(), &length, stream, streamSize) == Z_OK &&
                        std::string(reinterpret_cast<char*>(out.data()), length) == s.payload,
                    "uncompress gives the payload"))
        return;
    // Into a buffer of its own each time, as a reader of a downloaded bundle needs one.
    for (auto _ : state) {
        std::unique_ptr<Bytef[]> buffer(new Bytef[s.payload.size()]);
        length = uLongf(s.payload.size());
        benchmark::DoNotOptimize(uncompress(buffer.get(), &length, stream, streamSize));
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(s.payload.size()));
}

uint32_t wordAt(const Bytef* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The work of an unpack without its checks: uncompress into a new buffer, then each record's
// data written whole through a temporary sibling.
bool uncompressAndWrite(const Savegame& s)
{
    const auto* stream = reinterpret_cast<const Bytef*>(s.bundle.data() + 8);
    std::unique_ptr<Bytef[]> buffer(new Bytef[s.payload.size()]);
    uLongf length = uLongf(s.payload.size());
    if (uncompress(buffer.get(), &length, stream, uLong(s.bundle.size() - 8)) != Z_OK)
        return false;
    const Bytef* at = buffer.get();
    const uint32_t count = wordAt(at);
    at += 4;
    std::string path;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nameLength = wordAt(at);
        path.assign(s.plainTarget).append("/").append(reinterpret_cast<const char*>(at + 4), nameLength);
        at += 4 + (nameLength + 4) / 4 * 4;
        const uint32_t dataLength = wordAt(at);
        const Bytef* data = at + 4;
        if (!FileUtil::writeFileAtomically(path.c_str(), [&](const char* temporary) {
                return FileUtil::writeFile(temporary, data, dataLength);
            }))
            return false;
        at = data + (dataLength + 3) / 4 * 4;
    }
    return true;
}

void BM_UncompressAndWriteFiles10MB(benchmark::State& state)
{
    Savegame& s = savegame();
    if (!benchCheck(state, uncompressAndWrite(s) && filesOf(s.plainTarget) == s.files,
                    "uncompress and the writes give the savegame's files"))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(uncompressAndWrite(s));
    state.SetBytesProcessed(state.iterations() * int64_t(s.payload.size()));
}
} // namespace

BENCHMARK(BM_SaveBundlePack10MB40Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress2Joined10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBundleUnpack10MB40Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressBundleStream10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressAndWriteFiles10MB)->Unit(benchmark::kMillisecond);
