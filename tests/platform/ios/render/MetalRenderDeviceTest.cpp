#include "platform/ios/render/MetalBlendState.h"
#include "platform/ios/render/MetalCommandBuffer.h"
#include "platform/ios/render/MetalFeatureLimits.h"
#include "platform/ios/render/MetalShaderCompiler.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"

#include "base/render/IRenderWindow.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using test::MetalDeviceTest;
using test::MetalTestDevice;

TEST(MetalRenderDeviceInitTest, PrintsTheRenderSystemOrFailsWithoutAMetalDevice)
{
    mtl::standin::reset();
    {
        test::LogCapture log;
        MetalTestDevice device;
        ASSERT_TRUE(device.init(true));
        EXPECT_EQ(log.infos, (std::vector<std::string>{"Render System\n", "  Driver: Metal 2\n",
                                                       "  Device: Braxen Software GPU\n"}));
        EXPECT_TRUE(log.errors.empty());
        EXPECT_NE(device.getMainCommandBuffer(), nullptr);
        EXPECT_NE(device.getHeapManager(), nullptr);
        EXPECT_NE(device.getFence(), nullptr);
    }
    mtl::standin::setDefaultDeviceAvailable(false);
    {
        test::LogCapture log;
        MetalTestDevice device;
        EXPECT_FALSE(device.init(true));
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to create Metal device.\n"});
        // No info line at all: the device is looked for before the "Render System" lines are
        // printed.
        EXPECT_TRUE(log.infos.empty());
        // A failed init() leaves the getters answering null, so callers can ask without having
        // built anything.
        EXPECT_EQ(device.getMainCommandBuffer(), nullptr);
        EXPECT_EQ(device.getShaderCompiler(), nullptr);
    }
    mtl::standin::reset();
}

TEST_F(MetalDeviceTest, AnswersTheMetalColumnOfTheDeviceInterface)
{
    const IRenderDevice& d = *device;
    struct Answer
    {
        const char* what;
        uint32_t value;
        uint32_t expected;
    };
    // Braced entries are evaluated from top to bottom, so "frame repeat active" is asked after
    // both the start and the end call and still expects 1. Enums are cast to let one loop compare
    // all answers as numbers.
    const Answer answers[] = {
        {"texture units", d.getMaxTextureUnits(), 16},
        {"texture dimension", d.getMaxTextureDimension(), 8192},
        {"limit B", d.getDeviceLimitB(), 16},
        {"limit C", d.getDeviceLimitC(), 4},
        {"texture size", d.getMaxTextureSize(), 8192},
        {"render targets", d.getMaxRenderTargets(), 4},
        {"display modes", d.getNumDisplayModes(), 1},
        {"vendor", static_cast<uint32_t>(d.getVendorId()), GPU_VENDOR_UNKNOWN},
        {"last error", static_cast<uint32_t>(d.getLastError()), RENDER_ERROR_NONE},
        {"capability A", d.hasCapabilityA(), 1},
        {"capability B", d.hasCapabilityB(), 1},
        {"capability C", d.hasCapabilityC(), 1},
        {"capability D", d.hasCapabilityD(), 1},
        {"capability E", d.hasCapabilityE(), 1},
        {"capability F", d.hasCapabilityF(), 0},
        {"capability G", d.hasCapabilityG(), 1},
        {"late draw pass", d.supportsLateDrawPass(), 0},
        {"capability I", d.hasCapabilityI(), 1},
        {"top-left origin", d.isViewportOriginTopLeft(), 1},
        {"frame repeat starts", device->startFrameRepeatMode(), 0},
        {"frame repeat ends", device->endFrameRepeatMode(), 1},
        {"frame repeat active", d.isFrameRepeatModeActive(), 1},
        {"query B", static_cast<uint32_t>(device->deviceQueryB()), 0},
    };
    for (const Answer& a : answers)
        EXPECT_EQ(a.value, a.expected) << a.what;
    EXPECT_EQ(d.getExtraDeviceInfo(), nullptr);
    EXPECT_EQ(d.getDriverVersion(), nullptr);
    EXPECT_EQ(d.getVendorName(), nullptr);
    EXPECT_STREQ(d.getDeviceName(), mtl::standin::DefaultDeviceName);

    // Starting at 7 exposes a counter that the call leaves unwritten: four untouched ones would
    // add up to 28 instead of 0.
    uint32_t counters[4] = {7, 7, 7, 7};
    d.getMemoryCounters(counters[0], counters[1], counters[2], counters[3]);
    EXPECT_EQ(counters[0] + counters[1] + counters[2] + counters[3], 0u);
    // One display mode is reported, yet index 5 gets the same size as index 0: the index is not
    // held against the count.
    for (uint32_t index : {0u, 5u}) {
        uint32_t width = 0;
        uint32_t height = 0;
        d.getDisplayMode(index, width, height);
        EXPECT_EQ(width, 2532u);
        EXPECT_EQ(height, 1170u);
    }
    uint32_t width = 0;
    uint32_t height = 0;
    d.getDesktopMode(width, height);
    // Both sides are packed into one number, 25321170. A height below 10000 cannot spill into the
    // width's digits, so swapped values would not match.
    EXPECT_EQ(width * 10000 + height, 2532u * 10000 + 1170u);

    std::unique_ptr<ICommandBuffer> secondary = device->createCommandBuffer();
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->getType(), ICommandBuffer::TypeSecondary);
    EXPECT_NE(device->createRenderQuery(1), nullptr);
    EXPECT_EQ(device->getMainCommandBuffer()->getType(), ICommandBuffer::TypeMain);
}

TEST(MetalFeatureLimitsTest, LimitsAndFeatureQuestions)
{
    // The position in the array is the index passed to getLimit(): index 3 answers 8192 and index
    // 5 answers 0.
    const uint32_t expected[] = {31, 31, 16, 8192, 4, 0};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(MetalFeatureLimits::getLimit(i), expected[i]) << i;

    mtl::standin::reset();
    struct Case
    {
        bool family3v1;
        bool family3v2;
    };
    // One feature set is on at a time. With both on, a mix-up between question 0 and question 1
    // would go unnoticed.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        mtl::standin::setFeatureSetSupported(mtl::FeatureSet::iOS_GPUFamily3_v1, c.family3v1);
        mtl::standin::setFeatureSetSupported(mtl::FeatureSet::iOS_GPUFamily3_v2, c.family3v2);
        std::shared_ptr<mtl::Device> metal = mtl::createSystemDefaultDevice();
        EXPECT_EQ(MetalFeatureLimits::supportsFeature(0, metal.get()), c.family3v1);
        EXPECT_EQ(MetalFeatureLimits::supportsFeature(1, metal.get()), c.family3v2);
        for (uint32_t other : {2u, 3u, 4u, 1000u})
            EXPECT_FALSE(MetalFeatureLimits::supportsFeature(other, metal.get())) << other;
    }
    // A null device answers false and is not dereferenced.
    EXPECT_FALSE(MetalFeatureLimits::supportsFeature(0, nullptr));
    mtl::standin::reset();
}

TEST(MetalRenderDeviceVendorTest, VendorComesFromTheDeviceName)
{
    struct Case
    {
        const char* name;
        GpuVendor vendor;
    };
    // Upper-case "NVIDIA" and lower-case "intel" both match, and a name without a known vendor,
    // such as "Apple A14 GPU", stays unknown.
    const Case cases[] = {
        {mtl::standin::DefaultDeviceName, GPU_VENDOR_UNKNOWN},
        {"Apple A14 GPU", GPU_VENDOR_UNKNOWN},
        {"NVIDIA Tegra X1", GPU_VENDOR_NVIDIA},
        {"Radeon Pro (amd)", GPU_VENDOR_AMD},
        {"GPU Emulation", GPU_VENDOR_AMD}, // "ati" inside a word counts
        {"intel iris", GPU_VENDOR_INTEL},
    };
    for (const Case& c : cases) {
        mtl::standin::reset();
        // The name has to be set after reset(), which restores the default one, and before the
        // device is created and reads it.
        mtl::standin::setDefaultDeviceName(c.name);
        MetalTestDevice device;
        ASSERT_TRUE(device.init(false));
        EXPECT_EQ(device.getVendorId(), c.vendor) << c.name;
        EXPECT_STREQ(device.getDeviceName(), c.name);
    }
    mtl::standin::reset();
}

TEST_F(MetalDeviceTest, KeepsItsFirstWindowAndTakesTheNativeModeWhenFullscreen)
{
    EXPECT_EQ(device->getRenderWindow(), nullptr);
    RenderWindowDesc desc;
    desc.width = 1280;
    desc.height = 720;
    desc.fullscreen = 1;
    IRenderWindow* window = device->createRenderWindow(desc);
    ASSERT_NE(window, nullptr);
    // createRenderWindow() takes the description by reference and writes the size it really used
    // back: 1280 x 720 becomes 2532 x 1170.
    EXPECT_EQ(desc.width, 2532u);
    EXPECT_EQ(desc.height, 1170u);
    EXPECT_EQ(window->getWidth(), 2532u);
    EXPECT_EQ(device->getRenderWindow(), window);

    RenderWindowDesc other;
    other.width = 640;
    other.height = 480;
    other.fullscreen = 1;
    // A second request returns the existing window before the description is looked at, so 640
    // stays although fullscreen is set.
    EXPECT_EQ(device->createRenderWindow(other), window);
    EXPECT_EQ(other.width, 640u);
    EXPECT_EQ(device->windowsMade, 1);
}

TEST_F(MetalDeviceTest, AWindowedDescriptionKeepsItsSize)
{
    RenderWindowDesc desc;
    desc.width = 1280;
    desc.height = 0; // no aspect to compare: must not divide by it either
    IRenderWindow* window = device->createRenderWindow(desc);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(desc.width, 1280u);
    desc.fullscreen = 1;
    // A fresh device is needed here, because the first one already has its window and would return
    // it without touching the description. This time the height of 0 goes through the fullscreen
    // path.
    MetalTestDevice second;
    ASSERT_TRUE(second.init(false));
    ASSERT_NE(second.createRenderWindow(desc), nullptr);
    EXPECT_EQ(desc.width, 2532u);
    EXPECT_EQ(desc.height, 1170u);
}

TEST_F(MetalDeviceTest, EqualBlendDescriptionsShareOneIdAndDescription)
{
    // Sets the four factors and leaves the write flags at their defaults. A unique_ptr does not
    // convert to a derived type by itself, hence the release() and cast, with a new owner taking
    // the pointer in the same expression.
    auto blend = [&](uint32_t src, uint32_t dst, uint32_t srcA, uint32_t dstA) {
        BlendStateDesc desc;
        desc.srcColor = src;
        desc.dstColor = dst;
        desc.srcAlpha = srcA;
        desc.dstAlpha = dstA;
        std::unique_ptr<IBlendState> state = device->createBlendState(desc);
        return std::unique_ptr<MetalBlendState>(static_cast<MetalBlendState*>(state.release()));
    };
    std::unique_ptr<MetalBlendState> off = blend(0, 1, 0, 1); // the default state's description
    EXPECT_EQ(off->getId(), 0u);
    // Ids follow the first appearance of a description: (7, 9, 0, 1) takes 1, (0, 0, 0, 0) takes
    // 2, the repeated (7, 9, 0, 1) finds 1 again, and the next new one takes 3.
    std::unique_ptr<MetalBlendState> alpha = blend(7, 9, 0, 1);
    std::unique_ptr<MetalBlendState> additive = blend(0, 0, 0, 0);
    std::unique_ptr<MetalBlendState> alphaAgain = blend(7, 9, 0, 1);
    std::unique_ptr<MetalBlendState> fourth = blend(2, 1, 0, 1);
    EXPECT_EQ(alpha->getId(), 1u);
    EXPECT_EQ(additive->getId(), 2u);
    EXPECT_EQ(alphaAgain->getId(), 1u);
    EXPECT_EQ(fourth->getId(), 3u);

    BlendStateDesc maskOnly;
    maskOnly.writeAlpha = 0;
    std::unique_ptr<IBlendState> masked = device->createBlendState(maskOnly);
    // This is the sixth call but gets id 4, since distinct descriptions are counted, not calls.
    EXPECT_EQ(static_cast<MetalBlendState*>(masked.get())->getId(), 4u);
    EXPECT_EQ(device->getLastError(), RENDER_ERROR_NONE);
}

TEST(MetalBlendStateTest, DescriptionsTranslateToMetal)
{
    using F = mtl::BlendFactor;
    struct Case
    {
        BlendStateDesc desc;
        uint8_t enabled;
        F src, dst, srcAlpha, dstAlpha;
        mtl::ColorWriteMask mask;
    };
    // Factor 0 means One and 1 means Zero, so (0, 1, 0, 1) passes the source through and needs no
    // blending. The numbers 10 and 99 both translate to Zero. The last four values are the write
    // flags: 1, 0, 0, 1 gives red 8 + alpha 1 = 9, and 0, 1, 1, 0 gives green 4 + blue 2 = 6.
    const Case cases[] = {
        {{0, 1, 0, 1, 1, 1, 1, 1}, 0, F::One, F::Zero, F::One, F::Zero, 15},
        {{7, 9, 0, 1, 1, 1, 1, 1}, 1, F::SourceAlpha, F::OneMinusSourceAlpha, F::One, F::Zero, 15},
        {{2, 3, 4, 5, 1, 0, 0, 1}, 1, F::DestinationColor, F::SourceColor, F::OneMinusDestinationColor,
         F::OneMinusSourceColor, 9},
        {{6, 8, 10, 99, 0, 1, 1, 0}, 1, F::DestinationAlpha, F::OneMinusDestinationAlpha, F::Zero, F::Zero, 6},
        // Off only for exactly (One, Zero, One, Zero): another alpha pair turns it on.
        {{0, 1, 1, 0, 0, 0, 0, 0}, 1, F::One, F::Zero, F::Zero, F::One, 0},
    };
    for (const Case& c : cases) {
        // The translation is static and needs no device, which is why this test runs without the
        // fixture.
        std::unique_ptr<MetalBlendDesc> d = MetalBlendState::createMetalBlendDesc(c.desc);
        EXPECT_EQ(d->blendingEnabled, c.enabled) << c.desc.srcColor << "," << c.desc.dstColor;
        EXPECT_EQ(d->sourceColor, c.src);
        EXPECT_EQ(d->destinationColor, c.dst);
        EXPECT_EQ(d->sourceAlpha, c.srcAlpha);
        EXPECT_EQ(d->destinationAlpha, c.dstAlpha);
        EXPECT_EQ(d->writeMask, c.mask);
    }
}

TEST_F(MetalDeviceTest, ShaderCompilerPacksMetalStagesOnly)
{
    IShaderCompiler* compiler = device->getShaderCompiler();
    ASSERT_NE(compiler, nullptr);
    ASSERT_NE(device->getShaderCreator(), nullptr);
    const ShaderTargetDesc* target = compiler->getTargetDesc();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, SHADER_TARGET_METAL);
    EXPECT_EQ(target->maxNumFragmentShaderParameters, 16384u);
    EXPECT_NE(std::strstr(target->prologue, "#define RENDER_DEVICE_METAL 1\n"), nullptr);
    EXPECT_EQ(compiler->getCompilerKind(), 2);

    ShaderStageDesc stage;
    stage.text = "vertex float4 f() {}";
    stage.targetKind = SHADER_TARGET_METAL;
    // The value reaches above one byte on purpose: 0x101 & 0xFF is 1, and the blob is expected to
    // begin with 1 and 0, so the 0x100 part does not arrive there.
    stage.stage = 0x101;
    ShaderBlob blob;
    ASSERT_TRUE(compiler->compileStage(stage, blob));
    // The blob hands its array over as a raw pointer. Owning it at once frees it even when an
    // ASSERT below leaves the test early.
    std::unique_ptr<uint8_t[]> owned(blob.data);
    // Two leading bytes, the text and its terminating zero: 20 characters make 23 bytes, with the
    // text at 2 to 21 and the zero at 22.
    ASSERT_EQ(blob.size, std::strlen(stage.text) + 3);
    EXPECT_EQ(blob.data[0], 1);
    EXPECT_EQ(blob.data[1], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(blob.data + 2), stage.text);
    EXPECT_EQ(blob.data[blob.size - 1], 0);

    ShaderBlob untouched;
    stage.targetKind = SHADER_TARGET_HLSL;
    EXPECT_FALSE(compiler->compileStage(stage, untouched));
    // The target is put back to Metal so that the missing text is the one reason left for the
    // refusal. Both refusals must leave the blob as it was.
    stage.targetKind = SHADER_TARGET_METAL;
    stage.text = nullptr;
    EXPECT_FALSE(compiler->compileStage(stage, untouched));
    EXPECT_EQ(untouched.data, nullptr);
}
} // namespace
