// A frame's text of the stats pages through TextureFont: the layout of 40 lines of labels
// and numbers in the sample's font and the 2D vertices it writes, then the flush that empties
// them (no device), against writing the same vertices from the text's glyph quads worked out
// once beforehand. Both must hold the same vertices.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The sample's font, read through the file manager as the game reads it.
struct SampleFont
{
    SampleFont() : loader((std::string(ENGINE_SOURCE_DIR) + "/sample/").c_str(), "", 0)
    {
        FileManager::getInstance().addLoader(&loader);
        font = std::make_unique<TextureFont>("shared/font/defaultFont.png", "shared/font/defaultFont.font");
        font->setAspectRatio(16.0f / 9.0f);
    }
    ~SampleFont()
    {
        font.reset();
        FileManager::getInstance().removeLoader(&loader);
    }
    NativeFileLoader loader;
    std::unique_ptr<TextureFont> font;
    RenderContext context;
};

SampleFont& sampleFont()
{
    static SampleFont font;
    return font;
}

// What a profiler page shows: a column of section labels and one of their times.
const std::vector<std::string>& pageLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const char* names[] = {"Frame", "Update", "Scripts", "Physics", "Culling", "Shadow pass", "Scene pass",
                               "Post-processing", "Overlays", "Audio"};
        for (int i = 0; i < 40; ++i) {
            char line[96];
            std::snprintf(line, sizeof(line), "%-20s %7.3f ms  %6.2f %%  %5d calls", names[i % 10], 0.137 * i,
                          1.25 * i, 17 * i);
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

void layOutPage(TextureFont& font)
{
    const std::vector<std::string>& lines = pageLines();
    for (size_t i = 0; i < lines.size(); ++i)
        font.renderText(false, lines[i].c_str(), 0.02f, 0.95f - 0.022f * static_cast<float>(i), 0.02f);
}

// The page's glyph quads, worked out once by the font itself.
const std::vector<TextureFont::FontVertex2D>& precomputedQuads()
{
    static const std::vector<TextureFont::FontVertex2D> quads = [] {
        SampleFont& s = sampleFont();
        s.font->flushText(s.context);
        layOutPage(*s.font);
        std::vector<TextureFont::FontVertex2D> out = s.font->getText2DVertices();
        s.font->flushText(s.context);
        return out;
    }();
    return quads;
}

bool sameVertex(const TextureFont::FontVertex2D& a, const TextureFont::FontVertex2D& b)
{
    return a.x == b.x && a.y == b.y && a.color == b.color && a.u == b.u && a.v == b.v;
}

// The plain writer's vertices, as the frame writes them.
void writeQuads(std::vector<TextureFont::FontVertex2D>& out)
{
    const std::vector<TextureFont::FontVertex2D>& quads = precomputedQuads();
    out.clear();
    for (size_t q = 0; q < quads.size(); q += 4)
        for (size_t k = 0; k < 4; ++k)
            out.push_back(quads[q + k]);
}

bool sameVertices()
{
    SampleFont& s = sampleFont();
    std::vector<TextureFont::FontVertex2D> plain;
    writeQuads(plain);
    layOutPage(*s.font);
    const std::vector<TextureFont::FontVertex2D>& laid = s.font->getText2DVertices();
    bool same = s.font->hasGlyphTable() && s.font->hasTexture() && !plain.empty() && laid.size() == plain.size();
    for (size_t i = 0; same && i < laid.size(); ++i)
        same = sameVertex(laid[i], plain[i]);
    s.font->flushText(s.context);
    return same;
}

void BM_TextureFontStatsPage(benchmark::State& state)
{
    if (!benchCheck(state, sameVertices(), "the written quads differ from the font's"))
        return;
    SampleFont& s = sampleFont();
    size_t vertices = 0;
    for (auto _ : state) {
        layOutPage(*s.font);
        vertices = s.font->getText2DVertices().size();
        benchmark::DoNotOptimize(s.font->getText2DVertices().data());
        s.font->flushText(s.context);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(vertices / 4));
}
BENCHMARK(BM_TextureFontStatsPage)->Unit(benchmark::kMicrosecond);

void BM_PrecomputedGlyphQuads(benchmark::State& state)
{
    if (!benchCheck(state, sameVertices(), "the written quads differ from the font's"))
        return;
    std::vector<TextureFont::FontVertex2D> out;
    out.reserve(precomputedQuads().size());
    for (auto _ : state) {
        writeQuads(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size() / 4));
}
BENCHMARK(BM_PrecomputedGlyphQuads)->Unit(benchmark::kMicrosecond);
} // namespace
