/*
 * Ties an overlay to one texture resource: the constructor keeps the pointer without adding a
 * reference, and the destructor gives that reference back.
 */
#include "engine/render/ImageOverlay.h"

#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"

ImageOverlay::ImageOverlay(const char* name, Texture* texture, float x, float y, float width, float height, float ua,
                           float va, float ub, float vb)
    : Overlay(name, x, y, width, height, ua, va, ub, vb), m_texture(texture)
{
    addClassId(EntityClassId::ImageOverlay);
}

ImageOverlay::~ImageOverlay()
{
    if (m_texture == nullptr)
        return;
    // Flushing comes before the release, which may end the texture object's life.
    flushBatchUsing(m_texture->getTextureObject());
    ResourceManager::getInstance().releaseResource(m_texture);
}

ITextureObject* ImageOverlay::getTexture()
{
    return m_texture != nullptr ? m_texture->getTextureObject() : nullptr;
}
