// Reading a large file through the file manager and its native loader against plain
// fopen/fread, in the same chunk sizes. The file stays in the page cache, so the
// difference is the manager's own overhead (lock, history, loader walk, virtual calls).
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

#include "bench/BenchFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t FileSize = 64u << 20;

const BenchFile& benchFile()
{
    static const BenchFile file(FileSize);
    return file;
}

void BM_FileManagerRead(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    FileManager manager;
    manager.addLoader(new NativeFileLoader(bench.directory.c_str(), "", 10));
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        File* file = manager.openFile(bench.name.c_str(), FileAccessMode::Read);
        if (file == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t total = 0;
        for (int32_t n; (n = file->read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0;)
            total += n;
        delete file;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileSize));
}

void BM_Fread(benchmark::State& state) { freadWhole(state, benchFile(), FileSize); }

// Opening alone: the lock, the history record and the loader walk per request.
void BM_FileManagerOpen(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    FileManager manager;
    manager.addLoader(new NativeFileLoader(bench.directory.c_str(), "", 10));
    for (auto _ : state)
        delete manager.openFile(bench.name.c_str(), FileAccessMode::Read);
}

void BM_Fopen(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    for (auto _ : state) {
        FILE* file = fopen(bench.path.c_str(), "rb");
        if (file != nullptr)
            fclose(file);
    }
}
} // namespace

BENCHMARK(BM_FileManagerRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileManagerOpen);
BENCHMARK(BM_Fopen);
