/*
 * Checks what CustomShader makes of its XML: textures, parameters, vertex attributes, variations
 * and levels of detail, and what it rejects. ShaderFile writes a fragment to a file and loads it
 * on construction, so a log capture or registry meant to observe loading has to exist before it. A
 * variation gets the entries whose group it lists, and each variation is registered with the
 * RecordingRegistry for levels that carry code. Where xmllint is installed, some tests read the
 * same file with it as a second opinion.
 */
#include "engine/material/CustomShader.h"
#include "engine/material/ICustomVariationRegistry.h"
#include "engine/material/MaterialManager.h"
#include "tests/engine/material/MaterialTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
using materialtest::RecordingRegistry;
using materialtest::ShaderFile;

// The body of a shader file with two groups. An entry without a group attribute falls into "base",
// so "detail", "tint" and "uv1" are base entries, while the normal map, "puddle", "COLOR" and
// "uv0" belong to "wet".
const std::string Textures =
    "<Textures><Texture name=\"NormalMap\" group=\"wet\" type=\"cube\"/>"
    "<Texture name=\"detail\" defaultFilename=\"tex/detail.png\" defaultColorProfile=\"linearRGB\" defaultWrap=\"false\""
    " type=\"2DARRAY\" isOptional=\"TRUE\"/>"
    "<Texture name=\"puddle\" group=\"wet\"/></Textures>"
    "<Parameters><Parameter name=\"tint\" target=\"cTint\" defaultValue=\"1 0.5\" maxValue=\"2 2 2 2\"/>"
    "<Parameter name=\"untargeted\"/><Parameter name=\"late\" target=\"cLate\"/></Parameters>"
    "<VertexAttributes><VertexAttribute name=\"COLOR\" group=\"wet\"/><VertexAttribute name=\"uv1\"/>"
    "<IgnoredVertexAttribute name=\"uv0\" group=\"wet\"/></VertexAttributes>"
    "<Variations><Variation name=\"wet\" groups=\"wet\">float wet;</Variation>"
    "<Variation>skipped without a name</Variation>"
    "<Variation name=\"both\" groups=\"base wet\">float both;</Variation></Variations>";
} // namespace

TEST(CustomShaderTest, AnOutdatedOrUnreadableFileLoadsNothing)
{
    test::LogCapture log;
    ShaderFile old(Textures, "4");
    EXPECT_FALSE(old.loaded);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Out-dated custom shader. '" + old.path +
                                                    "' has version 4 . Please convert this file to version 5 .\n"}));
    // The base variation exists even when loading fails, so index 0 stays usable.
    EXPECT_EQ(old.shader->getNumVariations(), 1u);
    EXPECT_TRUE(old.shader->getTextures().empty());
    EXPECT_EQ(old.shader->getNumLodLevels(), 0u);

    CustomShader missing("no/such/shader.xml");
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.getNumVariations(), 1u);
    EXPECT_EQ(missing.getNumLodLevels(), 0u);
}

TEST(CustomShaderTest, TexturesParametersAndVariationsFollowTheirGroups)
{
    ShaderFile file(Textures);
    ASSERT_TRUE(file.loaded);
    const CustomShader& shader = *file.shader;

    // "NormalMap" changes the normal map's group, type and optional flag, and adds no custom texture.
    const CustomShader::StandardTexture& normal = shader.getStandardTexture(CustomShader::NormalMap);
    EXPECT_EQ(normal.group, "wet");
    EXPECT_EQ(normal.type, CustomShader::TextureTypeCube);
    // Standard maps are optional until the file names them. An entry without isOptional makes its
    // map required.
    EXPECT_FALSE(normal.isOptional);
    EXPECT_EQ(shader.getStandardTexture(CustomShader::BaseMap).group, "base");
    EXPECT_TRUE(shader.getStandardTexture(CustomShader::BaseMap).isOptional);
    ASSERT_EQ(shader.getTextures().size(), 2u);
    const CustomShader::TextureSlot& detail = shader.getTextures()[0];
    EXPECT_EQ(detail.name, "detail");
    // A relative default file is resolved against the directory of the shader file.
    EXPECT_EQ(detail.defaultFile, file.dir.path() + "/tex/detail.png");
    EXPECT_FALSE(detail.sRGB);
    EXPECT_FALSE(detail.wrap);
    // The file spells this value "TRUE" and the type "2DARRAY", so upper case is accepted for
    // both.
    EXPECT_TRUE(detail.isOptional);
    EXPECT_EQ(detail.type, CustomShader::TextureType2dArray);
    EXPECT_FALSE(shader.getTextures()[1].isOptional);

    // A parameter without a target ends the list, though a later one has one.
    ASSERT_EQ(shader.getParameters().size(), 1u);
    const CustomShader::Parameter& tint = shader.getParameters()[0];
    EXPECT_EQ(tint.target, "cTint");
    // The file gives two numbers, "1 0.5", and the remaining components are filled with 0.
    EXPECT_EQ(std::vector<float>(tint.defaultValue, tint.defaultValue + 4), (std::vector<float>{1, 0.5f, 0, 0}));
    // No minValue is given, so each component takes the default of -200.
    EXPECT_EQ(std::vector<float>(tint.minValue, tint.minValue + 4), (std::vector<float>(4, -200.0f)));
    EXPECT_EQ(std::vector<float>(tint.maxValue, tint.maxValue + 4), (std::vector<float>(4, 2.0f)));

    // The base variation, "wet" and "both"; the nameless one is skipped.
    ASSERT_EQ(shader.getNumVariations(), 3u);
    const struct
    {
        uint32_t index;
        const char* name;
        std::vector<std::string> textures;
        uint32_t parameters;
        // The vertex attributes are bit masks. "uv1" adds 64 and "COLOR" adds 8, so "both" has 64
        // + 8 = 72, the base variation only 64 and "wet" only 8. The ignored "uv0" puts 32 into
        // the removed mask wherever "wet" is listed.
        uint32_t added;
        uint32_t removed;
        uint32_t normalType;
        bool normalOptional;
    } cases[] = {
        {0, "", {"detail"}, 1, 64, 0, CustomShader::TextureType2d, true},
        // Without "base" only its own group's entries, and optional type-0 standard maps but the wet normal map.
        {1, "wet", {"puddle"}, 0, 8, 32, CustomShader::TextureTypeCube, false},
        {2, "both", {"detail", "puddle"}, 1, 72, 32, CustomShader::TextureTypeCube, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const CustomShader::Variation* variation = shader.getVariation(c.index);
        ASSERT_NE(variation, nullptr);
        EXPECT_EQ(variation->name, c.name);
        std::vector<std::string> names;
        for (const auto& texture : variation->textures)
            names.push_back(texture.name);
        EXPECT_EQ(names, c.textures);
        // "tint" is a base parameter, so "wet", which does not list "base", has none.
        EXPECT_EQ(shader.getNumParameters(c.index), c.parameters);
        EXPECT_EQ(variation->addedVertexAttributes, c.added);
        EXPECT_EQ(variation->removedVertexAttributes, c.removed);
        EXPECT_EQ(variation->normalType, c.normalType);
        EXPECT_EQ(variation->normalOptional, c.normalOptional);
        EXPECT_EQ(variation->albedoType, CustomShader::TextureType2d);
        EXPECT_TRUE(variation->albedoOptional);
    }
    // Starts at a value no lookup here returns, so the 1 below must have been written by the call.
    // The index counts within the variation's own list: "puddle" is second in "both", though it
    // comes first in "wet".
    uint32_t index = 9;
    EXPECT_TRUE(shader.getTextureIndex(2, "puddle", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(shader.getParameterIndex(1, "tint", index));
    // An index beyond the last variation is answered with false.
    EXPECT_FALSE(shader.getParameterIndex(7, "tint", index));

    // xmllint reads the attributes the loader read.
    if (test::haveTool("xmllint")) {
        EXPECT_EQ(file.xpath("/CustomShader/@version"), "5");
        EXPECT_EQ(file.xpath("/CustomShader/Textures/Texture[1]/@name"), "NormalMap");
        EXPECT_EQ(file.xpath("/CustomShader/Textures/Texture[2]/@defaultFilename"), "tex/detail.png");
        EXPECT_EQ(file.xpath("/CustomShader/Parameters/Parameter[1]/@target"), tint.target);
        // Confirms that the second parameter really lacks a target, which is what ends the list in
        // the loader.
        EXPECT_EQ(file.xpath("count(/CustomShader/Parameters/Parameter[2]/@target)"), "0");
        EXPECT_EQ(file.xpath("/CustomShader/Variations/Variation[1]/@groups"), "wet");
        EXPECT_EQ(file.xpath("/CustomShader/Variations/Variation[1]"), shader.getVariation(1)->source);
    }
}

TEST(CustomShaderTest, LevelsOfDetailStartWhereTheFileSays)
{
    const struct
    {
        const char* label;
        std::string levels;
        uint32_t count;
        // Pairs of a viewing distance and the level expected there. A start distance belongs to
        // its own level: with a level at 100, 99.9 still gives 0 and 100 gives 1.
        std::vector<std::pair<float, uint32_t>> distances;
        // Unsorted distances are reported, but the file still loads. The expected results fit a
        // walk in file order that stops at the first level starting further away: with 0, 80, 40,
        // a distance of 50 stops before 80 and gives 0, while 85 passes all three and gives 2.
        bool sortedError;
    } cases[] = {
        {"a first level at 100 adds the built-in level below it",
         "<LodLevel startDistance=\"100\"/>", 2, {{0, 0}, {99.9f, 0}, {100, 1}, {1e9f, 1}}, false},
        {"three levels", "<LodLevel startDistance=\"0\"/><LodLevel startDistance=\"50\"/><LodLevel startDistance=\"200\"/>",
         3, {{10, 0}, {50, 1}, {120, 1}, {500, 2}}, false},
        {"unsorted levels are kept in file order",
         "<LodLevel startDistance=\"0\"/><LodLevel startDistance=\"80\"/><LodLevel startDistance=\"40\"/>", 3,
         {{50, 0}, {85, 2}}, true},
        {"no level", "", 0, {{1000, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Must come before the ShaderFile, as the sorting error is logged while the file loads.
        test::LogCapture log;
        ShaderFile file(c.levels);
        ASSERT_TRUE(file.loaded);
        // Without any level in the file the count is 0, yet a distance lookup still answers 0.
        EXPECT_EQ(file.shader->getNumLodLevels(), c.count);
        for (const auto& [distance, level] : c.distances)
            EXPECT_EQ(file.shader->getLodLevel(distance), level) << distance;
        EXPECT_EQ(log.errors, c.sortedError ? std::vector<std::string>{"Error: Custom shader, LOD distances have to be sorted\n"}
                                            : std::vector<std::string>{});
        // Only the first case has two levels, and its single LodLevel element starts at 100.
        if (c.count == 2 && test::haveTool("xmllint")) {
            EXPECT_EQ(file.xpath("/CustomShader/LodLevel[1]/@startDistance"), "100");
        }
    }
}

TEST(CustomShaderTest, LevelsWithCodeRegisterEveryVariationAndCarryInjectionsOver)
{
    // Declared outside the inner scope so that it outlives the shader and can record the ids
    // handed back on destruction.
    RecordingRegistry registry;
    {
        // The injection ends its first line with a comment, a carriage return and a newline. The
        // newline has to survive, or the comment would swallow the second statement. "EMPTY" has
        // no code, and the two LodVariation parts stand in the reverse of the order they are
        // expected in.
        ShaderFile file("<LodLevel startDistance=\"0\" alphaForceMode=\"use\">"
                        "<CodeInjections><CodeInjection position=\"GET_COLOR\">c *= 2; // twice&#13;\nc += 1;</CodeInjection>"
                        "<CodeInjection position=\"EMPTY\"></CodeInjection></CodeInjections>"
                        "<LodVariation position=\"after\">A</LodVariation><LodVariation position=\"BEFORE\">B</LodVariation>"
                        "</LodLevel>"
                        "<LodLevel startDistance=\"60\" copyLastCodeInjections=\"true\" alphaForceMode=\"Ignore\"/>"
                        "<LodLevel startDistance=\"90\" alphaForceMode=\"ignore\"/>"
                        "<Variations><Variation name=\"v\">V</Variation></Variations>");
        ASSERT_TRUE(file.loaded);
        const CustomShader& shader = *file.shader;
        ASSERT_EQ(shader.getNumLodLevels(), 3u);
        EXPECT_EQ(shader.getLodLevelDesc(0).alphaForceMode, CustomShader::AlphaUse);
        EXPECT_EQ(shader.getLodLevelDesc(1).alphaForceMode, CustomShader::AlphaFromTextures); // the case matters
        EXPECT_EQ(shader.getLodLevelDesc(2).alphaForceMode, CustomShader::AlphaIgnore);
        EXPECT_TRUE(shader.isAlphaForcedSomewhere());
        // Level 2 ignores alpha, but level 0 uses it, so it is not ignored throughout.
        EXPECT_FALSE(shader.isAlphaAlwaysIgnored());

        // Level 0: its base, then "v"; level 1 reuses level 0's list; level 2 has none and stays built in.
        ASSERT_EQ(registry.registrations.size(), 4u);
        const auto& first = registry.registrations[0];
        // The carriage return is gone, the newline is kept and the empty injection is left out.
        EXPECT_EQ(first.injections, (ICustomVariationRegistry::CodeInjections{{"GET_COLOR", "c *= 2; // twice\nc += 1;"}}));
        // The position decides the order, not the place in the file: "BEFORE" code comes first and
        // "after" code last. A variation's own source goes between them, which gives "BVA" for
        // "v".
        EXPECT_EQ(first.code, "BA");
        EXPECT_EQ(registry.registrations[1].injections, first.injections);
        // Level 1 copies the injections of level 0 but not its LodVariation code, so the code is
        // empty.
        EXPECT_EQ(registry.registrations[1].code, "");
        EXPECT_EQ(registry.registrations[2].code, "BVA");
        // The lists are indexed by variation. The base variation is registered for both levels
        // before "v" is, so the base gets ids 1 and 2 and "v" gets 3 and 4, and each level holds
        // one id of each pair.
        EXPECT_EQ(shader.getLodLevelDesc(0).customMaterialIds, (std::vector<uint32_t>{1, 3}));
        EXPECT_EQ(shader.getLodLevelDesc(1).customMaterialIds, (std::vector<uint32_t>{2, 4}));
        // An id of 0 marks a variation that has nothing registered at this level.
        EXPECT_EQ(shader.getLodLevelDesc(2).customMaterialIds, (std::vector<uint32_t>{0, 0}));
        EXPECT_TRUE(registry.unregistered.empty());
    }
    // Destruction gives every id back.
    std::vector<uint32_t> unregistered = registry.unregistered;
    // Sorted because only the set of returned ids matters here, not the order in which they come
    // back.
    std::sort(unregistered.begin(), unregistered.end());
    EXPECT_EQ(unregistered, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(CustomShaderTest, AddingAVariationInCodeReusesTheBaseAndEqualNamelessSources)
{
    ShaderFile file("<Textures><Texture name=\"glow\" group=\"extra\"/></Textures>");
    CustomShader& shader = *file.shader;
    // Without source code there is nothing to add: the call returns the base variation's index 0,
    // whatever name or groups are passed. Null pointers give the same result.
    EXPECT_EQ(shader.addVariation("empty", "", {"extra"}), 0u);
    EXPECT_EQ(shader.addVariation(nullptr, nullptr, {"extra"}), 0u);
    const uint32_t first = shader.addVariation("", "code", {"extra"});
    EXPECT_EQ(first, 1u);
    // A nameless variation with equal source is reused even though the groups differ, so it keeps
    // the texture list of the first call.
    EXPECT_EQ(shader.addVariation("", "code", {}), first);
    // A name prevents the reuse, although the source is the same.
    EXPECT_EQ(shader.addVariation("named", "code", {}), 2u);
    ASSERT_EQ(shader.getVariation(1)->textures.size(), 1u);
    EXPECT_TRUE(shader.getVariation(2)->textures.empty());
    // A variation that lists no group at all still gets optional standard maps.
    EXPECT_TRUE(shader.getVariation(2)->normalOptional);
}
