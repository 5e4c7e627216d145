// Every load of the post-processing, cloud and composite programs through the ad-hoc loader
// and the shader manager on the Metal device over the stand-in: the files of the sample's
// shader folder compile to Metal text, and the textures the linked program names are those
// of the pass's row.
#include "base/render/IProgramObject.h"
#include "base/shader/AdhocShaderManager.h"
#include "base/shader/ShaderManager.h"
#include "engine/render/PostFxLayouts.h"
#include "tests/engine/render/PostFxProgramTable.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"

#include <filesystem>
#include <set>
#include <string>

namespace
{
using test::MetalDeviceTest;

TEST_F(MetalDeviceTest, EveryPostFxProgramCompilesToMetalWithTheTexturesOfItsRow)
{
    test::LogCapture log;
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("shared/shader"));
    const std::string source = std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/";
    for (const auto& entry : std::filesystem::directory_iterator(source))
        folder.write("shared/shader/" + entry.path().filename().string(), test::readFile(entry.path().string()));

    ShaderManager manager;
    ASSERT_TRUE(manager.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
    IShaderProgramSource* previous = IShaderProgramSource::getInstalled();
    IShaderProgramSource::install(&manager);
    ShaderBindingLayout layouts[3];
    PostFxLayouts::buildPostFxLayout(layouts[0]);
    PostFxLayouts::buildAtmosphereLayout(layouts[1]);
    PostFxLayouts::buildCompositeLayout(layouts[2]);

    uint32_t variant = 0;
    for (const test::ProgramLoad& load : test::postFxProgramLoads()) {
        const std::string what = std::string(load.file) + " " + load.defines;
        ShaderProgramBinding binding;
        const bool loaded = AdhocShaderManager::getInstance().loadShader(
            device.get(), load.file, load.include, load.defines, variant++, layouts[load.layout], binding);
        ASSERT_TRUE(loaded) << what << (log.errors.empty() ? "" : log.errors.back());
        ASSERT_NE(binding.program, nullptr) << what;
        EXPECT_NE(mtl::standin::lastLibrarySource().find("fragment "), std::string::npos) << what;
        std::set<std::string> textures;
        for (uint32_t i = 0; i < binding.program->getNumTextures(); ++i)
            if (const char* name = binding.program->getTextureName(i))
                textures.insert(name);
        EXPECT_EQ(textures, load.textures) << what;
        // Each named texture got its slot.
        const ShaderBindingLayout& layout = layouts[load.layout];
        for (uint32_t slot = 0; slot < layout.textureCount; ++slot)
            EXPECT_EQ(binding.textureSlots[slot] >= 0, load.textures.count(layout.textureNames[slot]) == 1)
                << what << ": " << layout.textureNames[slot];
    }
    IShaderProgramSource::install(previous);
}
} // namespace
