/*
 * Keeps materials and custom shaders unique and hands out references to them. The maps hold plain
 * pointers without references of their own: an object lives by its users' references, and its
 * destructor comes back here to take it out of the maps. Two linked maps track shared materials,
 * one from description to material and one from material to its entry in the first, both guarded
 * by the same mutex. Questions about textures are passed on to the installed source.
 */
#include "engine/material/MaterialManager.h"

#include "base/io/FileManager.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/ITextureSource.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

MaterialManager& MaterialManager::getInstance()
{
    static MaterialManager instance;
    return instance;
}

BxMaterial* MaterialManager::getMaterial(const MaterialDesc& desc)
{
    // Held from lookup to insertion, so that two threads asking for equal descriptions cannot both
    // create a material.
    std::lock_guard<Mutex> lock(m_materialMutex);
    auto found = m_materialsByDesc.find(desc);
    BxMaterial* material = nullptr;
    if (found != m_materialsByDesc.end()) {
        material = found->second;
    } else {
        material = new BxMaterial(desc);
        material->updateMaterialAttributes();
        auto entry = m_materialsByDesc.emplace(desc, material).first;
        // The iterator can be kept because std::map leaves it valid until its own entry is erased.
        m_descByMaterial[material] = entry;
    }
    material->addReference();
    return material;
}

void MaterialManager::releaseMaterial(BxMaterial* material)
{
    if (material != nullptr && material->removeReference() < 1)
        delete material;
}

void MaterialManager::unregisterMaterial(BxMaterial* material)
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    auto found = m_descByMaterial.find(material);
    if (found != m_descByMaterial.end()) {
        // Erasing by the stored iterator, not by description, spares an equal entry that meanwhile
        // belongs to another material.
        if (found->second)
            m_materialsByDesc.erase(*found->second);
        m_descByMaterial.erase(found);
    }
    if (m_defaultMaterial == material)
        m_defaultMaterial = nullptr;
}

// Only the maps change here, not the material's own settings, and `other` comes back without an
// added reference.
bool MaterialManager::changeMaterialDesc(BxMaterial* material, const MaterialDesc& desc, uint32_t mode,
                                         BxMaterial*& other)
{
    other = nullptr;
    std::lock_guard<Mutex> lock(m_materialMutex);
    auto self = m_descByMaterial.find(material);
    if (self == m_descByMaterial.end())
        return false;
    std::optional<DescMap::iterator>& entry = self->second;
    if (mode == ChangeLeaveSharing) {
        if (entry) {
            m_materialsByDesc.erase(*entry);
            // The material stays known with an empty entry, so a later change can bring it back
            // into sharing.
            entry.reset();
        }
        return true;
    }
    // The insertion doubles as the lookup: a free description becomes this material's at once,
    // otherwise target is the present owner's entry and nothing was added.
    auto [target, inserted] = m_materialsByDesc.emplace(desc, material);
    if (!inserted) {
        // Reached, for example, when only the name differs: the material finds its own entry and
        // nothing has to move.
        if (target->second == material)
            return true;
        other = target->second;
        if (mode == ChangeKeepOther)
            return false;
        if (mode == ChangeUnshare) {
            if (entry) {
                m_materialsByDesc.erase(*entry);
                entry.reset();
            }
            return true;
        }
        // Take over: the other material keeps its identity but is no longer found by description.
        m_descByMaterial[other].reset();
        // Only the mapped pointer changes; the key remains the other material's equal description.
        target->second = material;
    }
    // The old entry cannot be target, since a material that already owned the description has
    // returned above.
    if (entry)
        m_materialsByDesc.erase(*entry);
    entry = target;
    return true;
}

uint32_t MaterialManager::getNumSharedMaterials()
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    return static_cast<uint32_t>(m_materialsByDesc.size());
}

bool MaterialManager::isShared(const BxMaterial* material)
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    auto found = m_descByMaterial.find(material);
    return found != m_descByMaterial.end() && found->second.has_value();
}

// The default material enters neither map, so isShared and changeMaterialDesc answer false for it.
BxMaterial* MaterialManager::getDefaultMaterial(StreamQueue* queue)
{
    std::lock_guard<Mutex> lock(m_materialMutex);
    if (m_defaultMaterial == nullptr) {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        MaterialDesc desc;
        // This takes the single-colour mutex while the material mutex is held, so code needing
        // both must lock in this order. Without a texture source the map stays null.
        desc.albedoMap = getSingleColorTexture(white, 0, queue);
        m_defaultMaterial = new BxMaterial(desc);
        m_defaultMaterial->updateMaterialAttributes();
        releaseTexture(desc.albedoMap); // the material holds its own reference
    }
    m_defaultMaterial->addReference();
    return m_defaultMaterial;
}

CustomShader* MaterialManager::loadCustomShader(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    const std::string& basePath = FileManager::getInstance().getBasePath();
    std::string name = fileName;
    // With the base path "data/", the names "data/a/b.txt" and "a/b.txt" both reach the entry
    // "a/b.txt".
    if (!basePath.empty() && name.compare(0, basePath.size(), basePath) == 0)
        name.erase(0, basePath.size());
    std::lock_guard<Mutex> lock(m_customShaderMutex);
    // An unknown name gets a null entry, and the reference lets the new shader be stored straight
    // into it.
    CustomShader*& shader = m_customShaders[name];
    if (shader == nullptr) {
        shader = new CustomShader(name.c_str());
        shader->load(); // a shader that failed to load stays, empty, so that it is not read again
    }
    shader->addReference();
    return shader;
}

void MaterialManager::releaseCustomShader(CustomShader* shader)
{
    if (shader != nullptr && shader->removeReference() < 1)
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

Resource* MaterialManager::getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue)
{
    if (m_textureSource == nullptr || colour == nullptr)
        return nullptr;
    // Covers both finding and creating, so that two threads cannot create the same colour twice.
    std::lock_guard<Mutex> lock(m_singleColorTextureMutex);
    return m_textureSource->getSingleColorTexture(colour, type, queue);
}

uint32_t MaterialManager::getTextureType(const Resource& texture) const
{
    return m_textureSource != nullptr ? m_textureSource->getTextureType(texture) : ITextureSource::InvalidTextureType;
}

uint32_t MaterialManager::getPixelFormat(const Resource& texture) const
{
    return m_textureSource != nullptr ? m_textureSource->getPixelFormat(texture) : 0;
}

bool MaterialManager::hasAlpha(const Resource& texture) const
{
    return m_textureSource != nullptr && m_textureSource->hasAlpha(texture);
}

ITextureObject* MaterialManager::getTextureObject(const Resource& texture) const
{
    return m_textureSource != nullptr ? m_textureSource->getTextureObject(texture) : nullptr;
}

void MaterialManager::releaseTexture(Resource* texture)
{
    if (texture != nullptr)
        ResourceManager::getInstance().releaseResource(texture);
}

// 1.0 gives 255 and 0.5 gives 127 (from 127.5). Values outside 0 to 1 wrap instead of clamping:
// 2.0 gives 510 and so 254, -1.0 gives -255 and so 1.
uint8_t MaterialManager::colorChannelToByte(float channel)
{
    const double scaled = static_cast<double>(channel) * 255.0;
    // Has to precede the range tests: NaN fails both and would reach the integer cast, which is
    // undefined for it.
    if (std::isnan(scaled))
        return 0;
    int64_t whole = 0;
    if (scaled >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        whole = std::numeric_limits<int32_t>::max();
    else if (scaled <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        whole = std::numeric_limits<int32_t>::min();
    else
        whole = static_cast<int64_t>(scaled); // toward zero
    return static_cast<uint8_t>(static_cast<uint64_t>(whole) & 0xFFu);
}

std::string MaterialManager::singleColorTextureName(const float colour[4], uint32_t type)
{
    uint32_t packed = 0;
    // Red lands in the lowest byte, alpha in the highest. Opaque red {1, 0, 0, 1} packs to 255 +
    // 255 * 2^24 = 4278190335, which for type 0 ends the name in "_0_4278190335".
    for (uint32_t i = 0; i < 4; ++i)
        packed |= static_cast<uint32_t>(colorChannelToByte(colour[i])) << (8 * i);
    // Two ten-digit numbers make the longest name 44 characters, so it is never cut.
    char name[64];
    std::snprintf(name, sizeof(name), "gen_singleColorTexture_%u_%u", type, packed);
    return name;
}
