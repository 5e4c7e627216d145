/*
 * The iOS Metal window is tested against a simulated GPU and screen: its size and formats, the
 * taking and returning of drawables, frame pacing, read-back and focus events. A frame takes a
 * drawable, by asking for its texture or by binding the back buffer, and present shows it; the
 * drawable returns to the pool once the GPU has completed the presentation. Tests pause and resume
 * the GPU to fix that moment, using a second thread when the main thread is itself waiting. The
 * GPU and screen state is shared by the process, so tests reset it before use and put it back
 * afterwards.
 */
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
#include "platform/ios/IOSKeyboard.h"
#include "platform/ios/IOSMetalView.h"
#include "platform/linux/uikit/UIScreen.h"
#include "platform/linux/uikit/UIWindow.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Records the focus states in the order they arrive, repeats included, so a test can check how
// often it was called.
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
        // Pauses, refused drawables and screen insets are global settings; clearing them here
        // keeps an earlier test from affecting this one.
        mtl::standin::reset();
        UIScreen::mainScreen().reset();
        device = std::make_unique<IOSMetalRenderDevice>();
        ASSERT_TRUE(device->init(false));
        RenderWindowDesc desc;
        desc.width = 640;
        desc.height = 480;
        // The device returns a raw pointer that the fixture then owns.
        window.reset(device->createRenderWindow(desc));
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // The window refers to its device, so it has to go first; the simulated Metal state is
        // cleared once neither uses it.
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
    // Format 0 means the window's own format, here 4 bytes per pixel; RGB24 takes 3. An area of
    // 2532 by 1170 gives 11,849,760 and 8,887,320 bytes.
    EXPECT_EQ(window->getBackBufferSize(0), w * h * 4);
    EXPECT_EQ(window->getBackBufferSize(PF_BYTE_RGB24), w * h * 3);
    // The requested mode is only remembered: getModeWidth and getModeHeight report it, while the
    // window and its layer keep the screen's size.
    window->setMode(100, 100);
    EXPECT_EQ(window->getWidth(), w) << "the screen decides the size";
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    EXPECT_EQ(metalWindow.getModeWidth(), 100u);
    EXPECT_EQ(metalWindow.getModeHeight(), 100u);
    EXPECT_EQ(metalWindow.getMetalLayer()->drawableWidth(), w);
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
        // Takes the frame's drawable; a present without one would not count as a presented frame.
        metalWindow.getDrawableTexture();
        window->present();
    }
    EXPECT_EQ(device->getFrameCounter(), before + 5);
    EXPECT_EQ(metalWindow.getPresentedFrames(), 5u);
    mtl::standin::waitUntilGpuIdle();
    // A frame completes under the number the counter had when it was presented, before the
    // increment. If the counter started at 1, the five frames are 1 to 5, the counter ends at 6
    // and the last completed frame is 5.
    EXPECT_EQ(device->getCompletedFrame(), before + 4) << "the fifth frame's presentation completed";
}

// The answers every Metal window shares, and the platform window's own.
TEST_F(IOSMetalRenderWindowTest, AnswersOfTheMetalWindow)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    // Asking through the base class checks the answers that code sees when it knows just the
    // common Metal window.
    MetalRenderWindow& base = metalWindow;
    EXPECT_TRUE(base.isInitialized());
    EXPECT_EQ(&base.getDevice(), device.get());
    EXPECT_EQ(base.getOutputMode(), 2u);
    EXPECT_EQ(base.getSampleCount(), 1u);
    EXPECT_EQ(base.windowQueryA(), 0u);
    EXPECT_TRUE(base.windowQueryB());
    EXPECT_EQ(base.windowQueryC(), 0u);
    EXPECT_EQ(base.getMetalPixelFormat(), mtl::PixelFormat::BGRA8Unorm);
    EXPECT_FALSE(base.isFullscreen()) << "the description's flag";
    uint32_t numerator = 0, denominator = 0;
    base.getRefreshRate(numerator, denominator);
    EXPECT_EQ(numerator, 60u);
    EXPECT_EQ(denominator, 1u);

    // The view owns the layer the window draws into; the keyboard sits in that view.
    EXPECT_EQ(base.getMetalLayer(), &metalWindow.getView().getLayer());
    EXPECT_EQ(base.getMetalLayer()->device(), device->getMetalDeviceShared());
    EXPECT_EQ(IOSKeyboard::getSharedInstance().getOwningView(), &metalWindow.getView());
    {
        // A second window takes the keyboard over into its own view. When it is destroyed at the
        // end of this block the owner becomes null; it does not go back to the fixture's window,
        // although that one still exists.
        RenderWindowDesc desc;
        desc.fullscreen = 1;
        IOSMetalRenderWindow fullscreen(*device, desc);
        EXPECT_TRUE(fullscreen.isFullscreen());
        EXPECT_EQ(IOSKeyboard::getSharedInstance().getOwningView(), &fullscreen.getView());
    }
    EXPECT_EQ(IOSKeyboard::getSharedInstance().getOwningView(), nullptr) << "no dangling view";
}

// Without a Metal device the layer has none: the window is not initialized and the device
// gives no window.
TEST(IOSMetalRenderWindowLayerTest, NoWindowWithoutAMetalDevice)
{
    mtl::standin::reset();
    UIScreen::mainScreen().reset();
    // Left without init on purpose, so the device has no Metal device to give to the layer.
    IOSMetalRenderDevice device;
    RenderWindowDesc desc;
    // The constructor itself succeeds and the failure shows in isInitialized; createRenderWindow
    // turns the same case into a null pointer.
    EXPECT_FALSE(IOSMetalRenderWindow(device, desc).isInitialized());
    EXPECT_EQ(device.createRenderWindow(desc), nullptr);
    mtl::standin::reset();
}

TEST(IOSMetalRenderWindowLayerTest, LayerFormatFollowsTheRequest)
{
    mtl::standin::reset();
    UIScreen::mainScreen().reset();
    IOSMetalRenderDevice device;
    ASSERT_TRUE(device.init(false));
    // Colour depth picks the format and the sRGB flag changes just the layer's variant: at 32 bits
    // the back buffer is reported as BGRA32 either way, while 16 bits gives a 5-6-5 format on both
    // sides.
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
        EXPECT_EQ(window.getMetalLayer()->pixelFormat(), c.layer) << c.colorBits;
        EXPECT_EQ(static_cast<uint32_t>(window.getMetalLayer()->pixelFormat()), c.layerNumber);
        EXPECT_FALSE(window.getMetalLayer()->framebufferOnly()) << "read-back blits from the presented texture";
        EXPECT_EQ(window.getMetalLayer()->drawableWidth(), window.getWidth());
        EXPECT_EQ(window.getMetalLayer()->drawableHeight(), window.getHeight());
        EXPECT_EQ(window.getBackBufferFormat(), c.backBuffer);
        EXPECT_EQ(window.getMetalPixelFormat(), c.layer);
    }
    mtl::standin::reset();
}

TEST(IOSMetalRenderWindowLayerTest, ClientAreaIsTheSafeArea)
{
    mtl::standin::reset();
    UIScreen::mainScreen().reset();
    IOSMetalRenderDevice device;
    ASSERT_TRUE(device.init(false));
    // Insets are in points, ordered top, left, bottom, right, and the screen has 3 pixels per
    // point. In the last row the left inset of 47 gives x = 141 and width 2532 - 141 = 2391; top
    // 10 and bottom 21 give y = 30 and height 1170 - 30 - 63 = 1077.
    const struct
    {
        UIEdgeInsets insets;
        int32_t x, y;
        uint32_t width, height;
    } cases[] = {{{}, 0, 0, 2532, 1170}, {{0, 47, 0, 47}, 141, 0, 2250, 1170}, {{10, 47, 21, 0}, 141, 30, 2391, 1077}};
    for (const auto& c : cases) {
        // Set before the window is built, so that its client area is worked out from these insets.
        UIScreen::mainScreen().setSafeAreaInsets(c.insets);
        RenderWindowDesc desc;
        IOSMetalRenderWindow window(device, desc);
        EXPECT_EQ(window.getClientX(), c.x);
        EXPECT_EQ(window.getClientY(), c.y);
        EXPECT_EQ(window.getClientWidth(), c.width);
        EXPECT_EQ(window.getWidth(), c.width);
        EXPECT_EQ(window.getClientHeight(), c.height);
        // The back buffer size follows the client area, not the larger layer: in the second row it
        // is 2250 * 1170 * 4 bytes.
        EXPECT_EQ(window.getBackBufferSize(0), c.width * c.height * 4);
        // The layer covers the whole screen.
        EXPECT_EQ(window.getMetalLayer()->drawableWidth(), 2532u);
        EXPECT_EQ(window.getMetalLayer()->drawableHeight(), 1170u);
        EXPECT_TRUE(window.getUIWindow().isKeyWindow());
        EXPECT_TRUE(window.getUIWindow().isVisible());
        EXPECT_NE(window.getUIWindow().getRootViewController(), nullptr);
        EXPECT_EQ(window.getView().getContentScale(), 3.0f);
        // The view is measured in points: 844 * 3 = 2532 pixels, the width of the layer.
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
        ASSERT_NE(metalWindow.getDrawableTexture(), nullptr) << "frame " << i;
        window->present();
    }
    EXPECT_EQ(metalWindow.getPresentedFrames(), 5u);
    // Drawables come back when the GPU completes the presentation, not when present returns, so
    // the count is steady only after this wait.
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(metalWindow.getMetalLayer()->drawablesOut(), 0u);

    // With drawables refused there is no texture, and the present that follows must leave the
    // count of shown frames at 5.
    mtl::standin::setRefuseDrawables(true);
    EXPECT_EQ(metalWindow.getDrawableTexture(), nullptr);
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 5u);
    mtl::standin::setRefuseDrawables(false);
}

// A drawable is taken anew only after a presentation; until then the frame keeps its own.
TEST_F(IOSMetalRenderWindowTest, ANewDrawableOnlyAfterAPresentation)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    const mtl::MetalLayer& layer = *metalWindow.getMetalLayer();
    // Before the first drawable acquireDrawable takes nothing and returns false; the first one
    // comes through getDrawableTexture. After a presentation acquireDrawable does take a new one,
    // as the end of this test shows.
    EXPECT_FALSE(metalWindow.acquireDrawable()) << "none taken, none shown";
    std::shared_ptr<mtl::Texture> first = metalWindow.getDrawableTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(metalWindow.acquireDrawable());
    // Asking again within the frame gives the same texture, and the count of one below shows that
    // no second drawable left the pool.
    EXPECT_EQ(metalWindow.getDrawableTexture(), first);
    EXPECT_EQ(layer.drawablesOut(), 1u);

    window->present();
    // Without this wait the shown drawable might still be out when the pool is counted.
    mtl::standin::waitUntilGpuIdle();
    EXPECT_EQ(layer.drawablesOut(), 0u) << "the shown drawable is back";
    EXPECT_TRUE(metalWindow.acquireDrawable());
    EXPECT_EQ(layer.drawablesOut(), 1u);
    EXPECT_NE(metalWindow.getDrawableTexture(), nullptr);
}

// With the pool empty the main thread waits; the GPU thread's completion of a presentation
// hands a drawable back while it does, and the frame's pass goes into it.
TEST_F(IOSMetalRenderWindowTest, BindingWaitsForTheGpuToFreeADrawable)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    mtl::MetalLayer& layer = *metalWindow.getMetalLayer();
    // Holding the whole pool leaves the window nothing to take until one of these is presented and
    // completed.
    std::shared_ptr<mtl::Drawable> held[mtl::MetalLayer::PoolSize];
    for (std::shared_ptr<mtl::Drawable>& d : held) {
        d = layer.nextDrawable();
        ASSERT_NE(d, nullptr);
    }
    ASSERT_EQ(layer.nextDrawable(), nullptr);

    // Paused before the commit, so that the presentation cannot complete before the main thread
    // has begun to wait.
    mtl::standin::pauseGpu();
    std::shared_ptr<mtl::CommandBuffer> shown = device->newCommandBuffer();
    ASSERT_NE(shown, nullptr);
    // Just one of the three is presented, so the texture check further down can tell exactly which
    // drawable the window received.
    layer.presentDrawable(*shown, held[1]);
    shown->commit();
    // The resume needs a thread of its own, because the main thread will be blocked inside
    // setBackBufferTarget.
    std::thread gpuResumer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mtl::standin::resumeGpu();
    });
    const auto start = std::chrono::steady_clock::now();
    const float green[4] = {0, 1, 0, 1};
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, green, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    const auto waited = std::chrono::steady_clock::now() - start;
    gpuResumer.join();
    // The 50 ms sleep may begin before the clock is read, so the lower bound is 40 ms. The upper
    // bound shows that the wait ended with a drawable and not by timing out.
    EXPECT_GE(waited, std::chrono::milliseconds(40));
    EXPECT_LT(waited, MetalRenderWindow::DrawableTimeout);
    EXPECT_EQ(metalWindow.getDrawableTexture(), held[1]->texture()) << "the freed drawable";

    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 1u);
    std::vector<uint8_t> pixels(window->getBackBufferSize(PF_BYTE_RGBA32));
    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, PF_BYTE_RGBA32));
    // Opaque green in RGBA order shows that the clear went into the drawable that was freed during
    // the wait.
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 0xFF, 0, 0xFF}));
}

// A drawable that never comes back ends the wait after the time-out with an error line: the
// frame goes without a back buffer and shows nothing, and later frames go on once the GPU runs.
TEST_F(IOSMetalRenderWindowTest, BindingGivesUpWhenNoDrawableComesBack)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    mtl::MetalLayer& layer = *metalWindow.getMetalLayer();
    mtl::standin::pauseGpu();
    std::shared_ptr<mtl::CommandBuffer> shown = device->newCommandBuffer();
    ASSERT_NE(shown, nullptr);
    // Every drawable of the pool hangs on this one command buffer; while the GPU is paused it
    // cannot complete, so none returns.
    for (size_t i = 0; i < mtl::MetalLayer::PoolSize; ++i) {
        std::shared_ptr<mtl::Drawable> d = layer.nextDrawable();
        ASSERT_NE(d, nullptr);
        layer.presentDrawable(*shown, d);
    }
    shown->commit();

    // Installed before the binding, so the line written on giving up is caught.
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    const float red[4] = {1, 0, 0, 1};
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, red, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    const auto waited = std::chrono::steady_clock::now() - start;
    // The limit is 1000 ms; 100 ms of tolerance keeps clock differences from failing the test, and
    // the 5 s bound catches a wait that does not give up.
    EXPECT_GE(waited, MetalRenderWindow::DrawableTimeout - std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: The Metal layer gave no drawable within 1000 ms.\n"}));

    mtl::standin::resumeGpu();
    // The frame got no drawable, so this present shows nothing even though the GPU runs again.
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 0u);
    std::vector<uint8_t> pixels(window->getBackBufferSize(0));
    EXPECT_FALSE(window->readBackBuffer(pixels.data(), 0, 0)) << "nothing was shown";
    // Lets the command buffer committed at the start complete and return its three drawables, so
    // the next frame can take one.
    mtl::standin::waitUntilGpuIdle();
    EXPECT_NE(metalWindow.getDrawableTexture(), nullptr);
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 1u);
}

TEST_F(IOSMetalRenderWindowTest, ReadBackGivesThePresentedFrame)
{
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    std::vector<uint8_t> pixels(window->getBackBufferSize(0));
    EXPECT_FALSE(window->readBackBuffer(pixels.data(), 0, 0)) << "nothing presented yet";

    // The frame's pass on the back buffer clears the drawable the present shows.
    const float red[4] = {1, 0, 0, 1};
    // No draw call is needed: the clear load action alone fills the drawable with red.
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, red, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    window->present();
    EXPECT_EQ(metalWindow.getPresentedFrames(), 1u);

    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, PF_BYTE_RGBA32));
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    // The last pixel is checked as well as the first, so a copy that stops early or clears part of
    // the area fails.
    EXPECT_EQ((std::vector<uint8_t>(pixels.end() - 4, pixels.end())), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, 0));
    // Format 0 keeps the window's BGRA order, so the same opaque red reads 0, 0, 0xFF, 0xFF.
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));

    // A paused GPU never copies: read-back gives up after about a second instead of hanging.
    mtl::standin::pauseGpu();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(window->readBackBuffer(pixels.data(), 0, 0));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound proves that the call did wait for the copy and did not fail at once.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
    mtl::standin::resumeGpu();
    // The GPU runs again by now, so the missing destination is what makes this call fail.
    EXPECT_FALSE(window->readBackBuffer(nullptr, 0, 0));
}

// A frame that takes the GPU longer than a second to draw is still read back: the copy's
// second begins once the presented frame has been drawn.
TEST_F(IOSMetalRenderWindowTest, ReadBackWaitsForAPresentedFrameStillDrawing)
{
    mtl::standin::pauseGpu();
    const float green[4] = {0, 1, 0, 1};
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, green, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    window->present();
    std::thread gpuResumer([] {
        // 1500 ms is longer than the copy's time limit of about a second; counted from the call,
        // that limit would expire before the frame was drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        mtl::standin::resumeGpu();
    });
    std::vector<uint8_t> pixels(window->getBackBufferSize(PF_BYTE_RGBA32));
    test::LogCapture log;
    const bool read = window->readBackBuffer(pixels.data(), 0, PF_BYTE_RGBA32);
    // Joined before the assertion: ASSERT_TRUE returns on failure, and destroying a thread that is
    // still joinable ends the process.
    gpuResumer.join();
    ASSERT_TRUE(read);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 0xFF, 0, 0xFF}));
}

// The monitor display clears the back buffer to opaque black when it binds its view.
TEST_F(IOSMetalRenderWindowTest, MonitorViewClearsTheBackBufferToBlack)
{
    // A red frame is shown first, so the black read back later must come from the monitor's clear
    // and not from an untouched buffer.
    const float red[4] = {1, 0, 0, 1};
    device->getMainCommandBuffer()->setBackBufferTarget(LOAD_ACTION_CLEAR, red, 0, 0, 0, 0, window->getWidth(),
                                                        window->getHeight());
    window->present();
    DisplayMonitor monitor(*window, 2.0f);
    // Binding the view takes the place of setBackBufferTarget for this frame; nothing is drawn
    // between it and the present.
    monitor.bindView(*device, 0, LOAD_ACTION_CLEAR);
    window->present();
    std::vector<uint8_t> pixels(window->getBackBufferSize(PF_BYTE_RGBA32));
    ASSERT_TRUE(window->readBackBuffer(pixels.data(), 0, PF_BYTE_RGBA32));
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 0xFF}));
}

TEST_F(IOSMetalRenderWindowTest, ListenersHearEachFocusChangeOncePerAdding)
{
    Listener listener;
    // Added twice, the listener is called twice per change; the null added after it is ignored and
    // does not break the notification.
    window->addEventListener(&listener);
    window->addEventListener(&listener);
    window->addEventListener(nullptr);
    auto& metalWindow = static_cast<IOSMetalRenderWindow&>(*window);
    metalWindow.notifyFocusChanged(true);
    metalWindow.notifyFocusChanged(false);
    // Both calls for one change come before those for the next: gained, gained, lost, lost.
    EXPECT_EQ(listener.states, (std::vector<int32_t>{IRenderWindowEventListener::FocusGained,
                                                     IRenderWindowEventListener::FocusGained,
                                                     IRenderWindowEventListener::FocusLost,
                                                     IRenderWindowEventListener::FocusLost}));
}

// Without an installed maker, a request for a Metal device falls back to the null console device.
// The maker is consulted for the Metal type alone, and installing an empty one restores the
// fallback.
TEST(RenderDeviceMakerTest, MetalComesFromTheInstalledMakerOnly)
{
    mtl::standin::reset();
    RenderDeviceManager holder;
    EXPECT_NE(dynamic_cast<NullConsoleDevice*>(holder.createDevice(RENDER_DEVICE_METAL)), nullptr)
        << "without a maker";
    holder.setMetalDeviceMaker([] { return std::make_unique<IOSMetalRenderDevice>(); });
    EXPECT_NE(dynamic_cast<IOSMetalRenderDevice*>(holder.createDevice(RENDER_DEVICE_METAL)), nullptr);
    // The driver name follows the device created last, here the one from the maker.
    EXPECT_STREQ(holder.getDriverName(), "Metal");
    EXPECT_NE(dynamic_cast<NullConsoleDevice*>(holder.createDevice(RENDER_DEVICE_NULL)), nullptr)
        << "the server's type";
    holder.setMetalDeviceMaker({});
    EXPECT_NE(dynamic_cast<NullConsoleDevice*>(holder.createDevice(RENDER_DEVICE_METAL)), nullptr)
        << "maker removed";
    // The holder owns the devices it returned, so it lets go of the current one before the Metal
    // state is reset.
    holder.releaseDevice();
    mtl::standin::reset();
}
} // namespace
