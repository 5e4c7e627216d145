#include "engine/material/BxMaterial.h"

#include "base/log/LogManager.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceTypeId.h"

#include <algorithm>

namespace
{
// The names of the texture types in warnings; anything that is no texture is "invalid".
constexpr uint32_t TextureTypeInvalid = 5;

const char* textureTypeName(uint32_t type)
{
    static const char* const names[] = {"2d", "3d", "cube", "2darray", "buffer", "invalid"};
    return names[std::min(type, TextureTypeInvalid)];
}

// The type a held texture has. A texture resource does not tell its dimensions here, so it
// passes for the type the slot expects.
uint32_t textureTypeOf(const Resource& texture, uint32_t expectedType)
{
    return texture.getTypeId() == ResourceTypeTexture ? expectedType : TextureTypeInvalid;
}

void replaceTexture(Resource*& slot, Resource* texture)
{
    if (texture != nullptr)
        texture->addReference();
    MaterialManager::releaseTexture(slot);
    slot = texture;
}
} // namespace

BxMaterial::BxMaterial(const MaterialDesc& desc)
    : m_desc(desc), m_name(desc.name), m_reflectionMap(desc.reflectionMap), m_refractionMap(desc.refractionMap),
      m_customShader(desc.customShader), m_variationIndex(desc.variationIndex)
{
    for (Resource* texture : textures())
        if (texture != nullptr)
            texture->addReference();
    if (m_customShader == nullptr)
        return;
    m_customShader->addReference();
    const CustomShader::Variation* variation = m_customShader->getVariation(m_variationIndex);
    if (variation == nullptr)
        return;
    for (const CustomShader::Parameter& parameter : variation->parameters) {
        std::array<float, 4> value;
        std::copy(parameter.defaultValue, parameter.defaultValue + 4, value.begin());
        m_customParameters.push_back(value);
    }
    const uint32_t count = std::min(desc.numCustomParameters, MaterialDesc::MaxCustomParameters);
    for (uint32_t i = 0; i < count; ++i) {
        const MaterialDesc::CustomParameter& given = desc.customParameters[i];
        uint32_t index = 0;
        if (m_customShader->getParameterIndex(m_variationIndex, given.name.c_str(), index))
            std::copy(given.value, given.value + 4, m_customParameters[index].begin());
    }
}

BxMaterial::~BxMaterial()
{
    if (m_shared)
        MaterialManager::getInstance().unregisterMaterial(this);
    for (Resource* texture : textures())
        MaterialManager::releaseTexture(texture);
    MaterialManager::getInstance().releaseCustomShader(m_customShader);
}

std::vector<Resource*> BxMaterial::textures() const
{
    std::vector<Resource*> list = {m_desc.albedoTexture, m_desc.normalMap, m_desc.glossMap, m_desc.emissiveMap};
    const uint32_t count = std::min(m_desc.numCustomTextures, MaterialDesc::MaxCustomTextures);
    list.insert(list.end(), m_desc.customTextures, m_desc.customTextures + count);
    return list;
}

Resource* BxMaterial::getCustomTexture(uint32_t index) const
{
    return index < std::min(m_desc.numCustomTextures, MaterialDesc::MaxCustomTextures) ? m_desc.customTextures[index]
                                                                                       : nullptr;
}

void BxMaterial::setAlbedoTexture(Resource* texture)
{
    if (texture == m_desc.albedoTexture)
        return;
    replaceTexture(m_desc.albedoTexture, texture);
    m_texturesNeedValidation = true;
}

void BxMaterial::setNormalTexture(Resource* texture)
{
    if (texture == m_desc.normalMap)
        return;
    replaceTexture(m_desc.normalMap, texture);
    m_texturesNeedValidation = true;
}

void BxMaterial::setCustomTexture(uint32_t index, Resource* texture)
{
    if (index >= MaterialDesc::MaxCustomTextures)
        return;
    replaceTexture(m_desc.customTextures[index], texture);
    m_desc.numCustomTextures = std::max(m_desc.numCustomTextures, index + 1);
    m_texturesNeedValidation = true;
}

// Every replacement is black, whatever the slot: a made-up texture should show as missing
// rather than pass for real content.
bool BxMaterial::validateTexture(Resource*& slot, uint32_t expectedType, bool optional, bool custom,
                                 StreamQueue* queue)
{
    LogManager& log = LogManager::getInstance();
    const char* shaderFile = m_customShader != nullptr ? m_customShader->getFileName().c_str() : "";
    if (slot != nullptr) {
        const uint32_t type = textureTypeOf(*slot, expectedType);
        if (type == expectedType)
            return false;
        // Custom textures name the shader file; the standard ones do not.
        if (custom)
            log.printWarning("Warning: Texture '%s' has wrong type (%s instead of %s) in '%s' (%s).\n",
                             slot->getName().c_str(), textureTypeName(type), textureTypeName(expectedType),
                             m_name.c_str(), shaderFile);
        else
            log.printWarning("Warning: Texture '%s' has wrong type (%s instead of %s) in '%s'.\n",
                             slot->getName().c_str(), textureTypeName(type), textureTypeName(expectedType),
                             m_name.c_str());
    } else if (optional) {
        return false;
    }
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Resource* replacement = MaterialManager::getInstance().getSingleColorTexture(black, expectedType, queue);
    MaterialManager::releaseTexture(slot);
    slot = replacement; // the manager's reference becomes the material's
    return true;
}

void BxMaterial::validateTextures(StreamQueue* queue)
{
    if (!m_texturesNeedValidation)
        return;
    m_texturesNeedValidation = false;
    LogManager& log = LogManager::getInstance();
    const CustomShader::Variation* variation =
        m_customShader != nullptr ? m_customShader->getVariation(m_variationIndex) : nullptr;
    if (variation != nullptr) {
        const uint32_t count =
            std::min(static_cast<uint32_t>(variation->textures.size()), MaterialDesc::MaxCustomTextures);
        for (uint32_t i = 0; i < count; ++i) {
            const CustomShader::TextureSlot& slot = variation->textures[i];
            Resource*& texture = m_desc.customTextures[i];
            if (i >= m_desc.numCustomTextures)
                texture = nullptr; // the material holds nothing beyond its count
            if (texture == nullptr && !slot.isOptional)
                log.printWarning("Warning: Missing texture '%s' in '%s' (%s).\n", slot.name.c_str(), m_name.c_str(),
                                 m_customShader->getFileName().c_str());
            if (validateTexture(texture, slot.type, slot.isOptional, true, queue))
                m_desc.numCustomTextures = std::max(m_desc.numCustomTextures, i + 1);
        }
    }
    const struct
    {
        Resource** texture;
        const char* name;
        uint32_t type;
        bool optional;
    } standard[] = {
        {&m_desc.albedoTexture, "albedo", variation ? variation->albedoType : 0u, !variation || variation->albedoOptional},
        {&m_desc.normalMap, "normal", variation ? variation->normalType : 0u, !variation || variation->normalOptional},
        {&m_desc.glossMap, "gloss", variation ? variation->glossType : 0u, !variation || variation->glossOptional},
        {&m_desc.emissiveMap, "emissive", variation ? variation->emissiveType : 0u,
         !variation || variation->emissiveOptional},
    };
    for (const auto& s : standard) {
        if (*s.texture == nullptr && !s.optional)
            log.printWarning("Warning: Missing texture '%s' in '%s' (%s).\n", s.name, m_name.c_str(),
                             m_customShader->getFileName().c_str());
        validateTexture(*s.texture, s.type, s.optional, false, queue);
    }
}

bool BxMaterial::getCustomParameter(uint32_t index, float out[4]) const
{
    if (index >= m_customParameters.size())
        return false;
    std::copy(m_customParameters[index].begin(), m_customParameters[index].end(), out);
    return true;
}
