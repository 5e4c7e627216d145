/*
 * Resolves the names a linked program uses into tables of slots and offsets, so that later
 * look-ups need no string compares. The constructor marks every entry absent, walks the layouts
 * and hands the one called "UserConstants" to readUserConstants, then lets readTextures ask the
 * program for its texture units, and last has buildUserConstantRuns derive ranges that can be
 * copied in one go. The order matters, because the custom tables are sized first, filled next and
 * trimmed after that. The two layout factories at the end touch no instance.
 */
#include "engine/material/MaterialShader.h"

#include "base/log/LogManager.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/render/IProgramObject.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
// Indexed by ConstantBuffer, so the order has to match the enum; a swapped pair would file each
// buffer's slot under the other.
const char* const ConstantBufferNames[MaterialShader::NumConstantBuffers] = {
    "SkinningMatrices", "ParticleSystemParams", "InstanceData",         "StandardMaterialParams",
    "RenderArgParameters", "ModelMatrices",     "MobileLightingParams", "UserConstants"};
// Indexed by UserConstant. The seven names after "modelMatrix" are the scalars whose order
// buildUserConstantRuns looks for in the block.
const char* const UserConstantNames[MaterialShader::NumUserConstants] = {
    "modelMatrix",         "distanceBlendInverseAlpha", "cParallaxValue",   "cDielectricSpecular",
    "cReflectionMapScale", "cReflectionBumpScale",      "cRefractionCoeff", "cRefractionBumpScale"};
// Indexed by FragmentTexture; name t fills texture slot 1 + t, since slot 0 is the vertex stage's.
const char* const FragmentTextureNames[MaterialShader::NumFragmentTextures] = {
    "baseMap",       "normalMap",      "glossMap",          "emissiveMap",
    "reflectionMap", "refractionMap",  "envMap",            "sceneDepthMap",
    "depthShadowMap", "clusterGridBuffer", "clusterLightIndexListBuffer", "clusterLightsBuffer",
    "ssaoMap",       "alphaMaskBuffer"};

// Turns an empty map into null, so that the rest of the construction needs a single test for "no
// custom names".
const MaterialShader::IndexMap* orNull(const MaterialShader::IndexMap* map)
{
    return map != nullptr && !map->empty() ? map : nullptr;
}

// A unit a stage reports; units past what one byte holds (0xFF is "none") are not kept.
bool validUnit(int32_t unit) { return unit >= 0 && unit < MaterialShader::NoTextureSlot; }

// Raises count to one past unit: unit 5 turns 3 into 6 and leaves 8 alone. Callers check validUnit
// first, as a unit of -2 would wrap to 65535 in the cast.
void grow(uint16_t& count, int32_t unit) { count = std::max<uint16_t>(count, static_cast<uint16_t>(unit + 1)); }
} // namespace

MaterialShader::MaterialShader(IProgramObject* program, const MaterialShaderKey& key, const IndexMap* textureIndices,
                               const IndexMap* parameterIndices, uint32_t numLayouts,
                               const ConstantBufferLayout* layouts)
    : m_program(program), m_key(key)
{
    textureIndices = orNull(textureIndices);
    parameterIndices = orNull(parameterIndices);
    // These arrays have no initialisers in the class; the fills are what makes a name the program
    // lacks read as absent.
    std::fill(std::begin(m_constantBufferSlots), std::end(m_constantBufferSlots), NoSlot);
    std::fill(std::begin(m_textureSlots), std::end(m_textureSlots), NoTextureSlot);
    std::fill(std::begin(m_userConstantOffsets), std::end(m_userConstantOffsets), NoOffset);
    if (textureIndices != nullptr) {
        // Both stages get the same length, so readTextures can check an index against either. The
        // length is the number of names, not the highest index: with two names, an index of 5 is
        // dropped later.
        m_customVertexSlots.assign(textureIndices->size(), NoTextureSlot);
        m_customFragmentSlots.assign(textureIndices->size(), NoTextureSlot);
    }
    if (parameterIndices != nullptr) {
        m_customParameterOffsets.assign(parameterIndices->size(), NoOffset);
        m_customParameterSizes.assign(parameterIndices->size(), 0);
    }
    // Slots are one less than NoSlot at most, so a program's 0xFFFF-th layout is never bound.
    const uint32_t usableLayouts = layouts != nullptr ? std::min<uint32_t>(numLayouts, NoSlot) : 0;
    for (uint32_t i = 0; i < usableLayouts; ++i) {
        const std::string& name = layouts[i].getName();
        for (uint32_t buffer = 0; buffer < NumConstantBuffers; ++buffer) {
            if (name != ConstantBufferNames[buffer])
                continue;
            // Stored before readUserConstants runs, because that call takes the slot back when the
            // block is too big.
            m_constantBufferSlots[buffer] = static_cast<uint16_t>(i);
            if (buffer == UserConstants)
                readUserConstants(layouts[i], parameterIndices);
        }
    }
    // Has to follow the loop: readTextures also trims the custom parameter tables, and before the
    // offsets are filled in it would cut them to nothing, leaving readUserConstants no entry to
    // write.
    readTextures(textureIndices);
    buildUserConstantRuns();
}

uint32_t MaterialShader::userConstantSizeClass(uint32_t size)
{
    // The smallest i with 64 << i >= size is the bit width of (size - 1) / 64.
    static_assert(std::has_single_bit(SmallestUserConstantSize));
    if (size <= SmallestUserConstantSize)
        return 0;
    // 65 and 128 bytes both give 1 (64 / 64 and 127 / 64 have bit width 1), 129 gives 2, and 4096
    // gives 6. Anything above 8192 is capped at the "none" value.
    return std::min<uint32_t>(static_cast<uint32_t>(std::bit_width((size - 1) / SmallestUserConstantSize)),
                              NumUserConstantSizeClasses);
}

// Checks bounds and adjacency once here, so that code writing the constants can rely on the
// results. Without user constants the size is 0, every check fails and the offsets stay NoOffset.
void MaterialShader::buildUserConstantRuns()
{
    m_userConstantSizeClass = static_cast<uint8_t>(userConstantSizeClass(m_userConstantsSize));
    const uint32_t floats = m_userConstantsSize / 4;
    const uint16_t first = m_userConstantOffsets[DistanceBlendInverseAlpha];
    bool inOrder = true;
    // One missing or displaced scalar rules out the shared range. With the first at 12, the others
    // must be at 13 to 18; the separate offsets stay usable either way.
    for (uint32_t c = DistanceBlendInverseAlpha; c < NumUserConstants; ++c) {
        const uint16_t offset = m_userConstantOffsets[c];
        if (offset == NoOffset || offset + 1u > floats || offset != first + (c - DistanceBlendInverseAlpha))
            inOrder = false;
    }
    if (inOrder)
        m_userScalarsOffset = first;
    const uint16_t matrix = m_userConstantOffsets[ModelMatrix];
    if (matrix != NoOffset && matrix + ModelMatrixFloats <= floats)
        m_userMatrixOffset = matrix;
    for (uint32_t j = 0; j < m_customParameterOffsets.size(); ++j) {
        const uint16_t offset = m_customParameterOffsets[j];
        // At most one float4 is written per parameter, so a larger entry counts as 4 here.
        const uint32_t count = std::min<uint32_t>(m_customParameterSizes[j], 4);
        if (offset == NoOffset || count == 0 || offset + count > floats)
            continue;
        if (!m_customParameterRuns.empty()) {
            ParameterRun& run = m_customParameterRuns.back();
            // A parameter joins the last run only if that run holds full float4s, ends at the
            // parameter just before j and stops where this one starts. Parameters 0, 1 and 2 of 4,
            // 4 and 1 floats at 12, 16 and 20 make one run of 9 floats; parameter 3 at 21 then
            // starts a new one, since 9 % 4 is not 0.
            if (run.floats % 4 == 0 && run.firstParameter + run.floats / 4 == j && run.offset + run.floats == offset) {
                run.floats = static_cast<uint16_t>(run.floats + count);
                continue;
            }
        }
        m_customParameterRuns.push_back(
            {static_cast<uint16_t>(j), offset, static_cast<uint16_t>(count)});
    }
    m_customParameterRuns.shrink_to_fit();
}

// Measures the block first and records offsets only once the size is accepted, so a rejected block
// leaves size 0 and no offsets behind.
void MaterialShader::readUserConstants(const ConstantBufferLayout& layout, const IndexMap* parameterIndices)
{
    // The end of the furthest entry: for a finalised layout its last entry, but layouts also
    // come from the user's shader cache, and no recorded offset may lie past the buffer.
    uint64_t floats = 0;
    for (uint32_t e = 0; e < layout.getNumEntries(); ++e) {
        const ConstantBufferEntry& entry = layout.getEntry(e);
        floats = std::max<uint64_t>(floats, uint64_t(entry.offset) + entry.getSize());
    }
    // Offsets and sizes are in floats; the byte size is rounded up to a multiple of 16, so 13
    // floats give 52 and then 64.
    const uint64_t size = (floats * 4 + 15) / 16 * 16;
    if (size > MaxUserConstantsSize) {
        LogManager::getInstance().printError(
            "Error: Material shader user constants are too big (%u). Maximum allowed is %u.\n",
            static_cast<unsigned>(size), static_cast<unsigned>(MaxUserConstantsSize));
        m_constantBufferSlots[UserConstants] = NoSlot;
        return;
    }
    m_userConstantsSize = static_cast<uint16_t>(size);
    for (uint32_t e = 0; e < layout.getNumEntries(); ++e) {
        const ConstantBufferEntry& entry = layout.getEntry(e);
        bool named = false;
        for (uint32_t c = 0; c < NumUserConstants; ++c) {
            if (entry.name != UserConstantNames[c])
                continue;
            named = true;
            // The model matrix is written as 12 floats: an entry of any other size would
            // have those writes run over its neighbours or the buffer.
            if (c != ModelMatrix || entry.getSize() == ModelMatrixFloats)
                m_userConstantOffsets[c] = entry.offset;
        }
        // A built-in name never doubles as a custom parameter, even when the model matrix was
        // refused for its size.
        if (named || parameterIndices == nullptr)
            continue;
        auto found = parameterIndices->find(entry.name);
        if (found == parameterIndices->end() || found->second >= m_customParameterOffsets.size())
            continue;
        m_customParameterOffsets[found->second] = entry.offset;
        // Clamped because the size is kept in one byte: 256 floats would otherwise become 0 and
        // read as absent.
        m_customParameterSizes[found->second] = static_cast<uint8_t>(std::min<uint32_t>(entry.getSize(), 255));
    }
}

void MaterialShader::readTextures(const IndexMap* textureIndices)
{
    const uint32_t numTextures = m_program != nullptr ? m_program->getNumTextures() : 0;
    for (uint32_t i = 0; i < numTextures; ++i) {
        const char* name = m_program->getTextureName(i);
        if (name == nullptr)
            continue;
        // Stage 0 is the vertex stage and stage 1 the fragment stage; one texture may have a unit
        // in both.
        const int32_t vertexUnit = m_program->getTextureBinding(i, 0);
        const int32_t fragmentUnit = m_program->getTextureBinding(i, 1);
        if (validUnit(vertexUnit) && std::strcmp(name, getVertexTextureName()) == 0) {
            m_textureSlots[0] = static_cast<uint8_t>(vertexUnit);
            grow(m_vertexTextureSlotCount, vertexUnit);
        }
        if (validUnit(fragmentUnit)) {
            for (uint32_t t = 0; t < NumFragmentTextures; ++t) {
                if (std::strcmp(name, FragmentTextureNames[t]) == 0) {
                    m_textureSlots[1 + t] = static_cast<uint8_t>(fragmentUnit);
                    grow(m_fragmentTextureSlotCount, fragmentUnit);
                }
            }
        }
        // A standard name is looked up here as well, so one texture can fill a standard and a
        // custom slot.
        if (textureIndices == nullptr)
            continue;
        auto found = textureIndices->find(name);
        if (found == textureIndices->end() || found->second >= m_customVertexSlots.size())
            continue;
        if (validUnit(vertexUnit)) {
            m_customVertexSlots[found->second] = static_cast<uint8_t>(vertexUnit);
            grow(m_vertexTextureSlotCount, vertexUnit);
        }
        if (validUnit(fragmentUnit)) {
            m_customFragmentSlots[found->second] = static_cast<uint8_t>(fragmentUnit);
            grow(m_fragmentTextureSlotCount, fragmentUnit);
        }
    }
    // Shrink to the highest custom index that received a slot, and likewise for parameters.
    size_t textures = m_customVertexSlots.size();
    // An index goes only if neither stage uses it, which keeps both tables the same length. Gaps
    // below the last used index stay, because positions are the custom indices.
    while (textures > 0 && m_customVertexSlots[textures - 1] == NoTextureSlot &&
           m_customFragmentSlots[textures - 1] == NoTextureSlot)
        --textures;
    m_customVertexSlots.resize(textures);
    m_customFragmentSlots.resize(textures);
    m_customVertexSlots.shrink_to_fit();
    m_customFragmentSlots.shrink_to_fit();
    size_t parameters = m_customParameterOffsets.size();
    // Offsets of {NoOffset, 12, NoOffset} shrink to two entries, and index 1 keeps its meaning.
    while (parameters > 0 && m_customParameterOffsets[parameters - 1] == NoOffset)
        --parameters;
    m_customParameterOffsets.resize(parameters);
    m_customParameterSizes.resize(parameters);
    m_customParameterOffsets.shrink_to_fit();
    m_customParameterSizes.shrink_to_fit();
}

// An index that was trimmed away answers the same as an unbound one, so callers need not know the
// table's length.
uint8_t MaterialShader::getCustomVertexSlot(uint32_t index) const
{
    return index < m_customVertexSlots.size() ? m_customVertexSlots[index] : NoTextureSlot;
}

uint8_t MaterialShader::getCustomFragmentSlot(uint32_t index) const
{
    return index < m_customFragmentSlots.size() ? m_customFragmentSlots[index] : NoTextureSlot;
}

// The enum's count value, or anything above it, gives null rather than a read past the table.
const char* MaterialShader::getConstantBufferName(ConstantBuffer buffer)
{
    return buffer < NumConstantBuffers ? ConstantBufferNames[buffer] : nullptr;
}

const char* MaterialShader::getUserConstantName(UserConstant constant)
{
    return constant < NumUserConstants ? UserConstantNames[constant] : nullptr;
}

const char* MaterialShader::getFragmentTextureName(FragmentTexture texture)
{
    return texture < NumFragmentTextures ? FragmentTextureNames[texture] : nullptr;
}

ConstantBufferLayout MaterialShader::createParticleSystemParamsLayout()
{
    ConstantBufferLayout layout("ParticleSystemParams");
    for (const char* name : {"particleInvTextureAtlasSize", "particleScaleInit", "particleScaleGain"})
        layout.addEntry(name, 0, 2, 0);
    for (const char* name : {"particleBlendFactor", "particleBlendInTime", "particleBlendOutTime", "particleRotInit",
                             "particleMinRotSpeed", "particleMaxRotSpeed"})
        layout.addEntry(name, 0, 1, 0);
    layout.finalize();
    return layout;
}

ConstantBufferLayout MaterialShader::createRenderArgParametersLayout(bool lightListBitmaskGrid)
{
    ConstantBufferLayout layout("RenderArgParameters");
    // Matrices pass their row count first, while vectors and scalars pass 0 there.
    layout.addEntry("viewProjMatrix", 4, 4, 0);
    layout.addEntry("projMatrix", 4, 4, 0);
    layout.addEntry("invViewMatrix", 3, 4, 0);
    layout.addEntry("foliageAnimTextureOffsetScale", 0, 4, 0);
    layout.addEntry("foliageAnimTextureUVOffset", 0, 4, 0);
    layout.addEntry("fogRayleighExtinctionCoeff", 0, 3, 0);
    layout.addEntry("fogMieExtinctionCoeff", 0, 1, 0);
    layout.addEntry("expFogColor", 0, 3, 0);
    layout.addEntry("expFogDensity", 0, 1, 0);
    layout.addEntry("lodViewpoint", 0, 3, 0);
    layout.addEntry("clusterZScale", 0, 1, 0);
    layout.addEntry("viewportSize", 0, 2, 0);
    layout.addEntry("clusterZOffset", 0, 1, 0);
    for (const char* name : {"nearClip", "farClip", "cTime_s", "cInvShadowMapSize", "cShared0", "cShared1", "cShared2",
                             "cShared3", "cornetteShrankAsymmetry", "fogPlaneHeight", "clusterPosScale"})
        layout.addEntry(name, 0, 1, 0);
    // Added before finalize so that they belong to the finished layout; otherwise the names are
    // absent from it.
    if (lightListBitmaskGrid) {
        layout.addEntry("cPointLightOffset", 0, 1, 0);
        layout.addEntry("cSpotLightOffset", 0, 1, 0);
    }
    layout.finalize();
    return layout;
}
