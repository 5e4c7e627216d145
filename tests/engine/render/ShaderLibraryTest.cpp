// The sample's shader library as the engine uses it: every program the renderers ask for
// while they come up under each configuration (recorded by the archive tool's builder), and
// the material library under each of its defines alone and under the sample scene's keys.
// Each compiles with the engine's compiler to every target kind, the outside compiler of each
// language accepts its texts (see ShaderTextJudge), a fragment colour returned as the entry's
// value reaches the colour output, and on the Metal stand-in each program links with the
// texture names that its renderer binds.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "engine/material/MaterialShaderKey.h"
#include "engine/render/MaterialShaderManager.h"
#include "engine/render/PostFxLayouts.h"
#include "tests/platform/ios/render/MetalTestDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShaderTextJudge.h"
#include "tests/support/TestSupport.h"
#include "tools/shader_archive/ShaderArchiveBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
using test::MetalDeviceTest;

const std::string SampleFolder = std::string(ENGINE_SOURCE_DIR) + "/sample/";

// The file manager serves the sample game folder for the scope.
class ServedSample
{
public:
    ServedSample() : m_loader(SampleFolder.c_str(), "", 0)
    {
        FileManager& files = FileManager::getInstance();
        m_oldBase = files.getBasePath();
        files.setBasePath(SampleFolder.c_str());
        files.addLoader(&m_loader);
    }
    ~ServedSample()
    {
        FileManager& files = FileManager::getInstance();
        files.removeLoader(&m_loader);
        files.setBasePath(m_oldBase.c_str());
    }

private:
    NativeFileLoader m_loader;
    std::string m_oldBase;
};

// The colour output index a fragment entry returns its value to ("float4 main_fp(...) :
// BX_OUT_COLOR0"), or -1.
int returnedColourOutput(const std::string& source)
{
    const std::regex entry(R"(main_fp\s*\([^)]*\)\s*:\s*BX_OUT_COLOR([0-3]))");
    std::smatch match;
    return std::regex_search(source, match, entry) ? match[1].str()[0] - '0' : -1;
}

// Preprocesses the whole source and compiles it to the kinds 0 to 6; the texts of the judged
// kinds go to the judge. A fragment entry that returns its colour writes it in every text.
void compileToEveryKind(const std::string& what, const std::string& source, const ConstantBufferLayoutMap& shared,
                        test::ShaderTextJudge& judge)
{
    SCOPED_TRACE(what);
    if (ShaderFrontEnd::getBuiltIns() == nullptr) {
        ASSERT_TRUE(ShaderFrontEnd::initialize());
    }
    std::string preprocessed;
    ASSERT_TRUE(ShaderManager::preprocess(source.c_str(), static_cast<uint32_t>(source.size()), preprocessed));
    const int colour = returnedColourOutput(preprocessed);
    for (int32_t kind = SHADER_TARGET_NONE; kind <= SHADER_TARGET_VULKAN_GLSL; ++kind) {
        std::string vertex, fragment;
        std::vector<ConstantBufferLayout> layouts;
        uint32_t mask = 0;
        uint64_t parseUs = 0;
        test::LogCapture log;
        const bool compiled = ShaderCompileDriver::compile(preprocessed.c_str(), static_cast<ShaderTargetKind>(kind),
                                                           shared, vertex, fragment, layouts, mask, nullptr, parseUs);
        ASSERT_TRUE(compiled) << "kind " << kind << ": " << (log.errors.empty() ? "" : log.errors.back());
        if (colour >= 0 && kind != SHADER_TARGET_NONE) {
            const std::string output = "BX_COLOR_OUTPUT_" + std::to_string(colour) + " = ";
            EXPECT_NE(fragment.find(output), std::string::npos) << "kind " << kind << "\n" << fragment;
        }
        judge.add(what, static_cast<ShaderTargetKind>(kind), false, vertex);
        judge.add(what, static_cast<ShaderTargetKind>(kind), true, fragment);
    }
}

void expectAccepted(test::ShaderTextJudge& judge)
{
    ASSERT_EQ(test::ShaderTextJudge::missingTools(), "");
    const std::vector<std::string> problems = judge.problems();
    for (size_t i = 0; i < problems.size() && i < 10; ++i)
        ADD_FAILURE() << problems[i];
    if (std::getenv("BX_JUDGE_ALL") != nullptr)
        for (size_t i = 10; i < problems.size(); ++i)
            ADD_FAILURE() << problems[i];
    EXPECT_EQ(problems.size(), 0u);
}

std::vector<std::string> namesOf(const ShaderBindingLayout& layout)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < layout.textureCount; ++i)
        names.emplace_back(layout.textureNames[i]);
    return names;
}

// The file of an ad-hoc id "<file>:<variant>".
std::string fileOf(const std::string& id) { return id.substr(0, id.find(':')); }

TEST(ShaderLibraryTest, EveryProgramTheRenderersLoadCompilesToEveryKindAndLinksWithItsBindingNames)
{
    test::TempDir dir;
    test::LogCapture log;
    std::vector<RecordedProgram> programs;
    ASSERT_TRUE(ShaderArchiveBuilder::buildArchive(SampleFolder, dir.file("work"), dir.file("archive.sharc"), &programs))
        << (log.errors.empty() ? "" : log.errors.front());
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();

    // The texture names each renderer binds by name; the font and overlay programs bind
    // their one texture by unit, so any one name serves.
    ShaderBindingLayout postFx, clouds, composite;
    PostFxLayouts::buildPostFxLayout(postFx);
    PostFxLayouts::buildAtmosphereLayout(clouds);
    PostFxLayouts::buildCompositeLayout(composite);
    std::vector<std::string> postFxOrClouds = namesOf(postFx);
    for (const std::string& name : namesOf(clouds))
        postFxOrClouds.push_back(name);
    const std::map<std::string, std::vector<std::string>> bound = {
        {"debug.cg", {"depthTexture"}},
        {"debug_noz.cg", {}},
        {"console.cg", {}},
        {"copyTile.cg", {"stagingTexture"}},
        {"envmap_blending.cg", {"envMap0", "envMap1"}},
        {"videoOverlay.cg", {"Y_Tex", "Cb_Tex", "Cr_Tex"}},
        {"compositeToDevice.cg", namesOf(composite)},
        {"foliage_update.cg", {"foliageCurStateTexture"}},
        // The rectangle discards what it does not bend, so it reads no state.
        {"foliage_affectCrops.cg", {"foliageInfoTexture", "heightMapTexture"}},
    };
    const std::set<std::string> byUnit = {"font.cg", "font3D.cg", "overlay.cg", "overlayArrayTexture.cg"};

    std::set<std::string> ids;
    test::ShaderTextJudge judge;
    for (const RecordedProgram& program : programs) {
        SCOPED_TRACE(program.id);
        ids.insert(program.id);
        const std::string file = fileOf(program.id);
        const std::set<std::string> reflected(program.textures.begin(), program.textures.end());
        if (byUnit.count(file) != 0) {
            EXPECT_EQ(reflected.size(), 1u);
        } else {
            const auto found = bound.find(file);
            const std::vector<std::string>& names = found != bound.end() ? found->second : postFxOrClouds;
            for (const std::string& name : reflected)
                EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
            // The renderers with their own names bind every one of them.
            if (found != bound.end() && file != "compositeToDevice.cg") {
                EXPECT_EQ(reflected, std::set<std::string>(names.begin(), names.end()));
            }
        }
        compileToEveryKind(program.id, program.source, program.sharedLayouts, judge);
    }
    expectAccepted(judge);
    // Every renderer's program and each of their variants.
    for (const char* id :
         {"console.cg", "debug.cg:0", "debug_noz.cg:0", "copyTile.cg:0", "font.cg:0", "font3D.cg:0", "overlay.cg:0",
          "overlayArrayTexture.cg:0", "videoOverlay.cg:0", "envmap_blending.cg:1", "envmap_blending.cg:32",
          "compositeToDevice.cg:0", "compositeToDevice.cg:4", "postfx_lutgrading.cg:4", "postfx_tonemapping.cg:0",
          "postfx_tonemapping.cg:19", "postfx_applydof.cg:0", "postfx_applydof.cg:1", "postfx_depthresolve.cg:0",
          "postfx_sao.cg:0", "postfx_bloom.cg:0", "postfx_bloom.cg:1", "postfx_computeweathersetup.cg:0",
          "foliage_update.cg:0", "foliage_affectCrops.cg:0"})
        EXPECT_EQ(ids.count(id), 1u) << id;
    // Five colour spaces with four tone mappings each, four cloud qualities with two
    // scattering programs each, six cube faces.
    EXPECT_EQ(ids.size(), programs.size());
    EXPECT_GE(ids.size(), 60u);
}

// The material library under one key: compiled and linked on the stand-in through the
// material shader manager, and its source to every kind.
class MaterialLibraryTest : public MetalDeviceTest
{
protected:
    void SetUp() override
    {
        MetalDeviceTest::SetUp();
        ASSERT_TRUE(shaders.init(device->getShaderCompiler(), device->getShaderCreator(), nullptr));
        previous = IShaderProgramSource::getInstalled();
        IShaderProgramSource::install(&shaders);
        materials.init(device->getShaderCompiler(), false);
    }
    void TearDown() override
    {
        expectAccepted(judge);
        IShaderProgramSource::install(previous);
        shaders.shutdown();
        MetalDeviceTest::TearDown();
    }

    void check(const std::string& what, const MaterialShaderKey& key)
    {
        SCOPED_TRACE(what);
        test::LogCapture log;
        // Every attribute a mesh can carry.
        const MaterialShader* shader = materials.findMaterialShader(key, 0x3FFu);
        std::string errors;
        for (const std::string& line : log.errors)
            errors += line;
        ASSERT_NE(shader, nullptr) << errors;
        std::string source;
        MaterialShaderManager::IndexMap textures, parameters;
        materials.buildVariantSource(key, source, textures, parameters);
        ConstantBufferLayoutMap shared;
        for (const ConstantBufferLayout& layout : {MaterialShader::createParticleSystemParamsLayout(),
                                                   MaterialShader::createRenderArgParametersLayout(false)})
            shared.emplace(layout.getName(), layout);
        compileToEveryKind(what, source, shared, judge);
    }

    ServedSample served;
    ShaderManager shaders;
    MaterialShaderManager materials;
    IShaderProgramSource* previous = nullptr;
    test::ShaderTextJudge judge;
};

constexpr uint64_t Used = MaterialAttributes::MASK_USED;
// The attributes of a terrain patch: its grid position alone.
constexpr uint32_t PositionOnlyAttributes = 1u;
using Env = LightEnvShapeAttributes;

TEST_F(MaterialLibraryTest, EachDefineAloneCompilesAndLinks)
{
    const struct
    {
        const char* what;
        uint64_t material;
        uint64_t environment;
    } cases[] = {
        {"none", 0, 0},
        {"LIGHTING", MaterialAttributes::MASK_LIGHTING, 0},
        {"ALPHA_BLENDED", MaterialAttributes::MASK_ALPHA_BLENDING, 0},
        {"ALPHA_TESTED", MaterialAttributes::MASK_ALPHA_TESTING, 0},
        {"ALBEDO_MAP", MaterialAttributes::MASK_ALBEDOMAP, 0},
        {"NORMAL_MAP_SIGNED_2CHANNEL", 1ull << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT, 0},
        {"NORMAL_MAP, 3 channels", 2ull << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT, 0},
        {"NORMAL_MAP, 4 channels", 3ull << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT, 0},
        {"GLOSS_MAP", MaterialAttributes::MASK_GLOSSMAP, 0},
        {"EMISSIVE_MAP", MaterialAttributes::MASK_EMISSIVEMAP, 0},
        {"REFLECTION_MAP", MaterialAttributes::MASK_REFLECTIONMAP, 0},
        {"REFRACTION_MAP", MaterialAttributes::MASK_REFRACTIONMAP, 0},
        {"ADD_FOG", MaterialAttributes::MASK_ALLOW_FOG, 0},
        {"DEPTH_VIS", MaterialAttributes::MASK_DEPTH_VISUALIZATION, 0},
        {"SKINNING", 0, Env::FLAG_SKINNING},
        {"SKINNING_SINGLE_WEIGHT", 0, Env::FLAG_SKINNING | Env::FLAG_SKINNING_SINGLE_WEIGHT},
        {"PARTICLE_SYSTEM", 0, Env::FLAG_PARTICLE_SYSTEM},
        {"NUM_INSTANCES 50", 0, Env::FLAG_INSTANCING},
        {"DEPTH_SHADOW_MAP", 0, Env::FLAG_SHADOW_MAPS},
        {"NUM_DIRECTIONAL_LIGHTS 1", 0, 1ull << 5},
        {"NUM_DIRECTIONAL_LIGHTS 4", 0, 4ull << 5},
        {"NUM_DIRECTIONAL_LIGHTS_SHADOW 1", 0, (1ull << 5) | (1ull << 8)},
        {"DISTANCE_BLENDING", 0, Env::FLAG_DISTANCE_BLENDING},
        {"NOT_IN_ZFILL", 0, Env::FLAG_NOT_IN_ZFILL},
        {"DEBUG_SHOW_ALBEDO", 0, 3ull << Env::DEBUG_RENDERING_MODE_SHIFT},
        {"GPU_PROFILE 3", 0, 3ull << Env::GPU_PERF_CLASS_SHIFT},
        {"NUM_SHADOW_MAP_SAMPLES 16", 0, Env::FLAG_LARGE_SHADOW_MAP_FILTER},
        {"SSAO_MAP", 0, Env::FLAG_SSAO},
        {"OPTIMIZE_NON_MSAA", 0, Env::FLAG_NON_MSAA},
        {"BX_LOW_SPEC_FOG", 0, Env::FLAG_LOW_SPEC_FOG},
    };
    for (const auto& c : cases)
        check(c.what, MaterialShaderKey(Used | c.material, c.environment));
}

TEST_F(MaterialLibraryTest, TheSampleScenesKeysCompileAndLink)
{
    // Lit, textured and fogged under the sun with one shadow cascade; the bumpy box adds a
    // normal map; lights from one to four, shadowed ones with cascades and a focus box.
    const uint64_t lit = Used | MaterialAttributes::MASK_LIGHTING | MaterialAttributes::MASK_ALBEDOMAP |
                         MaterialAttributes::MASK_ALLOW_FOG;
    const uint64_t sun = Env::FLAG_SHADOW_MAPS | (1ull << 5) | (1ull << 8);
    const struct
    {
        const char* what;
        uint64_t material;
        uint64_t environment;
    } cases[] = {
        {"ground and plain boxes", lit, sun},
        {"the bumpy box", lit | (2ull << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT), sun},
        {"unshadowed", lit, 1ull << 5},
        {"alpha tested with gloss", lit | MaterialAttributes::MASK_ALPHA_TESTING | MaterialAttributes::MASK_GLOSSMAP,
         sun},
        {"two shadowed lights, four cascades and a focus box", lit,
         Env::FLAG_SHADOW_MAPS | (3ull << 5) | (2ull << 8) | (3ull << 11) | (1ull << 13) | (1ull << 16)},
        {"skinned, normal-mapped and lit", lit | (1ull << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT),
         sun | Env::FLAG_SKINNING},
    };
    for (const auto& c : cases)
        check(c.what, MaterialShaderKey(c.material, c.environment));
    EXPECT_EQ(shaders.getNumProgramsBuilt(), 6u);
}

// The terrain's custom shader injected into the material library: patches carry positions
// only, so the program must need no other attribute; it reads its instance data and the
// height map in the vertex stage and the layer textures in the fragment stage.
TEST_F(MaterialLibraryTest, TheTerrainShaderCompilesForPositionOnlyPatchesAndLinks)
{
    MaterialManager& manager = MaterialManager::getInstance();
    ICustomVariationRegistry* registry = manager.getCustomVariationRegistry();
    manager.setCustomVariationRegistry(&materials);
    {
        CustomShader terrain("shared/shader/terrainShader.xml");
        test::LogCapture log;
        ASSERT_TRUE(terrain.load());
        EXPECT_TRUE(log.errors.empty());
        uint32_t index = 0;
        for (const char* name : {"terrainLodBlendInfos", "terrainSizeInvSizeScaleXZScaleY", "terrainPatchOffset"})
            EXPECT_TRUE(terrain.getParameterIndex(0, name, index)) << name;
        for (const char* name :
             {"lodDiffuseMap", "terrainHeightMap", "lodTypeMap", "lodNormalMap", "layerParameters", "infoLayerMap"})
            EXPECT_TRUE(terrain.getTextureIndex(0, name, index)) << name;
        // The terrain material draws level 1 beyond its blend start: the same program.
        ASSERT_EQ(terrain.getNumLodLevels(), 2u);
        const uint32_t id = terrain.getLodLevelDesc(0).customMaterialIds[0];
        ASSERT_NE(id, 0u);
        EXPECT_EQ(terrain.getLodLevelDesc(1).customMaterialIds[0], id);

        const uint64_t albedo = Used | MaterialAttributes::MASK_ALBEDOMAP;
        const uint64_t lit = albedo | MaterialAttributes::MASK_LIGHTING | MaterialAttributes::MASK_ALLOW_FOG;
        const uint64_t normals = 2ull << MaterialAttributes::NORMAL_MAP_FORMAT_SHIFT;
        const uint64_t sun = Env::FLAG_SHADOW_MAPS | (1ull << 5) | (1ull << 8);
        const struct
        {
            const char* what;
            uint64_t material;
            uint64_t environment;
        } cases[] = {
            {"unlit", albedo, 0},
            {"lit under the sun", lit, sun},
            {"lit with the normal array", lit | normals, sun},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const MaterialShaderKey key(MaterialAttributes::withCustomMaterialId(c.material, id), c.environment);
            const MaterialShader* shader = materials.findMaterialShader(key, PositionOnlyAttributes);
            ASSERT_NE(shader, nullptr);
            EXPECT_NE(shader->getConstantBufferSlot(MaterialShader::InstanceData), MaterialShader::NoSlot);
            EXPECT_NE(shader->getConstantBufferSlot(MaterialShader::UserConstants), MaterialShader::NoSlot);
            ASSERT_TRUE(terrain.getTextureIndex(0, "terrainHeightMap", index));
            EXPECT_NE(shader->getCustomVertexSlot(index), MaterialShader::NoTextureSlot);
            for (const char* name : {"lodDiffuseMap", "lodTypeMap", "lodNormalMap", "layerParameters"}) {
                ASSERT_TRUE(terrain.getTextureIndex(0, name, index));
                EXPECT_NE(shader->getCustomFragmentSlot(index), MaterialShader::NoTextureSlot) << name;
            }
            check(c.what, key);
        }
    }
    manager.setCustomVariationRegistry(registry);
}

// The terrain detail layer's shader: each variation of the channels a cell holds compiles for
// the detail cell vertex (position, normal, first texture coordinate) and links.
TEST_F(MaterialLibraryTest, TheTerrainDetailShaderCompilesForEachChannelMask)
{
    MaterialManager& manager = MaterialManager::getInstance();
    ICustomVariationRegistry* registry = manager.getCustomVariationRegistry();
    manager.setCustomVariationRegistry(&materials);
    {
        CustomShader detail("shared/shader/terrainDetailShader.xml");
        test::LogCapture log;
        ASSERT_TRUE(detail.load());
        EXPECT_TRUE(log.errors.empty());
        const uint64_t albedo = Used | MaterialAttributes::MASK_ALBEDOMAP;
        const uint64_t lit = albedo | MaterialAttributes::MASK_LIGHTING | MaterialAttributes::MASK_ALLOW_FOG;
        for (uint32_t mask : {0x01u, 0x0Fu, 0xF0u, 0xFFu}) {
            std::string defines;
            for (uint32_t j = 0; j < 8; ++j)
                if ((mask >> j) & 1)
                    defines += "#define TERRAIN_DETAIL_CHANNEL_" + std::to_string(j + 1) + "\n";
            defines += "#define TERRAIN_DETAIL_TEXTURE_SIZE 34\n";
            const uint32_t variation = detail.addVariation("", defines.c_str(), {"base", "terrainDetail"});
            ASSERT_NE(variation, 0u);
            uint32_t index = 0;
            for (const char* name : {"terrainSizeInvSizeScaleXZScaleY", "alphaBlendStartEnd"})
                EXPECT_TRUE(detail.getParameterIndex(variation, name, index)) << name;
            for (const char* name : {"densityMap0", "densityMap1"})
                EXPECT_TRUE(detail.getTextureIndex(variation, name, index)) << name;
            const uint32_t id = detail.getLodLevelDesc(0).customMaterialIds[variation];
            ASSERT_NE(id, 0u);
            for (uint64_t material : {albedo, lit}) {
                SCOPED_TRACE(mask);
                const MaterialShaderKey key(MaterialAttributes::withCustomMaterialId(material, id), 0);
                // Position 1, normal 4, first texture coordinate 32.
                EXPECT_NE(materials.findMaterialShader(key, 37u), nullptr);
                check("detail mask " + std::to_string(mask), key);
            }
        }
    }
    manager.setCustomVariationRegistry(registry);
}
// The foliage cell shader: its base variation compiles for the two-stream instanced layout
// (slots 0, 1, 3, 5, 6, 7 and 9) and links, unlit and lit.
TEST_F(MaterialLibraryTest, TheFoliageShaderCompilesForTheInstancedLayout)
{
    MaterialManager& manager = MaterialManager::getInstance();
    ICustomVariationRegistry* registry = manager.getCustomVariationRegistry();
    manager.setCustomVariationRegistry(&materials);
    {
        CustomShader foliage("shared/shader/foliageShader.xml");
        test::LogCapture log;
        ASSERT_TRUE(foliage.load());
        EXPECT_TRUE(log.errors.empty());
        uint32_t index = 0;
        for (const char* name : {"cellSizeTerrainSizeScaleXZScaleY", "fadeInOutStartEnd"})
            EXPECT_TRUE(foliage.getParameterIndex(0, name, index)) << name;
        // A material on it asks for no attribute the cell geometry lacks (the renderer skips
        // such shapes).
        const CustomShader::Variation* base = foliage.getVariation(0);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ((BxMaterial::BaseVertexAttributes | base->addedVertexAttributes) & ~base->removedVertexAttributes &
                      ~747u,
                  0u);
        const uint32_t id = foliage.getLodLevelDesc(0).customMaterialIds[0];
        ASSERT_NE(id, 0u);
        const uint64_t albedo = Used | MaterialAttributes::MASK_ALBEDOMAP | MaterialAttributes::MASK_ALPHA_TESTING;
        const uint64_t lit = albedo | MaterialAttributes::MASK_LIGHTING | MaterialAttributes::MASK_ALLOW_FOG;
        for (uint64_t material : {albedo, lit}) {
            const MaterialShaderKey key(MaterialAttributes::withCustomMaterialId(material, id), 0);
            EXPECT_NE(materials.findMaterialShader(key, 747u), nullptr);
            check("foliage", key);
        }
    }
    manager.setCustomVariationRegistry(registry);
}
} // namespace
