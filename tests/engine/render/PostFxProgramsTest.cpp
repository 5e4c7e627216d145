// Every post-processing, cloud and composite program in the sample's shader folder, with the
// definitions of each of its loads: preprocessed by cpp, taken through the shading-language
// compiler to Metal text, and its textures and constant buffers checked against the names
// its binding layout gives (the compiler drops what a program never reads).
#include "engine/render/PostFxLayouts.h"
#include "tests/engine/render/PostFxProgramTable.h"
#include "tests/support/ShaderEmitHarness.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
std::string preprocess(const std::string& text)
{
    test::TempDir dir;
    test::writeFile(dir.file("in.cg"), text);
    int code = 0;
    const std::string out = test::runCommand("cpp -P -undef -nostdinc " + dir.file("in.cg") + " 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    return out;
}
} // namespace

TEST(PostFxProgramsTest, EveryLoadCompilesToMetalAndBindsItsRow)
{
    if (!test::haveTool("cpp"))
        GTEST_SKIP() << "cpp is not installed";
    const std::vector<test::ProgramLoad> loads = test::postFxProgramLoads();
    ShaderBindingLayout layouts[3];
    PostFxLayouts::buildPostFxLayout(layouts[0]);
    PostFxLayouts::buildAtmosphereLayout(layouts[1]);
    PostFxLayouts::buildCompositeLayout(layouts[2]);
    for (const test::ProgramLoad& load : loads) {
        const std::string what = std::string(load.file) + " " + load.defines;
        test::EmitHarness harness;
        const test::EmittedProgram out = harness.emit(preprocess(test::programSource(load)), SHADER_TARGET_METAL);
        ASSERT_TRUE(out.ok) << what << ": " << out.why;
        std::set<std::string> textures;
        for (const auto* resources : {&out.vertexResources, &out.fragmentResources})
            for (const ShaderResourceBinding& r : *resources)
                if (r.kind != SHADER_RESOURCE_UNIFORM && r.systemValue == nullptr)
                    textures.insert(r.name);
        std::set<std::string> buffers;
        for (const ConstantBufferLayout& layout : out.layouts)
            buffers.insert(layout.getName());
        EXPECT_EQ(textures, load.textures) << what;
        // The compiler drops buffers and members a program never reads.
        for (const std::string& name : buffers)
            EXPECT_EQ(load.buffers.count(name), 1u) << what << ": " << name;
        // Every name is one of its binding layout's, and every buffer has the layout's entries.
        const ShaderBindingLayout& layout = layouts[load.layout];
        for (const std::string& name : textures) {
            bool named = false;
            for (uint32_t i = 0; i < layout.textureCount; ++i)
                named = named || name == layout.textureNames[i];
            EXPECT_TRUE(named) << what << ": " << name;
        }
        for (const ConstantBufferLayout& emitted : out.layouts) {
            auto expected = layout.constantBufferLayouts.find(emitted.getName());
            ASSERT_NE(expected, layout.constantBufferLayouts.end()) << what << ": " << emitted.getName();
            for (uint32_t i = 0; i < emitted.getNumEntries(); ++i) {
                uint32_t index = 0;
                EXPECT_TRUE(expected->second.findEntry(emitted.getEntry(i).name, index))
                    << what << ": " << emitted.getName() << "." << emitted.getEntry(i).name;
            }
        }
    }
}
