#include "base/profiler/Profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
uint64_t g_now = 0;

uint64_t testClock()
{
    return g_now;
}

// A profiler on the test's clock whose report was asked for once.
struct WatchedProfiler
{
    WatchedProfiler()
    {
        g_now = 0;
        profiler.getLabelsText();
    }

    // Opens the sections of the list one inside the other, spends the time in the innermost
    // and closes them again.
    void nest(std::vector<uint32_t> indices, uint64_t microseconds)
    {
        for (uint32_t index : indices)
            profiler.beginSection(index);
        g_now += microseconds;
        for (auto it = indices.rbegin(); it != indices.rend(); ++it)
            profiler.endSection(*it);
    }

    std::string values() { return profiler.getValuesText(); }
    std::string labels() { return profiler.getLabelsText(); }

    Profiler profiler{&testClock};
};

std::string row(uint32_t count, double total, double self, double share)
{
    char text[64];
    snprintf(text, sizeof(text), "%5u %8.0f %8.0f   %3.0f\n", count, total, self, share);
    return text;
}
} // namespace

TEST(ProfilerTest, NothingIsReportedBeforeTheFirstRequest)
{
    g_now = 0;
    Profiler profiler(&testClock);
    profiler.beginFrame();
    profiler.beginSection(Profiler::Update);
    g_now += 1600;
    profiler.endSection(Profiler::Update);
    profiler.endFrame();
    // The frame's own numbers stay as measured: no averaging ran.
    EXPECT_EQ(profiler.getEntry(Profiler::Update).totalTime, 1600u);
    EXPECT_EQ(profiler.getEntry(Profiler::Update).ringPosition, 0u);
    EXPECT_EQ(profiler.getLabelsText(), "");
    EXPECT_EQ(profiler.getValuesText(), "");
    // From the request on every frame reports.
    profiler.beginFrame();
    profiler.endFrame();
    EXPECT_EQ(profiler.getEntry(Profiler::Update).ringPosition, 1u);
}

// Each report shows the mean of the last 16 frames, a frame without the section included. A
// top-level share compares that mean with the frame's own sum.
TEST(ProfilerTest, TimesAreAveragedOverTheLastSixteenFrames)
{
    struct Case
    {
        const char* name;
        std::vector<uint64_t> frames; // microseconds per frame, 0 = the section did not run
        double reported;
        double share;
        bool listed;
    };
    const Case cases[] = {
        {"one frame after 15 without", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1600}, 100.0, 6.25, true},
        {"every frame", std::vector<uint64_t>(16, 1600), 1600.0, 100.0, true},
        {"the oldest drops out", {1600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32}, 2.0, 6.25, true},
        {"the first frame alone", {1600}, 100.0, 6.25, true},
        // Not run in the last frame: averaged, but not listed.
        {"not run last", {1600, 0}, 100.0, 0.0, false},
    };
    for (const Case& c : cases) {
        WatchedProfiler watched;
        for (uint64_t time : c.frames) {
            watched.profiler.beginFrame();
            if (time > 0)
                watched.nest({Profiler::Render}, time);
            watched.profiler.endFrame();
        }
        EXPECT_EQ(static_cast<double>(watched.profiler.getEntry(Profiler::Render).totalTime), c.reported) << c.name;
        if (c.listed) {
            EXPECT_EQ(watched.labels(), "Render\n") << c.name;
            EXPECT_EQ(watched.values(), row(1, c.reported, c.reported, c.share)) << c.name;
        } else {
            EXPECT_EQ(watched.labels(), "") << c.name;
            EXPECT_EQ(watched.values(), "") << c.name;
        }
    }
}

// Rows in the order of the first call, two blanks per level, shares of the parent for nested
// sections and of the sum of the top-level sections for those.
TEST(ProfilerTest, RowsShowNestingSelfTimeAndShares)
{
    struct Step
    {
        std::vector<uint32_t> nesting;
        uint64_t microseconds;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> frame;
        std::string labels;
        std::string values;
    };
    // Sixteen equal frames: the means are the frame's own times.
    const Case cases[] = {
        {"nested share of the parent",
         {{{Profiler::Update, Profiler::ScriptingUpdate}, 30}, {{Profiler::Update}, 70}},
         "Update\n  Scripting Update\n",
         row(2, 100, 70, 100) + row(1, 30, 30, 30)},
        {"top level shares of the frame sum",
         {{{Profiler::Render}, 75}, {{Profiler::Streaming}, 25}},
         "Render\nStreaming\n",
         row(1, 75, 75, 75) + row(1, 25, 25, 25)},
        {"two levels deep",
         {{{Profiler::Render, Profiler::ScriptingRender, 46u}, 10}},
         "Render\n  Scripting Render\n    Render Font\n",
         row(1, 10, 0, 100) + row(1, 10, 0, 100) + row(1, 10, 10, 100)},
        {"a frame sum of 0", {{{Profiler::Update}, 0}, {{Profiler::Render}, 0}}, "Update\nRender\n",
         row(1, 0, 0, 0) + row(1, 0, 0, 0)},
        {"a parent of 0", {{{Profiler::Update, Profiler::ScriptingUpdate}, 0}}, "Update\n  Scripting Update\n",
         row(1, 0, 0, 0) + row(1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        WatchedProfiler watched;
        for (uint32_t frame = 0; frame < ProfilerEntry::RingSize; ++frame) {
            watched.profiler.beginFrame();
            for (const Step& step : c.frame)
                watched.nest(step.nesting, step.microseconds);
            watched.profiler.endFrame();
        }
        EXPECT_EQ(watched.labels(), c.labels) << c.name;
        EXPECT_EQ(watched.values(), c.values) << c.name;
    }
}

// The stack holds 128 indices with the root: deeper sections are not recorded, and the ends
// of those still pair up, so the frame goes on correctly after them.
TEST(ProfilerTest, NestingPastTheStackIsNotRecorded)
{
    struct Case
    {
        uint32_t depth;
        uint32_t recordedCalls; // of the label that all levels use
    };
    for (const Case& c : {Case{127, 127}, Case{128, 127}, Case{130, 127}, Case{300, 127}}) {
        WatchedProfiler watched;
        watched.profiler.beginFrame();
        watched.nest(std::vector<uint32_t>(c.depth, 30u), 10);
        watched.nest({Profiler::Render}, 16);
        watched.profiler.endFrame();
        EXPECT_EQ(watched.profiler.getEntry(30).count, c.recordedCalls) << c.depth;
        const ProfilerEntry& render = watched.profiler.getEntry(Profiler::Render);
        EXPECT_EQ(render.depth, 0u) << c.depth;
        EXPECT_EQ(render.parent, Profiler::Root) << c.depth;
        EXPECT_EQ(render.count, 1u) << c.depth;
    }
}

TEST(ProfilerTest, LabelsAreTheEnginesTable)
{
    EXPECT_STREQ(Profiler::getLabel(0), "Game Root");
    EXPECT_STREQ(Profiler::getLabel(Profiler::Update), "Update");
    EXPECT_STREQ(Profiler::getLabel(Profiler::Render), "Render");
    EXPECT_STREQ(Profiler::getLabel(Profiler::SwapBuffers), "Swap Buffers");
    EXPECT_STREQ(Profiler::getLabel(Profiler::Streaming), "Streaming");
    EXPECT_STREQ(Profiler::getLabel(Profiler::ScriptingUpdate), "Scripting Update");
    EXPECT_STREQ(Profiler::getLabel(Profiler::ScriptingRender), "Scripting Render");
    EXPECT_STREQ(Profiler::getLabel(53), "Occluder Rendering");
    EXPECT_EQ(Profiler::getLabel(Profiler::Root), nullptr);
}
