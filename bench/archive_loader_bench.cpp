// Opening and reading every entry of a large encrypted archive through the file manager
// and the archive loader, against reading the same bytes from loose files (plain fread,
// and the file manager's native loader). The archive costs a seek, a read and a full
// decipher per open; the difference to the loose files is mostly the cipher.
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "tests/base/io/CryptoArchiveBuilder.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr size_t TotalSize = 16u << 20;

// An archive "data.bxa" and a loose folder "loose/" with the same entries, one set per
// entry size and version, made once per run.
struct BenchData
{
    BenchData(size_t entrySize, uint32_t version)
    {
        base = dir.path() + "/";
        std::filesystem::create_directories(base + "loose");
        std::mt19937 rng(static_cast<uint32_t>(entrySize));
        test::CryptoArchiveBuilder builder(version);
        for (size_t i = 0; i < TotalSize / entrySize; ++i) {
            // Appended piece by piece: gcc 12 at -O3 warns falsely on "e" + number + ".bin".
            std::string name = "e";
            name += std::to_string(i);
            name += ".bin";
            const std::string bytes = test::randomBytes(rng, entrySize);
            builder.add(name, bytes);
            test::writeFile(base + "loose/" + name, bytes);
            names.push_back(name);
        }
        test::writeFile(base + "data.bxa", builder.build());
    }

    test::TempDir dir;
    std::string base;
    std::vector<std::string> names;
};

const BenchData& benchData(size_t entrySize, uint32_t version)
{
    static std::map<std::pair<size_t, uint32_t>, std::unique_ptr<BenchData>> made;
    std::unique_ptr<BenchData>& data = made[{entrySize, version}];
    if (!data)
        data = std::make_unique<BenchData>(entrySize, version);
    return *data;
}

int64_t readAll(File* file, std::vector<char>& buffer)
{
    int64_t total = 0;
    for (int32_t n; (n = file->read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0;)
        total += n;
    delete file;
    return total;
}

// The global manager, as the archives open their files through it; loaders go with the scope.
class Loaders
{
public:
    Loaders(const std::string& base, bool withArchives)
    {
        m_loaders.push_back(new NativeFileLoader(base.c_str(), "", 10));
        if (withArchives) {
            ArchiveFileLoader::KeySet keys;
            keys.keyWord1 = test::TestArchiveKeys.keyWord1;
            keys.keyWord2 = test::TestArchiveKeys.keyWord2;
            keys.aesKeyString = test::TestArchiveKeys.aesKeyString;
            m_loaders.push_back(new ArchiveFileLoader(base.c_str(), 5, keys, keys));
        }
        for (IFileLoader* loader : m_loaders)
            FileManager::getInstance().addLoader(loader);
    }
    ~Loaders()
    {
        for (IFileLoader* loader : m_loaders) {
            FileManager::getInstance().removeLoader(loader);
            delete loader;
        }
    }

private:
    std::vector<IFileLoader*> m_loaders;
};

void readEntries(benchmark::State& state, const char* folder, bool withArchives)
{
    const BenchData& data = benchData(static_cast<size_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    Loaders loaders(data.base, withArchives);
    std::vector<char> buffer(64 << 10);
    std::vector<std::string> paths;
    for (const std::string& name : data.names)
        paths.push_back(std::string(folder) + "/" + name);
    for (auto _ : state) {
        int64_t total = 0;
        for (const std::string& path : paths) {
            File* file = FileManager::getInstance().openFile(path.c_str(), FileAccessMode::Read);
            if (file == nullptr) {
                state.SkipWithError("open failed");
                return;
            }
            total += readAll(file, buffer);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(TotalSize));
}

void BM_ArchiveEntries(benchmark::State& state) { readEntries(state, "data", true); }

void BM_LooseFilesThroughManager(benchmark::State& state) { readEntries(state, "loose", false); }

void BM_LooseFilesFread(benchmark::State& state)
{
    const BenchData& data = benchData(static_cast<size_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    std::vector<char> buffer(64 << 10);
    for (auto _ : state) {
        int64_t total = 0;
        for (const std::string& name : data.names) {
            FILE* file = fopen((data.base + "loose/" + name).c_str(), "rb");
            if (file == nullptr) {
                state.SkipWithError("open failed");
                return;
            }
            for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), file)) > 0;)
                total += static_cast<int64_t>(n);
            fclose(file);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(TotalSize));
}

// Entry size, and the version: block cipher or AES.
void archiveArgs(benchmark::internal::Benchmark* bench)
{
    for (const int64_t size : {4 << 10, 256 << 10})
        for (const int64_t version : {int64_t(test::SplitCountVersion), int64_t(test::AesVersion)})
            bench->Args({size, version});
    bench->Unit(benchmark::kMillisecond);
}

void looseArgs(benchmark::internal::Benchmark* bench)
{
    for (const int64_t size : {4 << 10, 256 << 10})
        bench->Args({size, int64_t(test::SplitCountVersion)});
    bench->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK(BM_ArchiveEntries)->Apply(archiveArgs);
BENCHMARK(BM_LooseFilesThroughManager)->Apply(looseArgs);
BENCHMARK(BM_LooseFilesFread)->Apply(looseArgs);
