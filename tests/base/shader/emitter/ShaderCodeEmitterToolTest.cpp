// The emitted texts of the corpus checked by outside tools: glslangValidator compiles the
// GLSL kinds, spirv-cross reflects the Vulkan blocks' offsets.

#include "EmitterCorpus.h"

#include "tests/support/ShaderEmitHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct ToolCase
{
    ShaderTargetKind kind;
    const char* prologue;
    bool vulkan;
};

// ES has no default precision for most sampler types, nor for float in fragment texts.
const char* const EsPrologue =
    "#version 320 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
    "precision highp sampler3D;\nprecision highp samplerCube;\nprecision highp sampler2DArray;\n"
    "precision highp samplerBuffer;\nprecision highp isampler2D;\nprecision highp usampler2D;\n";

std::string validate(const test::TempDir& dir, const std::string& text, bool fragment, bool vulkan,
                     const std::string& stem, int& code)
{
    const std::string path = dir.file(stem + (fragment ? ".frag" : ".vert"));
    test::writeFile(path, text);
    std::string command = "glslangValidator " + std::string(vulkan ? "-V -o " + dir.file(stem + ".spv") + " " : "") +
                          path + " 2>&1";
    return test::runCommand(command, &code);
}

TEST(ShaderCodeEmitterTools, GlslangAcceptsEveryGlslText)
{
    if (!test::haveTool("glslangValidator"))
        GTEST_SKIP() << "glslangValidator is not installed";
    const ToolCase cases[] = {
        {SHADER_TARGET_GLSL, "#version 450\n", false},
        {SHADER_TARGET_VULKAN_GLSL, "#version 450\n", true},
        {SHADER_TARGET_GLSL_ES, EsPrologue, false},
    };
    test::TempDir dir;
    int index = 0;
    for (const ToolCase& c : cases)
        for (const emitter_corpus::Program& program : emitter_corpus::programs()) {
            if (c.kind == SHADER_TARGET_GLSL_ES && !program.glslEs)
                continue;
            SCOPED_TRACE(std::string(program.name) + ", kind " + std::to_string(c.kind));
            test::EmitHarness h;
            const test::EmittedProgram out = h.emit(program.source, c.kind);
            ASSERT_TRUE(out.ok) << out.why;
            for (bool fragment : {false, true}) {
                const std::string text = std::string(c.prologue) + (fragment ? "#define BX_FRAGMENT_SHADER\n" : "") +
                                         (fragment ? out.fragment : out.vertex);
                int code = 0;
                const std::string log = validate(dir, text, fragment, c.vulkan, "s" + std::to_string(index++), code);
                EXPECT_EQ(code, 0) << log << "\n" << text;
            }
        }
}
} // namespace
