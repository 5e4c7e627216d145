// The shader program source that renderers reach programs through, and the fake shader
// manager the rendering tests serve programs with.
#include "base/render/IShaderProgramSource.h"
#include "tests/support/FakeShaderManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const uint8_t* bytesOf(const std::string& id) { return reinterpret_cast<const uint8_t*>(id.data()); }
} // namespace

TEST(ShaderProgramSourceTest, AdhocIdsAreTheFileNameAColonAndTheVariant)
{
    EXPECT_EQ(IShaderProgramSource::makeAdhocId("postfx_atmosphere.cg", 0), "postfx_atmosphere.cg:0");
    EXPECT_EQ(IShaderProgramSource::makeAdhocId("postfx_atmosphere.cg", 32), "postfx_atmosphere.cg:32");
    EXPECT_EQ(IShaderProgramSource::makeAdhocId("a.cg", 4294967295u), "a.cg:4294967295");
    EXPECT_EQ(IShaderProgramSource::makeAdhocId(nullptr, 1), ":1");
}

TEST(ShaderProgramSourceTest, TheFakeInstallsItselfAndServesEveryKindOfId)
{
    ASSERT_EQ(IShaderProgramSource::getInstalled(), nullptr);
    {
        test::FakeShaderManager shaders;
        EXPECT_EQ(IShaderProgramSource::getInstalled(), &shaders);
        const std::string adhoc = IShaderProgramSource::makeAdhocId("copytexture.cg", 32);
        shaders.addProgram(adhoc, {{"source", -1, 0}}, {ConstantBufferLayout("Params")});
        shaders.addProgram("zstencil.cg", {}, {});
        IProgramObject* program = nullptr;
        uint32_t numLayouts = 0;
        const ConstantBufferLayout* layouts = nullptr;
        ASSERT_TRUE(shaders.getProgramById(uint32_t(adhoc.size()), bytesOf(adhoc), program, numLayouts, layouts));
        ASSERT_EQ(numLayouts, 1u);
        EXPECT_EQ(layouts[0].getName(), "Params");
        EXPECT_STREQ(program->getTextureName(0), "source");
        // Ad-hoc and bare file names never meet.
        const std::string bare = "copytexture.cg";
        EXPECT_FALSE(shaders.getProgramById(uint32_t(bare.size()), bytesOf(bare), program, numLayouts, layouts));
        EXPECT_TRUE(shaders.loadProgram("zstencil.cg", {}, program));
        EXPECT_FALSE(shaders.loadProgram("debug.cg", {}, program));
        EXPECT_EQ(program, nullptr);

        // A compiled source is recorded and then served under its id.
        const std::string id = IShaderProgramSource::makeAdhocId("postfx.cg", 1);
        uint32_t required = 0;
        ConstantBufferLayoutMap shared = {{"RenderArgParameters", ConstantBufferLayout("RenderArgParameters")}};
        ASSERT_TRUE(shaders.createProgram(uint32_t(id.size()), bytesOf(id), 4, "text", shared, program, numLayouts,
                                          layouts, required));
        ASSERT_EQ(shaders.created.size(), 1u);
        EXPECT_EQ(shaders.created[0].source, "text");
        EXPECT_EQ(shaders.created[0].sharedLayoutNames, std::vector<std::string>{"RenderArgParameters"});
        EXPECT_TRUE(shaders.holds(id));
    }
    EXPECT_EQ(IShaderProgramSource::getInstalled(), nullptr);
}

TEST(ShaderProgramSourceTest, TheNearestIdHasTheSameLengthAndTheMostEqualBits)
{
    test::FakeShaderManager shaders;
    shaders.addProgram(std::string("\x00\x00\x00\x00", 4), {}, {});
    shaders.addProgram(std::string("\x0F\x00\x00\x00", 4), {}, {});
    shaders.addProgram(std::string("\xFF\x00\x00\x00\x00", 5), {}, {});
    const struct
    {
        std::string query;
        bool found;
        std::string nearest;
    } cases[] = {
        {std::string("\x07\x00\x00\x00", 4), true, std::string("\x0F\x00\x00\x00", 4)},
        {std::string("\x01\x00\x00\x00", 4), true, std::string("\x00\x00\x00\x00", 4)},
        // A tie goes to the first in id order.
        {std::string("\x03\x00\x00\x00", 4), true, std::string("\x00\x00\x00\x00", 4)},
        {std::string("\xFF\xFF\xFF", 3), false, ""},
    };
    for (const auto& c : cases) {
        uint8_t out[8] = {};
        EXPECT_EQ(shaders.findNearestHash(uint32_t(c.query.size()), bytesOf(c.query), out), c.found);
        if (c.found) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), c.query.size()), c.nearest);
        }
    }
}
