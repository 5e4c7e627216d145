/*
 * Abstract source of a vertex layout's stream count and strides.
 */
#pragma once

#include <cstdint>

class IVertexDeclaration
{
public:
    virtual ~IVertexDeclaration() = default;

    virtual uint32_t getStride(uint32_t stream) const = 0;
    virtual uint32_t getNumStreams() const = 0;
};
