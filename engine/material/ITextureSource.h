#pragma once

#include <cstdint>

class Resource;
class StreamQueue;

// Where materials get their textures from. Texture resources are built by scene rendering,
// which sits above the scene graph; it installs its source in the MaterialManager, so that
// the scene-file loader below it can ask for textures.
class ITextureSource
{
public:
    virtual ~ITextureSource() = default;
    // The texture resource of the file with one reference for the caller, or null.
    virtual Resource* loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue) = 0;
    // The one-colour texture of the colour, found or created, with one reference, or null.
    virtual Resource* getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue) = 0;
};
