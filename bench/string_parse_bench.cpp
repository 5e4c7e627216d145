// The engine's number readers against std::from_chars over typical attribute values.
#include "base/string/StringUtil.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Compares StringUtil's number parsing with std::from_chars on generated text, plus one run over a
// short list of floats. Fixed seeds make the strings repeatable for a given standard library. The
// corpora are held in function-local statics, so both parsers of a pair read the very same
// strings, and one iteration parses a whole corpus of 4096.
std::vector<std::string> floatCorpus()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    std::vector<std::string> values;
    char buffer[32];
    for (int i = 0; i < 4096; ++i) {
        // Every third value is printed with six significant digits and the others with four
        // decimals, so lengths and shapes vary. The longest results, such as -1000.0000, fit
        // easily into 32 bytes.
        snprintf(buffer, sizeof(buffer), (i % 3) ? "%.4f" : "%.6g", static_cast<double>(dist(rng)));
        values.emplace_back(buffer);
    }
    return values;
}

std::vector<std::string> intCorpus()
{
    std::mt19937 rng(8);
    std::vector<std::string> values;
    for (int i = 0; i < 4096; ++i)
        values.push_back(std::to_string(rng() % (i % 2 ? 100000u : 256u)));
    return values;
}

// Built on the first call and kept for the rest of the process; the reference stays valid for both
// float benchmarks.
const std::vector<std::string>& floats()
{
    static const std::vector<std::string> corpus = floatCorpus();
    return corpus;
}

const std::vector<std::string>& ints()
{
    static const std::vector<std::string> corpus = intCorpus();
    return corpus;
}

void BM_ParseFloat(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& s : floats()) {
            // Starts from zero for each string, so a parse that stores nothing cannot show the
            // previous value.
            float v = 0;
            StringUtil::parseFloat(s.c_str(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(floats().size()));
}

void BM_FromCharsFloat(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& s : floats()) {
            float v = 0;
            // from_chars takes an explicit end and needs no terminating zero, while parseFloat is
            // handed only the C string.
            std::from_chars(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(floats().size()));
}

void BM_ParseInt(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& s : ints())
            benchmark::DoNotOptimize(StringUtil::parseInt(s.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ints().size()));
}

void BM_FromCharsInt(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& s : ints()) {
            int32_t v = 0;
            std::from_chars(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ints().size()));
}

void BM_ParseFloatList(benchmark::State& state)
{
    const char* text = "0.125 -3.5 1000.25 7 0.0001 -42.75 3.14159 2.71828";
    float out[8];
    for (auto _ : state) {
        // The text holds exactly eight numbers, as many as out has room for; the capacity passed
        // must not exceed the array's size.
        benchmark::DoNotOptimize(StringUtil::parseFloatList(text, out, 8, ' '));
        benchmark::DoNotOptimize(out);
    }
}
} // namespace

BENCHMARK(BM_ParseFloat);
BENCHMARK(BM_FromCharsFloat);
BENCHMARK(BM_ParseInt);
BENCHMARK(BM_FromCharsInt);
BENCHMARK(BM_ParseFloatList);
