#pragma once

#include "engine/material/MaterialDesc.h"
#include "engine/resource/AtomicRefCounted.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CustomShader;
class Resource;
class StreamQueue;

// A material as shapes see it: one reference per shape that lists it, released through
// MaterialManager::releaseMaterial.
class BxMaterial : public AtomicRefCounted
{
public:
    // Takes a reference on the description's custom shader and textures. The custom parameter values
    // start at the variation's defaults; the description's values replace them by name.
    explicit BxMaterial(const MaterialDesc& desc);
    ~BxMaterial() override;
    BxMaterial(const BxMaterial&) = delete;
    BxMaterial& operator=(const BxMaterial&) = delete;

    const std::string& getName() const { return m_name; }
    // The description the material was made from (its textures held by the material).
    const MaterialDesc& getDesc() const { return m_desc; }
    // Set by the material manager for a material it shares by description.
    void setShared(bool shared) { m_shared = shared; }
    bool hasRefractionMap() const { return m_refractionMap; }
    bool hasReflectionMap() const { return m_reflectionMap; }
    // Alpha testing follows from the textures the material ends up with.
    bool isAlphaTested() const { return m_alphaTested; }
    void setAlphaTested(bool alphaTested) { m_alphaTested = alphaTested; }

    Resource* getAlbedoTexture() const { return m_desc.albedoTexture; }
    Resource* getNormalTexture() const { return m_desc.normalMap; }
    // Null past the custom textures the material holds.
    Resource* getCustomTexture(uint32_t index) const;
    // Each takes a reference on the new texture and releases the old one; setting the texture
    // already held does nothing. The textures are validated again afterwards.
    void setAlbedoTexture(Resource* texture);
    void setNormalTexture(Resource* texture);
    // Indices past the twelve custom textures do nothing.
    void setCustomTexture(uint32_t index, Resource* texture);

    // Once after construction or a texture change: textures that are not texture resources,
    // and textures that the custom shader needs but the material lacks, are replaced by
    // generated black ones (with a warning each), so that drawing never meets a hole.
    void validateTextures(StreamQueue* queue);
    bool texturesNeedValidation() const { return m_texturesNeedValidation; }

    // May be null.
    CustomShader* getCustomShader() const { return m_customShader; }
    uint32_t getVariationIndex() const { return m_variationIndex; }
    // The parameters of the material's variation of its custom shader; 0 without one.
    uint32_t getNumCustomParameters() const { return static_cast<uint32_t>(m_customParameters.size()); }
    // Copies parameter n of the variation; false, out untouched, past the last one.
    bool getCustomParameter(uint32_t index, float out[4]) const;

private:
    // The standard maps, then the custom textures within the count.
    std::vector<Resource*> textures() const;
    // Replaces a mistyped texture, or a missing one unless it is optional; true when it did.
    bool validateTexture(Resource*& slot, uint32_t expectedType, bool optional, bool custom,
                         StreamQueue* queue);

    MaterialDesc m_desc;
    bool m_shared = false;
    std::string m_name;
    bool m_reflectionMap;
    bool m_refractionMap;
    bool m_alphaTested = false;
    bool m_texturesNeedValidation = true;
    CustomShader* m_customShader;
    uint32_t m_variationIndex;
    std::vector<std::array<float, 4>> m_customParameters;
};
