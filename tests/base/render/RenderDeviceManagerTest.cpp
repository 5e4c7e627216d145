/*
 * Checks which device a RenderDeviceManager hands out for a requested type, and what screen size
 * that device then reports. Bounds and a scale become whole pixels in
 * NativeScreenSize::fromBounds(), and createDevice() passes them on to the device's display modes
 * and windows. The Metal type uses that size, while the OpenGL type answers one pixel. The fixture
 * gives each of its tests a new manager, so none sees a device left by another.
 */
#include "base/3d/PixelFormatUtil.h"
#include "base/render/IRenderWindow.h"
#include "base/render/NativeScreenSize.h"
#include "base/render/NullConsoleDevice.h"
#include "base/render/RenderDeviceManager.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
class RenderDeviceManagerTest : public ::testing::Test
{
protected:
    RenderDeviceManager holder;
};
} // namespace

TEST_F(RenderDeviceManagerTest, StartsWithoutDeviceAsNull)
{
    EXPECT_EQ(holder.getDevice(), nullptr);
    EXPECT_EQ(holder.getDeviceType(), RENDER_DEVICE_NULL);
    EXPECT_STREQ(holder.getDriverName(), "NULL");
}

TEST_F(RenderDeviceManagerTest, EveryTypeMakesTheConsoleDeviceAndKeepsTheRequestedType)
{
    const struct
    {
        // Held as an integer so that values without a driver name, 7, 8 and -1, can be tried too.
        // They still make a device, and the manager still reports the number it was asked for.
        int32_t type;
        const char* driverName;
    } cases[] = {{0, "OpenGL"}, {1, "Direct 3D 11"}, {2, "GNM"},     {3, "NVN"},     {4, "Metal"},
                 {5, "Vulkan"}, {6, "NULL"},         {7, "Unknown"}, {8, "Unknown"}, {-1, "Unknown"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        IRenderDevice* device = holder.createDevice(static_cast<RenderDeviceType>(c.type));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(holder.getDevice(), device);
        EXPECT_NE(dynamic_cast<NullConsoleDevice*>(device), nullptr);
        EXPECT_EQ(holder.getDeviceType(), c.type);
        EXPECT_STREQ(holder.getDriverName(), c.driverName);
    }
    // Releasing does not bring back the starting state: the driver name is now "Unknown", whereas
    // a new manager answers "NULL".
    holder.releaseDevice();
    EXPECT_EQ(holder.getDevice(), nullptr);
    EXPECT_STREQ(holder.getDriverName(), "Unknown");
}

TEST_F(RenderDeviceManagerTest, MetalTakesTheGivenScreenSizeOtherTypesOnePixel)
{
    RenderWindowDesc desc;
    uint32_t w = 0, h = 0;
    // The caller's main screen: a landscape phone of 844 x 390 points at scale 3.
    IRenderDevice* metal = holder.createDevice(RENDER_DEVICE_METAL, NativeScreenSize::fromBounds(844.0f, 390.0f, 3.0f));
    metal->getDisplayMode(0, w, h);
    EXPECT_EQ(w, 2532u);
    EXPECT_EQ(h, 1170u);
    metal->getDesktopMode(w, h);
    EXPECT_EQ(w, 2532u);
    EXPECT_EQ(h, 1170u);
    EXPECT_EQ(metal->getNumDisplayModes(), 1u);
    std::unique_ptr<IRenderWindow> window(metal->createRenderWindow(desc));
    EXPECT_EQ(window->getWidth(), 2532u);
    EXPECT_EQ(window->getClientHeight(), 1170u);
    EXPECT_EQ(window->getBackBufferSize(PF_BYTE_BGRA32), 2532u * 1170u * 4u);

    // Portrait bounds are turned to landscape and the scale 2.6 is cut to 2, giving 844 * 2 = 1688
    // by 390 * 2 = 780. Mode index 3 is answered with the screen size just as index 0 is.
    holder.createDevice(RENDER_DEVICE_METAL, NativeScreenSize::fromBounds(390.0f, 844.0f, 2.6f))->getDisplayMode(3, w, h);
    EXPECT_EQ(w, 1688u);
    EXPECT_EQ(h, 780u);

    IRenderDevice* opengl = holder.createDevice(RENDER_DEVICE_OPENGL, NativeScreenSize::fromBounds(844.0f, 390.0f, 3.0f));
    opengl->getDesktopMode(w, h);
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    window.reset(opengl->createRenderWindow(desc));
    EXPECT_EQ(window->getWidth(), 1u);
}

TEST(NativeScreenSizeTest, LandscapeSidesTimesTheWholeScale)
{
    const float nan = std::nanf("");
    // The longer side becomes the width. The scale is cut to a whole number but the side is not,
    // so 375.5 * 2 gives 751. A scale of 0.5 is cut to 0, and a negative scale or a NaN in either
    // place makes both sides 0. A product too large for 32 bits stops at the maximum, while the
    // other side keeps its own result of 30.
    const struct
    {
        float width, height, scale;
        uint32_t expectedWidth, expectedHeight;
    } cases[] = {
        {844, 390, 3, 2532, 1170},  {390, 844, 3, 2532, 1170}, {844, 390, 2.6f, 1688, 780},
        {375.5f, 667, 2, 1334, 751}, {844, 390, 0.5f, 0, 0},    {844, 390, -3, 0, 0},
        {844, 390, nan, 0, 0},       {nan, 390, 3, 0, 0},    {1e30f, 10, 3, 0xFFFFFFFFu, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " @" << c.scale);
        const NativeScreenSize size = NativeScreenSize::fromBounds(c.width, c.height, c.scale);
        EXPECT_EQ(size.width, c.expectedWidth);
        EXPECT_EQ(size.height, c.expectedHeight);
    }
}
