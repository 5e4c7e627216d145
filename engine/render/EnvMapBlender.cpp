#include "engine/render/EnvMapBlender.h"

#include "engine/render/Texture.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceManager.h"

#include <cmath>

EnvMapBlender::~EnvMapBlender()
{
    for (Texture*& map : m_maps) {
        if (map != nullptr)
            ResourceManager::getInstance().releaseResource(map);
        map = nullptr;
    }
}

float EnvMapBlender::clampWeight(float blend)
{
    // NaN takes the first map alone, as a weight below the snap does.
    if (!(blend >= WeightSnap))
        return 0.0f;
    if (blend > 1.0f - WeightSnap)
        return 1.0f;
    return blend;
}

void EnvMapBlender::setEnvMap(const char* envMap0, const char* envMap1, bool loadNow, float blend)
{
    const std::string name0 = envMap0 != nullptr ? envMap0 : "";
    const std::string name1 = envMap1 != nullptr ? envMap1 : "";
    if (loadNow) {
        m_pending = false;
        apply(name0, name1, clampWeight(blend));
        return;
    }
    m_pendingNames[0] = name0;
    m_pendingNames[1] = name1;
    m_pendingBlend = clampWeight(blend);
    m_pending = true;
}

bool EnvMapBlender::update()
{
    if (!m_pending)
        return false;
    m_pending = false;
    apply(m_pendingNames[0], m_pendingNames[1], m_pendingBlend);
    return true;
}

void EnvMapBlender::apply(const std::string& name0, const std::string& name1, float blend)
{
    m_blend = blend;
    replace(0, name0, blend < 1.0f);
    replace(1, name1, blend > 0.0f);
}

void EnvMapBlender::replace(uint32_t index, const std::string& name, bool needed)
{
    const std::string wanted = needed ? name : std::string();
    if (wanted == m_names[index] && (m_maps[index] != nullptr || wanted.empty()))
        return;
    Texture* map = wanted.empty() ? nullptr : TextureUtil::loadTexture(wanted.c_str(), false, false, nullptr);
    if (m_maps[index] != nullptr)
        ResourceManager::getInstance().releaseResource(m_maps[index]);
    m_maps[index] = map;
    m_names[index] = wanted;
}
