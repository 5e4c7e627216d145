// Preprocessor::run on a generated 1 MB shader text (macros, nested conditions, calls with
// arguments) against the C preprocessor (cpp -P, process start included) on the same file.
// Argument 0: with conditions (most of the text is then skipped); 1: every line active.
#include "base/shader/preprocessor/Preprocessor.h"

#include "tests/support/ShaderSourceGenerator.h"

#include "bench/CppPreprocess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// One generated text is kept in memory and also written to a temporary file, so the in-process
// preprocessor and the external cpp read the same bytes. source() picks the text from the
// benchmark's argument, and both benchmarks report throughput over its size. If the file could not
// be made, path stays empty, which only the cpp benchmark has to check.
struct Source
{
    explicit Source(bool conditions)
    {
        test::ShaderSourceGenerator generator(7, conditions);
        text = generator.generate(1 << 20);
        // mkstemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/engine-bench-shader-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (written)
            path = pattern;
    }
    ~Source()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string text;
    std::string path;
};

const Source& source(int64_t kind)
{
    // The first call builds both texts and files, whichever kind is asked for, and does so before
    // the caller's timed loop.
    static const Source mixed(true);
    static const Source active(false);
    return kind == 0 ? mixed : active;
}

void BM_PreprocessorRun(benchmark::State& state)
{
    const std::string& text = source(state.range(0)).text;
    for (auto _ : state) {
        std::string output;
        PreprocessorConfig config;
        config.fileName = "temp.cg";
        config.inputText = text.data();
        config.inputLength = static_cast<uint32_t>(text.size());
        config.outputString = &output;
        // Line markers are left out here because cpp -P leaves them out too.
        config.keepLineNumbering = false;
        Preprocessor preprocessor(config);
        if (!preprocessor.run())
            state.SkipWithError("the generated text did not preprocess");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_CppPreprocess(benchmark::State& state)
{
    const std::string& path = source(state.range(0)).path;
    if (path.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (auto _ : state) {
        std::string output;
        if (!runCppPreprocess(path, output)) {
            state.SkipWithError("cpp failed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
    // Input bytes are counted, not output, so the rates of the two benchmarks compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source(state.range(0)).text.size()));
}
} // namespace

BENCHMARK(BM_PreprocessorRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// cpp works in a child process, whose time this process's CPU clock would miss, so wall time is
// used.
BENCHMARK(BM_CppPreprocess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
