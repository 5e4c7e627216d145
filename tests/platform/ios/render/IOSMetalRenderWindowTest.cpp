#include "platform/ios/render/IOSMetalRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderWindowEventListener.h"
#include "base/render/NullConsoleDevice.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/RenderWindowDesc.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class Listener : public IRenderWindowEventListener
{
public:
    std::vector<int32_t> states;
    void onFocusChanged(int32_t state) override { states.push_back(state); }
    void onRenderWindowChanged() override {}
    void onRenderWindowClose() override {}
};

class IOSMetalRenderWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mtl::standin::reset();
        UIScreen::mainScreen().reset();
        device = std::make_unique<IOSMetalRenderDevice>();
        ASSERT_TRUE(device->init(false));
        RenderWindowDesc desc;
        desc.width = 640;
        desc.height = 480;
        window.reset(device->createRenderWindow(desc));
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        window.reset();
        device.reset();
        mtl::standin::reset();
    }
    std::unique_ptr<IOSMetalRenderDevice> device;
    std::unique_ptr<IRenderWindow> window;
};

TEST_F(IOSMetalRenderWindowTest, CoversTheScreenWithABgraBackBuffer)
{
    uint32_t w = 0, h = 0;
    device->getDesktopMode(w, h);
    EXPECT_EQ(window->getWidth(), w);
    EXPECT_EQ(window->getHeight(), h);
    EXPECT_EQ(window->getClientWidth(), w);
    EXPECT_EQ(window->getBackBufferFormat(), uint32_t{PF_BYTE_BGRA32});
    EXPECT_EQ(window->getBackBufferSize(0), w * h * 4);
    EXPECT_EQ(window->getBackBufferSize(PF_BYTE_RGB24), w * h * 3);
    window->setMode(100, 100);
    EXPECT_EQ(window->getWidth(), w) << "the screen decides the size";
    std::vector<uint8_t> pixels(window->getBackBufferSize(0));
    EXPECT_FALSE(window->readBackBuffer(pixels.data(), 0, 0));
}

// Each present waits for the one before to complete on the GPU: five frames neither hang nor
// run ahead of the completions.
TEST_F(IOSMetalRenderWindowTest, PresentsPaceTheFrames)
{
    const uint32_t before = device->getFrameCounter();
    for (int i = 0; i < 5; ++i)
        window->present();
    EXPECT_EQ(device->getFrameCounter(), before + 5);
    EXPECT_EQ(static_cast<IOSMetalRenderWindow&>(*window).getPresentedFrames(), 5u);
    // The fifth presentation's completion may still be on its way.
    EXPECT_GE(device->getCompletedFrame() + 1, before + 4);
}

TEST_F(IOSMetalRenderWindowTest, ListenersHearEachFocusChangeOncePerAdding)
{
    Listener listener;
    window->addEventListener(&listener);
    window->addEventListener(&listener);
    window->addEventListener(nullptr);
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    metalWindow.notifyFocusChanged(true);
    metalWindow.notifyFocusChanged(false);
    EXPECT_EQ(listener.states, (std::vector<int32_t>{IRenderWindowEventListener::FocusGained,
                                                     IRenderWindowEventListener::FocusGained,
                                                     IRenderWindowEventListener::FocusLost,
                                                     IRenderWindowEventListener::FocusLost}));
}

TEST(RenderDeviceMakerTest, MetalComesFromTheInstalledMakerOnly)
{
    mtl::standin::reset();
    RenderDeviceManager holder;
    EXPECT_NE(dynamic_cast<NullConsoleDevice*>(holder.createDevice(RENDER_DEVICE_METAL)), nullptr)
        << "without a maker";
    holder.setMetalDeviceMaker([] { return std::make_unique<IOSMetalRenderDevice>(); });
    EXPECT_NE(dynamic_cast<IOSMetalRenderDevice*>(holder.createDevice(RENDER_DEVICE_METAL)), nullptr);
    EXPECT_STREQ(holder.getDriverName(), "Metal");
    EXPECT_NE(dynamic_cast<NullConsoleDevice*>(holder.createDevice(RENDER_DEVICE_NULL)), nullptr)
        << "the server's type";
    holder.setMetalDeviceMaker({});
    EXPECT_NE(dynamic_cast<NullConsoleDevice*>(holder.createDevice(RENDER_DEVICE_METAL)), nullptr)
        << "maker removed";
    holder.releaseDevice();
    mtl::standin::reset();
}
} // namespace
