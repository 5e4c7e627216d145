#include "engine/app/AudioStats.h"
#include "engine/app/EngineManager.h"
#include "engine/app/FileManagerStats.h"
#include "engine/app/GpuProfilerStats.h"
#include "engine/app/LuaProfilerStats.h"
#include "engine/app/ProfilerStats.h"
#include "engine/render/RenderContext.h"
#include "engine/render/TextureFont.h"
#include "tests/base/scripting/lua/LuaTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "base/audio/NullAudioDevice.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/profiler/GpuProfiler.h"
#include "base/profiler/Profiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
uint64_t g_now = 0;

uint64_t testClock()
{
    return g_now;
}

void timeSection(Profiler& profiler, uint32_t index, uint64_t microseconds)
{
    profiler.beginSection(index);
    g_now += microseconds;
    profiler.endSection(index);
}

const FileAccessMode Modes[] = {FileAccessMode::Read, FileAccessMode::Write, FileAccessMode::Append};

std::string accessPath(uint32_t i)
{
    // Under a folder that does not exist: every open fails, and is recorded all the same.
    return "/nonexistent-stats-page-folder/" + std::to_string(i) + ".xml";
}
} // namespace

// Each case runs on a thread of its own, whose history holds only the case's accesses.
TEST(StatsPagesTest, TheFilePageListsTheLastThirtyAccessesOldestFirst)
{
    struct Case
    {
        uint32_t accesses;
        uint32_t firstListed;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 0}, Case{30, 0}, Case{31, 1}, Case{100, 70}, Case{130, 100}}) {
        std::vector<FileManagerStats::Line> lines;
        std::thread worker([&] {
            test::LogCapture quiet;
            for (uint32_t i = 0; i < c.accesses; ++i)
                std::unique_ptr<File>(FileManager::getInstance().openFile(accessPath(i).c_str(), Modes[i % 3]));
            FileManagerStats().layout(lines);
        });
        worker.join();
        const uint32_t listed = c.accesses - c.firstListed;
        ASSERT_EQ(lines.size(), 2u + listed) << c.accesses;
        EXPECT_EQ(lines[0].text, "FileManager Stats");
        EXPECT_FLOAT_EQ(lines[0].y, 0.94f);
        EXPECT_EQ(lines[1].text, "Mainthread history: (last 30)");
        EXPECT_FLOAT_EQ(lines[1].y, 0.94f - 0.022f - 0.016f);
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t access = c.firstListed + i;
            const char* mode = FileManagerStats::getAccessModeName(Modes[access % 3]);
            EXPECT_EQ(lines[2 + i].text, "File: '" + accessPath(access) + "' Access: " + mode) << c.accesses;
            EXPECT_NEAR(lines[2 + i].y, 0.94f - 2 * 0.038f - 0.022f * static_cast<float>(i), 1e-5f);
        }
    }
}

TEST(StatsPagesTest, AccessModesHaveNames)
{
    EXPECT_STREQ(FileManagerStats::getAccessModeName(FileAccessMode::Read), "read");
    EXPECT_STREQ(FileManagerStats::getAccessModeName(FileAccessMode::Write), "write");
    EXPECT_STREQ(FileManagerStats::getAccessModeName(FileAccessMode::Append), "append");
    EXPECT_STREQ(FileManagerStats::getAccessModeName(FileAccessMode::CreateNew), "create");
    EXPECT_STREQ(FileManagerStats::getAccessModeName(static_cast<FileAccessMode>(9)), "unknown");
}

TEST(StatsPagesTest, TheProfilerTableGoesToTheLogOncePerRequest)
{
    g_now = 0;
    Profiler profiler(&testClock);
    ProfilerStats page(profiler);
    RenderContext context;
    page.draw(context, 0); // asks for the report
    // Sixteen equal frames: the averages are the frame's own times.
    for (uint32_t frame = 0; frame < ProfilerEntry::RingSize; ++frame) {
        profiler.beginFrame();
        profiler.beginSection(Profiler::Update);
        timeSection(profiler, Profiler::ScriptingUpdate, 30);
        g_now += 70;
        profiler.endSection(Profiler::Update);
        profiler.endFrame();
    }

    test::LogCapture log;
    page.m_printRequested = true;
    page.draw(context, 0);
    EXPECT_FALSE(page.m_printRequested);
    EXPECT_EQ(log.infos, (std::vector<std::string>{"Engine Profiler;\n", ";\n", "Labels;Count;Time;Self;%\n",
                                                   "Update;1;100;70;100\n", "Scripting Update;1;30;30;30\n"}));
    log.infos.clear();
    page.draw(context, 0);
    EXPECT_TRUE(log.infos.empty());
}

TEST(StatsPagesTest, TableRowsJoinTheColumnsLineByLine)
{
    struct Case
    {
        const char* labels;
        const char* values;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"h\na\n  b\n    c\n", "\n    1   20\n    2    3\n  100  4000\n", {"h;", "a;1;20", "b;2;3", "c;100;4000"}},
        // A last line without its line end still comes out.
        {"x\ny", "1\n2", {"x;1", "y;2"}},
        {"", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfilerStats::formatTable(c.labels, c.values), c.rows) << c.labels;
}

TEST(StatsPagesTest, TheGpuPageKeepsTheProfilerActive)
{
    GpuProfiler profiler;
    GpuProfilerStats page(profiler);
    RenderContext context;
    std::string labels;
    std::string values;
    page.buildTexts(labels, values);
    EXPECT_EQ(labels, "Engine GPU Profiler\n\nLabels\n");
    EXPECT_EQ(values, "\n\nCount     Time     Self     %\n");
    for (uint32_t frame = 0; frame < 10; ++frame) {
        profiler.beginFrame();
        EXPECT_TRUE(profiler.isActive()) << frame;
        page.draw(context, 0);
        profiler.endFrame();
    }
}

namespace
{
using ScriptStatsTest = test::LuaSystemTest;
} // namespace

TEST_F(ScriptStatsTest, TheScriptMemoryMaximumNeverFalls)
{
    g_now = 0;
    Profiler profiler(&testClock);
    profiler.getValuesText();
    profiler.beginFrame();
    timeSection(profiler, Profiler::ScriptingUpdate, 16 * 50);
    timeSection(profiler, Profiler::ScriptingRender, 16 * 25);
    profiler.endFrame();
    LuaProfilerStats page(profiler);

    struct Step
    {
        const char* chunk;
        bool grows;
    };
    const Step steps[] = {
        {"", false},
        {"big = {} for i = 1, 300000 do big[i] = i end", true},
        {"big = nil collectgarbage() collectgarbage()", false},
        {"", false},
    };
    int32_t lastMax = 0;
    for (const Step& step : steps) {
        ASSERT_TRUE(run(step.chunk));
        const int32_t used = static_cast<int32_t>(system->getMemoryUsage() >> 10);
        std::string memory;
        std::string names;
        std::string values;
        page.buildTexts(system, memory, names, values);
        EXPECT_GE(page.getMaxMemoryKb(), lastMax) << step.chunk;
        EXPECT_GE(page.getMaxMemoryKb(), used) << step.chunk;
        if (step.grows) {
            EXPECT_GT(page.getMaxMemoryKb(), lastMax + 1000) << step.chunk;
        }
        EXPECT_EQ(memory, "Script Stats\n\nVM Memory Used " + std::to_string(used) + " KB Max " +
                              std::to_string(page.getMaxMemoryKb()) + " KB")
            << step.chunk;
        // The script sections took 75 microseconds on average.
        EXPECT_EQ(names, "Name\nTotal\n");
        EXPECT_EQ(values, "Samples     Time   %\n      0       75 100.00\n");
        lastMax = page.getMaxMemoryKb();
    }
    EXPECT_LT(static_cast<int32_t>(system->getMemoryUsage() >> 10), page.getMaxMemoryKb() - 1000);

    // A print request logs the listed functions once.
    system->getProfile().samples["update"] = 3;
    test::LogCapture log;
    page.m_printRequested = true;
    std::string memory, names, values;
    page.buildTexts(system, memory, names, values);
    page.buildTexts(system, memory, names, values);
    EXPECT_EQ(log.infos, (std::vector<std::string>{"update 3\n"}));
    EXPECT_FALSE(page.m_printRequested);
}

TEST(StatsPagesTest, TheSilentAudioDeviceShowsZerosAndNoSources)
{
    NullAudioDevice device;
    std::string counters;
    std::string sources = "stale";
    AudioStats::buildTexts(&device, counters, sources);
    EXPECT_EQ(counters, "Audio Stats\n\nSources 0 Max 0\nActive Sources 0 Max 0\nBuffers 0 Max 0\n"
                        "Streamed Buffers 0 Max 0\nBuffer memory    0.00 MB max:    0.00 MB\n");
    EXPECT_EQ(sources, "");
}

// Every page queues its text with the engine font, in opaque white whatever colour came before.
TEST_F(ScriptStatsTest, EveryPageDrawsThroughTheEngineFont)
{
    NullAudioDevice audio;
    IAudioDevice* previous = EngineManager::getInstance().getAudioDevice();
    EngineManager::getInstance().setAudioDevice(&audio);
    TextureFont font("", "");
    const std::string glyphs = test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/font/defaultFont.font");
    ASSERT_TRUE(font.loadGlyphFile(reinterpret_cast<const uint8_t*>(glyphs.data()), glyphs.size()));
    RenderContext context;
    context.font = &font;
    Profiler profiler;
    GpuProfiler gpu;
    std::vector<std::unique_ptr<StatsOverlay>> pages;
    pages.push_back(std::make_unique<FileManagerStats>());
    pages.push_back(std::make_unique<ProfilerStats>(profiler));
    pages.push_back(std::make_unique<GpuProfilerStats>(gpu));
    pages.push_back(std::make_unique<LuaProfilerStats>(profiler));
    pages.push_back(std::make_unique<AudioStats>());
    const std::vector<std::string> names = {"FileManager Stats", "profiler", "gpu", "scripting", "audio"};
    test::LogCapture quiet;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i]->getName(), names[i]);
        font.setTextColor(1.0f, 0.0f, 0.0f, 1.0f);
        font.setTextBold(true);
        pages[i]->draw(context, 0);
        ASSERT_FALSE(font.getText2DVertices().empty()) << names[i];
        EXPECT_EQ(font.getText2DVertices()[0].color, TextureFont::OpaqueWhite) << names[i];
        EXPECT_FALSE(font.getTextBold()) << names[i];
        font.flushText(context);
    }
    EngineManager::getInstance().setAudioDevice(previous);
}
