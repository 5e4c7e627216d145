#include "engine/material/MaterialManager.h"

#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/ITextureSource.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"

#include <mutex>

MaterialManager& MaterialManager::getInstance()
{
    static MaterialManager instance;
    return instance;
}

BxMaterial* MaterialManager::getMaterial(const MaterialDesc& desc)
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    auto found = m_materialsByDesc.find(desc);
    BxMaterial* material = nullptr;
    if (found != m_materialsByDesc.end()) {
        material = found->second;
    } else {
        material = new BxMaterial(desc);
        material->setShared(true);
        m_materialsByDesc.emplace(desc, material);
    }
    material->addReference();
    return material;
}

void MaterialManager::releaseMaterial(BxMaterial* material)
{
    if (material != nullptr && material->removeReference() == 0)
        delete material;
}

void MaterialManager::unregisterMaterial(BxMaterial* material)
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    for (auto it = m_materialsByDesc.begin(); it != m_materialsByDesc.end(); ++it) {
        if (it->second == material) {
            m_materialsByDesc.erase(it);
            return;
        }
    }
}

uint32_t MaterialManager::getNumSharedMaterials()
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    return static_cast<uint32_t>(m_materialsByDesc.size());
}

CustomShader* MaterialManager::loadCustomShader(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    std::lock_guard<Mutex> lock(m_customShaderMutex);
    CustomShader*& shader = m_customShaders[fileName];
    if (shader == nullptr)
        shader = new CustomShader(fileName);
    shader->addReference();
    return shader;
}

void MaterialManager::releaseCustomShader(CustomShader* shader)
{
    if (shader != nullptr && shader->removeReference() == 0)
        delete shader;
}

void MaterialManager::removeCustomShader(CustomShader* shader)
{
    std::lock_guard<Mutex> lock(m_customShaderMutex);
    for (auto it = m_customShaders.begin(); it != m_customShaders.end(); ++it) {
        if (it->second == shader) {
            m_customShaders.erase(it);
            return;
        }
    }
}

Resource* MaterialManager::loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue)
{
    return m_textureSource != nullptr && path != nullptr ? m_textureSource->loadTexture(path, wrap, sRGB, queue)
                                                         : nullptr;
}

BxMaterial* MaterialManager::getDefaultMaterial(StreamQueue* queue)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    MaterialDesc desc;
    desc.albedoTexture = getSingleColorTexture(white, 0, queue);
    BxMaterial* material = getMaterial(desc);
    releaseTexture(desc.albedoTexture); // the material holds its own reference
    return material;
}

Resource* MaterialManager::getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue)
{
    return m_textureSource != nullptr ? m_textureSource->getSingleColorTexture(colour, type, queue) : nullptr;
}

void MaterialManager::releaseTexture(Resource* texture)
{
    if (texture != nullptr)
        ResourceManager::getInstance().releaseResource(texture);
}
