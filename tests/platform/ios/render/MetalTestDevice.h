#pragma once

// The phone's Metal device over the stand-in, with a window the tests can make, and the frame
// steps the window's presentation would take.

#include "base/render/NullRenderWindow.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <memory>

namespace test
{
class MetalTestDevice : public IOSMetalRenderDevice
{
public:
    int windowsMade = 0;

protected:
    IRenderWindow* createPlatformRenderWindow(RenderWindowDesc& desc) override
    {
        ++windowsMade;
        m_ownedWindow = std::make_unique<NullRenderWindow>(desc.width, desc.height);
        return m_ownedWindow.get();
    }

private:
    std::unique_ptr<NullRenderWindow> m_ownedWindow;
};

// A stand-in with its defaults and an initialised device for each test.
class MetalDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mtl::standin::reset();
        UIScreen::mainScreen().reset();
        device = std::make_unique<MetalTestDevice>();
        ASSERT_TRUE(device->init(false));
    }
    void TearDown() override
    {
        device.reset();
        mtl::standin::reset();
    }

    // The GPU has completed the given frame; the next frame begins without waiting.
    void nextFrame(uint32_t completed)
    {
        device->onFrameCompleted(completed);
        device->beginFrame();
    }
    void nextFrame() { nextFrame(device->getFrameCounter()); }

    std::unique_ptr<MetalTestDevice> device;
};
} // namespace test
