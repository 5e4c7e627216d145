#include "platform/ios/HeadMountedDisplayManager.h"

#include "base/render/Display2D.h"
#include "base/render/NullRenderDevice.h"
#include "base/render/NullRenderWindow.h"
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
    IDisplay* m_output;
};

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
    IDisplay* first = manager.getDisplay(&device, 1.5f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(0), 640u);
    EXPECT_EQ(first->getHeight(0), 360u);
    EXPECT_EQ(first->getAspectRatio(0, false), 1.5f);
    EXPECT_EQ(first->getOutputMode(0), small.getOutputMode());
    EXPECT_EQ(manager.getDisplay(&device, 2.0f), first) << "same size, same mirror";
    EXPECT_EQ(first->getAspectRatio(0, false), 1.5f);

    NullRenderWindow large(1280, 720);
    device.setRenderWindow(&large);
    IDisplay* resized = manager.getDisplay(&device, 2.0f);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->getWidth(0), 1280u);
    EXPECT_EQ(resized->getHeight(0), 720u);
    EXPECT_EQ(resized->getAspectRatio(0, false), 2.0f);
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
    manager.registerDisplay(std::make_unique<OutputDisplay>(&output));
    manager.selectActiveDevice();
    EXPECT_EQ(manager.getDisplay(&device, 1.0f), &output);
    device.setRenderWindow(nullptr);
}
} // namespace
