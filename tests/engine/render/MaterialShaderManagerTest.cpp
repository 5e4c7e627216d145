/*
 * Pins down how MaterialShaderManager turns a two-word key into a shader: the source text it
 * builds, the lookup and caching around it, and the registry of custom variations. A test gives
 * the manager a program source just by constructing a FakeShaderManager, whose counters show
 * whether a request reached it, and reads warnings and errors back through a LogCapture. Requested
 * shaders stay pending until commitPendingShaders moves them to the committed cache. Many expected
 * strings are compared whole, so a changed space or line break in the engine's output fails here.
 */
#include "engine/render/MaterialShaderManager.h"

#include "base/log/ILogSink.h"
#include "base/log/LogManager.h"
#include "base/render/IShaderCompiler.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/ColorSpaceUtil.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderView.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ServedFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using MA = MaterialAttributes;
using Env = LightEnvShapeAttributes;
using Injections = ICustomVariationRegistry::CodeInjections;
using IndexMap = ICustomVariationRegistry::IndexMap;

// Prints as 00002404 in key texts, of which MASK_USED is 00002000. Expected strings below spell
// that value out, so another bit here changes them.
const uint64_t PlainMaterial = MA::MASK_USED | MA::MASK_LIGHTING | MA::MASK_ALBEDOMAP;
// Attribute bits 1 and 4 without 2, a gap the attribute mismatch test relies on: a program
// requiring 1 | 2 | 4 cannot run with it.
constexpr uint32_t PositionAndNormal = 1 | 4;

// Programs are stored and created under the key's 16 raw bytes. These may contain zeros, so the
// length is passed instead of letting the string stop at the first one.
std::string bytesOf(const MaterialShaderKey& key)
{
    uint8_t bytes[16];
    key.toBytes(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), 16);
}

// The result becomes a std::string before the local buffer goes out of scope; the same holds for
// text().
std::string describe(const MaterialShaderKey& key)
{
    char buffer[MaterialShaderManager::DescriptionSize];
    return MaterialShaderManager::describeKey(key, buffer, sizeof(buffer));
}

// appendVariantDefines adds to the string it gets, so starting from an empty one leaves just the
// defines of this key.
std::string defines(const MaterialShaderKey& key)
{
    std::string source;
    MaterialShaderManager::appendVariantDefines(source, key);
    return source;
}

std::string text(const MaterialShaderKey& key)
{
    char buffer[MaterialShaderKey::TextSize];
    return key.toString(buffer);
}

// Supplies a target description for init(). The versions 3 and 7 and the prologue line come back
// in the expected prelude. compileStage reports failure, since the programs in these tests come
// from the FakeShaderManager.
class FakeCompiler : public IShaderCompiler
{
public:
    FakeCompiler()
    {
        target.kind = SHADER_TARGET_METAL;
        target.maxVertexShaderVersion = 3;
        target.maxFragmentShaderVersion = 7;
        target.prologue = "#define RENDER_DEVICE_METAL 1\n";
    }
    const ShaderTargetDesc* getTargetDesc() const override { return &target; }
    bool isAvailable() const override { return true; }
    bool compileStage(const ShaderStageDesc&, ShaderBlob&) override { return false; }
    uint32_t getScratchMemoryRequirement() const override { return 0; }
    int32_t getCompilerKind() const override { return SHADER_TARGET_METAL; }

    ShaderTargetDesc target;
};

// The order matters: the shared library is expected to hold the files one after another in this
// sequence.
const char* const SharedFiles[] = {"shared.cg", "functions_vs.cg", "functions_fs.cg", "shader_vs.cg", "shader_fs.cg"};

// The five shared files, each one line ending in CR LF, served from a folder.
void writeSharedFiles(test::ServedFolder& folder, const char* skip = nullptr)
{
    std::filesystem::create_directories(folder.file("shared/shader"));
    // With skip given, that one file is left out and the others are still written, which is how
    // the death test provokes the missing-file exit.
    for (const char* name : SharedFiles)
        if (skip == nullptr || std::string(name) != skip)
            folder.write(std::string("shared/shader/") + name, std::string("// ") + name + "\r\n");
}

// gtest builds a new fixture for each test, so cached shaders, registered variations and reported
// keys do not carry over from one test to the next.
class MaterialShaderManagerTest : public ::testing::Test
{
protected:
    MaterialShaderManager manager;
};
} // namespace

// Follows one good and one failing key from pending to committed. The null of the failing key is
// an answer like any other: it is kept, so a broken shader costs one compile attempt instead of
// one per request.
TEST_F(MaterialShaderManagerTest, KeysAreGeneratedOncePendingThenCommittedAlsoWhenNull)
{
    test::FakeShaderManager shaders;
    shaders.compiledLayouts = {ConstantBufferLayout("UserConstants")};
    const MaterialShaderKey good(PlainMaterial, 0x10);
    MaterialShader* first = manager.findMaterialShader(good, PositionAndNormal);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getKey(), good);
    // UserConstants is the sole compiled layout, hence slot 0. Without init() the manager has no
    // shared layouts to pass on, hence the empty name list below.
    EXPECT_EQ(first->getConstantBufferSlot(MaterialShader::UserConstants), 0);
    ASSERT_EQ(shaders.created.size(), 1u);
    EXPECT_EQ(shaders.created[0].id, bytesOf(good));
    EXPECT_EQ(shaders.created[0].sharedLayoutNames, std::vector<std::string>());
    // Pending: the same shader without a second lookup or compilation.
    const uint32_t lookups = shaders.lookups;
    EXPECT_EQ(manager.findMaterialShader(good, PositionAndNormal), first);
    EXPECT_EQ(shaders.lookups, lookups);

    shaders.failCompiling = true;
    const MaterialShaderKey bad(PlainMaterial | MA::MASK_GLOSSMAP, 0x10);
    EXPECT_EQ(manager.findMaterialShader(bad, PositionAndNormal), nullptr);
    // The second request is answered from the pending entry, which leaves two creations in total:
    // the good key and one failed attempt for this one.
    EXPECT_EQ(manager.findMaterialShader(bad, PositionAndNormal), nullptr);
    EXPECT_EQ(shaders.created.size(), 2u);

    manager.commitPendingShaders();
    // Compiling would work again from here on, so a null for the bad key can come only from the
    // committed entry and not from a new attempt.
    shaders.failCompiling = false;
    EXPECT_EQ(manager.findMaterialShader(good, PositionAndNormal), first);
    EXPECT_EQ(manager.findMaterialShader(bad, PositionAndNormal), nullptr);
    EXPECT_EQ(shaders.created.size(), 2u);
    // The one lookup since the snapshot is the first request of the bad key; the four other
    // requests were served from pending or committed entries.
    EXPECT_EQ(shaders.lookups, lookups + 1);
    // Two variants were generated: the total holds at least their average.
    EXPECT_GE(manager.getTotalGenerationTimeUs(), manager.getAvgGenerationTimeUs());
}

// Keys committed in batches stay found with their shaders: the committed cache orders keys by
// both words as unsigned numbers, and a merge must keep every earlier entry.
TEST_F(MaterialShaderManagerTest, KeysCommittedInBatchesAreAllFoundWithoutAnotherLookup)
{
    test::FakeShaderManager shaders;
    // Bit 63 is the sign bit of a signed 64-bit number. Compared as signed, keys holding it would
    // sort before the small ones, and a search relying on unsigned order would miss them.
    const uint64_t high = uint64_t(1) << 63;
    std::vector<MaterialShaderKey> keys;
    for (uint64_t material : {PlainMaterial, PlainMaterial | high, PlainMaterial | MA::MASK_GLOSSMAP})
        for (uint64_t env : {uint64_t(0), uint64_t(0x10), high, high | 1, ~uint64_t(0)})
            keys.emplace_back(material, env);
    // Batches of 1, 4, 0 and the rest, in an order neither sorted nor reversed.
    const size_t order[] = {7, 0, 14, 3, 9, 12, 1, 5, 10, 2, 13, 6, 11, 4, 8};
    // Index i stands for material i / 5 with environment i % 5. The first entry, 7, is thus the
    // material with bit 63 set and the environment that is bit 63 alone.
    ASSERT_EQ(std::size(order), keys.size());
    // Running end positions, not sizes. The repeated 5 makes an empty batch, which checks that a
    // commit with nothing pending leaves the cache as it was.
    const size_t ends[] = {1, 5, 5, std::size(order)};
    std::map<MaterialShaderKey, MaterialShader*> seen;
    size_t next = 0;
    for (size_t end : ends) {
        for (; next < end; ++next) {
            const MaterialShaderKey& key = keys[order[next]];
            MaterialShader* shader = manager.findMaterialShader(key, PositionAndNormal);
            ASSERT_NE(shader, nullptr);
            EXPECT_EQ(shader->getKey(), key);
            seen[key] = shader;
        }
        manager.commitPendingShaders();
        // Taken after the commit, so each key seen so far must be answered without asking the
        // program source, including those merged in earlier batches.
        const uint32_t lookups = shaders.lookups;
        for (const auto& [key, shader] : seen)
            EXPECT_EQ(manager.findMaterialShader(key, PositionAndNormal), shader);
        EXPECT_EQ(shaders.lookups, lookups);
    }
    EXPECT_EQ(shaders.created.size(), keys.size());
    // A key between committed ones, and one past the last, are new.
    EXPECT_NE(manager.findMaterialShader(MaterialShaderKey(PlainMaterial, 1), PositionAndNormal), nullptr);
    // Both words at their maximum sort after every committed key. The search then ends past the
    // last entry and must not take what lies there for a hit.
    EXPECT_NE(manager.findMaterialShader(MaterialShaderKey(~uint64_t(0), ~uint64_t(0)), PositionAndNormal), nullptr);
    EXPECT_EQ(shaders.created.size(), keys.size() + 2);
}

// With run-time compiling off, the program must come from the store. The expected slots follow the
// stored data: the layouts' order gives the buffer slots 0 and 1, and the last number of each
// texture entry is the fragment slot, 2 for detailMap and 0 for baseMap.
TEST_F(MaterialShaderManagerTest, StoredProgramsAreServedWithTheirLayoutsAndCustomMaps)
{
    test::FakeShaderManager shaders;
    shaders.runTimeCompiling = false;
    const IndexMap textures = {{"detailMap", 0}};
    const IndexMap parameters = {{"tint", 0}};
    // The variation is registered first because its id is part of the key under which the program
    // is stored.
    const uint32_t id = manager.registerCustomVariation({}, "float4 tint;", textures, parameters, "custom.xml");
    ASSERT_NE(id, 0u);
    const MaterialShaderKey key(MA::withCustomMaterialId(PlainMaterial, id), 0);
    ConstantBufferLayout user("UserConstants");
    user.addEntry("tint", 0, 4, 0);
    user.finalize();
    shaders.addProgram(bytesOf(key), {{"detailMap", -1, 2}, {"baseMap", -1, 0}},
                       {ConstantBufferLayout("RenderArgParameters"), user});
    MaterialShader* shader = manager.findMaterialShader(key, 0);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->getConstantBufferSlot(MaterialShader::RenderArgParameters), 0);
    EXPECT_EQ(shader->getConstantBufferSlot(MaterialShader::UserConstants), 1);
    EXPECT_EQ(shader->getTextureSlot(1), 0);
    ASSERT_EQ(shader->getCustomTextureCount(), 1u);
    EXPECT_EQ(shader->getCustomFragmentSlot(0), 2);
    ASSERT_EQ(shader->getCustomParameterCount(), 1u);
    // Index 0 is the one the parameter map gave to tint, and the result is the offset at which the
    // UserConstants layout holds it.
    EXPECT_EQ(shader->getCustomParameterOffset(0), 0);
    EXPECT_TRUE(shaders.created.empty());
}

TEST_F(MaterialShaderManagerTest, MissingKeysWithoutRunTimeCompilingAreReportedOnceWithTheNearestHash)
{
    test::FakeShaderManager shaders;
    shaders.runTimeCompiling = false;
    const MaterialShaderKey stored(PlainMaterial, 0x10);
    shaders.addProgram(bytesOf(stored), {}, {});
    shaders.addProgram(std::string("zstencil.cg"), {}, {}); // other lengths are never near
    const uint32_t id = manager.registerCustomVariation({}, "code", {}, {}, "trees.xml");
    // Differs from the stored key by the alpha testing bit and the custom id, and the stored key
    // is still reported as the nearest.
    const MaterialShaderKey missing(MA::withCustomMaterialId(PlainMaterial | MA::MASK_ALPHA_TESTING, id), 0x10);
    test::LogCapture log;
    EXPECT_EQ(manager.findMaterialShader(missing, PositionAndNormal), nullptr);
    // The order is the missing key, the file of its custom variation, its description, the nearest
    // stored key and that key's description. A description spans several lines but is a single
    // captured warning.
    const std::vector<std::string> expected = {"Warning: Missing shader " + text(missing) + ".\n",
                                               "Custom shader: trees.xml\n", describe(missing) + "\n",
                                               "Nearest hash " + text(stored) + ".\n", describe(stored) + "\n"};
    EXPECT_EQ(log.warnings, expected);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_TRUE(shaders.created.empty());

    // Once per key, also past a commit and through the uncached path.
    log.clear();
    EXPECT_EQ(manager.findMaterialShader(missing, PositionAndNormal), nullptr);
    manager.commitPendingShaders();
    EXPECT_EQ(manager.getMaterialShader(missing, PositionAndNormal), nullptr);
    EXPECT_TRUE(log.warnings.empty());
}

TEST_F(MaterialShaderManagerTest, WithoutAnyShaderSourceEveryKeyIsMissing)
{
    // Guards the premise: a source left installed by an earlier test would make the first half of
    // this test meaningless.
    ASSERT_EQ(IShaderProgramSource::getInstalled(), nullptr);
    const MaterialShaderKey key(PlainMaterial, 0);
    test::LogCapture log;
    EXPECT_EQ(manager.findMaterialShader(key, ~0u), nullptr);
    // Two warnings instead of the five above: the key has no custom id, so no variation file is
    // named, and there is no store that could hold a near key.
    ASSERT_EQ(log.warnings.size(), 2u);
    EXPECT_EQ(log.warnings[0], "Warning: Missing shader 00000000.00002404-00000000.00000000.\n");
    EXPECT_EQ(log.warnings[1], describe(key) + "\n");

    // A source without a compiler reports as well; an empty store has no nearest hash.
    test::FakeShaderManager shaders;
    shaders.compiler = false;
    log.clear();
    // Environment 8 makes this a new key. The earlier one has been reported already and would stay
    // silent.
    EXPECT_EQ(manager.findMaterialShader(MaterialShaderKey(PlainMaterial, 8), ~0u), nullptr);
    EXPECT_EQ(log.warnings.size(), 2u);
    EXPECT_TRUE(shaders.created.empty());
    // Nothing was generated: the averages over no variants are 0.
    EXPECT_EQ(manager.getAvgGenerationTimeUs(), 0u);
    EXPECT_EQ(manager.getTotalGenerationTimeUs(), 0u);
}

TEST_F(MaterialShaderManagerTest, ProgramsNeedingAbsentVertexAttributesResolveToNullAfterOneWarning)
{
    test::FakeShaderManager shaders;
    // Required 1 | 2 | 4 against supplied 1 | 4 leaves bit 2 unmet. The last request supplies 1 |
    // 2 | 4 | 8, and the surplus 8 does no harm, as the required bits alone must be present. It
    // uses another key, since the first one has already resolved to null.
    shaders.compiledRequiredAttributes = 1 | 2 | 4;
    test::LogCapture log;
    EXPECT_EQ(manager.findMaterialShader(MaterialShaderKey(PlainMaterial, 1), PositionAndNormal), nullptr);
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Error: Failed to create shader program: Vertex attribute mismatch\n"});
    EXPECT_TRUE(log.errors.empty());
    // Asking again gives null without a second warning, so a shape drawn each frame does not flood
    // the log.
    EXPECT_EQ(manager.findMaterialShader(MaterialShaderKey(PlainMaterial, 1), PositionAndNormal), nullptr);
    EXPECT_EQ(log.warnings.size(), 1u);
    // With the attributes there the program is used.
    EXPECT_NE(manager.findMaterialShader(MaterialShaderKey(PlainMaterial, 3), PositionAndNormal | 2 | 8), nullptr);
    EXPECT_EQ(log.warnings.size(), 1u);
}

// Two keys fix the names, the values and the order of the lines. Each define starts with its own
// line break, and one last break closes the block so that the library text can follow on a new
// line.
TEST(MaterialShaderDefinesTest, DefinesAreAppendedByteExactly)
{
    // Two directional lights, both shadowed (4 cascades with a focus box, then 1 without),
    // shadow maps on, instancing, GPU class 2.
    const uint64_t lit = Env::FLAG_INSTANCING | Env::FLAG_SHADOW_MAPS | (2u << 5) | (2u << 8) | (3u << 11) |
                         (1u << 13) | (2ull << 30);
    // The number of lights starts at bit 5 and that of shadowed lights at bit 8. From bit 11 each
    // shadowed light has two bits holding its cascades minus one, then a focus box bit. So 3 at
    // bit 11 and 1 at bit 13 give 4 splits and a box, while the zeros left for the second light
    // give 1 split and no box.
    EXPECT_EQ(defines(MaterialShaderKey(PlainMaterial, lit)),
              "// shaderHash = 00000000.00002404-00000000.80003A58"
              "\n#define NUM_DIRECTIONAL_LIGHTS 2"
              "\n#define NUM_DIRECTIONAL_LIGHTS_SHADOW 2"
              "\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_MAP_SPLITS0 4"
              "\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_FOCUS_BOXES0 1"
              "\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_MAP_SPLITS1 1"
              "\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_FOCUS_BOXES1 0"
              "\n#define LIGHTING"
              "\n#define ALBEDO_MAP"
              "\n#define DEPTH_SHADOW_MAP"
              "\n#define NUM_INSTANCES 50"
              "\n#define NUM_BONES 2"
              "\n#define GPU_PROFILE 2"
              "\n#define NUM_SHADOW_MAP_SAMPLES 4"
              "\n");
    // The normal map field, from bit 3, is 1 here, the value that adds NORMAL_MAP_SIGNED_2CHANNEL;
    // 2 and 3 are covered by the next test. Blending and testing are both requested, and the
    // expected text names only ALPHA_BLENDED.
    const uint64_t everything = MA::MASK_ALPHA_BLENDING | MA::MASK_ALPHA_TESTING | (1u << 3) | MA::MASK_GLOSSMAP |
                                MA::MASK_EMISSIVEMAP | MA::MASK_REFLECTIONMAP | MA::MASK_REFRACTIONMAP |
                                MA::MASK_ALLOW_FOG | MA::MASK_DEPTH_VISUALIZATION | MA::MASK_USED;
    // 3 at bit 25 selects the debug mode and 1 at bit 30 the GPU class. The last four flags fill
    // the low bits of the upper word, hence 0000000F in the hash.
    const uint64_t allEnv = Env::FLAG_SKINNING | Env::FLAG_SKINNING_SINGLE_WEIGHT | Env::FLAG_PARTICLE_SYSTEM |
                            Env::FLAG_DISTANCE_BLENDING | Env::FLAG_NOT_IN_ZFILL | (3ull << 25) | (1ull << 30) |
                            Env::FLAG_LARGE_SHADOW_MAP_FILTER | Env::FLAG_SSAO | Env::FLAG_NON_MSAA |
                            Env::FLAG_LOW_SPEC_FOG;
    // Both light counts are 0, so no per-light lines follow them. NUM_BONES is 60 with skinning
    // and 2 without, and NUM_INSTANCES is 50 with instancing and 0 without; the two keys of this
    // test cover both sides.
    EXPECT_EQ(defines(MaterialShaderKey(everything, allEnv)),
              "// shaderHash = 00000000.00002BEB-0000000F.47800007"
              "\n#define NUM_DIRECTIONAL_LIGHTS 0"
              "\n#define NUM_DIRECTIONAL_LIGHTS_SHADOW 0"
              "\n#define NOT_IN_ZFILL"
              "\n#define ALPHA_BLENDED"
              "\n#define NORMAL_MAP"
              "\n#define NORMAL_MAP_SIGNED_2CHANNEL"
              "\n#define GLOSS_MAP"
              "\n#define EMISSIVE_MAP"
              "\n#define REFLECTION_MAP"
              "\n#define REFRACTION_MAP"
              "\n#define PARTICLE_SYSTEM"
              "\n#define NUM_INSTANCES 0"
              "\n#define DEPTH_VIS"
              "\n#define SKINNING"
              "\n#define SKINNING_SINGLE_WEIGHT"
              "\n#define NUM_BONES 60"
              "\n#define ADD_FOG"
              "\n#define DISTANCE_BLENDING"
              "\n#define DEBUG_SHOW_ALBEDO"
              "\n#define GPU_PROFILE 1"
              "\n#define NUM_SHADOW_MAP_SAMPLES 16"
              "\n#define SSAO_MAP"
              "\n#define OPTIMIZE_NON_MSAA"
              "\n#define BX_LOW_SPEC_FOG"
              "\n");
}

TEST(MaterialShaderDefinesTest, SingleDefinesAndDebugModesBeyondTheTable)
{
    // Each row holds a text that must appear and one that must not. A line break at the end of the
    // first closes the name, so a row asking for NORMAL_MAP cannot be satisfied by
    // NORMAL_MAP_SIGNED_2CHANNEL.
    const struct
    {
        uint64_t material;
        uint64_t env;
        const char* present;
        const char* absent;
    } cases[] = {
        {MA::MASK_USED | MA::MASK_ALPHA_TESTING, 0, "\n#define ALPHA_TESTED", "ALPHA_BLENDED"},
        {MA::MASK_USED | (3u << 3), 0, "\n#define NORMAL_MAP\n", "SIGNED_2CHANNEL"},
        {MA::MASK_USED | (2u << 3), 0, "\n#define NORMAL_MAP\n", "SIGNED_2CHANNEL"},
        {MA::MASK_USED, Env::FLAG_SKINNING, "\n#define SKINNING\n#define NUM_BONES 60", "SINGLE_WEIGHT"},
        {MA::MASK_USED, 0, "\n#define NUM_INSTANCES 0\n", "NUM_INSTANCES 50"},
        {MA::MASK_USED, 1ull << 25, "\n#define DEBUG_SHOW_ALPHA\n", "DEBUG_SHOW_PARALLAX"},
        {MA::MASK_USED, 13ull << 25, "\n#define DEBUG_SHOW_SHADOW_SPLITS\n", "DEBUG_SHOW_LIGHT_GRID"},
        {MA::MASK_USED, 14ull << 25, "\n#define SHOW_TERRAIN_INFO_LAYER\n", "DEBUG_"},
        {MA::MASK_USED, 17ull << 25, "\n#define DEBUG_INFO_DEPTH_SCALED\n", "DEBUG_SHOW"},
        // Stored keys may carry modes up to 31: no define, no read past the table.
        {MA::MASK_USED, 18ull << 25, "\n#define NUM_BONES 2", "DEBUG"},
        {MA::MASK_USED, 31ull << 25, "\n#define GPU_PROFILE 0", "DEBUG"},
        // Seven shadowed lights name no more than the four the word holds.
        {MA::MASK_USED, 7u << 8, "SPLITS3 1\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_FOCUS_BOXES3 0\n#define NUM_INSTANCES 0", "SPLITS4"},
    };
    // The mode field is five bits wide from bit 25, so 31 << 25 ends just below the GPU class at
    // bit 30, and that row expects GPU_PROFILE 0 to show that nothing spills over. The last row
    // sets a count of 7 with all cascade bits zero, which is why light 3 prints 1 split and no
    // focus box.
    for (const auto& c : cases) {
        const std::string source = defines(MaterialShaderKey(c.material, c.env));
        EXPECT_NE(source.find(c.present), std::string::npos) << c.present << "\n" << source;
        EXPECT_EQ(source.find(c.absent), std::string::npos) << c.absent << "\n" << source;
    }
}

TEST(MaterialShaderDescriptionTest, KeysDescribeBothWordsLineByLine)
{
    // Shadows with two directional lights, one shadowed with 3 cascades and a focus box.
    const uint64_t env = Env::FLAG_SKINNING | Env::FLAG_INSTANCING | Env::FLAG_SHADOW_MAPS | (2u << 5) | (1u << 8) |
                         (2u << 11) | (1u << 13) | Env::FLAG_DISTANCE_BLENDING | Env::FLAG_NOT_IN_ZFILL |
                         (5ull << 25) | (3ull << 30) | Env::FLAG_SSAO | (1ull << 36);
    // The first "dir lights" line counts the directional lights, the second the shadowed ones
    // among them. 2 at bit 11 prints as 3 splits, the field being one less than the count. Bit 36
    // has no name and is listed as illegal: its 10 in the upper word and the 2 of SSAO make the
    // 00000012 of the heading.
    EXPECT_EQ(describe(MaterialShaderKey(MA::MASK_USED, env)),
              "Material attributes 00000000-00002000\n- MASK_USED\n"
              "LightEnvShape attributes 00000012-CB803159\n"
              "- FLAG_SKINNING\n- FLAG_INSTANCING\n"
              "- use shadow map: yes\n- 2 dir lights\n- 1 dir lights\n- shadow map 1: 3 splits, focus box yes\n"
              "- distance blending on\n- not in zfill\n- info rendering NORMALS\n- GPU perf class 3\n- SSAO\n"
              "- illegal bits 00000010:00000000\n");
    // An empty key still prints the shadow map and GPU class lines, while zero light counts, unset
    // flags and mode 0 print nothing.
    EXPECT_EQ(describe(MaterialShaderKey(0, 0)),
              "Material attributes 00000000-00000000\nLightEnvShape attributes 00000000-00000000\n"
              "- use shadow map: no\n- GPU perf class 0\n");
    // The lines keep the function's own order, with flags of the low word ahead of the shadow map
    // line and those of the upper word after the GPU class.
    EXPECT_EQ(describe(MaterialShaderKey(0, Env::FLAG_LARGE_SHADOW_MAP_FILTER | Env::FLAG_NON_MSAA |
                                                Env::FLAG_LOW_SPEC_FOG | Env::FLAG_SKINNING_SINGLE_WEIGHT |
                                                Env::FLAG_PARTICLE_SYSTEM)),
              "Material attributes 00000000-00000000\nLightEnvShape attributes 0000000D-00000006\n"
              "- FLAG_SKINNING_SINGLE_WEIGHT\n- FLAG_PARTICLE_SYSTEM\n- use shadow map: no\n- GPU perf class 0\n"
              "- Large shadow map filter\n- Non-MSAA\n- Low-spec fog\n");
}

TEST(MaterialShaderDescriptionTest, DebugModesPastTheNamesPrintTheirNumber)
{
    // The key has room for modes up to 31, but just 0 to 7 have names. From 8 on
    // getInfoRenderingModeName gives null, so the description must fall back to the number instead
    // of formatting a null string.
    const struct
    {
        uint32_t mode;
        const char* line;
    } cases[] = {{1, "- info rendering DEPTH_BLEND_MAP\n"}, {7, "- info rendering INFO_LAYER\n"},
                 {8, "- info rendering 8\n"},               {17, "- info rendering 17\n"},
                 {31, "- info rendering 31\n"}};
    for (const auto& c : cases) {
        const std::string description = describe(MaterialShaderKey(MA::MASK_USED, uint64_t(c.mode) << 25));
        EXPECT_NE(description.find(c.line), std::string::npos) << description;
    }
    // Mode 0 gets no line at all, although the table has the name NONE for it.
    EXPECT_EQ(describe(MaterialShaderKey(0, 0)).find("info rendering"), std::string::npos);
    const char* const names[] = {"NONE",   "DEPTH_BLEND_MAP", "ALPHA",      "PARALLAX",
                                 "ALBEDO", "NORMALS",         "LIGHT_GRID", "INFO_LAYER"};
    for (uint32_t mode = 0; mode < 8; ++mode)
        EXPECT_STREQ(getInfoRenderingModeName(mode), names[mode]);
    EXPECT_EQ(getInfoRenderingModeName(8), nullptr);
    EXPECT_EQ(getInfoRenderingModeName(~0u), nullptr);
}

TEST(MaterialShaderDescriptionTest, LightEnvironmentLinesAndTheLongestDescriptionFit)
{
    char buffer[512] = "";
    // Four directional lights, four shadowed: cascades 1-4, focus boxes on the odd ones.
    const uint32_t env = 1 | (4u << 1) | (4u << 4) | (0u << 7) | ((1u | 4u) << 10) | (2u << 13) | ((3u | 4u) << 16);
    // This function takes the light fields on their own, each four bits lower than in a key: the
    // light count at bit 1 instead of 5, the first cascades at 7 instead of 11. For the second
    // light, (1 | 4) << 10 means 1 + 1 = 2 splits and, through the 4, a focus box.
    LightList::printLightEnvironment(env, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "- use shadow map: yes\n- 4 dir lights\n- 4 dir lights\n"
                         "- shadow map 1: 1 splits, focus box no\n- shadow map 2: 2 splits, focus box yes\n"
                         "- shadow map 3: 3 splits, focus box no\n- shadow map 4: 4 splits, focus box yes\n");
    char tiny[8] = "";
    // The returned pointer is the terminating zero, so a caller can go on writing there. With 8
    // bytes that is position 7: the text is cut after seven characters and still terminated.
    EXPECT_EQ(LightList::printLightEnvironment(env, tiny, sizeof(tiny)), tiny + 7);
    EXPECT_STREQ(tiny, "- use s");

    // Every bit set stays well inside the 2048 characters callers give.
    EXPECT_LT(describe(MaterialShaderKey(~0ull, ~0ull)).size(), MaterialShaderManager::DescriptionSize / 2);
}

TEST(ColorSpaceUtilTest, DefineNamesOfTheFiveColourSpaces)
{
    // The position in this list is the colour space number. Numbers on either side of 0 to 4,
    // negative ones included, must give null rather than read outside the table.
    const char* const names[] = {"COLORSPACE_LINEAR", "COLORSPACE_SRGB_HWCONVERT", "COLORSPACE_SRGB",
                                 "COLORSPACE_REC709", "COLORSPACE_BT2020_PQ"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(ColorSpaceUtil::getDefineName(i), names[i]);
    for (int32_t i : {5, -1, 1 << 30, INT32_MIN})
        EXPECT_EQ(ColorSpaceUtil::getDefineName(i), nullptr) << i;
}

TEST_F(MaterialShaderManagerTest, InitBuildsTheSharedLayoutsLibraryAndPrelude)
{
    // The files have to be served before init() runs, since init() reads them and ends the program
    // when one is missing.
    test::ServedFolder folder;
    writeSharedFiles(folder);
    FakeCompiler compiler;
    manager.init(&compiler, false);
    // Each file was written with CR LF and comes back with a bare line feed.
    EXPECT_EQ(manager.getSharedLibrarySource(),
              "// shared.cg\n// functions_vs.cg\n// functions_fs.cg\n// shader_vs.cg\n// shader_fs.cg\n");
    // The compiler's prologue brings its own line break and the define after it starts with
    // another, which is why an empty line follows RENDER_DEVICE_METAL.
    const std::string prelude = "#define ALBEDOMAP_TEXCOORD defaultTexCoords"
                                "\n#define NORMALMAP_TEXCOORD defaultTexCoords"
                                "\n#define GLOSSMAP_TEXCOORD defaultTexCoords"
                                "\n#define EMISSIVE_TEXCOORD defaultTexCoords\n"
                                "#define RENDER_DEVICE_METAL 1\n"
                                "\n#define GPU_PROFILE_LOW 0"
                                "\n#define GPU_PROFILE_MEDIUM 1"
                                "\n#define GPU_PROFILE_HIGH 2"
                                "\n#define GPU_PROFILE_VERY_HIGH 3"
                                "\n#define EVAL(a) #eval a"
                                "\n#define CONCAT #1#2"
                                "\n#define VERTEXSHADER_VERSION 3"
                                "\n#define FRAGMENTSHADER_VERSION 7";
    EXPECT_EQ(manager.getPreludeSource(), prelude + "\n");
    const ConstantBufferLayoutMap& layouts = manager.getSharedConstantBufferLayouts();
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts.at("RenderArgParameters").getNumEntries(), 24u);
    EXPECT_EQ(layouts.at("ParticleSystemParams").getNumEntries(), 9u);

    // A second init() starts over: the prelude is the former one plus a single define, not both
    // runs in a row. With the grid on, RenderArgParameters has 26 entries instead of 24.
    manager.init(&compiler, true);
    EXPECT_EQ(manager.getPreludeSource(), prelude + "\n#define BX_LIGHTLIST_BITMASK_GRID\n");
    EXPECT_EQ(manager.getSharedConstantBufferLayouts().at("RenderArgParameters").getNumEntries(), 26u);

    // Programs created get the shared layouts and the whole source.
    test::FakeShaderManager shaders;
    const MaterialShaderKey key(PlainMaterial, 0);
    ASSERT_NE(manager.findMaterialShader(key, ~0u), nullptr);
    ASSERT_EQ(shaders.created.size(), 1u);
    EXPECT_EQ(shaders.created[0].sharedLayoutNames,
              (std::vector<std::string>{"ParticleSystemParams", "RenderArgParameters"}));
    // The defines have to stand ahead of the library, because the preprocessor acts on a macro
    // only after the line that defines it.
    EXPECT_EQ(shaders.created[0].source,
              manager.getPreludeSource() + defines(key) + manager.getSharedLibrarySource());

    test::LogCapture log;
    // Without a compiler the prelude filled by the previous init() is emptied, and the lack is a
    // warning rather than the end of the program.
    manager.init(nullptr, false);
    EXPECT_EQ(manager.getPreludeSource(), "");
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: No shader compiler for platform.\n"});
}

namespace
{
// A death test matches its pattern against what the child process writes to stderr, so the log has
// to be sent there. Passing the length to fwrite means the text need not end in a zero.
class StdErrSink : public ILogSink
{
public:
    void logInfo(const char* text, uint32_t length) override { std::fwrite(text, 1, length, stderr); }
    void logWarning(const char* text, uint32_t length) override { std::fwrite(text, 1, length, stderr); }
    void logError(const char* text, uint32_t length) override { std::fwrite(text, 1, length, stderr); }
};
} // namespace

TEST(MaterialShaderManagerDeathTest, AMissingSharedFileEndsTheProgram)
{
    // The threadsafe style starts the test binary again for the child instead of going on from a
    // bare fork, so locks held by other threads of the parent cannot block it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first and the last file of the list, so a check that stopped after the first one would
    // be noticed.
    for (const char* missing : {"shared.cg", "shader_fs.cg"}) {
        // The child must end inside init() with code 1. If init() came back, exit(0) would give
        // the wrong code and fail the test. No compiler is passed, so the files are required even
        // without one.
        EXPECT_EXIT(
            {
                test::ServedFolder folder;
                writeSharedFiles(folder, missing);
                StdErrSink sink;
                LogManager::getInstance().addLogSink(&sink);
                MaterialShaderManager manager;
                manager.init(nullptr, false);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1),
            std::string("Error: Could not find shader data file 'shared/shader/") + missing + "'\\.");
    }
}

TEST_F(MaterialShaderManagerTest, CustomVariationsInjectTheirCodeBeforeTheMarkers)
{
    test::ServedFolder folder;
    std::filesystem::create_directories(folder.file("shared/shader"));
    for (const char* name : SharedFiles)
        folder.write(std::string("shared/shader/") + name, "");
    // Replaces the empty shared.cg, so the library is these two lines alone. The marker "both"
    // occurs in each comment form, "block" just as a block comment and "line" just as a line
    // comment.
    folder.write("shared/shader/shared.cg", "A /*customPos_both*/ B //customPos_both C /*customPos_block*/\n"
                                            "D //customPos_line E\n");
    manager.init(nullptr, false);
    const Injections injections = {{"line", "L1"}, {"nowhere", "NOWHERE_CODE"}, {"block", "K"}, {"both", "X"}, {"line", "L2"}};
    const uint32_t id = manager.registerCustomVariation(injections, "float custom;", {}, {}, "c.xml");
    ASSERT_NE(id, 0u);
    const MaterialShaderKey key(MA::withCustomMaterialId(PlainMaterial, id), 0);
    std::string source;
    IndexMap textures, parameters;
    manager.buildVariantSource(key, source, textures, parameters);
    // Where both forms exist the line comment gets the code: X lands before //customPos_both and
    // the block form is left as it was. Code goes ahead of its marker with a line break after it,
    // and the marker stays, so L1 and L2 come out in the order of the injection list. The
    // variation's own code stands between the defines and the library.
    EXPECT_EQ(source, defines(key) + "float custom;\n" +
                          "A /*customPos_both*/ B X\n//customPos_both C K\n/*customPos_block*/\n"
                          "D L1\nL2\n//customPos_line E\n");
    EXPECT_EQ(source.find("NOWHERE_CODE"), std::string::npos);

    // An unregistered id is the plain variant.
    manager.buildVariantSource(MaterialShaderKey(MA::withCustomMaterialId(PlainMaterial, id ^ 1), 0), source,
                               textures, parameters);
    // The same string is passed in again, so this also shows that buildVariantSource replaces
    // earlier contents instead of appending to them.
    EXPECT_EQ(source.find("float custom"), std::string::npos);
}

TEST_F(MaterialShaderManagerTest, EqualVariationsShareOneIdAndCollisionsAreRefused)
{
    const Injections injections = {{"pos", "code"}};
    const IndexMap textures = {{"a", 0}, {"b", 1}};
    const IndexMap parameters = {{"p", 0}};
    test::LogCapture log;
    const uint32_t id = manager.registerCustomVariation(injections, "body", textures, parameters, "one.xml");
    ASSERT_NE(id, 0u);
    // The file name is not part of the identity: two.xml gets the id of one.xml and raises its
    // reference count to 2.
    EXPECT_EQ(manager.registerCustomVariation(injections, "body", textures, parameters, "two.xml"), id);
    EXPECT_EQ(manager.getCustomVariationReferenceCount(id), 2u);
    EXPECT_TRUE(log.errors.empty());
    // Each part of the variation changes the id.
    EXPECT_NE(manager.registerCustomVariation(injections, "body2", textures, parameters, "x"), id);
    EXPECT_NE(manager.registerCustomVariation({}, "body", textures, parameters, "x"), id);
    // The names are the same and one index goes from 0 to 1, which is enough to make another
    // variation.
    EXPECT_NE(manager.registerCustomVariation(injections, "body", {{"a", 1}, {"b", 1}}, parameters, "x"), id);
    EXPECT_NE(manager.registerCustomVariation(injections, "body", textures, {}, "x"), id);

    // Other content under a taken id, and the id 0.
    EXPECT_EQ(manager.registerCustomVariationAs(id, injections, "other", textures, parameters, "x"), 0u);
    // The two refusals differ in their text by the full stop alone: a taken id logs without it,
    // the id 0 with it.
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Custom shader hash collision\n"});
    log.clear();
    // 0 is what a refused registration returns, so it cannot also be the id of a variation.
    EXPECT_EQ(manager.registerCustomVariationAs(0, {}, "", {}, {}, "x"), 0u);
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Custom shader hash collision.\n"});
    // A refused registration must leave the count of the variation holding the id untouched.
    EXPECT_EQ(manager.getCustomVariationReferenceCount(id), 2u);

    manager.unregisterCustomVariation(id);
    EXPECT_EQ(manager.getCustomVariationReferenceCount(id), 1u);
    manager.unregisterCustomVariation(id);
    EXPECT_EQ(manager.getCustomVariationReferenceCount(id), 0u);
    // Releasing a variation already gone and releasing an unknown id are both ignored, so the
    // registration that follows begins again at a count of 1.
    manager.unregisterCustomVariation(id);
    manager.unregisterCustomVariation(12345);
    EXPECT_EQ(manager.registerCustomVariation(injections, "body", textures, parameters, "three.xml"), id);
    EXPECT_EQ(manager.getCustomVariationReferenceCount(id), 1u);
}

namespace
{
// Writes the least significant byte first on any host: 0x01020304 becomes the bytes 04 03 02 01.
void putWord(std::string& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(value >> (8 * i));
}
} // namespace

// Works the id out a second time with an outside tool. The id is part of the key by which stored
// programs are found, so a change to the byte stream or the hash would leave them unreachable.
TEST(MaterialShaderRegistryTest, IdIsTheXorOfTheMd5WordsOfTheVariationsBytes)
{
    if (!test::haveTool("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    // The second case gives a stream of three zero words. In the third, an injection with empty
    // name and code still adds its two lengths: 12 bytes of counts, 8 for the injection and 4 + 1
    // + 4 for the entry "t" make 29.
    const struct
    {
        Injections injections;
        std::string code;
        IndexMap textures;
        IndexMap parameters;
    } cases[] = {
        {{{"vertexWorldPosition", "world.y += 1.0;"}, {"fragmentAlbedo", "albedo *= 2.0;"}},
         "uniform float4 tint;",
         {{"detailMap", 1}, {"baseMapX", 0}},
         {{"tint", 0}, {"scale", 1}}},
        {{}, "", {}, {}},
        {{{"", ""}}, "", {{"t", 7}}, {}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // The stream as its rule says: counts, injections, texture then parameter entries in
        // name order, then the code when there is one.
        std::string stream;
        putWord(stream, static_cast<uint32_t>(c.injections.size()));
        putWord(stream, static_cast<uint32_t>(c.textures.size()));
        putWord(stream, static_cast<uint32_t>(c.parameters.size()));
        for (const auto& injection : c.injections) {
            putWord(stream, static_cast<uint32_t>(injection.first.size()));
            putWord(stream, static_cast<uint32_t>(injection.second.size()));
            stream += injection.first + injection.second;
        }
        // Going through the maps yields name order, so baseMapX is written before detailMap
        // although the case lists it second.
        for (const IndexMap* map : {&c.textures, &c.parameters}) {
            for (const auto& entry : *map) {
                putWord(stream, static_cast<uint32_t>(entry.first.size()));
                stream += entry.first;
                putWord(stream, entry.second);
            }
        }
        // Empty code adds no length word either; a zero written here would change the hash.
        if (!c.code.empty()) {
            putWord(stream, static_cast<uint32_t>(c.code.size()));
            stream += c.code;
        }
        ASSERT_TRUE(test::writeFile(dir.file("stream.bin"), stream));
        // md5sum prints 32 hex digits followed by the file name, and just the digits are kept.
        const std::string hex = test::runCommand("md5sum " + dir.file("stream.bin")).substr(0, 32);
        ASSERT_EQ(hex.size(), 32u);
        uint32_t expected = 0;
        // Eight digits are four bytes read least significant first: 01020304 gives 0x04030201. The
        // XOR of the four words folds the 128 bits into the 32 of the id.
        for (int word = 0; word < 4; ++word) {
            uint32_t value = 0;
            for (int b = 0; b < 4; ++b)
                value |= static_cast<uint32_t>(std::stoul(hex.substr(word * 8 + b * 2, 2), nullptr, 16)) << (8 * b);
            expected ^= value;
        }
        MaterialShaderManager manager;
        EXPECT_EQ(MaterialShaderManager::computeCustomMaterialId(c.injections, c.code, c.textures, c.parameters),
                  expected);
        EXPECT_EQ(manager.registerCustomVariation(c.injections, c.code, c.textures, c.parameters, "f"), expected);
    }
}

TEST(MaterialShaderManagerThreadTest, RenderThreadsFirstSeeingKeysGenerateEachOnceAndShareIt)
{
    test::FakeShaderManager shaders;
    MaterialShaderManager manager;
    constexpr int NumThreads = 4;
    constexpr int NumKeys = 40;
    // One row per thread, sized in advance: the threads write to separate elements, so the results
    // need no lock.
    std::vector<std::vector<MaterialShader*>> seen(NumThreads, std::vector<MaterialShader*>(NumKeys));
    const auto render = [&](int thread) {
        // Each thread walks the keys from its own start, so first requests overlap.
        for (int i = 0; i < NumKeys; ++i) {
            // Thread 3 starts at key 21 and wraps round at 40, so each thread still requests all
            // 40 keys.
            const int k = (i + thread * 7) % NumKeys;
            seen[thread][k] = manager.findMaterialShader(MaterialShaderKey(PlainMaterial, uint64_t(k) << 4), ~0u);
        }
    };
    // In the first frame the keys are new and get generated. In the second they come from the
    // committed cache, so the number of created programs stays at 40.
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<std::thread> threads;
        for (int t = 0; t < NumThreads; ++t)
            threads.emplace_back(render, t);
        for (std::thread& thread : threads)
            thread.join();
        // The render controller commits once no thread reads the cache.
        manager.commitPendingShaders();
        EXPECT_EQ(shaders.created.size(), size_t(NumKeys));
        for (int k = 0; k < NumKeys; ++k) {
            ASSERT_NE(seen[0][k], nullptr);
            for (int t = 1; t < NumThreads; ++t)
                EXPECT_EQ(seen[t][k], seen[0][k]) << k;
        }
    }
}

TEST(MaterialShaderSampleFilesTest, TheSampleGamesSharedFilesUseTheEngineNamesAndMarkers)
{
    test::ServedFolder folder;
    // copy() creates the last directory of its target but not the parents, so "shared" has to
    // exist first.
    std::filesystem::create_directories(folder.file("shared"));
    std::filesystem::copy(std::string(ENGINE_SOURCE_DIR) + "/sample/shared/shader", folder.file("shared/shader"));
    MaterialShaderManager manager;
    FakeCompiler compiler;
    manager.init(&compiler, false);
    const std::string& library = manager.getSharedLibrarySource();
    for (const char* entry : {"main_vp", "main_fp", "//customPos_vertexWorldPosition", "//customPos_fragmentAlbedo"})
        EXPECT_NE(library.find(entry), std::string::npos) << entry;

    // Every sampler is one of the engine's texture names; every uniform of a named buffer is
    // an entry of that buffer with the same size; loose uniforms go to "UserConstants" and
    // the engine's names among them have the sizes it writes.
    const std::map<std::string, uint32_t> floats = {{"float", 1},  {"float2", 2},    {"float3", 3},
                                                    {"float4", 4}, {"float3x4", 12}, {"float4x4", 16}};
    // Sizes count floats, not bytes: the 12 of modelMatrix corresponds to a float3x4.
    const std::map<std::string, uint32_t> userSizes = {{"modelMatrix", 12},        {"distanceBlendInverseAlpha", 1},
                                                       {"cParallaxValue", 1},      {"cDielectricSpecular", 1}};
    const ConstantBufferLayoutMap& shared = manager.getSharedConstantBufferLayouts();
    // Groups 1, 2 and 5 are the type, the name and the buffer. An array size has to be a single
    // word to match, so a size such as NUM_BONES * 2 is passed over here and left to the skinning
    // expression further down.
    const std::regex uniform(R"(uniform (\w+) (\w+)(\[\w+\])?( : (\w+))?;)");
    uint32_t samplers = 0, sharedEntries = 0, userEntries = 0;
    for (std::sregex_iterator it(library.begin(), library.end(), uniform), end; it != end; ++it) {
        // For a uniform without a buffer group 5 is unmatched and converts to an empty string,
        // which leads to the branch for loose uniforms.
        const std::string type = (*it)[1], name = (*it)[2], buffer = (*it)[5];
        if (type.rfind("sampler", 0) == 0) {
            ++samplers;
            bool known = name == MaterialShader::getVertexTextureName();
            for (uint32_t t = 0; t < MaterialShader::NumFragmentTextures; ++t)
                known = known || name == MaterialShader::getFragmentTextureName(static_cast<MaterialShader::FragmentTexture>(t));
            EXPECT_TRUE(known) << name;
        } else if (buffer.empty()) {
            ++userEntries;
            ASSERT_TRUE(userSizes.count(name)) << name << " is no user constant the engine writes";
            // at() throws for a type the table lacks, so a uniform of an unlisted type fails the
            // test as well.
            EXPECT_EQ(floats.at(type), userSizes.at(name)) << name;
        } else if (shared.count(buffer) != 0) {
            ++sharedEntries;
            uint32_t index = 0;
            ASSERT_TRUE(shared.at(buffer).findEntry(name, index)) << buffer << "." << name;
            EXPECT_EQ(floats.at(type), shared.at(buffer).getEntry(index).getSize()) << name;
        } else {
            EXPECT_EQ(buffer, "SkinningMatrices") << name;
        }
    }
    // The skinning block holds what BxShape::computeSkinningMatrices writes: one dual
    // quaternion (8 floats) a bone, so NUM_BONES bones fill the renderer's 1920 bytes.
    const std::regex skinning(R"(uniform (\w+) skinningMatrices\[NUM_BONES( \* (\d+))?\] : SkinningMatrices;)");
    std::smatch bones;
    ASSERT_TRUE(std::regex_search(library, bones, skinning));
    // A float4 with the factor 2 gives 4 * 2 = 8 floats, or 32 bytes a bone, and 60 bones then
    // take 1920 bytes. Without a factor a bone has one row.
    const uint32_t rowsPerBone = bones[3].matched ? static_cast<uint32_t>(std::stoul(bones[3].str())) : 1u;
    EXPECT_EQ(floats.at(bones[1].str()) * rowsPerBone, 8u) << bones[0];
    // The five material maps, the lights texture and the shadow map.
    EXPECT_EQ(samplers, 7u);
    // Together with the exact counts around it, this keeps the checks in the loop from passing
    // just because the expression matched nothing.
    EXPECT_GE(sharedEntries, 5u);
    EXPECT_EQ(userEntries, 4u);
}
