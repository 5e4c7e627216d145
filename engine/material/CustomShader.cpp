#include "engine/material/CustomShader.h"

#include "engine/material/MaterialManager.h"

#include <cstring>

namespace
{
template <typename Entry>
bool findByName(const std::vector<Entry>& entries, const char* name, uint32_t& index)
{
    if (name == nullptr)
        return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (std::strcmp(entries[i].name.c_str(), name) == 0) {
            index = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}
} // namespace

CustomShader::CustomShader(const char* fileName) : m_fileName(fileName != nullptr ? fileName : "") {}

CustomShader::~CustomShader() { MaterialManager::getInstance().removeCustomShader(this); }

const CustomShader::Variation* CustomShader::getVariation(uint32_t variation) const
{
    return variation < m_variations.size() ? &m_variations[variation] : nullptr;
}

uint32_t CustomShader::getNumParameters(uint32_t variation) const
{
    const Variation* found = getVariation(variation);
    return found != nullptr ? static_cast<uint32_t>(found->parameters.size()) : 0;
}

bool CustomShader::getTextureIndex(uint32_t variation, const char* name, uint32_t& index) const
{
    const Variation* found = getVariation(variation);
    return found != nullptr && findByName(found->textures, name, index);
}

bool CustomShader::getParameterIndex(uint32_t variation, const char* name, uint32_t& index) const
{
    const Variation* found = getVariation(variation);
    return found != nullptr && findByName(found->parameters, name, index);
}
