#pragma once

#include "engine/material/ITextureSource.h"

// The textures of materials as scene rendering loads them; the engine manager installs it
// in the MaterialManager.
class MaterialTextureSource : public ITextureSource
{
public:
    Resource* loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue) override;
    // Found by name in the resource manager, or made and entered there; without a stream queue
    // the device texture is made at once on the current render device.
    Resource* getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue) override;
    uint32_t getTextureType(const Resource& texture) const override;
    uint32_t getPixelFormat(const Resource& texture) const override;
    bool hasAlpha(const Resource& texture) const override;
    ITextureObject* getTextureObject(const Resource& texture) const override;
};
