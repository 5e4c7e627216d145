/*
 * Checks the values a material hands to drawing: its attribute words per pass kind and detail
 * level, its custom parameters, the constants it writes and the textures it binds. Materials are
 * built from descriptions and shaders from small XML texts, and a recording device captures the
 * calls so that slots, buffers and bytes can be compared. The constant tests write the same draw
 * twice, once without overrides and once with a list of null overrides, and require identical
 * bytes from both. Helpers hold the references to materials, while textures made by a test are
 * released by that test.
 */
#include "base/3d/PixelFormatUtil.h"
#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/render/ConstantBufferLayout.h"
#include "engine/entity/EntityManager.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/MaterialManager.h"
#include "engine/material/MaterialShader.h"
#include "tests/engine/material/MaterialTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using scenetest::FakeTexture;
using Words = std::array<uint64_t, BxMaterial::NumPassKinds>;

// A texture of the source's test kind, one reference for the caller.
FakeTexture* texture(const char* name, bool alpha = false, uint32_t format = PF_BYTE_RGBA32)
{
    // The reference added here belongs to the caller, who gives it back with
    // MaterialManager::releaseTexture.
    auto* t = new FakeTexture(name);
    t->alpha = alpha;
    t->pixelFormat = format;
    t->addReference();
    return t;
}

// The material of the description with its words computed, one reference held.
struct Built
{
    explicit Built(const MaterialDesc& desc) : material(new BxMaterial(desc))
    {
        // The words are computed here, before a test reads them through words().
        material->updateMaterialAttributes();
        material->addReference();
    }
    ~Built() { MaterialManager::getInstance().releaseMaterial(material); }
    // A copy would release the same material a second time while only one reference was taken.
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    Words words(uint32_t lod = 0) const
    {
        // One word per pass kind, in the order of the kind's number, for a single detail level.
        Words w{};
        for (uint32_t k = 0; k < BxMaterial::NumPassKinds; ++k)
            w[k] = material->getAttributes(k, lod);
        return w;
    }
    BxMaterial* material;
};
} // namespace

TEST(BxMaterialAttributesTest, WordsFollowTheTexturesAndFlagsPerPassKind)
{
    scenetest::RecordingTextureSource source;
    FakeTexture* plain = texture("plain.png");
    FakeTexture* alpha = texture("alpha.png", true);
    FakeTexture* bc5 = texture("normal.dds", false, PF_BC5S);
    // Rows are meant to be read against the first one. Turning fog off clears 0x200 in the third
    // word only. The normal map format sits in that word from bit 3 up: format 1 adds 0x08, format
    // 2 adds 0x10 and format 3 adds 0x18. Any normal map raises the vertex attributes from 0x25 to
    // 0x225.
    const struct
    {
        const char* label;
        Resource* albedo;
        Resource* normal;
        bool blending;
        bool noShadows;
        bool fog;
        Words words;
        bool alphaTested;
        uint32_t vertexAttributes;
    } cases[] = {
        {"albedo without alpha", plain, nullptr, false, false, true, {0x2800, 0x2000, 0x2604, 0}, false, 0x25},
        {"albedo with alpha is alpha-tested", alpha, nullptr, false, false, true, {0x2806, 0x2006, 0x2606, 0}, true,
         0x25},
        {"blending draws only in the blend pass", alpha, nullptr, true, false, true, {0, 0, 0, 0x2605}, false, 0x25},
        {"no shadow casting drops the shadow pass", plain, nullptr, false, true, true, {0, 0x2000, 0x2604, 0}, false,
         0x25},
        {"without fog", plain, nullptr, false, false, false, {0x2800, 0x2000, 0x2404, 0}, false, 0x25},
        {"a BC5S normal map is format 1 and needs tangents", plain, bc5, false, false, true,
         {0x2800, 0x2000, 0x260C, 0}, false, 0x225},
        {"a normal map with alpha is format 3", plain, alpha, false, false, true, {0x2800, 0x2000, 0x261C, 0}, false,
         0x225},
        {"an RGB normal map is format 2", plain, plain, false, false, true, {0x2800, 0x2000, 0x2614, 0}, false, 0x225},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MaterialDesc desc;
        desc.albedoMap = c.albedo;
        desc.normalMap = c.normal;
        desc.alphaBlending = c.blending;
        desc.noShadowCasting = c.noShadows;
        desc.allowFog = c.fog;
        // Each case gets a material of its own, released at the end of the iteration and so before
        // the textures are released below.
        Built built(desc);
        EXPECT_EQ(built.words(), c.words);
        // Farther levels than a material keeps take the last one's words.
        EXPECT_EQ(built.words(7), built.words(2));
        // Blending wins over the alpha test: the blended case uses the texture with alpha and
        // still reports false.
        EXPECT_EQ(built.material->isAlphaTested(), c.alphaTested);
        EXPECT_EQ(built.material->getRequiredVertexAttributes(), c.vertexAttributes);
    }
    // Gives back the one reference per texture that texture() took.
    for (Resource* t : {static_cast<Resource*>(plain), static_cast<Resource*>(alpha), static_cast<Resource*>(bc5)})
        MaterialManager::releaseTexture(t);
}

TEST(BxMaterialAttributesTest, TheMaterialIsAnEntityWithItsDielectricReflectance)
{
    // The reflectance follows ((n - 1) / (n + 1))^2: an index of 1.5 gives (0.5 / 2.5)^2 = 0.04,
    // and 1 gives 0. For -1 the division would be by zero, and the result has to be 0 instead.
    const struct
    {
        float refractiveIndex;
        float f0;
    } cases[] = {{1.5f, 0.04f}, {-1.0f, 0.0f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        MaterialDesc desc;
        desc.name = "glass";
        desc.refractiveIndex = c.refractiveIndex;
        Built built(desc);
        EXPECT_NEAR(built.material->getDielectricSpecular(), c.f0, 1e-7f) << c.refractiveIndex;
        EXPECT_TRUE(built.material->isOfClass(EntityClassId::Material));
        // The lookup by id must lead back to this very object, not to an equal one.
        EXPECT_EQ(EntityManager::getInstance().findEntity(built.material->getId()), built.material);
    }
    MaterialDesc hidden;
    // Registration can be switched off in the description; such a material is usable but does not
    // count as registered.
    hidden.registerEntity = false;
    Built unregistered(hidden);
    EXPECT_FALSE(unregistered.material->isRegistered());
}

TEST(BxMaterialAttributesTest, CustomShaderLevelsCarryTheirIdsAndVariationSwitchesKeepOrZeroValues)
{
    materialtest::RecordingRegistry registry;
    // Two parameters and four detail levels. "shared" has no group and is in the base variation,
    // while "fresh" belongs to the group "extra" and only exists in that variation. Level 0
    // defines the injection, levels 1 and 2 copy it, and level 3 has none.
    materialtest::ShaderFile file(
        "<Parameters><Parameter name=\"shared\" target=\"a\" defaultValue=\"1 1 1 1\"/>"
        "<Parameter name=\"fresh\" target=\"b\" defaultValue=\"7 7 7 7\" group=\"extra\"/></Parameters>"
        "<LodLevel startDistance=\"0\"><CodeInjections><CodeInjection position=\"P\">x</CodeInjection>"
        "</CodeInjections></LodLevel>"
        "<LodLevel startDistance=\"10\" alphaForceMode=\"ignore\" copyLastCodeInjections=\"true\"/>"
        "<LodLevel startDistance=\"20\" copyLastCodeInjections=\"true\"/>"
        "<LodLevel startDistance=\"30\"/>"
        "<Variations><Variation name=\"extra\" groups=\"base extra\">y</Variation></Variations>");
    ASSERT_TRUE(file.loaded);
    scenetest::RecordingTextureSource source;
    FakeTexture* alpha = texture("alpha.png", true);
    MaterialDesc desc;
    desc.albedoMap = alpha;
    desc.customShader = file.shader;
    Built built(desc);
    BxMaterial& material = *built.material;
    // Levels 0-2 carry the injections: bases 1-3, "extra" 4-6; level 3 draws built in.
    const uint64_t tested = 0x2606;
    // The custom material id sits in the word from bit 32 up, above the built-in attributes. The
    // shift binds tighter than the or, so this reads tested | (1 << 32).
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 0), tested | 1ull << 32);
    // Level 1 ignores alpha, so it loses the 2 that separates 0x2606 from 0x2604, yet it has an id
    // of its own.
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 1), 0x2604u | 2ull << 32); // alpha ignored
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 2), tested | 3ull << 32);
    // One id per variation, base and "extra", and both are 0 because the level has no injections.
    EXPECT_EQ(file.shader->getLodLevelDesc(3).customMaterialIds, (std::vector<uint32_t>{0, 0}));
    // The material has words for three levels, so asking for level 3 gives those of level 2.
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 3), material.getAttributes(BxMaterial::PassOpaque, 2));
    EXPECT_EQ(material.getAttributes(BxMaterial::PassShadowMap, 0), 0x2806u | 1ull << 32);
    // A distance of 25 lies past the start of level 2 at 20 and before that of level 3 at 30.
    EXPECT_EQ(material.getLodLevel(nullptr, 25.0f), 2u);

    const float five[4] = {5, 5, 5, 5};
    // Only the first call has an effect. Index 1 is out of range until the "extra" variation is
    // chosen, so that call must neither add a parameter nor fail.
    material.setCustomParameter(0, five);
    material.setCustomParameter(1, five); // past the base variation's one parameter
    ASSERT_EQ(material.getNumCustomParameters(), 1u);
    float value[4] = {};
    EXPECT_FALSE(material.getCustomParameter(1, value));

    // Switching with true keeps the values already set: "shared" stays 5, and "fresh", which is
    // new to this variation, starts at its default 7.
    material.setCustomShaderVariation(1, true);
    ASSERT_EQ(material.getNumCustomParameters(), 2u);
    ASSERT_TRUE(material.getCustomParameter(0, value));
    EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>(five, five + 4));
    ASSERT_TRUE(material.getCustomParameter(1, value));
    EXPECT_EQ(value[0], 7.0f);
    // The ids move with the variation: level 0 goes from 1 to 4 and level 2 from 3 to 6, while the
    // lower bits stay as they were.
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 0), tested | 4ull << 32);
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 2), tested | 6ull << 32);

    // Switching with false clears the values to 0 and does not return to the default of 1.
    material.setCustomShaderVariation(0, false);
    ASSERT_TRUE(material.getCustomParameter(0, value));
    EXPECT_EQ(value[0], 0.0f);
    EXPECT_EQ(material.getAttributes(BxMaterial::PassOpaque, 0), tested | 1ull << 32);
    EXPECT_TRUE(material.texturesNeedValidation());

    // A clone has the same description and words but is a material of its own.
    BxMaterial* clone = material.clone();
    EXPECT_NE(clone, &material);
    EXPECT_EQ(clone->getAttributes(BxMaterial::PassOpaque, 0), material.getAttributes(BxMaterial::PassOpaque, 0));
    EXPECT_EQ(clone->getCustomShader(), file.shader);
    // The clone arrives with one reference already held for the caller, so a single release is
    // enough.
    EXPECT_EQ(clone->getRefCount(), 1);
    MaterialManager::getInstance().releaseMaterial(clone);
    MaterialManager::releaseTexture(alpha);
}

namespace
{
// A program over a "UserConstants" layout of the entries, with the material's two custom parameters.
struct UserConstantsProgram
{
    // One constant of the layout. Rows of 0 stands for a plain vector or scalar, as in {"tint", 0,
    // 4} for four floats, and 3 by 4 is the model matrix.
    struct Entry
    {
        std::string name;
        uint8_t rows;
        uint8_t columns;
        uint16_t arrayCount = 1; // 0 lets the layout pack the entry into a row's free floats
    };
    // Builds the layout first, since the shader takes its offsets from it. An empty list of
    // entries still gives a layout, just one without constants.
    explicit UserConstantsProgram(const std::vector<Entry>& entries, std::vector<test::FakeProgramObject::Slot> textures = {})
        : program(std::move(textures))
    {
        ConstantBufferLayout layout("UserConstants");
        for (const Entry& entry : entries)
            layout.addEntry(entry.name, entry.rows, entry.columns, entry.arrayCount);
        // Finalizing comes after the last entry and before the shader reads the layout.
        layout.finalize();
        // These indices have to match the order of the parameters in the shader files of the
        // tests: "tint" first, then "glow". They are what getCustomParameterOffset and
        // setCustomParameter are called with.
        const MaterialShader::IndexMap parameters = {{"tint", 0}, {"glow", 1}};
        const MaterialShader::IndexMap customTextures = {{"mask", 0}};
        shader = std::make_unique<MaterialShader>(&program, MaterialShaderKey(), &customTextures, &parameters, 1,
                                                  &layout);
    }
    // Declared before the shader, which points to it, so that the program is built first and
    // destroyed last.
    test::FakeProgramObject program;
    std::unique_ptr<MaterialShader> shader;
};

// The scalar constants in their order, each packed into the free floats of a row.
std::vector<UserConstantsProgram::Entry> packedScalars()
{
    // The order matters: the usual draw test expects a common scalar offset for this sequence and
    // none once two entries are swapped. Together they take seven floats, one short of two full
    // rows.
    return {{"distanceBlendInverseAlpha", 0, 1, 0}, {"cParallaxValue", 0, 1, 0},   {"cDielectricSpecular", 0, 1, 0},
            {"cReflectionMapScale", 0, 1, 0},       {"cReflectionBumpScale", 0, 1, 0}, {"cRefractionCoeff", 0, 1, 0},
            {"cRefractionBumpScale", 0, 1, 0}};
}

std::vector<float> floatsOf(const std::vector<uint8_t>& bytes)
{
    // Bytes beyond the last whole float are dropped by the division. Copying avoids reading the
    // byte array through a float pointer.
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}
} // namespace

TEST(BxMaterialAttributesTest, UserConstantsGoIntoTheSmallestBufferThatHoldsThem)
{
    // Class i holds up to 64 << i bytes. So 64 is the last size in class 0, 65 the first in class
    // 1, and 8192 = 64 << 7 still fits in class 7. One byte more gives the class count, meaning
    // that no buffer is large enough.
    EXPECT_EQ(BxMaterial::userConstantSizeClass(0), 0u);
    EXPECT_EQ(BxMaterial::userConstantSizeClass(64), 0u);
    EXPECT_EQ(BxMaterial::userConstantSizeClass(65), 1u);
    EXPECT_EQ(BxMaterial::userConstantSizeClass(4096), 6u);
    EXPECT_EQ(BxMaterial::userConstantSizeClass(8192), 7u);
    EXPECT_EQ(BxMaterial::userConstantSizeClass(8193), BxMaterial::NumUserConstantSizeClasses);

    test::RecordingRenderDevice device;
    // Owns the buffers; the array below only holds raw pointers to them in the form the material
    // expects.
    std::vector<std::unique_ptr<IConstantBuffer>> owned;
    IConstantBuffer* buffers[BxMaterial::NumUserConstantSizeClasses];
    for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
        ConstantBufferDesc desc;
        desc.size = 64u << i;
        owned.push_back(device.createConstantBuffer(desc));
        buffers[i] = owned.back().get();
    }

    materialtest::ShaderFile file("<Parameters><Parameter name=\"tint\" target=\"t\" defaultValue=\"1 2 3 4\"/>"
                                  "<Parameter name=\"glow\" target=\"g\" defaultValue=\"9 9 9 9\"/></Parameters>");
    MaterialDesc desc;
    desc.customShader = file.shader;
    desc.parallaxValue = 0.25f;
    Built built(desc);
    Matrix44 world;
    // Each element equals its own index, so a float in the buffer tells which element it came
    // from.
    for (int i = 0; i < 16; ++i)
        world[i] = static_cast<float>(i);
    const Vector3 camera(100.0f, 200.0f, 300.0f);
    const float glowOverride[4] = {-1, -2, -3, -4};
    // A null entry leaves the material's own value in place: "tint" keeps 1 2 3 4 from the shader
    // file, while "glow" takes the override.
    const float* overrides[2] = {nullptr, glowOverride};

    // Model matrix (3 rows), two float4 parameters and two scalars: more than 64 bytes -> the 128-byte buffer.
    UserConstantsProgram big({{"modelMatrix", 3, 4}, {"cParallaxValue", 0, 1}, {"distanceBlendInverseAlpha", 0, 1},
                              {"tint", 0, 4}, {"glow", 0, 4}});
    // With each scalar in a row of its own the block takes 48 + 16 + 16 + 16 + 16 = 112 bytes,
    // which is too much for class 0 and fits class 1.
    ASSERT_GT(big.shader->getUserConstantsSize(), 64u);
    ASSERT_LE(big.shader->getUserConstantsSize(), 128u);
    const MaterialShader& shader = *big.shader;
    // Offsets count floats, not bytes, so they can index the float vector directly.
    const uint16_t matrix = shader.getUserConstantOffset(MaterialShader::ModelMatrix);
    const uint16_t parallax = shader.getUserConstantOffset(MaterialShader::ParallaxValue);
    const uint16_t blend = shader.getUserConstantOffset(MaterialShader::DistanceBlendInverseAlpha);
    const uint16_t tint = shader.getCustomParameterOffset(0);
    const uint16_t glow = shader.getCustomParameterOffset(1);
    test::RecordingCommandBuffer& commands = device.commandBuffer;
    commands.calls.clear();
    built.material->writeUserConstants(commands, *big.shader, world, overrides, 2, camera, buffers, 0.5f);
    const auto written = commands.callsOf(test::RecordedCall::Constants);
    ASSERT_EQ(written.size(), 1u);
    // Index 1 is the 128 byte buffer, the smallest that holds the block.
    EXPECT_EQ(written[0]->object, buffers[1]);
    const std::vector<float> floats = floatsOf(written[0]->bytes);
    // The recorded write covers the whole buffer, 128 / 4 = 32 floats, not just the part the
    // layout uses.
    ASSERT_EQ(floats.size(), 32u);
    // Transposed to rows of the axes' components, the translation relative to the camera.
    EXPECT_EQ(std::vector<float>(floats.begin() + matrix, floats.begin() + matrix + 12),
              (std::vector<float>{0, 4, 8, 12 - 100.0f, 1, 5, 9, 13 - 200.0f, 2, 6, 10, 14 - 300.0f}));
    EXPECT_EQ(floats[parallax], 0.25f);
    EXPECT_EQ(floats[blend], 0.5f);
    EXPECT_EQ(std::vector<float>(floats.begin() + tint, floats.begin() + tint + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<float>(floats.begin() + glow, floats.begin() + glow + 4),
              (std::vector<float>{-1, -2, -3, -4}));

    // Without the buffer its size class asks for, or without "UserConstants", nothing is written.
    IConstantBuffer* missing[BxMaterial::NumUserConstantSizeClasses] = {buffers[0]};
    // Only class 0 is filled in here and the block needs class 1, whose entry is null.
    commands.calls.clear();
    built.material->writeUserConstants(commands, *big.shader, world, nullptr, 0, camera, missing, 0.5f);
    test::FakeProgramObject bare;
    // This shader gets no layout, so it has no user constants even though each buffer is available
    // again.
    MaterialShader none(&bare, MaterialShaderKey(), nullptr, nullptr, 0, nullptr);
    built.material->writeUserConstants(commands, none, world, nullptr, 0, camera, buffers, 0.5f);
    EXPECT_TRUE(commands.callsOf(test::RecordedCall::Constants).empty());
}

namespace
{
// The eight size classes' buffers, every byte 0x7F, and the bytes the material writes into
// them (empty when nothing is written).
struct PatternBuffers
{
    // The default class is one past the last, so the comparison in the loop never matches and no
    // buffer is shrunk. Tests pass 8 for the same effect.
    explicit PatternBuffers(uint32_t shrunkClass = BxMaterial::NumUserConstantSizeClasses, uint32_t shrunkSize = 32)
    {
        for (uint32_t i = 0; i < BxMaterial::NumUserConstantSizeClasses; ++i) {
            ConstantBufferDesc desc;
            // A caller's buffer below its class: whatever does not fit is left out.
            desc.size = i == shrunkClass ? shrunkSize : 64u << i;
            owned.push_back(device.createConstantBuffer(desc));
            buffers[i] = owned.back().get();
            // A known fill makes bytes the material skips recognisable and equal in two separate
            // sets, so the comparison covers gaps as well as written values.
            std::memset(buffers[i]->map(), 0x7F, buffers[i]->getSize());
            buffers[i]->unmap();
        }
    }
    static Matrix44 world()
    {
        Matrix44 m;
        // Runs from -3 to 4.5 in steps of one half, which floats hold exactly and which gives
        // sixteen different values.
        for (int i = 0; i < 16; ++i)
            m[i] = 0.5f * static_cast<float>(i) - 3.0f;
        return m;
    }
    // Performs one draw's write and returns the bytes of the first constants call. A null
    // overrides pointer takes the usual road, and a list, even one of nulls, takes the checked
    // one.
    std::vector<uint8_t> write(const BxMaterial& material, const MaterialShader& shader, const float* const* overrides,
                               uint32_t overrideCount, const Vector3& camera = Vector3(7.0f, -8.0f, 9.5f),
                               float fade = 0.75f)
    {
        // Earlier calls must go first, otherwise written[0] would be the result of a previous
        // draw.
        device.commandBuffer.calls.clear();
        material.writeUserConstants(device.commandBuffer, shader, world(), overrides, overrideCount, camera, buffers,
                                    fade);
        const auto written = device.commandBuffer.callsOf(test::RecordedCall::Constants);
        return written.empty() ? std::vector<uint8_t>() : written[0]->bytes;
    }
    // Declared before the buffers it creates, so that they are destroyed before the device.
    test::RecordingRenderDevice device;
    std::vector<std::unique_ptr<IConstantBuffer>> owned;
    IConstantBuffer* buffers[BxMaterial::NumUserConstantSizeClasses] = {};
};
} // namespace

// The usual draw (the whole block in its buffer, no overrides) copies the custom parameters in
// runs and writes the scalars unchecked; it must leave every byte as the checked writes do,
// whatever the layout: gaps, packed partial entries, parameters out of order or missing,
// entries wider than four floats, scalars missing, a buffer below its class.
TEST(BxMaterialAttributesTest, TheUsualDrawWritesWhatTheCheckedWritesDo)
{
    using E = UserConstantsProgram::Entry;
    // Packed scalars lie one after the other in their order; a row each when unpacked.
    const std::vector<E> scalars = packedScalars();
    // The same scalars with an arrayCount of 1 start a new row each. They are no longer next to
    // each other, so no common offset is expected.
    std::vector<E> rowEach = scalars;
    for (E& e : rowEach)
        e.arrayCount = 1;
    rowEach.push_back({"tint", 0, 4});
    rowEach.push_back({"glow", 0, 4});
    // Puts the packed scalars in front of the given entries, which leaves the case table to show
    // only what differs.
    const auto with = [&scalars](std::vector<E> entries) {
        entries.insert(entries.begin(), scalars.begin(), scalars.end());
        return entries;
    };
    std::vector<E> shuffled = scalars;
    // All scalars are still present, but cParallaxValue and cRefractionCoeff have changed places,
    // and that alone rules out writing them as one block.
    std::swap(shuffled[1], shuffled[5]);
    shuffled.push_back({"tint", 0, 4});
    shuffled.push_back({"glow", 0, 4});
    // A run is a stretch of custom parameters that can be copied in one go. "tint" directly
    // followed by "glow" makes 1 run; the reverse order, a partial entry or an entry wider than
    // four floats makes 2. In the last case the block needs class 1, but that buffer has just 32
    // bytes, enough for the scalars and nothing after them.
    const struct
    {
        const char* what;
        std::vector<E> entries;
        bool scalarsInOrder;
        size_t runs;
        uint32_t shrunkClass;
    } cases[] = {
        {"back to back", with({{"modelMatrix", 3, 4}, {"tint", 0, 4}, {"glow", 0, 4}}), true, 1, 8},
        {"out of order", with({{"glow", 0, 4}, {"tint", 0, 4}, {"modelMatrix", 3, 4}}), true, 2, 8},
        {"packed partial", with({{"tint", 0, 3, 0}, {"pad", 0, 1, 0}, {"glow", 0, 4}}), true, 2, 8},
        {"two halves", with({{"tint", 0, 2, 0}, {"glow", 0, 2, 0}}), true, 2, 8},
        {"a row each", rowEach, false, 1, 8},
        {"wider than four", with({{"tint", 4, 4}, {"glow", 0, 4}}), true, 2, 8},
        {"one missing", with({{"glow", 0, 4}}), true, 1, 8},
        {"scalars shuffled", shuffled, false, 1, 8},
        {"scalars missing", {{"cRefractionCoeff", 0, 1}, {"tint", 0, 4}, {"glow", 0, 4}}, false, 1, 8},
        {"buffer below its class", with({{"modelMatrix", 3, 4}, {"tint", 0, 4}, {"glow", 0, 4}}), true, 1, 1},
    };
    materialtest::ShaderFile file("<Parameters><Parameter name=\"tint\" target=\"t\" defaultValue=\"1 2 3 4\"/>"
                                  "<Parameter name=\"glow\" target=\"g\" defaultValue=\"5 6 7 8\"/></Parameters>");
    MaterialDesc desc;
    desc.customShader = file.shader;
    // The values set here differ from one another, so a scalar that lands in its neighbour's place
    // is noticed.
    desc.parallaxValue = 0.25f;
    desc.reflectionBumpScale = 0.125f;
    desc.refractionCoeff = 1.5f;
    desc.refractionBumpScale = -2.0f;
    Built built(desc);
    // Two null entries change no value, but passing a list at all forces the checked writes.
    const float* noOverrides[2] = {nullptr, nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserConstantsProgram program(c.entries);
        const MaterialShader& shader = *program.shader;
        EXPECT_EQ(shader.getUserScalarsOffset() != MaterialShader::NoOffset, c.scalarsInOrder);
        EXPECT_EQ(shader.getCustomParameterRuns().size(), c.runs);
        // Two separate sets with the same fill, so neither write can cover up what the other one
        // left out.
        PatternBuffers usual(c.shrunkClass), checked(c.shrunkClass);
        const std::vector<uint8_t> fast = usual.write(*built.material, shader, nullptr, 0);
        // Without this, two writes that both did nothing would compare as equal.
        ASSERT_FALSE(fast.empty());
        EXPECT_EQ(fast, checked.write(*built.material, shader, noOverrides, 2));
        // The values themselves land where the layout says.
        const std::vector<float> floats = floatsOf(fast);
        const uint16_t tint = shader.getCustomParameterOffset(0);
        // Only the first two floats are compared, because the "two halves" layout gives "tint" no
        // more than that. The condition also skips a shrunk buffer that ends before "tint" and the
        // layout without it.
        if (tint + 2u <= floats.size()) {
            EXPECT_EQ(floats[tint], 1.0f);
            EXPECT_EQ(floats[tint + 1], 2.0f);
        }
        // Each scalar by itself: the checked writes take the same unchecked path for them.
        const float expected[MaterialShader::NumUserConstants] = {
            0.0f, 0.75f, 0.25f, built.material->getDielectricSpecular(), built.material->getReflectionMapScale(),
            0.125f, 1.5f, -2.0f};
        // Starts after the model matrix, so the leading 0.0f in expected only fills the matrix's
        // place and is not compared.
        for (uint32_t k = MaterialShader::DistanceBlendInverseAlpha; k < MaterialShader::NumUserConstants; ++k) {
            const uint16_t offset = shader.getUserConstantOffset(static_cast<MaterialShader::UserConstant>(k));
            // Skips scalars the layout does not have and those beyond the end of a shrunk buffer.
            if (offset < floats.size()) {
                EXPECT_EQ(floats[offset], expected[k]) << MaterialShader::getUserConstantName(
                    static_cast<MaterialShader::UserConstant>(k));
            }
        }
    }
}

// Draw after draw, the usual road and the checked one (forced by a list of null overrides)
// leave the same bytes, and both follow the parameters, the reflection map scale, the camera
// and the fade as they change between draws; a parameter the material never set keeps its
// default.
TEST(BxMaterialAttributesTest, TheUsualDrawFollowsChangesBetweenDraws)
{
    using E = UserConstantsProgram::Entry;
    const std::vector<E> scalars = packedScalars();
    // With shuffle the first and the fifth scalar change places, which breaks the order needed for
    // the common scalar offset.
    const auto with = [&scalars](std::vector<E> entries, bool shuffle = false) {
        std::vector<E> first = scalars;
        if (shuffle)
            std::swap(first[0], first[4]);
        entries.insert(entries.begin(), first.begin(), first.end());
        return entries;
    };
    const struct
    {
        const char* what;
        std::vector<E> entries;
        // For the big block in a small buffer this is 4: scalars, matrix, "tint", 40 filler rows
        // and "glow" take 32 + 48 + 16 + 640 + 16 = 752 bytes, which asks for the 1024 byte
        // buffer. Cut to 160 bytes, it ends within the filler, so "glow" is left out.
        uint32_t shrunkClass;
        // Whether a constants write is expected at all; when false, both roads must record
        // nothing.
        bool written;
        uint32_t shrunkSize = 160; // the matrix, a parameter and part of the filler
    } cases[] = {
        {"matrix absent", with({{"tint", 0, 4}, {"glow", 0, 4}}), 8, true},
        {"matrix at an odd row", with({{"glow", 0, 4}, {"modelMatrix", 3, 4}, {"tint", 0, 4}}), 8, true},
        {"scalars out of order", with({{"modelMatrix", 3, 4}, {"tint", 0, 4}, {"glow", 0, 4}}, true), 8, true},
        {"scalars missing", {{"modelMatrix", 3, 4}, {"cRefractionCoeff", 0, 1}, {"glow", 0, 4}, {"tint", 0, 4}}, 8,
         true},
        {"a big block", with({{"modelMatrix", 3, 4}, {"tint", 0, 4}, {"filler", 0, 4, 40}, {"glow", 0, 4}}), 8, true},
        {"a big block in a buffer below its class",
         with({{"modelMatrix", 3, 4}, {"tint", 0, 4}, {"filler", 0, 4, 40}, {"glow", 0, 4}}), 4, true},
        {"larger than the largest class", with({{"modelMatrix", 3, 4}, {"tint", 0, 4}, {"filler", 0, 4, 300}}), 8,
         false},
    };
    materialtest::ShaderFile file("<Parameters><Parameter name=\"tint\" target=\"t\" defaultValue=\"1 2 3 4\"/>"
                                  "<Parameter name=\"glow\" target=\"g\" defaultValue=\"5 6 7 8\"/></Parameters>");
    const float* noOverrides[2] = {nullptr, nullptr};
    const Matrix44 world = PatternBuffers::world();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialDesc desc;
        desc.customShader = file.shader;
        desc.parallaxValue = 0.25f;
        desc.refractionCoeff = 1.5f;
        // Sets "tint" by name in the description, so the first draw already has a value that
        // differs from the default in the shader file.
        desc.customParameters[0] = {"tint", {-1, -2, -3, -4}};
        desc.customParameterCount = 1; // glow keeps its default
        // A new material per case, because the draws below change its parameters and its
        // reflection map scale.
        Built built(desc);
        BxMaterial& material = *built.material;
        UserConstantsProgram program(c.entries);
        const MaterialShader& shader = *program.shader;
        // Makes sure the case tests what its name says. The scalars fill rows 0 and 1 and "glow"
        // row 2, so the matrix starts in row 3: offset 12, and 12 / 4 % 2 = 1.
        if (std::string(c.what) == "matrix at an odd row") {
            ASSERT_NE(shader.getUserConstantOffset(MaterialShader::ModelMatrix), MaterialShader::NoOffset);
            EXPECT_EQ(shader.getUserConstantOffset(MaterialShader::ModelMatrix) / 4 % 2, 1u);
        }
        // Both sets last for the four draws of the case, so later draws write into buffers that
        // were already used.
        PatternBuffers usual(c.shrunkClass, c.shrunkSize), checked(c.shrunkClass, c.shrunkSize);
        // Each draw changes something else: the first uses the description as it is, the second
        // sets "tint", the third moves the camera and the fade, and the fourth changes "tint" and
        // the reflection map scale together.
        const struct
        {
            Vector3 camera;
            float fade;
            std::array<float, 4> tint; // set before the draw when not NaN
            float reflectionMapScale;
        } draws[] = {
            {Vector3(7.0f, -8.0f, 9.5f), 0.75f, {NAN, 0, 0, 0}, 1.0f},
            {Vector3(7.0f, -8.0f, 9.5f), 0.75f, {9, 8, 7, 6}, 1.0f},
            {Vector3(-70.0f, 0.5f, 1e6f), 0.125f, {9, 8, 7, 6}, 1.0f},
            {Vector3(-70.0f, 0.5f, 1e6f), 0.125f, {0.5f, -0.0f, 3, 2}, 0.375f},
        };
        // Follows what the material should hold at the moment, starting with the value from the
        // description.
        std::array<float, 4> tint = {-1, -2, -3, -4};
        for (const auto& d : draws) {
            // Only the first component is checked for NaN, which marks a draw that leaves the
            // parameter untouched.
            if (!std::isnan(d.tint[0])) {
                tint = d.tint;
                material.setCustomParameter(0, tint.data());
            }
            material.setReflectionMapScale(d.reflectionMapScale);
            const std::vector<uint8_t> fast = usual.write(material, shader, nullptr, 0, d.camera, d.fade);
            ASSERT_EQ(fast.empty(), !c.written);
            // Compared before the empty case is skipped, so the checked road must also write
            // nothing when the usual one does not.
            ASSERT_EQ(fast, checked.write(material, shader, noOverrides, 2, d.camera, d.fade));
            if (fast.empty())
                continue;
            const std::vector<float> floats = floatsOf(fast);
            // True when the constant exists in the layout and lies completely inside the recorded
            // buffer. Absent constants and those cut off by a shrunk buffer are passed over.
            const auto fits = [&floats](uint16_t offset, uint32_t count) {
                return offset != MaterialShader::NoOffset && offset + count <= floats.size();
            };
            const uint16_t matrix = shader.getUserConstantOffset(MaterialShader::ModelMatrix);
            if (fits(matrix, 12)) {
                const float camera[3] = {d.camera.x, d.camera.y, d.camera.z};
                // Row r gathers component r of the three axes, then the translation relative to
                // the camera. In the first draw world[12] is 0.5 * 12 - 3 = 3 and the camera's x
                // is 7, so the fourth float of row 0 is -4.
                for (uint32_t r = 0; r < 3; ++r) {
                    for (uint32_t k = 0; k < 3; ++k)
                        EXPECT_EQ(floats[matrix + 4 * r + k], world[4 * k + r]);
                    EXPECT_EQ(floats[matrix + 4 * r + 3], world[12 + r] - camera[r]);
                }
            }
            const struct
            {
                uint16_t offset;
                std::array<float, 4> value;
            } parameters[] = {{shader.getCustomParameterOffset(0), tint}, {shader.getCustomParameterOffset(1), {5, 6, 7, 8}}};
            for (const auto& p : parameters) {
                if (fits(p.offset, 4)) {
                    // Compares bits rather than values, because the last draw sets a component to
                    // -0.0f, which == would accept as 0.0f.
                    EXPECT_EQ(std::memcmp(&floats[p.offset], p.value.data(), sizeof(p.value)), 0);
                }
            }
            // Limited to the scalars this test sets itself, either in the description or per draw.
            const std::pair<MaterialShader::UserConstant, float> values[] = {
                {MaterialShader::DistanceBlendInverseAlpha, d.fade},
                {MaterialShader::ParallaxValue, 0.25f},
                {MaterialShader::ReflectionMapScale, d.reflectionMapScale},
                {MaterialShader::RefractionCoeff, 1.5f},
            };
            for (const auto& [constant, value] : values) {
                const uint16_t offset = shader.getUserConstantOffset(constant);
                if (fits(offset, 1)) {
                    EXPECT_EQ(floats[offset], value) << MaterialShader::getUserConstantName(constant);
                }
            }
        }
    }
}

TEST(BxMaterialAttributesTest, BindingNeedsEveryCustomTextureTheProgramSamples)
{
    scenetest::RecordingTextureSource source;
    // Optional in the shader file, yet a program that samples the mask still cannot be bound
    // without it.
    materialtest::ShaderFile file("<Textures><Texture name=\"mask\" isOptional=\"true\"/></Textures>");
    FakeTexture* albedo = texture("albedo.png");
    MaterialDesc desc;
    desc.customShader = file.shader;
    desc.albedoMap = albedo;
    Built built(desc);
    test::RecordingRenderDevice device;
    test::RecordingCommandBuffer& commands = device.commandBuffer;

    // A slot entry gives the name, the vertex slot and the fragment slot, with -1 for a stage that
    // does not sample the texture. So "baseMap" is bound once and "mask" twice.
    UserConstantsProgram program({}, {{"baseMap", -1, 2}, {"mask", 4, 5}});
    EXPECT_FALSE(built.material->bindTextures(commands, *program.shader)); // the mask is missing

    FakeTexture* mask = texture("mask.png");
    built.material->setCustomTexture(0, mask);
    // Drops whatever the failed attempt recorded, so the counts below belong to the successful
    // one.
    commands.calls.clear();
    EXPECT_TRUE(built.material->bindTextures(commands, *program.shader));
    ASSERT_EQ(commands.callsOf(test::RecordedCall::FragmentTexture).size(), 2u);
    // Textures are bound in the order of the program's slots: "baseMap" at fragment slot 2, then
    // "mask" at 5. The only vertex binding is the mask at 4.
    EXPECT_EQ(commands.callsOf(test::RecordedCall::FragmentTexture)[0]->slot, 2u);
    EXPECT_EQ(commands.callsOf(test::RecordedCall::FragmentTexture)[1]->slot, 5u);
    ASSERT_EQ(commands.callsOf(test::RecordedCall::VertexTexture).size(), 1u);
    EXPECT_EQ(commands.callsOf(test::RecordedCall::VertexTexture)[0]->slot, 4u);

    // A program that samples no custom texture binds without one.
    UserConstantsProgram plain({}, {{"baseMap", -1, 0}});
    // Setting null takes the mask away again. The same material then binds, since this program
    // samples the base map alone.
    built.material->setCustomTexture(0, nullptr);
    EXPECT_TRUE(built.material->bindTextures(commands, *plain.shader));
    // Gives back the references taken by texture() for the two textures.
    MaterialManager::releaseTexture(albedo);
    MaterialManager::releaseTexture(mask);
}
