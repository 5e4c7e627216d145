/*
 * Checks the answers of a flat display and the commands of a monitor made from a window. The first
 * test passes rows of constructor arguments to a display whose frame and view steps are empty, so
 * the getters are judged on their own. The second takes a monitor through begin, bind, end view
 * and end frame on a recording device, then reads the recorded calls back. Binding the view has to
 * be the one step that leaves a call there.
 */
#include "base/render/Display2D.h"

#include "base/render/NullRenderWindow.h"
#include "base/render/RenderTargetSetDesc.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

namespace
{
// A flat display that records nothing of its own frames.
class FlatDisplay : public Display2D
{
public:
    using Display2D::Display2D;
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}
};

TEST(Display2DTest, AnswersWhatItWasMadeWith)
{
    // The aspect ratio is an input of its own: 800 / 600 is about 1.33 but that row passes 1.25,
    // so a display that worked it out from the size would fail.
    const struct
    {
        uint32_t width, height;
        float aspect;
        uint32_t mode;
        bool disabled;
    } cases[] = {{1280, 720, 16.0f / 9.0f, 1, false}, {800, 600, 1.25f, 2, true}, {1, 1, 0.0f, 0, false}};
    for (const auto& c : cases) {
        const FlatDisplay display(c.width, c.height, c.aspect, c.mode, c.disabled);
        EXPECT_EQ(display.getWidth(0), c.width);
        EXPECT_EQ(display.getHeight(0), c.height);
        EXPECT_EQ(display.getAspectRatio(0, true), c.aspect);
        EXPECT_EQ(display.getOutputMode(0), c.mode);
        EXPECT_EQ(display.isViewEnabled(0), !c.disabled);
        EXPECT_TRUE(display.isViewActive(0));
        EXPECT_EQ(display.getViewCount(), 1u);
        EXPECT_EQ(display.displayQueryA() + display.displayQueryB(), 0u);
        EXPECT_TRUE(display.displayQueryC());
        // Zeros are expected, so the arrays start at 9 to expose a getter that writes nothing.
        float position[4] = {9, 9, 9, 9};
        display.getViewPosition(position);
        float offset[4] = {9, 9, 9, 9};
        display.getEyeOffset(0.5f, offset);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(position[i], 0.0f);
            EXPECT_EQ(offset[i], 0.0f);
        }
        Matrix44 pose(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
        display.getViewOrientation(pose);
        // The diagonal of the 16 elements sits at 0, 5, 10 and 15, the multiples of 5.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pose.m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
}

// The monitor's views bind the window's back buffer at the size the window had when it was made.
TEST(Display2DTest, MonitorBindsTheBackBufferWithItsViewport)
{
    NullRenderWindow window(640, 360);
    test::RecordingRenderDevice device;
    // 640 / 360 is about 1.78, so an answer of 1.5 can only come from this argument.
    DisplayMonitor monitor(window, 1.5f);
    EXPECT_EQ(monitor.getWidth(0), 640u);
    EXPECT_EQ(monitor.getHeight(0), 360u);
    EXPECT_EQ(monitor.getAspectRatio(0, false), 1.5f);
    EXPECT_EQ(monitor.getOutputMode(0), window.getOutputMode());
    EXPECT_TRUE(monitor.isViewEnabled(0));
    monitor.beginFrame(device);
    monitor.bindView(device, 0, LOAD_ACTION_CLEAR);
    monitor.endView(device, 0);
    monitor.endFrame(device);
    const auto binds = device.commandBuffer.callsOf(test::RecordedCall::BackBufferTarget);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0]->slot, static_cast<uint32_t>(LOAD_ACTION_CLEAR));
    EXPECT_EQ((std::vector<uint32_t>(binds[0]->viewport, binds[0]->viewport + 4)),
              (std::vector<uint32_t>{0, 0, 640, 360}));
    EXPECT_EQ(device.commandBuffer.calls.size(), 1u) << "the frame steps record nothing";
}
} // namespace
