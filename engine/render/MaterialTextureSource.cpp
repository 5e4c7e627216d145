/*
 * Loads textures for materials, makes single-colour ones on demand, and answers queries about
 * textures held as plain resources. Single-colour textures are found again by name through the
 * resource manager, so no cache is kept here. The queries share one checked downcast, which lets
 * them give a fallback answer for a resource that is not a texture.
 */
#include "engine/render/MaterialTextureSource.h"

#include "base/render/RenderDeviceManager.h"
#include "engine/material/MaterialManager.h"
#include "engine/render/SingleColorTexture.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureDesc.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"

namespace
{
const Texture* asTexture(const Resource& resource)
{
    // The type id is compared first, so the dynamic cast runs only on a match; either check
    // failing gives null.
    return resource.getTypeId() == ResourceTypeTexture ? dynamic_cast<const Texture*>(&resource) : nullptr;
}
} // namespace

Resource* MaterialTextureSource::loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue)
{
    return TextureUtil::loadTexture(path, wrap, sRGB, queue);
}

Resource* MaterialTextureSource::getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue)
{
    // The name is built from colour and type and serves as the lookup key, so a repeated request
    // can find the texture registered below.
    const std::string name = MaterialManager::singleColorTextureName(colour, type);
    const TextureDesc desc(true, false, 0, false, false);
    ResourceManager& resources = ResourceManager::getInstance();
    if (Resource* found = resources.loadResource(name.c_str(), ResourceTypeTexture, &desc, queue, false, true))
        return found;
    uint8_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i)
        bytes[i] = MaterialManager::colorChannelToByte(colour[i]);
    auto* texture = new SingleColorTexture(name.c_str(), ResourceTypeTexture, &desc, type, bytes, queue);
    texture->loadData();
    texture->addReference();
    // Without a queue the device object is created here, before registration; if there is no
    // device either, the texture is still registered and returned.
    if (queue == nullptr)
        if (IRenderDevice* device = RenderDeviceManager::getInstance().getDevice())
            texture->createDeviceObject(device);
    resources.registerResource(texture, &desc, true);
    return texture;
}

uint32_t MaterialTextureSource::getTextureType(const Resource& texture) const
{
    const Texture* found = asTexture(texture);
    return found != nullptr ? found->getTextureType() : InvalidTextureType;
}

uint32_t MaterialTextureSource::getPixelFormat(const Resource& texture) const
{
    const Texture* found = asTexture(texture);
    // A resource that is not a texture reports format 0.
    return found != nullptr ? found->getPixelFormat() : 0;
}

bool MaterialTextureSource::hasAlpha(const Resource& texture) const
{
    const Texture* found = asTexture(texture);
    return found != nullptr && found->hasAlpha();
}

ITextureObject* MaterialTextureSource::getTextureObject(const Resource& texture) const
{
    const Texture* found = asTexture(texture);
    return found != nullptr ? found->getTextureObject() : nullptr;
}
