/*
 * Drives the GPU profiler without a GPU. A fake device hands out queries, and its command buffer
 * copies a counter that the tests move by hand into each query as it ends, so every expected time
 * is known exactly. Tests that measure sections ask for a report before their first frame, because
 * the profiler measures only for a limited number of frames after a request. Results come back two
 * frames late, so such a test needs at least three frames before it can check a filled report.
 */
#include "base/profiler/GpuProfiler.h"

#include "base/render/NullCommandBuffer.h"
#include "base/render/NullRenderDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A query that holds the GPU time written into it.
struct StampQuery : IRenderQuery
{
    uint64_t stamp = 0;
    // A separate flag, because 0 is a valid stamp: the device's counter starts there.
    bool written = false;
};

// Writes the device's current GPU time into every query that ends.
class StampingCommandBuffer : public NullCommandBuffer
{
public:
    // Bound by reference, so the tests can simply change the device's counter and the next ending
    // query sees the new value.
    explicit StampingCommandBuffer(const uint64_t& gpuTime) : m_gpuTime(gpuTime) {}
    void endQuery(IRenderQuery* query) override
    {
        // The cast relies on QueryDevice being the source of the queries, as it creates nothing
        // but StampQuery objects.
        auto* stamp = static_cast<StampQuery*>(query);
        stamp->stamp = m_gpuTime;
        stamp->written = true;
    }

private:
    const uint64_t& m_gpuTime;
};

// Device that records which queries were asked for and answers them from their stamps. Its command
// buffer refers to its own gpuTime, so a copied device would still read the counter of the
// original.
class QueryDevice : public NullRenderDevice
{
public:
    std::unique_ptr<IRenderQuery> createRenderQuery(int32_t type) override
    {
        kinds.push_back(type);
        auto query = std::make_unique<StampQuery>();
        // The caller owns the query; this raw pointer may dangle once the caller lets go of it.
        // The tests use only the number of entries.
        queries.push_back(query.get());
        return query;
    }
    bool getQueryResult(IRenderQuery* query, bool, uint64_t& result) override
    {
        auto* stamp = static_cast<StampQuery*>(query);
        // A query that has not ended yet reports no result, and so does every query while the test
        // sets unreadable.
        if (!stamp->written || unreadable)
            return false;
        result = stamp->stamp;
        return true;
    }
    ICommandBuffer* getMainCommandBuffer() override { return &commands; }

    uint64_t gpuTime = 0;
    bool unreadable = false;
    std::vector<int32_t> kinds;
    std::vector<StampQuery*> queries;
    StampingCommandBuffer commands{gpuTime};
};

std::string row(uint32_t count, uint32_t total, uint32_t self, double share)
{
    char text[64];
    snprintf(text, sizeof(text), "%5u %8u %8u   %3.0f\n", count, total, self, share);
    return text;
}

// Indices into the profiler's own label table; the label texts expected below belong to these
// numbers.
constexpr uint32_t ShadingPass = 4;
constexpr uint32_t Bloom = 16;
constexpr uint32_t PostFx = 15;
} // namespace

// A request keeps the profiler measuring in the next five frames, and no longer.
TEST(GpuProfilerTest, ARequestKeepsItActiveForFiveFrames)
{
    struct Case
    {
        uint32_t framesAfterRequest;
        bool active;
    };
    // Covers both sides of the limit: with the request in frame F, frame F + 5 still measures and
    // F + 6 no longer does.
    const Case cases[] = {{1, true}, {2, true}, {5, true}, {6, false}, {7, false}};
    for (const Case& c : cases) {
        GpuProfiler profiler;
        profiler.beginFrame();
        EXPECT_FALSE(profiler.isActive());
        profiler.getValuesText(); // during frame F
        for (uint32_t i = 0; i < c.framesAfterRequest; ++i)
            profiler.beginFrame();
        EXPECT_EQ(profiler.isActive(), c.active) << c.framesAfterRequest;
    }
}

// Each report reads the frame slot filled two frames before; times are query differences.
TEST(GpuProfilerTest, ReportsReadTheSlotOfTwoFramesEarlier)
{
    QueryDevice device;
    GpuProfiler profiler;
    profiler.setRenderDevice(&device);
    // Starts the measuring before frame 1; the report calls at the end of each pass then renew the
    // request.
    profiler.getLabelsText();
    struct Expected
    {
        std::string labels;
        std::string values;
    };
    std::vector<Expected> reports;
    for (uint32_t frame = 1; frame <= 6; ++frame) {
        profiler.beginFrame();
        ASSERT_TRUE(profiler.isActive());
        // The shading pass takes 100 * frame units, bloom inside the post-fx 10 * frame.
        profiler.beginSection(ShadingPass);
        device.gpuTime += 100 * frame;
        profiler.endSection(ShadingPass);
        profiler.beginSection(PostFx);
        profiler.beginSection(Bloom);
        device.gpuTime += 10 * frame;
        profiler.endSection(Bloom);
        // Time spent in the post-fx outside bloom, so that its total and its self time differ.
        device.gpuTime += 10 * frame;
        profiler.endSection(PostFx);
        profiler.endFrame();
        reports.push_back({profiler.getLabelsText(), profiler.getValuesText()});
    }
    // Frames 1 and 2 read slots nothing had filled yet.
    EXPECT_EQ(reports[0].labels, "");
    EXPECT_EQ(reports[1].values, "");
    for (uint32_t frame = 3; frame <= 6; ++frame) {
        const uint32_t measured = frame - 2;
        // For frame 3 the report shows frame 1: shading 100, post-fx 20 with 10 of its own, and
        // bloom 10. The top-level sum is 120, so the shares are 83 and 17; bloom has 50 as half of
        // its parent.
        const uint32_t shading = 100 * measured, bloom = 10 * measured, postFx = 20 * measured;
        const double sum = shading + postFx;
        EXPECT_EQ(reports[frame - 1].labels, "Shading Pass\nScreen Space Color Processing\n  Bloom\n") << frame;
        EXPECT_EQ(reports[frame - 1].values, row(1, shading, shading, 100.0 * shading / sum) +
                                                 row(1, postFx, postFx - bloom, 100.0 * postFx / sum) +
                                                 row(1, bloom, bloom, 50))
            << frame;
    }
    // Two time stamps per call and slot, made once and kept.
    EXPECT_EQ(device.queries.size(), 3u * 3u * 2u);
    for (int32_t kind : device.kinds)
        EXPECT_EQ(kind, GpuProfiler::TimestampQuery);
    profiler.setRenderDevice(nullptr);
}

TEST(GpuProfilerTest, UnreadableQueriesAndTheNullDeviceAddNothing)
{
    struct Case
    {
        const char* name;
        bool nullDevice;
        bool unreadable;
    };
    // Two ways to have no times: queries that never give a result, and a device without real
    // queries. Both must still list the section with its two calls.
    for (const Case& c : {Case{"unreadable queries", false, true}, Case{"the null device", true, false}}) {
        QueryDevice queries;
        NullRenderDevice null;
        queries.unreadable = c.unreadable;
        GpuProfiler profiler;
        profiler.setRenderDevice(c.nullDevice ? static_cast<IRenderDevice*>(&null) : &queries);
        profiler.getLabelsText();
        std::string values;
        // The third report is the first that reads a filled slot, that of the first pass.
        for (uint32_t frame = 0; frame < 3; ++frame) {
            profiler.beginFrame();
            for (uint32_t call = 0; call < 2; ++call) {
                profiler.beginSection(ShadingPass);
                // Moves the clock, so a time that was read by mistake would show up as something
                // other than 0.
                queries.gpuTime += 500;
                profiler.endSection(ShadingPass);
            }
            profiler.endFrame();
            values = profiler.getValuesText();
        }
        EXPECT_EQ(profiler.getLabelsText(), "Shading Pass\n") << c.name;
        // With a sum of 0 the share is printed as 0 and not as the result of a division by zero.
        EXPECT_EQ(values, row(2, 0, 0, 0)) << c.name;
        profiler.setRenderDevice(nullptr);
    }
}

TEST(GpuProfilerTest, NestingPastTheStackIsNotRecorded)
{
    QueryDevice device;
    GpuProfiler profiler;
    profiler.setRenderDevice(&device);
    profiler.getLabelsText();
    profiler.beginFrame();
    // 127 levels are recorded and 3 are not. The ends of those 3 must not close recorded levels,
    // otherwise the shading pass below would not come out at depth 0 without a parent.
    for (uint32_t i = 0; i < 130; ++i)
        profiler.beginSection(Bloom);
    for (uint32_t i = 0; i < 130; ++i)
        profiler.endSection(Bloom);
    profiler.beginSection(ShadingPass);
    profiler.endSection(ShadingPass);
    // Read before endFrame, so the slot asked for is the one this frame filled.
    EXPECT_EQ(profiler.getSection(Bloom).callCount[profiler.getFrameSlot()], 127u);
    EXPECT_EQ(profiler.getSection(ShadingPass).depth, 0u);
    EXPECT_EQ(profiler.getSection(ShadingPass).parent, GpuProfiler::NoParent);
    profiler.endFrame();
    profiler.setRenderDevice(nullptr);
}

TEST(GpuProfilerTest, ElapsedTimeModeMeasuresTheSecondLevel)
{
    QueryDevice device;
    GpuProfiler profiler;
    profiler.setTimestampMode(false);
    profiler.setRenderDevice(&device);
    profiler.getLabelsText();
    // The fake writes its clock into an ending query: 42 stands for the elapsed time.
    device.gpuTime = 42;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        profiler.beginFrame();
        profiler.beginSection(PostFx);
        profiler.beginSection(Bloom);
        profiler.endSection(Bloom);
        profiler.endSection(PostFx);
        profiler.endFrame();
    }
    EXPECT_EQ(profiler.getLabelsText(), "Screen Space Color Processing\n  Bloom\n");
    // The outer section reports 0 here, and with a parent time of 0 bloom's share is 0 as well.
    // Its 42 is taken as it stands, without subtracting a start stamp.
    EXPECT_EQ(profiler.getValuesText(), row(1, 0, 0, 0) + row(1, 42, 42, 0));
    // One elapsed-time query per call and slot.
    EXPECT_EQ(device.kinds, std::vector<int32_t>(6, GpuProfiler::ElapsedTimeQuery));
    profiler.setRenderDevice(nullptr);
}
