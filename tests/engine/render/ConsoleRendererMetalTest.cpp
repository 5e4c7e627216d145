// The sample's "console.cg" on the Metal device over the stand-in: it compiles to Metal text
// and links with "ConsoleConstants" as the console renderer lays it out, 64 bytes.
#include "base/render/IShaderProgramSource.h"
#include "base/shader/ShaderManager.h"
#include "engine/render/ConsoleRenderer.h"
#include "platform/ios/render/MetalProgramObject.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
using test::MetalDeviceTest;

TEST_F(MetalDeviceTest, TheConsoleProgramLinksWithItsSixtyFourByteConstants)
{
    test::LogCapture log;
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("shared/shader"));
    folder.write("shared/shader/console.cg",
                 test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/console.cg"));
    ShaderManager manager;
    ASSERT_TRUE(manager.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));

    ConstantBufferLayoutMap layouts;
    ConsoleRenderer::buildLayouts(layouts);
    IProgramObject* program = nullptr;
    ASSERT_TRUE(manager.loadProgram("console.cg", layouts, program)) << (log.errors.empty() ? "" : log.errors.back());
    ASSERT_NE(program, nullptr);
    const std::string metal = mtl::standin::lastLibrarySource();
    // The fragment stage, last compiled, reads the colour from the 64-byte block: three
    // 16-byte columns of the float3x4, then a float4.
    EXPECT_NE(metal.find("fragment "), std::string::npos);
    EXPECT_NE(metal.find("struct CB_ConsoleConstants\n{\n    float3x4 modelViewProj;\n    float4 color;\n};"),
              std::string::npos)
        << metal;
    const auto* linked = dynamic_cast<const MetalProgramObject*>(program);
    ASSERT_NE(linked, nullptr);
    EXPECT_NE(linked->getVertexBufferMask(), 0u);   // the transform
    EXPECT_NE(linked->getFragmentBufferMask(), 0u); // the colour

    IProgramObject* stored = nullptr;
    uint32_t count = 0;
    const ConstantBufferLayout* reflected = nullptr;
    const char* id = "console.cg";
    ASSERT_TRUE(manager.getProgramById(static_cast<uint32_t>(std::strlen(id)), reinterpret_cast<const uint8_t*>(id),
                                       stored, count, reflected));
    EXPECT_EQ(stored, program);
    const ConstantBufferLayout* constants = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (reflected[i].getName() == "ConsoleConstants")
            constants = &reflected[i];
    ASSERT_NE(constants, nullptr);
    uint32_t floats = 0;
    for (uint32_t i = 0; i < constants->getNumEntries(); ++i)
        floats = std::max(floats, constants->getEntry(i).offset + constants->getEntry(i).getSize());
    EXPECT_EQ(floats * 4, ConsoleRenderer::ConstantBufferSize);
    EXPECT_EQ(ConsoleRenderer::ConstantBufferSize, 64u);
    uint32_t index = 0;
    ASSERT_TRUE(constants->findEntry("modelViewProj", index));
    EXPECT_EQ(constants->getEntry(index).offset, 0);
    ASSERT_TRUE(constants->findEntry("color", index));
    EXPECT_EQ(constants->getEntry(index).offset, 12);
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}
} // namespace
