// Streaming a file through the read-ahead reader (waiting for the prefetch before each
// read, as the audio loader does) against plain fread with the same request sizes. The
// file stays in the page cache, so the difference is the reader's hand-over cost: queue
// operations, semaphore waits and the extra copy out of its chunks.
#include "base/io/AsyncFileReader.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

#include "bench/BenchFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t FileSize = 32u << 20;

const BenchFile& benchFile()
{
    // Served by the global manager, as the reader opens through it.
    static const BenchFile file(FileSize);
    static const bool served = (FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10)), true);
    (void)served;
    return file;
}

// Arguments: request size, chunk size (three chunks, as streamed sounds use).
void BM_AsyncFileReader(benchmark::State& state)
{
    const BenchFile& bench = benchFile();
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    const uint32_t chunkSize = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        AsyncFileReader reader(bench.path.c_str(), chunkSize, 3);
        if (!reader.isOpen()) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t total = 0;
        while (!reader.isEof()) {
            reader.waitForPrefetch();
            total += reader.read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(FileSize));
}

void BM_Fread(benchmark::State& state) { freadWhole(state, benchFile(), FileSize); }
} // namespace

BENCHMARK(BM_AsyncFileReader)
    ->Args({4096, 16384})
    ->Args({4096, 65536})
    ->Args({65536, 65536})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Fread)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
