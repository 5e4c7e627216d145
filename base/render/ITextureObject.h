#pragma once

#include "base/render/TextureMapDesc.h"

#include <cstdint>

// The device side of an image the renderer samples or renders into.
class ITextureObject
{
public:
    virtual ~ITextureObject() = default;

    virtual uint32_t getTextureType() const = 0;
    virtual uint32_t getPixelFormat() const = 0;
    virtual uint32_t getWidth() const = 0;
    virtual uint32_t getHeight() const = 0;
    virtual uint32_t getDepth() const = 0;
    virtual uint32_t getNumFaces() const = 0;
    virtual uint32_t getNumMipmaps() const = 0;
    virtual uint32_t getColorSpace() const = 0;
    virtual uint32_t getSampleCount() const = 0;
    // Maps the region [x0, x1) x [y0, y1) x [z0, z1) of one level; mode is a MapMode.
    virtual bool map(uint32_t slice, uint32_t level, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                     uint32_t z0, uint32_t z1, uint32_t mode, TextureMapDesc& desc) = 0;
    virtual void unmap(TextureMapDesc& desc) = 0;
    virtual bool textureQueryA() const = 0;
    virtual bool readPixels(void* destination, uint32_t face, uint32_t unused, uint32_t pixelFormat) = 0;
    virtual uint32_t getDataSize(uint32_t unused, uint32_t pixelFormat) const = 0;
    virtual void textureHookA() = 0;
};
