/*
 * Makes a patterned file under /tmp that lives as long as its BenchFile, and times reading it
 * through fread. The three strings are set only once the file has been created, so an empty path
 * means there is nothing to open or remove.
 */
#pragma once

// A temporary file of patterned bytes for the file benchmarks, removed at exit.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

struct BenchFile
{
    explicit BenchFile(size_t size)
    {
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        std::vector<char> block(1 << 20);
        // Keeps the low byte, giving 0, 131, 6 and so on; 131 is odd, so the pattern repeats every
        // 256 bytes.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131u);
        // Writes whole blocks, so a size of 1.5 MiB makes a 2 MiB file.
        for (size_t done = 0; done < size; done += block.size()) {
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                break;
        }
        close(fd);
        path = pattern;
        directory = path.substr(0, path.rfind('/') + 1);
        name = path.substr(directory.size());
    }
    ~BenchFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    // A copy would unlink the same file a second time.
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    std::string path;
    std::string directory; // with its trailing '/'
    std::string name;
};

// The baseline of the file benchmarks: the whole file through fread, state.range(0) bytes a call.
inline void freadWhole(benchmark::State& state, const BenchFile& bench, size_t fileSize)
{
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Opening and closing are part of the timed work.
        FILE* file = fopen(bench.path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t total = 0;
        for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), file)) > 0;)
            total += static_cast<int64_t>(n);
        fclose(file);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fileSize));
}
