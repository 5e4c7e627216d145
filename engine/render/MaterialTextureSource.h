#pragma once

#include "engine/material/ITextureSource.h"

// The textures of materials as scene rendering loads them; the engine manager installs it
// in the MaterialManager.
class MaterialTextureSource : public ITextureSource
{
public:
    Resource* loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue) override;
    // Generated one-colour textures are not made yet: null.
    Resource* getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue) override;
};
