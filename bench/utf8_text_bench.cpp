// UTF-8 counting and case mapping over a large multilingual text, against straightforward
// loops over the same bytes (strlen for memory bandwidth); the text filter on a chat line.
#include "base/string/StringUtilUtf8.h"
#include "base/string/TextFilter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{
// Measures throughput over one shared text of about a mebibyte, built on the first call and
// returned by reference afterwards, so no benchmark builds it inside its timed loop. The
// StringUtil functions run beside plain loops that walk the same string to its terminator, and all
// of these report bytes per second from the text's size. The filter benchmark instead uses one
// short line and runs once for each value of its tolerant flag.
const std::string& multilingualText()
{
    static const std::string text = [] {
        const char* samples[] = {
            "The quick brown fox jumps over the lazy dog. ",
            "Falsches \xC3\x9C" "ben von Xylophonmusik qu\xC3\xA4lt jeden gr\xC3\xB6\xC3\x9F" "eren Zwerg. ",
            "Portez ce vieux whisky au juge blond qui fume, \xC3\xA7" "a co\xC3\xBB" "te cher. ",
            "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5 \xD0\xB5\xD1\x89\xD1\x91 "
            "\xD1\x8D\xD1\x82\xD0\xB8\xD1\x85 \xD0\xBC\xD1\x8F\xD0\xB3\xD0\xBA\xD0\xB8\xD1\x85. ",
            "\xCE\x93\xCE\xB1\xCE\xB6\xCE\xAD\xCE\xB5\xCF\x82 \xCE\xBA\xCE\xB1\xE1\xBD\xB6 "
            "\xCE\xBC\xCF\x85\xCF\x81\xCF\x84\xCE\xB9\xE1\xBD\xB2\xCF\x82. ",
            "\xE6\x88\x91\xE8\x83\xBD\xE5\x90\x9E\xE4\xB8\x8B\xE7\x8E\xBB\xE7\x92\x83\xE8\x80\x8C"
            "\xE4\xB8\x8D\xE4\xBC\xA4\xE8\xBA\xAB\xE4\xBD\x93\xE3\x80\x82",
            "\xE3\x81\x84\xE3\x82\x8D\xE3\x81\xAF\xE3\x81\xAB\xE3\x81\xBB\xE3\x81\xB8\xE3\x81\xA8 ",
            "Traktor \xF0\x9F\x9A\x9C und K\xC3\xBC" "he \xF0\x9F\x90\x84! ",
        };
        std::string all;
        // The size is tested only before a full pass over the samples, so the text ends somewhat
        // above 1048576 bytes and no multi-byte character is cut at its end.
        while (all.size() < (1u << 20))
            for (const char* s : samples)
                all += s;
        return all;
    }();
    return text;
}

void BM_Utf8Length(benchmark::State& state)
{
    const std::string& text = multilingualText();
    for (auto _ : state)
        benchmark::DoNotOptimize(StringUtil::utf8Length(text.c_str()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Counts every byte that is not a continuation byte, checking nothing.
void BM_ByteLoopCount(benchmark::State& state)
{
    const std::string& text = multilingualText();
    for (auto _ : state) {
        uint32_t count = 0;
        // For the bytes C3 BC, C3 & C0 is C0 and counts, BC & C0 is 80 and does not, so the pair
        // counts as one character.
        for (const char* p = text.c_str(); *p != '\0'; ++p)
            count += (static_cast<uint8_t>(*p) & 0xC0) != 0x80;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Strlen(benchmark::State& state)
{
    const std::string& text = multilingualText();
    for (auto _ : state)
        benchmark::DoNotOptimize(strlen(text.c_str()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Utf8ToUpper(benchmark::State& state)
{
    const std::string& text = multilingualText();
    for (auto _ : state) {
        // The returned array belongs to the caller, so its release is part of every timed pass.
        char* upper = StringUtil::utf8ToUpper(text.c_str());
        benchmark::DoNotOptimize(upper);
        delete[] upper;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// A new array with the ASCII letters upper-cased byte by byte.
void BM_ByteLoopToUpper(benchmark::State& state)
{
    const std::string& text = multilingualText();
    for (auto _ : state) {
        // Allocated inside the loop so that both upper-casing benchmarks time an allocation and a
        // release; the extra byte holds the terminator.
        char* upper = new char[text.size() + 1];
        size_t i = 0;
        // Bytes of multi-byte characters pass unchanged: as signed char they are negative, as
        // unsigned they lie above 'z'. For 'q', 113 - 32 gives 81, 'Q'.
        for (const char* p = text.c_str(); *p != '\0'; ++p, ++i)
            upper[i] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 32) : *p;
        upper[i] = '\0';
        benchmark::DoNotOptimize(upper);
        delete[] upper;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_TextFilterMask(benchmark::State& state)
{
    const bool tolerant = state.range(0) != 0;
    const std::string line = "Anyone up for a harvest tonight? Bring the big combine, the field by the river is ready!";
    TextFilter& filter = TextFilter::getInstance();
    for (auto _ : state) {
        // The filter is handed a writable pointer, so each pass starts from a fresh copy; the
        // copying is part of the measured time.
        std::string copy = line;
        filter.maskBlockedWords(copy.data(), TextFilter::FirstList | TextFilter::SecondList, tolerant);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
} // namespace

BENCHMARK(BM_Utf8Length);
BENCHMARK(BM_ByteLoopCount);
BENCHMARK(BM_Strlen);
BENCHMARK(BM_Utf8ToUpper);
BENCHMARK(BM_ByteLoopToUpper);
BENCHMARK(BM_TextFilterMask)->Arg(0)->Arg(1);
