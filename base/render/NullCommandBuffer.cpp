/*
 * Lends out a constant buffer's own mapping for writing and ends it afterwards; a null buffer is
 * tolerated by both calls.
 */
#include "base/render/NullCommandBuffer.h"

#include "base/render/ICommandList.h"
#include "base/render/IConstantBuffer.h"

void* NullCommandBuffer::setDynamicConstants(uint32_t, IConstantBuffer* buffer)
{
    return buffer != nullptr ? buffer->map() : nullptr;
}

void NullCommandBuffer::setInlineConstants(uint32_t, IConstantBuffer* buffer)
{
    if (buffer != nullptr)
        buffer->unmap();
}
