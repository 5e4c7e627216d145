// The debug renderer on the Metal device over the stand-in, with the sample's debug programs
// compiled to Metal text: its points reach the vertex stage at size 5 and its lines at width 1.
#include "base/shader/ShaderManager.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/RenderContext.h"
#include "engine/render/ViewMatrices.h"
#include "tests/platform/ios/render/MetalDrawFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using test::MetalDrawTest;

TEST_F(MetalDrawTest, DebugPointsDrawAtSizeFiveAndLinesAtWidthOneOnTheMetalDevice)
{
    // The capture starts before the programs are compiled, so that a compile error is at hand for
    // the message of the first assertion.
    test::LogCapture log;
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("shared/shader"));
    const std::string source = std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/";
    for (const char* file : {"debug.cg", "debug_noz.cg"})
        folder.write(std::string("shared/shader/") + file, test::readFile(source + file));
    ShaderManager manager;
    ASSERT_TRUE(manager.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
    IShaderProgramSource* previous = IShaderProgramSource::getInstalled();
    // The renderer gets its programs through the installed source, so this has to come before the
    // block below; the block's end destroys the renderer while the manager is still alive and
    // installed.
    IShaderProgramSource::install(&manager);

    {
        DebugRenderer debug(device.get());
        ASSERT_NE(debug.getDepthProgram().program, nullptr) << (log.errors.empty() ? "" : log.errors.back());
        ASSERT_NE(debug.getNoDepthProgram().program, nullptr);
        // The primitives below carry category 511, which contains bit 64, so they pass this mask.
        debug.setCategoryMask(64);
        debug.setNoDepthTest(true);
        const float a[3] = {0.0f, 0.0f, 0.0f};
        const float b[3] = {1.0f, 1.0f, 0.0f};
        const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        ViewMatrices view;
        view.setFromView(Matrix44(), Matrix44(), nullptr, 0.5f, 100.0f);
        RenderContext context;
        // The expected draw starts with the Metal primitive type, 0 for points and 1 for lines,
        // then the first vertex and the vertex count: one for the point, two for the line.
        const struct
        {
            bool point;
            float size;
            const char* draw;
        } cases[] = {{true, 5.0f, "drawPrimitives(0, 0, 1, 1, 0)"}, {false, 1.0f, "drawPrimitives(1, 0, 2, 1, 0)"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.draw);
            // Without this the second round would still hold the point of the first and log two
            // draws instead of one.
            debug.clear();
            if (c.point)
                debug.addPoint(a, colour, 511);
            else
                debug.addLine(a, colour, b, colour, 511);
            main->setRenderTargets(targets(color.get()), 0, 0, 0, 0, 8, 8);
            // Cleared after the targets are set and before render, so the log holds just the calls
            // that render makes.
            mtl::standin::clearCallLog();
            debug.render(context, view, nullptr);
            EXPECT_EQ(userPrimitiveSize(), c.size);
            EXPECT_EQ(logLines("draw"), (std::vector<std::string>{c.draw}));
        }
    }
    IShaderProgramSource::install(previous);
}
} // namespace
