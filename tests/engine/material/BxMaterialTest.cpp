/*
 * Checks how a BxMaterial validates its texture slots. A required texture that is missing, or a
 * resource of the wrong type, is replaced by a generated single-colour texture with one warning,
 * and nothing is repeated until a texture changes. MaterialFixture builds the material,
 * RecordingTextureSource notes the colour of each generated texture and LogCapture collects the
 * warnings, so the tests can match one against the other. The reference count of a SoundResource
 * shows when the material takes and drops its hold on a texture.
 */
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialDesc.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/Resource.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A resource that is no texture, as a material may be handed by mistake.
class SoundResource : public Resource
{
public:
    SoundResource() : Resource("engine.ogg", 3, nullptr) {}
    bool load() override { return true; }
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override { return true; }
};

const std::array<float, 4> Black = {0.0f, 0.0f, 0.0f, 1.0f};

// A material named "m" over a shader whose only variation is given, with one reference.
class MaterialFixture
{
public:
    // The base description is copied, so the caller's own stays as it was, but its name is always
    // overwritten with "m". With a null variation the shader field keeps whatever base holds.
    explicit MaterialFixture(const CustomShader::Variation* variation, const MaterialDesc& base = MaterialDesc())
    {
        MaterialDesc desc = base;
        desc.name = "m";
        if (variation != nullptr) {
            // The path serves only as a name here: load() is not called, and the expected warnings
            // quote it.
            m_shader = new CustomShader("shaders/bark.xml");
            m_shader->addVariation(*variation);
            // This reference belongs to the fixture and keeps the shader alive until the material
            // has been built from the description. It is dropped again at the end of the
            // constructor, after which m_shader must not be relied on once the material is gone.
            m_shader->addReference();
            desc.customShader = m_shader;
        }
        material = new BxMaterial(desc);
        material->addReference();
        MaterialManager::getInstance().releaseCustomShader(m_shader); // the material holds its own
    }
    ~MaterialFixture() { MaterialManager::getInstance().releaseMaterial(material); }
    // The destructor gives back one reference, so a copy would give the same one back twice.
    MaterialFixture(const MaterialFixture&) = delete;
    MaterialFixture& operator=(const MaterialFixture&) = delete;

    BxMaterial* material = nullptr;

private:
    CustomShader* m_shader = nullptr;
};
} // namespace

TEST(BxMaterialTest, ValidationReplacesMissingAndMistypedTexturesOncePerChange)
{
    CustomShader::Variation required{"base", {}, {}};
    required.albedoOptional = false;
    CustomShader::Variation customSlots{"base", {{"detail", "", false, true}, {"mask", "", false, true}}, {}};
    // Only "detail" becomes required. "mask" stays optional, so one case covers both outcomes.
    customSlots.textures[0].isOptional = false;
    const struct
    {
        const char* label;
        const CustomShader::Variation* variation;
        bool mistypedAlbedo;
        std::vector<std::string> warnings;
        std::function<void(BxMaterial&)> check;
    } cases[] = {
        {"a plain material may lack its textures", nullptr, false, {}, [](BxMaterial& m) {
             EXPECT_EQ(m.getAlbedoTexture(), nullptr);
         }},
        {"a shader that needs an albedo gets a black one", &required, false,
         {"Warning: Missing texture 'albedo' in 'm' (shaders/bark.xml).\n"},
         [](BxMaterial& m) {
             ASSERT_NE(m.getAlbedoTexture(), nullptr);
             EXPECT_EQ(m.getAlbedoTexture()->getName(), "single");
             EXPECT_EQ(m.getNormalTexture(), nullptr); // optional
         }},
        {"a texture that is no texture is replaced", nullptr, true,
         {"Warning: Texture 'engine.ogg' has wrong type (invalid instead of 2d) in 'm'.\n"},
         [](BxMaterial& m) { EXPECT_EQ(m.getAlbedoTexture()->getName(), "single"); }},
        {"a required custom texture is made up, an optional one is not", &customSlots, false,
         {"Warning: Missing texture 'detail' in 'm' (shaders/bark.xml).\n"},
         [](BxMaterial& m) {
             ASSERT_NE(m.getCustomTexture(0), nullptr);
             EXPECT_EQ(m.getCustomTexture(1), nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scenetest::RecordingTextureSource textures;
        auto* sound = new SoundResource();
        // The test's own reference keeps the count readable after the material has dropped the
        // resource.
        sound->addReference();
        MaterialDesc desc;
        if (c.mistypedAlbedo)
            desc.albedoMap = sound;
        {
            // The inner scope ends the fixture before the test releases the sound.
            MaterialFixture fixture(c.variation, desc);
            BxMaterial& material = *fixture.material;
            EXPECT_TRUE(material.texturesNeedValidation());
            test::LogCapture log;
            material.validateTextures(nullptr);
            EXPECT_FALSE(material.texturesNeedValidation());
            EXPECT_EQ(log.warnings, c.warnings);
            // Each warning stands for exactly one generated texture, so the list of warnings also
            // gives the expected number of colours.
            const size_t generated = c.warnings.size();
            ASSERT_EQ(textures.colours.size(), generated);
            for (const auto& colour : textures.colours)
                EXPECT_EQ(colour, Black);
            c.check(material);
            EXPECT_EQ(sound->getRefCount(), 1); // a replaced texture is let go

            // Nothing changed: nothing more is made or said.
            material.validateTextures(nullptr);
            EXPECT_EQ(textures.colours.size(), generated);
            EXPECT_EQ(log.warnings.size(), c.warnings.size());
        }
        MaterialManager::releaseTexture(sound);
    }
}

TEST(BxMaterialTest, ATextureChangeMakesTheMaterialValidateAgain)
{
    scenetest::RecordingTextureSource textures;
    MaterialFixture fixture(nullptr);
    BxMaterial& material = *fixture.material;
    material.validateTextures(nullptr);
    // A plain material generates nothing, so the totals below start from zero.
    ASSERT_TRUE(textures.colours.empty());

    auto* sound = new SoundResource();
    sound->addReference();
    material.setAlbedoTexture(sound);
    // One reference is the test's, the other the material's.
    EXPECT_EQ(sound->getRefCount(), 2);
    EXPECT_TRUE(material.texturesNeedValidation());
    material.setNormalTexture(nullptr); // already so: no change
    test::LogCapture log;
    material.validateTextures(nullptr);
    EXPECT_EQ(textures.colours.size(), 1u);
    EXPECT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(sound->getRefCount(), 1);
    EXPECT_NE(material.getAlbedoTexture(), sound);

    // Setting the texture the material holds is no change.
    material.setAlbedoTexture(material.getAlbedoTexture());
    EXPECT_FALSE(material.texturesNeedValidation());
    material.setNormalTexture(sound);
    material.validateTextures(nullptr);
    // The total runs over the whole test: one texture for the albedo slot and one for the normal
    // slot. A third would mean the albedo replacement had been made again.
    EXPECT_EQ(textures.colours.size(), 2u);
    EXPECT_EQ(material.getNormalTexture()->getName(), "single");
    MaterialManager::releaseTexture(sound);
}
