#pragma once

#include "engine/entity/Entity.h"

class Texture;

// A texture that scripts built, under an entity id: it holds one reference to the texture
// and releases it when it goes, so the texture lives as long as the entity.
class TextureEntity : public Entity
{
public:
    static constexpr const char* Name = "ScriptTextureArray";

    // Takes a reference of its own; null holds nothing.
    explicit TextureEntity(Texture* texture);
    ~TextureEntity() override;
    TextureEntity(const TextureEntity&) = delete;
    TextureEntity& operator=(const TextureEntity&) = delete;

    Texture* getTexture() const { return m_texture; }

private:
    Texture* m_texture;
};
