// Whole program compiles through the shader manager under the Metal target (preprocessing,
// the compile driver, the Metal compiler's blobs, linking) over the shared program corpus,
// with the manager's per-phase averages as counters; and the manager's preprocessing with
// its compaction against the C preprocessor (cpp -P, process start included) on the same
// texts. A whole compile is to fit a 16.7 ms frame.
#include "base/render/NullShaderCreator.h"
#include "base/shader/ShaderManager.h"
#include "platform/ios/render/MetalShaderCompiler.h"
#include "tests/support/ShaderProgramCorpus.h"

#include "bench/CppPreprocess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The corpus programs that compile, each with the Metal prologue as the manager's own
// loaders put it in front.
std::vector<std::string> corpusTexts(const char* prologue)
{
    std::vector<std::string> texts;
    for (const test::ShaderProgramText& text : test::shaderProgramCorpus())
        if (text.compiles)
            texts.push_back(std::string(prologue) + "\n" + text.source);
    return texts;
}

void BM_WholeCompileMetal(benchmark::State& state)
{
    MetalShaderCompiler compiler;
    NullShaderCreator creator;
    ShaderManager manager;
    if (!compiler.init() || !manager.init(&compiler, &creator, nullptr)) {
        state.SkipWithError("no Metal compiler");
        return;
    }
    const std::vector<std::string> texts = corpusTexts(manager.getPrologue());
    const ConstantBufferLayoutMap layouts = test::shaderCorpusLayouts();
    uint64_t round = 0;
    for (auto _ : state) {
        ++round;
        for (size_t i = 0; i < texts.size(); ++i) {
            // A new id each time: every call runs the whole compile.
            const std::string id = "bench" + std::to_string(i) + ".cg:" + std::to_string(round);
            IProgramObject* program = nullptr;
            uint32_t count = 0;
            const ConstantBufferLayout* stored = nullptr;
            uint32_t attributes = 0;
            if (!manager.createProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()),
                                       uint32_t(texts[i].size()), texts[i].c_str(), layouts, program, count, stored,
                                       attributes)) {
                state.SkipWithError("a corpus program did not compile");
                return;
            }
        }
    }
    const double programs = double(state.iterations()) * double(texts.size());
    state.counters["programs_per_s"] = benchmark::Counter(programs, benchmark::Counter::kIsRate);
    state.counters["preprocess_us"] = manager.getAvgPreprocessTimeUs();
    state.counters["parse_us"] = manager.getAvgParseTimeUs();
    state.counters["convert_us"] = manager.getAvgConvertTimeUs();
    state.counters["stage_compile_us"] = manager.getAvgCompileTimeUs();
    const double wholeUs = double(manager.getAvgPreprocessTimeUs()) + manager.getAvgParseTimeUs() +
                           manager.getAvgConvertTimeUs() + manager.getAvgCompileTimeUs();
    state.counters["frames_per_compile"] = wholeUs / 16667.0;
}

// The corpus joined into one text, as both preprocessors read it.
const std::string& joinedCorpus()
{
    static const std::string joined = [] {
        std::string text;
        for (const std::string& part : corpusTexts(""))
            text += part;
        return text;
    }();
    return joined;
}

void BM_ManagerPreprocessCorpus(benchmark::State& state)
{
    const std::string& text = joinedCorpus();
    for (auto _ : state) {
        std::string out;
        if (!ShaderManager::preprocess(text.c_str(), uint32_t(text.size()), out))
            state.SkipWithError("the corpus did not preprocess");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_CppPreprocessCorpus(benchmark::State& state)
{
    const std::string& text = joinedCorpus();
    char pattern[] = "/tmp/engine-bench-corpus-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        if (fd >= 0)
            close(fd);
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    const std::string path = pattern;
    for (auto _ : state) {
        std::string output;
        if (!runCppPreprocess(path, output)) {
            state.SkipWithError("cpp failed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
    unlink(pattern);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
} // namespace

BENCHMARK(BM_WholeCompileMetal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManagerPreprocessCorpus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CppPreprocessCorpus)->Unit(benchmark::kMicrosecond)->UseRealTime();
