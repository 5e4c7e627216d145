#pragma once

#include <cstdint>

// A linked vertex and fragment program with the textures its stages sample.
class IProgramObject
{
public:
    virtual ~IProgramObject() = default;

    // The texture's index in the stage (0 vertex, 1 fragment), or -1 when that stage does not use it.
    virtual int32_t getTextureBinding(uint32_t texture, uint32_t stage) const = 0;
    virtual const char* getTextureName(uint32_t texture) const = 0;
    virtual uint32_t getNumTextures() const = 0;
};
