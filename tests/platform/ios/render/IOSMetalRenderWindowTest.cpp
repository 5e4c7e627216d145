#include "platform/ios/render/IOSMetalRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/Display2D.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IRenderWindowEventListener.h"
#include "base/render/RenderTargetSetDesc.h"
#include "base/render/NullConsoleDevice.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/RenderWindowDesc.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/linux/metal/MetalLayer.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/ios/IOSMetalView.h"
#include "platform/linux/uikit/UIScreen.h"
#include "platform/linux/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <chrono>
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
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    const uint32_t before = device->getFrameCounter();
    for (int i = 0; i < 5; ++i) {
        metalWindow.getBackBufferTexture();
        window->present();
    }
    EXPECT_EQ(device->getFrameCounter(), before + 5);
    EXPECT_EQ(metalWindow.getPresentedFrames(), 5u);
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(device->getCompletedFrame(), before + 4) << "the fifth frame's presentation completed";
}

TEST(IOSMetalRenderWindowLayerTest, LayerFormatFollowsTheRequest)
{
    mtl::standin::reset();
    UIScreen::mainScreen().reset();
    IOSMetalRenderDevice device;
    ASSERT_TRUE(device.init(false));
    const struct
    {
        uint32_t colorBits;
        uint8_t srgb;
        mtl::PixelFormat layer;
        uint32_t backBuffer;
        uint32_t layerNumber; // the framework's number of the layer format
    } cases[] = {{32, 0, mtl::PixelFormat::BGRA8Unorm, PF_BYTE_BGRA32, 80},
                 {32, 1, mtl::PixelFormat::BGRA8Unorm_sRGB, PF_BYTE_BGRA32, 81},
                 {16, 0, mtl::PixelFormat::B5G6R5Unorm, PF_R5G6B5, 40}};
    for (const auto& c : cases) {
        RenderWindowDesc desc;
        desc.colorBits = c.colorBits;
        desc.srgb = c.srgb;
        IOSMetalRenderWindow window(device, desc);
        EXPECT_EQ(window.getLayer().pixelFormat(), c.layer) << c.colorBits;
        EXPECT_EQ(static_cast<uint32_t>(window.getLayer().pixelFormat()), c.layerNumber);
        EXPECT_FALSE(window.getLayer().framebufferOnly()) << "read-back blits from the presented texture";
        EXPECT_EQ(window.getLayer().drawableWidth(), window.getWidth());
        EXPECT_EQ(window.getLayer().drawableHeight(), window.getHeight());
        EXPECT_EQ(window.getBackBufferFormat(), c.backBuffer);
    }
    mtl::standin::reset();
}

TEST(IOSMetalRenderWindowLayerTest, ClientAreaIsTheSafeArea)
{
    mtl::standin::reset();
    UIScreen::mainScreen().reset();
    IOSMetalRenderDevice device;
    ASSERT_TRUE(device.init(false));
    const struct
    {
        UIEdgeInsets insets;
        int32_t x, y;
        uint32_t width, height;
    } cases[] = {{{}, 0, 0, 2532, 1170}, {{0, 47, 0, 47}, 141, 0, 2250, 1170}, {{10, 47, 21, 0}, 141, 30, 2391, 1077}};
    for (const auto& c : cases) {
        UIScreen::mainScreen().setSafeAreaInsets(c.insets);
        RenderWindowDesc desc;
        IOSMetalRenderWindow window(device, desc);
        EXPECT_EQ(window.getClientX(), c.x);
        EXPECT_EQ(window.getClientY(), c.y);
        EXPECT_EQ(window.getClientWidth(), c.width);
        EXPECT_EQ(window.getWidth(), c.width);
        EXPECT_EQ(window.getClientHeight(), c.height);
        EXPECT_EQ(window.getBackBufferSize(0), c.width * c.height * 4);
        // The layer covers the whole screen.
        EXPECT_EQ(window.getLayer().drawableWidth(), 2532u);
        EXPECT_EQ(window.getLayer().drawableHeight(), 1170u);
        EXPECT_TRUE(window.getUIWindow().isKeyWindow());
        EXPECT_TRUE(window.getUIWindow().isVisible());
        EXPECT_NE(window.getUIWindow().getRootViewController(), nullptr);
        EXPECT_EQ(window.getView().getContentScale(), 3.0f);
        EXPECT_EQ(window.getView().getWidth(), 844.0f);
    }
    UIScreen::mainScreen().reset();
    mtl::standin::reset();
}

// Each frame takes a drawable of the pool of three; each comes back once shown, so frames go
// on past the pool's size.
TEST_F(IOSMetalRenderWindowTest, DrawablesComeBackOncePresented)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 0u) << "nothing bound, no frame shown";
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(metalWindow.getBackBufferTexture(), nullptr) << "frame " << i;
        window->present();
    }
    EXPECT_EQ(metalWindow.getPresentedFrames(), 5u);
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(metalWindow.getLayer().drawablesOut(), 0u);

    mtl::standin::setRefuseDrawables(true);
    EXPECT_EQ(metalWindow.getBackBufferTexture(), nullptr);
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 5u);
    mtl::standin::setRefuseDrawables(false);
}

TEST_F(IOSMetalRenderWindowTest, ReadBackGivesThePresentedFrame)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    std::vector<uint8_t> pixels(window->getBackBufferSize(0));
    EXPECT_FALSE(window->readBackBuffer(pixels.data(), 0, 0)) << "nothing presented yet";

    // The frame's pass on the back buffer clears the drawable the present shows.
    const float red[4] = {1, 0, 0, 1};
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, red, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 1u);

    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, PF_BYTE_RGBA32));
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ((std::vector<uint8_t>(pixels.end() - 4, pixels.end())), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, 0));
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));

    // A paused GPU never copies: read-back gives up after about a second instead of hanging.
    mtl::standin::pauseGpu();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(window->readBackBuffer(pixels.data(), 0, 0));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    mtl::standin::resumeGpu();
    EXPECT_FALSE(window->readBackBuffer(nullptr, 0, 0));
}

// The monitor display clears the back buffer to opaque black when it binds its view.
TEST_F(IOSMetalRenderWindowTest, MonitorViewClearsTheBackBufferToBlack)
{
    const float red[4] = {1, 0, 0, 1};
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, red, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    window->present();
    DisplayMonitor monitor(*window, 2.0f);
    monitor.bindView(*device, 0, LOAD_ACTION_CLEAR);
    window->present();
    std::vector<uint8_t> pixels(window->getBackBufferSize(PF_BYTE_RGBA32));
    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, PF_BYTE_RGBA32));
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 0xFF}));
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
