#pragma once

#include <cstdint>

class IIndexBuffer
{
public:
    virtual ~IIndexBuffer() = default;

    // Mode is a MapMode. Null when no memory can be given.
    virtual void* map(uint32_t offset, uint32_t size, uint32_t mode) = 0;
    virtual void unmap() = 0;
    virtual uint32_t getSize() const = 0;
};
