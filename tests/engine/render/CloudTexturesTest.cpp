// The cloud, weather and moon textures the build writes into the program folder: the cloud
// renderer loads each of them without a word in the log, the two cloud shapes as volumes, and
// the tool writes the same bytes every time.
#include "engine/render/AtmosphereRenderer.h"

#include "base/2d/ImageUtilDDS.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureDesc.h"
#include "engine/render/TextureUtil.h"
#include "engine/render/ViewMatrices.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "base/math/Vector3.h"
#include "tests/engine/render/PostFxTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tools/cloud_textures/CloudTextureWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
test::RecordingRenderDevice* s_device = nullptr;

const std::string ProgramFolder = BRAXEN_PROGRAM_DIR;
} // namespace

TEST(CloudTexturesTest, TheShippedTexturesLoadThroughTheCloudRendererWithoutAWarning)
{
    test::FakeShaderManager shaders;
    for (const char* file : {"postfx_precomputeatmdensity.cg", "postfx_atmospherereprojection.cg", "copytexture.cg",
                             "postfx_computeweathersetup.cg"})
        test::serveProgram(shaders, file, 0, {"sceneTexture"}, {"CloudParams"});
    for (const bool secondary : {false, true})
        test::serveProgram(shaders, "postfx_atmosphere.cg", AtmosphereRenderer::getVariant(2, secondary),
                           {"moonTexture"}, {"CloudParams", "ParticipatingMediaParams"});
    test::RecordingRenderDevice device;
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("shared"));
    for (const char* file : AtmosphereRenderer::CloudTextureFiles) {
        const std::string shipped = ProgramFolder + "/" + file;
        ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
        folder.write(file, test::readFile(shipped));
    }
    ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceDescLoader<Texture, TextureDesc>>(
        ResourceTypeTexture, &TextureUtil::findPreferredFile));
    s_device = &device;
    ResourceManager::setStreamDevicesSource([] {
        ResourceManager::StreamDevices devices;
        devices.renderDevice = s_device;
        return devices;
    });
    HardwareScalability* previous = &HardwareScalability::getCurrent();
    HardwareScalability profile;
    HardwareScalability::setCurrent(&profile);

    {
        AtmosphereRenderer clouds;
        TextureObjectDesc colour;
        colour.width = 320;
        colour.height = 180;
        colour.pixelFormat = PF_FLOAT_RGBA64;
        test::LogCapture log;
        ASSERT_TRUE(clouds.setupTargets(device, colour));
        ASSERT_TRUE(clouds.setCloudQuality(device, 2));
        ViewMatrices view;
        view.setFromView(Matrix44(), Matrix44(), nullptr, 0.1f, 1000.0f);
        clouds.render(device, nullptr, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f), PostFxSettings(), view,
                      16.0f, 0);
        EXPECT_TRUE(log.warnings.empty()) << log.warnings.front();
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();

        const struct
        {
            uint32_t type;
            uint32_t side;
            uint32_t format;
        } expected[AtmosphereRenderer::NumCloudTextures] = {
            {TextureObjectDesc::Type3D, 32, PF_BYTE_RGBA32}, {TextureObjectDesc::Type3D, 16, PF_BYTE_RGBA32},
            {TextureObjectDesc::Type2D, 128, PF_BYTE_RGBA32}, {TextureObjectDesc::Type2D, 32, PF_BYTE_R8},
            {TextureObjectDesc::Type2D, 128, PF_BYTE_R8},     {TextureObjectDesc::Type2D, 64, PF_BYTE_RGBA32}};
        for (uint32_t i = 0; i < AtmosphereRenderer::NumCloudTextures; ++i) {
            SCOPED_TRACE(AtmosphereRenderer::CloudTextureFiles[i]);
            const Texture* texture = clouds.getTextureResource(i);
            ASSERT_NE(texture, nullptr);
            const test::RecordedTexture* object = test::recorded(texture->getTextureObject());
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->desc.textureType, expected[i].type);
            EXPECT_EQ(object->getWidth(), expected[i].side);
            EXPECT_EQ(object->getHeight(), expected[i].side);
            EXPECT_EQ(object->getDepth(), expected[i].type == TextureObjectDesc::Type3D ? expected[i].side : 1u);
            EXPECT_EQ(object->getPixelFormat(), expected[i].format);
            // Noise, not a flat fill: the texels differ.
            const std::vector<uint8_t>& texels = object->storage[0];
            ASSERT_FALSE(texels.empty());
            EXPECT_NE(std::count(texels.begin(), texels.end(), texels[texels.size() / 2]),
                      static_cast<std::ptrdiff_t>(texels.size()));
        }
    }
    HardwareScalability::setCurrent(previous);
    ResourceManager::setStreamDevicesSource(nullptr);
}

TEST(CloudTexturesTest, TheToolWritesTheShippedBytesAgain)
{
    test::LogCapture log;
    test::TempDir dir;
    ASSERT_TRUE(CloudTextureWriter::writeAll(dir.path()));
    for (const char* file : AtmosphereRenderer::CloudTextureFiles) {
        SCOPED_TRACE(file);
        const std::string written = test::readFile(dir.file(file));
        ASSERT_GE(written.size(), 128u);
        EXPECT_EQ(written.substr(0, 4), "DDS ");
        EXPECT_EQ(written, test::readFile(ProgramFolder + "/" + file));
    }
    ImageData image;
    EXPECT_FALSE(CloudTextureWriter::buildImage(AtmosphereRenderer::NumCloudTextures, image));
    EXPECT_EQ(image.data, nullptr);
    // A folder that cannot be made is reported.
    test::writeFile(dir.file("plain"), "a file");
    EXPECT_FALSE(CloudTextureWriter::writeAll(dir.file("plain")));
    EXPECT_EQ(log.errors.size(), 1u);
}
