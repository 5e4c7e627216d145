// Programs compiled by the shader manager for the Metal device: the stage texts are Metal,
// which the stand-in scans for the program's textures (it never runs them).
#include "base/render/IProgramObject.h"
#include "base/shader/ShaderManager.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShaderProgramCorpus.h"

#include <cstring>
#include <string>

namespace
{
using test::MetalDeviceTest;

// Runs each corpus text through createProgram, which hands back the program, its constant buffer
// layouts and its attribute mask through reference arguments. A separate program with one sampler
// then checks how textures are reflected.
TEST_F(MetalDeviceTest, TheShaderManagerCompilesMetalTextWhoseTexturesTheProgramNames)
{
    test::LogCapture log;
    ShaderManager manager;
    ASSERT_TRUE(manager.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
    const ConstantBufferLayoutMap layouts = test::shaderCorpusLayouts();
    for (const test::ShaderProgramText& text : test::shaderProgramCorpus()) {
        SCOPED_TRACE(text.name);
        // The manager's prologue goes in front of the text, and the newline keeps the first line
        // of the text from joining the prologue's last one.
        const std::string source = std::string(manager.getPrologue()) + "\n" + text.source;
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* stored = nullptr;
        uint32_t attributes = 0;
        const bool created = manager.createProgram(uint32_t(std::strlen(text.name)),
                                                   reinterpret_cast<const uint8_t*>(text.name), uint32_t(source.size()),
                                                   source.c_str(), layouts, program, count, stored, attributes);
        // Some corpus texts are meant to fail, so the result is compared with the text's own flag.
        // The log is read only when the comparison fails, and it may be empty even then.
        ASSERT_EQ(created, text.compiles) << (log.errors.empty() ? "" : log.errors.back());
        if (!created)
            continue;
        ASSERT_NE(program, nullptr);
        // The last library the stand-in built is the fragment stage's Metal text.
        const std::string library = mtl::standin::lastLibrarySource();
        EXPECT_NE(library.find("fragment "), std::string::npos) << library;
        EXPECT_NE(library.find("#include <metal_stdlib>"), std::string::npos);
        // The layouts come back as an array of count entries, so count is asserted before
        // stored[0] is read.
        if (std::string(text.name) == "predefined.cg") {
            ASSERT_EQ(count, 1u);
            EXPECT_EQ(stored[0].getName(), "ViewConstants");
        }
    }
    // Taken before the sampled program is created, so the count covers the corpus alone.
    EXPECT_EQ(manager.getNumProgramsBuilt(), 4u);

    // A sampled texture: the stand-in finds it in the fragment text.
    const std::string sampled = std::string(manager.getPrologue()) + "\n" +
                                test::shaderProgram("uniform sampler2D baseMap;\n",
                                                    "Out.position = In.position; Out.uv = In.uv;",
                                                    "setColorOutput(0, tex2D(baseMap, In.uv));");
    IProgramObject* program = nullptr;
    uint32_t count = 0;
    const ConstantBufferLayout* stored = nullptr;
    uint32_t attributes = 0;
    const std::string id = "sampled.cg";
    ASSERT_TRUE(manager.createProgram(uint32_t(id.size()), reinterpret_cast<const uint8_t*>(id.data()),
                                      uint32_t(sampled.size()), sampled.c_str(), layouts, program, count, stored,
                                      attributes));
    ASSERT_EQ(program->getNumTextures(), 1u) << mtl::standin::lastLibrarySource();
    EXPECT_STREQ(program->getTextureName(0), "baseMap");
    // The second argument is the stage: 0 for vertex, 1 for fragment. Only the fragment code
    // samples baseMap, so the vertex stage reports -1, and the fragment slot may be any valid
    // index.
    EXPECT_EQ(program->getTextureBinding(0, 0), -1);
    EXPECT_GE(program->getTextureBinding(0, 1), 0);
    // 33 is 1 + 32, bits 0 and 5. Masking first lets other attribute bits be set without failing
    // the test.
    EXPECT_EQ(attributes & 33u, 33u); // position and first texture coordinate
}
} // namespace
