#pragma once

#include <cstdint>

class ITextureObject;
class Resource;
class StreamQueue;

// Where materials get their textures from, and what they learn of them. Texture resources are
// built by scene rendering, which sits above the scene graph; it installs its source in the
// MaterialManager, so that the scene-file loader below it can ask for textures.
class ITextureSource
{
public:
    // What getTextureType answers for a resource that is no texture.
    static constexpr uint32_t InvalidTextureType = 5;

    virtual ~ITextureSource() = default;
    // The texture resource of the file with one reference for the caller, or null.
    virtual Resource* loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue* queue) = 0;
    // The one-colour texture of the colour, found or created, with one reference, or null.
    // The manager calls it under its single-colour mutex.
    virtual Resource* getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue* queue) = 0;
    // The texture type (CustomShader::TextureType*), InvalidTextureType for a resource that is no texture.
    virtual uint32_t getTextureType(const Resource& texture) const = 0;
    // The pixel format (PixelFormat), 0 for a resource that is no texture.
    virtual uint32_t getPixelFormat(const Resource& texture) const = 0;
    virtual bool hasAlpha(const Resource& texture) const = 0;
    // The device texture, null before it exists or for a resource that is no texture.
    virtual ITextureObject* getTextureObject(const Resource& texture) const = 0;
};
