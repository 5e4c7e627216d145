#pragma once

#include <cstdint>

class IConstantBuffer
{
public:
    virtual ~IConstantBuffer() = default;

    // The whole buffer, for writing; null when no memory can be given.
    virtual void* map() = 0;
    virtual void unmap() = 0;
    virtual uint32_t getSize() const = 0;
};
