#include "engine/material/BxMaterial.h"

#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/Resource.h"

#include <algorithm>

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

bool BxMaterial::getCustomParameter(uint32_t index, float out[4]) const
{
    if (index >= m_customParameters.size())
        return false;
    std::copy(m_customParameters[index].begin(), m_customParameters[index].end(), out);
    return true;
}
