// The debug and tile-copy programs of sample/shared/shader go through the whole shader
// pipeline (front end, code generator, optimiser, stage link) and declare the constant
// buffers that their renderers bind, member by member.

#include "tests/support/ShaderEmitHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DebugProgramsTest, EachProgramCompilesAndDeclaresItsBuffers)
{
    struct ProgramCase
    {
        const char* file;
        std::vector<std::string> buffers;
        std::vector<std::string> entries; // of the first buffer, in order
    };
    const ProgramCase cases[] = {
        {"debug.cg", {"DebugConstants"}, {"viewProjMatrix", "nearPlane", "farPlane"}},
        {"debug_noz.cg", {"DebugConstantsNoZ"}, {"viewProjMatrix"}},
        {"copyTile.cg", {}, {}},
        {"zstencil.cg", {}, {}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/" + c.file);
        ASSERT_FALSE(source.empty());
        test::EmitHarness h;
        const test::EmittedProgram out = h.emit(source, SHADER_TARGET_GLSL);
        ASSERT_TRUE(out.ok) << out.why;
        std::vector<std::string> buffers;
        for (const ConstantBufferLayout& layout : out.layouts)
            buffers.push_back(layout.getName());
        EXPECT_EQ(buffers, c.buffers);
        std::vector<std::string> entries;
        for (uint32_t i = 0; !out.layouts.empty() && i < out.layouts[0].getNumEntries(); ++i)
            entries.push_back(out.layouts[0].getEntry(i).name);
        EXPECT_EQ(entries, c.entries);
        EXPECT_NE(out.vertex.find("main_vp"), std::string::npos);
        EXPECT_NE(out.fragment.find("main_fp"), std::string::npos);
    }
}
