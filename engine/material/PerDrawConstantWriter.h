#pragma once

#include <cstdint>

// Where a shape writes its per-draw constant blocks: the renderer hands one to every single
// draw. map gives writable memory for a block of the draw (null when there is none), and
// unmap ends the write; the argument is the renderer's and is handed through unchanged.
class IPerDrawConstantWriter
{
public:
    virtual ~IPerDrawConstantWriter() = default;
    virtual void* map(uint32_t blockSlot, void* argument) = 0;
    virtual void unmap(uint32_t blockSlot, void* argument) = 0;
};

// The per-draw blocks of a program's layout, as far as shapes fill them.
struct PerDrawConstantLayout
{
    static constexpr uint32_t NoBlock = 0xffff;

    uint32_t skinningSlot = NoBlock;
    // The bytes of the skinning block, 32 per dual quaternion.
    uint32_t skinningBlockSize = 0;
    uint32_t particleSlot = NoBlock;
};
