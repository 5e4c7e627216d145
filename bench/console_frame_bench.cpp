// A drawn console frame: the text of 23 lines of 120 characters built under the console's
// lock, the 64-byte constant write and the band's draw on the recording device, against
// building the same text by plain concatenation and copying 64 bytes. The whole frame with
// the font's layout of that text runs on the null device with its allocations counted: after
// the first frame there must be none.

#include "base/console/Console.h"
#include "bench/CountingAllocator.h"
#include "base/render/RenderDeviceManager.h"
#include "engine/render/ConsoleRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
constexpr int Lines = 23;
constexpr int LineLength = 120;
constexpr float FrameTime = 16.6f;

// Log lines as the engine prints them: words, numbers and paths.
std::vector<std::string> makeLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < Lines; ++i) {
        std::string line = "Info: dataS/scenes/sample.u3m loaded " + std::to_string(i * 37) + " nodes in ";
        while (line.size() < LineLength)
            line += static_cast<char>('a' + (line.size() + static_cast<size_t>(i)) % 26);
        lines.push_back(line);
    }
    return lines;
}

// The console in its log view, fully faded in, holding the lines (and older ones).
void fillConsole(Console& console, const std::vector<std::string>& lines)
{
    for (int old = 0; old < 40; ++old)
        console.logInfo("older line\n", 11);
    for (const std::string& line : lines) {
        console.logInfo(line.data(), static_cast<uint32_t>(line.size()));
        console.logInfo("\n", 1);
    }
    console.toggle();
    for (int i = 0; i < 40; ++i)
        console.advanceFade(FrameTime);
}

template <typename T> void put(std::string& bytes, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

// Printable ASCII, each glyph 8 x 12 texels.
std::string glyphFile()
{
    std::string bytes;
    put<float>(bytes, 16.0f);
    put<float>(bytes, 8.0f);
    put<uint32_t>(bytes, 95);
    for (uint32_t cp = 32; cp < 127; ++cp) {
        put<uint32_t>(bytes, cp);
        for (int style = 0; style < 2; ++style) {
            put<int16_t>(bytes, static_cast<int16_t>((cp - 32) * 8));
            put<int16_t>(bytes, 0);
            put<uint8_t>(bytes, 8);
            put<uint8_t>(bytes, 12);
            put<int8_t>(bytes, 0);
            put<int8_t>(bytes, 12);
            put<float>(bytes, 8.0f + 2.0f * static_cast<float>(style));
        }
    }
    return bytes;
}

// Holds the device of the frame in the global holder for the benchmark's run.
struct DeviceScope
{
    explicit DeviceScope(bool recording)
    {
        RenderDeviceManager& devices = RenderDeviceManager::getInstance();
        if (recording)
            devices.setMetalDeviceMaker([] { return std::make_unique<test::RecordingRenderDevice>(); });
        devices.createDevice(RENDER_DEVICE_METAL);
    }
    ~DeviceScope()
    {
        RenderDeviceManager& devices = RenderDeviceManager::getInstance();
        devices.releaseDevice();
        devices.setMetalDeviceMaker({});
    }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;
};

void BM_ConsoleFrame(benchmark::State& state)
{
    test::FakeShaderManager shaders;
    shaders.addProgram("console.cg", {}, {});
    DeviceScope scope(true);
    auto* device = static_cast<test::RecordingRenderDevice*>(RenderDeviceManager::getInstance().getDevice());
    Console console;
    const std::vector<std::string> lines = makeLines();
    fillConsole(console, lines);
    ConsoleRenderer renderer;
    // The same text and constants as the baseline's.
    std::string expected;
    for (const std::string& line : lines)
        expected += line + "\n";
    renderer.renderBand(console, FrameTime);
    if (renderer.getFrameText() != expected || device->commandBuffer.countOf(test::RecordedCall::Draw) != 1) {
        state.SkipWithError("the frame differs from the baseline's");
        return;
    }
    for (auto _ : state) {
        device->commandBuffer.calls.clear();
        renderer.renderBand(console, FrameTime);
        benchmark::DoNotOptimize(renderer.getFrameText().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(expected.size()));
}
BENCHMARK(BM_ConsoleFrame);

void BM_ConsoleTextPlainConcatenation(benchmark::State& state)
{
    const std::vector<std::string> lines = makeLines();
    float constants[16] = {2, 0, 0, -1, 0, 1.116f, 0, -0.116f, 0, 0, -1, 0, 0.3f, 0.3f, 0.3f, 0.4f};
    float written[16];
    size_t size = 0;
    for (auto _ : state) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        std::memcpy(written, constants, sizeof(constants));
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(written);
        size = text.size();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_ConsoleTextPlainConcatenation);

// The whole frame with the font laying the text out, its queue emptied as the frame's flush
// does; a frame allocates nothing.
void BM_ConsoleFrameWithFont(benchmark::State& state)
{
    test::FakeShaderManager shaders;
    shaders.addProgram("console.cg", {}, {});
    DeviceScope scope(false);
    Console console;
    fillConsole(console, makeLines());
    const std::string glyphs = glyphFile();
    TextureFont font("", "");
    if (!font.loadGlyphFile(reinterpret_cast<const uint8_t*>(glyphs.data()), glyphs.size())) {
        state.SkipWithError("no glyphs");
        return;
    }
    RenderContext context;
    ConsoleRenderer renderer;
    renderer.render(console, font, FrameTime);
    const bool laidOut = !font.getText2DVertices().empty();
    font.flushText(context);
    if (!laidOut) {
        state.SkipWithError("the text was not laid out");
        return;
    }
    g_allocations.store(0);
    g_counting.store(true);
    for (auto _ : state) {
        renderer.render(console, font, FrameTime);
        benchmark::DoNotOptimize(font.getText2DVertices().data());
        font.flushText(context);
    }
    g_counting.store(false);
    state.counters["allocations"] = double(g_allocations.load());
    if (g_allocations.load() != 0)
        state.SkipWithError("the frame allocated");
}
BENCHMARK(BM_ConsoleFrameWithFont);
} // namespace
