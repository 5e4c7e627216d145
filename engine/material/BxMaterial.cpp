#include "engine/material/BxMaterial.h"

#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"

#include <algorithm>

BxMaterial::BxMaterial(const MaterialDesc& desc)
    : m_name(desc.name), m_reflectionMap(desc.reflectionMap), m_refractionMap(desc.refractionMap),
      m_customShader(desc.customShader), m_variationIndex(desc.variationIndex)
{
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

BxMaterial::~BxMaterial() { MaterialManager::getInstance().releaseCustomShader(m_customShader); }

bool BxMaterial::getCustomParameter(uint32_t index, float out[4]) const
{
    if (index >= m_customParameters.size())
        return false;
    std::copy(m_customParameters[index].begin(), m_customParameters[index].end(), out);
    return true;
}
