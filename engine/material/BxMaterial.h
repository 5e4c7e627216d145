#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/render/ICommandBuffer.h"
#include "base/render/IConstantBuffer.h"
#include "engine/entity/Entity.h"
#include "engine/material/MaterialDesc.h"
#include "engine/material/MaterialShader.h"
#include "engine/resource/AtomicRefCounted.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class BxShape;
class CustomShader;
class Resource;
class StreamQueue;

// A material as shapes see it: one reference per shape that lists it, released through
// MaterialManager::releaseMaterial. Scripts reach it by entity id (class Material).
class BxMaterial : public Entity, public AtomicRefCounted
{
public:
    // The passes a material draws in, each with its own attribute word.
    enum PassKind : uint32_t { PassShadowMap = 0, PassZPrefill = 1, PassOpaque = 2, PassAlphaBlend = 3, NumPassKinds };
    static constexpr uint32_t NumLodLevels = 3;

    // Vertex attribute bits the material needs without a normal map, and the tangent a normal map adds.
    static constexpr uint32_t BaseVertexAttributes = 0x25;
    static constexpr uint32_t TangentVertexAttribute = 0x200;

    // Takes a reference on the description's custom shader and textures. The custom parameter values
    // start at the variation's defaults; the description's values replace them by name.
    explicit BxMaterial(const MaterialDesc& desc);
    ~BxMaterial() override;
    BxMaterial(const BxMaterial&) = delete;
    BxMaterial& operator=(const BxMaterial&) = delete;

    // The material as a description: current values, textures not referenced for the caller.
    MaterialDesc getDesc() const;
    // A new, unshared material of the same description with its words computed and one reference.
    BxMaterial* clone() const;

    bool hasRefractionMap() const { return m_desc.hasRefractionMap; }
    bool hasReflectionMap() const { return m_desc.hasReflectionMap; }
    // What a planar reflection of the material renders.
    float getReflectionMapScaling() const { return m_desc.reflectionMapScaling; }
    uint32_t getReflectionObjectMask() const { return m_desc.reflectionObjectMask; }
    uint32_t getReflectionLightsObjectMask() const { return m_desc.reflectionLightsObjectMask; }
    float getReflectionViewDistanceScaling() const { return m_desc.reflectionViewDistanceScaling; }
    float getReflectionLodDistanceScaling() const { return m_desc.reflectionLodDistanceScaling; }
    bool isAlphaBlended() const { return m_desc.alphaBlending; }
    // From the textures as the last updateMaterialAttributes saw them, or the custom shader's alpha modes.
    bool isAlphaTested() const;

    // Recomputes the words of every pass kind and level of detail from the textures and flags.
    void updateMaterialAttributes();
    // 0 when the material does not draw in that kind at that level; levels past the last take its words.
    // Inline: the queues ask for every draw.
    uint64_t getAttributes(uint32_t passKind, uint32_t lodLevel) const
    {
        if (passKind >= NumPassKinds)
            return 0;
        // A custom shader may list more levels than a material keeps; the farther ones draw as the last.
        return m_attributeWords[passKind][lodLevel < NumLodLevels ? lodLevel : NumLodLevels - 1];
    }
    uint32_t getRequiredVertexAttributes() const { return m_requiredVertexAttributes; }
    float getDielectricSpecular() const { return m_userScalars[DielectricSpecularScalar]; }
    float getParallaxValue() const { return m_desc.parallaxValue; }
    float getReflectionMapScale() const { return m_userScalars[ReflectionMapScaleScalar]; }
    // True when the flag scale > 0 changed, so the caller recomputes the attribute words.
    bool setReflectionMapScale(float scale);
    // The objects, and the lights, that the reflection map renders.
    void setReflectionMapObjectMasks(uint32_t objectMask, uint32_t lightsObjectMask);

    // The user constants' buffers by size class, as MaterialShader sorts blocks into them.
    static constexpr uint32_t NumUserConstantSizeClasses = MaterialShader::NumUserConstantSizeClasses;
    static constexpr uint32_t SmallestUserConstantSize = MaterialShader::SmallestUserConstantSize;
    static uint32_t userConstantSizeClass(uint32_t size) { return MaterialShader::userConstantSizeClass(size); }

    // Sets the material's textures at the program's slots; false when the program samples a
    // custom texture the material lacks (the draw is skipped).
    bool bindTextures(ICommandBuffer& commands, const MaterialShader& shader) const;
    // Fills the program's "UserConstants" from the material, the shape's world matrix placed
    // relative to the camera, and the shape's overrides (null or one pointer per parameter
    // index, each null or 4 floats; overrideCount of them), and hands the buffer over.
    void writeUserConstants(ICommandBuffer& commands, const MaterialShader& shader, const Matrix44& world,
                            const float* const* overrides, uint32_t overrideCount, const Vector3& cameraPosition,
                            IConstantBuffer* const buffers[NumUserConstantSizeClasses],
                            float distanceBlendFactor) const;

    // The level of detail at a view distance: the custom shader's, else 0.
    virtual uint32_t getLodLevel(const BxShape* shape, float distance) const;
    // Whether getLodLevel can answer other than 0: a queue asks it once per material, not
    // getLodLevel once per shape.
    virtual bool hasLodLevels() const { return m_customShader != nullptr; }

    Resource* getAlbedoTexture() const { return m_desc.albedoMap; }
    Resource* getNormalTexture() const { return m_desc.normalMap; }
    Resource* getGlossTexture() const { return m_desc.glossMap; }
    Resource* getEmissiveTexture() const { return m_desc.emissiveMap; }
    // Null past the custom textures the material holds.
    Resource* getCustomTexture(uint32_t index) const;
    // Each takes a reference on the new texture and releases the old one; setting the texture
    // already held does nothing. The textures are validated again afterwards; the words are not
    // recomputed.
    void setAlbedoTexture(Resource* texture);
    void setNormalTexture(Resource* texture);
    // Indices past the twelve custom textures do nothing.
    void setCustomTexture(uint32_t index, Resource* texture);

    // Once after construction or a texture change: textures of the wrong type, and textures that
    // the custom shader needs but the material lacks, are replaced by generated black ones (with a
    // warning each), so that drawing never meets a hole.
    void validateTextures(StreamQueue* queue);
    bool texturesNeedValidation() const { return m_texturesNeedValidation; }

    // May be null.
    CustomShader* getCustomShader() const { return m_customShader; }
    uint32_t getVariationIndex() const { return m_variationIndex; }
    // Switches the variation; with keepValues, parameters and textures of the same name carry over
    // and the others take the variation's defaults, else everything is zeroed.
    void setCustomShaderVariation(uint32_t variation, bool keepValues);
    // The parameters of the material's variation of its custom shader; 0 without one.
    uint32_t getNumCustomParameters() const { return static_cast<uint32_t>(m_customParameters.size()); }
    // Copies parameter n of the variation; false, out untouched, past the last one.
    bool getCustomParameter(uint32_t index, float out[4]) const;
    // Past the last parameter (scripts give any index) nothing changes.
    void setCustomParameter(uint32_t index, const float value[4]);

    // A camera-relative 3 x 4 transform: the world matrix's first three columns as rows, each
    // followed by its translation minus the camera position.
    static void writeModelMatrix(float* rows, const Matrix44& world, const Vector3& cameraPosition);

private:
    // The standard maps, then the custom textures within the count.
    std::vector<Resource*> textures() const;
    // Replaces a mistyped texture, or a missing one unless it is optional; true when it did.
    bool validateTexture(Resource*& slot, uint32_t expectedType, bool optional, bool custom,
                         StreamQueue* queue);
    void updateRequiredVertexAttributes();
    // Every write checked against the block and the buffer's floats, the overrides applied.
    void writeCheckedUserConstants(float* out, uint32_t floats, const MaterialShader& shader, const Matrix44& world,
                                   const float* const* overrides, uint32_t overrideCount,
                                   const Vector3& cameraPosition, float distanceBlendFactor) const;

    // The user constants' scalars after the fade, in the program's order.
    enum UserScalar : uint32_t
    {
        ParallaxValueScalar,
        DielectricSpecularScalar,
        ReflectionMapScaleScalar,
        ReflectionBumpScaleScalar,
        RefractionCoeffScalar,
        RefractionBumpScaleScalar,
        NumUserScalars
    };

    // Holds the textures (one reference each) and the flags; the custom parameters live below.
    MaterialDesc m_desc;
    bool m_textureAlpha = false;
    bool m_texturesNeedValidation = true;
    CustomShader* m_customShader;
    uint32_t m_variationIndex;
    uint32_t m_requiredVertexAttributes = BaseVertexAttributes;
    // Side by side so that a draw copies them in two stores; only the reflection map scale
    // changes after construction.
    std::array<float, NumUserScalars> m_userScalars = {};
    std::vector<std::array<float, 4>> m_customParameters;
    uint64_t m_attributeWords[NumPassKinds][NumLodLevels] = {};
};

inline void BxMaterial::writeModelMatrix(float* rows, const Matrix44& world, const Vector3& cameraPosition)
{
#if defined(__SSE2__)
    __m128 r0 = _mm_loadu_ps(&world.m[0]);
    __m128 r1 = _mm_loadu_ps(&world.m[4]);
    __m128 r2 = _mm_loadu_ps(&world.m[8]);
    // x and y in one load, z beside them, 0 in the lane that is not stored.
    static_assert(offsetof(Vector3, y) == offsetof(Vector3, x) + sizeof(float));
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&cameraPosition.x)));
    __m128 r3 = _mm_sub_ps(_mm_loadu_ps(&world.m[12]), _mm_movelh_ps(xy, _mm_load_ss(&cameraPosition.z)));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(rows, r0);
    _mm_storeu_ps(rows + 4, r1);
    _mm_storeu_ps(rows + 8, r2);
#else
    const float camera[3] = {cameraPosition.x, cameraPosition.y, cameraPosition.z};
    for (int r = 0; r < 3; ++r) {
        rows[4 * r + 0] = world.at(0, r);
        rows[4 * r + 1] = world.at(1, r);
        rows[4 * r + 2] = world.at(2, r);
        rows[4 * r + 3] = world.at(3, r) - camera[r];
    }
#endif
}

// Inline, with the usual draw's writes: the draw loop calls it for every draw, and a call
// with its saved registers costs about as much as the writes themselves.
inline void BxMaterial::writeUserConstants(ICommandBuffer& commands, const MaterialShader& shader,
                                           const Matrix44& world, const float* const* overrides,
                                           uint32_t overrideCount, const Vector3& cameraPosition,
                                           IConstantBuffer* const buffers[NumUserConstantSizeClasses],
                                           float distanceBlendFactor) const
{
    const uint16_t slot = shader.getConstantBufferSlot(MaterialShader::UserConstants);
    if (slot == MaterialShader::NoSlot || buffers == nullptr)
        return;
    const uint32_t size = shader.getUserConstantsSize();
    const uint32_t sizeClass = shader.getUserConstantSizeClass();
    if (sizeClass >= NumUserConstantSizeClasses || buffers[sizeClass] == nullptr)
        return;
    IConstantBuffer* buffer = buffers[sizeClass];
    auto* out = static_cast<float*>(commands.setDynamicConstants(slot, buffer));
    if (out == nullptr)
        return;
    const uint32_t bufferSize = buffer->getSize();
    if (overrides == nullptr)
        overrideCount = 0;
    // The usual draw: the whole block in its buffer, every parameter the material's own and
    // the scalars side by side. What the shader found to fit the block is written without
    // checks, the parameters in its runs; otherwise every write is checked. Either way the
    // same bytes in the same order.
    const uint16_t scalarsOffset = shader.getUserScalarsOffset();
    if (bufferSize >= size && overrideCount == 0 && m_customParameters.size() >= shader.getCustomParameterCount() &&
        scalarsOffset != MaterialShader::NoOffset) [[likely]] {
        if (const uint16_t matrixOffset = shader.getUserMatrixOffset(); matrixOffset != MaterialShader::NoOffset)
            writeModelMatrix(out + matrixOffset, world, cameraPosition);
        float* scalars = out + scalarsOffset;
        scalars[0] = distanceBlendFactor;
        static_assert(MaterialShader::NumUserConstants - MaterialShader::ParallaxValue == NumUserScalars);
        std::memcpy(scalars + 1, m_userScalars.data(), sizeof(m_userScalars));
        static_assert(sizeof(m_customParameters[0]) == 4 * sizeof(float), "float4 values lie back to back");
        const auto* values = reinterpret_cast<const unsigned char*>(m_customParameters.data());
        for (const MaterialShader::ParameterRun& run : shader.getCustomParameterRuns())
            std::memcpy(out + run.offset, values + sizeof(m_customParameters[0]) * run.firstParameter,
                        run.floats * sizeof(float));
    } else {
        // Offsets come from the program; whatever would not fit the buffer is left out.
        writeCheckedUserConstants(out, std::min(size, bufferSize) / 4, shader, world, overrides, overrideCount,
                                  cameraPosition, distanceBlendFactor);
    }
    commands.setInlineConstants(slot, buffer);
}

