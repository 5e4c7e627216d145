// Whole program compiles through the shader manager under the Metal target (preprocessing,
// the compile driver, the Metal compiler's blobs, linking) over the shared program corpus,
// with the manager's per-phase averages as counters; and the manager's preprocessing with
// its compaction against the C preprocessor (cpp -P) on the same texts, the corpus repeated
// to 16 MB so that starting the process is a small share (the start_share counter: cpp on an
// empty file over cpp on the text). Both must give the same text up to white space. A whole
// compile is to fit a 16.7 ms frame.
#include "base/render/NullShaderCreator.h"
#include "base/shader/ShaderManager.h"
#include "platform/ios/render/MetalShaderCompiler.h"
#include "tests/support/ShaderProgramCorpus.h"

#include "bench/BenchCheck.h"
#include "bench/CppPreprocess.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

// The corpus joined into one text and repeated to 16 MB, as both preprocessors read it.
const std::string& joinedCorpus()
{
    static const std::string joined = [] {
        std::string once, text;
        for (const std::string& part : corpusTexts(""))
            once += part + "\n";
        while (text.size() < (16u << 20))
            text += once;
        return text;
    }();
    return joined;
}

// The text with every run of white space made one space, none at the ends.
std::string squeezed(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool space = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The corpus in a temporary file, removed at exit.
struct CorpusFile
{
    CorpusFile()
    {
        const std::string& text = joinedCorpus();
        char pattern[] = "/tmp/engine-bench-corpus-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        path = pattern;
        if (!written)
            path.clear();
        char emptyPattern[] = "/tmp/engine-bench-empty-XXXXXX";
        const int emptyFd = mkstemp(emptyPattern);
        if (emptyFd >= 0) {
            close(emptyFd);
            empty = emptyPattern;
        }
    }
    ~CorpusFile()
    {
        if (!path.empty())
            unlink(path.c_str());
        if (!empty.empty())
            unlink(empty.c_str());
    }
    std::string path, empty;
};

const CorpusFile& corpusFile()
{
    static const CorpusFile file;
    return file;
}

// Both preprocessors give the same text up to white space.
bool sameOutput()
{
    static const bool same = [] {
        const std::string& text = joinedCorpus();
        std::string manager, cpp;
        return !corpusFile().path.empty() && ShaderManager::preprocess(text.c_str(), uint32_t(text.size()), manager) &&
               runCppPreprocess(corpusFile().path, cpp) && squeezed(manager) == squeezed(cpp);
    }();
    return same;
}

void BM_ManagerPreprocessCorpus(benchmark::State& state)
{
    if (!benchCheck(state, sameOutput(), "cpp -P gives another text"))
        return;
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
    if (!benchCheck(state, sameOutput(), "cpp -P gives another text"))
        return;
    const std::string& text = joinedCorpus();
    const CorpusFile& file = corpusFile();
    using Clock = std::chrono::steady_clock;
    Clock::duration whole{}, start{};
    for (auto _ : state) {
        std::string output;
        const Clock::time_point t0 = Clock::now();
        if (!runCppPreprocess(file.path, output)) {
            state.SkipWithError("cpp failed");
            break;
        }
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(output.data());
        state.PauseTiming();
        std::string nothing;
        runCppPreprocess(file.empty, nothing);
        start += Clock::now() - t1;
        whole += t1 - t0;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
    if (whole.count() > 0)
        state.counters["start_share"] = double(start.count()) / double(whole.count());
}
} // namespace

BENCHMARK(BM_WholeCompileMetal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManagerPreprocessCorpus)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CppPreprocessCorpus)->Unit(benchmark::kMicrosecond)->UseRealTime();
