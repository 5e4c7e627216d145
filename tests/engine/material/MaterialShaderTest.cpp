/*
 * Builds material shaders on a fake program and checks the lookup tables their constructor
 * derives: constant buffer slots, user constant offsets, custom parameters and texture slots. The
 * inputs are constant buffer layouts, the program's texture units per stage, and maps from custom
 * names to indices. Absent things are answered with 0xFFFF for buffers and offsets and with 0xFF
 * for texture slots. Layouts with chosen offsets go through the serialized form, because the tests
 * need gaps and orders that packing would not give. The engine's own layouts are compared entry by
 * entry.
 */
#include "engine/material/MaterialShader.h"

#include "base/render/ConstantBufferLayout.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Slot = test::FakeProgramObject::Slot;
const MaterialShaderKey Key(0x2405, 0x10);

// A layout whose entries lie where they are given (no packing), as a stored cache holds them.
ConstantBufferLayout placed(const std::string& name, const std::vector<ConstantBufferEntry>& entries)
{
    // Writes the form deserialize reads: the name with its null, a four-byte count, then for each
    // entry its name with null, a two-byte offset, rows, columns and a two-byte array count.
    // Numbers go lowest byte first. An entry named "cParallaxValue" takes 15 + 6 = 21 bytes.
    std::vector<uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    const uint32_t count = static_cast<uint32_t>(entries.size());
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (const ConstantBufferEntry& e : entries) {
        bytes.insert(bytes.end(), e.name.begin(), e.name.end());
        bytes.push_back(0);
        bytes.push_back(static_cast<uint8_t>(e.offset));
        bytes.push_back(static_cast<uint8_t>(e.offset >> 8));
        bytes.push_back(e.rows);
        bytes.push_back(e.columns);
        bytes.push_back(static_cast<uint8_t>(e.arrayCount));
        bytes.push_back(static_cast<uint8_t>(e.arrayCount >> 8));
    }
    ConstantBufferLayout read;
    // deserialize answers the bytes it consumed, so equality shows that the whole image was
    // understood. A fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(read.deserialize(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    return read;
}

// Rows of 0 mean a scalar or vector of the given columns, and an array count of 0 means no array.
// So 0 by 3 is 3 floats, 3 by 4 is 12, and 0 by 3 with a count of 5 is 15.
ConstantBufferEntry entry(const std::string& name, uint16_t offset, uint8_t rows, uint8_t columns,
                          uint16_t arrayCount = 0)
{
    ConstantBufferEntry e;
    e.name = name;
    e.offset = offset;
    e.rows = rows;
    e.columns = columns;
    e.arrayCount = arrayCount;
    return e;
}
} // namespace

TEST(MaterialShaderTest, EngineLayoutsArePackedWithoutGapsInTheirListedOrder)
{
    // Offsets and sizes are counted in floats, not bytes.
    struct Expected
    {
        const char* name;
        uint16_t offset;
        uint32_t size;
    };
    // Each offset is the previous offset plus the previous size: 0 + 2 = 2, 2 + 2 = 4, and so on
    // to 11 + 1 = 12 floats, three full rows.
    const std::vector<Expected> particle = {
        {"particleInvTextureAtlasSize", 0, 2}, {"particleScaleInit", 2, 2}, {"particleScaleGain", 4, 2},
        {"particleBlendFactor", 6, 1},         {"particleBlendInTime", 7, 1}, {"particleBlendOutTime", 8, 1},
        {"particleRotInit", 9, 1},             {"particleMinRotSpeed", 10, 1}, {"particleMaxRotSpeed", 11, 1}};
    // Not const, because the variant with the light grid is checked against the same list with two
    // entries added.
    std::vector<Expected> renderArgs = {
        {"viewProjMatrix", 0, 16},       {"projMatrix", 16, 16},
        {"invViewMatrix", 32, 12},       {"foliageAnimTextureOffsetScale", 44, 4},
        {"foliageAnimTextureUVOffset", 48, 4}, {"fogRayleighExtinctionCoeff", 52, 3},
        {"fogMieExtinctionCoeff", 55, 1}, {"expFogColor", 56, 3},
        {"expFogDensity", 59, 1},        {"lodViewpoint", 60, 3},
        {"clusterZScale", 63, 1},        {"viewportSize", 64, 2},
        {"clusterZOffset", 66, 1},       {"nearClip", 67, 1},
        {"farClip", 68, 1},              {"cTime_s", 69, 1},
        {"cInvShadowMapSize", 70, 1},    {"cShared0", 71, 1},
        {"cShared1", 72, 1},             {"cShared2", 73, 1},
        {"cShared3", 74, 1},             {"cornetteShrankAsymmetry", 75, 1},
        {"fogPlaneHeight", 76, 1},       {"clusterPosScale", 77, 1}};
    const auto check = [](const ConstantBufferLayout& layout, const char* name, const std::vector<Expected>& want) {
        EXPECT_EQ(layout.getName(), name);
        // Guards the indexing below. A fatal failure leaves only this lambda, so the other layouts
        // are still checked.
        ASSERT_EQ(layout.getNumEntries(), want.size()) << name;
        for (uint32_t i = 0; i < want.size(); ++i) {
            const ConstantBufferEntry& e = layout.getEntry(i);
            EXPECT_EQ(e.name, want[i].name) << name << " " << i;
            EXPECT_EQ(e.offset, want[i].offset) << want[i].name;
            EXPECT_EQ(e.getSize(), want[i].size) << want[i].name;
            // No entry crosses a 4-float row unless it is a matrix.
            if (e.rows == 0) {
                // For instance, fogMieExtinctionCoeff at 55 starts in the last column and has one
                // float: 3 + 1 = 4, which just fits.
                EXPECT_LE(e.offset % 4 + e.getSize(), 4u) << want[i].name;
            }
        }
    };
    check(MaterialShader::createParticleSystemParamsLayout(), "ParticleSystemParams", particle);
    check(MaterialShader::createRenderArgParametersLayout(false), "RenderArgParameters", renderArgs);
    // The two offsets go at the end, so the entries before them keep their places with or without
    // the grid.
    renderArgs.push_back({"cPointLightOffset", 78, 1});
    renderArgs.push_back({"cSpotLightOffset", 79, 1});
    const ConstantBufferLayout withGrid = MaterialShader::createRenderArgParametersLayout(true);
    check(withGrid, "RenderArgParameters", renderArgs);
    // 80 floats: the 320-byte view constants buffer of the render queue.
    EXPECT_EQ((withGrid.getEntry(withGrid.getNumEntries() - 1).offset + 1) * 4, 320);
}

TEST(MaterialShaderTest, ConstantBufferSlotsAreTheLayoutIndicesByName)
{
    // A slot is the position in this list. The unrecognised first name still takes index 0, so
    // ModelMatrices gets 1 and UserConstants 3.
    std::vector<ConstantBufferLayout> layouts;
    for (const char* name : {"Unknown", "ModelMatrices", "SkinningMatrices", "UserConstants", "RenderArgParameters"})
        layouts.emplace_back(name);
    // The shader takes the program by pointer, and this one lives on the stack: it is declared
    // first to outlive the shader and must not be deleted by it.
    test::FakeProgramObject program;
    MaterialShader shader(&program, Key, nullptr, nullptr, static_cast<uint32_t>(layouts.size()), layouts.data());
    EXPECT_EQ(shader.getProgram(), &program);
    EXPECT_EQ(shader.getKey(), Key);
    // Listed in the order of the ConstantBuffer enum, not of the layouts; 0xFFFF stands where no
    // layout has the buffer's name.
    const uint16_t expected[] = {2, 0xFFFF, 0xFFFF, 0xFFFF, 4, 1, 0xFFFF, 3};
    for (uint32_t b = 0; b < MaterialShader::NumConstantBuffers; ++b)
        EXPECT_EQ(shader.getConstantBufferSlot(static_cast<MaterialShader::ConstantBuffer>(b)), expected[b])
            << MaterialShader::getConstantBufferName(static_cast<MaterialShader::ConstantBuffer>(b));
    // An empty "UserConstants" has size 0; no offsets are set.
    EXPECT_EQ(shader.getUserConstantsSize(), 0u);
    for (uint32_t c = 0; c < MaterialShader::NumUserConstants; ++c)
        EXPECT_EQ(shader.getUserConstantOffset(static_cast<MaterialShader::UserConstant>(c)), 0xFFFF);

    // A count of 0 goes with a null layout pointer, and both maps may be null.
    MaterialShader none(&program, Key, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(none.getConstantBufferSlot(MaterialShader::UserConstants), 0xFFFF);
    EXPECT_EQ(none.getTextureSlot(0), 0xFF);
}

TEST(MaterialShaderTest, UserConstantsSizeOffsetsAndParameters)
{
    // The last entry is a float3 at offset 10: 13 floats, 52 bytes, rounded up to 64.
    const ConstantBufferLayout user =
        placed("UserConstants", {entry("cParallaxValue", 0, 0, 1), entry("customColor", 4, 0, 4),
                                 entry("cDielectricSpecular", 8, 0, 1), entry("customScale", 9, 0, 1),
                                 entry("customDir", 10, 0, 3)});
    // The values are the indices under which materials address the parameters; they need not
    // follow the order of the entries in the buffer.
    const MaterialShader::IndexMap parameters = {{"customColor", 1}, {"customDir", 0}, {"customMissing", 3}};
    test::FakeProgramObject program;
    MaterialShader shader(&program, Key, nullptr, &parameters, 1, &user);
    EXPECT_EQ(shader.getConstantBufferSlot(MaterialShader::UserConstants), 0);
    EXPECT_EQ(shader.getUserConstantsSize(), 64u);
    EXPECT_EQ(shader.getUserConstantOffset(MaterialShader::ParallaxValue), 0);
    EXPECT_EQ(shader.getUserConstantOffset(MaterialShader::DielectricSpecular), 8);
    EXPECT_EQ(shader.getUserConstantOffset(MaterialShader::ModelMatrix), 0xFFFF);
    // Index 3 was named but is absent: the arrays end at the highest index found, 1.
    ASSERT_EQ(shader.getCustomParameterCount(), 2u);
    // Offsets and sizes of parameters are in floats, while getUserConstantsSize answers bytes.
    EXPECT_EQ(shader.getCustomParameterOffset(0), 10);
    EXPECT_EQ(shader.getCustomParameterSize(0), 3);
    EXPECT_EQ(shader.getCustomParameterOffset(1), 4);
    EXPECT_EQ(shader.getCustomParameterSize(1), 4);
    // An index at or past the count is answered like an absent parameter, so callers need no range
    // check of their own.
    EXPECT_EQ(shader.getCustomParameterOffset(3), 0xFFFF);

    // A parameter of the variation absent from the buffer keeps 0xFFFF; "customScale" is not one.
    const MaterialShader::IndexMap onlyMissing = {{"customMissing", 0}};
    MaterialShader missing(&program, Key, nullptr, &onlyMissing, 1, &user);
    EXPECT_EQ(missing.getCustomParameterCount(), 0u);
    EXPECT_EQ(missing.getCustomParameterOffset(0), 0xFFFF);
}

TEST(MaterialShaderTest, OversizedUserConstantsAreRefusedWithOneError)
{
    // The limit is inclusive: an end at 1020 + 4 = 1024 floats is 4096 bytes and passes, while
    // four floats more are refused. In the third case the end is (1100 + 16) * 4 = 4464 bytes.
    const struct
    {
        std::vector<ConstantBufferEntry> entries;
        uint16_t size;   // 0 when refused
        const char* error;
    } cases[] = {
        // 1028 floats: 4112 bytes.
        {{entry("a", 0, 0, 1), entry("b", 1024, 0, 4)}, 0,
         "Error: Material shader user constants are too big (4112). Maximum allowed is 4096.\n"},
        {{entry("a", 0, 0, 1), entry("b", 1020, 0, 4)}, 4096, nullptr},
        // The furthest entry decides, also when it is not the last one.
        {{entry("far", 1100, 4, 4), entry("near", 0, 0, 1)}, 0,
         "Error: Material shader user constants are too big (4464). Maximum allowed is 4096.\n"},
        // An array counts its elements: 5 x 3 floats, 60 bytes, rounded up to 64.
        {{entry("arr", 0, 0, 3, 5)}, 64, nullptr},
    };
    test::FakeProgramObject program;
    for (const auto& c : cases) {
        // Created anew for each case and before the shader, so it holds just the errors of that
        // constructor call.
        test::LogCapture log;
        const ConstantBufferLayout user = placed("UserConstants", c.entries);
        MaterialShader shader(&program, Key, nullptr, nullptr, 1, &user);
        if (c.error != nullptr) {
            // Fatal, since the next line reads the first error.
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0], c.error);
            // A refused buffer looks the same as one the program does not have: no slot and size
            // 0.
            EXPECT_EQ(shader.getConstantBufferSlot(MaterialShader::UserConstants), 0xFFFF);
            EXPECT_EQ(shader.getUserConstantsSize(), 0u);
        } else {
            EXPECT_TRUE(log.errors.empty());
            EXPECT_EQ(shader.getUserConstantsSize(), c.size);
            EXPECT_EQ(shader.getConstantBufferSlot(MaterialShader::UserConstants), 0);
        }
    }
}

TEST(MaterialShaderTest, ModelMatrixOffsetIsKeptOnlyForTwelveFloats)
{
    // Stored layouts may give the name any size; its writes are always 12 floats.
    const struct
    {
        // 3 by 4 is the one shape here with 12 floats. The 16 floats of 4 by 4 would have room for
        // the write, but are turned down as well.
        uint8_t rows;
        uint8_t columns;
        uint16_t expected;
    } cases[] = {{3, 4, 4}, {0, 4, 0xFFFF}, {4, 4, 0xFFFF}, {0, 1, 0xFFFF}, {2, 4, 0xFFFF}};
    test::FakeProgramObject program;
    for (const auto& c : cases) {
        const ConstantBufferLayout user =
            placed("UserConstants", {entry("distanceBlendInverseAlpha", 0, 0, 1), entry("modelMatrix", 4, c.rows, c.columns)});
        MaterialShader shader(&program, Key, nullptr, nullptr, 1, &user);
        EXPECT_EQ(shader.getUserConstantOffset(MaterialShader::ModelMatrix), c.expected) << int(c.rows);
        // The neighbour keeps its offset in each case: a matrix of the wrong size loses its own
        // entry, not the whole buffer.
        EXPECT_EQ(shader.getUserConstantOffset(MaterialShader::DistanceBlendInverseAlpha), 0);
    }
}

TEST(MaterialShaderTest, TextureSlotsComeFromTheStageTablesAndTheCustomMap)
{
    // Each row gives a texture name, its vertex unit and its fragment unit, with -1 where the
    // stage does not use it.
    test::FakeProgramObject program({
        {"envMap", -1, 3},
        {"foliageAnimationMap", 2, -1},
        {"baseMap", -1, 0},
        {"unknownMap", 5, 6},
        {"normalMap", 4, -1},       // a fragment name used only by the vertex stage: no slot
        {"customB", 1, 7},
        {"customA", -1, 9},
        {"alphaMaskBuffer", -1, 300}, // a unit past a byte is not kept
    });
    const MaterialShader::IndexMap textures = {{"customA", 0}, {"customB", 1}, {"customUnused", 4}};
    MaterialShader shader(&program, Key, &textures, nullptr, 0, nullptr);
    // Index 0 is the foliage map, read from the vertex stage. The fragment textures follow, hence
    // the 1 added to their enumerators.
    EXPECT_EQ(shader.getTextureSlot(0), 2);
    EXPECT_EQ(shader.getTextureSlot(1 + MaterialShader::EnvMap), 3);
    EXPECT_EQ(shader.getTextureSlot(7), 3);
    EXPECT_EQ(shader.getTextureSlot(1 + MaterialShader::BaseMap), 0);
    EXPECT_EQ(shader.getTextureSlot(1 + MaterialShader::NormalMap), 0xFF);
    // Cut to a byte, 300 would turn into 44 and look like a real slot.
    EXPECT_EQ(shader.getTextureSlot(1 + MaterialShader::AlphaMaskBuffer), 0xFF);
    EXPECT_EQ(shader.getTextureSlot(MaterialShader::NumTextureSlots), 0xFF);
    // Index 4 got no slot: the arrays end after index 1.
    ASSERT_EQ(shader.getCustomTextureCount(), 2u);
    // The two stages have separate arrays under the same index, so a texture used by one stage has
    // 0xFF in the other.
    EXPECT_EQ(shader.getCustomVertexSlot(0), 0xFF);
    EXPECT_EQ(shader.getCustomFragmentSlot(0), 9);
    EXPECT_EQ(shader.getCustomVertexSlot(1), 1);
    EXPECT_EQ(shader.getCustomFragmentSlot(1), 7);
    EXPECT_EQ(shader.getCustomFragmentSlot(4), 0xFF);
    // Highest recognised slot plus one per stage; the unknown texture counts for nothing.
    EXPECT_EQ(shader.getVertexTextureSlotCount(), 3u);
    EXPECT_EQ(shader.getFragmentTextureSlotCount(), 10u);

    // An empty map counts as none.
    const MaterialShader::IndexMap empty;
    MaterialShader plain(&program, Key, &empty, &empty, 0, nullptr);
    EXPECT_EQ(plain.getCustomTextureCount(), 0u);
    EXPECT_EQ(plain.getCustomParameterCount(), 0u);
    // Without the map, customA and customB are unknown names too, so envMap's unit 3 is the
    // highest left.
    EXPECT_EQ(plain.getFragmentTextureSlotCount(), 4u);
}
