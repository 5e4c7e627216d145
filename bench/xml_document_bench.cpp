// Loading a large settings file and reading every value through property paths, against
// tinyxml2 parsing the same text and walking it directly.
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <cstdio>
#include <string>

namespace
{
constexpr uint32_t Groups = 40;
constexpr uint32_t Items = 50;

// Built on the first call and kept until the program ends, so the benchmarks share one text and
// references to it stay valid. It holds 40 groups of 50 items, 2000 in all.
const std::string& settingsText()
{
    static const std::string text = [] {
        std::string t = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<game>\n";
        char line[256];
        for (uint32_t g = 0; g < Groups; ++g) {
            t += "    <group>\n";
            for (uint32_t i = 0; i < Items; ++i) {
                // For g = 2 and i = 3 the line has id 3, scale 5.25 and the text "value 103". The
                // ids restart in each group, while the value numbers run on through the file.
                snprintf(line, sizeof(line), "        <item id=\"%u\" scale=\"%u.25\" on=\"true\">value %u</item>\n", i,
                         g + i, g * Items + i);
                t += line;
            }
            t += "    </group>\n";
        }
        return t + "</game>\n";
    }();
    return text;
}

void BM_DomXMLFilePaths(benchmark::State& state)
{
    const std::string& text = settingsText();
    char path[96];
    for (auto _ : state) {
        DomXMLFile xml;
        xml.loadFromMemory(text.data(), text.size(), "bench", true, false);
        uint64_t sum = 0;
        for (uint32_t g = 0; g < Groups; ++g) {
            for (uint32_t i = 0; i < Items; ++i) {
                snprintf(path, sizeof(path), "game.group(%u).item(%u)", g, i);
                // The item path is formatted once; each suffix is then written at its end, over
                // the previous one, so game.group(2).item(3) becomes game.group(2).item(3)#id and
                // then game.group(2).item(3)#scale.
                const size_t length = strlen(path);
                sum += xml.getValue(path)[0];
                snprintf(path + length, sizeof(path) - length, "#id");
                sum += static_cast<uint64_t>(xml.getInt(path, 0));
                snprintf(path + length, sizeof(path) - length, "#scale");
                sum += static_cast<uint64_t>(xml.getFloat(path, 0.0f));
                snprintf(path + length, sizeof(path) - length, "#on");
                sum += xml.getBool(path, false);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DomXMLFilePaths);

void BM_TinyXMLWalk(benchmark::State& state)
{
    const std::string& text = settingsText();
    for (auto _ : state) {
        tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
        document.Parse(text.data(), text.size());
        uint64_t sum = 0;
        for (const tinyxml2::XMLElement* group = document.RootElement()->FirstChildElement("group"); group != nullptr;
             group = group->NextSiblingElement("group")) {
            for (const tinyxml2::XMLElement* item = group->FirstChildElement("item"); item != nullptr;
                 item = item->NextSiblingElement("item")) {
                // Relies on settingsText giving each item text and all three attributes, since
                // GetText and Attribute return null for missing ones. Item 3 of group 2 adds 118
                // for the letter v, 3 for the id, 5 from 5.25 cut to a whole number and 1 for
                // true: 127.
                sum += item->GetText()[0];
                sum += static_cast<uint64_t>(StringUtil::parseInt(item->Attribute("id")));
                float scale = 0.0f;
                StringUtil::parseFloat(item->Attribute("scale"), scale);
                sum += static_cast<uint64_t>(scale);
                sum += strcmp(item->Attribute("on"), "true") == 0;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TinyXMLWalk);

// The same parse without the walk, so the gap to BM_TinyXMLWalk is the cost of reading the values.
void BM_TinyXMLParseOnly(benchmark::State& state)
{
    const std::string& text = settingsText();
    for (auto _ : state) {
        tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
        benchmark::DoNotOptimize(document.Parse(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TinyXMLParseOnly);

void BM_DomXMLFileSaveToMemory(benchmark::State& state)
{
    const std::string& text = settingsText();
    DomXMLFile xml;
    // Loaded once outside the loop, so that loading is not part of the measured time.
    xml.loadFromMemory(text.data(), text.size(), "bench", true, false);
    for (auto _ : state) {
        char* out = nullptr;
        xml.saveToMemory(out);
        benchmark::DoNotOptimize(out);
        // Each save hands over an array that the caller must free with delete[]; the freeing is
        // part of the timed work.
        delete[] out;
    }
    // The rate is based on the size of the text loaded, not on the length of what was saved.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DomXMLFileSaveToMemory);
} // namespace
