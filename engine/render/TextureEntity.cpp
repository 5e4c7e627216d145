/*
 * Pairs one addReference in the constructor with one releaseResource in the destructor, both
 * skipped when the texture is null.
 */
#include "engine/render/TextureEntity.h"

#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"

TextureEntity::TextureEntity(Texture* texture) : Entity(Name, true), m_texture(texture)
{
    addClassId(EntityClassId::Texture);
    if (m_texture != nullptr)
        m_texture->addReference();
}

TextureEntity::~TextureEntity()
{
    if (m_texture != nullptr)
        ResourceManager::getInstance().releaseResource(m_texture);
}
