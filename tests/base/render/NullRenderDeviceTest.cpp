/*
 * Pins down what the null device, its console variant and their window and shader objects answer
 * when nothing is drawn. Callers get plausible limits, successful calls and non-null objects in
 * some places, and null or false in others, and the tests fix which is which. The console device
 * adds three things to the plain one: an initialization line, a log sink that lives as long as the
 * device, and a record of the latest window. Log tests compare whole captured outputs, so an extra
 * line fails as surely as a missing one.
 */
#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/IShaderCreator.h"
#include "base/render/NullConsoleDevice.h"
#include "base/render/NullConsoleWindow.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

TEST(NullRenderDeviceTest, AnswersTheNullColumn)
{
    NullConsoleDevice device;
    EXPECT_STREQ(device.getDeviceName(), "Null Render Device");
    EXPECT_EQ(device.getVendorId(), GPU_VENDOR_NONE);
    EXPECT_STREQ(device.getVendorName(), "");
    EXPECT_STREQ(device.getDriverVersion(), "");
    EXPECT_STREQ(device.getExtraDeviceInfo(), "");
    EXPECT_EQ(device.getLastError(), RENDER_ERROR_NONE);

    // The calls are made while the table is filled, and the loop only compares, so the name is
    // what tells a failing row apart.
    const struct
    {
        const char* name;
        bool actual, expected;
    } flags[] = {
        {"A", device.hasCapabilityA(), true},          {"B", device.hasCapabilityB(), true},
        {"C", device.hasCapabilityC(), true},          {"D", device.hasCapabilityD(), true},
        {"E", device.hasCapabilityE(), true},          {"F", device.hasCapabilityF(), false},
        {"G", device.hasCapabilityG(), true},          {"H", device.supportsLateDrawPass(), false},
        {"I", device.hasCapabilityI(), false},         {"top-left", device.isViewportOriginTopLeft(), false},
        {"sample", device.canSampleRenderTargetFormat(PF_DEPTH32), true},
        {"start repeat", device.startFrameRepeatMode(), false},
        {"end repeat", device.endFrameRepeatMode(), true},
        {"repeat active", device.isFrameRepeatModeActive(), true},
    };
    for (const auto& f : flags)
        EXPECT_EQ(f.actual, f.expected) << f.name;

    const struct
    {
        const char* name;
        uint32_t actual, expected;
    } limits[] = {
        {"texture units", device.getMaxTextureUnits(), 256}, {"limit A", device.getMaxTextureDimension(), 65536},
        {"limit B", device.getDeviceLimitB(), 256},          {"texture size", device.getMaxTextureSize(), 8192},
        {"limit C", device.getDeviceLimitC(), 32},           {"render targets", device.getMaxRenderTargets(), 32},
        {"display modes", device.getNumDisplayModes(), 1},
    };
    for (const auto& l : limits)
        EXPECT_EQ(l.actual, l.expected) << l.name;

    uint32_t w = 7, h = 7;
    // Just one display mode is reported, yet index 5 is answered too, with 1 x 1: 1 * 10 + 1 = 11.
    // Left alone, the sevens would give 77.
    device.getDisplayMode(5, w, h);
    EXPECT_EQ(w * 10 + h, 11u);
    // The counters are passed by reference but not written: four nines still add up to 36. A
    // caller therefore has to initialize them itself.
    uint32_t counters[4] = {9, 9, 9, 9};
    device.getMemoryCounters(counters[0], counters[1], counters[2], counters[3]);
    EXPECT_EQ(counters[0] + counters[1] + counters[2] + counters[3], 36u);

    // A refused query must leave the caller's value alone, even when asked to wait on nothing but
    // a null query.
    uint64_t result = 0x1234;
    EXPECT_FALSE(device.getQueryResult(nullptr, true, result));
    EXPECT_EQ(result, 0x1234u);

    EXPECT_EQ(device.createDepthStencilState(DepthStencilStateDesc()), nullptr);
    EXPECT_EQ(device.createRasterizerState(RasterizerStateDesc()), nullptr);
    EXPECT_EQ(device.createBlendState(BlendStateDesc()), nullptr);
    EXPECT_EQ(device.createCommandBuffer(), nullptr);
    EXPECT_EQ(device.createRenderQuery(1), nullptr);
    EXPECT_EQ(device.deviceQueryA(), nullptr);
    EXPECT_EQ(device.deviceQueryB(), 0);
    TextureObjectDesc in, out;
    bool separate = true;
    EXPECT_FALSE(device.needsSeparateResolveTarget(true, "x", &device, in, out, separate));

    // Unlike createCommandBuffer, which gives null, the main command buffer exists and is the same
    // object on each call. The pointer stays the device's own and is not deleted here.
    ICommandBuffer* commands = device.getMainCommandBuffer();
    ASSERT_NE(commands, nullptr);
    EXPECT_EQ(commands, device.getMainCommandBuffer());
    EXPECT_EQ(commands->getType(), 0);
    EXPECT_EQ(commands->finishCommandList(), nullptr);
}

TEST(NullRenderDeviceTest, InitPrintsTheRenderSystemLinesOnlyWhenVerbose)
{
    test::LogCapture log;
    {
        NullConsoleDevice device;
        EXPECT_TRUE(device.init(true));
        EXPECT_TRUE(device.isVerbose());
    }
    // Order matters in this comparison: the general render system lines come first and the console
    // device's own line last.
    EXPECT_EQ(log.infos,
              (std::vector<std::string>{"Render System\n", "  Driver: NULL\n", "  NullConsoleDevice initialized\n"}));
    log.clear();
    NullConsoleDevice quiet;
    // The flag silences just the general lines; the console line is printed either way.
    EXPECT_TRUE(quiet.init(false));
    EXPECT_FALSE(quiet.isVerbose());
    EXPECT_EQ(log.infos, std::vector<std::string>{"  NullConsoleDevice initialized\n"});

    // The plain null device has no console line.
    log.clear();
    NullRenderDevice plain;
    EXPECT_TRUE(plain.init(false));
    EXPECT_TRUE(log.infos.empty());
}

TEST(NullRenderDeviceTest, ConsoleDeviceCopiesTheLogToTheStandardStreamsWhileItExists)
{
    // The log manager is shared by the whole process and may already have sinks, so the test
    // compares with this starting count instead of a fixed number.
    const uint32_t sinks = LogManager::getInstance().getNumLogSinks();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        NullConsoleDevice device;
        EXPECT_EQ(LogManager::getInstance().getNumLogSinks(), sinks + 1);
        // Information and warnings go to standard output, errors to standard error. The sink
        // passes the text on as it is, without adding a prefix or a newline.
        LogManager::getInstance().printInfo("info %d\n", 1).printWarning("Warning: two\n").printError("Error: three\n");
    }
    // The device is gone by now and its sink with it, so these two lines must appear in neither
    // stream.
    LogManager::getInstance().printInfo("after\n").printError("Error: after\n");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "info 1\nWarning: two\n");
    EXPECT_EQ(err, "Error: three\n");
    EXPECT_EQ(LogManager::getInstance().getNumLogSinks(), sinks);
}

TEST(NullRenderDeviceTest, ConsoleWindowIsKeptOnlyByTheConsoleDevice)
{
    RenderWindowDesc desc;
    NullRenderDevice plain;
    // The caller owns the returned window, hence the unique_ptr around a raw pointer. The plain
    // device hands the window out without remembering it.
    std::unique_ptr<IRenderWindow> plainWindow(plain.createRenderWindow(desc));
    ASSERT_NE(plainWindow, nullptr);
    EXPECT_EQ(plain.getRenderWindow(), nullptr);
    EXPECT_EQ(dynamic_cast<NullConsoleWindow*>(plainWindow.get()), nullptr);

    NullConsoleDevice device;
    EXPECT_EQ(device.getRenderWindow(), nullptr);
    std::unique_ptr<IRenderWindow> first(device.createRenderWindow(desc));
    EXPECT_EQ(device.getRenderWindow(), first.get());
    // A second window replaces the first in the device's record, but the first object stays alive
    // because its owner still holds it.
    std::unique_ptr<IRenderWindow> second(device.createRenderWindow(desc));
    EXPECT_NE(second, first);
    EXPECT_EQ(device.getRenderWindow(), second.get());
    EXPECT_NE(dynamic_cast<NullConsoleWindow*>(second.get()), nullptr);
}

TEST(NullRenderDeviceTest, WindowAnswersAndReadsBackZeros)
{
    NullConsoleWindow window;
    EXPECT_EQ(window.getWidth(), 1u);
    EXPECT_EQ(window.getHeight(), 1u);
    EXPECT_EQ(window.getClientWidth(), 1u);
    EXPECT_EQ(window.getClientHeight(), 1u);
    EXPECT_EQ(window.getClientX(), 0);
    EXPECT_EQ(window.getOutputMode(), 1u);
    EXPECT_EQ(window.getSampleCount(), 1u);
    EXPECT_EQ(window.getBackBufferFormat(), uint32_t(PF_BYTE_RGB24));
    EXPECT_FALSE(window.isFullscreen());
    EXPECT_TRUE(window.windowQueryB());
    EXPECT_EQ(window.windowQueryA() + window.windowQueryC(), 0u);
    uint32_t numerator = 0, denominator = 0;
    window.getRefreshRate(numerator, denominator);
    EXPECT_EQ(numerator, 60u);
    EXPECT_EQ(denominator, 1u);

    // The window is one pixel in size, so the byte count of a read is that of one pixel.
    // PF_UNKNOWN is counted as 4 bytes, not as the 3 of the window's own PF_BYTE_RGB24.
    const struct
    {
        uint32_t format, bytes;
    } reads[] = {{PF_UNKNOWN, 4}, {PF_BYTE_RGBA32, 4}, {PF_BYTE_RGB24, 3}, {PF_BYTE_R8, 1}, {PF_FLOAT_RGBA128, 16}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.format);
        std::vector<uint8_t> buffer(32, 0xAB);
        EXPECT_EQ(window.getBackBufferSize(r.format), r.bytes);
        EXPECT_TRUE(window.readBackBuffer(buffer.data(), 0, r.format));
        // For PF_BYTE_RGB24 bytes 0 to 2 become zero and bytes 3 to 31 keep 0xAB, which proves
        // that the read stops at the size it announced.
        for (uint32_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < r.bytes ? 0 : 0xAB) << i;
    }
    // A null destination is refused and not written to, so the result tells a caller that no
    // pixels arrived.
    EXPECT_FALSE(window.readBackBuffer(nullptr, 0, 0));
}

TEST(NullRenderDeviceTest, ShaderObjectsHoldNothing)
{
    NullRenderDevice device;
    IShaderCompiler* compiler = device.getShaderCompiler();
    ASSERT_NE(compiler, nullptr);
    const ShaderTargetDesc* target = compiler->getTargetDesc();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->kind, SHADER_TARGET_NONE);
    EXPECT_EQ(target->maxVertexShaderVersion, 3u);
    EXPECT_EQ(target->maxNumFragmentShaderParameters, 65536u);
    EXPECT_STREQ(target->prologue, "");
    EXPECT_TRUE(compiler->isAvailable());
    EXPECT_EQ(compiler->getScratchMemoryRequirement(), 0u);
    EXPECT_EQ(compiler->getCompilerKind(), 0);
    ShaderStageDesc stage;
    stage.text = "void main_vp() {}";
    ShaderBlob blob;
    // Compiling reports success but yields no code, so success does not mean that the blob has
    // data.
    EXPECT_TRUE(compiler->compileStage(stage, blob));
    EXPECT_EQ(blob.data, nullptr);
    EXPECT_EQ(blob.size, 0u);

    IShaderCreator* creator = device.getShaderCreator();
    // The empty blob is still accepted and a real object comes back, so code that takes null for a
    // failed compile carries on.
    std::unique_ptr<IShaderObject> shader = creator->createShader(blob);
    EXPECT_NE(shader, nullptr);
    // One shader serves as both stages. The description carries bare pointers, and the shader is
    // declared first, so it outlives the program.
    std::unique_ptr<IProgramObject> program = creator->createProgram(ShaderProgramDesc{shader.get(), shader.get(), 0, nullptr});
    ASSERT_NE(program, nullptr);
    // Even binding 0 has no place: -1 is the answer for a texture that is not bound.
    EXPECT_EQ(program->getTextureBinding(0, 1), -1);
    EXPECT_EQ(program->getTextureName(0), nullptr);
    EXPECT_EQ(program->getNumTextures(), 0u);
}
