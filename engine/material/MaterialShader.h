#pragma once

#include "engine/material/MaterialShaderKey.h"
#include "engine/resource/AtomicRefCounted.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ConstantBufferLayout;
class IProgramObject;

// One linked program made for one key, with every texture slot and constant offset it
// expects resolved once, so that drawing a material is a handful of table look-ups.
// Immutable after construction. The program belongs to the shader source that linked it
// (the shader store keeps every program it makes), so it is not deleted here.
class MaterialShader : public AtomicRefCounted
{
public:
    using IndexMap = std::map<std::string, uint32_t>;

    static constexpr uint16_t NoSlot = 0xFFFF;
    static constexpr uint8_t NoTextureSlot = 0xFF;
    static constexpr uint16_t NoOffset = 0xFFFF;
    static constexpr uint32_t MaxUserConstantsSize = 4096;
    // Constant buffers of 64 x 2^i bytes, i = 0 to 7, by size class; the user constants go to the
    // smallest that holds them.
    static constexpr uint32_t NumUserConstantSizeClasses = 8;
    static constexpr uint32_t SmallestUserConstantSize = 64;
    // The class whose buffer holds size bytes, NumUserConstantSizeClasses when none does.
    static uint32_t userConstantSizeClass(uint32_t size);

    enum ConstantBuffer : uint32_t
    {
        SkinningMatrices,
        ParticleSystemParams,
        InstanceData,
        StandardMaterialParams,
        RenderArgParameters,
        ModelMatrices,
        MobileLightingParams,
        UserConstants,
        NumConstantBuffers
    };
    enum UserConstant : uint32_t
    {
        ModelMatrix,
        DistanceBlendInverseAlpha,
        ParallaxValue,
        DielectricSpecular,
        ReflectionMapScale,
        ReflectionBumpScale,
        RefractionCoeff,
        RefractionBumpScale,
        NumUserConstants
    };
    // Entry 0 of the texture slots is the vertex stage's "foliageAnimationMap"; entries 1-14
    // the fragment stage's standard textures in this order.
    enum FragmentTexture : uint32_t
    {
        BaseMap,
        NormalMap,
        GlossMap,
        EmissiveMap,
        ReflectionMap,
        RefractionMap,
        EnvMap,
        SceneDepthMap,
        DepthShadowMap,
        ClusterGridBuffer,
        ClusterLightIndexListBuffer,
        ClusterLightsBuffer,
        SsaoMap,
        AlphaMaskBuffer,
        NumFragmentTextures
    };
    static constexpr uint32_t NumTextureSlots = 1 + NumFragmentTextures;
    // Floats of "modelMatrix": three rows of four.
    static constexpr uint32_t ModelMatrixFloats = 12;

    // Empty maps count as none. The layouts are the program's, numLayouts of them.
    MaterialShader(IProgramObject* program, const MaterialShaderKey& key, const IndexMap* textureIndices,
                   const IndexMap* parameterIndices, uint32_t numLayouts, const ConstantBufferLayout* layouts);

    IProgramObject* getProgram() const { return m_program; }
    const MaterialShaderKey& getKey() const { return m_key; }
    uint16_t getConstantBufferSlot(ConstantBuffer buffer) const { return m_constantBufferSlots[buffer]; }
    uint16_t getUserConstantsSize() const { return m_userConstantsSize; }
    // userConstantSizeClass of that size, worked out once.
    uint32_t getUserConstantSizeClass() const { return m_userConstantSizeClass; }
    // 0xFF when the program samples no such texture.
    uint8_t getTextureSlot(uint32_t entry) const { return entry < NumTextureSlots ? m_textureSlots[entry] : NoTextureSlot; }
    uint16_t getCustomTextureCount() const { return static_cast<uint16_t>(m_customVertexSlots.size()); }
    uint8_t getCustomVertexSlot(uint32_t index) const;
    uint8_t getCustomFragmentSlot(uint32_t index) const;
    uint16_t getVertexTextureSlotCount() const { return m_vertexTextureSlotCount; }
    uint16_t getFragmentTextureSlotCount() const { return m_fragmentTextureSlotCount; }
    // Offsets in floats from the start of "UserConstants", 0xFFFF when absent.
    uint16_t getUserConstantOffset(UserConstant constant) const { return m_userConstantOffsets[constant]; }
    uint16_t getCustomParameterCount() const { return static_cast<uint16_t>(m_customParameterOffsets.size()); }
    // Inline: the draw loop asks for every parameter of every draw.
    uint16_t getCustomParameterOffset(uint32_t index) const
    {
        return index < m_customParameterOffsets.size() ? m_customParameterOffsets[index] : NoOffset;
    }
    // getCustomParameterCount entries each, for loops over every parameter.
    const uint16_t* getCustomParameterOffsets() const { return m_customParameterOffsets.data(); }
    const uint8_t* getCustomParameterSizes() const { return m_customParameterSizes.data(); }
    uint8_t getCustomParameterSize(uint32_t index) const
    {
        return index < m_customParameterSizes.size() ? m_customParameterSizes[index] : 0;
    }
    // The custom parameters whose writes (at most four floats each) fit the whole block, in
    // order, joined into runs of consecutive parameters that lie back to back with every one
    // but the last a full four floats: one copy per run from an array of float4 values.
    struct ParameterRun
    {
        uint16_t firstParameter;
        uint16_t offset;
        uint16_t floats;
    };
    const std::vector<ParameterRun>& getCustomParameterRuns() const { return m_customParameterRuns; }
    // Where the scalar constants (DistanceBlendInverseAlpha on) lie one after the other in
    // their order, all fitting the whole block, so that their writes need no checks; NoOffset
    // when they do not.
    uint16_t getUserScalarsOffset() const { return m_userScalarsOffset; }
    // The model matrix's offset when all its floats fit the whole block, else NoOffset.
    uint16_t getUserMatrixOffset() const { return m_userMatrixOffset; }

    static const char* getConstantBufferName(ConstantBuffer buffer);
    static const char* getUserConstantName(UserConstant constant);
    static const char* getFragmentTextureName(FragmentTexture texture);
    static const char* getVertexTextureName() { return "foliageAnimationMap"; }

    // The two layouts the engine defines for every program, finalised.
    static ConstantBufferLayout createParticleSystemParamsLayout();
    // With "cPointLightOffset" and "cSpotLightOffset" when the light lists are bitmask grids.
    static ConstantBufferLayout createRenderArgParametersLayout(bool lightListBitmaskGrid);

private:
    void readUserConstants(const ConstantBufferLayout& layout, const IndexMap* parameterIndices);
    void readTextures(const IndexMap* textureIndices);
    void buildUserConstantRuns();

    IProgramObject* m_program;
    MaterialShaderKey m_key;
    uint16_t m_constantBufferSlots[NumConstantBuffers];
    uint16_t m_userConstantsSize = 0;
    uint8_t m_userConstantSizeClass = 0;
    uint8_t m_textureSlots[NumTextureSlots];
    std::vector<uint8_t> m_customVertexSlots;
    std::vector<uint8_t> m_customFragmentSlots;
    uint16_t m_vertexTextureSlotCount = 0;
    uint16_t m_fragmentTextureSlotCount = 0;
    uint16_t m_userConstantOffsets[NumUserConstants];
    std::vector<uint16_t> m_customParameterOffsets;
    std::vector<uint8_t> m_customParameterSizes;
    std::vector<ParameterRun> m_customParameterRuns;
    uint16_t m_userScalarsOffset = NoOffset;
    uint16_t m_userMatrixOffset = NoOffset;
};
