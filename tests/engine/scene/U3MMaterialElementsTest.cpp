/*
 * Loads small scene files with file, material and custom shader elements and checks what the
 * loader's tables and the created materials hold. The fixture writes the body to a file, has
 * xmllint accept it, and parses it with a U3MLoad whose tables stay readable until the stream
 * queue is finished. A recording texture source takes the texture requests, so the tests can
 * compare paths, flags and colours in the order the loader asked for them.
 */
#include "base/io/FileManager.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using scenetest::finish;
using scenetest::u3m;
using scenetest::xmllintAccepts;

namespace
{
class U3MMaterialTest : public scenetest::SceneFileTest
{
protected:
    // Parses the body and keeps the loader's tables for inspection until TearDown.
    bool parse(const std::string& body)
    {
        const std::string path = write("materials.u3m", u3m(body));
        EXPECT_TRUE(xmllintAccepts(path)) << body;
        return loader.load(path.c_str(), &queue, false, false, false);
    }
    void TearDown() override
    {
        // The queue is finished before the tree goes. takeRoot hands the root over, so the fixture
        // has to delete it; deleting null does nothing.
        finish(queue);
        delete loader.takeRoot();
    }

    // Members are destroyed in reverse order, so the recorder outlives the loader and the queue.
    scenetest::RecordingTextureSource textures;
    StreamQueue queue;
    U3MLoad loader;
};

using Colour = std::array<float, 4>;
} // namespace

TEST_F(U3MMaterialTest, FileNamesResolveAgainstTheDataRootTheSceneFolderOrStayAbsolute)
{
    FileManager& files = FileManager::getInstance();
    const std::string savedRoot = files.getSharedRootPath();
    files.setSharedRootPath("/data/root/");
    ASSERT_TRUE(parse("<Files>"
                      "<File fileId=\"1\" filename=\"$shared/a.dds\" colorProfile=\"sRGB\"/>"
                      "<File fileId=\"2\" filename=\"/abs/b.dds\" colorProfile=\"LinearRGB\"/>"
                      "<File fileId=\"3\" filename=\"tex/c.dds\" colorProfile=\"rgb\"/>"
                      "<File fileId=\"4\" filename=\"../d.dds\"/>"
                      "<File fileId=\"1\" filename=\"second.dds\"/>"
                      "<File fileId=\"5\"/><File filename=\"noid.dds\"/>"
                      "</Files>"));
    // Names were resolved during the parse, so the shared root can go back before the lookups. It
    // is global and would otherwise reach other tests.
    files.setSharedRootPath(savedRoot.c_str());
    const std::string base = dir.path() + "/";
    // "$shared/a.dds" becomes the data root plus "shared/a.dds", and "../d.dds" climbs one folder:
    // for a scene in /tmp/x it is /tmp/d.dds. The second entry with fileId 1 is ignored, so the
    // first name stays. Profile 0 in this table means that findFile leaves the caller's value
    // alone.
    const struct
    {
        uint32_t id;
        std::string path;
        uint32_t profile;
    } cases[] = {
        {1, "/data/root/shared/a.dds", 1},
        {2, "/abs/b.dds", 2},
        {3, base + "tex/c.dds", 0},
        {4, dir.path().substr(0, dir.path().rfind('/') + 1) + "d.dds", 0},
    };
    for (const auto& c : cases) {
        // 7 is not an expected profile, so it shows whether findFile wrote one: the unknown "rgb"
        // and the absent profile both leave it.
        uint32_t profile = 7;
        const char* path = loader.findFile(c.id, profile);
        ASSERT_NE(path, nullptr) << c.id;
        EXPECT_EQ(std::string(path), c.path) << c.id;
        EXPECT_EQ(profile, c.profile == 0 ? 7u : c.profile) << c.id;
    }
    EXPECT_TRUE(files.isSharedRootPathUsed());
    // The File without a filename and the one without a fileId register nothing.
    EXPECT_EQ(loader.findFilePath(5), nullptr);
    EXPECT_EQ(loader.findFilePath(0), nullptr);
}

TEST_F(U3MMaterialTest, ColoursBecomeSingleColourTexturesOnlyWhenCompleteAndNotZero)
{
    // Specular "0.5 0.2 0.1" keeps its first and third values and gets 1 for the second and for
    // alpha. "0 0.7 0" gives no texture, as the two values that count are 0. Two numbers are
    // incomplete; a diffuse colour of three gets alpha 1.
    const struct
    {
        const char* attributes;
        std::vector<Colour> colours; // in the order emissive, diffuse, gloss
    } cases[] = {
        {"specularColor=\"0.5 0.2 0.1\"", {{0.5f, 1.0f, 0.1f, 1.0f}}},
        {"specularColor=\"0 0.7 0\"", {}},
        {"specularColor=\"0.5 0.2\"", {}},
        {"diffuseColor=\"0.1 0.2\"", {}},
        {"diffuseColor=\"0.1 0.2 0.3\"", {{0.1f, 0.2f, 0.3f, 1.0f}}},
        {"diffuseColor=\"0.1 0.2 0.3 0.4\" emissiveColor=\"1 0 0\"", {{1.0f, 0.0f, 0.0f, 1.0f}, {0.1f, 0.2f, 0.3f, 0.4f}}},
    };
    std::string body = "<Materials>";
    uint32_t id = 1;
    for (const auto& c : cases)
        body += "<Material materialId=\"" + std::to_string(id++) + "\" " + c.attributes + "/>";
    ASSERT_TRUE(parse(body + "</Materials>"));
    std::vector<Colour> expected;
    for (const auto& c : cases)
        expected.insert(expected.end(), c.colours.begin(), c.colours.end());
    EXPECT_EQ(textures.colours, expected);
}

TEST_F(U3MMaterialTest, MapsTakeTheirProfilesTheBumpDepthAndTheFirstFileOnly)
{
    ASSERT_TRUE(parse("<Files><File fileId=\"1\" filename=\"a.dds\"/><File fileId=\"2\" filename=\"n.dds\"/>"
                      "<File fileId=\"3\" filename=\"lin.dds\" colorProfile=\"linearrgb\"/></Files>"
                      "<Materials><Material materialId=\"4\" name=\"steel\" alphaBlending=\"TRUE\" allowFog=\"False\">"
                      "<Texture fileId=\"3\" wrap=\"false\"/><Texture fileId=\"1\"/>"
                      "<Normalmap fileId=\"2\" bumpDepth=\"2\"/><Glossmap fileId=\"1\"/><Emissivemap fileId=\"9\"/>"
                      "<Refractionmap coeff=\"0.25\"/><Reflectionmap type=\"planar\" objectMask=\"5\"/>"
                      "</Material><Material materialId=\"5\"><Reflectionmap type=\"cube\"/></Material>"
                      "<Material materialId=\"0\" name=\"never\"/></Materials>"));
    const std::string base = dir.path() + "/";
    // Five maps make three requests: the second Texture is skipped because the first took the
    // slot, and the Emissivemap names fileId 9, which no File has.
    ASSERT_EQ(textures.requests.size(), 3u);
    EXPECT_EQ(textures.requests[0].path, base + "lin.dds");
    EXPECT_FALSE(textures.requests[0].wrap);
    EXPECT_FALSE(textures.requests[0].sRGB); // the file's profile wins
    EXPECT_EQ(textures.requests[1].path, base + "n.dds");
    EXPECT_FALSE(textures.requests[1].sRGB);
    EXPECT_TRUE(textures.requests[1].wrap);
    EXPECT_EQ(textures.requests[2].path, base + "a.dds");
    EXPECT_FALSE(textures.requests[2].sRGB); // gloss maps default to linear

    BxMaterial* steel = loader.findMaterial(4);
    ASSERT_NE(steel, nullptr);
    const MaterialDesc& desc = steel->getDesc();
    EXPECT_EQ(desc.name, "steel");
    EXPECT_FLOAT_EQ(desc.parallaxValue, 0.07f);
    // "TRUE" and "False" show that these switches are read without regard to case.
    EXPECT_TRUE(desc.alphaBlending);
    EXPECT_FALSE(desc.allowFog);
    EXPECT_NE(desc.albedoMap, nullptr);
    EXPECT_EQ(desc.emissiveMap, nullptr);
    EXPECT_TRUE(desc.hasRefractionMap);
    EXPECT_FLOAT_EQ(desc.refractionCoeff, 0.25f);
    EXPECT_TRUE(desc.hasReflectionMap);
    EXPECT_EQ(desc.reflectionObjectMask, 5u);
    // The material holds its own reference: the loader gave its own back.
    EXPECT_EQ(desc.albedoMap->getRefCount(), 1);
    BxMaterial* other = loader.findMaterial(5);
    ASSERT_NE(other, nullptr);
    // Of the two types used here, planar sets the flag and cube does not.
    EXPECT_FALSE(other->getDesc().hasReflectionMap);
    EXPECT_EQ(loader.findMaterial(0), nullptr);
}

TEST_F(U3MMaterialTest, EqualMaterialsAreSharedAndIdZeroIsNeverRegistered)
{
    const uint32_t before = MaterialManager::getInstance().getNumSharedMaterials();
    test::LogCapture log;
    ASSERT_TRUE(parse("<Materials><Material materialId=\"1\" name=\"a\" alphaBlending=\"true\"/>"
                      "<Material materialId=\"2\" name=\"b\" alphaBlending=\"true\"/>"
                      "<Material materialId=\"1\" name=\"c\"/><Material name=\"zero\"/></Materials>"));
    // The names differ and the material is still one, so a name does not count for equality. Ids 1
    // and 2 hold a reference each, hence 2. The later material with id 1 does not replace the
    // first.
    EXPECT_EQ(loader.findMaterial(1), loader.findMaterial(2));
    EXPECT_EQ(loader.findMaterial(1)->getRefCount(), 2);
    EXPECT_EQ(loader.findMaterial(0), nullptr);
    EXPECT_EQ(MaterialManager::getInstance().getNumSharedMaterials(), before + 1);
    finish(queue);
    // The manager is global, so the count is compared with its value at the start. Once the queue
    // is finished, the loader's references are gone and the shared material with them.
    EXPECT_EQ(MaterialManager::getInstance().getNumSharedMaterials(), before);
}

TEST_F(U3MMaterialTest, CustomShaderSlotsAndParametersAreBoundedByTheirTables)
{
    const std::string shaderPath = dir.file("shader.xml");
    // The file does not exist: the shader keeps only its base variation, and "wide" becomes 1.
    CustomShader* shader = MaterialManager::getInstance().loadCustomShader(shaderPath.c_str());
    ASSERT_EQ(shader->getNumVariations(), 1u);
    // The variation gets 13 slots and 21 parameters, one more than the 12 and 20 a material holds,
    // so slot12 and p20 find no place. It must be added before the parse, because the material
    // looks it up by name.
    CustomShader::Variation wide;
    wide.name = "wide";
    for (int i = 0; i < 13; ++i)
        wide.textures.push_back({"slot" + std::to_string(i), i == 1 ? "default.dds" : "", i == 0, i != 0});
    for (int i = 0; i < 21; ++i)
        wide.parameters.push_back({"p" + std::to_string(i), {1.0f, 2.0f, 3.0f, 4.0f}});
    shader->addVariation(wide);

    test::LogCapture log;
    ASSERT_TRUE(parse("<Files><File fileId=\"1\" filename=\"shader.xml\"/><File fileId=\"2\" filename=\"m.dds\"/></Files>"
                      "<Materials><Material materialId=\"3\" customShaderId=\"1\" customShaderVariation=\"wide\">"
                      "<Custommap name=\"slot0\" fileId=\"2\"/><Custommap name=\"slot12\" fileId=\"2\"/>"
                      "<Custommap name=\"nosuch\" fileId=\"2\"/>"
                      "<CustomParameter name=\"p3\" value=\"5 6 7\"/><CustomParameter name=\"p20\" value=\"1 1 1 1\"/>"
                      "</Material></Materials>"));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Too many custom maps. Maximal 12 allowed.\n",
                                                    "Error: Too many custom parameters. Maximal 20 allowed.\n"}));
    // slot0 asks for the file named in the scene, slot1 falls back to its default name, and the
    // unknown "nosuch" asks for nothing.
    ASSERT_EQ(textures.requests.size(), 2u);
    EXPECT_EQ(textures.requests[0].path, dir.path() + "/m.dds");
    EXPECT_TRUE(textures.requests[0].sRGB);
    EXPECT_FALSE(textures.requests[0].wrap);
    EXPECT_EQ(textures.requests[1].path, "default.dds");
    BxMaterial* material = loader.findMaterial(3);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getVariationIndex(), 1u);
    EXPECT_EQ(material->getDesc().customTextureCount, 12u);
    float value[4] = {};
    ASSERT_TRUE(material->getCustomParameter(3, value));
    // Three numbers replace the first three values; the fourth stays at the variation's default of
    // 4.
    EXPECT_EQ(Colour({value[0], value[1], value[2], value[3]}), Colour({5.0f, 6.0f, 7.0f, 4.0f}));
    MaterialManager::getInstance().releaseCustomShader(shader);
}
