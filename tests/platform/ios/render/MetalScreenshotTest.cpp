// saveScreenshot from a script over the Metal device on the stand-in: the file holds what
// the window last presented (black before any presentation), and every refusal is a log
// line and false.
#include "base/render/NullRenderWindow.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/RenderWindowDesc.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/script/WorldScriptContext.h"
#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/ios/render/IOSMetalRenderWindow.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/uikit/UIScreen.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
class MetalScreenshotTest : public test::ScriptObjectTest
{
protected:
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        mtl::standin::reset();
        UIScreen::mainScreen().reset();
        RenderDeviceManager& devices = RenderDeviceManager::getInstance();
        devices.setMetalDeviceMaker([] { return std::make_unique<IOSMetalRenderDevice>(); });
        IRenderDevice* device = devices.createDevice(RENDER_DEVICE_METAL);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->init(false));
        RenderWindowDesc desc;
        desc.width = 640;
        desc.height = 480;
        window.reset(device->createRenderWindow(desc));
        ASSERT_NE(window, nullptr);
        WorldScriptContext::get().renderWindow = window.get();
    }
    void TearDown() override
    {
        WorldScriptContext::clear();
        window.reset();
        RenderDeviceManager::getInstance().releaseDevice();
        RenderDeviceManager::getInstance().setMetalDeviceMaker({});
        mtl::standin::reset();
        test::ScriptObjectTest::TearDown();
    }

    // Presents a frame whose top half is red and bottom half blue.
    void presentRedOverBlue()
    {
        auto& metal = static_cast<IOSMetalRenderWindow&>(*window);
        std::shared_ptr<mtl::Texture> texture = metal.getDrawableTexture();
        ASSERT_NE(texture, nullptr);
        const uint32_t w = window->getWidth(), h = window->getHeight();
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
                const bool top = y < h / 2;
                p[0] = top ? 0 : 255;
                p[1] = 0;
                p[2] = top ? 255 : 0;
                p[3] = 255;
            }
        // The drawable is private to the GPU: the frame arrives by a blit, as a renderer's would.
        MetalRenderDevice& device = metal.getDevice();
        std::shared_ptr<mtl::Buffer> staging = device.getMetalDeviceShared()->newBuffer(bgra.size(), 0);
        ASSERT_NE(staging, nullptr);
        std::memcpy(staging->contents(), bgra.data(), bgra.size());
        std::shared_ptr<mtl::CommandBuffer> commands = device.newCommandBuffer();
        ASSERT_NE(commands, nullptr);
        std::shared_ptr<mtl::BlitCommandEncoder> blit = commands->blitCommandEncoder();
        ASSERT_NE(blit, nullptr);
        blit->copyFromBufferToTexture(staging, 0, size_t(w) * 4, bgra.size(), mtl::Size{w, h, 1}, texture, 0, 0,
                                      mtl::Origin{});
        blit->endEncoding();
        commands->commit();
        window->present();
        mtl::standin::waitUntilGpuIdle();
    }

    // identify's "format width height channels" of the file.
    static std::string identify(const std::string& path)
    {
        return test::runCommand("identify -format '%m %w %h %[channels]' '" + path + "' 2>&1");
    }
    static std::string pixel(const std::string& path, uint32_t x, uint32_t y)
    {
        return test::runCommand("convert '" + path + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                                std::to_string(y) + "}]' info: 2>&1");
    }

    std::unique_ptr<IRenderWindow> window;
};
} // namespace

TEST_F(MetalScreenshotTest, BeforeAnyPresentationTheFileIsBlackNotHeapBytes)
{
    ASSERT_TRUE(test::haveTool("identify"));
    const std::string path = dir.file("shot.png");
    test::LogCapture log;
    ASSERT_TRUE(run("ok = saveScreenshot(DIR .. '/shot.png')"));
    EXPECT_TRUE(isTrue("ok == true"));
    EXPECT_EQ(log.infos, std::vector<std::string>{"Info: Wrote file '" + path + "'\n"});
    const std::string size = std::to_string(window->getWidth()) + " " + std::to_string(window->getHeight());
    EXPECT_EQ(identify(path), "PNG " + size + " srgb");
    // The brightest sample of every channel is 0.
    EXPECT_EQ(test::runCommand("convert '" + path + "' -format '%[fx:maxima]' info: 2>&1"), "0");
}

TEST_F(MetalScreenshotTest, TheFileHoldsThePresentedFrameTopRowFirst)
{
    ASSERT_TRUE(test::haveTool("convert"));
    presentRedOverBlue();
    const std::string path = dir.file("frame.png");
    ASSERT_TRUE(run("ok = saveScreenshot(DIR .. '/frame.png')"));
    EXPECT_TRUE(isTrue("ok == true"));
    EXPECT_EQ(identify(path).substr(0, 4), "PNG ");
    EXPECT_EQ(pixel(path, 0, 0), "srgb(255,0,0)");
    EXPECT_EQ(pixel(path, window->getWidth() - 1, window->getHeight() - 1), "srgb(0,0,255)");
}

TEST_F(MetalScreenshotTest, RefusalsLogTheFileAndAnswerFalse)
{
    // A plain file where a folder should be: nothing can be created under it.
    ASSERT_TRUE(test::writeFile(dir.file("plain"), "x"));
    // A window without rows would size an empty buffer for a header that names pixels.
    NullRenderWindow empty(0, 480);
    const struct
    {
        const char* name;
        IRenderWindow* window;
    } cases[] = {
        {"plain/shot.png", window.get()},
        {"shot.bmp", window.get()},
        {"nowindow.png", nullptr},
        {"empty.png", &empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorldScriptContext::get().renderWindow = c.window;
        const std::string path = dir.file(c.name);
        test::LogCapture log;
        ASSERT_TRUE(run(std::string("ok = saveScreenshot(DIR .. '/") + c.name + "')"));
        EXPECT_TRUE(isTrue("ok == false"));
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors.back(), "Error: could not write file '" + path + "'\n");
        EXPECT_TRUE(log.infos.empty());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// An off-screen capture through the engine's own view step on the stand-in: the targets are
// cleared to the script's colour and read back, and a side past the device's 8192 makes nothing.
TEST_F(MetalScreenshotTest, RenderScreenshotReadsTheClearedTargetBack)
{
    ASSERT_TRUE(test::haveTool("convert"));
    IRenderDevice* device = RenderDeviceManager::getInstance().getDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getMaxTextureSize(), 8192u);
    SceneRenderer renderer(device, nullptr, 25, 1.0f, 1.0f);
    Camera camera("camera", false, 1.0f, 0.1f, 100.0f, 1.0f);
    renderer.setDefaultCamera(&camera);
    WorldScriptContext::set(&renderer);

    test::LogCapture log;
    ASSERT_TRUE(run("ok = renderScreenshot(DIR .. '/green.png', 32, 16, 2, 'raw', 1, 0, 1, 0, 1, 0, 0, false, 0)"));
    EXPECT_TRUE(isTrue("ok == true"));
    const std::string path = dir.file("green.png");
    EXPECT_EQ(identify(path), "PNG 32 16 srgb");
    EXPECT_EQ(pixel(path, 0, 0), "srgb(0,255,0)");
    EXPECT_EQ(pixel(path, 31, 15), "srgb(0,255,0)");
    // No program source is installed here, so only program loads may fail.
    for (const std::string& error : log.errors)
        EXPECT_EQ(error.find("screenshot"), std::string::npos) << error;

    ASSERT_TRUE(run("big = renderScreenshot(DIR .. '/big.png', 8193, 16, 2, 'raw', 1, 0, 1, 0, 1, 0, 0, false, 0)"));
    EXPECT_TRUE(isTrue("big == false"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.png")));
    WorldScriptContext::get().sceneRenderer = nullptr;
}
