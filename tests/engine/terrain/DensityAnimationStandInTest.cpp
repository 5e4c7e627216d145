// Frames of foliage bending on the Metal device over the stand-in, from the sample's shader
// files: the animation texture after a rectangle lands on grown foliage over a sloped terrain
// agrees with llvmpipe running the same programs' GLSL on the frame's captured draws (the
// state, info and height textures, the "USER" bytes) to at least 40 dB, and both bend the
// foliage the rectangle reaches, and nothing else; over the next frames the bent texels keep
// their rows and relax.
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/render/IProgramObject.h"
#include "base/shader/AdhocShaderManager.h"
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/DensityAnimationMap.h"
#include "engine/terrain/FoliageBendingSystem.h"
#include "engine/render/Texture.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "platform/ios/render/MetalTextureObject.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ReferenceReplay.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// Mesa keeps a few allocations of its context machinery until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libOSMesa.so\nleak:libLLVM\nleak:libgallium\n";
}

namespace
{
using test::MetalDeviceTest;

// Hands every call to the shader manager and keeps the source and layouts of each program it
// compiles, so that the same text can be compiled again for the GLSL target.
class KeepingProgramSource : public IShaderProgramSource
{
public:
    explicit KeepingProgramSource(ShaderManager& target) : m_target(target) {}

    bool hasCompiler() const override { return m_target.hasCompiler(); }
    bool compilesAtRunTime() const override { return m_target.compilesAtRunTime(); }
    bool getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                        const ConstantBufferLayout*& layouts) override
    {
        return m_target.getProgramById(idLength, id, program, numLayouts, layouts);
    }
    bool findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out) override
    {
        return m_target.findNearestHash(idLength, id, out);
    }
    bool createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                       const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program, uint32_t& numLayouts,
                       const ConstantBufferLayout*& layouts, uint32_t& requiredAttributes) override
    {
        kept.push_back({std::string(reinterpret_cast<const char*>(id), idLength), std::string(source, sourceLength),
                        sharedLayouts});
        return m_target.createProgram(idLength, id, sourceLength, source, sharedLayouts, program, numLayouts, layouts,
                                      requiredAttributes);
    }
    bool loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts, IProgramObject*& program) override
    {
        return m_target.loadProgram(fileName, layouts, program);
    }
    const char* getPrologue() const override { return m_target.getPrologue(); }

    struct Kept
    {
        std::string id, source;
        ConstantBufferLayoutMap layouts;
    };
    std::vector<Kept> kept;

private:
    ShaderManager& m_target;
};

struct ProgramTexts
{
    std::string id, glslVertex, glslFragment, metalVertex, metalFragment;
};

bool compileBoth(const KeepingProgramSource::Kept& kept, ProgramTexts& texts)
{
    std::string preprocessed;
    if (!ShaderManager::preprocess(kept.source.c_str(), uint32_t(kept.source.size()), preprocessed))
        return false;
    std::vector<ConstantBufferLayout> glslLayouts, metalLayouts;
    uint32_t mask = 0;
    uint64_t us = 0;
    texts.id = kept.id;
    return ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_GLSL, kept.layouts, texts.glslVertex,
                                        texts.glslFragment, glslLayouts, mask, nullptr, us) &&
           ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_METAL, kept.layouts, texts.metalVertex,
                                        texts.metalFragment, metalLayouts, mask, nullptr, us);
}

class DensityAnimationStandInTest : public MetalDeviceTest
{
protected:
    void SetUp() override
    {
        MetalDeviceTest::SetUp();
        mtl::standin::setShaderObjectFolders(std::string(ENGINE_BUILD_DIR) + "/metal_objects", {});
        mtl::standin::setShaderCompileEnabled(true);
    }
    void TearDown() override
    {
        mtl::standin::setDrawCaptureEnabled(false);
        mtl::standin::setShaderObjectFolders("", {});
        MetalDeviceTest::TearDown();
    }

    // One frame of the system, run to its end on the GPU.
    void frame(FoliageBendingSystem& system, RenderContext& view)
    {
        system.updateRendered(&view, nullptr, 16.0f);
        device->flush();
        mtl::standin::waitUntilGpuIdle();
        nextFrame();
    }
};

// A plain RGBA8 image, for the terrain layer the textures need.
bool writeRgbaPng(const std::string& path, uint32_t side, uint8_t value)
{
    std::vector<uint8_t> pixels(size_t(side) * side * 4, value);
    ImageData record;
    record.width = side;
    record.height = side;
    record.numChannels = 4;
    record.imageFormat = ImageFormat::RGBA;
    record.componentType = ImageComponentType::UNSIGNED_BYTE;
    record.data = pixels.data();
    record.dataSize = uint32_t(pixels.size());
    return ImageUtil::savePNG(path.c_str(), record);
}

// A texel of an RG8 image as RGBA floats, as 8-bit values.
uint8_t byteAt(const std::vector<float>& rgba, size_t texel, int channel)
{
    return uint8_t(std::lround(std::min(std::max(rgba[texel * 4 + size_t(channel)], 0.0f), 1.0f) * 255.0f));
}

TEST_F(DensityAnimationStandInTest, ABendingFrameAgreesWithLlvmpipe)
{
    test::LogCapture log;
    localgeometrytest::ProfileScope profile;
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("shared/shader"));
    for (const char* name : {"foliage_update.cg", "foliage_affectCrops.cg", "copyTile.cg"})
        folder.write(std::string("shared/shader/") + name,
                     test::readFile(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader/" + name));
    ShaderManager manager;
    ASSERT_TRUE(manager.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
    KeepingProgramSource source(manager);
    // The previous source comes back however the test ends.
    struct Installed
    {
        explicit Installed(IShaderProgramSource* source) : previous(IShaderProgramSource::getInstalled())
        {
            IShaderProgramSource::install(source);
        }
        ~Installed() { IShaderProgramSource::install(previous); }
        IShaderProgramSource* previous;
    } installed(&source);

    // 2048 units, samples 8 apart rising 4 units each to the east (0.1 a step, 40 steps).
    std::vector<uint16_t> samples(257 * 257);
    for (uint32_t y = 0; y < 257; ++y)
        for (uint32_t x = 0; x < 257; ++x)
            samples[y * 257 + x] = uint16_t(40 * x);
    ASSERT_TRUE(terraintest::writeSamples(folder.file("field.png"), samples, 257));
    TerrainDesc desc;
    desc.heightMapPath = folder.file("field.png");
    desc.unitsPerPixel = 8.0f;
    desc.patchSize = 17;
    desc.heightScale = 6553.5f;
    TerrainTransformGroup terrain("T", desc, nullptr);
    ASSERT_TRUE(writeRgbaPng(folder.file("detail.png"), 8, 128));
    ASSERT_TRUE(writeRgbaPng(folder.file("distance.png"), 4, 128));
    terrain.getTerrain().addLayer("ground", folder.file("detail.png").c_str(), folder.file("detail.png").c_str(),
                                  "none.png", folder.file("distance.png").c_str(), {}, 0, 8.0f, 0.0f, 1.0f);
    ASSERT_TRUE(terrain.getTerrain().createTextures(device.get()));
    ASSERT_NE(terrain.getTerrain().getHeightMapTexture(), nullptr);
    terrain.getTerrain().updateTextures(device.get(), true);

    // A 512-texel map (4 units a texel) whose low two channels are the type and the next
    // four the state; state 1 grows 4 units high over texels 90 to 120 in x and 90 to 140
    // in z.
    densitytest::Layout layout;
    layout.chunked = false;
    layout.width = layout.height = 512;
    layout.numChannels = 6;
    layout.numTypeIndexChannels = 2;
    std::unique_ptr<DensityMap> map = densitytest::makeMap(layout);
    ASSERT_NE(map, nullptr);
    map->addReference();
    for (uint32_t y = 90; y <= 140; ++y)
        for (uint32_t x = 90; x <= 120; ++x)
            densitytest::writeTexel(*map, x, y, 1u << 2);
    DensityMapModifier reader(map.get());
    FoliageBendingSystem system(8, 32.0f);
    system.addDensityMap(map.get(), &reader, &terrain);
    system.addBendableState(map.get(), 0, 2, 4, 1, 4.0f);
    system.initAnimationMap();

    // Frames without a rectangle until the window has settled and its tiles are filled.
    RenderContext view;
    view.device = device.get();
    view.cameraPosition = Vector3(-700.0f, 0.0f, -700.0f);
    const DensityAnimationMap& animation = system.getAnimationMap();
    for (int i = 0; i < 6 && (animation.getCurrentTexture() == nullptr || !animation.getPendingTiles().empty()); ++i)
        frame(system, view);
    frame(system, view);
    ASSERT_NE(animation.getCurrentTexture(), nullptr) << (log.errors.empty() ? "" : log.errors.back());
    ASSERT_TRUE(animation.getPendingTiles().empty());

    // A 20 x 12 rectangle at height 214 centred on (-600, -496), where the ground rises
    // from 207 to 217 across it: only its eastern part is reached by the 4-unit foliage. Its
    // z lands on the top rows of the texture (rows 128 and on of the map wrap to row 0), and
    // its drawn area wraps past the bottom edge.
    TransformGroup node("node");
    Matrix44 at;
    at.m[12] = -600.0f;
    at.m[13] = 214.0f;
    at.m[14] = -496.0f;
    node.setLocalMatrix(at);
    system.createRectangle(&node, -10, 10, -6, 6, 0);

    std::vector<ProgramTexts> programs;
    // One frame, its passes replayed in order on llvmpipe, each from where the previous one
    // left the target; the stand-in's state after it, and llvmpipe's.
    const auto capturedFrame = [&](std::vector<float>& standIn, std::vector<float>& expected) {
        mtl::standin::clearCapturedDraws();
        mtl::standin::setDrawCaptureEnabled(true);
        frame(system, view);
        mtl::standin::setDrawCaptureEnabled(false);
        const std::vector<mtl::standin::CapturedDraw> draws = mtl::standin::capturedDraws();
        ASSERT_EQ(view.foliageAnimationTexture, animation.getCurrentTexture());
        for (size_t i = programs.size(); i < source.kept.size(); ++i) {
            ProgramTexts texts;
            ASSERT_TRUE(compileBoth(source.kept[i], texts)) << source.kept[i].id;
            programs.push_back(texts);
        }
        test::ReferenceReplay reference;
        ASSERT_TRUE(reference.ok()) << reference.why();
        expected.clear();
        std::vector<std::string> drawn;
        for (size_t first = 0; first < draws.size();) {
            size_t end = first;
            std::vector<const mtl::standin::CapturedDraw*> pass;
            std::vector<test::ReplayProgram> replayed;
            for (; end < draws.size() && draws[end].passId == draws[first].passId; ++end) {
                const mtl::standin::CapturedDraw& d = draws[end];
                const auto program = std::find_if(programs.begin(), programs.end(), [&](const ProgramTexts& p) {
                    return d.vertex.librarySource.find(p.metalVertex) != std::string::npos &&
                           d.fragment.librarySource.find(p.metalFragment) != std::string::npos;
                });
                ASSERT_NE(program, programs.end()) << d.fragment.librarySource;
                drawn.push_back(program->id);
                pass.push_back(&d);
                replayed.push_back({program->glslVertex, program->glslFragment});
            }
            std::vector<float> result;
            ASSERT_TRUE(reference.replay(pass, replayed, result, expected.empty() ? nullptr : &expected))
                << reference.why();
            expected = std::move(result);
            first = end;
        }
        // The update pass over the whole state, then the rectangle's two wrapped parts.
        EXPECT_EQ(drawn, (std::vector<std::string>{"foliage_update.cg:0", "foliage_affectCrops.cg:0",
                                                   "foliage_affectCrops.cg:0"}));
        const std::shared_ptr<mtl::Texture>& texture =
            static_cast<MetalTextureObject*>(view.foliageAnimationTexture)->getMetalTexture();
        ASSERT_EQ(texture->pixelFormat(), mtl::PixelFormat::RG8Unorm);
        ASSERT_TRUE(reference.readBack(texture, standIn));
        ASSERT_EQ(standIn.size(), expected.size());
        EXPECT_GE(test::ReferenceReplay::psnr(standIn, expected), 40.0);
    };
    // The texels off the unbent (0x80, 0x80), by index, top row first.
    const auto bentTexels = [](const std::vector<float>& image) {
        std::vector<size_t> bent;
        for (size_t i = 0; i < image.size() / 4; ++i)
            if (byteAt(image, i, 0) != 0x80 || byteAt(image, i, 1) != 0x80)
                bent.push_back(i);
        return bent;
    };
    const size_t side = animation.getTextureSide();
    ASSERT_EQ(side, 128u);

    // Both bend part of the rectangle and leave every other texel unbent: with its half-texel
    // margins it covers 6 x 4 texels, in columns 103 to 108 (x = -612 to -588 from the window
    // origin -768 at column 64), and only the three eastern columns, where the ground reaches
    // above 210, are reached; its rows 2 to 5 (z = -504 to -488, map rows 130 to 133) are
    // near the top. Without bending both would hold 0x80 0x80 everywhere.
    std::vector<float> standIn, expected;
    capturedFrame(standIn, expected);
    if (HasFatalFailure())
        return;
    std::vector<size_t> placed;
    for (size_t row = 2; row <= 5; ++row)
        for (size_t column = 106; column <= 108; ++column)
            placed.push_back(row * side + column);
    EXPECT_EQ(bentTexels(standIn), placed);
    EXPECT_EQ(bentTexels(expected), placed);

    // Raised out of the foliage's reach, the rectangle still draws over the bent texels, which
    // keep their place frame after frame (each pass reading the last one's state must not
    // turn it upside down) and stand up again four 8-bit steps a frame.
    at.m[13] = 300.0f;
    node.setLocalMatrixAndNotify(at, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("relaxing frame " + std::to_string(i));
        std::vector<float> previous = standIn;
        capturedFrame(standIn, expected);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(bentTexels(standIn), placed);
        EXPECT_EQ(bentTexels(expected), placed);
        for (size_t texel : placed) {
            for (int channel = 0; channel < 2; ++channel) {
                const int before = byteAt(previous, texel, channel);
                const int step = std::clamp(0x80 - before, -4, 4);
                EXPECT_NEAR(byteAt(standIn, texel, channel), before + step, 1) << texel << " " << channel;
            }
        }
    }
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
}
} // namespace
