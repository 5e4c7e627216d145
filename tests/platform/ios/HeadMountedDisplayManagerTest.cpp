/*
 * Checks which display the manager hands to the renderer and when head tracking reports a pose.
 * The manager is one shared instance, so each test first creates a ManagerReset, whose destructor
 * shuts the manager down at the end. A registered and selected display supplies its own output;
 * with none, the manager mirrors the device's window. HeadTrackingDevice is given no display, so
 * the pose it reports comes from the one selected in the manager.
 */
#include "platform/ios/HeadMountedDisplayManager.h"

#include "base/render/Display2D.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/NullRenderWindow.h"
#include "platform/ios/HeadTrackingDevice.h"
#include "platform/ios/IHeadMountedDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A null device whose window the test chooses.
class WindowedDevice : public NullRenderDevice
{
public:
    using NullRenderDevice::setRenderWindow;
};

class OutputDisplay : public IHeadMountedDisplay
{
public:
    explicit OutputDisplay(IDisplay* output) : m_output(output) {}
    void update() override {}
    bool hasError() const override { return false; }
    const char* getName() const override { return "output"; }
    IDisplay* getOutputDisplay(IRenderDevice*) override { return m_output; }
    void deactivate() override {}
    void recenter() override {}
    bool getPose(float[3], float[3]) override { return false; }

private:
    // Borrowed, not owned. The test's output is a local and is destroyed before the manager drops
    // this display, so no destructor here may touch it.
    IDisplay* m_output;
};

// Works through its destructor, so the manager is also shut down when a failed ASSERT leaves the
// test early. Declare it first in a test: locals die in reverse order, which makes it the last to
// go.
struct ManagerReset
{
    ~ManagerReset() { HeadMountedDisplayManager::getInstance().shutdown(); }
};

// Without a head-mounted display the frame draws to a mirror of the render window, kept while
// the window keeps its size and remade at the new size after a resize.
TEST(HeadMountedDisplayManagerTest, TheMirrorFollowsTheWindowSize)
{
    ManagerReset reset;
    HeadMountedDisplayManager& manager = HeadMountedDisplayManager::getInstance();
    WindowedDevice device;
    EXPECT_EQ(manager.getDisplay(&device, 1.0f), nullptr) << "no window";
    EXPECT_EQ(manager.getDisplay(nullptr, 1.0f), nullptr) << "no device";

    NullRenderWindow small(640, 360);
    device.setRenderWindow(&small);
    // 640 by 360 is about 1.78, so the 1.5 read back shows that the ratio is the caller's argument
    // and not worked out from the window.
    IDisplay* first = manager.getDisplay(&device, 1.5f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(0), 640u);
    EXPECT_EQ(first->getHeight(0), 360u);
    EXPECT_EQ(first->getAspectRatio(0, false), 1.5f);
    EXPECT_EQ(first->getOutputMode(0), small.getOutputMode());
    // The new ratio of 2.0 has no effect while the size is unchanged; the kept mirror still
    // answers 1.5.
    EXPECT_EQ(manager.getDisplay(&device, 2.0f), first) << "same size, same mirror";
    EXPECT_EQ(first->getAspectRatio(0, false), 1.5f);

    NullRenderWindow large(1280, 720);
    device.setRenderWindow(&large);
    // The mirror is remade here, so "first" must not be used from now on. The pointers are not
    // compared, since a new object may reuse the old address.
    IDisplay* resized = manager.getDisplay(&device, 2.0f);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->getWidth(0), 1280u);
    EXPECT_EQ(resized->getHeight(0), 720u);
    EXPECT_EQ(resized->getAspectRatio(0, false), 2.0f);
    // The window was declared after the device and is destroyed before it, so the device must let
    // go of it first.
    device.setRenderWindow(nullptr);
}

TEST(HeadMountedDisplayManagerTest, AnActiveDisplayServesItsOwnOutput)
{
    ManagerReset reset;
    HeadMountedDisplayManager& manager = HeadMountedDisplayManager::getInstance();
    WindowedDevice device;
    NullRenderWindow window(64, 32);
    device.setRenderWindow(&window);
    DisplayMonitor output(window, 1.0f);
    // Ownership passes to the manager. Registering comes before selecting, which picks among the
    // displays registered so far.
    manager.registerDisplay(std::make_unique<OutputDisplay>(&output));
    manager.selectActiveDevice();
    // The device has a window, so a mirror would be possible; getting exactly this pointer shows
    // that the selected display goes first.
    EXPECT_EQ(manager.getDisplay(&device, 1.0f), &output);
    device.setRenderWindow(nullptr);
}
} // namespace

namespace
{
// A display that tracks at a fixed pose.
class TrackingDisplay : public OutputDisplay
{
public:
    TrackingDisplay() : OutputDisplay(nullptr) {}
    bool getPose(float translation[3], float rotation[3]) override
    {
        for (int i = 0; i < 3; ++i) {
            // Gives 1, 2 and 3, a different value per axis, so a mixed-up axis is noticed.
            translation[i] = 1.0f + static_cast<float>(i);
            rotation[i] = 0.5f;
        }
        return true;
    }
};

// Head tracking runs only with both "#active" and "#vr" set; otherwise it is off even with a
// tracking display: not available, no type, zero translation and rotation.
TEST(HeadTrackingDeviceTest, OnlyActiveWithVrTracks)
{
    ManagerReset reset;
    HeadMountedDisplayManager& manager = HeadMountedDisplayManager::getInstance();
    manager.registerDisplay(std::make_unique<TrackingDisplay>());
    manager.selectActiveDevice();
    const struct
    {
        bool active, vr, tracks;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        HeadTrackingDevice device(c.active, true, true, c.vr);
        device.update(16.0f);
        // Filled with -1, so the zeros expected without tracking must have been written by the
        // getters and cannot be left over.
        float t[3] = {-1.0f, -1.0f, -1.0f}, r[3] = {-1.0f, -1.0f, -1.0f};
        device.getTranslation(t[0], t[1], t[2]);
        device.getRotation(r[0], r[1], r[2]);
        EXPECT_EQ(device.isAvailable(), c.tracks) << c.active << c.vr;
        if (c.tracks) {
            EXPECT_STREQ(device.getType(), "HMD");
            EXPECT_EQ(t[2], 3.0f);
            EXPECT_EQ(r[0], 0.5f);
        } else {
            EXPECT_EQ(device.getType(), nullptr);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(t[i], 0.0f);
                EXPECT_EQ(r[i], 0.0f);
            }
        }
    }
}
} // namespace
