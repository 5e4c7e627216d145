/*
 * Checks how MaterialManager shares objects: materials by the fields that affect rendering, custom
 * shaders by their name below the base path, and the default material apart from both. It also
 * covers the ordering of MaterialDesc that the sharing rests on, the moves between sharing entries
 * when a description changes, and the names of single-colour textures. The manager is a singleton,
 * so each test gives back every reference it takes; Releaser does this for materials obtained
 * through it.
 */
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace
{
MaterialManager& manager() { return MaterialManager::getInstance(); }

// Holds one reference for each get() call and gives them all back when the scope ends, also when a
// failed ASSERT leaves the test early. A shared material appears in the list once per call, and
// those duplicates are needed to balance the count.
struct Releaser
{
    ~Releaser()
    {
        for (BxMaterial* material : materials)
            manager().releaseMaterial(material);
    }
    BxMaterial* get(const MaterialDesc& desc)
    {
        materials.push_back(manager().getMaterial(desc));
        return materials.back();
    }
    std::vector<BxMaterial*> materials;
};
} // namespace

TEST(MaterialManagerTest, EqualRenderingFieldsShareAMaterial)
{
    CustomShader shader("shared.xml");
    // The shader is a local object. This reference keeps its count from reaching zero while the
    // materials of each case come and go.
    shader.addReference();
    shader.addVariation(CustomShader::Variation{"second", {}, {}});
    MaterialDesc base;
    base.name = "first";
    const struct
    {
        const char* label;
        std::function<void(MaterialDesc&)> change;
        bool shared;
    } cases[] = {
        {"only the name differs", [](MaterialDesc& d) { d.name = "other"; }, true},
        {"only the registration differs", [](MaterialDesc& d) { d.registerEntity = false; }, true},
        {"the view distance scaling differs", [](MaterialDesc& d) { d.reflectionViewDistanceScaling = 0.7f; }, false},
        {"the variation without a shader", [](MaterialDesc& d) { d.customShaderVariation = 1; }, true},
        {"the variation under one shader",
         [&](MaterialDesc& d) {
             d.customShader = &shader;
             d.customShaderVariation = 1;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new holder per case releases the earlier materials first. Otherwise their references
        // would add to the count of 2 expected below.
        Releaser held;
        MaterialDesc first = base;
        MaterialDesc second = base;
        c.change(second);
        // Both descriptions get the same shader, so the variation is the only field left to tell
        // them apart.
        if (second.customShader != nullptr)
            first.customShader = second.customShader;
        BxMaterial* a = held.get(first);
        BxMaterial* b = held.get(second);
        EXPECT_EQ(a == b, c.shared);
        if (c.shared) {
            EXPECT_EQ(a->getRefCount(), 2);
        }
    }
    // The materials took references to the shader and have returned them all.
    EXPECT_EQ(shader.getRefCount(), 1);
    shader.removeReference();
}

// NaN equals only NaN and sorts after every number, so the map keeps one entry per value.
TEST(MaterialManagerTest, NotANumberHasItsOwnPlaceInTheOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {nan, 1.0f, -std::numeric_limits<float>::infinity(), nan, 0.5f,
                            std::numeric_limits<float>::infinity()};
    std::map<MaterialDesc, int> byDesc;
    for (float value : values) {
        MaterialDesc desc;
        desc.refractiveIndex = value;
        byDesc[desc]++;
    }
    // Six values make five keys, because the two NaN entries fall together.
    ASSERT_EQ(byDesc.size(), 5u);
    // The last key is the greatest, so NaN comes even after positive infinity.
    EXPECT_TRUE(std::isnan(byDesc.rbegin()->first.refractiveIndex));
    EXPECT_EQ(byDesc.rbegin()->second, 2);
    MaterialDesc a, b;
    a.reflectionBumpScale = nan;
    // Plain float comparison would be false in both directions between NaN and any number, which a
    // map takes as equality. The order therefore has to place NaN on one side only, and never
    // before itself.
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);

    Releaser held;
    EXPECT_EQ(held.get(a), held.get(a));
    EXPECT_NE(held.get(a), held.get(b));
}

TEST(MaterialManagerTest, ChangingADescriptionMovesTheSharingEntry)
{
    MaterialDesc red;
    red.refractionCoeff = 2.0f;
    MaterialDesc blue;
    blue.refractionCoeff = 3.0f;
    MaterialDesc green;
    green.refractionCoeff = 4.0f;
    Releaser held;
    BxMaterial* a = held.get(red);
    BxMaterial* b = held.get(blue);
    // Starts as a, so finding b afterwards proves that the refused call wrote the owner.
    BxMaterial* other = a;

    // Mode 0 onto another material's description changes nothing and names the owner.
    EXPECT_FALSE(manager().changeMaterialDesc(a, blue, MaterialManager::ChangeKeepOther, other));
    EXPECT_EQ(other, b);
    // The refused change left a under its old description.
    EXPECT_EQ(held.get(red), a);

    // Mode 1 takes the entry over: the owner leaves sharing, and the description now finds a.
    EXPECT_TRUE(manager().changeMaterialDesc(a, blue, MaterialManager::ChangeTakeOver, other));
    EXPECT_EQ(other, b);
    // b leaves the sharing but stays alive, as held still has its reference.
    EXPECT_FALSE(manager().isShared(b));
    EXPECT_EQ(held.get(blue), a);
    BxMaterial* fresh = held.get(red); // a's old entry went
    EXPECT_NE(fresh, a);

    // A free description takes the material along; the same one again is no change.
    EXPECT_TRUE(manager().changeMaterialDesc(a, green, MaterialManager::ChangeKeepOther, other));
    // Nobody owned the new description, so the owner is reset to null instead of keeping b from
    // the call before.
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(manager().changeMaterialDesc(a, green, MaterialManager::ChangeKeepOther, other));
    EXPECT_EQ(held.get(green), a);

    // Mode 2 onto a taken description and mode 3 leave sharing.
    EXPECT_TRUE(manager().changeMaterialDesc(a, red, MaterialManager::ChangeUnshare, other));
    // The description belongs to fresh, which keeps it. The call still succeeds, and a is the one
    // that drops out of sharing.
    EXPECT_EQ(other, fresh);
    EXPECT_FALSE(manager().isShared(a));
    EXPECT_TRUE(manager().changeMaterialDesc(fresh, red, MaterialManager::ChangeLeaveSharing, other));
    EXPECT_FALSE(manager().isShared(fresh));

    // A material the manager does not know is refused.
    BxMaterial* clone = a->clone();
    EXPECT_FALSE(manager().changeMaterialDesc(clone, red, MaterialManager::ChangeTakeOver, other));
    manager().releaseMaterial(clone);
}

TEST(MaterialManagerTest, SingleColourNamesConvertEveryFloatSafely)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float channel;
        // A channel is multiplied by 255, cut to an integer and reduced to its low byte. So 0.5
        // gives 127.5 and then 127, 2.0 gives 510 - 256 = 254, and -0.5 gives -127, whose low byte
        // is 0x81. Values too large for an integer end at its limits, whose low bytes are 0xFF and
        // 0x00, and NaN becomes 0.
        uint8_t byte;
    } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.5f, 127}, {-0.5f, 0x81}, {2.0f, 254}, {nan, 0}, {1e30f, 0xFF},
                 {-1e30f, 0x00}, {std::numeric_limits<float>::infinity(), 0xFF}};
    for (const auto& c : cases)
        EXPECT_EQ(MaterialManager::colorChannelToByte(c.channel), c.byte) << c.channel;
    const float black[4] = {0, 0, 0, 1};
    // The colour is packed with red in the lowest byte and alpha in the highest: opaque black is
    // 255 * 2^24 = 4278190080. The mixed colour below is 255 + 127 * 65536 = 8323327, its NaN
    // alpha adding nothing.
    EXPECT_EQ(MaterialManager::singleColorTextureName(black, 2), "gen_singleColorTexture_2_4278190080");
    const float mixed[4] = {1, 0, 0.5f, nan};
    EXPECT_EQ(MaterialManager::singleColorTextureName(mixed, 0), "gen_singleColorTexture_0_8323327");
}

TEST(MaterialManagerTest, CustomShadersAreSharedByTheirNameBelowTheBasePath)
{
    FileManager& files = FileManager::getInstance();
    // The file manager is shared by the whole process, so its base path is saved here and put back
    // at the end. The checks in between use EXPECT, which lets the test run on to that clean-up
    // after a failure.
    const std::string savedBase = files.getBasePath();
    test::TempDir dir;
    const std::string base = dir.path() + "/";
    files.setBasePath(base.c_str());
    NativeFileLoader loader(base.c_str(), "", 50);
    files.addLoader(&loader);
    test::writeFile(dir.file("leaf.xml"), "<CustomShader version=\"5\"><LodLevel startDistance=\"0\"/></CustomShader>");
    CustomShader* relative = manager().loadCustomShader("leaf.xml");
    // This path begins with the base path. Without that part it is "leaf.xml" again, the name the
    // first call used.
    CustomShader* absolute = manager().loadCustomShader(dir.file("leaf.xml").c_str());
    EXPECT_EQ(relative, absolute);
    EXPECT_EQ(relative->getRefCount(), 2);
    EXPECT_EQ(relative->getFileName(), "leaf.xml");
    EXPECT_EQ(relative->getNumLodLevels(), 1u); // loaded
    manager().releaseCustomShader(relative);
    manager().releaseCustomShader(absolute);
    // The loader is a local object and has to be taken out before it is destroyed, or the file
    // manager would keep a dangling pointer.
    files.removeLoader(&loader);
    files.setBasePath(savedBase.c_str());
}

TEST(MaterialManagerTest, TheDefaultMaterialStaysOutOfSharingAndGoesWithItsLastReference)
{
    scenetest::RecordingTextureSource textures;
    BxMaterial* first = manager().getDefaultMaterial(nullptr);
    EXPECT_STREQ(first->getName(), "UnnamedMaterial");
    EXPECT_FALSE(manager().isShared(first));
    EXPECT_EQ(manager().getDefaultMaterial(nullptr), first);
    EXPECT_EQ(first->getRefCount(), 2);
    // An equal description does not find it.
    MaterialDesc desc;
    // Without the same albedo texture the description would differ anyway, and getting another
    // material would prove nothing about sharing.
    desc.albedoMap = first->getAlbedoTexture();
    BxMaterial* shared = manager().getMaterial(desc);
    EXPECT_NE(shared, first);
    manager().releaseMaterial(shared);
    manager().releaseMaterial(first);
    // The second release drops the last reference, so the next request has to build a new default
    // material.
    manager().releaseMaterial(first);
    // A new one is built.
    BxMaterial* second = manager().getDefaultMaterial(nullptr);
    EXPECT_EQ(second->getRefCount(), 1);
    // Each of the two default materials generated one texture, and the shared material in between
    // generated none.
    EXPECT_EQ(textures.colours.size(), 2u);
    manager().releaseMaterial(second);
}
